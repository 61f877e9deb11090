// The documents' word index as the program's rebuild makes it, with the
// program's own set-up: the one the share's rebuild benchmark takes too
// (setRuntimeConventions, OPENLOOKUPS, indexRebuildSteps).

#include "archive_core/document_listing.h"
#include "data/data_file_upgrade.h"
#include "data/documenti.h"
#include "data/index_rebuild.h"
#include "data/maintenance_fixture.h"
#include "data/tableclass.h"
#include "platform/fulltext/zeftsearch.h"
#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/table.h"
#include "services/archive_fixture.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "shell/indicicdx_dialog.h"
#include "shell/maintenance_commands.h"
#include "support/late_failure.h"
#include "support/office_user.h"
#include "support/pseudo_language.h"
#include "support/test_support.h"

#include "latfs_mount.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>

namespace {

struct Row {
  const char16_t* field;
  QString value;
};

// Rows appended to a table of the archive; those numbered in `deleted`
// (from 1) marked deleted. Its index is left to the rebuild.
void appendRows(const QString& file, const QList<QList<Row>>& rows, const QList<int>& deleted = {}) {
  xbase::Table table;
  ASSERT_TRUE(table.open(file, {.shared = false}).ok());
  for (const auto& row : rows) {
    ASSERT_TRUE(table.append().ok());
    for (const auto& [field, value] : row) ASSERT_TRUE(table.fieldPut(QStringView(field), value).ok());
    if (deleted.contains(static_cast<int>(table.recNo()))) {
      ASSERT_TRUE(table.delete_().ok());
    }
    ASSERT_TRUE(table.commit().ok());
  }
  ASSERT_TRUE(table.close().ok());
}

// The program's set-up undone for the tests after.
struct ProgramSetUp {
  explicit ProgramSetUp(const QString& folder) {
    setRuntimeConventions(programState(), folder + QStringLiteral("ORLIX.INI"));
    EXPECT_TRUE(OPENLOOKUPS());
    EXPECT_TRUE(OPENSOGGETTILK());
  }
  ~ProgramSetUp() {
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    data::setDefaultSubjectLookup({});
  }
};

// A new empty archive for each test, the program's state reset.
class WordIndexRebuildAsTheProgramRunsIt : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    archive_.emplace();
  }
  // A call of the file layer ("file: a write", "file: synced", "file:
  // closed") and the error the share answers it with; `told` is the reason
  // in the program's words.
  struct FailedCall {
    const char* call;
    int error;
    const char* told;
  };
  // Each index file the rebuild writes, and the documents' table it packs,
  // failed at each of their `calls` in turn; see the tests that use it.
  void failEachIndexFileAtEachCall(std::initializer_list<FailedCall> calls);
  std::optional<TestArchive> archive_;
};

// Every document is found by its subject's name, a deleted subject names
// none, and each entry holds the record's text as a write of the record
// would store it (each subject looked up on its own), though the rebuild's
// fill read the subjects once.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, FindsEveryDocumentByItsSubjectsName) {
  const QString folder = archive_->folder();
  appendRows(folder + QStringLiteral("soggetti.dbf"),
             {{{u"SUBCODIC", QStringLiteral("ROSSI")}, {u"DESCRIZ_SU", QStringLiteral("Rossimario")}},
              {{u"SUBCODIC", QStringLiteral("OLD")}, {u"DESCRIZ_SU", QStringLiteral("Vecchiosoggetto")}},
              {{u"SUBCODIC", QStringLiteral("BIANCH")}, {u"DESCRIZ_SU", QStringLiteral("Bianchiluca")}}},
             {2});
  appendRows(folder + QStringLiteral("Document.dbf"),
             {{{u"CODICE", QStringLiteral("0000000001")}, {u"SOGGETTO", QStringLiteral("ROSSI")}},
              {{u"CODICE", QStringLiteral("0000000002")}, {u"SOGGETTO", QStringLiteral("BIANCH")}},
              {{u"CODICE", QStringLiteral("0000000003")}},
              {{u"CODICE", QStringLiteral("0000000004")}, {u"SOGGETTO", QStringLiteral("OLD")}},
              {{u"CODICE", QStringLiteral("0000000005")}, {u"SOGGETTO", QStringLiteral("ROSSI")}},
              {{u"CODICE", QStringLiteral("0000000006")}, {u"SOGGETTO", QStringLiteral("NOSUCH")}}});
  {
    ProgramSetUp program(folder);
    messages::RecordingMessageSink sink;
    sink.answers = {true};
    messages::ScopedMessageSink scoped(&sink);
    maintenancetest::RecordingFeedback feedback;
    const auto result = data::rebuildArchiveIndexes(folder, feedback, indexRebuildSteps());
    ASSERT_TRUE(result && result->ok());
  }
  // Found as a user finds them, the lookup installed or not.
  auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
  ASSERT_TRUE(documents->USED());
  const std::map<QString, std::vector<std::uint32_t>> found = {
      {QStringLiteral("Rossimario"), {1, 5}},
      {QStringLiteral("Bianchiluca"), {2}},
      {QStringLiteral("Vecchiosoggetto"), {}},
  };
  for (const auto& [name, records] : found) EXPECT_EQ(documents->S_FIND(name), records) << name.toStdString();

  ProgramSetUp program(folder);
  auto written = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
  ZEFTSEARCH index(folder + QStringLiteral("Document"));
  ASSERT_TRUE(index.OPEN());
  ASSERT_TRUE(written->goTo(1).ok());
  EXPECT_TRUE(written->recordText().contains(u"Rossimario"));
  for (std::uint32_t record = 1; record <= 6; ++record) {
    ASSERT_TRUE(written->goTo(record).ok());
    EXPECT_TRUE(index.HOLDS(written->recordText(), static_cast<int>(record), false)) << record;
  }
  (void)index.CLOSE();
}

// The code and the one word of its title that tells each document apart.
QString codeOf(int n) {
  return QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
}
QString wordOf(int n) {
  QString word = QStringLiteral("QX");
  for (int i = 0; i < 3; ++i, n /= 26) word += QChar(u'A' + n % 26);
  return word;
}

// `count` documents, each with a word of its own in its title; every
// seventh deleted. Their indexes made as the program makes them.
void makeArchive(const QString& folder, int count) {
  appendRows(folder + QStringLiteral("soggetti.dbf"),
             {{{u"SUBCODIC", QStringLiteral("ROSSI")}, {u"DESCRIZ_SU", QStringLiteral("Rossimario")}}});
  QList<QList<Row>> rows;
  QList<int> deleted;
  for (int n = 1; n <= count; ++n) {
    rows.append({{u"CODICE", codeOf(n)},
                 {u"OGGETTO", QStringLiteral("Fattura ") + wordOf(n)},
                 {u"SOGGETTO", n % 2 ? QStringLiteral("ROSSI") : QString()}});
    if (n % 7 == 0) deleted << n;
  }
  appendRows(folder + QStringLiteral("Document.dbf"), rows, deleted);
}

// The rebuild command's work as the program runs it once asked; its result.
data::RebuildResult rebuildResultAsTheProgram(const QString& folder, data::MaintenanceFeedback& feedback) {
  ProgramSetUp program(folder);
  messages::RecordingMessageSink sink;
  sink.answers = {true};
  messages::ScopedMessageSink scoped(&sink);
  const auto result = data::rebuildArchiveIndexes(folder, feedback, indexRebuildSteps());
  EXPECT_TRUE(result.has_value());
  if (result) return *result;
  data::RebuildResult none;
  none.aborted = true;
  return none;
}
// The same; true when whole.
bool rebuildAsTheProgram(const QString& folder, data::MaintenanceFeedback& feedback) {
  return rebuildResultAsTheProgram(folder, feedback).ok();
}

// The archive of makeArchive with every index made as the program makes them.
void makeRebuiltArchive(const QString& folder, int count) {
  makeArchive(folder, count);
  maintenancetest::RecordingFeedback quiet;
  ASSERT_TRUE(rebuildAsTheProgram(folder, quiet));
}

// The start-up's check after the logon, its offer answered No: the question, null when none.
QString offeredAtStart(const QString& folder) {
  ProgramSetUp program(folder);
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  offerIndexRebuildWhenOutOfStep(nullptr);
  return sink.questions.isEmpty() ? QString() : sink.questions[0].text;
}

// Each live document found once by its code and once by its title's own
// word, as itself; one `gone` by neither.
void expectEachDocumentFoundOnceAsItself(int count, const std::set<int>& gone) {
  auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
  ASSERT_TRUE(documents->USED());
  for (int n = 1; n <= count; ++n) {
    SCOPED_TRACE(n);
    const std::vector<std::uint32_t> hits = documents->S_FIND(wordOf(n));
    const bool live = !gone.contains(n);
    ASSERT_EQ(hits.size(), live ? 1u : 0u);
    ASSERT_EQ(documents->seek(xbase::Value(codeOf(n))).valueOr(false), live);
    if (hits.empty()) continue;
    ASSERT_TRUE(documents->goTo(hits[0]).ok());
    EXPECT_EQ(documents->fieldGet(u"CODICE").valueOr(xbase::Value()).toString(), codeOf(n));
  }
}

// Moments of the rebuild's run, from what it tells its progress box; but
// DocumentsPacking, the documents' pack under way, from its new file.
enum class Moment {
  FirstTableTaken,
  DocumentsTaken,
  DocumentsPacking,
  DocumentsPacked,
  WordIndexBegun,
  WordIndexFilled
};

// The documents' pack's new file: once it is there, the rebuild is killed
// before its next change of a file.
QString gPackingFile;
void killOncePacking(const char*) {
  if (QFileInfo::exists(gPackingFile)) ::raise(SIGKILL);
}

// Kills its process at its moment.
class KillingFeedback : public maintenancetest::RecordingFeedback {
 public:
  explicit KillingFeedback(Moment at) : at_(at) {}
  void progressLabel(const QString& label) override {
    if ((label == u"SOGGETTI" && at_ == Moment::FirstTableTaken) ||
        (label == u"DOCUMENTI" && at_ == Moment::DocumentsTaken))
      ::raise(SIGKILL);
  }
  void progressClose() override { ++closed_; }
  void progressRecords(const QString& label, qint64 done, qint64 total) override {
    if (label != u"DOCUMENTI" && label != data::wordIndexLabel()) return;
    // The third list's box is open for the documents' pack; the word index comes after it.
    const bool wordIndex = closed_ == 3;
    if ((!wordIndex && done == total && at_ == Moment::DocumentsPacked) ||
        (wordIndex && at_ == Moment::WordIndexBegun) ||
        (wordIndex && done == total && total > 1 && at_ == Moment::WordIndexFilled))
      ::raise(SIGKILL);
  }

 private:
  Moment at_;
  int closed_ = 0;
};

// The rebuild as the program runs it, in a process of its own killed at
// `at`; run by the user `as` of the office, when given.
void killRebuildAt(const QString& folder, Moment at, const testsupport::OfficeUser* as = nullptr) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (as && !testsupport::becomeOfficeUser(*as)) ::_exit(125);
    if (at == Moment::DocumentsPacking) {
      gPackingFile = folder + QStringLiteral("Document.dbf.packing");
      xbase::setFileChangeCheckpoint(killOncePacking);
    }
    KillingFeedback killing(at);
    (void)rebuildAsTheProgram(folder, killing);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
}

// A rebuild killed anywhere from its first change of a table until the
// word index is made anew leaves the word index marked: the next start
// offers the rebuild, which makes every document found again as itself.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, AKillBeforeTheWordIndexIsMadeLeavesItMarkedAndOffered) {
  constexpr int kDocuments = 60;
  const QString folder = archive_->folder();
  ASSERT_NO_FATAL_FAILURE(makeRebuiltArchive(folder, kDocuments));
  maintenancetest::RecordingFeedback quiet;
  ASSERT_TRUE(offeredAtStart(folder).isNull());
  std::set<int> gone;
  for (int n = 7; n <= kDocuments; n += 7) gone.insert(n);
  for (const Moment at : {Moment::FirstTableTaken, Moment::DocumentsTaken, Moment::DocumentsPacked,
                          Moment::WordIndexBegun, Moment::WordIndexFilled}) {
    SCOPED_TRACE(static_cast<int>(at));
    // One more document deleted, low in the table: the pack moves those after it.
    const int deleting = static_cast<int>(gone.size()) + 1;
    {
      auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = false});
      ASSERT_TRUE(documents->seek(xbase::Value(codeOf(deleting))).valueOr(false));
      ASSERT_TRUE(documents->delete_().ok());
      gone.insert(deleting);
    }
    ASSERT_NO_FATAL_FAILURE(killRebuildAt(folder, at));
    const QString words = data::wordIndexPath(folder);
    EXPECT_TRUE(QFile::exists(xbase::damage::markPath(words)));
    const QString question = offeredAtStart(folder);
    EXPECT_TRUE(question.contains(u"Document.IA")) << question.toStdString();
    // Each search meanwhile reads every document and finds it: the offer
    // says so, and warns of documents not found only for an order bag.
    EXPECT_TRUE(question.contains(u"Finché non vengono ricostruiti, ogni ricerca legge tutti i documenti e "
                                  u"richiede più tempo"))
        << question.toStdString();
    EXPECT_EQ(question.contains(u"potrebbero non essere trovati"), question.contains(u".CDX", Qt::CaseInsensitive))
        << question.toStdString();

    ASSERT_TRUE(rebuildAsTheProgram(folder, quiet));
    EXPECT_FALSE(QFile::exists(xbase::damage::markPath(words)));
    EXPECT_TRUE(offeredAtStart(folder).isNull());
    expectEachDocumentFoundOnceAsItself(kDocuments, gone);
  }
}

// Each live document of `count` searched by its own word as the explorer
// searches it: found as itself, or not found; none found as another. Each
// search tells the word index waiting for its rebuild, naming it and the
// cure, when `outOfStep`; none tells anything else. The documents not
// found, counted.
int searchEachAsTheExplorer(data::DOCUMENTI& documents, int count, const std::set<int>& gone,
                            bool outOfStep) {
  archive::DocumentListing listing(documents);
  listing.list(QString(), {});
  int notFound = 0;
  for (int n = 1; n <= count; ++n) {
    if (gone.contains(n)) continue;
    SCOPED_TRACE(n);
    const archive::SearchOutcome outcome = listing.BUTTONCERCA(wordOf(n), {}, QStringLiteral("1"));
    QStringList codes;
    if (outcome.found)
      for (auto s = documents.goTop(); s.ok() && !documents.eof(); s = documents.skip(1))
        codes << documents.fieldText(u"CODICE");
    EXPECT_TRUE(codes.isEmpty() || codes == QStringList{codeOf(n)}) << codes.join(u',').toStdString();
    notFound += codes.isEmpty();
    const QString& told = outcome.notice.text;
    if (outOfStep) {
      EXPECT_TRUE(told.contains(u"L'indice delle parole attende la ricostruzione") &&
                  told.contains(u"Document.IA") && !told.contains(u"potrebbero non essere trovati") &&
                  told.contains(u"Ricostruzione Indici"))
          << told.toStdString();
    } else {
      EXPECT_EQ(codes, QStringList{codeOf(n)});
      EXPECT_TRUE(told.isEmpty()) << told.toStdString();
    }
  }
  return notFound;
}

// The word index marked out of step: a rebuild killed between the
// documents' pack and their new word index, the rebuild not run, as a
// station that was running before the kill meets it and one that started
// after it and declined the rebuild; and the mark appearing, then going,
// while a station holds the documents open. Every search under the mark
// says so beside what it found, and finds each document as itself, though
// the pack moved most of them.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, EverySearchUnderTheMarkSaysSoAndFindsEachDocumentAsItself) {
  constexpr int kDocuments = 300;
  const QString folder = archive_->folder();
  ASSERT_NO_FATAL_FAILURE(makeRebuiltArchive(folder, kDocuments));
  std::set<int> gone;
  for (int n = 7; n <= kDocuments; n += 7) gone.insert(n);
  const QString mark = xbase::damage::markPath(data::wordIndexPath(folder));
  const auto sharedDocuments = [] {
    return data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
  };
  {
    // The mark left beside the index, as a rebuild's first step leaves it,
    // while this station has the documents open; then taken away.
    auto documents = sharedDocuments();
    ASSERT_TRUE(documents->USED());
    EXPECT_EQ(searchEachAsTheExplorer(*documents, 3, {}, false), 0);
    ASSERT_TRUE(testsupport::writeFile(mark, QByteArray()));
    EXPECT_EQ(searchEachAsTheExplorer(*documents, 3, {}, true), 0);
    ASSERT_TRUE(QFile::remove(mark));
    EXPECT_EQ(searchEachAsTheExplorer(*documents, 3, {}, false), 0);
  }
  // Some more deleted, for the pack to move those after them.
  {
    auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = false});
    for (int n = 2; n <= kDocuments; n += 11) {
      if (gone.contains(n)) continue;
      ASSERT_TRUE(documents->seek(xbase::Value(codeOf(n))).valueOr(false));
      ASSERT_TRUE(documents->delete_().ok());
      gone.insert(n);
    }
  }
  // This station's folder listed before the kill, the documents opened after it.
  ASSERT_NO_FATAL_FAILURE(killRebuildAt(folder, Moment::WordIndexBegun));
  ASSERT_TRUE(QFile::exists(mark));
  {
    auto documents = sharedDocuments();
    ASSERT_TRUE(documents->USED());
    EXPECT_EQ(searchEachAsTheExplorer(*documents, kDocuments, gone, true), 0);
  }
  // A start after the kill, the rebuild it offers declined.
  EXPECT_FALSE(offeredAtStart(folder).isNull());
  {
    auto documents = sharedDocuments();
    ASSERT_TRUE(documents->USED());
    EXPECT_FALSE(documents->fullTextInStep());
    EXPECT_EQ(searchEachAsTheExplorer(*documents, kDocuments, gone, true), 0);
  }
}

// Whether the rebuild's box was shown, and whether the GUI thread ran its
// event loop while the box stood (a window painted meanwhile).
class BoxWatch : public QObject {
 public:
  BoxWatch() { qApp->installEventFilter(this); }
  ~BoxWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<INDICICDX_DIALOG*>(receiver)) {
      shown = true;
      ++shows;
    }
    return false;
  }
  bool shown = false;
  int shows = 0;
};

// While the word index is made and written, the rebuild's box names it,
// not the documents' table whose turn came before.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, TheBoxNamesTheWordIndexWhileItIsWritten) {
  const QString folder = archive_->folder();
  ASSERT_NO_FATAL_FAILURE(makeArchive(folder, 300));
  class WatchedProgress : public MaintenanceProgress {
   public:
    using MaintenanceProgress::MaintenanceProgress;
    void progressRecords(const QString& label, qint64 done, qint64 total) override {
      MaintenanceProgress::progressRecords(label, done, total);
      if (listsClosed < 3) return;
      QApplication::processEvents();  // the box's text as it is shown
      if (const QLabel* file = dialog() ? dialog()->ODCCFILE() : nullptr) shown.insert(file->text());
    }
    void progressClose() override {
      ++listsClosed;
      MaintenanceProgress::progressClose();
    }
    std::set<QString> shown;
    int listsClosed = 0;
  } progress(nullptr);
  ASSERT_TRUE(rebuildAsTheProgram(folder, progress));
  EXPECT_EQ(progress.shown, std::set<QString>{QStringLiteral("indice delle parole")});
}

// The rebuild's progress as the program shows it: one box from the first
// table until the word index is written, its bar going once from empty to
// full, never back, and moving on while the word index is made and written.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, TheRebuildShowsOneBoxWhoseBarGoesOnceFromEmptyToFull) {
  const QString folder = archive_->folder();
  ASSERT_NO_FATAL_FAILURE(makeArchive(folder, 3000));
  // The bar after each call, in thousandths of its range; those of the
  // word index's records (told after the three lists' boxes) apart.
  class WatchedProgress : public MaintenanceProgress {
   public:
    using MaintenanceProgress::MaintenanceProgress;
    void progressStep() override {
      MaintenanceProgress::progressStep();
      seen();
    }
    void progressRecords(const QString& label, qint64 done, qint64 total) override {
      MaintenanceProgress::progressRecords(label, done, total);
      seen();
      if (listsClosed == 3 && !filled.empty()) wordIndex.insert(filled.back());
    }
    void progressClose() override {
      ++listsClosed;
      MaintenanceProgress::progressClose();
    }
    std::vector<int> filled;
    std::set<int> wordIndex;
    int listsClosed = 0;

   private:
    void seen() {
      if (const QProgressBar* bar = dialog() ? dialog()->ODCPROGRESSBAR1() : nullptr)
        filled.push_back((bar->value() - bar->minimum()) * 1000 / qMax(1, bar->maximum() - bar->minimum()));
    }
  } progress(nullptr);
  BoxWatch watch;
  ASSERT_TRUE(rebuildAsTheProgram(folder, progress));
  EXPECT_EQ(watch.shows, 1);
  ASSERT_GE(progress.filled.size(), 10U);
  EXPECT_TRUE(std::is_sorted(progress.filled.begin(), progress.filled.end()));
  EXPECT_LT(progress.filled.front(), 100);
  EXPECT_EQ(progress.filled.back(), 1000);
  // Its pass over the records and its writing each move the bar.
  EXPECT_GE(progress.wordIndex.size(), 5U);
}

// A rebuild that never packs the documents (another station has them
// open: Ignore) leaves their word index as it was, and its mark with it:
// it is not offered at the next start. One marked before stays marked.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, ARebuildThatLeavesTheDocumentsAloneLeavesTheirWordIndexAsItWas) {
  const QString folder = archive_->folder();
  ASSERT_NO_FATAL_FAILURE(makeRebuiltArchive(folder, 20));
  const QString mark = xbase::damage::markPath(data::wordIndexPath(folder));
  for (const bool markedBefore : {false, true}) {
    SCOPED_TRACE(markedBefore);
    if (markedBefore) {
      ASSERT_TRUE(xbase::damage::mark(data::wordIndexPath(folder)).ok());
    }
    maintenancetest::HeldElsewhere station(folder + QStringLiteral("Document.dbf"));
    ASSERT_TRUE(station.holding());
    maintenancetest::RecordingFeedback ignoring;  // Ignore
    EXPECT_FALSE(rebuildAsTheProgram(folder, ignoring));
    station.release();
    EXPECT_EQ(QFile::exists(mark), markedBefore);
  }
}

// A journal that a writer cut short in the middle of a large change left
// beside the word index (a rebuild in place of an older version) is played
// back by the start's check on a thread of its own, in the rebuild's box:
// the index reads as before the change, and nothing is offered.
TEST_F(WordIndexRebuildAsTheProgramRunsIt,
       AJournalLeftBesideTheWordIndexIsPlayedBackInTheRebuildsBoxAtTheStart) {
  constexpr int kDocuments = 300;
  const QString folder = archive_->folder();
  ASSERT_NO_FATAL_FAILURE(makeRebuiltArchive(folder, kDocuments));
  const QString index = data::wordIndexPath(folder);
  const pid_t child = ::fork();
  if (child == 0) {
    // Every text changed, the pages spilled to the file with the journal
    // ahead of them, and the process killed before its commit.
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(index).constData(), &db) != SQLITE_OK) ::_exit(2);
    if (sqlite3_exec(db, "PRAGMA cache_size = 5; BEGIN; UPDATE entries SET text = text || ' QZZZQ'", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
      ::_exit(3);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const QString journal = index + QStringLiteral("-journal");
  ASSERT_GT(QFileInfo(journal).size(), 0);

  BoxWatch watch;
  EXPECT_TRUE(offeredAtStart(folder).isNull());
  EXPECT_TRUE(watch.shown);
  EXPECT_FALSE(QFile::exists(journal));
  auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
  EXPECT_TRUE(documents->S_FIND(QStringLiteral("QZZZQ")).empty());
  std::set<int> gone;
  for (int n = 7; n <= kDocuments; n += 7) gone.insert(n);
  expectEachDocumentFoundOnceAsItself(kDocuments, gone);
}

// The start after a rebuild killed in the word index's phase, on a share
// where every call is a round trip: the old index is found as it was, no
// journal to play back, and the start's check costs a few hundred calls,
// the rebuild offered for the word index marked. Needs a latfs mount (root,
// /dev/fuse); skipped without one.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, TheStartAfterAKillInTheWordIndexsPhaseIsQuickAndOffersTheRebuild) {
  constexpr int kDocuments = 3000;
  constexpr std::uint64_t kStartCalls = 300;
  QTemporaryDir work;
  const QString back = work.path() + QStringLiteral("/back/");
  const QString mnt = work.path() + QStringLiteral("/mnt/");
  ASSERT_TRUE(QDir().mkpath(back) && QDir().mkpath(mnt));
  latfs::Mount mount;
  if (const QString why = mount.mount(QStringLiteral(ORLIX_LATFS), back, mnt); !why.isEmpty())
    GTEST_SKIP() << "no latfs mount: " << why.toStdString();
  // The tables, copied behind the share.
  for (const QString& name : QDir(archive_->folder()).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(archive_->folder() + name, back + name));
  programState().setCDBFDIRECTORY(mnt);
  programState().setCWORKDIR(mnt);
  xbase::settings().defaultFolder = mnt;
  ASSERT_NO_FATAL_FAILURE(makeRebuiltArchive(mnt, kDocuments));
  maintenancetest::RecordingFeedback quiet;
  const auto startCalls = [&](QString& question) {
    const latfs_counts before = mount.snapshot();
    question = offeredAtStart(mnt);
    return latfs::difference(before, mount.snapshot());
  };
  QString question;
  const std::uint64_t inStep = startCalls(question).trips();
  ASSERT_TRUE(question.isNull());

  for (const Moment at : {Moment::WordIndexBegun, Moment::WordIndexFilled}) {
    SCOPED_TRACE(static_cast<int>(at));
    ASSERT_NO_FATAL_FAILURE(killRebuildAt(mnt, at));
    const latfs::Calls calls = startCalls(question);
    EXPECT_LE(calls.trips(), kStartCalls)
        << latfs::kinds(calls, 1).toStdString() << " (in step: " << inStep << ")";
    EXPECT_TRUE(question.contains(u"Document.IA")) << question.toStdString();
    EXPECT_FALSE(QFile::exists(back + QStringLiteral("Document.IA-journal")));
  }
  ASSERT_TRUE(rebuildAsTheProgram(mnt, quiet));
  EXPECT_TRUE(offeredAtStart(mnt).isNull());
  EXPECT_EQ(QDir(back).entryList({QStringLiteral("Document.IA*")}, QDir::Files),
            QStringList{QStringLiteral("Document.IA")});
}

// Each file of a folder by its name: its permission bits and its group.
std::map<QString, std::pair<unsigned, unsigned>> accessOfFiles(const QString& folder) {
  std::map<QString, std::pair<unsigned, unsigned>> files;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    struct stat info;
    if (::stat(QFile::encodeName(folder + name).constData(), &info) == 0)
      files[name] = {static_cast<unsigned>(info.st_mode) & 0777, static_cast<unsigned>(info.st_gid)};
  }
  return files;
}

ino_t inodeOf(const QString& path) {
  struct stat info;
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// One more document deleted: the rebuild's pack makes the documents' file anew.
void deleteDocument(int n) {
  auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = false});
  ASSERT_TRUE(documents->seek(xbase::Value(codeOf(n))).valueOr(false));
  ASSERT_TRUE(documents->delete_().ok());
}

// An office's archive whose files are open to every station (0666), or to
// the office's group (0660 and a group not the rebuilding user's), rebuilt
// by a user whose umask is 022: every file keeps its access, those the
// rebuild makes anew in place of another (the packed table, every index,
// the word index) as well as those made with none before them, which take
// their table's.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, EveryFileMadeAnewKeepsTheAccessOfTheFileItReplaces) {
  struct Case {
    const char* name;
    unsigned permissions;
    unsigned group;
    QStringList erased;  // made by the rebuild with none before them
  };
  const Case cases[] = {
      {"open to every station", 0666, static_cast<unsigned>(::getegid()), {}},
      {"open to the office's group", 0660, 4242, {}},
      {"made with none before", 0664, 4243, {QStringLiteral("Document.IA"), QStringLiteral("GRUPP.CDX")}},
  };
  const QString folder = archive_->folder();
  ASSERT_NO_FATAL_FAILURE(makeRebuiltArchive(folder, 30));
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask;
  int deleting = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(deleteDocument(deleting++));
    for (const QString& erased : c.erased)
      for (const QString& name : QDir(folder).entryList({erased}, QDir::Files))
        ASSERT_TRUE(QFile::remove(folder + name));
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
      const QByteArray file = QFile::encodeName(folder + name);
      ASSERT_EQ(::chown(file.constData(), static_cast<uid_t>(-1), c.group), 0);
      ASSERT_EQ(::chmod(file.constData(), c.permissions), 0);
    }
    const ino_t table = inodeOf(folder + QStringLiteral("Document.dbf"));
    maintenancetest::RecordingFeedback quiet;
    ASSERT_TRUE(rebuildAsTheProgram(folder, quiet));
    ASSERT_NE(inodeOf(folder + QStringLiteral("Document.dbf")), table) << "the pack made no new file";
    for (const QString& name : c.erased)
      EXPECT_FALSE(QDir(folder).entryList({name}, QDir::Files).isEmpty()) << name.toStdString();
    for (const auto& [name, access] : accessOfFiles(folder)) {
      EXPECT_EQ(access.first, c.permissions) << name.toStdString() << " 0" << std::oct << access.first;
      EXPECT_EQ(access.second, c.group) << name.toStdString();
    }
  }
}

// The archive's folder given to the office's group (2770: each of the
// group may make and remove its files), every file 0660 of that group and
// of `owner`.
void giveToTheOffice(const QString& folder, uid_t owner, mode_t folderBits = 02770, mode_t fileBits = 0660) {
  const QByteArray path = QFile::encodeName(folder);
  ASSERT_EQ(::chown(path.constData(), 0, testsupport::kOfficeGroup), 0);
  ASSERT_EQ(::chmod(path.constData(), folderBits), 0);
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    const QByteArray file = QFile::encodeName(folder + name);
    ASSERT_EQ(::chown(file.constData(), owner, testsupport::kOfficeGroup), 0);
    ASSERT_EQ(::chmod(file.constData(), fileBits), 0);
  }
}

QStringList marksIn(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("*.damaged")}, QDir::Files | QDir::Hidden | QDir::System);
}

// A rebuild of one user of the office killed at the documents' pack (as it
// writes the new file, and once it is written), then the rebuild of another
// user of the same group (umask 022) answering the offer: it is not stopped
// by the marks the first left, every table is rebuilt, no mark is left and
// every document is found once, as itself.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, ARebuildCutShortByOneUserOfTheOfficeIsMendedByAnother) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "two users of the office need root";
  constexpr int kDocuments = 60;
  const QString folder = archive_->folder();
  ASSERT_NO_FATAL_FAILURE(makeRebuiltArchive(folder, kDocuments));
  std::set<int> gone;
  for (int n = 7; n <= kDocuments; n += 7) gone.insert(n);
  int deleting = 1;
  for (const Moment at : {Moment::DocumentsPacking, Moment::DocumentsPacked}) {
    SCOPED_TRACE(static_cast<int>(at));
    // One more document deleted, low in the table: the pack moves those after it.
    ASSERT_NO_FATAL_FAILURE(deleteDocument(deleting));
    gone.insert(deleting++);
    ASSERT_NO_FATAL_FAILURE(giveToTheOffice(folder, testsupport::kUserA.uid));
    ASSERT_NO_FATAL_FAILURE(killRebuildAt(folder, at, &testsupport::kUserA));
    ASSERT_TRUE(marksIn(folder).contains(u"Document.IA.damaged")) << marksIn(folder).join(u' ').toStdString();

    const int rebuilt = testsupport::runAsOfficeUser(testsupport::kUserB, [&] {
      maintenancetest::RecordingFeedback quiet;
      const data::RebuildResult result = rebuildResultAsTheProgram(folder, quiet);
      if (result.ok()) return 0;
      std::fprintf(stderr, "not rebuilt: %s %s%s\n", qPrintable(result.notRebuilt.join(u' ')),
                   qPrintable(QStringList(result.why.values()).join(u' ')), qPrintable(result.fullTextWhy));
      return 1;
    });
    EXPECT_EQ(rebuilt, 0);
    EXPECT_EQ(marksIn(folder), QStringList());
    EXPECT_TRUE(offeredAtStart(folder).isNull());
    expectEachDocumentFoundOnceAsItself(kDocuments, gone);
    if (HasFailure()) break;
  }
}

// An archive of one user (its folder and files that user's, 0644), its
// tables upgraded and its indexes rebuilt by root under umask 022 (an
// administrator's maintenance): every file keeps its owner, group and bits,
// those made in place of another and those made with none before them
// alike; that user's station then files a document.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, AnArchiveOfOneUserRebuiltByRootStaysThatUsers) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "files of another user need root";
  constexpr int kDocuments = 30;
  const QString folder = archive_->folder();
  ASSERT_NO_FATAL_FAILURE(makeRebuiltArchive(folder, kDocuments));
  ASSERT_NO_FATAL_FAILURE(deleteDocument(1));
  for (const QString& erased : {QStringLiteral("Document.IA"), QStringLiteral("GRUPP.CDX")})
    ASSERT_TRUE(QFile::remove(folder + erased));
  const testsupport::OfficeUser& user = testsupport::kUserA;
  ASSERT_NO_FATAL_FAILURE(giveToTheOffice(folder, user.uid, 0755, 0644));
  ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), user.uid, user.group), 0);
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask;
  const ino_t table = inodeOf(folder + QStringLiteral("Document.dbf"));
  EXPECT_TRUE(data::upgradeDataFiles(folder).ok());
  maintenancetest::RecordingFeedback quiet;
  ASSERT_TRUE(rebuildAsTheProgram(folder, quiet));
  ASSERT_NE(inodeOf(folder + QStringLiteral("Document.dbf")), table) << "no file was made anew";
  for (const QString& made : {QStringLiteral("Document.IA"), QStringLiteral("GRUPP.CDX")})
    EXPECT_TRUE(QFile::exists(folder + made)) << made.toStdString();
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    struct stat info;
    ASSERT_EQ(::lstat(QFile::encodeName(folder + name).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, user.uid) << name.toStdString();
    EXPECT_EQ(info.st_gid, user.group) << name.toStdString();
    EXPECT_EQ(info.st_mode & 0777, 0644u) << name.toStdString() << " 0" << std::oct << (info.st_mode & 0777);
  }
  // The user's station files a document, found by its word.
  const int filed = testsupport::runAsOfficeUser(user, [&] {
    ProgramSetUp program(folder);
    auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
    if (!documents->USED() || !documents->append().ok() ||
        !documents->fieldPut(u"CODICE", xbase::Value(codeOf(kDocuments + 1))).ok() ||
        !documents->fieldPut(u"OGGETTO", xbase::Value(QStringLiteral("Fattura ") + wordOf(kDocuments + 1)))
             .ok() ||
        !documents->commit().ok())
      return 1;
    return documents->S_FIND(wordOf(kDocuments + 1)).size() == 1 ? 0 : 2;
  });
  EXPECT_EQ(filed, 0);
}

// A small disc of its own (tmpfs), filled up, or its inodes used up, on
// demand while an operation runs. Needs root; not mounted otherwise.
class SmallDisc {
 public:
  SmallDisc() {
    mounted_ = dir_.path() + QStringLiteral("/disc/");
    QDir().mkpath(mounted_);
    if (::mount("tmpfs", QFile::encodeName(mounted_).constData(), "tmpfs", 0, "size=24m,nr_inodes=1000") !=
        0) {
      why_ = QString::fromLocal8Bit(std::strerror(errno));
      return;
    }
    QDir().mkpath(folder());
    QDir().mkpath(filling());
  }
  ~SmallDisc() {
    if (why_.isEmpty()) ::umount2(QFile::encodeName(mounted_).constData(), MNT_DETACH);
  }
  // Empty when mounted.
  const QString& why() const { return why_; }
  QString folder() const { return mounted_ + QStringLiteral("archive/"); }

  // No byte left.
  void fill() {
    const int fd = ::open(QFile::encodeName(filling() + QStringLiteral("bytes")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const QByteArray block(1 << 16, 'x');
    for (qsizetype size = block.size(); size > 0; size /= 2)
      while (::write(fd, block.constData(), static_cast<std::size_t>(size)) == size) {
      }
    ::close(fd);
  }
  // No inode left.
  void useUpInodes() {
    for (int n = 0;; ++n) {
      const int fd = ::open(QFile::encodeName(filling() + QString::number(n)).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return;
      ::close(fd);
    }
  }
  // Room again.
  void empty() {
    QDir(filling()).removeRecursively();
    QDir().mkpath(filling());
  }

 private:
  QString filling() const { return mounted_ + QStringLiteral("filling/"); }
  QTemporaryDir dir_;
  QString mounted_;
  QString why_;
};

// The archive's tables in `from`, copied onto the small disc and made the
// program's archive there, with `documents` documents, rebuilt.
void archiveOnDisc(const QString& from, const SmallDisc& disc, int documents) {
  for (const QString& name : QDir(from).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(from + name, disc.folder() + name));
  const QString folder = disc.folder();
  programState().setCDBFDIRECTORY(folder);
  programState().setCWORKDIR(folder);
  xbase::settings().defaultFolder = folder;
  ASSERT_NO_FATAL_FAILURE(makeRebuiltArchive(folder, documents));
}

// Where the disc runs full in the rebuild's run.
enum class RunsFull { PacksNewFile, DocumentsIndex, NewWordIndex, DocumentsMark };

// The disc filled once the rebuild reached its moment, told by the files
// it made so far: before its next call that changes a file.
struct FillingAt {
  SmallDisc* disc = nullptr;
  RunsFull at{};
  ino_t documentsIndex = 0;  // before the rebuild
  bool filled = false;
};
FillingAt gFilling;

void fillWhenReached(const char*) {
  if (gFilling.filled || !gFilling.disc) return;
  const QString folder = gFilling.disc->folder();
  const auto made = [&](const QString& pattern) {
    return !QDir(folder).entryList({pattern}, QDir::Files).isEmpty();
  };
  const bool reached =
      (gFilling.at == RunsFull::PacksNewFile && made(QStringLiteral("Document.dbf.packing"))) ||
      (gFilling.at == RunsFull::DocumentsIndex && inodeOf(folder + QStringLiteral("dOCUMENT.CDX")) != 0 &&
       inodeOf(folder + QStringLiteral("dOCUMENT.CDX")) != gFilling.documentsIndex) ||
      (gFilling.at == RunsFull::NewWordIndex && made(QStringLiteral("Document.IA.new")));
  if (!reached) return;
  gFilling.filled = true;
  gFilling.disc->fill();
}

// Its inodes used up as the turn of the table labelled `at` comes (the
// documents' by default), before its index is marked.
class UsingUpInodesAtTheDocuments : public maintenancetest::RecordingFeedback {
 public:
  explicit UsingUpInodesAtTheDocuments(bool on, QString at = QStringLiteral("DOCUMENTI"))
      : on_(on), at_(std::move(at)) {}
  void progressLabel(const QString& label) override {
    if (on_ && label == at_ && !gFilling.filled) {
      gFilling.filled = true;
      gFilling.disc->useUpInodes();
    }
  }

 private:
  bool on_;
  QString at_;
};

// A disc that runs full at each of the rebuild's files (the pack's new
// file, the documents' index, the new word index, the documents' mark of
// damage with no inode left): the rebuild's box names the file with the
// reason, and the archive is left as it was or marked, every search saying
// meanwhile that it may miss documents, the next start offering the
// rebuild, after which every document is found as itself.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, ADiscThatRunsFullLeavesTheArchiveAsItWasOrMarkedAndSaysWhyByFile) {
  constexpr int kDocuments = 200;
  SmallDisc disc;
  if (!disc.why().isEmpty()) GTEST_SKIP() << "no small disc: " << disc.why().toStdString();
  const QString folder = disc.folder();
  ASSERT_NO_FATAL_FAILURE(archiveOnDisc(archive_->folder(), disc, kDocuments));
  std::set<int> gone;
  for (int n = 7; n <= kDocuments; n += 7) gone.insert(n);

  struct Case {
    RunsFull at;
    const char* file;  // the line of the rebuild's box that says why
    bool marked;       // else left as it was
  };
  const Case cases[] = {
      {RunsFull::PacksNewFile, "dOCUMENT.CDX: ", true},
      {RunsFull::DocumentsIndex, "dOCUMENT.CDX: ", true},
      {RunsFull::NewWordIndex, "Document.IA (indice delle parole): ", true},
      {RunsFull::DocumentsMark, "dOCUMENT.CDX: ", false},
  };
  int deleting = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.at));
    ASSERT_NO_FATAL_FAILURE(deleteDocument(deleting));
    gone.insert(deleting++);
    gFilling = {&disc, c.at, inodeOf(folder + QStringLiteral("dOCUMENT.CDX"))};
    UsingUpInodesAtTheDocuments feedback(c.at == RunsFull::DocumentsMark);
    xbase::setFileChangeCheckpoint(fillWhenReached);
    const data::RebuildResult result = rebuildResultAsTheProgram(folder, feedback);
    xbase::setFileChangeCheckpoint(nullptr);
    disc.empty();
    ASSERT_TRUE(gFilling.filled);
    EXPECT_FALSE(result.ok());
    const QString told = indexesNotRebuiltText(result, folder);
    const QStringList lines = told.split(u'\n').filter(QString::fromLatin1(c.file));
    ASSERT_EQ(lines.size(), 1) << told.toStdString();
    EXPECT_TRUE(lines[0].endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC)) + QStringLiteral(")")) ||
                lines[0].endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << told.toStdString();

    {
      // Meanwhile every search says when it may have missed documents.
      auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
      ASSERT_TRUE(documents->USED());
      (void)searchEachAsTheExplorer(*documents, kDocuments, gone, c.marked);
    }
    const QString question = offeredAtStart(folder);
    EXPECT_EQ(!question.isNull(), c.marked) << question.toStdString();
    if (!question.isNull()) {
      maintenancetest::RecordingFeedback quiet;
      ASSERT_TRUE(rebuildAsTheProgram(folder, quiet));
      EXPECT_TRUE(offeredAtStart(folder).isNull());
    }
    ASSERT_NO_FATAL_FAILURE(expectEachDocumentFoundOnceAsItself(kDocuments, gone));
  }
}

// A share that takes every write of the new word index and tells a full
// disc or an I/O error only at its sync or its close, in the rebuild run
// alone and in the one "Update Files" runs after its tables: the rebuild
// is not told done, its box names the word index with the failing file
// and the reason; the new file never takes the name and the mark stays
// (the documents were packed): each search says the word index waits for
// its rebuild and finds every document, the next start offers the
// rebuild, after which every document is found as itself.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, AFailureToldAtTheSyncOrTheCloseOfTheNewWordIndexLeavesItMarkedAndOffered) {
  constexpr int kDocuments = 40;
  const QString folder = archive_->folder();
  ASSERT_NO_FATAL_FAILURE(makeRebuiltArchive(folder, kDocuments));
  std::set<int> gone;
  for (int n = 7; n <= kDocuments; n += 7) gone.insert(n);
  struct Case {
    const char* call;
    int error;
    bool upgrade;
  };
  const Case cases[] = {{"file: synced", ENOSPC, false}, {"file: synced", EIO, false},
                        {"file: closed", ENOSPC, false}, {"file: closed", EIO, false},
                        {"file: synced", ENOSPC, true},  {"file: closed", EIO, true}};
  int deleting = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.call << " " << std::strerror(c.error) << (c.upgrade ? " upgrade" : ""));
    ASSERT_NO_FATAL_FAILURE(deleteDocument(deleting));
    gone.insert(deleting++);
    const QString words = data::wordIndexPath(folder);
    const QByteArray before = testsupport::readFile(words);
    testsupport::gLateFailure = {c.call, c.error, 1, words + QStringLiteral(".new"), 0, {}};
    xbase::setFileCallFailure(testsupport::failLate);
    maintenancetest::RecordingFeedback quiet;
    std::optional<data::RebuildResult> result;
    if (c.upgrade) {
      ProgramSetUp program(folder);
      messages::RecordingMessageSink sink;
      sink.answers = {true};
      messages::ScopedMessageSink scoped(&sink);
      data::DataFileUpgradeSteps steps;
      steps.lookups = maintenanceLookupHooks();
      steps.rebuildIndexes = [&] {
        data::IndexRebuildSteps rebuild = indexRebuildSteps();
        rebuild.answered = true;
        result = data::rebuildArchiveIndexes(folder, quiet, rebuild);
      };
      const auto upgraded = data::upgradeArchive(folder, steps);
      ASSERT_TRUE(upgraded.has_value());
      EXPECT_TRUE(upgraded->ok()) << data::upgradeReport(*upgraded).toStdString();
    } else {
      result = rebuildResultAsTheProgram(folder, quiet);
    }
    xbase::setFileCallFailure(nullptr);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(testsupport::gLateFailure.failed, words + QStringLiteral(".new"));
    EXPECT_FALSE(result->ok());
    EXPECT_TRUE(result->fullTextNotRebuilt);
    const QString told = indexesNotRebuiltText(*result, folder);
    const QStringList lines = told.split(u'\n').filter(QStringLiteral("Document.IA (indice delle parole): "));
    ASSERT_EQ(lines.size(), 1) << told.toStdString();
    EXPECT_TRUE(lines[0].contains(words + QStringLiteral(".new")) &&
                lines[0].contains(QString::fromLocal8Bit(std::strerror(c.error))))
        << told.toStdString();
    EXPECT_FALSE(QFile::exists(words + QStringLiteral(".new")));
    // The upgrade made the documents' table anew without the old word index.
    if (!c.upgrade) {
      EXPECT_EQ(testsupport::readFile(words), before);
    }
    EXPECT_TRUE(QFile::exists(xbase::damage::markPath(words)));
    {
      data::InitArgs shared;
      shared.shared = true;
      auto documents = data::TableClass::make<data::DOCUMENTI>(shared);
      ASSERT_TRUE(documents->USED());
      EXPECT_EQ(searchEachAsTheExplorer(*documents, kDocuments, gone, true), 0);
    }
    const QString question = offeredAtStart(folder);
    EXPECT_TRUE(question.contains(u"Document.IA")) << question.toStdString();
    ASSERT_TRUE(rebuildAsTheProgram(folder, quiet));
    EXPECT_FALSE(QFile::exists(xbase::damage::markPath(words)));
    EXPECT_TRUE(offeredAtStart(folder).isNull());
    ASSERT_NO_FATAL_FAILURE(expectEachDocumentFoundOnceAsItself(kDocuments, gone));
    if (HasFailure()) return;
  }
}

// A rebuild stopped at a file (a mark of damage it could not make, no
// inode left as the registers' turn came) tells, beside each table it never
// reached and the word index, that it stopped before them and at which file.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, ARebuildStoppedAtAFileSaysSoBesideEveryTableItNeverReached) {
  SmallDisc disc;
  if (!disc.why().isEmpty()) GTEST_SKIP() << "no small disc: " << disc.why().toStdString();
  const QString folder = disc.folder();
  ASSERT_NO_FATAL_FAILURE(archiveOnDisc(archive_->folder(), disc, 20));
  gFilling = {&disc, RunsFull::DocumentsMark, 0};
  UsingUpInodesAtTheDocuments feedback(true, QStringLiteral("NOMI"));
  const data::RebuildResult result = rebuildResultAsTheProgram(folder, feedback);
  disc.empty();
  ASSERT_TRUE(gFilling.filled);
  ASSERT_TRUE(result.stopped);
  const QString told = indexesNotRebuiltText(result, folder);
  // Stopped at the registers' index, whose mark could not be made.
  const QString stoppedAt = QStringLiteral("la ricostruzione si è fermata prima, a ") + folder;
  const QStringList lines = told.split(u'\n');
  const QStringList stopped = lines.filter(QRegularExpression(
      QStringLiteral("^") + QRegularExpression::escape(folder) + QStringLiteral("NOMI\\.CDX: "),
      QRegularExpression::CaseInsensitiveOption));
  ASSERT_EQ(stopped.size(), 1) << told.toStdString();
  EXPECT_TRUE(stopped[0].endsWith(texts::systemReason(ENOSPC))) << told.toStdString();
  // Every index after it: the later registers', the documents', the word index.
  for (const char* file :
       {"GRUPP.CDX: ", "IMMAGINI.CDX: ", "dOCUMENT.CDX: ", "Document.IA (indice delle parole): "}) {
    SCOPED_TRACE(file);
    const QStringList left = lines.filter(QString::fromLatin1(file), Qt::CaseInsensitive);
    ASSERT_EQ(left.size(), 1) << told.toStdString();
    EXPECT_TRUE(left[0].contains(stoppedAt)) << left[0].toStdString();
    EXPECT_TRUE(left[0].contains(QStringLiteral("NOMI.CDX"), Qt::CaseInsensitive)) << left[0].toStdString();
  }
  // The subjects' index, rebuilt before, is not among them.
  EXPECT_TRUE(lines.filter(QStringLiteral("soggetti.CDX"), Qt::CaseInsensitive).isEmpty())
      << told.toStdString();
}

// The reasons the rebuild's box gives are the program's words from the
// language file, with the files and the system's own reason: under a
// pseudo-language that marks every numbered text, a disc that runs full
// at the documents' index leaves no word of the program unmarked.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, TheReasonsOfTheBoxComeFromTheLanguageFile) {
  SmallDisc disc;
  if (!disc.why().isEmpty()) GTEST_SKIP() << "no small disc: " << disc.why().toStdString();
  const QString folder = disc.folder();
  ASSERT_NO_FATAL_FAILURE(archiveOnDisc(archive_->folder(), disc, 50));
  QTemporaryDir languageFolder;
  ASSERT_EQ(testsupport::writePseudoLanguage(languageFolder.path()), QString());
  texts::LanguageFile language;
  ASSERT_TRUE(language.load(languageFolder.path()));

  const RunsFull moments[] = {RunsFull::DocumentsIndex, RunsFull::NewWordIndex};
  for (const RunsFull at : moments) {
    SCOPED_TRACE(static_cast<int>(at));
    gFilling = {&disc, at, inodeOf(folder + QStringLiteral("dOCUMENT.CDX"))};
    maintenancetest::RecordingFeedback quiet;
    xbase::setFileChangeCheckpoint(fillWhenReached);
    const data::RebuildResult result = rebuildResultAsTheProgram(folder, quiet);
    xbase::setFileChangeCheckpoint(nullptr);
    disc.empty();
    ASSERT_TRUE(gFilling.filled);
    const QString told = indexesNotRebuiltText(result, folder);
    ASSERT_FALSE(told.isEmpty());
    // What is left once the marked texts, the files and the system's reason go.
    QString rest = told;
    rest.remove(QRegularExpression(QStringLiteral("⟦\\d+⟧")));
    rest.remove(QRegularExpression(QRegularExpression::escape(folder) + QStringLiteral("[^\\s:()]*")));
    rest.remove(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    EXPECT_FALSE(rest.contains(QRegularExpression(QStringLiteral("\\w")))) << told.toStdString();
    EXPECT_TRUE(told.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << told.toStdString();
    maintenancetest::RecordingFeedback again;
    ASSERT_TRUE(rebuildAsTheProgram(folder, again));
  }
}

// Each index file the rebuild writes, and the documents' table it packs (a
// new file that takes the table's name), failed at each of the calls in
// turn: the rebuild says the index was not rebuilt, with the file and the
// reason in the program's words, the index keeps its mark of damage and the
// next start offers the rebuild; after it every document is found once, by
// its code and its word.
void WordIndexRebuildAsTheProgramRunsIt::failEachIndexFileAtEachCall(
    std::initializer_list<FailedCall> calls) {
  constexpr int kDocuments = 30;
  std::set<int> gone;
  for (int n = 7; n <= kDocuments; n += 7) gone.insert(n);
  makeRebuiltArchive(archive_->folder(), kDocuments);
  const QStringList indexes =
      QDir(archive_->folder()).entryList({QStringLiteral("*.cdx")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  ASSERT_GE(indexes.size(), 10) << indexes.join(u' ').toStdString();
  // The file failed, the index told and marked for it, and whether the
  // archive's documents are still to be packed (their deleted records
  // still in the table).
  struct Failed {
    QString file;
    QString index;
    bool packed;
  };
  std::vector<Failed> failed;
  for (const QString& index : indexes) failed.push_back({index, index, false});
  const QString documentsIndex = indexes.filter(QStringLiteral("document.cdx"), Qt::CaseInsensitive).value(0);
  ASSERT_FALSE(documentsIndex.isEmpty());
  failed.push_back({QStringLiteral("Document.dbf"), documentsIndex, true});
  for (const Failed& c : failed) {
    const QString& index = c.index;
    for (const FailedCall& late : calls) {
      int failedRuns = 0;
      for (int at = 1;; ++at) {
        SCOPED_TRACE(testing::Message() << c.file.toStdString() << " " << late.call << " "
                                        << std::strerror(late.error) << " at " << at);
        archive_.emplace();
        const QString folder = archive_->folder();
        if (c.packed)
          makeArchive(folder, kDocuments);
        else
          makeRebuiltArchive(folder, kDocuments);
        const std::set<int>& goneNow = gone;
        testsupport::gLateFailure = {late.call, late.error, at, folder + c.file, 0, {}};
        xbase::setFileCallFailure(testsupport::failLate);
        maintenancetest::RecordingFeedback feedback;
        const data::RebuildResult result = rebuildResultAsTheProgram(folder, feedback);
        xbase::setFileCallFailure(nullptr);
        if (testsupport::gLateFailure.failed.isEmpty()) break;
        // A call whose failure costs nothing may be passed over; every other
        // is told and marked.
        if (!result.ok()) {
          ++failedRuns;
          const QString told = indexesNotRebuiltText(result, folder);
          const QStringList lines = told.split(u'\n').filter(index, Qt::CaseInsensitive);
          ASSERT_FALSE(lines.isEmpty()) << told.toStdString();
          EXPECT_TRUE(lines[0].contains(QString::fromUtf8(late.told))) << told.toStdString();
          EXPECT_TRUE(lines[0].contains(QString::fromLocal8Bit(std::strerror(late.error)))) << told.toStdString();
          EXPECT_TRUE(lines[0].contains(c.file, Qt::CaseInsensitive)) << told.toStdString();
          EXPECT_TRUE(marksIn(folder).contains(index + QStringLiteral(".damaged"), Qt::CaseInsensitive))
              << marksIn(folder).join(u' ').toStdString();
          EXPECT_FALSE(offeredAtStart(folder).isNull());
          maintenancetest::RecordingFeedback quiet;
          ASSERT_TRUE(rebuildAsTheProgram(folder, quiet));
        }
        EXPECT_EQ(marksIn(folder), QStringList());
        EXPECT_TRUE(offeredAtStart(folder).isNull());
        expectEachDocumentFoundOnceAsItself(kDocuments, goneNow);
        if (HasFailure()) return;
      }
      EXPECT_GE(failedRuns, 1) << c.file.toStdString() << " " << late.call << ": the rebuild never asked the share";
    }
  }
}

// A share that answers every write of an index file and tells a full disc
// or an I/O error only at its sync or its close, for each index file the
// rebuild writes in turn, and for the documents' table the rebuild packs
// (a new file that takes the table's name, closed after): the rebuild says
// the index was not rebuilt, with the file and the reason in the program's
// words, the index keeps its mark of damage (where it went before the
// close) and the next start offers the rebuild; after it every document is
// found once, by its code and its word.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, AnIndexFileWhoseSyncOrCloseFailsStaysMarkedAndIsOfferedAtTheStart) {
  failEachIndexFileAtEachCall({{"file: synced", ENOSPC, "spazio su disco esaurito"},
                               {"file: synced", EIO, "errore di lettura o scrittura"},
                               {"file: closed", ENOSPC, "spazio su disco esaurito"},
                               {"file: closed", EIO, "errore di lettura o scrittura"}});
}

// The same with a share that refuses the write itself, a full disc or an
// I/O error at each write of each index file in turn (where an index file
// grows, too): told the same way, in the program's words, never in the
// system's alone.
TEST_F(WordIndexRebuildAsTheProgramRunsIt, AnIndexFileWhoseWriteIsRefusedIsToldInTheProgramsWordsAndOffered) {
  failEachIndexFileAtEachCall({{"file: a write", ENOSPC, "spazio su disco esaurito"},
                               {"file: a write", EIO, "errore di lettura o scrittura"}});
}

}  // namespace
