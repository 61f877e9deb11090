/*
 * Checks the sources a page image can be loaded from. An archive source finds the stored file,
 * decrypts it into the working folder and removes that copy when it is destroyed; a folder source
 * reads plain files where they lie. Both go through loadPageImage(), which gives a null image for
 * whatever cannot be found, decrypted or read whole. The last test covers the page list built on a
 * data server.
 */
#include "pages/page_source.h"
#include "pages_fixture.h"
#include "support/captured_stderr.h"

#include <QFileInfo>

namespace {

using pagestest::PagesTest;

TEST_F(PagesTest, ArchiveSourceDecryptsIntoTheWorkingFolderAndErasesItsCopies) {
  storeEncrypted("00000001.JPG", testImage(90, 120));
  {
    pages::ArchivePageSource source(imageFolder(), workingFolder(), pagestest::kPassword);
    // Stored names are matched without regard to case or trailing blanks, and the path comes back
    // in the spelling found on disk.
    EXPECT_EQ(source.storedFile("00000001.jpg  "), imageFolder() + "00000001.JPG");
    EXPECT_EQ(pages::loadPageImage(source, "00000001.JPG").size(), QSize(90, 120));
    // The page is fitted into the box with its proportions kept: the height goes from 120 to 45,
    // and the width becomes 90 * 45 / 120 = 33.75, cut to 33.
    EXPECT_EQ(pages::loadPageImage(source, "00000001.JPG", QSize(45, 45)).size(), QSize(33, 45));
    EXPECT_EQ(workingFiles(), QStringList({"00000001.JPG"}));
  }
  EXPECT_TRUE(workingFiles().isEmpty()) << "the window's copies go with it";
}

TEST_F(PagesTest, MissingForgedOrUndecryptablePagesGiveNoImageAndLeaveNothing) {
  storeEncrypted("00000002.JPG", testImage(30, 30));
  // This file really exists one level up, so "../outside.JPG" below is refused for its form and
  // not because nothing is there.
  ASSERT_TRUE(testsupport::writeFile(folder() + "outside.JPG", "x"));
  // What an earlier decryption left must never be shown for a page that fails now.
  ASSERT_TRUE(testImage(5, 5).save(workingFolder() + "00000002.JPG", "JPEG"));
  pages::ArchivePageSource wrongPassword(imageFolder(), workingFolder(), "another one");
  EXPECT_TRUE(pages::loadPageImage(wrongPassword, "00000002.JPG").isNull());

  pages::ArchivePageSource source(imageFolder(), workingFolder(), pagestest::kPassword);
  // In order: a page not stored, a path leading out, the parent folder, an empty name, and a path
  // through a subfolder.
  for (const char* name : {"00000009.JPG", "../outside.JPG", "..", "", "imm/00000002.JPG"}) {
    EXPECT_TRUE(source.storedFile(name).isEmpty()) << name;
    EXPECT_TRUE(pages::loadPageImage(source, name).isNull()) << name;
  }
  EXPECT_TRUE(workingFiles().isEmpty());
}

TEST_F(PagesTest, FolderSourceReadsPlainPagesInPlace) {
  ASSERT_TRUE(testImage(12, 7).save(imageFolder() + "00000003.jpg", "JPEG"));
  pages::FolderPageSource disc(imageFolder());
  EXPECT_EQ(disc.plainFile("00000003.JPG"), imageFolder() + "00000003.jpg");
  EXPECT_EQ(pages::loadPageImage(disc, "00000003.JPG").size(), QSize(12, 7));
  EXPECT_TRUE(pages::loadPageImage(disc, "../00000003.jpg").isNull());
  EXPECT_TRUE(workingFiles().isEmpty());
  // Reading in place must add nothing to the folder either.
  EXPECT_EQ(QDir(imageFolder()).entryList(QDir::Files), QStringList({"00000003.jpg"}));
}

// A stored page cut short (a JPG, a PNG, a TIFF, each cut at the half) is
// only looked at: it shows as a page that cannot be read, as a missing one,
// and its decoder never meets the cut (a grey fill, a complaint on the
// error output); the whole pages show.
TEST_F(PagesTest, APageCutShortShowsAsUnreadableAndNothingIsPrinted) {
  pages::FolderPageSource disc(imageFolder());
  for (const char* format : {"JPEG", "PNG", "TIFF"}) {
    SCOPED_TRACE(format);
    const QString whole = imageFolder() + "whole." + QString::fromLatin1(format);
    ASSERT_TRUE(testImage(160, 120).save(whole, format));
    const QByteArray bytes = testsupport::readFile(whole);
    const QString cutName = "cut." + QString::fromLatin1(format);
    ASSERT_TRUE(testsupport::writeFile(imageFolder() + cutName, bytes.left(bytes.size() / 2)));
    // Capturing starts after the test images are written, so the text checked at the end comes
    // from the loads alone.
    testsupport::CapturedStderr printed;
    ASSERT_TRUE(printed.capturing());
    EXPECT_EQ(pages::loadPageImage(disc, QFileInfo(whole).fileName()).size(), QSize(160, 120));
    EXPECT_TRUE(pages::loadPageImage(disc, cutName).isNull());
    // Asking for a smaller size must not get round the check for a whole file.
    EXPECT_TRUE(pages::loadPageImage(disc, cutName, QSize(40, 40)).isNull());
    EXPECT_EQ(printed.text(), QByteArray());
  }
}

}  // namespace

namespace {

// Suspending, resuming and announcing a change on the page list must reach the server beneath it.
// The server's suspension count goes from 0 to 1 and back, and the change arrives at a registered
// client.
TEST_F(PagesTest, AnEngineServerPageListSwitchesItsOwnNotifications) {
  createTable("IMMAGINI");
  auto images = data::TableClass::create(u"IMMAGINI");
  ASSERT_TRUE(images && images->used());
  struct Counter : xbase::ServerClient {
    bool notify(xbase::DataServer&, xbase::Notification kind, const QString&) override {
      kinds << int(kind);
      return true;
    }
    QList<int> kinds;
  } client;
  images->registerClient(&client);
  pages::DataServerPageList pageList(*images);
  pageList.SUSPENDNOTIFICATION();
  EXPECT_EQ(images->notificationSuspended(), 1);
  pageList.RESETNOTIFICATION();
  EXPECT_EQ(images->notificationSuspended(), 0);
  pageList.NOTIFYFILECHANGE();
  EXPECT_TRUE(client.kinds.contains(int(xbase::Notification::FileChange)));
  EXPECT_TRUE(pageList.ISEMPTY());
  // The client is a local variable, so it is taken off the server before it goes out of scope.
  images->unregisterClient(&client);
}

}  // namespace
