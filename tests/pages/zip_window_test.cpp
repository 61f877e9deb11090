// The zip window packs byte-equal entries that unzip reads, draws its bar
// per 32 KB, refuses without room, stops on "Cancel" leaving an earlier
// archive as it was, and reports each ending through the document form's
// zip operation; its status text, and the file cipher's, go when the work ends.

#include "pages/zip_window.h"
#include "pages_fixture.h"
#include "services/file_encryption.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "shell/main_frame.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ZipWindowTest : public pagestest::WorkingFolderTest {
 protected:
  QString file(const QString& name, int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + name.size()) % 251);
    const QString path = folder() + "src/" + name;
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    return path;
  }
  QString target() const { return workingFolder() + "Document.ZIP"; }
  QStringList shown() const {
    QStringList boxes;
    for (const auto& box : sink.boxes) boxes << box.caption + "|" + box.text;
    return boxes;
  }
};

// Records the bar after each report, and may press "Cancel" at the first.
class WatchedWindow : public BACKUPWND {
 public:
  bool ONKIVZIPPROGRESS(ziparchive::Progress action, const QString& name, qint64 size) override {
    if (cancelAtFirst) CANCELPB();
    const bool stop = BACKUPWND::ONKIVZIPPROGRESS(action, name, size);
    if (action == ziparchive::Progress::NewFile)
      bars << QStringLiteral("%1..%2 %3")
                  .arg(PROGRESSBAR1->minimum())
                  .arg(PROGRESSBAR1->maximum())
                  .arg(stepsTaken);
    if (action == ziparchive::Progress::NewFile) names << FILETEXT->text();
    return stop;
  }
  bool cancelAtFirst = false;
  QStringList bars, names;
};

TEST_F(ZipWindowTest, PacksByteEqualEntriesThatUnzipReads) {
  const QStringList files{file("a.jpg", 10 * 1024), file("b.jpg", 20 * 1024), file("c.jpg", 30 * 1024)};
  WatchedWindow window;
  window.FILES = files;
  window.TARGET = workingFolder() + "Document";
  ASSERT_EQ(window.SHOW(), BACKUPWND::Done);
  EXPECT_EQ(window.names, (QStringList{files[0], files[1], files[2]}));
  const auto test = testsupport::runCommand("unzip", {"-t", target()});
  EXPECT_EQ(test.exitCode, 0) << test.out.toStdString();
  const QString out = folder() + "out";
  ASSERT_EQ(testsupport::runCommand("unzip", {"-q", target(), "-d", out}).exitCode, 0);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
  for (const QString& path : files)
    EXPECT_EQ(testsupport::readFile(out + "/" + QFileInfo(path).fileName()), testsupport::readFile(path))
        << path.toStdString();
  // The working file goes once copied.
  EXPECT_EQ(QDir(workingFolder()).entryList({"Kiv*"}, QDir::Files), QStringList());
}

TEST_F(ZipWindowTest, BarRangesFollowThe32KbSteps) {
  WatchedWindow window;
  window.FILES = {file("big.pdf", 100000), file("mid.pdf", 40000), file("small.pdf", 1000)};
  window.TARGET = workingFolder() + "Document";
  ASSERT_EQ(window.SHOW(), BACKUPWND::Done);
  // Range and the steps taken at once when each file starts.
  EXPECT_EQ(window.bars, (QStringList{"1..3 0", "1..1 0", "1..1 1"}));
}

TEST_F(ZipWindowTest, TooLittleRoomShowsNoWindowAndReportsCancel) {
  const QStringList files{file("a.jpg", 10 * 1024), file("b.jpg", 20 * 1024), file("c.jpg", 30 * 1024)};
  BACKUPWND window;
  window.FILES = files;
  window.TARGET = workingFolder() + "Document";
  qint64 asked = 0;
  window.freeSpace = [&](const QString&) { return asked = 61440 + BACKUPWND::kSpareBytes - 1; };
  EXPECT_EQ(window.SHOW(), BACKUPWND::Stopped);
  EXPECT_FALSE(window.LSTARTED);
  EXPECT_FALSE(QFile::exists(target()));
  // Exactly enough room is enough.
  BACKUPWND enough;
  enough.FILES = files;
  enough.TARGET = workingFolder() + "Document";
  enough.freeSpace = [](const QString&) { return 61440 + BACKUPWND::kSpareBytes; };
  EXPECT_EQ(enough.SHOW(), BACKUPWND::Done);
}

TEST_F(ZipWindowTest, CancelWhileCompressingKeepsTheEarlierArchive) {
  ASSERT_TRUE(testsupport::writeFile(target(), "earlier"));
  WatchedWindow window;
  window.cancelAtFirst = true;
  window.FILES = {file("a.jpg", 100000), file("b.jpg", 100000)};
  window.TARGET = workingFolder() + "Document";
  EXPECT_EQ(window.SHOW(), BACKUPWND::Stopped);
  EXPECT_EQ(testsupport::readFile(target()), "earlier");
}

TEST_F(ZipWindowTest, ZipOperationReportsEachEnding) {
  // Every file missing: nothing compressed.
  EXPECT_FALSE(ZIPDOCUMENT(nullptr, {folder() + "src/none.jpg"}));
  EXPECT_EQ(shown(), QStringList{"Stop !|Error during Compression."});
  // A good run: the status text.
  const QString a = file("a.jpg", 5000);
  EXPECT_TRUE(ZIPDOCUMENT(nullptr, {a}));
  EXPECT_EQ(sink.statusTexts.value(0), "Zipped file ...............");
  // "Cancel" in the window: the "Cancel" box.
  sink.boxes.clear();
  QTimer::singleShot(0, [] {
    if (auto* window = qobject_cast<BACKUPWND*>(QApplication::activeModalWidget())) window->CANCELPB();
  });
  BACKUPWND idle;
  idle.LSTARTED = true;  // shown without starting the work
  idle.FILES = {a};
  EXPECT_EQ(idle.exec(), BACKUPWND::Stopped);
}

// The main window's frame, its status bar and its sink.
class StatusFrame : public shell::MainFrame {};

// A piece of work's texts (a file encrypted or decrypted, the pages zipped)
// leave the main window's status bar once the work has ended, the bar
// showing again what it did before; a text put there since stays.
TEST_F(ZipWindowTest, TheWorksTextsLeaveTheStatusBarWhenItEnds) {
  const QString plain = file("a.jpg", 5000), sealed = folder() + "src/a.enc";
  const struct {
    const char* work;
    std::function<bool()> run;
  } works[] = {
      {"encrypt", [&] { return ENCRYPTFILE(plain, sealed, pagestest::kPassword); }},
      {"decrypt", [&] { return DECRYPTFILE(sealed, folder() + "src/b.jpg", pagestest::kPassword); }},
      {"zip", [&] { return ZIPDOCUMENT(nullptr, {plain}); }},
  };
  {
    StatusFrame frame;
    frame.show();
    QApplication::processEvents();
    const QString before = frame.statusBar()->currentMessage();
    for (const auto& w : works) {
      SCOPED_TRACE(w.work);
      ASSERT_TRUE(w.run());
      EXPECT_NE(frame.statusBar()->currentMessage(), before);
      QApplication::processEvents();
      EXPECT_EQ(frame.statusBar()->currentMessage(), before);
    }
    ASSERT_TRUE(works[0].run());
    MYINFOMESSAGE("ATTENZIONE .......    File bloccato da altro utente");
    QApplication::processEvents();
    EXPECT_EQ(frame.statusBar()->currentMessage(), "ATTENZIONE .......    File bloccato da altro utente");
  }
  messages::setMessageSink(&sink);  // the frame took its own sink away with it
}

TEST_F(ZipWindowTest, AFailedCopyIsAnErrorAndKeepsTheEarlierArchive) {
  // The target's name is taken by a folder: the copy cannot be made.
  ASSERT_TRUE(QDir(workingFolder()).mkdir("Document.ZIP"));
  EXPECT_FALSE(ZIPDOCUMENT(nullptr, {file("a.jpg", 5000)}));
  EXPECT_EQ(shown(), QStringList{"Stop !|Error\n" + target()});
  EXPECT_TRUE(QFileInfo(target()).isDir());
  EXPECT_EQ(QDir(workingFolder()).entryList({"Kiv*"}, QDir::Files), QStringList());
}

}  // namespace
