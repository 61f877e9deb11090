#include "platform/watch/folder_watch.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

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
  // Runs the event loop until the condition holds or the time is up.
  static bool waitFor(const std::function<bool()>& condition, int milliseconds = 3000) {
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
  watch::CompletionCheck check(false);
  EXPECT_EQ(check.check(path), FileState::Busy);  // one look says nothing yet
  QThread::msleep(watch::CompletionCheck::kSteadyMs + 20);
  ASSERT_TRUE(testsupport::writeFile(path, "part one, part two"));
  EXPECT_EQ(check.check(path), FileState::Busy);  // it grew: the clock starts again
  QThread::msleep(watch::CompletionCheck::kSteadyMs + 20);
  EXPECT_EQ(check.check(path), FileState::Complete);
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

  watch.setAside(folder.filePath("a.pdf"));
  EXPECT_EQ(watch.setAsideFiles().size(), 1);
  ASSERT_TRUE(watch.start(folder.path()));
  EXPECT_TRUE(watch.setAsideFiles().isEmpty());

  watch.stop();
  reports = 0;
  put("d.pdf");
  EXPECT_FALSE(waitFor([&] { return reports > 0; }, 300));
}

}  // namespace
