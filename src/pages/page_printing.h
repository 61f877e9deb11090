#pragma once

// How a page image goes onto a sheet, and the sheet-by-sheet walk over a page
// list that DWPRINTDOCUMENTS prints and previews. Sheets have no margins: a
// fitted page is stretched over the whole sheet, any other is drawn at its
// own size (after its resolution, 96 dpi when it has none) at the top left.

#include "pages/page_list.h"
#include "pages/page_source.h"

#include <QImage>
#include <QRect>

#include <functional>

class QPainter;
class QPrinter;
class QWidget;

namespace pages {

// Where a print goes when the run has no printer: into a PDF file the user
// names. Every print road of the programs asks through here, so none writes
// a file the user did not choose nor prints into nothing in silence.
bool noPrinter();
// Asks for the PDF file in a save dialog over `owner` that proposes
// `proposedName` in the user's documents folder (the home folder when there
// is none); empty when the user gave up.
QString askPdfFile(QWidget* owner, const QString& proposedName);
// How askPdfFile asks: given the proposed full path, the chosen one (tests
// put their own); an empty function restores the save dialog.
using PdfFileAsker = std::function<QString(QWidget* owner, const QString& proposedPath)>;
void setPdfFileAsker(PdfFileAsker asker);

// One sheet to draw on: the painter, the sheet in the painter's
// coordinates and the device's resolution.
struct Sheet {
  QPainter* painter = nullptr;
  QRect area;
  int dpi = 96;
};

// The sheet of a printer whose pages have no margins (full page, margins 0).
Sheet printerSheet(QPrinter& printer, QPainter& painter);
void preparePrinterSheets(QPrinter& printer);

void drawPageImage(const Sheet& sheet, const QImage& image, bool fit);

// Prints one image on `copies` sheets; the copies are the printer's own
// where it makes them, else repeated here (PDF). False when the printer could
// not be started.
bool printImage(QPrinter& printer, const QImage& image, bool fit, int copies);

// The text of a sheet whose page file is missing: "FILE NOT FOUND  " + name.
QString missingPageText(const QString& storedName);

class PagePrintWalker {
 public:
  PagePrintWalker(PageList& list, PageSource& source) : list_(list), source_(source) {}

  void setFit(bool on) { fit_ = on; }
  bool fit() const { return fit_; }

  // PRINTPAGEBODY: with `draw` and a list that is not empty, the current page
  // onto the sheet (or the missing-page line); then the next row. -2 when the
  // list is at its end after that, else -1.
  int PRINTPAGEBODY(const Sheet& sheet, bool draw);
  // PRINTSETPAGE: positions the list on sheet `page` of the walk, counting
  // from the sheet drawn last (`currentPage`) or from the first row; answers
  // the sheet reached (at most the last).
  int PRINTSETPAGE(int currentPage, int page);

  // Prints every row from the first, one sheet each; an empty list prints
  // the one blank sheet its preview shows, so the file the user named is
  // written. False when the printer could not be started. `sheetDone`, when
  // given, hears of each sheet printed (1, 2, ...).
  bool printAll(QPrinter& printer, const std::function<void(int sheet)>& sheetDone = {});
  // The rows of the list (the walk's sheets).
  int sheetCount() const;

 private:
  PageList& list_;
  PageSource& source_;
  bool fit_ = true;
};

// printAll with "Stampa in corso..." and the sheets done shown over `owner`
// while it runs.
bool printWithProgress(QWidget* owner, PagePrintWalker& walker, QPrinter& printer);

}  // namespace pages
