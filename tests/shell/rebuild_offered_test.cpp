// "Update Files" and "Ricostruzione Indici" as the menu runs them, cut short
// in a process of their own (killed, or a full disc) before each file step
// of the rebuild in turn: the word index's new file, its rename, each order
// bag, each mark. The next start, a new process, settles the upgrade and
// logs on, whose entry into the archive makes the start's check: it offers
// the rebuild (and the check offers it again, the first declined), and a search meanwhile names the
// word index and its cure; or the archive is whole. The offer accepted,
// every document is found once by its code and by its title's own word.
// And a second station's "Update Files" started at each step of a first
// one's rebuild is refused.

#include "archive_core/document_listing.h"
#include "data/data_file_upgrade.h"
#include "data/documenti.h"
#include "data/tableclass.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/table.h"
#include "quiet_shell_host.h"
#include "services/archive_fixture.h"
#include "services/lookups.h"
#include "shell/archive_entry.h"
#include "shell/maintenance_commands.h"
#include "shell/shell_host.h"
#include "support/child_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

namespace {

constexpr int kDocuments = 40;

QString codeOf(int n) {
  return QString::number(n).rightJustified(10, QLatin1Char('0'));
}
// The word of document n's title that no other title holds.
QString wordOf(int n) {
  QString word = QStringLiteral("QW");
  for (int i = 0, v = n; i < 3; ++i, v /= 26) word += QChar(u'A' + v % 26);
  return word;
}

std::unique_ptr<data::DOCUMENTI> sharedDocuments() {
  data::InitArgs shared;
  shared.shared = true;
  return data::TableClass::make<data::DOCUMENTI>(shared);
}

QStringList filesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

void copyFiles(const QString& from, const QString& to) {
  for (const QString& name : filesOf(to)) QFile::remove(to + name);
  for (const QString& name : filesOf(from))
    ASSERT_TRUE(QFile::copy(from + name, to + name)) << name.toStdString();
}

// Subjects and documents, every index made by the program's rebuild.
void makeArchive(const QString& folder) {
  {
    xbase::Table subjects;
    ASSERT_TRUE(subjects.open(folder + QStringLiteral("soggetti.dbf"), {.shared = false}).ok());
    ASSERT_TRUE(subjects.append().ok());
    ASSERT_TRUE(subjects.fieldPut(u"SUBCODIC", QStringLiteral("S00001")).ok());
    ASSERT_TRUE(subjects.fieldPut(u"DESCRIZ_SU", QStringLiteral("Ditta")).ok());
    ASSERT_TRUE(subjects.close().ok());
  }
  {
    xbase::Table documents;
    ASSERT_TRUE(documents.open(folder + QStringLiteral("Document.dbf"), {.shared = false}).ok());
    for (int n = 1; n <= kDocuments; ++n) {
      ASSERT_TRUE(documents.append().ok());
      ASSERT_TRUE(documents.fieldPut(u"CODICE", codeOf(n)).ok());
      ASSERT_TRUE(documents.fieldPut(u"OGGETTO", QStringLiteral("Fattura ") + wordOf(n)).ok());
      ASSERT_TRUE(documents.fieldPut(u"SOGGETTO", n % 2 ? QStringLiteral("S00001") : QString()).ok());
    }
    ASSERT_TRUE(documents.close().ok());
  }
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  sink.answers = {true};
  ASSERT_TRUE(OPENLOOKUPS());
  runIndexRebuild(nullptr);
  CLOSESOGGETTILK();
  CLOSELOOKUPS();
  ASSERT_EQ(sink.boxes.size(), 1) << sink.boxes.value(1).text.toStdString();
}

// How the command is cut short: killed before its `at`-th file call of the
// rebuild, or that call failing as a full disc fails it.
enum class Cut { Kill, FullDisc };

// The file calls of a rebuild, counted from its start: each kind but the
// writes, and of those the first on each file.
struct FileCalls {
  QStringList seen;  // "call path", in turn
  int stopAt = 0;    // 1-based; 0: none
  Cut cut = Cut::Kill;
  QStringList written;
  QString failed;
};
FileCalls gCalls;

int countCall(const char* call, const QString& path) {
  const QString kind = QString::fromLatin1(call);
  if (kind == u"file: a read") return 0;
  if (kind == u"file: a write") {
    if (gCalls.written.contains(path)) return 0;
    gCalls.written << path;
  }
  gCalls.seen << kind + u' ' + QFileInfo(path).fileName();
  if (gCalls.seen.size() != gCalls.stopAt) return 0;
  if (gCalls.cut == Cut::Kill) ::raise(SIGKILL);
  gCalls.failed = path;
  return ENOSPC;
}

// The rebuild as the program runs it, answered, its file calls counted
// (and cut) from its start.
void rebuildCounted() {
  xbase::setFileCallFailure(countCall);
  runIndexRebuild(nullptr, {}, true);
  xbase::setFileCallFailure(nullptr);
}

// The command in a process of its own, logged on, answered Yes: "Update
// Files" (its rebuild after it) or "Ricostruzione Indici". Its boxes and
// the rebuild's calls written to `report`.
void runCommand(bool upgrade, int stopAt, Cut cut, const QString& report) {
  const pid_t child = ::fork();
  if (child == 0) {
    gCalls = FileCalls{};
    gCalls.stopAt = stopAt;
    gCalls.cut = cut;
    messages::RecordingMessageSink sink;
    messages::ScopedMessageSink scoped(&sink);
    sink.answers = {true};
    if (!OPENLOOKUPS()) ::_exit(3);
    (void)OPENSOGGETTILK();
    if (upgrade)
      runDataFileUpgrade([] { return true; }, rebuildCounted);
    else
      rebuildCounted();
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    QStringList lines = {QString::number(gCalls.seen.size())};
    for (const auto& box : sink.boxes) lines << box.text.split(u'\n').join(u'|');
    (void)testsupport::writeFile(report, lines.join(u'\n').toUtf8());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (cut == Cut::Kill && stopAt > 0)
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
  else
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// What is wrong with the documents as the program finds them: each found
// once by its code and once by its word, as itself.
QStringList documentsProblems() {
  auto documents = sharedDocuments();
  if (!documents->USED()) return {QStringLiteral("the documents do not open")};
  QStringList problems;
  if (!documents->indexesInStep()) problems << QStringLiteral("the documents' indexes are out of step");
  if (!documents->setOrder(1).ok()) return problems << QStringLiteral("no order by code");
  for (int n = 1; n <= kDocuments; ++n) {
    if (!documents->seek(xbase::Value(codeOf(n))).valueOr(false))
      problems << codeOf(n) + QStringLiteral(" is not found by its code");
  }
  (void)documents->setOrder(0);
  for (int n = 1; n <= kDocuments; ++n) {
    const std::vector<std::uint32_t> found = documents->S_FIND(wordOf(n));
    QStringList codes;
    for (std::uint32_t record : found)
      if (documents->goTo(record).ok()) codes << documents->fieldText(u"CODICE").trimmed();
    if (codes != QStringList{codeOf(n)})
      problems << QStringLiteral("%1 by its word finds %2 (%3)")
                      .arg(codeOf(n), codes.join(u','), documents->searchErrorText());
  }
  return problems;
}

// The next start in a process of its own, as the logon makes it: the
// upgrade cut short settled, the start's check (declined), a search as
// the explorer makes it, the start's check again (accepted), then the
// documents looked at. Its report's lines: the first offer's question
// (empty when none), whether the second start offered, what the search
// told, then the problems.
QStringList nextStart(const QString& folder, const QString& report) {
  const pid_t child = ::fork();
  if (child == 0) {
    messages::RecordingMessageSink sink;
    messages::ScopedMessageSink scoped(&sink);
    settleCutShortUpgrade(folder);
    if (!openArchiveLookups(nullptr)) ::_exit(3);
    sink.answers = {false};
    shelltest::QuietShellHost host;
    if (!enterArchive(host, QStringLiteral("segreto1"))) ::_exit(5);
    const QString first = sink.questions.isEmpty() ? QString() : sink.questions.last().text;
    QString told;
    {
      auto documents = sharedDocuments();
      archive::DocumentListing listing(*documents);
      listing.list(QString(), {});
      told = listing.BUTTONCERCA(wordOf(3), {}, QStringLiteral("1")).notice.text;
    }
    const auto asked = sink.questions.size();
    sink.answers = {true, true};
    offerIndexRebuildWhenOutOfStep(nullptr);
    const bool again = sink.questions.size() > asked;
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    QStringList lines = {first.split(u'\n').join(u'|'), again ? QStringLiteral("again") : QString(),
                         told.split(u'\n').join(u'|')};
    lines << documentsProblems();
    (void)testsupport::writeFile(report, lines.join(u'\n').toUtf8());
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return QString::fromUtf8(testsupport::readFile(report)).split(u'\n');
}

class RebuildOffered : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    archive_.emplace();
    folder_ = archive_->folder();
    ASSERT_NO_FATAL_FAILURE(makeArchive(folder_));
    original_ = kept_.path() + QStringLiteral("/archive/");
    ASSERT_TRUE(QDir().mkpath(original_));
    ASSERT_NO_FATAL_FAILURE(copyFiles(folder_, original_));
    report_ = kept_.path() + QStringLiteral("/report");
  }
  // The command cut short at each of its rebuild's file calls in turn, then the next start.
  void cutAtEachStep(bool upgrade, Cut cut);

  std::optional<TestArchive> archive_;
  QString folder_;
  QTemporaryDir kept_;
  QString original_;
  QString report_;
};

void RebuildOffered::cutAtEachStep(bool upgrade, Cut cut) {
  ASSERT_NO_FATAL_FAILURE(runCommand(upgrade, 0, cut, report_));
  const QStringList whole = QString::fromUtf8(testsupport::readFile(report_)).split(u'\n');
  const int calls = whole.value(0).toInt();
  ASSERT_GT(calls, 20);
  int offered = 0;
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE(QStringLiteral("%1 cut (%2) at file call %3 of %4")
                     .arg(upgrade ? u"Update Files" : u"Ricostruzione Indici")
                     .arg(cut == Cut::Kill ? u"killed" : u"full disc")
                     .arg(at)
                     .arg(calls)
                     .toStdString());
    ASSERT_NO_FATAL_FAILURE(copyFiles(original_, folder_));
    ASSERT_NO_FATAL_FAILURE(runCommand(upgrade, at, cut, report_));
    const QStringList boxes = cut == Cut::FullDisc
                                  ? QString::fromUtf8(testsupport::readFile(report_)).split(u'\n').mid(1)
                                  : QStringList();
    const QStringList told = nextStart(folder_, report_);
    const QString question = told.value(0);
    QStringList problems = told.mid(3);
    problems.removeAll(QString());
    if (!question.isEmpty()) {
      ++offered;
      EXPECT_EQ(told.value(1), u"again") << question.toStdString();
      // The word index out of step or missing: the search names it and its cure.
      if (question.contains(u"Document.IA")) {
        EXPECT_TRUE(told.value(2).contains(u"Document.IA") && told.value(2).contains(u"Ricostruzione Indici"))
            << told.value(2).toStdString();
      }
    } else {
      // A rebuild that told the user its rebuild would be offered kept its word.
      for (const QString& box : boxes)
        EXPECT_FALSE(box.contains(u"sarà proposta al prossimo avvio")) << box.toStdString();
    }
    // Silent or offered and accepted, the archive is whole after.
    EXPECT_TRUE(problems.isEmpty()) << question.toStdString() << "\n"
                                    << problems.mid(0, 6).join(u'\n').toStdString();
    if (HasFailure()) return;
  }
  std::cout << "[ offered  ] " << offered << " of " << calls << " cuts\n";
  // Killed after its first mark, the rebuild leaves it: every kill but that first is offered.
  if (cut == Cut::Kill) {
    EXPECT_GE(offered, calls - 1);
  }
}

TEST_F(RebuildOffered, UpdateFilesKilledAtEachStepOfItsRebuild) {
  cutAtEachStep(true, Cut::Kill);
}

TEST_F(RebuildOffered, UpdateFilesOnAFullDiscAtEachStepOfItsRebuild) {
  cutAtEachStep(true, Cut::FullDisc);
}

TEST_F(RebuildOffered, RicostruzioneIndiciKilledAtEachStep) {
  cutAtEachStep(false, Cut::Kill);
}

TEST_F(RebuildOffered, RicostruzioneIndiciOnAFullDiscAtEachStep) {
  cutAtEachStep(false, Cut::FullDisc);
}

// The child standing at each file call of its rebuild.
testsupport::Child* gStanding = nullptr;
void standAtEachCall(const char*) {
  gStanding->send('s');
  (void)gStanding->receive();
}

// A second station's "Update Files" while the first's rebuild stands at
// each of its file steps in turn: refused, as another station's upgrade
// running; the first ends whole.
TEST_F(RebuildOffered, ASecondUpdateFilesDuringTheFirstsRebuildIsRefused) {
  testsupport::Child first([&](testsupport::Child& self) {
    ::alarm(120);
    gStanding = &self;
    messages::RecordingMessageSink sink;
    messages::ScopedMessageSink scoped(&sink);
    sink.answers = {true};
    if (!OPENLOOKUPS()) return 3;
    (void)OPENSOGGETTILK();
    runDataFileUpgrade([] { return true; },
                       [] {
                         xbase::setFileChangeCheckpoint(standAtEachCall);
                         runIndexRebuild(nullptr, {}, true);
                         xbase::setFileChangeCheckpoint(nullptr);
                       });
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    self.send('e');
    return sink.boxes.size() == 1 ? 0 : 4;
  });
  ASSERT_TRUE(first.started());
  int stood = 0;
  while (first.receive() == 's') {
    ++stood;
    const data::UpgradeResult second = data::upgradeDataFiles(folder_, {.checkpoint = {}, .durable = false});
    EXPECT_TRUE(second.busy) << "at step " << stood << ": " << data::upgradeReport(second).toStdString();
    first.send('g');
    if (HasFailure()) break;
  }
  EXPECT_EQ(first.wait(), 0);
  EXPECT_GT(stood, 20);
  EXPECT_FALSE(QFile::exists(folder_ + QLatin1String(data::kUpgradeLock)));
}

}  // namespace
