/*
 * Runs scan presses from a tab's choices to the stored page: the choices become a request, the
 * SANE test backend or a scripted device delivers sheets, and a stored sheet ends as an encrypted
 * file, a list row and a step of the page counter. There are two roads, one that takes frame,
 * pixel type, resolution and feeder from the choices, and one for driver "2" that goes through a
 * working file. Failures are read from the recorded message boxes. Backend settings and the
 * current row carry over from press to press, so the order of steps within a test matters.
 */
#include "pages/scan_session.h"
#include "pages_fixture.h"

#include "platform/scan/scan_errors.h"
#include "platform/texts/texts.h"
#include "support/sane_test_backend.h"
#include "support/scripted_scanner.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QWidget>

namespace {

using pages::ScanChoices;
using pages::TIPOSCAN;
using testsupport::SaneTestBackend;

// A scan press of a page tab into the test archive, through the test backend.
class ScanSessionTest : public pagestest::PagesTest {
 protected:
  // The backend is set through static calls and not through a member, so settings of an earlier
  // test are cleared here before the first press.
  void SetUp() override {
    PagesTest::SetUp();
    SaneTestBackend::reset();
  }

  // The last value is the code that an added page carries in CODICE; a replaced page does not
  // receive it.
  pages::PageStoreSetup setup() const {
    return {imageFolder(), workingFolder(), pagestest::kPassword, "0000000007"};
  }
  scan::AcquisitionOutcome press(const ScanChoices& choices, TIPOSCAN mode = TIPOSCAN::AGGIUNGI) {
    return session.exec(choices, mode, setup());
  }
  // Leaves the driver at its default, which selects the road that honours all the choices given
  // here.
  static ScanChoices twain(int format, int pixelType, const char* resolution, bool feeder = false,
                           const char* imageType = ".TIF") {
    ScanChoices choices;
    choices.formatCode = format;
    choices.pixelType = pixelType;
    choices.resolution = resolution;
    choices.feeder = feeder;
    choices.imageType = imageType;
    return choices;
  }
  // Sets no format, pixel type or feeder, since the request for driver "2" leaves them out.
  static ScanChoices wia(const char* imageType, const char* resolution = "High") {
    ScanChoices choices;
    choices.driver = "2";
    choices.imageType = imageType;
    choices.resolution = resolution;
    return choices;
  }
  // The plain page of a stored name.
  QByteArray plainPage(const QString& name) const {
    // The decrypted copy goes beside the image and working folders, so imageFiles() and
    // workingFiles() do not count it. An older copy is removed first, and a failed decryption
    // gives empty contents, which storedImage() turns into a null image.
    const QString plain = folder() + "check-" + name;
    QFile::remove(plain);
    if (!DECRYPTFILE(imageFolder() + name, plain, pagestest::kPassword)) return {};
    QFile file(plain);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QImage storedImage(const QString& name) const { return QImage::fromData(plainPage(name)); }
  // Trimmed because character fields of a DBF are padded with blanks; a field that cannot be read
  // gives an empty string.
  QString rowField(const char* field) const {
    return rows.fieldGet(QString::fromLatin1(field)).valueOr(xbase::Value()).toString().trimmed();
  }
  // Every row's "NUMPAGINA:NOMEFILE"; the current row stays.
  QStringList rowNames() {
    // The walk ends past the last row, while rowField() and a replacement both work on the current
    // one, so the record number is kept and gone back to.
    const std::uint32_t current = rows.recNo();
    QStringList names;
    for (auto status = rows.goTop(); status.ok() && !rows.eof(); status = rows.skip(1))
      names << rowField("NUMPAGINA") + ":" + rowField("NOMEFILE");
    (void)rows.goTo(current);
    return names;
  }
  // QDir sorts by name unless told otherwise, so the result can be compared with a list written in
  // name order.
  QStringList imageFiles() const { return QDir(imageFolder()).entryList(QDir::Files); }
  QStringList boxTexts() const {
    QStringList texts;
    for (const auto& box : sink.boxes) texts << box.text;
    return texts;
  }

  // Hears the page store and notes whether the window was off meanwhile.
  struct Owner : pages::PageStoreOwner {
    QWidget* window = nullptr;
    // One entry for each call heard, so a list of a single false means one call, made while the
    // window was disabled.
    QList<bool> enabledAtStore;
    int refreshes = 0;
    void SETDOCUMENTZOOMICON(const QString&) override { enabledAtStore << window->isEnabled(); }
    void REFRESHTEXT() override { ++refreshes; }
  };

  // The order of these three members matters: owner takes the address of window, and session takes
  // the addresses of both.
  QWidget window;
  Owner owner = [this] {
    Owner made;
    made.window = &window;
    return made;
  }();
  pages::ScanSession session{list, &owner, &window};
};

// A JPEG's quantisation tables (its DQT segments).
QByteArray quantisationTables(const QByteArray& jpeg) {
  QByteArray tables;
  // Starts behind the two bytes that open a JPEG. The bound keeps the marker and both length bytes
  // inside the data, so a truncated file ends the loop.
  for (qsizetype at = 2; at + 4 <= jpeg.size();) {
    if (uchar(jpeg[at]) != 0xFF) break;
    const uchar marker = uchar(jpeg[at + 1]);
    const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
    // The stored length counts its own two bytes: a length of 67 means 65 bytes of table, and the
    // next segment begins 69 bytes after this one.
    if (marker == 0xDB) tables += jpeg.mid(at + 4, length - 2);
    // Compressed image data follows this marker, and it cannot be stepped through by segment
    // lengths.
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return tables;
}

TEST(ScanRequests, TheTabsChoicesMakeTheRequestOfTheirDriver) {
  ScanChoices choices;
  choices.device = "test:1";
  choices.formatCode = 1;
  choices.pixelType = 2;
  choices.resolution = "300";
  choices.feeder = true;
  scan::ScanRequest request = pages::scanRequest(choices);
  EXPECT_EQ(request.device, "test:1");
  EXPECT_EQ(request.frame, scan::ScanRequest::Frame::Size);
  // Format code 1 is an A4 sheet in centimetres.
  EXPECT_EQ(request.frameCentimetres, QSizeF(21, 29.7));
  EXPECT_EQ(request.pixelType, 2);
  EXPECT_EQ(request.resolution, 300);
  EXPECT_TRUE(request.feeder);

  choices.formatCode = 0;
  choices.resolution = "";
  request = pages::scanRequest(choices);
  EXPECT_EQ(request.frame, scan::ScanRequest::Frame::WholeBed);
  // An empty resolution leaves the value unset instead of turning it into 0.
  EXPECT_FALSE(request.resolution.has_value());

  // Pixel type 2 and the ticked feeder are still in the choices from above, so their absence from
  // the request shows that this driver drops them. "Low" does not become a number either.
  choices.driver = "2";  // the device's own frame and mode, one page
  choices.resolution = "Low";
  request = pages::scanRequest(choices);
  EXPECT_EQ(request.device, "test:1");
  EXPECT_EQ(request.frame, scan::ScanRequest::Frame::DeviceOwn);
  EXPECT_FALSE(request.pixelType.has_value());
  EXPECT_FALSE(request.resolution.has_value());
  EXPECT_FALSE(request.feeder);

  // The extension is put in lower case, and the folder may come with or without its closing slash.
  EXPECT_EQ(pages::workingScanFile("/tmp/w/", ".TIF"), "/tmp/w/UITMP.tif");
  EXPECT_EQ(pages::workingScanFile("/tmp/w", ".JPG"), "/tmp/w/UITMP.jpg");
}

TEST_F(ScanSessionTest, APageIsStoredInItsFrameWhileTheWindowIsOff) {
  // A4 is 297 mm long and needs a bed larger than the default 200 mm.
  SaneTestBackend::configure({{"geometry_max", "300.0"}});
  const scan::AcquisitionOutcome outcome = press(twain(1, scan::PixelGray, "100"));
  EXPECT_TRUE(outcome.errors.isEmpty());
  EXPECT_EQ(outcome.pages, 1);
  EXPECT_EQ(owner.enabledAtStore, QList<bool>{false});
  EXPECT_TRUE(window.isEnabled());
  EXPECT_GE(owner.refreshes, 1);
  ASSERT_EQ(rowNames(), QStringList{"1:00000001.TIF"});
  EXPECT_EQ(rowField("CODICE"), "0000000007");
  const QImage page = storedImage("00000001.TIF");
  // At 100 dots to the inch, 210 mm make 826.8 and 297 mm make 1169.3 pixels; the fractions are
  // dropped.
  EXPECT_EQ(page.size(), QSize(826, 1169));
  EXPECT_TRUE(page.isGrayscale());
  EXPECT_EQ(pageCounter(), 1);
  EXPECT_TRUE(sink.boxes.isEmpty());

  SaneTestBackend::configure({});  // the default 200 mm bed: A4 is cut to it without a box
  (void)press(twain(1, scan::PixelGray, "100"));
  // Both sides are cut to 200 mm, which is 787.4 pixels at 100 dots to the inch.
  EXPECT_EQ(storedImage("00000002.TIF").size(), QSize(787, 787));
  EXPECT_TRUE(sink.boxes.isEmpty());
}

TEST_F(ScanSessionTest, PixelTypesReachThePageAndRefusedOnesAreNamedOnce) {
  // A coloured picture is needed, as a grey one would look the same whether or not the colour type
  // reached the device.
  SaneTestBackend::configure({{"test-picture", "\"Color pattern\""}});
  (void)press(twain(2, scan::PixelRgb, "50"));
  EXPECT_FALSE(storedImage("00000001.TIF").allGray());
  (void)press(twain(2, scan::PixelBlackWhite, "50"));
  EXPECT_EQ(storedImage("00000002.TIF").colorCount(), 2);
  EXPECT_TRUE(sink.boxes.isEmpty());

  for (const int pixelType : {int(scan::PixelPalette), int(scan::PixelNone)}) {
    sink.boxes.clear();
    const int before = rowNames().size();
    (void)press(twain(2, pixelType, "50"));
    EXPECT_EQ(boxTexts(), QStringList{"Impostazione dello scanner non accettata"}) << pixelType;
    // A refused pixel type does not stop the scan: the box is shown once and the page is still
    // stored.
    EXPECT_EQ(rowNames().size(), before + 1) << pixelType;
  }
}

TEST_F(ScanSessionTest, TheFeederAddsEverySheetNumberedOnFromTheBottomRow) {
  addRow("00000001.JPG", "1");
  // Makes the two numberings differ: file names go on from the counter, page numbers from the
  // bottom row. The first sheet is thus page 2 in file 21, the tenth page 11 in file 30.
  setPageCounter(20);
  // Ten sheets through the backend, whose read may hang: in a child.
  const testsupport::FolderSnapshot before(folder());
  SaneTestBackend::readInAChild(
      [&] {
      const scan::AcquisitionOutcome outcome = press(twain(0, scan::PixelGray, "25", true, ".JPG"));
      EXPECT_EQ(outcome.pages, 10);
      const QStringList names = rowNames();
      // Stops here on a wrong count, before the list is read at index 10.
      ASSERT_EQ(names.size(), 11);
      EXPECT_EQ(names[1], "2:00000021.JPG");
      EXPECT_EQ(names[10], "11:00000030.JPG");
      EXPECT_EQ(pageCounter(), 30);
      EXPECT_EQ(session.storedNames().size(), 10);

      (void)press(twain(0, scan::PixelGray, "25", false, ".JPG"));  // unticked: one sheet
      EXPECT_EQ(rowNames().size(), 12);
      },
      [&] { before.restore(); });
}

// The jams are played by a scripted device in place of the test backend's
// reads: a failing read of the backend cancels its reader thread in a way
// that can hang the process.
TEST_F(ScanSessionTest, FailuresShowTheirTextAndKeepWhatWasStored) {
  // The status bar's wait text goes with the press, also one that could not start.
  const auto waitTextGone = [this] {
    // The wait text must have appeared and the latest status text must be empty; the second half
    // is what shows it was taken away.
    return sink.statusTexts.contains(texts::text(1112)) && sink.statusTexts.last().isEmpty();
  };
  SaneTestBackend::backends("");
  (void)press(twain(1, scan::PixelGray, "50"));
  EXPECT_EQ(boxTexts(), QStringList{"Nessuno scanner disponibile"});
  EXPECT_TRUE(rows.ISEMPTY());
  EXPECT_TRUE(window.isEnabled());
  EXPECT_TRUE(waitTextGone()) << sink.statusTexts.join(" | ").toStdString();

  using Sheet = testsupport::ScriptedScanner::Sheet;
  const Sheet jam{.end = SANE_STATUS_JAMMED, .bytes = 300};
  sink.boxes.clear();
  SaneTestBackend::backends("test\n");
  // Two good sheets wait behind the jam, and still nothing is stored: the run ends at the failing
  // sheet.
  const testsupport::ScriptedScanner firstSheetJams({jam, {}, {}});
  // The session keeps this transfer for later presses, until another one is set.
  session.setTransfer(firstSheetJams.factory());
  (void)press(twain(1, scan::PixelGray, "50", true));
  EXPECT_EQ(boxTexts(), QStringList{"Impossibile avviare la scansione"});
  EXPECT_TRUE(rows.ISEMPTY());
  EXPECT_TRUE(imageFiles().isEmpty());
  EXPECT_TRUE(window.isEnabled());

  // The sheets stored before a jam stay, each on its row.
  sink.boxes.clear();
  // The fourth sheet is good but lies behind the jam, so two pages are the most this press can
  // store.
  const testsupport::ScriptedScanner thirdSheetJams({{}, {}, jam, {}});
  session.setTransfer(thirdSheetJams.factory());
  const scan::AcquisitionOutcome outcome = press(twain(1, scan::PixelGray, "50", true));
  EXPECT_EQ(outcome.pages, 2);
  EXPECT_EQ(boxTexts(), QStringList{"Impossibile avviare la scansione"});
  EXPECT_EQ(rowNames(), (QStringList{"1:00000001.TIF", "2:00000002.TIF"}));
  EXPECT_EQ(imageFiles(), (QStringList{"00000001.TIF", "00000002.TIF"}));
  EXPECT_TRUE(waitTextGone()) << sink.statusTexts.join(" | ").toStdString();
  EXPECT_EQ(storedImage("00000002.TIF").size(), QSize(40, 30));
  // Two numbers for two stored pages: neither of the jammed sheets used one up.
  EXPECT_EQ(pageCounter(), 2);
  EXPECT_TRUE(window.isEnabled());
}

TEST_F(ScanSessionTest, TheSecondDriverStoresItsWorkingFile) {
  (void)press(wia(".TIF"));
  // The extension is that of the working file, in lower case, where the other road keeps ".TIF" as
  // chosen.
  EXPECT_EQ(rowNames(), QStringList{"1:00000001.tif"});
  EXPECT_FALSE(QFileInfo::exists(workingFolder() + "UITMP.tif")) << "the sheet's plain file stays";
  EXPECT_FALSE(storedImage("00000001.tif").isNull());

  SaneTestBackend::configure({{"test-picture", "\"Color pattern\""}});
  (void)press(wia(".JPG", "Low"));
  ASSERT_EQ(rowNames().size(), 2);
  const QByteArray stored = plainPage("00000002.jpg");
  const QImage page = QImage::fromData(stored);
  ASSERT_FALSE(page.isNull());
  // Encodes the decoded page again at quality 50. The encoder derives its tables from the quality,
  // so equal tables show the stored file was written at 50 without comparing pixels.
  QByteArray fifty;
  {
    QBuffer buffer(&fifty);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(50);
    ASSERT_TRUE(writer.write(page));
  }
  // Two empty results would also be equal, so the comparison below needs this first.
  EXPECT_FALSE(quantisationTables(stored).isEmpty());
  EXPECT_EQ(quantisationTables(stored), quantisationTables(fifty));
  EXPECT_TRUE(sink.boxes.isEmpty());
  EXPECT_TRUE(workingFiles().isEmpty());

  SaneTestBackend::backends("");  // every failure of this road is the one text
  (void)press(wia(".JPG"));
  EXPECT_EQ(boxTexts(), QStringList{texts::text(1400)});
  EXPECT_EQ(rowNames().size(), 2);
}

TEST_F(ScanSessionTest, AReplacementTakesANewFileAndKeepsTheOldOne) {
  // The next file number is 44, clear of the names 10 to 12 stored below.
  setPageCounter(43);
  for (const auto& [name, number] :
       {std::pair{"00000010.JPG", "1"}, {"00000011.JPG", "2"}, {"00000012.JPG", "3"}}) {
    storeEncrypted(name, testImage(20, 20));
    addRow(name, number);
  }
  // A feeder's ten sheets through the backend, whose read may hang: in a child.
  const testsupport::FolderSnapshot before(folder());
  SaneTestBackend::readInAChild(
      [&] {
      // A replacement works on the current row, here page 3.
      ASSERT_TRUE(rows.goBottom().ok());
      (void)press(twain(1, scan::PixelGray, "50"), TIPOSCAN::SOSTITUISCI);
      // The choices ask for ".TIF", yet the new file keeps the extension of the one it replaces.
      EXPECT_EQ(rowField("NOMEFILE"), "00000044.JPG");
      EXPECT_EQ(rowField("NUMPAGINA"), "3");
      EXPECT_EQ(rowField("CODICE"), "");
      EXPECT_EQ(storedImage("00000044.JPG").isNull(), false);
      EXPECT_TRUE(imageFiles().contains("00000012.JPG"));
      EXPECT_EQ(rowNames().size(), 3);

      // A feeder in replace mode leaves the last sheet, and no file of the earlier ones.
      (void)press(twain(0, scan::PixelGray, "25", true), TIPOSCAN::SOSTITUISCI);
      // Ten sheets take the numbers 45 to 54, each replacing the one before on the same row. File
      // 44 remains because it was stored before this press.
      EXPECT_EQ(rowField("NOMEFILE"), "00000054.JPG");
      EXPECT_EQ(imageFiles(),
                (QStringList{"00000010.JPG", "00000011.JPG", "00000012.JPG", "00000044.JPG", "00000054.JPG"}));
      EXPECT_EQ(rowNames().size(), 3);

      // The counter locked elsewhere: 1237, the row as it was.
      auto holder = data::TableClass::make<data::CONTATORI>();
      // Holds the lock through a second table object, so the press cannot draw a number.
      ASSERT_TRUE(holder->lockRecord(1).ok());
      sink.boxes.clear();
      (void)press(twain(1, scan::PixelGray, "50"), TIPOSCAN::SOSTITUISCI);
      EXPECT_EQ(boxTexts(), QStringList{texts::text(1237) + "\n" + folder() + "CONTATORI.DBF"});
      EXPECT_EQ(rowField("NOMEFILE"), "00000054.JPG");
      // Released before the next press, which gets 55: the refused one used up no number.
      ASSERT_TRUE(holder->unlockAll().ok());

      // The second driver's road: its working file's extension.
      (void)press(wia(".TIF"), TIPOSCAN::SOSTITUISCI);
      EXPECT_EQ(rowField("NOMEFILE"), "00000055.tif");
      EXPECT_EQ(rowField("NUMPAGINA"), "3");
      },
      [&] { before.restore(); });
}

}  // namespace
