#include "archive_core/document_listing.h"
#include "archive_core/word_index_notice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <QThread>
#include "data/documenti.h"
#include "data/tableclass.h"
#include "platform/texts/texts.h"
#include "platform/xbase/date_text.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/window_turn.h"
#include "services/lookup_functions.h"
#include "services/lookups.h"

namespace archive {

namespace {

constexpr int kSubjectCodeLength = 6;
// The most documents of a dated category listing kept by number (a bit
// each up to the highest): more, and each record is read to test its date.
constexpr std::size_t kMostRunMembers = 250000;

// The field a date filter tests.
QString dateField(const QString& sort) {
  return sort == u"3" ? QStringLiteral("SCADENZA") : QStringLiteral("DATADOC");
}

// The scope of a category prefix as a condition's text, for comparison only.
QString prefixCondition(const QString& prefix) {
  return QStringLiteral("_FIELD->TIPODOC = '") + prefix + u'\'';
}

// DTOS sorts as the dates only for four-digit years; an empty date is no bound.
bool datesSortAsText(xbase::Date date) {
  return date.year() >= 1 && date.year() <= 9999;
}

// Whether an order's key is DTOS of the date field, after the TIPODOC code
// when `afterCode`.
bool isDateKey(QString expression, bool afterCode, const QString& field) {
  expression.remove(u' ');
  const QString key = (afterCode ? QStringLiteral("_FIELD->TIPODOC+") : QString()) +
                      QStringLiteral("dtos(_FIELD->") + field + u')';
  return expression.compare(key, Qt::CaseInsensitive) == 0;
}

// A walk tells its first rows once it found this many (a screen's worth),
// then at most every kToldEvery, and at its end.
constexpr std::size_t kFirstRowsTold = 100;
constexpr auto kToldEvery = std::chrono::milliseconds(200);
std::atomic<std::int64_t> walkedFromRecords = 256;

}  // namespace

// A walk under way on its own thread: what it found, shared with the
// listing's thread.
struct DocumentListing::WalkState {
  std::mutex mutex;
  std::vector<std::uint32_t> found;
  bool done = false;
  bool failed = false;
  std::optional<xbase::DataServer::ChangeStamp> stamp;  // the table's, unchanged from start to end
  std::unique_ptr<QThread> thread;  // asked to stop by an interruption
  WalkKey key;
  bool again = false;  // a listing shown already: its rows are taken whole at the end
  std::uint32_t upTo = 0;  // the table's record count as it began
};

// Walks `table` from its top to its end, noting each record it stands on,
// until the walk is stopped; `told` hears of rows to take.
void DocumentListing::walkRows(data::DOCUMENTI& table, WalkState& state, const WalkTold& told) {
  // The window's reads go first: the walk waits while the window reads,
  // its index let go (see window_turn.h).
  const xbase::windowturn::Background background;
  const auto giveWay = [&table] {
    if (!xbase::windowturn::windowsTurn()) return;
    table.orders().pauseWalk();
    xbase::windowturn::giveWay();
  };
  giveWay();
  const auto before = table.settledChangeStamp();
  bool ok = true;
  {
    xbase::Table::Walk walk(table, true);
    xbase::Status status = table.goTop();
    std::size_t toldAt = 0;
    auto toldWhen = std::chrono::steady_clock::now();
    // A record met twice (another station gave it a key further on while
    // the walk went) is one row.
    std::vector<bool> met;
    while (status.ok() && !table.eof() && !QThread::currentThread()->isInterruptionRequested()) {
      giveWay();
      const std::uint32_t record = table.recNo();
      if (record >= met.size()) met.resize(std::max<std::size_t>(record + 1, met.size() * 2));
      if (met[record]) {
        status = table.skip(1);
        continue;
      }
      met[record] = true;
      std::size_t rows = 0;
      {
        const std::lock_guard lock(state.mutex);
        state.found.push_back(record);
        rows = state.found.size();
      }
      const auto now = std::chrono::steady_clock::now();
      if ((toldAt == 0 && rows >= kFirstRowsTold) || (toldAt > 0 && now - toldWhen >= kToldEvery)) {
        toldAt = rows;
        toldWhen = now;
        told();
      }
      status = table.skip(1);
    }
    ok = status.ok();
  }
  if (QThread::currentThread()->isInterruptionRequested()) return;
  const auto after = table.settledChangeStamp();
  {
    const std::lock_guard lock(state.mutex);
    state.done = true;
    state.failed = !ok;
    if (before && before == after) state.stamp = before;
  }
  told();
}

std::int64_t setListingWalkedFrom(std::int64_t records) {
  return walkedFromRecords.exchange(records);
}

int listingOrder(bool withinCategory, const QString& sort) {
  const int offset = sort == u"1" ? 0 : sort == u"2" ? 1 : 2;
  return (withinCategory ? 4 : 1) + offset;
}

QString searchDateLabel(const QString& sort) {
  return sort == u"3" ? texts::text(1147) : texts::text(1159);
}

QString paddedSubjectCode(const QString& typed) {
  return typed.leftJustified(kSubjectCodeLength, u' ');
}

QString subjectNameOf(const QString& typedCode) {
  // No code typed names no subject: nothing to look up.
  if (typedCode.isEmpty()) return {};
  // The logon's lookup work area, when open: each refresh of the pane asks,
  // and a table opened for it costs a dozen calls on a share.
  if (LOOKUPAREA("SOGGETTILK")) return xbase::text::trimRight(LOOKUPSOGGETTI(paddedSubjectCode(typedCode)));
  auto subjects = data::TableClass::make<data::DBSOGGETTI>();
  if (!subjects->USED()) return {};
  const auto found = subjects->seek(xbase::Value(paddedSubjectCode(typedCode)));
  if (!found.ok() || !found.value()) return {};
  return xbase::text::trimRight(subjects->FIELDGET(u"DESCRIZ_SU").toString());
}

QString filterExpressionText(const ListingChoices& choices) {
  QStringList parts;
  if (!choices.fromDate.isEmpty()) {
    const QString field = dateField(choices.sort);
    parts << QStringLiteral("_FIELD->") + field + QStringLiteral(" >= CTOD('") +
                 xbase::dtoc(choices.fromDate) + QStringLiteral("')");
  }
  if (choices.openExpiryOnly) parts << QStringLiteral("(!Empty(_FIELD->SCADENZA)) .and. !_FIELD->ESEGUITA");
  if (!choices.subjectCode.isEmpty())
    parts << QStringLiteral("_FIELD->SOGGETTO == '") + paddedSubjectCode(choices.subjectCode) +
                 QStringLiteral("'");
  return parts.join(QStringLiteral(" .AND. "));
}

xbase::Condition filterCondition(const ListingChoices& choices) {
  // The same three conditions as filterExpressionText, each over a bound value.
  const xbase::Date from = choices.fromDate;
  const QString field = dateField(choices.sort);
  const bool openOnly = choices.openExpiryOnly;
  const bool bySubject = !choices.subjectCode.isEmpty();
  const QString subject = paddedSubjectCode(choices.subjectCode);
  if (from.isEmpty() && !openOnly && !bySubject) return {};
  return xbase::Condition([=](const xbase::Navigator& record) {
    if (!from.isEmpty() && record.fieldGet(field).valueOr(xbase::Value()).toDate() < from) return false;
    if (openOnly && (record.fieldGet(u"SCADENZA").valueOr(xbase::Value()).toDate().isEmpty() ||
                     record.fieldGet(u"ESEGUITA").valueOr(xbase::Value()).toLogical()))
      return false;
    if (bySubject && record.fieldGet(u"SOGGETTO").valueOr(xbase::Value()).toString() != subject) return false;
    return true;
  });
}

void DocumentListing::list(const QString& prefix, const ListingChoices& choices) {
  documents_.suspendNotification();
  stopWalk(false);
  walkedListing_ = false;
  documents_.clearRecordFilter();
  searched_.reset();
  // No move to the first record yet: SETTAFILTRO ends there in the new order
  // and scope, and nothing sees the table meanwhile; a move now would walk
  // the old listing's filter for nothing.
  listed_ = true;
  prefix_ = prefix;
  // An index that may lack keys or hold them twice (damage met or marked,
  // a rebuild cut short that left it emptied) would lose documents: the
  // table is walked in record order instead, the prefix tested on each
  // record.
  withoutIndex_ = !documents_.orders().damagedBags().isEmpty();
  listedOrder_ = withoutIndex_ ? 0 : listingOrder(!prefix.isNull(), choices.sort);
  (void)documents_.setOrder(listedOrder_);
  setScope({});
  SETTAFILTRO(choices);
}

DocumentListing::DocumentListing(data::DOCUMENTI& documents) : documents_(documents) {}

DocumentListing::~DocumentListing() {
  stopWalk(false);
}

bool DocumentListing::walking() const {
  // Till its last rows are taken.
  return walk_ != nullptr;
}

void DocumentListing::stopWalk(bool drop) {
  if (walk_) {
    walk_->thread->requestInterruption();
    xbase::windowturn::wakeWaiting();
    walk_->thread->wait();
    walk_.reset();
  }
  walkAgain_ = false;
  renewed_.reset();
  if (drop && walkedListing_) documents_.clearRecordFilter();
  if (drop) walkedListing_ = false;
}

void DocumentListing::walkOffThread() {
  if (!walkTold_ || !listed_ || tableFilterText_.isEmpty() || !countedFrom_.isEmpty() ||
      documents_.hasRecordFilter())
    return;
  const auto records = documents_.recCount();
  if (!records.ok() || std::int64_t(records.value()) < walkedFromRecords) return;
  const WalkKey key = listedKey();
  walkStartStamp_ = documents_.settledChangeStamp();
  walkedListing_ = true;
  seenUpTo_ = records.value();
  if (const KeptWalk* kept = keptWalkOf(key); kept && walkStartStamp_ == kept->stamp) {
    // Asked again, the table as the walk found it: its rows, read no more.
    walkedShown_ = int(kept->records.size());
    documents_.setRecordFilter(kept->records);
    return;
  }
  walkedShown_ = 0;
  documents_.setRecordFilter({});
  if (!startWalk(key, false)) stopWalk(true);
}

const DocumentListing::KeptWalk* DocumentListing::keptWalkOf(const WalkKey& key) const {
  const auto kept = std::find_if(keptWalks_.begin(), keptWalks_.end(), [&](const KeptWalk& walk) { return walk.key == key; });
  return kept == keptWalks_.end() ? nullptr : &*kept;
}

DocumentListing::WalkKey DocumentListing::listedKey() const {
  return {documents_.orderNumber(), documents_.scopeTop(), documents_.scopeBottom(), tableFilterText_};
}

bool DocumentListing::startWalk(const WalkKey& key, bool again) {
  if (!walker_) walker_ = data::TableClass::make<data::DOCUMENTI>();
  data::DOCUMENTI& walker = *walker_;
  if (!walker.USED() || !walker.setOrder(key.order).ok()) return false;
  if (key.top || key.bottom) {
    walker.setScopeTop(key.top);
    walker.setScopeBottom(key.bottom);
  } else {
    walker.clearScope();
  }
  walker.setFilter(tableFilter_);
  walker.orders().setKeyTest(keyTestOrder_, keyTest_);
  auto state = std::make_shared<WalkState>();
  state->key = key;
  state->again = again;
  const auto records = documents_.recCount();
  state->upTo = records.ok() ? records.value() : seenUpTo_;
  walk_ = state;
  walkAgain_ = false;
  // The rest of the window's event goes first.
  xbase::windowturn::claim();
  state->thread.reset(QThread::create([&walker, state = state.get(), told = walkTold_] { walkRows(walker, *state, told); }));
  state->thread->start();
  return true;
}

void DocumentListing::changedElsewhere() {
  if (!walkedListing_) return;
  documents_.suspendNotification();
  const bool taken = renewed_.has_value();
  if (taken) {
    walkedShown_ = int(renewed_->records.size());
    walkStartStamp_ = renewed_->stamp;
    seenUpTo_ = renewed_->upTo;
    documents_.setRecordFilter(std::move(renewed_->records));
    renewed_.reset();
  }
  // A first walk under way finds them itself.
  if (!walk_ || walk_->again) takeFiledSince();
  // The look that takes a walk's rows in may find no change since the
  // walk: where it cannot tell (the walk's state unknown), the next look
  // that finds the table changed walks it again.
  const auto now = documents_.settledChangeStamp();
  if (taken ? walkStartStamp_ && now != walkStartStamp_ : !walkStartStamp_ || now != walkStartStamp_) {
    // Walked again once the walk under way ends; a walk that cannot be
    // made leaves the rows to the filter alone.
    if (walk_)
      walkAgain_ = true;
    else if (!startWalk(listedKey(), true))
      stopWalk(true);
  }
  documents_.resetNotification();
}

void DocumentListing::takeFiledSince() {
  const auto records = documents_.recCount();
  if (!records.ok() || records.value() <= seenUpTo_) return;
  std::vector<std::uint32_t> rows = documents_.orders().recordFilter();
  for (std::uint32_t record = seenUpTo_ + 1; record <= records.value(); ++record) rows.push_back(record);
  seenUpTo_ = records.value();
  documents_.setRecordFilter(std::move(rows));
  walkedShown_ = int(std::min<std::size_t>(documents_.orders().recordFilter().size(),
                                           std::size_t(std::numeric_limits<int>::max())));
}

std::optional<DocumentListing::Walked> DocumentListing::takeWalked() {
  if (!walk_ || !walkedListing_) return std::nullopt;
  std::vector<std::uint32_t> found;
  bool done = false;
  bool failed = false;
  bool again = false;
  std::optional<xbase::DataServer::ChangeStamp> stamp;
  const std::uint32_t upTo = walk_->upTo;
  {
    const std::lock_guard lock(walk_->mutex);
    done = walk_->done;
    failed = walk_->failed;
    again = walk_->again;
    // A walk made again tells its rows at its end only.
    if (!done && (again || walk_->found.size() == std::size_t(walkedShown_))) return std::nullopt;
    found = walk_->found;
    stamp = walk_->stamp;
  }
  // Found in one state of the table, no change heard meanwhile: the rows
  // the listing has while that state lasts.
  const bool whole = done && !failed && stamp && !walkAgain_;
  if (done) {
    walk_->thread->wait();
    if (whole) {
      std::erase_if(keptWalks_, [&](const KeptWalk& kept) { return kept.key == walk_->key || kept.stamp != *stamp; });
      keptWalks_.push_front(KeptWalk{walk_->key, found, *stamp});
      if (keptWalks_.size() > kWalksKept) keptWalks_.pop_back();
    }
    walk_.reset();
  }
  if (failed || found.size() > std::size_t(std::numeric_limits<int>::max())) {
    // The walk could not go on: the filter alone shows the rows, and the
    // grid walks them as it reads them.
    walkedListing_ = false;
    walkedShown_ = 0;
    walkAgain_ = false;
    renewed_.reset();
    documents_.suspendNotification();
    documents_.clearRecordFilter();
    (void)documents_.goTop();
    documents_.resetNotification();
    documents_.notify(xbase::Notification::FileChange);
    return Walked{0, true, true};
  }
  if (again) {
    // Over a change heard meanwhile, a document the walk passed before it
    // took another key is among those found before: both are kept, each
    // tested by the filter as it is read, and the listing walked again.
    if (!whole) {
      const std::vector<std::uint32_t>& before =
          renewed_ ? renewed_->records : documents_.orders().recordFilter();
      found.insert(found.end(), before.begin(), before.end());
      std::sort(found.begin(), found.end());
      found.erase(std::unique(found.begin(), found.end()), found.end());
      if (found.size() > std::size_t(std::numeric_limits<int>::max())) found.clear();
    }
    renewed_ = Renewed{std::move(found), whole ? stamp : std::nullopt, upTo};
    if (walkAgain_ && !startWalk(listedKey(), true)) walkAgain_ = false;
    return Walked{int(renewed_->records.size()), false, !walk_, true};
  }
  const bool first = walkedShown_ == 0;
  walkedShown_ = int(found.size());
  seenUpTo_ = upTo;
  documents_.suspendNotification();
  documents_.setRecordFilter(std::move(found));
  if (first) (void)documents_.goTop();
  documents_.resetNotification();
  if (first) documents_.notify(xbase::Notification::FileChange);
  // Heard of a change as it went: walked again, its rows kept meanwhile.
  if (done && walkAgain_ && !startWalk(listedKey(), true)) walkAgain_ = false;
  return Walked{walkedShown_, first, done && !walk_};
}

bool DocumentListing::listedWithoutIndex() const {
  return listed_ && withoutIndex_;
}

int DocumentListing::codeLength() const {
  return documents_.fieldDef(documents_.fieldPos(u"TIPODOC")).length;
}

bool DocumentListing::keyEndsWithTheDate(const ListingChoices& choices) const {
  return listed_ && !withoutIndex_ && datesSortAsText(choices.fromDate) &&
         isDateKey(documents_.orderKeyExpression(), !prefix_.isNull(), dateField(choices.sort));
}

bool DocumentListing::dateBoundsTheScope(const ListingChoices& choices) const {
  // A shorter prefix (a category, a group) spans several TIPODOC codes, each
  // with its own run of dates: no single range holds the rows.
  return keyEndsWithTheDate(choices) && (prefix_.isNull() || prefix_.size() == codeLength());
}

std::optional<DocumentListing::Rows> DocumentListing::rowCount() {
  if (walkedListing_ && documents_.hasRecordFilter()) {
    // The rows a walk found so far, or all it found: a change since can
    // only hide some of them.
    if (documents_.orders().recordFilter().size() != std::size_t(walkedShown_)) return std::nullopt;
    return Rows{walkedShown_, !walkStartStamp_ || documents_.settledChangeStamp() != walkStartStamp_, true};
  }
  if (documents_.hasRecordFilter()) {
    // The search kept exactly the rows the record filter shows: those
    // within the scope and filter, not hidden. A change since, here or on
    // another station, can only hide some of them (deleted, or no longer
    // within the filter): they are the most there can be, and no walk of
    // every hit counts them anew. Another order or scope, and they are walked.
    if (!searched_ || documents_.orderNumber() != searched_->order ||
        documents_.scopeTop() != searched_->top || documents_.scopeBottom() != searched_->bottom ||
        documents_.orders().recordFilter().size() != searched_->rows ||
        searched_->rows > std::size_t(std::numeric_limits<int>::max()))
      return std::nullopt;
    return Rows{static_cast<int>(searched_->rows), documents_.settledChangeStamp() != searched_->stamp, false};
  }
  if (countedFrom_.isEmpty() || documents_.orderNumber() != listedOrder_) return std::nullopt;
  // Only while the table is as this listing left it.
  const std::optional<xbase::Value> scope =
      prefix_.isNull() ? std::nullopt : std::optional(xbase::Value(prefix_));
  if (documents_.scopeTop() != scope || documents_.scopeBottom() != scope) return std::nullopt;
  // The documents from the date on, as the listing kept them, while the index is as it was.
  if (const auto members = documents_.orders().runMembers(); members.ok() && members.value() &&
                                                             *members.value() <= std::size_t(std::numeric_limits<int>::max()))
    return Rows{static_cast<int>(*members.value()), xbase::settings().deletedHidden, false};
  // The rows are the same in any order: they are counted in the order keyed
  // on the filtered date, through a work area of its own, so the listed
  // table keeps its order, scope and position.
  if (!keys_) keys_ = data::TableClass::make<data::DOCUMENTI>();
  data::DOCUMENTI& keys = *keys_;
  if (!keys.USED() || !keys.setOrder(listingOrder(!prefix_.isNull(), countedSort_)).ok() ||
      !isDateKey(keys.orderKeyExpression(), !prefix_.isNull(), dateField(countedSort_)) ||
      !keys.keysOnIndex())
    return std::nullopt;
  const QString from = countedFrom_.dtos();
  auto rowsOf = [](xbase::Result<std::uint32_t> count) {
    return count.ok() && count.value() <= std::numeric_limits<int>::max()
               ? std::optional(Rows{static_cast<int>(count.value()), xbase::settings().deletedHidden, false})
               : std::nullopt;
  };
  if (prefix_.isNull()) {
    keys.setScopeTop(xbase::Value(from));
    keys.setScopeBottom(std::nullopt);
    return rowsOf(keys.indexKeyCount());
  }
  // Code by code under the prefix: the keys from the code followed by the
  // date on. Every date character is a digit or a blank, below ':', so the
  // code followed by ':' starts the next code's keys. All on the index,
  // under one lock.
  const int length = codeLength();
  const xbase::OrderSet::ReadSpan span = keys.orders().readSpan();
  std::uint32_t rows = 0;
  QString next = prefix_;
  for (;;) {
    keys.setScopeTop(xbase::Value(next));
    keys.setScopeBottom(xbase::Value(prefix_));
    const auto key = keys.orders().firstKeyInScope();
    if (!key.ok()) return std::nullopt;
    if (!key.value()) break;
    const QString code = key.value()->toString().left(length);
    if (code.size() != length) return std::nullopt;
    keys.setScopeTop(xbase::Value(code + from));
    keys.setScopeBottom(xbase::Value(code));
    const auto count = keys.indexKeyCount();
    if (!count.ok()) return std::nullopt;
    rows += count.value();
    next = code + u':';
  }
  return rowsOf(rows);
}

void DocumentListing::setScope(xbase::Date from) {
  if ((prefix_.isNull() && from.isEmpty()) || withoutIndex_) return documents_.clearScope();
  documents_.setScopeTop(xbase::Value(prefix_ + (from.isEmpty() ? QString() : from.dtos())));
  documents_.setScopeBottom(prefix_.isNull() ? std::nullopt : std::optional(xbase::Value(prefix_)));
}

bool DocumentListing::SETTAFILTRO(const ListingChoices& choices) {
  documents_.suspendNotification();
  stopWalk(true);
  searched_.reset();
  const QString previous = filterText_;
  filterText_ = filterExpressionText(choices);
  const bool changed = filterText_ != previous;
  ListingChoices onRecords = choices;
  countedFrom_ = {};
  documents_.orders().clearKeyTest();
  keyTestOrder_ = 0;
  keyTest_ = {};
  if (listed_) {
    const bool bound = dateBoundsTheScope(choices);
    setScope(bound ? choices.fromDate : xbase::Date());
    if (bound) {
      onRecords.fromDate = {};
    } else if (keyEndsWithTheDate(choices)) {
      // Several codes under the prefix, each with its run of dates: the
      // date is tested on each key before its record is read, and the
      // condition still tests the records the keys let through.
      const QByteArray from = choices.fromDate.dtos().toLatin1();
      const qsizetype at = codeLength();
      keyTestOrder_ = documents_.orderNumber();
      keyTest_ = [from, at](QByteArrayView key) {
        return key.size() >= at + from.size() &&
               std::memcmp(key.data() + at, from.constData(), from.size()) >= 0;
      };
      documents_.orders().setKeyTest(keyTestOrder_, keyTest_);
    }
    if (!bound && !withoutIndex_ && datesSortAsText(choices.fromDate) && !choices.openExpiryOnly &&
        choices.subjectCode.isEmpty()) {
      countedFrom_ = choices.fromDate;
      countedSort_ = choices.sort == u"3" ? QStringLiteral("3") : QStringLiteral("2");
    }
  }
  // A category listed in another order than by the date: the documents
  // from the date on, code by code, come from the order keyed on it, so
  // that the walk reads only theirs.
  const int dated = listingOrder(true, countedSort_);
  if (!countedFrom_.isEmpty() && !prefix_.isNull() && !keyEndsWithTheDate(choices) &&
      isDateKey(documents_.orders().orderKeyExpression(dated), true, dateField(countedSort_)))
    (void)documents_.orders().keepRunMembers(dated, xbase::Value(prefix_), codeLength() - int(prefix_.size()),
                                             xbase::Value(countedFrom_.dtos()), kMostRunMembers);
  // The condition changes only with its text; what the scope took over is
  // not part of it. Without the index the prefix is part of it.
  const bool prefixTested = listed_ && withoutIndex_ && !prefix_.isEmpty();
  QString text = filterExpressionText(onRecords);
  if (prefixTested) text = prefixCondition(prefix_) + (text.isEmpty() ? QString() : QStringLiteral(" .AND. ") + text);
  if (text != tableFilterText_) {
    tableFilterText_ = text;
    if (text.isEmpty())
      tableFilter_ = {};
    else if (!prefixTested)
      tableFilter_ = filterCondition(onRecords);
    else
      tableFilter_ = xbase::Condition(
          [prefix = prefix_, choices = filterCondition(onRecords)](const xbase::Navigator& record) {
            return record.fieldGet(u"TIPODOC").valueOr(xbase::Value()).toString().startsWith(prefix) &&
                   (!choices || choices(record));
          });
    if (text.isEmpty())
      documents_.clearFilter();
    else
      documents_.setFilter(tableFilter_);
  }
  walkOffThread();
  (void)documents_.goTop();
  documents_.resetNotification();  // this call's own
  documents_.resetNotification();  // the listing's, which SETTAFILTRO resumes
  documents_.notify(xbase::Notification::FileChange);
  return changed;
}

bool DocumentListing::searchReadsRecords() {
  return !documents_.fullTextInStepNow() || documents_.searchTestsFilterOnRecords();
}

SearchOutcome DocumentListing::BUTTONCERCA(const QString& text, xbase::Date date, const QString& sort,
                                           const SearchRun& run) {
  documents_.suspendNotification();
  // A walk's rows are no search's scope: the search tests the filter on its hits.
  if (walkedListing_) stopWalk(true);
  // No move first: the search goes to its hits by number, and the listing
  // goes to its first row after it whatever it found.
  searched_.reset();
  // Taken before the search: a change meanwhile tells against its count.
  const auto stamp = documents_.settledChangeStamp();
  // The rows of this listing's walk, the table as it found it: the
  // filter's records, which spares the search reading any other hit.
  if (const KeptWalk* kept = keptWalkOf(listedKey()); stamp && kept && kept->stamp == *stamp)
    documents_.filterHoldsOnly(kept->records);
  std::vector<std::uint32_t> found;
  const auto search = [&] { found = documents_.S_FIND(text, date, sort); };
  if (run)
    run(search);
  else
    search();
  documents_.resetNotification();
  // A search that could not look everywhere it should says why: the hits
  // it has are shown all the same, and no hits from an index that could
  // not serve it are not "nothing found".
  const QString error = wordIndexSearchFailure(documents_);
  if (!found.empty()) {
    // Every hit it answered is a row: one the index answered for stands
    // for its record, and one of an index out of step was checked on its
    // record (words, scope, filter, not hidden). The rows are those of the
    // order while it holds every record's key once.
    if (stamp && documents_.searchErrorText().isEmpty() && (documents_.ordersInStep() || listedWithoutIndex()))
      searched_ = SearchResult{documents_.orderNumber(), documents_.scopeTop(), documents_.scopeBottom(),
                               found.size(), *stamp};
    // The grid hears of its new rows once, with the table at their top:
    // each telling costs it a reset of every row's place.
    documents_.suspendNotification();
    documents_.setRecordFilter(std::move(found));
    (void)documents_.goTop();
    documents_.resetNotification();
    documents_.notify(xbase::Notification::FileChange);
    return {true, error.isEmpty() ? Notice() : Notice{QString(), error}};
  }
  // The search moved through its hits: back to where the listing starts.
  (void)documents_.goTop();
  documents_.notify(xbase::Notification::RecordChange);
  // One the index could not serve found nothing to say; one it served
  // out of step found nothing where it could look.
  if (!documents_.searchErrorText().isEmpty()) return {false, {QString(), error}};
  Notice nothing{texts::text(1024), texts::text(1163) + xbase::text::trimBoth(text)};
  if (!error.isEmpty()) nothing.text += u'\n' + error;
  return {false, nothing};
}

}  // namespace archive
