/*
 * Lets the user pick printer, paper, fit and preview for a document, and sends its pages to a
 * printer, a PDF file or the screen. The constructor builds the controls and POSTINIT fills them
 * from the run's printer; STAMPA then has preparePrinter turn their values into a configured
 * QPrinter, which goes to the preview or straight to the print. Both roads share one walker over
 * the page list, so STAMPA remembers the current row, suspends the list's notifications and
 * returns to that row before they resume.
 */
#include "pages/print_documents.h"

#include "platform/report/preview/report_preview.h"
#include "platform/report/preview/run_printer.h"

#include "platform/texts/texts.h"
#include "ui/framework/dialog_units.h"
#include "ui/images/pictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// The printer list holds plain texts, so preparePrinter recognises this entry by comparing the
// selected text with it.
const QString DWPRINTDOCUMENTS::kPdfPrinter = QStringLiteral("PDF");

DWPRINTDOCUMENTS::DWPRINTDOCUMENTS(QWidget* owner, pages::PageList& pages, pages::PageSource& source,
                                   Options options)
    : V4_EXTDATADIALOG(owner), pages_(pages), source_(source), walker_(pages, source), options_(options) {
  setWindowTitle(texts::text(1015));
  setModal(true);
  // Without the printer list the controls below it move up 17 units: the paper box goes from 20 to
  // 3, the place the hidden list would take.
  const int top = options_.printerChoice ? 0 : -17;
  resize(ui::dialogRect(0, 0, 157, options_.printerChoice ? 145 : 97).size());

  printers_ = new QComboBox(this);
  printers_->setObjectName(QStringLiteral("MYPRINTERS"));
  printers_->setGeometry(ui::dialogRect(20, 3, 120, 12));
  printers_->setVisible(options_.printerChoice);
  papers_ = new QComboBox(this);
  papers_->setObjectName(QStringLiteral("COMBOBOX1"));
  papers_->setGeometry(ui::dialogRect(20, 20 + top, 120, 12));
  fitToPage_ = new QCheckBox(texts::text(1150), this);
  fitToPage_->setObjectName(QStringLiteral("FITTOPAGE"));
  fitToPage_->setGeometry(ui::dialogRect(20, 41 + top, 106, 11));
  preview_ = new QCheckBox(texts::text(1153), this);
  preview_->setObjectName(QStringLiteral("ANTEPRIMA"));
  preview_->setGeometry(ui::dialogRect(20, 58 + top, 106, 11));
  if (options_.printerChoice) {
    auto* hint = new QLabel(texts::text(1212), this);
    hint->setObjectName(QStringLiteral("FIXEDTEXT1"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setGeometry(ui::dialogRect(8, 74, 140, 26));
  }
  auto* print = new QPushButton(this);
  print->setObjectName(QStringLiteral("STAMPA"));
  print->setIcon(STAMPANTE());
  print->setIconSize(QSize(32, 32));
  print->setGeometry(ui::dialogRect(20, options_.printerChoice ? 108 : 61, 53, 25));
  auto* close = new QPushButton(this);
  close->setObjectName(QStringLiteral("ENDWINDOW"));
  close->setIcon(QIcon(USCITA()));
  close->setIconSize(QSize(32, 32));
  close->setGeometry(ui::dialogRect(86, options_.printerChoice ? 108 : 61, 54, 25));

  connect(print, &QPushButton::clicked, this, &DWPRINTDOCUMENTS::STAMPA);
  connect(close, &QPushButton::clicked, this, &DWPRINTDOCUMENTS::ENDWINDOW);
  choosePdfFile_ = [this] { return pages::askPdfFile(this, QStringLiteral("OrlixDoc.pdf")); };
  // The preview borrows the walker and the caller's printer by reference. exec blocks until the
  // window closes, so the printer local to STAMPA outlives it.
  runPreview_ = [this](QPrinter& printer) {
    pages::PrintPreview preview(this, walker_, printer);
    preview.exec();
  };
  POSTINIT();
}

// Fills the controls, so the constructor calls it only after creating them all.
void DWPRINTDOCUMENTS::POSTINIT() {
  setFITTOPAGE(true);
  setANTEPRIMA(true);
  // The device is the run's printer, as the page set-up left it.
  const QPrinter& run = report::runPrinter();
  const QPrinterInfo device(run);
  const QList<QPageSize> sizes = device.isNull() ? QList<QPageSize>() : device.supportedPageSizes();
  if (sizes.isEmpty()) {
    // The value 0 stands for no paper choice: COMBOBOX1 returns it and preparePrinter then sets no
    // page size.
    papers_->addItem(QStringLiteral("    "), 0);
  } else {
    // QPageSize ids start at 0, so each is stored plus one to keep 0 free for the blank entry: id
    // 0 is kept as 1 and preparePrinter takes the one off again.
    for (const QPageSize& size : sizes) papers_->addItem(size.name(), int(size.id()) + 1);
    setCOMBOBOX1(int(run.pageLayout().pageSize().id()) + 1);
  }
  QStringList names = QPrinterInfo::availablePrinterNames();
  // Added before the sort, so it stands at its alphabetical place among the printers.
  names << kPdfPrinter;
  std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
  printers_->addItems(names);
  // Selecting looks the name up in the list, so this has to follow addItems.
  setMYPRINTERS(device.isNull() ? kPdfPrinter : device.printerName());
}

QString DWPRINTDOCUMENTS::MYPRINTERS() const {
  return printers_->currentText();
}
void DWPRINTDOCUMENTS::setMYPRINTERS(const QString& printer) {
  // findText gives -1 for an unknown name, which becomes 0: the first entry is selected instead of
  // none.
  printers_->setCurrentIndex(std::max(0, printers_->findText(printer)));
}
int DWPRINTDOCUMENTS::COMBOBOX1() const {
  return papers_->currentData().toInt();
}
void DWPRINTDOCUMENTS::setCOMBOBOX1(int paperSize) {
  // A size the list lacks selects the first entry, as with an unknown printer.
  papers_->setCurrentIndex(std::max(0, papers_->findData(paperSize)));
}
bool DWPRINTDOCUMENTS::FITTOPAGE() const {
  return fitToPage_->isChecked();
}
void DWPRINTDOCUMENTS::setFITTOPAGE(bool on) {
  fitToPage_->setChecked(on);
}
bool DWPRINTDOCUMENTS::ANTEPRIMA() const {
  return preview_->isChecked();
}
void DWPRINTDOCUMENTS::setANTEPRIMA(bool on) {
  preview_->setChecked(on);
}

// Sets up the printer from the dialog's values and answers whether it can be used. False has two
// causes, which STAMPA tells apart by pdfFileRefused_; the flag is cleared first so that an
// earlier cancel does not silence a later failure.
bool DWPRINTDOCUMENTS::preparePrinter(QPrinter& printer) {
  pdfFileRefused_ = false;
  // With the printer list the user's pick decides; without it, PDF is used only when the run's
  // printer names no system printer.
  const bool toPdf =
      options_.printerChoice ? MYPRINTERS() == kPdfPrinter : QPrinterInfo(report::runPrinter()).isNull();
  if (toPdf) {
    const QString file = choosePdfFile_ ? choosePdfFile_() : QString();
    pdfFileRefused_ = file.isEmpty();
    if (file.isEmpty()) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
  }
  report::startFromRunPrinter(printer);
  // Set after the run printer's settings have been taken over, so that the user's pick has the
  // last word; the paper size below follows for the same reason.
  if (!toPdf && options_.printerChoice) printer.setPrinterName(MYPRINTERS());
  if (COMBOBOX1() > 0) printer.setPageSize(QPageSize(QPageSize::PageSizeId(COMBOBOX1() - 1)));
  printer.setDocName(QStringLiteral("OrlixDoc"));
  printer.setCreator(QStringLiteral("OrlixDoc"));
  pages::preparePrinterSheets(printer);
  return printer.isValid();
}

void DWPRINTDOCUMENTS::STAMPA() {
  xbase::Navigator& rows = pages_.rows();
  // Taken before anything moves the list; the same record number is given to goTo at the end.
  const std::uint32_t remembered = rows.recNo();
  {
    // Lives until the inner block closes, which is after goTo, so the row is already back when
    // notifications resume.
    pages::SuspendedNotifications suspended(pages_);
    QPrinter printer(QPrinter::HighResolution);
    if (preparePrinter(printer)) {
      // The walker is kept from one press to the next, so the fit is set afresh for each run.
      walker_.setFit(FITTOPAGE());
      (void)rows.goTop();
      // With the preview on, nothing is printed from here: the preview's own print button does it
      // with the same printer and walker.
      if (ANTEPRIMA()) {
        runPreview_(printer);
      } else if (!pages::printWithProgress(this, walker_, printer)) {
        report::tellPrintNotStarted(printer);
      }
    } else if (!pdfFileRefused_) {
      // A printer that is not valid; a PDF file the user did not name is no fault.
      report::tellPrintNotStarted(printer);
    }
    (void)rows.goTo(remembered);
  }
}

namespace pages {

// Keeps references to the walker and printer, which must both outlive the window.
PrintPreview::PrintPreview(QWidget* owner, PagePrintWalker& walker, QPrinter& printer)
    : QDialog(owner), walker_(walker), printer_(printer) {
  setWindowTitle(QStringLiteral("OrlixDoc"));
  container_ = new CCIMAGECONTAINER(this);
  container_->setIMAGEFIT(true);
  label_ = new QLabel(this);
  previous_ = new QPushButton(FRECCIASU(), QString(), this);
  next_ = new QPushButton(FRECCIAGIU(), QString(), this);
  auto* print = new QPushButton(STAMPANTE(), texts::text(1015), this);
  auto* close = new QPushButton(QIcon(USCITA()), QString(), this);
  auto* buttons = new QHBoxLayout;
  for (QWidget* widget : std::initializer_list<QWidget*>{previous_, next_, label_, print, close})
    buttons->addWidget(widget);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(container_, 1);
  resize(600, 800);

  connect(previous_, &QPushButton::clicked, this, [this] { showPage(page_ - 1); });
  connect(next_, &QPushButton::clicked, this, [this] { showPage(page_ + 1); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(print, &QPushButton::clicked, this, [this] {
    // The window closes after printing whether or not the print started; a failure is told first,
    // while the preview is still open.
    if (!printWithProgress(this, walker_, printer_)) report::tellPrintNotStarted(printer_);
    accept();
  });
  // Comes last because showPage writes to the container, label and buttons. page_ is still 0 here,
  // so the walker is asked to go from page 0 to page 1.
  showPage(1);
}

// Moves the walker to the page, draws it on a white sheet and updates the label and arrows. The
// page shown is the one the walker reached, which need not be the one asked for.
void PrintPreview::showPage(int page) {
  const int reached = walker_.PRINTSETPAGE(page_, std::max(1, page));
  constexpr int kScreenDpi = 96;
  // The whole paper, margins included, at 96 dots per inch: an A4 portrait sheet becomes about 794
  // by 1123 pixels.
  QImage sheetImage(printer_.pageLayout().fullRectPixels(kScreenDpi).size(), QImage::Format_RGB32);
  sheetImage.fill(Qt::white);
  QPainter painter(&sheetImage);
  const int result = walker_.PRINTPAGEBODY({&painter, sheetImage.rect(), kScreenDpi}, true);
  // Drawing ends before the image is handed to the container, since a QImage with an active
  // painter cannot share its data with a copy.
  painter.end();
  page_ = reached;
  // A result of -2 from the walker is taken as the last sheet and disables the next button.
  atEnd_ = result == -2;
  container_->setIMAGE(sheetImage);
  label_->setText(QStringLiteral("Pag. %1").arg(page_));
  previous_->setEnabled(page_ > 1);
  next_->setEnabled(!atEnd_);
}

}  // namespace pages
