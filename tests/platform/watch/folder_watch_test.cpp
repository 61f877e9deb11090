#include "platform/watch/folder_watch.h"
#include "platform/watch/whole_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using watch::FileState;

class WatchedFolder : public ::testing::Test {
 protected:
  QString put(const QString& name, const QByteArray& bytes = "data") {
    const QString path = folder.filePath(name);
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    return path;
  }
  QStringList names(const QList<watch::FolderFile>& files) {
    QStringList list;
    for (const watch::FolderFile& file : files) list << file.name;
    return list;
  }
  // Runs the event loop until the condition holds or the time is up (by
  // default a time no run nears: a wait for what must come).
  static bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) {
      QEventLoop loop;
      QTimer::singleShot(20, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return condition();
  }

  QTemporaryDir folder;
};

// A child process that holds a file open for writing until its input closes.
class Writer {
 public:
  explicit Writer(const QString& path) {
    process_.start(QStringLiteral("/bin/sh"), {"-c", "exec 3>>\"$1\"; echo open; read line", "sh", path});
    EXPECT_TRUE(process_.waitForReadyRead(5000));
  }
  void finish() {
    process_.closeWriteChannel();
    EXPECT_TRUE(process_.waitForFinished(5000));
  }
  ~Writer() {
    if (process_.state() != QProcess::NotRunning) finish();
  }

 private:
  QProcess process_;
};

TEST_F(WatchedFolder, TheFirstRegularFileOfEachExtensionInCaseBlindNameOrder) {
  put("b.pdf");
  put("A.PDF");
  put("c.Tif");
  put("x.jpg.part");
  put("letter.DOC");
  put("z scan $1;.jpg");
  ASSERT_TRUE(QDir(folder.path()).mkdir("d.jpg"));
  ASSERT_TRUE(QFile::link(put("m.other"), folder.filePath("a.jpg")));  // a link is never taken

  EXPECT_EQ(names(watch::firstFiles(folder.path(), {"TIF", "PDF", "JPG"})),
            (QStringList{"c.Tif", "A.PDF", "z scan $1;.jpg"}));
  const QList<watch::FolderFile> otherOrder = watch::firstFiles(folder.path(), {"PDF", "TIF", "JPG"});
  EXPECT_EQ(names(otherOrder), (QStringList{"A.PDF", "c.Tif", "z scan $1;.jpg"}));
  EXPECT_EQ(otherOrder[0].extension, "PDF");
  EXPECT_EQ(otherOrder[0].path, folder.filePath("A.PDF"));

  EXPECT_EQ(names(watch::firstFiles(folder.path(), {"PDF"}, {folder.filePath("A.PDF")})),
            QStringList{"b.pdf"});
  EXPECT_TRUE(watch::firstFiles(folder.filePath("missing"), {"PDF"}).isEmpty());
}

TEST_F(WatchedFolder, AFileOpenForWritingIsBusyUntilItsWriterCloses) {
  const QString path = put("scan.pdf");
  watch::CompletionCheck check;
  {
    Writer writer(path);
    EXPECT_EQ(check.check(path), FileState::Busy);
    writer.finish();
  }
  EXPECT_EQ(check.check(path), FileState::Complete);

  EXPECT_EQ(check.check(folder.filePath("gone.pdf")), FileState::Gone);
  ASSERT_TRUE(QFile::link(path, folder.filePath("link.pdf")));
  EXPECT_EQ(check.check(folder.filePath("link.pdf")), FileState::Gone);
}

TEST_F(WatchedFolder, WithoutLeasesAFileMustHoldStillForTwoLooks) {
  const QString path = put("scan.tif", "part one");
  QDateTime now = QDateTime::currentDateTimeUtc();
  const auto clock = [&now] { return now; };
  constexpr int kSteadyMs = 300;
  watch::CompletionCheck check(false, kSteadyMs);
  check.setClock(clock);
  EXPECT_EQ(check.check(path), FileState::Busy);  // one look says nothing yet
  now = now.addMSecs(kSteadyMs);
  ASSERT_TRUE(testsupport::writeFile(path, "part one, part two"));
  EXPECT_EQ(check.check(path), FileState::Busy);  // it grew: the clock starts again
  now = now.addMSecs(kSteadyMs - 1);
  EXPECT_EQ(check.check(path), FileState::Busy);
  now = now.addMSecs(1);
  EXPECT_EQ(check.check(path), FileState::Complete);

  // By default a writer's pause of a few seconds is not taken for its end.
  watch::CompletionCheck byDefault(false);
  byDefault.setClock(clock);
  EXPECT_GE(byDefault.steadyMs(), 3000);
  EXPECT_EQ(byDefault.check(path), FileState::Busy);
  now = now.addMSecs(byDefault.steadyMs() - 1);
  EXPECT_EQ(byDefault.check(path), FileState::Busy);
  now = now.addMSecs(1);
  EXPECT_EQ(byDefault.check(path), FileState::Complete);
}

// A writer that opens the file while the check holds its lease makes the
// kernel signal the holder (SIGIO, whose default ends the process). A child
// makes its checks as fast as it can while writers here reopen the file
// for writing till it is done, then, once they are done too, holds a lease
// of its own till a writer's open breaks it; the child must live to its end.
TEST_F(WatchedFolder, ALeaseBrokenByAWriterNeverEndsTheProcess) {
  const QString path = put("scan.pdf");
  const QByteArray name = QFile::encodeName(path);
  {
    const int probe = ::open(name.constData(), O_RDONLY);
    ASSERT_GE(probe, 0);
    const bool leases = ::fcntl(probe, F_SETLEASE, F_RDLCK) == 0;
    ::close(probe);
    if (!leases) GTEST_SKIP() << "no leases on this file system";
  }
  int checked[2], writersDone[2], leased[2];
  ASSERT_EQ(::pipe(checked), 0);
  ASSERT_EQ(::pipe(writersDone), 0);
  ASSERT_EQ(::pipe(leased), 0);
  constexpr int kChecks = 50000;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(checked[0]);
    ::close(writersDone[1]);
    ::close(leased[0]);
    watch::CompletionCheck check;
    for (int look = 0; look < kChecks; ++look) (void)check.check(path);
    ::close(checked[1]);
    char byte = 0;
    (void)!::read(writersDone[0], &byte, 1);  // their end closed
    const int descriptor = ::open(name.constData(), O_RDONLY);
    const bool held = ::fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0;  // nobody writes now
    (void)!::write(leased[1], held ? "L" : "-", 1);
    // The writer's open breaks the lease: it waits to be let go meanwhile.
    for (int looks = 0; held && ::fcntl(descriptor, F_GETLEASE) == F_RDLCK && looks < 30000; ++looks)
      ::usleep(1000);
    ::close(descriptor);
    ::_exit(held ? 0 : 3);
  }
  // A child that died early gives the reads below their end.
  ::close(checked[1]);
  ::close(writersDone[0]);
  ::close(leased[1]);
  std::atomic<int> opens = 0;
  std::atomic<bool> checksDone = false;
  std::thread watching([&] {
    char byte = 0;
    (void)!::read(checked[0], &byte, 1);
    checksDone = true;
  });
  auto hammer = [&] {
    while (!checksDone) {
      const int descriptor = ::open(name.constData(), O_WRONLY | O_APPEND);
      if (descriptor < 0) continue;
      (void)!::write(descriptor, "x", 1);
      ::close(descriptor);
      ++opens;
    }
  };
  std::thread first(hammer), second(hammer), third(hammer);
  first.join();
  second.join();
  third.join();
  watching.join();
  ::close(checked[0]);
  ::close(writersDone[1]);
  char mark = 0;
  if (::read(leased[0], &mark, 1) == 1 && mark == 'L') ::close(::open(name.constData(), O_WRONLY | O_APPEND));
  ::close(leased[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the checking process ended by "
      << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "its exit code") << " after " << opens
      << " opens";
}

QByteArray imageBytes(const char* format) {
  QImage image(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes;
}

QByteArray noise(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 7919 + 13) % 251);
  return bytes;
}

// What readers read is whole, whatever stands before the header (within
// its kilobyte), after the end, or wherever the cross-reference table
// points; a file cut short, a PDF without its pages or a picture that does
// not decode is not; and a file must be what its name promises.
TEST_F(WatchedFolder, AFileIsWholeWhenReadersReadItAsWhatItsNameSays) {
  using watch::Content;
  const QByteArray pdf = testsupport::smallPdf(3, 2000);
  const QByteArray page = testsupport::smallPdf(1);
  const QByteArray jpg = imageBytes("JPG");
  const QByteArray tif = imageBytes("TIF");
  const QByteArray png = imageBytes("PNG");
  QByteArray pageMissing = testsupport::smallPdf(2);
  pageMissing.replace("5 0 R ]", "9 0 R ]");
  // Written without `startxref`: a trailer and `%%EOF` end it all the same.
  QByteArray withoutStartxref = page;
  withoutStartxref.remove(page.lastIndexOf("startxref"),
                          page.lastIndexOf("%%EOF") - page.lastIndexOf("startxref"));
  // Linearized, its first object says it is longer than it is: cut.
  const QByteArray linearizedCut = page.left(9) + "9 0 obj << /Linearized 1 /L 99999 >> endobj\n" + page.mid(9);
  // An end-of-image marker inside a metadata segment ends nothing.
  const QByteArray jpgWithMarkerInside =
      jpg.left(2) + QByteArray("\xFF\xE1\x00\x06\xFF\xD9\xFF\xD9", 8) + jpg.mid(2);
  struct Case {
    const char* name;
    QByteArray bytes;
    Content content;
  } const cases[] = {
      {"whole.pdf", pdf, Content::Whole},
      {"bytes-before-the-header.pdf", "JUNK 0123456789\r\n" + page, Content::Whole},
      {"3-kb-after-the-end.pdf", page + noise(3072), Content::Whole},
      {"xref-offsets-off.pdf", testsupport::smallPdf(1, 0, 3), Content::Whole},
      {"blank-lines-after-the-end.pdf", pdf + QByteArray(8192, '\n'), Content::Whole},
      {"header-past-its-kilobyte.pdf", QByteArray(1100, ' ') + page, Content::NotAPdf},
      {"picture.pdf", imageBytes("PNG"), Content::NotAPdf},
      {"text.pdf", "contenuto", Content::NotAPdf},
      {"zeros.pdf", QByteArray(1 << 20, '\0'), Content::NotAPdf},
      {"empty.pdf", "", Content::Empty},
      {"cut-at-60.pdf", pdf.left(pdf.size() * 6 / 10), Content::UnreadablePdf},
      {"half.pdf", pdf.left(pdf.size() / 2), Content::UnreadablePdf},
      {"no-startxref.pdf", withoutStartxref, Content::Whole},
      {"no-startxref-no-end.pdf", withoutStartxref.left(withoutStartxref.size() - 7), Content::UnreadablePdf},
      {"no-end.pdf", pdf.left(pdf.size() - 8), Content::UnreadablePdf},
      {"end-glued-on.pdf", pdf.left(pdf.size() / 2) + "\n%%EOF\n", Content::UnreadablePdf},
      {"ten-bytes.pdf", pdf.left(10), Content::UnreadablePdf},
      {"no-pages.pdf", testsupport::smallPdf(0), Content::UnreadablePdf},
      {"a-page-missing.pdf", pageMissing, Content::UnreadablePdf},
      {"linearized-cut.pdf", linearizedCut, Content::UnreadablePdf},
      {"whole.jpg", jpg, Content::Whole},
      {"bytes-after-the-end.jpg", jpg + noise(3000), Content::Whole},
      {"marker-inside.jpg", jpgWithMarkerInside + noise(100), Content::Whole},
      {"marker-inside-cut.jpg", jpgWithMarkerInside.left(jpgWithMarkerInside.size() / 2), Content::UnreadableImage},
      {"half.jpg", jpg.left(jpg.size() / 2), Content::UnreadableImage},
      {"no-end.jpg", jpg.left(jpg.size() - 2), Content::UnreadableImage},
      {"pdf.jpg", pdf, Content::UnreadableImage},
      {"whole.tif", tif, Content::Whole},
      {"half.tif", tif.left(tif.size() / 2), Content::UnreadableImage},
      {"directory-cut.tif", tif.left(tif.size() - 6), Content::UnreadableImage},
      {"whole.png", png, Content::Whole},
      {"bytes-after-the-end.png", png + noise(100), Content::Whole},
      {"half.png", png.left(png.size() / 2), Content::UnreadableImage},
      {"no-end-chunk.png", png.left(png.size() - 12), Content::UnreadableImage},
      {"end-chunk-cut.png", png.left(png.size() - 1), Content::UnreadableImage},
      {"empty.jpg", "", Content::Empty},
  };
  for (const Case& c : cases) {
    const QString path = put(c.name, c.bytes);
    EXPECT_EQ(watch::examine(path), c.content) << c.name;
    EXPECT_EQ(watch::isWhole(path), c.content == Content::Whole) << c.name;
    // An independent reader reads every PDF taken whole.
    if (c.content == Content::Whole && path.endsWith(".pdf")) {
      const auto info = testsupport::runCommand("pdfinfo", {path});
      EXPECT_EQ(info.exitCode, 0) << c.name;
      EXPECT_TRUE(info.out.contains(QRegularExpression("Pages:\\s+[1-9]"))) << c.name;
    }
  }
  EXPECT_EQ(watch::examine(folder.filePath("missing.pdf")), Content::Missing);
  ASSERT_TRUE(QFile::link(folder.filePath("whole.pdf"), folder.filePath("link.pdf")));
  EXPECT_EQ(watch::examine(folder.filePath("link.pdf")), Content::Missing);
}

TEST_F(WatchedFolder, TheWaitEndsWhenTheWriterClosesOrTheFileGoes) {
  const QString path = put("scan.pdf");
  watch::CompletionWait wait;
  QStringList events;
  QObject::connect(&wait, &watch::CompletionWait::complete,
                   [&](const QString& p) { events << "complete " + p; });
  QObject::connect(&wait, &watch::CompletionWait::gone, [&](const QString& p) { events << "gone " + p; });
  {
    Writer writer(path);
    wait.start(path);
    EXPECT_FALSE(waitFor([&] { return !events.isEmpty(); }, 700));
    EXPECT_TRUE(wait.isWaiting());
    writer.finish();
  }
  ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
  EXPECT_EQ(events, QStringList{"complete " + path});

  events.clear();
  {
    Writer writer(path);
    wait.start(path);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitFor([&] { return !events.isEmpty(); }));
  }
  EXPECT_EQ(events, QStringList{"gone " + path});
}

TEST_F(WatchedFolder, ChangesAreReportedAndHeldOnesBecomeOneLookAfterTheWork) {
  watch::FolderWatch watch;
  int reports = 0;
  QObject::connect(&watch, &watch::FolderWatch::changed, [&] { ++reports; });
  EXPECT_FALSE(watch.start(folder.filePath("missing")));
  EXPECT_FALSE(watch.start(put("a file")));
  EXPECT_FALSE(watch.isWatching());
  ASSERT_TRUE(watch.start(folder.path()));

  put("a.pdf");
  ASSERT_TRUE(waitFor([&] { return reports > 0; }));

  {
    watch::HeldReports held(watch);
    reports = 0;
    put("b.pdf");
    put("c.pdf");
    EXPECT_FALSE(waitFor([&] { return reports > 0; }, 300));
  }
  EXPECT_EQ(reports, 0);  // not inside the work that released it
  ASSERT_TRUE(waitFor([&] { return reports > 0; }));
  EXPECT_FALSE(waitFor([&] { return reports > 1; }, 300));
  EXPECT_EQ(reports, 1);

  // A file set aside comes back once it changes, also when written anew in
  // place, which the folder's names do not show.
  const QString a = folder.filePath("a.pdf");
  watch.setAside(a);
  EXPECT_EQ(watch.setAsideFiles(), QSet<QString>{a});
  reports = 0;
  {
    QFile grown(a);
    ASSERT_TRUE(grown.open(QIODevice::Append));
    grown.write("more");
  }
  ASSERT_TRUE(waitFor([&] { return reports > 0; }));
  EXPECT_TRUE(watch.setAsideFiles().isEmpty());
  watch.setAside(a);
  ASSERT_TRUE(watch.start(folder.path()));
  EXPECT_TRUE(watch.setAsideFiles().isEmpty());

  watch.stop();
  reports = 0;
  put("d.pdf");
  EXPECT_FALSE(waitFor([&] { return reports > 0; }, 300));
}

}  // namespace
