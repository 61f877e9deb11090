/*
 * Drives the page zoom window through its buttons and public methods and checks what it shows,
 * prints and puts back. Each test first stores encrypted page files and their rows with
 * addPages(), then calls open(), which moves the shared row table to a record and lets GESTZOOM
 * build the window on it. The window walks that same table, so the tests read the current page
 * from rows.recNo() as well as from the label. A page list that counts calls shows whether
 * notification was suspended and restored in pairs. Printed output goes to a PDF that pdfinfo
 * reads back.
 */
#include "pages/zoom_window.h"
#include "pages/page_printing.h"
#include "pages_fixture.h"
#include "platform/xbase/date_text.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

namespace {

// The overrides do not call the base class, so no notification goes further than the counters.
// `suspended` is a balance, back at 0 once each suspension has its reset, while `fileChanges` only
// grows.
class CountingPageList : public pages::PageList {
 public:
  using PageList::PageList;
  void SUSPENDNOTIFICATION() override { ++suspended; }
  void RESETNOTIFICATION() override { --suspended; }
  void NOTIFYFILECHANGE() override { ++fileChanges; }
  int suspended = 0, fileChanges = 0;
};

// Keeps what the window is given (list, document, main window, caller) as members, so they outlive
// a window still open when the test body ends.
class ZoomWindowTest : public pagestest::PagesTest {
 protected:
  // Closes a window the test left open before the base class tears its own set-up down. After a
  // test that closed it itself, the pointer is already null.
  void TearDown() override {
    if (viewer) viewer->close();
    PagesTest::TearDown();
  }
  // Rows numbered as given; pages listed in `missing` have no file.
  void addPages(const QStringList& numbers, const QSize& size = {90, 120}, QStringList missing = {}) {
    for (const QString& number : numbers) {
      // The file name is the trimmed number padded to eight digits: "  3" gives 00000003.JPG. The
      // row keeps the number untrimmed, so rows with leading blanks are covered too.
      const QString name = QStringLiteral("%1.JPG").arg(number.trimmed().toInt(), 8, 10, QLatin1Char('0'));
      if (!missing.contains(number)) storeEncrypted(name, testImage(size.width(), size.height()));
      addRow(name, number);
    }
  }
  // `row` is a record number counted from 1, not a page number. The move must come before
  // GESTZOOM, since the window opens on the current record.
  ZOOMWINDOW* open(std::uint32_t row = 1, const QString& password = pagestest::kPassword) {
    EXPECT_TRUE(rows.goTo(row).ok());
    caller.setEnabled(false);  // the page tab disables itself before
    viewer = GESTZOOM(&mainWindow, list, document, &caller,
                      std::make_unique<pages::ArchivePageSource>(imageFolder(), workingFolder(), password));
    return viewer;
  }
  // These helpers use the window without a null check, so call open() first.
  bool previousEnabled() const { return viewer->BUTTONPRECEDENTE_->isEnabled(); }
  bool nextEnabled() const { return viewer->BUTTONPROSSIMA_->isEnabled(); }
  QSize shown() const { return viewer->shownImage().size(); }

  CountingPageList list{rows};
  pages::ShownDocument document;
  QWidget mainWindow;
  QWidget caller;
  // Becomes null by itself when the window is deleted, which is how the closing test sees that it
  // is gone.
  QPointer<ZOOMWINDOW> viewer;
};

TEST_F(ZoomWindowTest, OnePageHasNowhereToGo) {
  addPages({"1"});
  document = {xbase::Date::fromYmd(2026, 3, 31), "  Fattura di marzo  "};
  open();
  EXPECT_EQ(viewer->pageLabel(), "Pag. 1/1");
  EXPECT_FALSE(previousEnabled());
  EXPECT_FALSE(nextEnabled());
  EXPECT_EQ(shown(), QSize(90, 120));
  EXPECT_FALSE(mainWindow.isEnabled());
  EXPECT_EQ(viewer->frame()->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(viewer->frame()->windowTitle(), "OrlixDoc Zoom");
  EXPECT_EQ(viewer->findChild<QLabel*>("FTOGGETTO")->text(), "Fattura di marzo");
  EXPECT_EQ(viewer->findChild<QLabel*>("FTDATADOC")->text(), xbase::dtoc(document.DATADOC));
  EXPECT_EQ(viewer->PRINTQTY->value(), 1);
}

// The label's total is the last page's number, not the count of rows: two rows numbered 2 and 3
// show "2/3". Previous starts enabled although record 1 is current; pressing it stays on record 1
// and only then disables it.
TEST_F(ZoomWindowTest, PagesNumberedFromTwoKeepPreviousUntilTheFirstRow) {
  addPages({"2", "3"});
  open();
  EXPECT_EQ(viewer->pageLabel(), "Pag. 2/3");
  EXPECT_TRUE(previousEnabled());
  EXPECT_TRUE(nextEnabled());
  viewer->BUTTONPRECEDENTE();
  EXPECT_EQ(rows.recNo(), 1u);
  EXPECT_EQ(viewer->pageLabel(), "Pag. 2/3");
  EXPECT_FALSE(previousEnabled());
  viewer->BUTTONPROSSIMA();
  EXPECT_EQ(viewer->pageLabel(), "Pag. 3/3");
  EXPECT_FALSE(nextEnabled());
  EXPECT_TRUE(previousEnabled());
}

TEST_F(ZoomWindowTest, ClosingPutsTheListAndTheWindowsBack) {
  addPages({"1", "2", "  3", "4", "5"}, {90, 120}, {"4"});
  open(3);
  EXPECT_EQ(list.suspended, 1);
  EXPECT_EQ(viewer->pageLabel(), "Pag. 3/5");
  viewer->BUTTONPROSSIMA();
  EXPECT_TRUE(viewer->shownImage().isNull()) << "a missing page shows no image";
  EXPECT_EQ(viewer->pageLabel(), "Pag. 4/5");
  viewer->BUTTONPROSSIMA();
  EXPECT_EQ(viewer->pageLabel(), "Pag. 5/5");
  EXPECT_FALSE(nextEnabled());
  // Makes the check for no working files after closing meaningful: there were some to remove.
  EXPECT_FALSE(workingFiles().isEmpty());

  QTest::mouseClick(viewer->findChild<QPushButton*>("BUTTONESCI"), Qt::LeftButton);
  // No event loop runs here, so the window's deferred deletion has to be delivered by hand before
  // the pointer can be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(viewer.isNull());
  EXPECT_EQ(rows.recNo(), 3u);
  EXPECT_EQ(list.suspended, 0);
  EXPECT_EQ(list.fileChanges, 1);
  EXPECT_TRUE(mainWindow.isEnabled());
  EXPECT_TRUE(caller.isEnabled());
  EXPECT_TRUE(workingFiles().isEmpty()) << "the window's working copies go with it";
}

// Zooming in multiplies by 4/3 and zooming out by 2/3, so one does not undo the other: 900x1200
// grows to 1200x1600, then 1600x2133, and shrinks to 1067x1422, rounded to whole pixels.
TEST_F(ZoomWindowTest, ZoomByAThirdAndTurnsAddUp) {
  addPages({"1"}, {900, 1200});
  open();
  viewer->ZOOMMORE();
  EXPECT_EQ(shown(), QSize(1200, 1600));
  viewer->ZOOMMORE();
  EXPECT_EQ(shown(), QSize(1600, 2133));
  viewer->ZOOMLESS();
  EXPECT_EQ(shown(), QSize(1067, 1422));

  QImage marked(40, 20, QImage::Format_RGB32);
  // Every pixel gets its own colour (x * 6 reaches 234, y * 12 reaches 228), so a turn the wrong
  // way or a mirrored image fails the comparison, which sizes alone would miss.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) marked.setPixel(x, y, qRgb(x * 6, y * 12, 50));
  viewer->TWAINIMG->setIMAGE(marked);
  viewer->BUTTON90();
  EXPECT_EQ(shown(), QSize(20, 40));
  viewer->BUTTON90();
  const QImage twoQuarters = viewer->shownImage();
  viewer->TWAINIMG->setIMAGE(marked);
  viewer->BUTTON180();
  EXPECT_EQ(viewer->shownImage(), twoQuarters);

  // 7000x7000 is 49 million pixels; a further 4/3 on each side would make about 87 million, so the
  // zoom is refused and the size stays. One byte per pixel keeps the test image near 49 MB.
  QImage huge(7000, 7000, QImage::Format_Grayscale8);
  huge.fill(0);
  viewer->TWAINIMG->setIMAGE(huge);
  viewer->ZOOMMORE();
  EXPECT_EQ(shown(), QSize(7000, 7000)) << "zoom in stops past 64 million pixels";
}

TEST_F(ZoomWindowTest, ZoomOutAndTheStretchSwitch) {
  addPages({"1"}, {900, 1200});
  open();
  viewer->ZOOMLESS();
  EXPECT_EQ(shown(), QSize(600, 800));
  viewer->FITTOPAGE->click();
  EXPECT_TRUE(viewer->TWAINIMG->STREATCHON());
  viewer->FITTOPAGE->click();
  EXPECT_FALSE(viewer->TWAINIMG->STREATCHON());
}

// With no image decrypted, turning and zooming must accept a null image and leave it null.
TEST_F(ZoomWindowTest, AWrongPasswordShowsNoImageAndTurnsDoNothing) {
  addPages({"1"});
  open(1, "not the password");
  EXPECT_TRUE(viewer->shownImage().isNull());
  viewer->BUTTON90();
  viewer->ZOOMMORE();
  EXPECT_TRUE(viewer->shownImage().isNull());
  EXPECT_TRUE(workingFiles().isEmpty());
}

TEST_F(ZoomWindowTest, PrintsThePageAsShownInTheCopiesAsked) {
  addPages({"1"});
  open();
  const QString pdf = folder() + "zoom.pdf";
  viewer->printer().setOutputFormat(QPrinter::PdfFormat);
  viewer->printer().setOutputFileName(pdf);
  viewer->PRINTQTY->setValue(3);
  viewer->PRINTFIT->setChecked(true);
  // Three copies come out as three pages in the one PDF, so the page count proves the quantity was
  // used.
  viewer->BUTTONSTAMPA();
  const auto info = testsupport::runCommand("pdfinfo", {pdf});
  EXPECT_EQ(QRegularExpression("Pages:\\s+(\\d+)").match(info.out).captured(1), "3")
      << info.out.toStdString();
}

TEST_F(ZoomWindowTest, PrintsOnTheRunsPrinterSetUp) {
  addPages({"1"});
  // Made before open() and kept to the end of the test; the layout is compared before anything
  // else touches the window's printer.
  const pagestest::RunPrinterSetUp setUp;
  open();
  EXPECT_TRUE(viewer->printer().pageLayout().isEquivalentTo(pagestest::RunPrinterSetUp::layout()));
  const QString pdf = folder() + "zoom.pdf";
  viewer->printer().setOutputFormat(QPrinter::PdfFormat);
  viewer->printer().setOutputFileName(pdf);
  viewer->BUTTONSTAMPA();
  const auto info = testsupport::runCommand("pdfinfo", {pdf});
  EXPECT_TRUE(info.out.contains(pagestest::RunPrinterSetUp::pdfPageSize())) << info.out.toStdString();
}

// With no printer each print asks for its PDF file, proposed in the user's
// documents (or home) folder: a file named is written, no file named prints
// nothing and says nothing, a file that cannot be written is told in a box
// without the painter's own complaint on stderr.
TEST_F(ZoomWindowTest, WithNoPrinterThePageGoesIntoThePdfFileTheUserNames) {
  if (!pages::noPrinter()) GTEST_SKIP() << "this machine has a printer";
  addPages({"1"});
  open();
  const struct {
    const char* answer;  // the file named, relative to the test folder; "" gives up
    bool written;
    int boxes;
  } cases[] = {{"named.pdf", true, 0}, {"", false, 0}, {"missing/folder/x.pdf", false, 1}};
  QStringList warnings;
  // A Qt message handler is a plain function pointer, so the lambda cannot capture; it reaches the
  // local list through this static pointer.
  static QStringList* captured = nullptr;
  captured = &warnings;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { captured->append(text); });
  for (const auto& c : cases) {
    sink.boxes.clear();
    QString proposed;
    // Replaces the file question for this round and records the path proposed. It captures loop
    // variables by reference, so it must not be called after the round ends.
    pages::setPdfFileAsker([&](QWidget*, const QString& path) {
      proposed = path;
      return *c.answer ? folder() + QString::fromLatin1(c.answer) : QString();
    });
    viewer->BUTTONSTAMPA();
    EXPECT_TRUE(proposed.endsWith("/Print OrlixDoc.pdf")) << proposed.toStdString();
    EXPECT_TRUE(QFileInfo(proposed).absoluteDir().exists()) << proposed.toStdString();
    if (*c.answer) {
      EXPECT_EQ(QFile::exists(folder() + QString::fromLatin1(c.answer)), c.written) << c.answer;
    }
    EXPECT_EQ(sink.boxes.size(), c.boxes) << c.answer;
  }
  // Both hooks refer to locals and must go before the test returns. The loop uses only EXPECT
  // checks, which do not leave the function, so a failed case still gets here.
  qInstallMessageHandler(previous);
  pages::setPdfFileAsker({});
  EXPECT_FALSE(warnings.join('\n').contains("QPainter")) << warnings.join('\n').toStdString();
}

}  // namespace

namespace {

TEST_F(ZoomWindowTest, TheControlsFollowTheWindowsWidthAndTheImageBothWays) {
  addPages({"1"});
  open();
  QWidget* exit = viewer->findChild<QPushButton*>("BUTTONESCI");
  const QPoint exitBefore = exit->pos();
  const QSize imageBefore = viewer->TWAINIMG->size();
  viewer->frame()->resize(viewer->frame()->size() + QSize(120, 80));
  // Lets the resize reach the controls before they are measured. Of the 120 by 80 added, the exit
  // button must move right by more than 60 and keep its height, and the image must gain more than
  // half each way.
  QCoreApplication::processEvents();
  EXPECT_GT(exit->pos().x(), exitBefore.x() + 60);
  EXPECT_EQ(exit->pos().y(), exitBefore.y());
  EXPECT_GT(viewer->TWAINIMG->width(), imageBefore.width() + 60);
  EXPECT_GT(viewer->TWAINIMG->height(), imageBefore.height() + 40);
}

}  // namespace
