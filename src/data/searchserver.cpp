#include "data/searchserver.h"

#include "data/write_refusal.h"

#include "platform/fulltext/result_code.h"
#include "platform/fulltext/words.h"
#include "platform/messages/message_sink.h"
#include "platform/messages/write_failure.h"
#include "platform/texts/texts.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/dbf_file.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/window_turn.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace data {

namespace {

constexpr int kProgressCalls = 130;
// Past so many hits to check on their records, a search takes the record
// text the rebuild fills the index with.
constexpr std::size_t kManyHits = 64;
constexpr std::uint32_t kRecordsPerProgress = 2000;
// The word index's writing as it closes, in hundredths of the records'
// pass before it: over twice as long.
constexpr qint64 kWritingWorth = 230;

// No word index file under its name (a listing of its folder, as the engine
// finds a file): there is nothing to open, repair or keep in step.
bool indexFileMissing(const QString& path) {
  const QFileInfo file(path);
  return xbase::files::findInFolder(file.absolutePath(), file.fileName()).isEmpty();
}

// Shows every record, deleted ones included, while it lives.
class AllRecordsVisible {
 public:
  AllRecordsVisible() : saved_(xbase::settings().deletedHidden) { xbase::settings().deletedHidden = false; }
  ~AllRecordsVisible() { xbase::settings().deletedHidden = saved_; }
  AllRecordsVisible(const AllRecordsVisible&) = delete;
  AllRecordsVisible& operator=(const AllRecordsVisible&) = delete;

 private:
  bool saved_;
};

// Key and bound compare over the bound's length: a key that begins with the
// bound equals it, and an empty bound admits every key.
bool withinScope(const QString& key, const QString& top, const QString& bottom) {
  return QStringView(key).left(top.size()).compare(top) >= 0 &&
         QStringView(key).left(bottom.size()).compare(bottom) <= 0;
}

QString valueText(const xbase::Value& value) {
  if (value.isDate()) return value.toDate().dtos();
  if (value.isNumber()) return QString::number(value.toNumber());
  if (value.isLogical()) return value.toLogical() ? QStringLiteral("T") : QStringLiteral("F");
  return value.toString();
}

}  // namespace

SEARCHSERVER::SEARCHSERVER(const TableDescription& description)
    : TableClass(description), CCRYPTKEY(fieldCipherKey()) {}

void SEARCHSERVER::errorBox(const QString& text) {
  messages::showBox(messages::BoxKind::Error, QString(), text);
}

xbase::Status SEARCHSERVER::open(const QString& name, xbase::OpenOptions options) {
  releaseIndex();
  settled_.clear();
  ahead_.reset();
  const xbase::Status status = TableClass::open(name, options);
  // A new open starts with a new list of listeners.
  if (status.ok()) addRecordListener(&follower_);
  return status;
}

xbase::Status SEARCHSERVER::EntryFollower::beforeRecordWrite(xbase::Table&, std::uint32_t recordNumber,
                                                             QByteArrayView, QByteArrayView newRecord) {
  if (!server_.OFTSEARCH) return {};
  // The bytes about to be written are the current record's: its text is
  // known now, and the entry takes it with the note, in one transaction.
  const bool current = !newRecord.isEmpty() && server_.recordBytes() == newRecord;
  if (current && server_.storeAhead(recordNumber, newRecord[0] == xbase::dbf::kDeletedFlag)) return {};
  if (!current &&
      server_.withIndex([&] { return server_.OFTSEARCH->PENDING(static_cast<int>(recordNumber)); }))
    return {};
  // Without its note the record is not written: should the entry's own step
  // fail after the record's bytes too (a full disc, a lock held too long),
  // no word search would find the document while the index says it is in
  // step, and no opener would know to repair it. Without an index file
  // there is nothing to keep in step: searches say it is missing, and the
  // rebuild makes it from the records.
  const QString index = server_.OFTSEARCH->FILENAME();
  if (indexFileMissing(index)) return {};
  // A file another station held past the wait is refused all the same
  // (indexBusy() tells it): SQLite's wait for it is spent, and a retrying
  // append must not wait it again at each of its tries. The caller asks
  // the user to try again, as for a table in use.
  server_.indexRefusal_ =
      xbase::Status(xbase::StatusCode::IoError, index + QStringLiteral(": ") + server_.indexErrorText(),
                    server_.indexFailure_);
  return server_.indexRefusal_;
}

bool SEARCHSERVER::refusedByIndex(const xbase::Status& status) const {
  return !status.ok() && !indexRefusal_.ok() && status.code() == indexRefusal_.code() &&
         status.message() == indexRefusal_.message();
}

// The write did not happen, or not whole: the entry stored ahead holds
// again what it held; its note stays for an opener to store it from the file.
void SEARCHSERVER::EntryFollower::recordWriteAbandoned(xbase::Table&, std::uint32_t recordNumber) {
  if (!server_.ahead_ || server_.ahead_->first.number != static_cast<int>(recordNumber)) return;
  const fulltext::Index::Before before = std::move(server_.ahead_->second);
  server_.ahead_.reset();
  server_.withIndex([&] { return server_.OFTSEARCH->PUTBACK(static_cast<int>(recordNumber), before); });
}

std::vector<fulltext::Index::Settled> SEARCHSERVER::holdSettled(std::uint32_t writing,
                                                                std::vector<std::uint32_t>& taken) {
  // Each under its record's lock: no writer is at work on it meanwhile.
  // One another holds is left for later.
  std::vector<fulltext::Index::Settled> dropping;
  for (const fulltext::Index::Settled& note : settled_) {
    const auto recordNumber = static_cast<std::uint32_t>(note.number);
    bool here = false;
    if (recordNumber == writing || holdQuietly(recordNumber, here)) dropping.push_back(note);
    if (here) taken.push_back(recordNumber);
  }
  return dropping;
}

bool SEARCHSERVER::storeAhead(std::uint32_t recordNumber, bool deleted) {
  // The notes of changes that reached their records go with it.
  std::vector<std::uint32_t> taken;
  const std::vector<fulltext::Index::Settled> dropping = holdSettled(recordNumber, taken);
  fulltext::Index::Settled entry{static_cast<int>(recordNumber), QString(), deleted};
  fulltext::Index::Before before;
  xbase::writeCheckpoint("fulltext: before the entry");
  const bool stored = withIndex([&] {
    entry.text = S_BLOCK ? S_BLOCK(*this) : QString();
    return OFTSEARCH->STOREAHEAD(entry.text, entry.number, entry.deleted, dropping, before);
  });
  xbase::writeCheckpoint("fulltext: after the entry");
  for (const std::uint32_t number : taken) releaseQuietly(number);
  if (!stored) return false;
  // A note that did not go (another writer's now) is no longer this one's to drop.
  std::erase_if(settled_, [&](const fulltext::Index::Settled& note) {
    return std::any_of(dropping.begin(), dropping.end(),
                       [&](const fulltext::Index::Settled& gone) { return gone.number == note.number; });
  });
  ahead_.emplace(std::move(entry), std::move(before));
  mergeLater();
  return true;
}

namespace {
// The quiet moment after a change before the first merge step: a form
// saved and closed, a document filed, before the user's next action.
constexpr int kMergeQuietMs = 300;
constexpr int kChangesPerStep = 8;
}  // namespace

void SEARCHSERVER::mergeLater() {
  ++changesUnmerged_;
  // The quiet moment is the window's thread's: its events come.
  QCoreApplication* application = QCoreApplication::instance();
  if (!application || QThread::currentThread() != application->thread()) return;
  if (!mergeTimer_) {
    mergeTimer_.reset(new QTimer);
    mergeTimer_->setSingleShot(true);
    QObject::connect(mergeTimer_.get(), &QTimer::timeout, [this] { mergeStep(); });
  }
  mergeTimer_->start(kMergeQuietMs);
}

bool SEARCHSERVER::mergeTimerHere() const {
  return mergeTimer_ && mergeTimer_->thread() == QThread::currentThread();
}

void SEARCHSERVER::MergeTimerEnd::operator()(QTimer* timer) const {
  if (timer->thread() == QThread::currentThread()) {
    delete timer;
    return;
  }
  // Another thread's: it goes there, its step no longer this object's.
  QObject::disconnect(timer, nullptr, nullptr, nullptr);
  timer->deleteLater();
}

void SEARCHSERVER::mergeAfterMany() {
  if (changesUnmerged_ >= kChangesPerStep) mergeStep();
}

void SEARCHSERVER::mergeStep() {
  changesUnmerged_ = 0;
  if (!OFTSEARCH || readOnly() || (!LOPENED && !indexKept_)) return;
  // The step's reads go before a listing's walk off the window's thread, as
  // the window's own reads do: the window waits for no block of the walk.
  xbase::windowturn::fileCall();
  if (OFTSEARCH->MERGESTEP()) {
    if (mergeTimerHere()) mergeTimer_->start(0);
    return;
  }
  const int result = OFTSEARCH->ERRORNO();
  if (result >= 0 || result == fulltext::code::kCannotLock) return;
  // Refused: rolled back whole, or left in doubt by a refusal told late
  // (marked as any change's is); the next use opens the file anew.
  noteWritesInDoubt();
  releaseIndex();
  noteDamage();
}

bool SEARCHSERVER::dropSettledNotes() {
  if (settled_.empty() || !OFTSEARCH || !used()) return true;
  std::vector<std::uint32_t> taken;
  const std::vector<fulltext::Index::Settled> dropping = holdSettled(0, taken);
  const bool dropped = dropping.empty() || withIndex([&] { return OFTSEARCH->UNPEND(dropping); });
  if (!dropping.empty() && dropped) settled_.clear();
  for (const std::uint32_t number : taken) releaseQuietly(number);
  return dropped;
}

xbase::Status SEARCHSERVER::EntryFollower::afterRecordWrite(xbase::Table&, std::uint32_t recordNumber,
                                                            QByteArrayView, QByteArrayView newRecord) {
  // Stored ahead: the entry holds the record's change already; its note
  // goes with the next change stored ahead, or as the table closes.
  if (server_.ahead_ && server_.ahead_->first.number == static_cast<int>(recordNumber)) {
    server_.settled_.push_back(std::move(server_.ahead_->first));
    server_.ahead_.reset();
    server_.mergeAfterMany();
    return {};
  }
  // Every write of the table is its current record's; the text is read from it.
  if (!server_.OFTSEARCH || recordNumber != server_.recNo() || newRecord.isEmpty()) return {};
  xbase::writeCheckpoint("fulltext: before the entry");
  server_.withIndex([&] {
    if (!server_.OFTSEARCH->STORE(server_.S_BLOCK ? server_.S_BLOCK(server_) : QString(),
                                  static_cast<int>(recordNumber), newRecord[0] == xbase::dbf::kDeletedFlag))
      server_.OFTSEARCH->CHECKERROR();
    return server_.OFTSEARCH->ERRORNO() == 1;
  });
  xbase::writeCheckpoint("fulltext: after the entry");
  server_.mergeLater();
  server_.mergeAfterMany();
  return {};
}

// The notes a writer left when it died: each record's entry is stored anew
// under the record's lock (a live writer holds it, and its note is its own).
// A read-only opener stores nothing: a note that no live writer holds is an
// entry it cannot vouch for, and the index is out of step.
void SEARCHSERVER::repairPendingEntries() {
  fullTextInStep_ = true;
  fullTextDamaged_ = false;
  markedOutOfStep_ = false;
  markPath_.clear();
  if (!OFTSEARCH || !used()) return;
  bool repaired = true;
  // An index opened here reads its notes in the open's own transaction.
  std::vector<int> notedAtOpen;
  bool readAtOpen = false;
  if (!LOPENED && !(indexKept_ && OFTSEARCH->OPENINPLACE())) {
    releaseIndex();
    indexKept_ = readAtOpen = OFTSEARCH->OPENREADINGPENDING(notedAtOpen);
  }
  bool moved = false;
  // Another station holding the file past the wait stops the repair: the
  // notes left stay for the next opener, and say nothing against the index.
  const auto busy = [this] { return OFTSEARCH->ERRORNO() == fulltext::code::kCannotLock; };
  const bool reached = withReadyIndex([&] {
    const std::vector<int> pending = readAtOpen ? notedAtOpen : OFTSEARCH->PENDINGRECS();
    if (OFTSEARCH->ERRORNO() != 1) return false;
    for (const int number : pending) {
      moved = true;
      const auto recordNumber = static_cast<std::uint32_t>(number);
      const bool lockedBefore = isRecordLocked(recordNumber);
      if (const xbase::Status locked = lockRecord(recordNumber); !locked.ok()) {
        if (locked.code() == xbase::StatusCode::Locked && heldEntryInStep(number)) continue;
        if (busy()) break;
        repaired = false;
        continue;
      }
      // The count as it stands now that the record is ours: an append
      // elsewhere may have reached it since the notes were read.
      const std::uint32_t count = recCount().valueOr(0);
      bool stored = false;
      if (readOnly())
        stored = false;
      else if (recordNumber > count)
        stored = OFTSEARCH->UNPEND(number);  // the append never reached the table
      else
        stored = xbase::Table::goTo(recordNumber).ok() &&
                 OFTSEARCH->STORE(S_BLOCK ? S_BLOCK(*this) : QString(), number, deleted());
      const bool stoppedBusy = !stored && busy();
      if (!stored && !stoppedBusy) repaired = false;
      if (!lockedBefore) (void)unlock(recordNumber);
      if (stoppedBusy) break;
    }
    return true;
  });
  // Only damage is for the rebuild: marked, met now, or a file that is no
  // index. A missing index, one another station holds, one the system
  // would not read just now: nothing is known against it, and each use
  // says what stands in its way at that moment. But a read-only opener
  // that cannot read it (a commit a dead writer left, which only a writer
  // rolls back) cannot vouch for it, as for the notes it cannot repair.
  if (reached && OFTSEARCH->MARKEDDAMAGED()) fullTextDamaged_ = true;
  noteDamage();  // met by a repair (an open's was noted with its failure)
  const bool unreadable = !reached && readOnly() && !indexBusy_ && !indexFileMissing(OFTSEARCH->FILENAME());
  // Marked beside it (an index rebuild cut short after the documents'
  // pack began): its entries may stand for other records.
  markedOutOfStep_ = xbase::damage::marked(OFTSEARCH->FILENAME());
  markPath_ = xbase::damage::markPath(OFTSEARCH->FILENAME());
  fullTextInStep_ = repaired && !fullTextDamaged_ && !unreadable;
  // INIT puts the table on its order's top next: a table no repair moved
  // is not read for a top of its own first.
  if (moved) (void)xbase::Table::goTop();
}

// A noted record whose lock another process holds: its writer at work, or
// someone who locked it after its writer died (an edit begun, perhaps given
// up without a save). Its entry is that holder's to store. But a live
// record whose entry does not hold its text (or holds it marked deleted)
// is one no word search finds: unless its note goes or its entry comes
// right within a few moments, as a writer at work stores it, the index is
// out of step. Called inside withIndex.
bool SEARCHSERVER::heldEntryInStep(int number) {
  constexpr int kTries = 5;
  constexpr int kPauseMs = 20;
  const auto recordNumber = static_cast<std::uint32_t>(number);
  for (int tried = 0;; ++tried) {
    const std::vector<int> pending = OFTSEARCH->PENDINGRECS();
    if (OFTSEARCH->ERRORNO() != fulltext::code::kDone) return false;
    if (!std::binary_search(pending.begin(), pending.end(), number)) return true;
    if (recordNumber > recCount().valueOr(0)) return true;  // no record yet: nothing to find
    if (!xbase::Table::goTo(recordNumber).ok()) return false;
    if (deleted()) return true;  // no hit: a search reads a noted record before it answers it
    if (OFTSEARCH->HOLDS(S_BLOCK ? S_BLOCK(*this) : QString(), number, false)) return true;
    if (tried == kTries || OFTSEARCH->ERRORNO() < 0) return false;
    QThread::msleep(kPauseMs);
  }
}

void SEARCHSERVER::lookForMark() {
  // Out of step for another cause, the mark changes nothing.
  if (markPath_.isEmpty() || !fullTextInStep_) return;
  struct stat info {};
  const int looked = ::stat(QFile::encodeName(markPath_).constData(), &info);
  // A look that fails for another cause than no such file knows nothing new.
  if (looked == 0 || errno == ENOENT) markedOutOfStep_ = looked == 0;
}

bool SEARCHSERVER::fullTextInStepNow() {
  lookForMark();
  markLookedFor_ = true;
  return fullTextInStep();
}

bool SEARCHSERVER::wordIndexSettled(const QString& folder, const QString& tablePath) {
  ZEFTSEARCH index(folder + QFileInfo(tablePath).completeBaseName());
  // Opened as the documents' server opens it, so that the server's opening
  // takes up the connection this one leaves (see fulltext::Index::close).
  index.READONLY(xbase::settings().readOnlyFiles);
  std::vector<int> pending;
  // Missing, held by another station, not readable now: nothing against it.
  if (!index.OPENREADINGPENDING(pending)) return !index.DAMAGED() && !index.NOTANINDEX();
  const bool settled = pending.empty() && !index.MARKEDDAMAGED();
  (void)index.CLOSELEAVINGFILE();  // nothing written: nothing to answer for
  return settled;
}

void SEARCHSERVER::SERVEROPENED() {
  if (!S_BLOCK) {
    errorBox(QStringLiteral(
        "You have not defined S_block() with a codeblock of fields to generate your Search IA file\n"
        "Inheriting from Searchserver serves no purpose without this information. Example code..\n\n"
        "SELF:S_block := {|oServer| AllTrim(oServer:FIELDGET(#NAME)) + \"~\" + "
        "AllTrim(oServer:FIELDGET(#CITY))}"));
  }
  if (S_PATH.isEmpty()) S_PATH = defaultDataFolder();
  OFTSEARCH = std::make_unique<ZEFTSEARCH>(S_PATH + QFileInfo(dataFilePath()).completeBaseName());
  OFTSEARCH->READONLY(readOnly());
  S_TMPDBFNAME = QStringLiteral("TMP_$$$$");
  repairPendingEntries();
}

std::pair<QString, QString> SEARCHSERVER::orderScopeText() const {
  const auto top = scopeTop();
  const auto bottom = scopeBottom();
  return {top ? valueText(*top) : QString(), bottom ? valueText(*bottom) : QString()};
}

QString SEARCHSERVER::orderKeyText() const {
  return valueText(keyValue().valueOr(xbase::Value()));
}

xbase::Status SEARCHSERVER::close() {
  // The index's last writes (the notes dropped, the file's close) count as
  // the table's: a refusal the share told late is the close's failure, as
  // a table file's close tells it.
  xbase::FileFailure late;
  if (!dropSettledNotes() && OFTSEARCH && OFTSEARCH->WRITESINDOUBT()) late = OFTSEARCH->FAILURE();
  const xbase::Status status = TableClass::close();
  settled_.clear();
  ahead_.reset();
  // The merging left is the next change's, here or at another station.
  if (mergeTimerHere()) mergeTimer_->stop();
  changesUnmerged_ = 0;
  if (!releaseIndex() && late.step == xbase::FileStep::None) late = OFTSEARCH->FAILURE();
  if (late.step == xbase::FileStep::None) return status;
  const xbase::Status refused = late.step == xbase::FileStep::Sync
                                    ? xbase::systemError(late.step, late.path, late.error)
                                    : xbase::closeError(late.path, late.error);
  if (tellsRefusalAtClose_) tellRefusedAtClose(refused);
  return status.ok() ? refused : status;
}

xbase::Status SEARCHSERVER::closeUntold() {
  tellsRefusalAtClose_ = false;
  const xbase::Status closed = close();
  tellsRefusalAtClose_ = true;
  return closed;
}

void SEARCHSERVER::tellRefusedAtClose(const xbase::Status& refused) const {
  messages::showBox(messages::BoxKind::Warning, QStringLiteral("Errore"),
                    messages::writeFailureText(OFTSEARCH->FILENAME(), failureReason(refused)) + u'\n' +
                        texts::text(2120) + u'\n' + indexRebuildCureText());
}

bool SEARCHSERVER::S_OPEN() {
  indexKept_ = false;  // the caller's from now on, until S_CLOSE
  LOPENED = OFTSEARCH && OFTSEARCH->OPEN();
  return LOPENED;
}

bool SEARCHSERVER::S_CLOSE() {
  indexKept_ = false;
  if (OFTSEARCH && OFTSEARCH->CLOSE()) LOPENED = false;
  return LOPENED;
}

bool SEARCHSERVER::indexReady() {
  if (!OFTSEARCH) return false;
  if (LOPENED) return true;
  if (indexKept_ && OFTSEARCH->OPENINPLACE()) return true;
  releaseIndex();
  indexKept_ = OFTSEARCH->OPEN();
  return indexKept_;
}

bool SEARCHSERVER::releaseIndex() {
  if (!indexKept_) return true;
  indexKept_ = false;
  if (!OFTSEARCH || OFTSEARCH->CLOSE() || !OFTSEARCH->WRITESINDOUBT()) return true;
  noteWritesInDoubt();
  return false;
}

bool SEARCHSERVER::withIndex(const std::function<bool()>& step) {
  if (!indexReady()) return indexStepFailed(false);
  return withReadyIndex(step);
}

bool SEARCHSERVER::withReadyIndex(const std::function<bool()>& step) {
  if (!LOPENED && !indexKept_) return indexStepFailed(false);
  const bool succeeded = step();
  noteIndexUse(succeeded);
  // A failed step may leave the file damaged or locked: the next use opens it anew.
  if (!succeeded) {
    noteWritesInDoubt();
    releaseIndex();
    noteDamage();
  }
  return succeeded;
}

bool SEARCHSERVER::indexStepFailed(bool succeeded) {
  noteIndexUse(succeeded);
  if (!succeeded) {
    noteWritesInDoubt();
    noteDamage();
  }
  return succeeded;
}

void SEARCHSERVER::noteIndexUse(bool succeeded) {
  indexInStep_ = succeeded;
  indexErrorText_ = succeeded || !OFTSEARCH ? QString() : OFTSEARCH->GETERRORCODE();
  indexBusy_ = !succeeded && OFTSEARCH && OFTSEARCH->ERRORNO() == fulltext::code::kCannotLock;
  // A change not written, or whose journal could not be made (an open's
  // refusal keeps no failure).
  indexFailure_ = !succeeded && OFTSEARCH &&
                          (OFTSEARCH->ERRORNO() == fulltext::code::kWrite ||
                           OFTSEARCH->ERRORNO() == fulltext::code::kCannotOpen)
                      ? OFTSEARCH->FAILURE()
                      : xbase::FileFailure{};
}

void SEARCHSERVER::noteDamage() {
  if (!OFTSEARCH || !(OFTSEARCH->DAMAGED() || OFTSEARCH->NOTANINDEX())) return;
  fullTextInStep_ = false;
  const bool known = fullTextDamaged_;
  fullTextDamaged_ = true;
  // A file that is no index has no header of ours to take the mark: each
  // opener finds it so anyway.
  if (known || readOnly() || !OFTSEARCH->DAMAGED()) return;
  releaseIndex();
  // Unmarked (a damaged header, a locked file), the next opener still finds
  // the damage where a use meets it again.
  (void)OFTSEARCH->MARKDAMAGED();
}

// A change the share refused late (at the file's sync or close) may have
// left the file without pages SQLite wrote, and no answer of SQLite's will
// say so: marked beside it as a rebuild cut short marks it, every search
// reads the records until the rebuild, and the next start offers it. A
// mark that cannot be made falls back to the one in the file's header.
void SEARCHSERVER::noteWritesInDoubt() {
  if (!OFTSEARCH || !OFTSEARCH->WRITESINDOUBT() || readOnly()) return;
  const QString index = OFTSEARCH->FILENAME();
  if (xbase::damage::mark(index).ok()) {
    markPath_ = xbase::damage::markPath(index);
    markedOutOfStep_ = true;
    return;
  }
  if (OFTSEARCH->MARKDAMAGED() == fulltext::code::kDone) fullTextDamaged_ = true;
  fullTextInStep_ = false;
}

bool SEARCHSERVER::S_ADDKEY() {
  return withIndex([this] {
    if (!OFTSEARCH->ADD(S_BLOCK ? S_BLOCK(*this) : QString(), static_cast<int>(recNo())))
      OFTSEARCH->CHECKERROR();
    return OFTSEARCH->ERRORNO() > 0;
  });
}

bool SEARCHSERVER::S_DELETEKEY() {
  return withIndex([this] {
    const int number = static_cast<int>(recNo());
    if (!OFTSEARCH->ISDELETED(number) && !OFTSEARCH->DELETE_(number)) OFTSEARCH->CHECKERROR();
    return OFTSEARCH->ERRORNO() == 1;
  });
}

bool SEARCHSERVER::S_REPLACEKEY() {
  return withIndex([this] {
    const int number = static_cast<int>(recNo());
    if (OFTSEARCH->ISDELETED(number) && !deleted() && !OFTSEARCH->UNDELETE(number)) OFTSEARCH->CHECKERROR();
    if (!OFTSEARCH->REPLACE(S_BLOCK ? S_BLOCK(*this) : QString(), number)) OFTSEARCH->CHECKERROR();
    return OFTSEARCH->ERRORNO() == 1;
  });
}

bool SEARCHSERVER::S_BUILD() {
  if (!OFTSEARCH) return indexStepFailed(false);
  const Block recordText = fillBlock();
  const AllRecordsVisible allRecords;
  indexKept_ = false;  // CREATE closes it and CLOSE ends the rebuild
  settled_.clear();    // a new file has no notes
  ahead_.reset();
  const bool progress = S_CALLBACKBLOCK && S_OWNER != nullptr;
  const std::uint32_t total = recCount().valueOr(0);
  const std::uint32_t step = total / kProgressCalls;
  std::uint32_t threshold = step;
  const qint64 writing = qint64(total) * kWritingWorth / 100;
  const qint64 worth = total + writing;
  // Every record in record order: the table is read in blocks.
  const xbase::Table::Walk walk(*this);
  useNaturalOrder();
  xbase::Status walked = goTop();
  if (OFTSEARCH->CREATE().HANDLE() < 0) {
    errorBox(QStringLiteral("Can't create SEARCH file - Abandoning"));
    return indexStepFailed(false);
  }
  // Told until the close below, which the build always comes to.
  if (buildProgress)
    OFTSEARCH->CLOSEPROGRESS(
        [&](int thousandths) { buildProgress(total + writing * thousandths / 1000, worth); });
  bool complete = true;
  QString error;
  auto noteFailure = [&] {
    OFTSEARCH->CHECKERROR();
    if (complete) error = OFTSEARCH->GETERRORCODE();
    complete = false;
  };
  while (walked.ok() && !eof()) {
    const std::uint32_t number = recNo();
    if (progress && number >= threshold) {
      S_CALLBACKBLOCK(S_OWNER);
      threshold += step;
    }
    if (buildProgress && number % kRecordsPerProgress == 0) buildProgress(number, worth);
    if (!OFTSEARCH->ADD(recordText ? recordText(*this) : QString(), static_cast<int>(number))) noteFailure();
    if (deleted() && !OFTSEARCH->DELETE_(static_cast<int>(number))) noteFailure();
    walked = skip();
  }
  // A record the table's file failed to give: told by its file step and the system's reason.
  if (!walked.ok()) {
    if (complete) error = failureReason(walked);
    complete = false;
  }
  if (buildProgress) buildProgress(total, worth);
  // The rebuild is written when the file is closed.
  if (!OFTSEARCH->CLOSE() && complete) {
    complete = false;
    error = OFTSEARCH->GETERRORCODE();
  }
  OFTSEARCH->CLOSEPROGRESS({});
  if (buildProgress && complete) buildProgress(worth, worth);
  noteIndexUse(complete);
  indexErrorText_ = error;
  // A new file: no damage, no notes left in doubt; the rebuild takes the
  // mark away next (a search looks for it again).
  if (complete) {
    fullTextDamaged_ = false;
    fullTextInStep_ = true;
    markedOutOfStep_ = false;
  }
  return complete;
}

bool SEARCHSERVER::S_PACK() {
  return xbase::Table::pack().ok() && S_BUILD();
}

xbase::Status SEARCHSERVER::S_GHOSTRECORD() {
  (void)goBottom();
  return skip();
}

// The entries follow each write of a record through the follower: the data
// first, always, then the entry.
xbase::Status SEARCHSERVER::append(bool releaseOtherLocks) {
  // The new record is still locked: its entry takes the record's own number.
  return xbase::Table::append(releaseOtherLocks);
}

// Through the data server, which writes the field values it holds (under
// optimistic locking) in the same write as the rest of the record.
xbase::Status SEARCHSERVER::delete_() {
  const xbase::Status status = TableClass::delete_();
  return status.ok() ? TableClass::commit() : status;
}

xbase::Status SEARCHSERVER::recall() {
  const xbase::Status status = TableClass::recall();
  return status.ok() ? TableClass::commit() : status;
}

xbase::Status SEARCHSERVER::commit() {
  return TableClass::commit();
}

xbase::Status SEARCHSERVER::zap() {
  const xbase::Status status = xbase::Table::zap();
  if (status.ok()) S_BUILD();
  return status;
}

xbase::Status SEARCHSERVER::pack() {
  const xbase::Status status = xbase::Table::pack();
  if (status.ok()) S_BUILD();
  return status;
}

xbase::Status SEARCHSERVER::REPLACE(const xbase::Value& value, QStringView fieldName) {
  const xbase::Status status = fieldPut(fieldName, value);
  return status.ok() ? commit() : status;
}

std::vector<std::uint32_t> SEARCHSERVER::S_FIND(const QString& text, xbase::Date date, const QString& mode) {
  std::vector<std::uint32_t> found;
  // A look for the mark made for this search (fullTextInStepNow) serves it.
  const bool lookedFor = std::exchange(markLookedFor_, false);
  std::optional<std::vector<std::uint32_t>> filterHolds = std::exchange(filterHolds_, std::nullopt);
  const auto [top, bottom] = orderScopeText();
  const bool scoped = !top.isEmpty() || !bottom.isEmpty();
  QString target = text;
  if (!date.isEmpty()) target += u' ' + date.dtos();
  searchErrorText_.clear();
  searchOutOfStep_ = false;
  searchReadEveryRecord_ = false;
  if (xbase::text::trimBoth(target).isEmpty()) return found;
  // A rebuild elsewhere may have marked the index since the open (the pack
  // renumbered the records its entries stand for), or made it anew: the
  // mark is looked for at each search.
  if (!lookedFor) lookForMark();
  // An index out of step names records that may not be the ones its
  // entries stand for, and misses those whose entries stand elsewhere: the
  // search reads every record instead, and answers what the index answers
  // in step. A damaged index is searched as it is, for what it still gives.
  const bool everyRecord = !fullTextInStep() && !fullTextDamaged_;
  if (!everyRecord && !indexReady()) {
    indexStepFailed(false);
    searchErrorText_ = indexErrorText_;
    return found;
  }
  noteIndexUse(true);
  searchOutOfStep_ = !fullTextInStep();
  searchReadEveryRecord_ = everyRecord;

  const int outputType = S_OUTPUTTYPE;
  const bool tmpOrders = outputType & kOutputTemporaryOrders;
  const bool reverse = tmpOrders && (outputType & kOutputReverseOrder);
  if (tmpOrders) (void)S_TMPINDEXCREATE(reverse);
  const xbase::Condition filter = tableFilter();
  const QString dateField = mode == u"3" ? QStringLiteral("SCADENZA") : QStringLiteral("DATADOC");
  // Whether the current record answers the search: its words (looked for
  // first in its text less the memos, when there is such a text, which
  // takes no read of the memo file), the order's scope, the date, the
  // filter. A text that cannot be read proves nothing: with `indexNamedIt`
  // the index's word stands, without it nothing does; either way the
  // search says it did not look everywhere.
  const QStringList words = searchedWords(target);
  // The record's own tests come before its words: the memos are read only
  // for the records the scope, the date and the filter let through.
  const auto answers = [&](const CheckTexts& texts, std::uint32_t number, bool indexNamedIt) {
    if (scoped && !withinScope(orderKeyText(), top, bottom)) return false;
    if (!date.isEmpty() && fieldGet(dateField).valueOr(xbase::Value()).toDate() != date) return false;
    if (filter && !filter(*this)) return false;
    if (!(texts.withoutMemos && holdsWords(texts.withoutMemos(*this), words)) &&
        !holdsWords(texts.whole ? texts.whole(*this) : QString(), words)) {
      const xbase::Status unreadable = recordReadStatus();
      if (unreadable.ok()) return false;
      if (searchErrorText_.isEmpty())
        searchErrorText_ = QStringLiteral("Record %1: %2").arg(number).arg(unreadable.message());
      if (!indexNamedIt) return false;
    }
    return true;
  };
  // The records the filter is known to hold: no other record answers.
  if (filterHolds && filter) {
    std::sort(filterHolds->begin(), filterHolds->end());
  } else {
    filterHolds.reset();
  }
  const auto outsideFilter = [&](std::uint32_t number) {
    return filterHolds && !std::binary_search(filterHolds->begin(), filterHolds->end(), number);
  };
  const auto take = [&](std::uint32_t number) {
    if (tmpOrders) {
      (void)addKey(u"ZEFTS");
      if (reverse) (void)addKey(u"ZEFTSREV");
    }
    if (outputType & kOutputRecordNumbers) found.push_back(number);
  };
  // The texts many records are checked on: as the rebuild's fill takes
  // them (the subjects' names read once, not looked up for each record).
  const auto manyTexts = [&] { return CBFILTERTEXT ? CheckTexts{CBFILTERTEXT, {}} : checkTexts(); };

  if (everyRecord) {
    // Every record in record order, the table read in large blocks as the
    // rebuild reads it. A deleted record is never a hit, as the index never
    // answers an entry marked deleted. Each record's whole text at once:
    // the memo file is read whole all the same.
    const CheckTexts texts{manyTexts().whole, {}};
    const xbase::Table::RecordOrderWalk walk(*this);
    const auto count = recCount();
    if (!count.ok()) searchErrorText_ = count.status().message();
    for (std::uint32_t number = 1; number <= count.valueOr(0); ++number) {
      if (outsideFilter(number)) continue;
      if (const xbase::Status moved = goTo(number); !moved.ok()) {
        if (searchErrorText_.isEmpty()) searchErrorText_ = moved.message();
        break;
      }
      if (eof()) break;
      if (!deleted() && answers(texts, number, false)) take(number);
    }
  } else if (OFTSEARCH->TARGET(S_SINGLESPACES(target)); OFTSEARCH->SETUP()) {
    // The index answers for an entry in step with its record: its own text
    // is the record's text, folded as the check folds it. The entries a
    // writer left in doubt, and every search that needs more of the record
    // than its text, read the record.
    std::vector<int> inDoubt;
    const bool realScope = !scoped || std::pair(top, bottom) == SEARCHSERVER::orderScopeText();
    bool indexAnswers = !searchOutOfStep_ && date.isEmpty() && !CBFILTERTEXT && OFTSEARCH->CASESENSITIVE() &&
                        (!filter || filterHolds) && !tmpOrders && realScope;
    if (indexAnswers) {
      // The notes as the search read its hits: one read of the file for both.
      if (auto noted = OFTSEARCH->PENDINGATSETUP()) {
        inDoubt = std::move(*noted);
      } else {
        inDoubt = OFTSEARCH->PENDINGRECS();
        indexAnswers = OFTSEARCH->ERRORNO() == fulltext::code::kDone;
      }
    }
    const std::uint32_t records = indexAnswers ? recCount().valueOr(0) : 0;
    std::vector<std::uint32_t> answered;
    // The hits to check on their records, read after the engine's list in
    // rising numbers: neighbouring hits come in one read of the table, in
    // blocks that grow as they would in a walk of the whole table, whatever
    // the controlling order.
    std::vector<std::uint32_t> toRead;
    for (int hit = OFTSEARCH->NEXTREC(); hit > 0; hit = OFTSEARCH->NEXTREC()) {
      if (indexAnswers && !std::binary_search(inDoubt.begin(), inDoubt.end(), hit)) {
        if (OFTSEARCH->HITINTEXT() && static_cast<std::uint32_t>(hit) <= records &&
            !outsideFilter(static_cast<std::uint32_t>(hit)))
          answered.push_back(static_cast<std::uint32_t>(hit));
        continue;
      }
      toRead.push_back(static_cast<std::uint32_t>(hit));
    }
    std::sort(toRead.begin(), toRead.end());
    toRead.erase(std::unique(toRead.begin(), toRead.end()), toRead.end());
    std::erase_if(toRead, outsideFilter);
    // Many hits take their texts as a pass over many records does; a few
    // are looked up.
    const CheckTexts texts =
        toRead.size() > kManyHits ? manyTexts() : CheckTexts{CBFILTERTEXT ? CBFILTERTEXT : S_BLOCK, {}};
    const xbase::Table::RecordOrderWalk walk(*this);
    for (const std::uint32_t hit : toRead) {
      if (!goTo(hit).ok() || eof()) continue;
      // A hidden record is no row of the listing.
      if (xbase::settings().deletedHidden && deleted()) continue;
      if (answers(texts, hit, true)) take(hit);
    }
    if (scoped && !answered.empty()) keepWithinScope(answered, top, bottom);
    if (outputType & kOutputRecordNumbers) {
      std::vector<std::uint32_t> both;
      both.reserve(found.size() + answered.size());
      std::merge(found.begin(), found.end(), answered.begin(), answered.end(), std::back_inserter(both));
      found = std::move(both);
    }
  } else if (OFTSEARCH->ERRORNO() != fulltext::code::kSetupOnEmptyIndex) {
    // A damaged index answers nothing: that is a failure, not "no document".
    OFTSEARCH->CHECKERROR();
    indexStepFailed(false);
    searchErrorText_ = indexErrorText_;
    releaseIndex();
  }
  // Damage met on the way: the index is out of step from now on.
  searchOutOfStep_ = searchOutOfStep_ || !fullTextInStep();
  CBFILTERTEXT = nullptr;
  if (tmpOrders && (outputType & kOutputTemporaryTable)) (void)S_TMPDATABASE();
  if (outputType & kOutputRecordNumbers) searchRecordNumbers_ = found;
  return found;
}

// The order tests the keys (a few hits read, many matched against the keys
// within the scope) and keeps them for the record filter that follows; when
// it cannot read the index each record is tested.
void SEARCHSERVER::keepWithinScope(std::vector<std::uint32_t>& hits, const QString& top,
                                   const QString& bottom) {
  if (orders().keepWithinScope(hits).ok()) return;
  std::erase_if(hits, [&](std::uint32_t hit) {
    return !goTo(hit).ok() || eof() || !withinScope(orderKeyText(), top, bottom);
  });
}

xbase::Status SEARCHSERVER::recordReadStatus() const {
  for (int position = 1; position <= fieldCount(); ++position) {
    if (const auto value = fieldGet(position); !value.ok()) return value.status();
  }
  return {};
}

bool SEARCHSERVER::S_VERIFYIT(const QString& target, const QString& recordText) const {
  return holdsWords(recordText, searchedWords(target));
}

// Folded, the index's own folding and matching: what it answers in step, a
// record's text answers.
bool SEARCHSERVER::folded() const {
  return !OFTSEARCH || OFTSEARCH->CASESENSITIVE();
}

QStringList SEARCHSERVER::searchedWords(const QString& target) const {
  return fulltext::searchWords(folded() ? fulltext::foldCase(target) : target);
}

bool SEARCHSERVER::holdsWords(const QString& recordText, const QStringList& words) const {
  return fulltext::containsAllWords(folded() ? fulltext::foldCase(recordText) : recordText, words);
}

QString SEARCHSERVER::S_SINGLESPACES(QString text) {
  while (text.contains(QLatin1String("  "))) text.replace(QLatin1String("  "), QLatin1String(" "));
  return text;
}

SEARCHSERVER::Block SEARCHSERVER::S_FILTERBUILDCB(const QStringList& fieldNames) {
  CBFILTERTEXT = [fieldNames](const xbase::Navigator& table) {
    QStringList parts;
    for (const QString& name : fieldNames) {
      parts.append(xbase::text::trimRight(valueText(table.fieldGet(name).valueOr(xbase::Value()))));
    }
    return parts.join(u'~');
  };
  return CBFILTERTEXT;
}

}  // namespace data
