/*
 * Checks how an image or a file becomes a stored page. A store takes the next number from the
 * shared counter, writes the encrypted file under that name, and then adds or changes the row and
 * tells its owner. Failure at any step must leave no row and no page file, though a number already
 * taken stays spent. The store opens no box itself: it returns an outcome and a notice for its
 * window to show. Further tests cover a locked counter, two processes at once and write errors
 * that come late.
 */
#include "pages/page_store.h"
#include "pages_fixture.h"

#include "data/write_refusal.h"
#include "platform/texts/texts.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/locks.h"
#include "support/late_failure.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace {

using pages::PageStoreResult;
using Outcome = PageStoreResult::Outcome;

// Writes each call down as a short text, so a test can compare which calls came, with what and in
// what order.
class RecordingOwner : public pages::PageStoreOwner {
 public:
  // The folder part is dropped, which keeps the expected texts free of the temporary path.
  void SETDOCUMENTZOOMICON(const QString& file) override { calls << "icon:" + QFileInfo(file).fileName(); }
  void setPageImage(const QImage& image) override {
    calls << QStringLiteral("image:%1x%2").arg(image.width()).arg(image.height());
  }
  void enablePageButtons() override { calls << "buttons"; }
  void REFRESHTEXT() override { calls << "refresh"; }
  void VEDETIF() override { calls << "vedetif"; }
  QStringList calls;
};

class PageStoreTest : public pagestest::PagesTest {
 protected:
  // Each call builds a new store over the same list and owner, so nothing carries over between
  // stores except what is in the tables and folders.
  pages::PageStore store() {
    return pages::PageStore(list, {imageFolder(), workingFolder(), pagestest::kPassword, "0000000007"},
                            &owner);
  }
  // Reads the current row, and so relies on the store leaving the list on the row it has just
  // written. A failed read gives an empty text.
  QString rowField(const char* field) const {
    return rows.fieldGet(QString::fromLatin1(field)).valueOr(xbase::Value()).toString().trimmed();
  }
  QStringList imageFiles() const { return QDir(imageFolder()).entryList(QDir::Files); }
  static QString imageNotAdded() { return texts::text(1237); }
  // The notice's first line; a second names the file that refused, where
  // one did. The store shows no box: its window tells the notice.
  bool noticeStartsWith(const PageStoreResult& result, const QString& text) const {
    // Also demands that no box was shown and that the notice has no caption, so a match means the
    // plain "not added" notice.
    return sink.boxes.isEmpty() && result.notice.caption.isNull() &&
           result.notice.text.section(QLatin1Char('\n'), 0, 0) == text;
  }

  RecordingOwner owner;
};

TEST(PageNames, RuleAndPageNumbers) {
  EXPECT_EQ(archive::pageFileName(1, ".JPG"), "00000001.JPG");
  EXPECT_EQ(archive::pageFileName(43, ".jpg"), "00000043.jpg");
  // The largest number that fits: eight digits and a four-character extension make the full 12
  // characters. One more needs nine digits and gives no name, as does 0.
  EXPECT_EQ(archive::pageFileName(99999999, ".TIF"), "99999999.TIF");
  EXPECT_EQ(archive::pageFileName(100000000, ".TIF"), QString());
  EXPECT_EQ(archive::pageFileName(0, ".TIF"), QString());
  // Five characters of extension would make 13, over the limit.
  EXPECT_EQ(archive::pageFileName(5, ".JPEG"), QString());
  EXPECT_EQ(archive::pageFileName(5, ""), "00000005");

  // The next number is one more than the bottom row's, blanks ignored. After "999" there is none,
  // as the field is full, while an empty text or one that is no number starts again at 1.
  const std::pair<const char*, const char*> numbers[] = {{"", "1"},    {"   ", "1"},  {"7", "8"},
                                                         {"  1", "2"}, {"12 ", "13"}, {"998", "999"},
                                                         {"999", ""},  {"x", "1"}};
  for (const auto& [bottom, next] : numbers) EXPECT_EQ(pages::nextPageNumber(bottom), next) << bottom;

  EXPECT_EQ(pages::fileExtension("/scan/UITMP.jpg"), ".jpg");
  // The last dot of the file name counts, in its own case; a dot in a folder name does not.
  EXPECT_EQ(pages::fileExtension("/a.b/c.tar.GZ"), ".GZ");
  EXPECT_EQ(pages::fileExtension("/a.b/noext"), "");
}

// Follows the counter and the page number apart from each other: with 41 in the counter and "7" in
// the bottom row, the new page is 00000042.TIF with page number 8.
TEST_F(PageStoreTest, ImagesAndFilesBecomeNumberedEncryptedPagesWithTheirRows) {
  const QString scan = folder() + "UITMP.jpg";
  ASSERT_TRUE(testImage(40, 30).save(scan, "JPEG"));
  struct Case {
    double counterBefore;
    const char* bottomPage;  // nullptr: empty list
    const char* imageType;   // nullptr: store the WIA file
    const char* name;
    const char* numPagina;
  } const cases[] = {
      {0, nullptr, ".JPG", "00000001.JPG", "1"},
      {41, "7", ".TIF", "00000042.TIF", "8"},
      {42, "  1", nullptr, "00000043.jpg", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(rows.zap().ok());
    // Stands in as the last page of the document; the store reads its page number to find the next
    // one.
    if (c.bottomPage) addRow("00000000.JPG", c.bottomPage);
    setPageCounter(c.counterBefore);
    owner.calls.clear();
    auto pageStore = store();
    const PageStoreResult result =
        c.imageType ? pageStore.storeImage(testImage(64, 48), c.imageType) : pageStore.storeFile(scan);
    ASSERT_TRUE(result.ok()) << result.reason.toStdString();
    EXPECT_EQ(result.name, c.name);
    EXPECT_EQ(pageCounter(), qint64(c.counterBefore) + 1);
    EXPECT_EQ(rowField("NOMEFILE"), c.name);
    EXPECT_EQ(rowField("NUMPAGINA"), c.numPagina);
    EXPECT_EQ(rowField("CODICE"), "0000000007");
    EXPECT_EQ(rowField("NOMEDOC"), "");

    // Decrypted through the fixture and not through the page source, so the stored bytes are
    // judged apart from the code that normally reads them.
    const QByteArray plain = pagestest::peerDecrypt(imageFolder() + c.name);
    if (c.imageType) {
      QBuffer buffer;
      buffer.setData(plain);
      QImageReader reader(&buffer);
      // The format is found from the content, so the extension chosen must have decided the
      // encoding and not only the name.
      EXPECT_EQ(reader.format(), QByteArray(c.imageType == QLatin1String(".JPG") ? "jpeg" : "tiff"));
      EXPECT_EQ(reader.read().size(), QSize(64, 48));
      // The order is part of the check: the icon is set first and the text refreshed last. A
      // stored file follows a different course, with no image passed and VEDETIF() at the end.
      EXPECT_EQ(owner.calls,
                QStringList({QStringLiteral("icon:") + c.name, "image:64x48", "buttons", "refresh"}));
      EXPECT_TRUE(workingFiles().isEmpty()) << "the working copy stays after the page is stored";
    } else {
      // A file is encrypted as it is, without being decoded and saved again, and the original
      // stays in place.
      EXPECT_EQ(plain, testsupport::readFile(scan));
      EXPECT_TRUE(QFileInfo::exists(scan));
      EXPECT_EQ(owner.calls, QStringList({QStringLiteral("icon:") + c.name, "buttons", "vedetif"}));
    }
  }
  EXPECT_TRUE(sink.boxes.isEmpty());

  // The counter as an independent reader sees it.
  const auto run =
      testsupport::runPython("import sys, dbfread\nprint(list(dbfread.DBF(sys.argv[1]))[0]['IMMAGINE'])",
                             {folder() + "CONTATORI.DBF"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  // The last case started from 42, so the table on disk must hold 43.
  EXPECT_EQ(run.out.trimmed(), "43");
}

TEST_F(PageStoreTest, ANameAlreadyThereInAnyCaseIsNeitherOverwrittenNorLostSilently) {
  setPageCounter(41);
  // The name the store will build ends in .TIF, this one in .tif. On a file system that tells case
  // apart both could exist, so the store has to look for the name in any case.
  ASSERT_TRUE(testsupport::writeFile(imageFolder() + "00000042.tif", "older page"));
  const PageStoreResult result = store().storeImage(testImage(10, 10), ".TIF");
  EXPECT_EQ(result.outcome, Outcome::NameTaken);
  EXPECT_TRUE(noticeStartsWith(result, imageNotAdded()));
  EXPECT_EQ(testsupport::readFile(imageFolder() + "00000042.tif"), "older page");
  EXPECT_EQ(imageFiles(), QStringList({"00000042.tif"}));
  EXPECT_EQ(pageCounter(), 42) << "the number stays spent";
  EXPECT_TRUE(rows.ISEMPTY());
  EXPECT_TRUE(owner.calls.isEmpty());
}

// What each refusal costs differs: a full counter or a full page list is noticed before a number
// is taken, a name that turns out too long only afterwards.
TEST_F(PageStoreTest, RefusalsStoreNothing) {
  const QString scan = folder() + "scan.jpeg";
  ASSERT_TRUE(testImage(8, 8).save(scan, "JPEG"));
  struct Case {
    const char* what;
    double counter;
    const char* bottomPage;
    bool viaFile;
    Outcome outcome;
    qint64 counterAfter;
  } const cases[] = {
      {"counter full", 99999999, nullptr, false, Outcome::NotReserved, 99999999},
      {"1000th page", 5, "999", false, Outcome::NotReserved, 5},
      {"name over 12 characters", 5, nullptr, true, Outcome::NotReserved, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(rows.zap().ok());
    if (c.bottomPage) addRow("00000001.JPG", c.bottomPage);
    setPageCounter(c.counter);
    sink.boxes.clear();
    auto pageStore = store();
    const PageStoreResult result =
        c.viaFile ? pageStore.storeFile(scan) : pageStore.storeImage(testImage(8, 8), ".JPG");
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_TRUE(noticeStartsWith(result, imageNotAdded()));
    EXPECT_EQ(pageCounter(), c.counterAfter);
    // The row put in beforehand is still the only one.
    EXPECT_EQ(rows.recCount().valueOr(0), c.bottomPage ? 1u : 0u);
    EXPECT_TRUE(imageFiles().isEmpty());
    EXPECT_TRUE(workingFiles().isEmpty());
  }

  // A missing file to import: nothing at all, not even a message.
  sink.boxes.clear();
  setPageCounter(5);
  // The source is looked for before the counter is touched, so a missing file costs no number.
  const PageStoreResult missing = store().storeFile(folder() + "missing.jpg");
  EXPECT_EQ(missing.outcome, Outcome::NoSource);
  EXPECT_TRUE(missing.notice.empty());
  EXPECT_TRUE(sink.boxes.isEmpty());
  EXPECT_EQ(pageCounter(), 5);
}

// Replacing a page changes the current row only once the new file has been accepted. Until then
// the row keeps the old name, so the page it shows is not lost.
TEST_F(PageStoreTest, AnEncryptedPageUnder100BytesIsRefusedAndTheRowKept) {
  addRow("00000001.JPG", "1");
  ASSERT_TRUE(rows.goTop().ok());
  // 91 plain bytes encrypt to 96, 96 to 104.
  const std::pair<int, Outcome> sizes[] = {{91, Outcome::TooShort}, {96, Outcome::Stored}};
  for (const auto& [size, outcome] : sizes) {
    SCOPED_TRACE(size);
    sink.boxes.clear();
    const QString file = folder() + "UITMP.jpg";
    ASSERT_TRUE(testsupport::writeFile(file, QByteArray(size, 'p')));
    const PageStoreResult result = store().replaceWithFile(file);
    EXPECT_EQ(result.outcome, outcome);
    if (outcome == Outcome::TooShort) {
      EXPECT_EQ(result.notice.text, "Errore creazione immagione, immagine non creata!");
      EXPECT_EQ(rowField("NOMEFILE"), "00000001.JPG");
    } else {
      EXPECT_TRUE(result.notice.empty());
      EXPECT_EQ(rowField("NOMEFILE"), result.name);
      EXPECT_GE(QFileInfo(imageFolder() + result.name).size(), 100);
    }
    // The row is changed in place, never added to.
    EXPECT_EQ(rows.recCount().valueOr(0), 1u);
    EXPECT_TRUE(sink.boxes.isEmpty());
  }
}

TEST_F(PageStoreTest, AFailedEncryptionAddsNoRow) {
  // The image folder does not exist, so the number is taken and then the write of the page file
  // fails.
  pages::PageStore unwritable(
      list, {folder() + "no-such-folder/", workingFolder(), pagestest::kPassword, "0000000007"}, &owner);
  const PageStoreResult image = unwritable.storeImage(testImage(20, 20), ".JPG");
  EXPECT_EQ(image.outcome, Outcome::NotWritten);
  const QString scan = folder() + "scan.jpg";
  ASSERT_TRUE(testImage(8, 8).save(scan, "JPEG"));
  const PageStoreResult file = unwritable.storeFile(scan);
  EXPECT_EQ(file.outcome, Outcome::NotWritten);
  EXPECT_TRUE(rows.ISEMPTY());
  // Two attempts, two numbers spent, even though neither page was stored.
  EXPECT_EQ(pageCounter(), 2);
  // The refused write naming the file and the system's reason, for the
  // window to show.
  for (const PageStoreResult& result : {image, file}) {
    EXPECT_EQ(result.notice.caption, "Errore");
    EXPECT_EQ(result.notice.kind, messages::BoxKind::Warning);
    EXPECT_TRUE(result.notice.text.startsWith("Errore di scrittura: " + folder() + "no-such-folder/"))
        << result.notice.text.toStdString();
    EXPECT_TRUE(result.notice.text.endsWith(texts::systemReason(ENOENT)))
        << result.notice.text.toStdString();
  }
  EXPECT_TRUE(sink.boxes.isEmpty());
  EXPECT_TRUE(owner.calls.isEmpty());
}

// Reasons the system or Qt gives for a failed call are told in the
// program's words, the system's own following in brackets: a page's
// working copy the image writer could not write, a lock the system refused
// for another cause than another's lock.
TEST_F(PageStoreTest, ReasonsTheSystemGivesAreToldInTheProgramsWords) {
  const QString readOnly = folder() + "sola-lettura.dbf";
  ASSERT_TRUE(testsupport::writeFile(readOnly, "x"));
  struct Case {
    const char* what;
    // A function, so that the failure is provoked inside the loop, under the trace that names the
    // case.
    std::function<QString()> told;
    QString expected;
  } const cases[] = {
      {"the image's working copy",
       [&] {
         // Here the image folder is sound and the working folder is missing, so the failure comes
         // from saving the plain image, before any encryption.
         pages::PageStore noFolder(list,
                                   {imageFolder(), folder() + "manca/", pagestest::kPassword, "0000000007"},
                                   &owner);
         const PageStoreResult result = noFolder.storeImage(testImage(8, 8), ".JPG");
         EXPECT_EQ(result.outcome, Outcome::NotWritten);
         return result.notice.text;
       },
       "\n" + texts::text(2094) + " (" + QString::fromLocal8Bit(std::strerror(ENOENT)) + ")"},
      {"a lock the system refused",
       [&] {
         // An exclusive lock needs a descriptor open for writing. On this read-only one the system
         // answers EBADF, which is not the answer for a lock held by somebody else.
         auto file = xbase::FileHandle::open(readOnly, xbase::FileHandle::Access::ReadOnly);
         EXPECT_TRUE(file.ok());
         if (!file.ok()) return QString();
         return data::failureReason(xbase::locks::tryLock(file.value().fd(), 0, 1, xbase::locks::Mode::Exclusive));
       },
       "impossibile bloccare " + readOnly + ": " + texts::text(2104) + " (" +
           QString::fromLocal8Bit(std::strerror(EBADF)) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString told = c.told();
    EXPECT_TRUE(told.endsWith(c.expected)) << told.toStdString();
    // Outside the brackets, no word of the system's English.
    QString own = told;
    // The system's own text is allowed inside the brackets, so they are cut out before the search
    // for English words.
    own.remove(QRegularExpression(QStringLiteral("\\([^)]*\\)")));
    EXPECT_FALSE(own.contains(QRegularExpression(QStringLiteral("\\b(No such|Bad file|failed|Device|Unable)\\b"))))
        << told.toStdString();
  }
}

TEST_F(PageStoreTest, ACounterLockedElsewhereWaitsThenRefusesAndLaterStores) {
  setPageCounter(9);
  // A second table object on the same file plays the other user, holding the one record that every
  // store has to update.
  auto holder = data::TableClass::make<data::CONTATORI>();
  ASSERT_TRUE(holder->lockRecord(1).ok());
  const PageStoreResult refused = store().storeImage(testImage(16, 16), ".JPG");
  EXPECT_EQ(refused.outcome, Outcome::NotReserved);
  EXPECT_TRUE(noticeStartsWith(refused, imageNotAdded()));
  // The status line shows that the store waited and tried again before it gave up.
  EXPECT_TRUE(sink.statusTexts.contains("ATTENZIONE .......    File bloccato  .. attendere.."));
  EXPECT_TRUE(rows.ISEMPTY());
  EXPECT_TRUE(imageFiles().isEmpty());
  ASSERT_TRUE(holder->unlockAll().ok());
  // No number was taken under the other's lock, so the store that follows gets 10 and leaves no
  // gap.
  EXPECT_EQ(pageCounter(), 9);

  const PageStoreResult stored = store().storeImage(testImage(16, 16), ".JPG");
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored.name, "00000010.JPG");
}

// Both processes take numbers from one counter. If reading and raising it were not done under one
// lock, two pages could get the same name, and one of them would be refused or lost.
TEST_F(PageStoreTest, TwoProcessesStoringAtOnceGetDistinctNames) {
  constexpr int kPagesEach = 50;
  const QString scan = folder() + "page.jpg";
  ASSERT_TRUE(testImage(4, 4).save(scan, "JPEG"));
  // With the pause in force, a process that finds the counter locked gives the other time to
  // finish before its tries run out.
  setNetLockPause({});  // the real half-second pause between tries
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child has its own rows and list; the counter and the image folder are all that they
      // share.
      data::TEMPIMMAGINI ownRows;
      pages::PageList ownList(ownRows);
      // Made without an owner, which a store must therefore be able to do without.
      pages::PageStore ownStore(ownList,
                                {imageFolder(), workingFolder(), pagestest::kPassword, "0000000001"});
      int stored = 0;
      for (int page = 0; page < kPagesEach; ++page) stored += ownStore.storeFile(scan).ok() ? 1 : 0;
      // _exit() ends the child without running destructors or the rest of the test program;
      // otherwise it would clean up the temporary folder that the parent and the other child still
      // use. The exit code is all the parent learns.
      _exit(stored == kPagesEach ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 50 pages from each of two processes make 100. A lost update would leave the counter lower, and
  // a shared name would leave fewer files.
  EXPECT_EQ(pageCounter(), 2 * kPagesEach);
  const QStringList files = imageFiles();
  EXPECT_EQ(files.size(), 2 * kPagesEach);
  EXPECT_EQ(QSet<QString>(files.begin(), files.end()).size(), 2 * kPagesEach);
}

// A share that answers the writes of the counters' table, or of the page
// file, and tells a full disc or an I/O error only at the sync or the
// close: the page is not stored and no row names it, the box names the file
// and the reason in the program's words, the form's page list and the
// image folder stay as they were; the next store, the share sound, stores
// its page under a number of its own.
TEST_F(PageStoreTest, AWriteTheShareFailsAtItsSyncOrCloseStoresNoPageAndIsToldByFileAndReason) {
  // Taken from the table itself, so the failure is aimed at the very path the store will open.
  const QString counters = data::TableClass::make<data::CONTATORI>()->path();
  struct Case {
    const char* call;
    int error;
    const char* told;
  };
  const Case cases[] = {{"file: synced", ENOSPC, "spazio su disco esaurito"},
                        {"file: synced", EIO, "errore di lettura o scrittura"},
                        {"file: closed", ENOSPC, "spazio su disco esaurito"},
                        {"file: closed", EIO, "errore di lettura o scrittura"}};
  QStringList names;
  // Each of the four failures is tried on the page file and on the counters' table, eight rounds
  // in all.
  for (const bool pageFile : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (pageFile ? "page file " : "counters ") << c.call << " "
                                      << std::strerror(c.error));
      ASSERT_TRUE(rows.zap().ok());
      // The page stored at the end of the round before is removed, so an empty folder later means
      // that this round's failed page left nothing.
      for (const QString& name : imageFiles()) QFile::remove(imageFolder() + name);
      // Arms the failure: which call fails, with which error, and on which path. For the page file
      // the folder is given, since its name is not known before the number is taken.
      testsupport::gLateFailure = {c.call, c.error, 1, pageFile ? imageFolder() : counters, 0, {}};
      xbase::setFileCallFailure(testsupport::failLate);
      const PageStoreResult failed = store().storeImage(testImage(12, 12), ".JPG");
      // Taken off before anything is checked, so that a failed assertion cannot leave the hook in
      // force for later tests.
      xbase::setFileCallFailure(nullptr);
      // If no call was made to fail, the round would prove nothing, so it ends here.
      ASSERT_FALSE(testsupport::gLateFailure.failed.isEmpty()) << "the store never asked the share";
      EXPECT_FALSE(failed.ok());
      // The two failures are worded differently: a page file gives the write error with its path,
      // the counters' table the "not added" line first and the reason after it.
      const bool heading = pageFile ? failed.notice.text.startsWith(QStringLiteral("Errore di scrittura: "))
                                    : noticeStartsWith(failed, imageNotAdded());
      EXPECT_TRUE(heading) << failed.notice.text.toStdString();
      EXPECT_TRUE(failed.notice.text.contains(pageFile ? testsupport::gLateFailure.failed : counters))
          << failed.notice.text.toStdString();
      EXPECT_TRUE(failed.notice.text.contains(QString::fromUtf8(c.told))) << failed.notice.text.toStdString();
      EXPECT_TRUE(rows.ISEMPTY());
      // The file had been written by the time the sync or close failed, so the store must have
      // removed it again.
      EXPECT_TRUE(imageFiles().isEmpty()) << imageFiles().join(u' ').toStdString();

      const PageStoreResult stored = store().storeImage(testImage(12, 12), ".JPG");
      ASSERT_TRUE(stored.ok()) << stored.notice.text.toStdString();
      // Names are collected over all rounds: a number handed out once must not come back after a
      // failure, even when its page was deleted.
      EXPECT_FALSE(names.contains(stored.name));
      names << stored.name;
      EXPECT_EQ(imageFiles(), QStringList{stored.name});
    }
  }
}

}  // namespace
