// The index rebuild as the program runs it, killed before each of its calls
// that change a file in turn (a sample of them, every phase covered) and at
// moments of its run, on an archive of some thousands of documents with
// deleted ones. The next start, a new process, makes the start's check and,
// when it offers the rebuild, answers Yes; after it every live document of
// the archive is on the file once, is found once by its code and by the one
// word of its title no other document has, and its note is its own.

#include "data/documenti.h"
#include "data/tableclass.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/table.h"
#include "services/archive_fixture.h"
#include "services/lookups.h"
#include "shell/maintenance_commands.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

constexpr int kDocuments = 2000;
constexpr int kDeletedEvery = 7;  // documents 7, 14, ... are deleted
constexpr int kNoteEvery = 5;     // documents 5, 10, ... carry a note
constexpr int kSubjects = 20;

std::unique_ptr<data::DOCUMENTI> sharedDocuments() {
  data::InitArgs shared;
  shared.shared = true;
  return data::TableClass::make<data::DOCUMENTI>(shared);
}

QString codeOf(int n) {
  return QString::number(n).rightJustified(10, QLatin1Char('0'));
}
// The word of document n's title that no other title holds.
QString wordOf(int n) {
  QString word = QStringLiteral("QZ");
  for (int i = 0, v = n; i < 4; ++i, v /= 26) word += QChar(u'A' + v % 26);
  return word;
}
QString noteOf(int n) {
  return QStringLiteral("nota del documento ") + codeOf(n);
}
bool live(int n) {
  return n % kDeletedEvery != 0;
}

// The archive as an office has it: subjects, documents with titles,
// subjects and notes, every index built by the rebuild, then some
// documents deleted through the program's own table.
void generateArchive(const QString& folder) {
  {
    xbase::Table subjects;
    ASSERT_TRUE(subjects.open(folder + QStringLiteral("soggetti.dbf"), {.shared = false}).ok());
    for (int s = 1; s <= kSubjects; ++s) {
      ASSERT_TRUE(subjects.append().ok());
      ASSERT_TRUE(subjects.fieldPut(u"SUBCODIC", QStringLiteral("S%1").arg(s, 5, 10, QLatin1Char('0'))).ok());
      ASSERT_TRUE(subjects.fieldPut(u"DESCRIZ_SU", QStringLiteral("Ditta numero %1").arg(s)).ok());
    }
    ASSERT_TRUE(subjects.close().ok());
  }
  {
    xbase::Table documents;
    ASSERT_TRUE(documents.open(folder + QStringLiteral("Document.dbf"), {.shared = false}).ok());
    for (int n = 1; n <= kDocuments; ++n) {
      ASSERT_TRUE(documents.append().ok());
      ASSERT_TRUE(documents.fieldPut(u"CODICE", codeOf(n)).ok());
      ASSERT_TRUE(
          documents.fieldPut(u"OGGETTO", QStringLiteral("Fattura %1 del mese").arg(wordOf(n))).ok());
      ASSERT_TRUE(documents.fieldPut(u"TIPODOC", n % 2 ? QStringLiteral("FAT") : QStringLiteral("CON")).ok());
      ASSERT_TRUE(documents.fieldPut(u"DATADOC", xbase::Date::fromYmd(2024, 1 + n % 12, 1 + n % 28)).ok());
      const QString subject =
          n % 3 ? QStringLiteral("S%1").arg(1 + n % kSubjects, 5, 10, QLatin1Char('0')) : QString();
      ASSERT_TRUE(documents.fieldPut(u"SOGGETTO", subject).ok());
      ASSERT_TRUE(documents.fieldPut(u"MYNOTA", n % kNoteEvery == 0 ? noteOf(n) : QString()).ok());
    }
    ASSERT_TRUE(documents.close().ok());
  }
  {
    messages::RecordingMessageSink sink;
    messages::ScopedMessageSink scopedSink(&sink);
    sink.answers = {true};
    ASSERT_TRUE(OPENLOOKUPS());
    runIndexRebuild(nullptr);
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    ASSERT_EQ(sink.questions.size(), 1);
    ASSERT_EQ(sink.boxes.size(), 1) << sink.boxes.value(1).text.toStdString();
  }
  auto documents = sharedDocuments();
  ASSERT_TRUE(documents->USED());
  for (int n = kDeletedEvery; n <= kDocuments; n += kDeletedEvery) {
    ASSERT_TRUE(documents->goTo(static_cast<std::uint32_t>(n)).ok());
    ASSERT_TRUE(documents->lockRecord().ok());
    ASSERT_TRUE(documents->delete_().ok());
    ASSERT_TRUE(documents->commit().ok());
    ASSERT_TRUE(documents->unlockAll().ok());
  }
}

QStringList filesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

void copyFiles(const QString& from, const QString& to) {
  for (const QString& name : filesOf(to)) QFile::remove(to + name);
  for (const QString& name : filesOf(from)) ASSERT_TRUE(QFile::copy(from + name, to + name)) << name.toStdString();
}

int gStopAt = 0;
int gCalls = 0;
void countCall(const char*) {
  if (++gCalls == gStopAt) ::raise(SIGKILL);
}

// The rebuild command as the menu runs it in a program logged on, answered
// Yes; killed before its `stopAt`-th file-changing call (never when 0).
// The child writes the calls it made to `calls` when it ends.
pid_t startRebuild(int stopAt, const QString& calls) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  gStopAt = stopAt;
  gCalls = 0;
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink(&sink);
  sink.answers = {true};
  if (!OPENLOOKUPS()) ::_exit(3);
  (void)OPENSOGGETTILK();
  xbase::setFileChangeCheckpoint(countCall);
  runIndexRebuild(nullptr);
  xbase::setFileChangeCheckpoint(nullptr);
  CLOSESOGGETTILK();
  CLOSELOOKUPS();
  (void)testsupport::writeFile(calls, QByteArray::number(gCalls));
  ::_exit(sink.boxes.size() == 1 ? 0 : 4);
}

// What is wrong with the documents as the program finds them.
QStringList documentsProblems() {
  QStringList problems;
  auto documents = sharedDocuments();
  if (!documents->USED()) return {QStringLiteral("the documents do not open")};
  if (!documents->ordersInStep()) problems << QStringLiteral("the documents' orders are out of step");
  // On the file: each live document once, with its own note.
  QHash<QString, int> onFile;
  if (!documents->setOrder(0).ok() || !documents->goTop().ok()) return {QStringLiteral("no walk")};
  while (!documents->eof()) {
    if (!documents->deleted()) {
      const QString code = documents->fieldText(u"CODICE").trimmed();
      ++onFile[code];
      const int n = code.toInt();
      const QString note = documents->fieldGet(u"MYNOTA").valueOr(xbase::Value()).toString().trimmed();
      if (note != (n % kNoteEvery == 0 ? noteOf(n) : QString()))
        problems << QStringLiteral("%1 has the note \"%2\"").arg(code, note);
    }
    if (!documents->skip(1).ok()) return problems << QStringLiteral("the walk stops");
  }
  for (int n = 1; n <= kDocuments; ++n) {
    const int times = onFile.value(codeOf(n));
    if (times != (live(n) ? 1 : 0)) problems << QStringLiteral("%1 is on the file %2 times").arg(codeOf(n)).arg(times);
  }
  if (!documents->setOrder(1).ok()) return problems << QStringLiteral("no order by code");
  for (int n = 1; n <= kDocuments; ++n) {
    if (!live(n)) continue;
    const QString code = codeOf(n);
    const bool found = documents->seek(xbase::Value(code)).valueOr(false);
    if (!found || documents->fieldText(u"CODICE").trimmed() != code) {
      problems << QStringLiteral("%1 is not found by its code").arg(code);
      continue;
    }
    if (documents->skip(1).ok() && !documents->eof() && documents->fieldText(u"CODICE").trimmed() == code)
      problems << QStringLiteral("%1 is found twice by its code").arg(code);
  }
  (void)documents->setOrder(0);
  for (int n = 1; n <= kDocuments; ++n) {
    if (!live(n)) continue;
    const std::vector<std::uint32_t> found = documents->S_FIND(wordOf(n));
    QStringList codes;
    for (std::uint32_t record : found)
      if (documents->goTo(record).ok()) codes << documents->fieldText(u"CODICE").trimmed();
    if (codes != QStringList{codeOf(n)})
      problems << QStringLiteral("%1 by its word %2 finds %3").arg(codeOf(n), wordOf(n), codes.join(u','));
  }
  return problems;
}

// The next start after the kill, in a process of its own: the start's
// check, Yes to the rebuild it offers, then the documents looked at. Its
// report: "offered" or "not offered", then the problems, a line each.
QStringList nextStart(const QString& report) {
  const pid_t child = ::fork();
  if (child == 0) {
    messages::RecordingMessageSink sink;
    messages::ScopedMessageSink scopedSink(&sink);
    sink.answers = {true, true};
    if (!OPENLOOKUPS()) ::_exit(3);
    (void)OPENSOGGETTILK();
    offerIndexRebuildWhenOutOfStep(nullptr);
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    QStringList lines = {sink.questions.isEmpty() ? QStringLiteral("not offered") : QStringLiteral("offered")};
    lines << documentsProblems();
    (void)testsupport::writeFile(report, lines.join(u'\n').toUtf8());
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return QString::fromUtf8(testsupport::readFile(report)).split(u'\n');
}

TEST(RebuildCutShort, KilledAtAnyWriteOrMomentTheNextStartMakesTheArchiveWhole) {
  programState().reset();
  TestArchive archive;
  const QString folder = archive.folder();
  generateArchive(folder);
  if (HasFatalFailure()) return;
  QTemporaryDir kept;
  const QString original = kept.path() + QStringLiteral("/archive/");
  ASSERT_TRUE(QDir().mkpath(original));
  copyFiles(folder, original);
  const QString calls = kept.path() + QStringLiteral("/calls");
  const QString report = kept.path() + QStringLiteral("/report");

  // The whole rebuild: its calls counted, its time taken.
  QElapsedTimer timer;
  timer.start();
  {
    const pid_t child = startRebuild(0, calls);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const qint64 wholeMs = timer.elapsed();
  const int total = testsupport::readFile(calls).toInt();
  ASSERT_GT(total, 20);
  EXPECT_EQ(nextStart(report).value(0), u"not offered");
  // The packed table as an independent reader reads it: every live
  // document once, in its order, with its note; no deleted record left.
  const testsupport::CommandResult read = testsupport::runPython(
      QStringLiteral("import sys, dbfread\n"
                     "t = dbfread.DBF(sys.argv[1], encoding='cp850', load=True)\n"
                     "print(len(t.deleted))\n"
                     "for r in t.records: print((r['CODICE'] + ' ' + (r['MYNOTA'] or '')).strip())\n"),
      {QDir(folder).filePath(QDir(folder).entryList({QStringLiteral("document.dbf")}, QDir::Files).value(0))});
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  QStringList expected = {QStringLiteral("0")};
  for (int n = 1; n <= kDocuments; ++n)
    if (live(n)) expected << (codeOf(n) + u' ' + (n % kNoteEvery == 0 ? noteOf(n) : QString())).trimmed();
  EXPECT_TRUE(read.out.trimmed().split(u'\n') == expected) << read.out.left(400).toStdString();

  // The calls to stop before: each of the last ones (the documents' table,
  // packed and given its orders, then the word index), and a spread over
  // the other tables' marks, erasures, packs and orders before them.
  constexpr int kEveryOneOfTheLast = 60;
  QList<int> stops;
  for (int n = 1; n <= total; ++n)
    if (n > total - kEveryOneOfTheLast || n % 5 == 1) stops << n;
  struct Kill {
    int stopAt;  // 0: a moment, `afterMs` into the run
    qint64 afterMs;
  };
  QList<Kill> kills;
  for (int stop : stops) kills << Kill{stop, 0};
  for (int tenth : {2, 5, 8}) kills << Kill{0, wholeMs * tenth / 10};

  for (const Kill& kill : kills) {
    SCOPED_TRACE(kill.stopAt ? QStringLiteral("killed before call %1 of %2").arg(kill.stopAt).arg(total).toStdString()
                             : QStringLiteral("killed %1 ms into the run").arg(kill.afterMs).toStdString());
    copyFiles(original, folder);
    const pid_t child = startRebuild(kill.stopAt, calls);
    if (!kill.stopAt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kill.afterMs));
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) || kill.stopAt == 0) << status;
    const QStringList told = nextStart(report);
    QStringList problems = told.mid(1);
    problems.removeAll(QString());
    EXPECT_TRUE(problems.isEmpty()) << told.value(0).toStdString() << ", " << problems.size() << " problems:\n"
                                    << problems.mid(0, 8).join(u'\n').toStdString();
  }
}

}  // namespace
