#pragma once

// DWPRINTDOCUMENTS: prints every page of one document, one page image per
// sheet, on the printer and paper the user picks, fitted to the sheet or at
// the image's own size, with an optional preview of one sheet at a time.
// The document form and the explorer open it modally over a page list and
// the page source of their program; the viewer program's variant has no
// printer choice and no PDF hint (Options).
//
// Printers are the system's, sorted, with the default selected, and "PDF",
// which writes a PDF file the user names. The paper sizes are the default
// printer's, or the single blank entry "    " that leaves the printer's own.

#include "pages/image_container.h"
#include "pages/page_list.h"
#include "pages/page_printing.h"
#include "pages/page_source.h"
#include "ui/framework/data_dialog.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;

class DWPRINTDOCUMENTS : public V4_EXTDATADIALOG {
  Q_OBJECT
 public:
  struct Options {
    bool printerChoice = true;  // MYPRINTERS and the PDF hint (the main program)
  };
  // The entry of MYPRINTERS that writes a PDF file.
  static const QString kPdfPrinter;

  DWPRINTDOCUMENTS(QWidget* owner, pages::PageList& pages, pages::PageSource& source, Options options);
  DWPRINTDOCUMENTS(QWidget* owner, pages::PageList& pages, pages::PageSource& source)
      : DWPRINTDOCUMENTS(owner, pages, source, Options()) {}

  // The controls' values (access and assign).
  QString MYPRINTERS() const;
  void setMYPRINTERS(const QString& printer);
  // The chosen paper size: its QPageSize id + 1, 0 for the blank entry.
  int COMBOBOX1() const;
  void setCOMBOBOX1(int paperSize);
  bool FITTOPAGE() const;
  void setFITTOPAGE(bool on);
  bool ANTEPRIMA() const;
  void setANTEPRIMA(bool on);

  // The print button: the preview or the print, the page list put back on
  // its row with its notifications resumed.
  void STAMPA();
  void ENDWINDOW() { reject(); }

  // The report writer's two callbacks over this dialog's walk.
  int PRINTPAGEBODY(const pages::Sheet& sheet, bool draw) { return walker_.PRINTPAGEBODY(sheet, draw); }
  int PRINTSETPAGE(int currentPage, int page) { return walker_.PRINTSETPAGE(currentPage, page); }

  // Where the PDF entry writes: asks the user by default; empty cancels.
  void setPdfFileChooser(std::function<QString()> chooser) { choosePdfFile_ = std::move(chooser); }
  // Shows the preview (by default the sheet-by-sheet preview window).
  void setPreviewRunner(std::function<void(QPrinter&)> runner) { runPreview_ = std::move(runner); }

  QComboBox* myPrinters() const { return printers_; }
  QComboBox* paperSizes() const { return papers_; }

 private:
  void POSTINIT();
  bool preparePrinter(QPrinter& printer);
  void showPreview(QPrinter& printer);

  pages::PageList& pages_;
  pages::PageSource& source_;
  pages::PagePrintWalker walker_;
  Options options_;
  QComboBox* printers_ = nullptr;
  QComboBox* papers_ = nullptr;
  QCheckBox* fitToPage_ = nullptr;
  QCheckBox* preview_ = nullptr;
  std::function<QString()> choosePdfFile_;
  std::function<void(QPrinter&)> runPreview_;
  bool pdfFileRefused_ = false;
};

namespace pages {

// The preview: one sheet at a time, drawn by the walk into an image at the
// screen's resolution and shown fitted in an image container.
class PrintPreview : public QDialog {
  Q_OBJECT
 public:
  PrintPreview(QWidget* owner, PagePrintWalker& walker, QPrinter& printer);

  int currentPage() const { return page_; }
  void showPage(int page);
  const QImage& sheetImage() const { return container_->IMAGE(); }

 private:
  PagePrintWalker& walker_;
  QPrinter& printer_;
  CCIMAGECONTAINER* container_ = nullptr;
  QLabel* label_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  int page_ = 0;
  bool atEnd_ = false;
};

}  // namespace pages
