/*
 * Draws page images on printer sheets, either a single image in copies or a whole page list, one
 * row to a sheet. PagePrintWalker drives the list through its current row: drawing a page also
 * moves to the next row, so between calls the list already stands on the page after the one drawn.
 * Positioning, printing and counting all move that same row. The helpers for the PDF file name
 * share one replaceable asker.
 */
#include "pages/page_printing.h"

#include "platform/report/preview/run_printer.h"
#include "platform/texts/texts.h"
#include "ui/framework/file_dialogs.h"

#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>

namespace pages {

namespace {

// The one asker, made on first use; the reference lets the setter replace what askPdfFile reads.
PdfFileAsker& pdfFileAsker() {
  static PdfFileAsker asker;
  return asker;
}

}  // namespace

bool noPrinter() {
  return report::noPrinter();
}

QString askPdfFile(QWidget* owner, const QString& proposedName) {
  const QString proposed = report::proposedPdfFile(proposedName);
  if (pdfFileAsker()) return pdfFileAsker()(owner, proposed);
  return ui::askSaveFileName(owner, texts::text(1015), proposed, QStringLiteral("PDF (*.pdf)"));
}

void setPdfFileAsker(PdfFileAsker asker) {
  pdfFileAsker() = std::move(asker);
}

namespace {

constexpr int kDefaultImageDpi = 96;
// Scaled to the device when used: at 600 dpi, 100 * 600 / 96 = 625 pixels.
constexpr int kMissingTextOffset = 100;  // from the sheet's corner, in 1/96 inch

int imageDpi(const QImage& image) {
  // An inch is 0.0254 m: 11811 dots per metre gives 300 dpi, and 0 falls back to 96.
  const int dpi = qRound(image.dotsPerMeterX() * 0.0254);
  return dpi > 0 ? dpi : kDefaultImageDpi;
}

}  // namespace

// printAll calls this before its painter begins; printImage does not, and leaves the page layout
// to its caller.
void preparePrinterSheets(QPrinter& printer) {
  printer.setFullPage(true);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

Sheet printerSheet(QPrinter& printer, QPainter& painter) {
  // Only the paper's size is kept: on a full page the painter's origin is the paper's corner.
  return {&painter, QRect(QPoint(0, 0), printer.paperRect(QPrinter::DevicePixel).size().toSize()),
          printer.resolution()};
}

void drawPageImage(const Sheet& sheet, const QImage& image, bool fit) {
  if (!sheet.painter || image.isNull()) return;
  sheet.painter->save();
  sheet.painter->setRenderHint(QPainter::SmoothPixmapTransform);
  if (fit) {
    sheet.painter->drawImage(sheet.area, image);
  } else {
    // Keeps the physical size: a 300 dpi image on a 600 dpi printer is scaled by 2, so 1000 pixels
    // cover 2000 dots.
    const double scale = double(sheet.dpi) / imageDpi(image);
    sheet.painter->drawImage(QRect(sheet.area.topLeft(), (QSizeF(image.size()) * scale).toSize()), image);
  }
  sheet.painter->restore();
}

bool printImage(QPrinter& printer, const QImage& image, bool fit, int copies) {
  copies = std::max(1, copies);
  printer.setCopyCount(copies);
  const int sheets = printer.supportsMultipleCopies() ? 1 : copies;
  // The loop below makes the copies here, so the printer's own count goes back to 1.
  if (!printer.supportsMultipleCopies()) printer.setCopyCount(1);
  QPainter painter;
  if (!report::outputWritable(printer) || !painter.begin(&printer)) return false;
  const Sheet sheet = printerSheet(printer, painter);
  for (int copy = 0; copy < sheets; ++copy) {
    if (copy > 0) printer.newPage();
    drawPageImage(sheet, image, fit);
  }
  return painter.end();
}

QString missingPageText(const QString& storedName) {
  return QStringLiteral("FILE NOT FOUND  ") + storedName.trimmed();
}

// Without `draw` it is a plain step forward, which is how PRINTSETPAGE uses it with an empty
// sheet.
int PagePrintWalker::PRINTPAGEBODY(const Sheet& sheet, bool draw) {
  xbase::Navigator& rows = list_.rows();
  if (draw && !list_.ISEMPTY() && !rows.eof()) {
    const QString name = list_.NOMEFILE();
    const QImage image = loadPageImage(source_, name);
    if (!image.isNull()) {
      drawPageImage(sheet, image, fit_);
    } else if (sheet.painter) {
      // A missing page and one that cannot be decrypted or read look alike on paper.
      const int offset = kMissingTextOffset * sheet.dpi / kDefaultImageDpi;
      sheet.painter->save();
      QFont font = sheet.painter->font();
      font.setPointSize(12);
      sheet.painter->setFont(font);
      sheet.painter->setPen(Qt::black);
      sheet.painter->drawText(sheet.area.topLeft() + QPoint(offset, offset), missingPageText(name));
      sheet.painter->restore();
    }
  }
  (void)rows.skip();
  return rows.eof() ? -2 : -1;
}

int PagePrintWalker::PRINTSETPAGE(int currentPage, int page) {
  xbase::Navigator& rows = list_.rows();
  // The row already stands one past the sheet drawn last: after sheet 2 the list is on row 3. A
  // page at or before the current one is reached by starting again from the top.
  int count = currentPage + 1;
  if (page == 1 || page <= currentPage) {
    (void)rows.goTop();
    count = 1;
  }
  if (rows.eof()) {
    // The sheet drawn last was the last one: stay on it.
    (void)rows.goBottom();
    return std::max(1, count - 1);
  }
  if (count == page) return page;
  std::uint32_t remembered = rows.recNo();
  // Asking for page 9 of 4 from row 3: the first step reaches row 4 and count 4, the second hits
  // the end and breaks before counting. The list then returns to the remembered row 4 and the
  // answer is 4.
  while (count < page && !rows.eof()) {
    remembered = rows.recNo();
    if (PRINTPAGEBODY({}, false) != -1) break;
    ++count;
  }
  if (rows.eof()) (void)rows.goTo(remembered);
  return count;
}

bool PagePrintWalker::printAll(QPrinter& printer, const std::function<void(int sheet)>& sheetDone) {
  preparePrinterSheets(printer);
  QPainter painter;
  if (!report::outputWritable(printer) || !painter.begin(&printer)) return false;
  const Sheet sheet = printerSheet(printer, painter);
  (void)list_.rows().goTop();
  int sheets = 0;
  bool more = true;
  while (more) {
    more = PRINTPAGEBODY(sheet, true) == -1;
    if (sheetDone) sheetDone(++sheets);
    // A new page is begun only when another row follows, so no blank sheet trails the last one.
    if (more) printer.newPage();
  }
  return painter.end();
}

int PagePrintWalker::sheetCount() const {
  xbase::Navigator& rows = list_.rows();
  if (list_.ISEMPTY()) return 0;
  // Counting moves the current row, so its record number is kept to go back to.
  const std::uint32_t remembered = rows.recNo();
  int count = 0;
  for (auto status = rows.goTop(); status.ok() && !rows.eof(); status = rows.skip(1)) ++count;
  (void)rows.goTo(remembered);
  return count;
}

bool printWithProgress(QWidget* owner, PagePrintWalker& walker, QPrinter& printer) {
  // An empty list still prints one sheet, and Qt shows a 0 to 0 range as a busy bar, hence at
  // least 1. The empty button text leaves out the cancel button.
  QProgressDialog progress(texts::text(1073), QString(), 0, std::max(1, walker.sheetCount()), owner);
  progress.setObjectName(QStringLiteral("PRINTPROGRESS"));
  progress.setWindowTitle(QStringLiteral("OrlixDoc"));
  progress.setWindowModality(Qt::WindowModal);
  // Shows the dialog at once instead of after Qt's default delay.
  progress.setMinimumDuration(0);
  progress.setValue(0);
  const bool printed = walker.printAll(printer, [&progress](int sheet) { progress.setValue(sheet); });
  progress.reset();
  return printed;
}

}  // namespace pages
