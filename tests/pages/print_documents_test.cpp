/*
 * Prints page lists and checks the result from outside: rows and encrypted page files go in, and
 * pdfinfo, pdftotext and pdfimages read back the PDF that comes out. Two tests call the walker's
 * drawing and positioning steps directly; the others drive the print dialog, with lambdas
 * answering for the file question and the preview. Walker, dialog and test share one table, so the
 * current row is shared state: a test places it before a print and looks for it there afterwards.
 * The preview choice and the lambdas have to be set before STAMPA, which does its work within the
 * call.
 */
#include "pages/print_documents.h"
#include "pages_fixture.h"
#include "platform/report/preview/report_preview.h"

#include <QApplication>
#include <QComboBox>
#include <QProgressDialog>
#include <QTimer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// A page list that counts its notification switch, as a grid would see it.
class WatchedPageList : public pages::PageList {
 public:
  using PageList::PageList;
  void SUSPENDNOTIFICATION() override {
    ++suspended;
    ++suspensions;
  }
  void RESETNOTIFICATION() override { --suspended; }
  void NOTIFYFILECHANGE() override { ++fileChanges; }
  // suspended is a balance that must be back at 0 after a print, while suspensions only grows.
  // Both are needed: a balance of 0 alone would also hold if the print had not suspended anything.
  int suspended = 0, suspensions = 0, fileChanges = 0;
};

// Watches the fixture's rows through a counting list and reads pages from its image folder,
// decrypting with the fixture's password.
class PrintDocumentsTest : public pagestest::PagesTest {
 protected:
  // Adds rows 1 to count, page 2 being named 00000002.JPG. A page listed in missing gets its row
  // but no file, which is how the tests make a page that cannot be found. The hue is page * 40,
  // and Qt takes hues up to 359, so count has to stay at 8 or below.
  void addPages(int count, std::initializer_list<int> missing = {}) {
    for (int page = 1; page <= count; ++page) {
      const QString name = QStringLiteral("%1.JPG").arg(page, 8, 10, QLatin1Char('0'));
      if (std::find(missing.begin(), missing.end(), page) == missing.end()) {
        storeEncrypted(name, testImage(300, 300, QColor::fromHsv(page * 40, 200, 200)));
      }
      addRow(name, QString::number(page));
    }
  }
  QString pdf() const { return folder() + "out.pdf"; }
  // Makes the dialog on first use and hands out the same one afterwards, so choices set in one
  // step of a test still hold at the next STAMPA. A test that needs another file answer replaces
  // the chooser set here.
  DWPRINTDOCUMENTS& dialog() {
    if (!dialog_) {
      dialog_ = std::make_unique<DWPRINTDOCUMENTS>(nullptr, watched, source);
      dialog_->setPdfFileChooser([this] { return pdf(); });
    }
    return *dialog_;
  }
  // Gives -1 when pdfinfo reports no page count, as for a file that is absent or no PDF, so a
  // failed print cannot pass for a count.
  int pdfPages() const {
    const auto info = testsupport::runCommand("pdfinfo", {pdf()});
    const auto match = QRegularExpression("Pages:\\s+(\\d+)").match(info.out);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
  }
  // Equal -f and -l values limit the text to one sheet. The fixed character width of 3 points
  // turns distances on the sheet into numbers of blanks that can be compared.
  QString pdfText(int page) const {
    return testsupport::runCommand("pdftotext", {"-layout", "-fixed", "3", "-f", QString::number(page), "-l",
                                                 QString::number(page), pdf(), "-"})
        .out;
  }
  // x-ppi of each image in the PDF (pdfimages -list).
  QList<int> imageResolutions() const {
    const auto list = testsupport::runCommand("pdfimages", {"-list", pdf()});
    QList<int> resolutions;
    // The first two lines are the heading and its rule. Column 12, counted from 0, is x-ppi; the
    // size test drops the empty line at the end.
    for (const QString& line : list.out.split('\n').mid(2)) {
      const QStringList columns = line.simplified().split(' ');
      if (columns.size() > 12) resolutions << columns.at(12).toInt();
    }
    return resolutions;
  }

  WatchedPageList watched{rows};
  pages::ArchivePageSource source{imageFolder(), workingFolder(), pagestest::kPassword};
  // Declared last, so it is destroyed before the list and the source it was given.
  std::unique_ptr<DWPRINTDOCUMENTS> dialog_;
};

TEST_F(PrintDocumentsTest, TheWalkDrawsOneSheetPerRowAndEndsAfterTheLast) {
  pages::PagePrintWalker walker(watched, source);
  EXPECT_EQ(walker.PRINTPAGEBODY({}, true), -2) << "an empty list ends at once";
  addPages(3, {2});
  // Appending leaves the table on the newest row, so the walk has to be taken back to the first.
  ASSERT_TRUE(rows.goTop().ok());
  EXPECT_EQ(walker.PRINTPAGEBODY({}, true), -1);
  EXPECT_EQ(walker.PRINTPAGEBODY({}, true), -1);
  // The end is told together with the last sheet, not by one call more: three rows give -1, -1,
  // -2. Page 2 has no file and still counts as a sheet.
  EXPECT_EQ(walker.PRINTPAGEBODY({}, true), -2);
}

TEST_F(PrintDocumentsTest, PreviewPositioningCountsFromTheSheetDrawnLast) {
  addPages(5);
  pages::PagePrintWalker walker(watched, source);
  ASSERT_TRUE(rows.goTop().ok());
  ASSERT_EQ(walker.PRINTPAGEBODY({}, false), -1);  // sheet 1 shown
  // The first argument is the sheet drawn last, the second the one wanted; the answer is the sheet
  // reached, and the table stands on its row. From sheet 1, asking for 7 of 5 stops at 5.
  EXPECT_EQ(walker.PRINTSETPAGE(1, 3), 3);
  EXPECT_EQ(rows.recNo(), 3u);
  ASSERT_EQ(walker.PRINTPAGEBODY({}, false), -1);
  EXPECT_EQ(walker.PRINTSETPAGE(3, 1), 1);
  EXPECT_EQ(rows.recNo(), 1u);
  ASSERT_EQ(walker.PRINTPAGEBODY({}, false), -1);
  EXPECT_EQ(walker.PRINTSETPAGE(1, 7), 5);
  EXPECT_EQ(rows.recNo(), 5u);
}

TEST_F(PrintDocumentsTest, PrintsEveryPageToPdfAndPutsTheListBack) {
  addPages(3, {2});
  // Row 2 is neither end of the list, so finding it current afterwards shows that the print
  // restored the row and did not just stop somewhere.
  ASSERT_TRUE(rows.goTo(2).ok());
  EXPECT_EQ(dialog().MYPRINTERS(), DWPRINTDOCUMENTS::kPdfPrinter);
  EXPECT_TRUE(dialog().FITTOPAGE());
  EXPECT_TRUE(dialog().ANTEPRIMA());
  // Preview is on by default; with it off, STAMPA writes the PDF without showing the sheets first.
  dialog().setANTEPRIMA(false);
  dialog().STAMPA();
  EXPECT_EQ(pdfPages(), 3);
  // Laid out at a fixed pitch, the two blanks after "FOUND" show as a wider gap than one.
  const auto line = QRegularExpression("FILE(\\s+)NOT(\\s+)FOUND(\\s+)00000002\\.JPG").match(pdfText(2));
  ASSERT_TRUE(line.hasMatch()) << pdfText(2).toStdString();
  // One blank sets the measure: if it comes out 4 characters wide, the gap before the name must be
  // wider than 4 * 3 / 2 = 6.
  EXPECT_GT(line.captured(3).size(), line.captured(2).size() * 3 / 2);
  EXPECT_FALSE(pdfText(1).contains("FILE NOT FOUND"));
  EXPECT_EQ(rows.recNo(), 2u);
  // One suspension covers the whole print, not one for each sheet.
  EXPECT_EQ(watched.suspensions, 1);
  EXPECT_EQ(watched.suspended, 0);
}

// The PDF entry asks for its file in the user's documents (or home) folder,
// and "Stampa in corso..." with the sheets done shows while the pages print.
TEST_F(PrintDocumentsTest, ThePdfFileIsProposedInTheDocumentsAndTheProgressShows) {
  addPages(3);
  QString proposed;
  // The asker is set for the program, not for one dialog, and this lambda refers to locals of the
  // test; it is therefore cleared again once the print is done.
  pages::setPdfFileAsker([&](QWidget*, const QString& path) {
    proposed = path;
    return pdf();
  });
  // A dialog built here has no chooser of its own, unlike the one from dialog(), so the file
  // question reaches the asker.
  DWPRINTDOCUMENTS printing(nullptr, watched, source);
  printing.setMYPRINTERS(DWPRINTDOCUMENTS::kPdfPrinter);
  printing.setANTEPRIMA(false);
  QStringList shown;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* progress = qobject_cast<QProgressDialog*>(window); progress && progress->isVisible())
        shown << progress->labelText() + QStringLiteral(" %1/%2").arg(progress->value()).arg(progress->maximum());
  });
  // An interval of 0 fires whenever events are processed. STAMPA blocks this function, so the
  // probe sees the progress box only if the print lets events run between sheets.
  probe.start(0);
  printing.STAMPA();
  probe.stop();
  pages::setPdfFileAsker({});
  EXPECT_TRUE(proposed.endsWith("/OrlixDoc.pdf") && QFileInfo(proposed).absoluteDir().exists())
      << proposed.toStdString();
  EXPECT_EQ(pdfPages(), 3);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_TRUE(shown.first().startsWith("Stampa in corso...")) << shown.join('\n').toStdString();
  EXPECT_TRUE(shown.join('\n').contains("/3")) << shown.join('\n').toStdString();
}

// A document without pages (the viewer's card prints it): the preview shows
// one blank sheet, and the print writes that sheet into the file the user
// named, in place of what the file held; nothing left untouched in silence.
TEST_F(PrintDocumentsTest, AnEmptyListPrintsTheBlankSheetItsPreviewShows) {
  // Were this text left in place, pdfPages() would give -1; a count of 1 shows that the file was
  // replaced.
  testsupport::writeFile(pdf(), "an earlier print");
  dialog().setANTEPRIMA(false);
  dialog().STAMPA();
  EXPECT_EQ(pdfPages(), 1);
  EXPECT_EQ(watched.suspended, 0);
}

TEST_F(PrintDocumentsTest, FittedPagesFillTheSheetOthersKeepTheirOwnSize) {
  addPages(1);
  dialog().setANTEPRIMA(false);
  dialog().STAMPA();
  // Read before the second print, which writes to the same file. Below 50 pixels to the inch, 300
  // pixels span more than 6 inches; at 96 they span about 3.1.
  const QList<int> fitted = imageResolutions();
  ASSERT_EQ(fitted.size(), 1);
  EXPECT_LT(fitted.front(), 50) << "300 pixels over a whole sheet";

  dialog().setFITTOPAGE(false);
  dialog().STAMPA();
  const QList<int> ownSize = imageResolutions();
  ASSERT_EQ(ownSize.size(), 1);
  EXPECT_NEAR(ownSize.front(), 96, 1);
}

TEST_F(PrintDocumentsTest, NoPaperSizesGiveTheBlankEntryAndACancelledFilePrintsNothing) {
  addPages(2);
  // The blank entry is expected only where the system has no default printer; elsewhere this part
  // is passed over.
  if (QPrinterInfo::defaultPrinter().isNull()) {
    ASSERT_EQ(dialog().paperSizes()->count(), 1);
    EXPECT_EQ(dialog().paperSizes()->itemText(0), "    ");
    EXPECT_EQ(dialog().COMBOBOX1(), 0);
  }
  ASSERT_TRUE(rows.goTo(2).ok());
  // An empty name stands for a cancelled file question: no file, the row as it was and the
  // notifications back on.
  dialog().setPdfFileChooser([] { return QString(); });
  dialog().STAMPA();
  EXPECT_FALSE(QFile::exists(pdf()));
  EXPECT_EQ(rows.recNo(), 2u);
  EXPECT_EQ(watched.suspended, 0);
}

TEST_F(PrintDocumentsTest, BothVariantsStartFromTheRunsPrinterSetUp) {
  addPages(1);
  // Declared before the viewer's dialog and before the first call of dialog(), so both are built
  // while the A5 layout is in force.
  const pagestest::RunPrinterSetUp setUp;
  pages::FolderPageSource disc(imageFolder());
  DWPRINTDOCUMENTS viewerPrint(nullptr, watched, disc, {.printerChoice = false});
  viewerPrint.setPdfFileChooser([this] { return pdf(); });
  for (DWPRINTDOCUMENTS* printing : {&dialog(), &viewerPrint}) {
    // Without this, the second variant could be judged by the PDF the first one left.
    QFile::remove(pdf());
    QPageLayout seen;
    printing->setPreviewRunner([&](QPrinter& printer) { seen = printer.pageLayout(); });
    printing->STAMPA();
    EXPECT_EQ(seen.pageSize().id(), QPageSize::A5);
    EXPECT_EQ(seen.orientation(), QPageLayout::Landscape);
    printing->setANTEPRIMA(false);
    printing->STAMPA();
    // A5 across is 210 by 148 mm, which at 72 points to 25.4 mm rounds to 595 by 420.
    const auto info = testsupport::runCommand("pdfinfo", {pdf()});
    EXPECT_TRUE(info.out.contains(pagestest::RunPrinterSetUp::pdfPageSize())) << info.out.toStdString();
  }
  // A list or report starts from it too, margins and all.
  QPrinter list;
  report::preparePrinter(list, {"OrlixDoc", "Sogg.PRN", "OrlixDoc", "Stampa in corso..."});
  EXPECT_TRUE(list.pageLayout().isEquivalentTo(pagestest::RunPrinterSetUp::layout()));
}

TEST_F(PrintDocumentsTest, ThePreviewShowsOneSheetAtATime) {
  addPages(3, {2});
  int shown = 0;
  dialog().setPreviewRunner([&](QPrinter& printer) {
    pages::PagePrintWalker walker(watched, source);
    pages::PrintPreview preview(nullptr, walker, printer);
    EXPECT_EQ(preview.currentPage(), 1);
    EXPECT_FALSE(preview.sheetImage().isNull());
    preview.showPage(3);
    EXPECT_EQ(preview.currentPage(), 3);
    // Sheet 9 does not exist in a list of three, so the preview stays on the last one.
    preview.showPage(9);
    EXPECT_EQ(preview.currentPage(), 3);
    preview.showPage(2);
    EXPECT_EQ(preview.currentPage(), 2);
    ++shown;
  });
  dialog().STAMPA();
  // The expectations above sit in the lambda and would be passed over unnoticed if the preview
  // never ran; the count proves it ran once.
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(QFile::exists(pdf())) << "a preview closed without printing prints nothing";
}

}  // namespace

namespace {

TEST_F(PrintDocumentsTest, TheViewersVariantHasNoPrinterChoiceAndNoHint) {
  pages::FolderPageSource disc(imageFolder());
  DWPRINTDOCUMENTS viewerPrint(nullptr, watched, disc, {.printerChoice = false});
  // The dialog is never shown, so isVisible() would be false for any child; isVisibleTo() tells
  // whether the control itself was hidden. The hint, by contrast, is not created at all.
  EXPECT_FALSE(viewerPrint.myPrinters()->isVisibleTo(&viewerPrint));
  EXPECT_EQ(viewerPrint.findChild<QWidget*>("FIXEDTEXT1"), nullptr);
  EXPECT_TRUE(viewerPrint.FITTOPAGE());
  EXPECT_TRUE(viewerPrint.ANTEPRIMA());
}

}  // namespace

namespace {

// A print that cannot start (here a PDF in a folder that does not exist)
// is told in a box; a PDF file the user did not name is no fault.
TEST_F(PrintDocumentsTest, APrintThatCannotStartSaysSo) {
  addPages(1);
  sink.boxes.clear();
  dialog().setANTEPRIMA(false);
  dialog().setPdfFileChooser([this] { return folder() + "missing/folder/out.pdf"; });
  dialog().STAMPA();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_TRUE(sink.boxes.first().text.contains("Impossibile avviare la stampa"));
  EXPECT_TRUE(sink.boxes.first().text.contains("missing/folder/out.pdf"));
  dialog().setPdfFileChooser([] { return QString(); });
  dialog().STAMPA();
  // Still the one box from the first attempt: the empty file name added none.
  EXPECT_EQ(sink.boxes.size(), 1);
}

}  // namespace
