/*
 * Shows one page of a document at a time by moving the caller's own page list, whose current row
 * decides the label and the image. The constructor builds an outer frame and the controls, places
 * the viewer in the frame and lets POSTINIT find the last page and load the current one. The page
 * buttons move the row and reload; turning and zooming rewrite the image held in TWAINIMG, which
 * is also what gets printed. giveBack returns the list and the windows to the caller, from CLOSE
 * or from the destructor, whichever runs first.
 */
#include "pages/zoom_window.h"

#include "platform/report/preview/run_printer.h"

#include "pages/page_printing.h"
#include "platform/report/preview/report_preview.h"
#include "platform/texts/texts.h"
#include "platform/xbase/date_text.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/progress_dialog.h"
#include "ui/images/pictures.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// In dialog units; ui::dialogRect converts them to pixels. The picture takes the left 413 units
// and the controls the rest.
constexpr QSize kCanvasUnits(526, 304);

// Page numbers compare as numbers: "  1" is page 1.
int pageNumber(const QString& numPagina) {
  // Text that is not a number gives 0, which matches no page numbered from 1.
  return numPagina.trimmed().toInt();
}

// The window of its own that holds the page viewer: closing it closes the
// viewer (which may refuse), and it goes when the viewer goes.
class ZoomFrame : public QWidget {
 public:
  ZoomFrame() : QWidget(nullptr, Qt::Window) {
    // The frame has no parent to delete it, so closing it must; the viewer, its child by then,
    // goes with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  void hold(ZOOMWINDOW* viewer) {
    viewer_ = viewer;
    layout()->addWidget(viewer);
    // Covers the viewer going first: the pointer is cleared before close(), so closeEvent has no
    // viewer left to ask.
    connect(viewer, &QObject::destroyed, this, [this] {
      viewer_ = nullptr;
      close();
    });
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (viewer_ && !viewer_->close()) return event->ignore();
    event->accept();
  }

 private:
  QPointer<ZOOMWINDOW> viewer_;
};

}  // namespace

ZOOMWINDOW::ZOOMWINDOW(QWidget* owner, pages::PageList& pages, const pages::ShownDocument& document,
                       QWidget* caller, std::unique_ptr<pages::PageSource> source)
    : V4_DATAWINDOW(owner, ui::dialogRect(0, 0, kCanvasUnits.width(), kCanvasUnits.height()).size(), nullptr,
                    Qt::FramelessWindowHint),
      pages_(pages),
      document_(document),
      caller_(caller),
      source_(std::move(source)) {
  auto* frame = new ZoomFrame;
  frame_ = frame;
  frame_->setWindowTitle(QStringLiteral("OrlixDoc Zoom"));
  frame_->setWindowIcon(AAICONATRAY());
  ui::setOwner(frame_, owner);
  buildControls();
  frame->hold(this);
  frame_->resize(size());
  // Last, because it fills the controls and centres the frame at its final size.
  POSTINIT();
}

ZOOMWINDOW::~ZOOMWINDOW() {
  // Needed when the viewer is destroyed without passing through CLOSE; after a CLOSE it does
  // nothing.
  giveBack();
}

void ZOOMWINDOW::buildControls() {
  QWidget* surface = SURFACE();
  TWAINIMG = new CCIMAGECONTAINER(surface);
  TWAINIMG->setObjectName(QStringLiteral("TWAINIMG"));
  TWAINIMG->setGeometry(ui::dialogRect(0, 0, 413, 304));
  // The picture is registered for width and height, the controls to its right for X alone.
  REGISTERDYNCONTROL(TWAINIMG, ui::DynAxis::WIDTH);
  REGISTERDYNCONTROL(TWAINIMG, ui::DynAxis::HEIGHT);

  struct ButtonRow {
    const char* name;
    QIcon icon;
    void (ZOOMWINDOW::*handler)();
  };
  // The order of this table sets each button's place in the grid, and the first two entries are
  // also kept as members, so reordering it affects both.
  const ButtonRow buttons[] = {
      {"BUTTONPRECEDENTE", FRECCIASU(), &ZOOMWINDOW::BUTTONPRECEDENTE},
      {"BUTTONPROSSIMA", FRECCIAGIU(), &ZOOMWINDOW::BUTTONPROSSIMA},
      {"BUTTON180", RUOTA180(), &ZOOMWINDOW::BUTTON180},
      {"BUTTON90", RUOTA90(), &ZOOMWINDOW::BUTTON90},
      {"ZOOMMORE", ZOOM_PIU(), &ZOOMWINDOW::ZOOMMORE},
      {"ZOOMLESS", ZOOM_MENO(), &ZOOMWINDOW::ZOOMLESS},
      {"BUTTONSTAMPA", STAMPANTE(), &ZOOMWINDOW::BUTTONSTAMPA},
      {"BUTTONESCI", QIcon(USCITA()), &ZOOMWINDOW::BUTTONESCI},
  };
  QList<QWidget*> followers;
  for (int index = 0; index < 8; ++index) {
    auto* button = new QPushButton(surface);
    button->setObjectName(QString::fromLatin1(buttons[index].name));
    button->setIcon(buttons[index].icon);
    button->setIconSize(QSize(32, 32));
    // Two columns, filled row by row: index 5 (ZOOMLESS) is odd, so x is 471, and its row is 2, so
    // y is 1 + 26 * 2 = 53.
    button->setGeometry(ui::dialogRect(index % 2 == 0 ? 417 : 471, 1 + 26 * (index / 2), 53, 25));
    connect(button, &QPushButton::clicked, this, buttons[index].handler);
    followers << button;
    // Kept because POSTINIT and the page moves switch these two on and off.
    if (index == 0) BUTTONPRECEDENTE_ = button;
    if (index == 1) BUTTONPROSSIMA_ = button;
  }

  const auto label = [&](const QString& text, const QRect& at, const char* name = nullptr) {
    auto* fixed = ui::label(surface, text, at, name);
    followers << fixed;
    return fixed;
  };
  auto* printGroup = new QGroupBox(texts::text(1015), surface);
  printGroup->setObjectName(QStringLiteral("GROUPBOX1"));
  printGroup->setGeometry(ui::dialogRect(416, 104, 107, 35));
  followers << printGroup;
  label(texts::text(1151), ui::dialogRect(420, 115, 14, 10), "FIXEDTEXT2");
  PRINTQTY = new QSpinBox(surface);
  PRINTQTY->setObjectName(QStringLiteral("PRINTQTY"));
  PRINTQTY->setGeometry(ui::dialogRect(436, 113, 30, 12));
  PRINTGDI = new QCheckBox(texts::text(1152), surface);
  PRINTGDI->setObjectName(QStringLiteral("PRINTGDI"));
  PRINTGDI->setGeometry(ui::dialogRect(470, 114, 50, 10));
  PRINTFIT = new QCheckBox(texts::text(1150), surface);
  PRINTFIT->setObjectName(QStringLiteral("PRINTFIT"));
  PRINTFIT->setGeometry(ui::dialogRect(420, 126, 100, 10));
  auto* imageGroup = new QGroupBox(texts::text(1168), surface);
  imageGroup->setObjectName(QStringLiteral("GROUPBOX2"));
  imageGroup->setGeometry(ui::dialogRect(416, 140, 107, 22));
  FITTOPAGE = new QCheckBox(texts::text(1169), surface);
  FITTOPAGE->setObjectName(QStringLiteral("FITTOPAGE"));
  FITTOPAGE->setGeometry(ui::dialogRect(420, 149, 100, 10));
  connect(FITTOPAGE, &QCheckBox::clicked, this, &ZOOMWINDOW::FITTOPAGECLICK);
  followers << PRINTQTY << PRINTGDI << PRINTFIT << imageGroup << FITTOPAGE;

  FTPAGINA = label(QString(), ui::dialogRect(435, 164, 88, 14), "FTPAGINA");
  QFont bold = FTPAGINA->font();
  bold.setBold(true);
  bold.setPointSize(10);
  FTPAGINA->setFont(bold);
  label(texts::text(1055), ui::dialogRect(416, 186, 40, 10), "FIXEDTEXT4");
  pageName_ = label(QString(), ui::dialogRect(458, 186, 65, 10));
  label(texts::text(1302), ui::dialogRect(416, 207, 40, 10), "FIXEDTEXT3");
  FTDATADOC = label(QString(), ui::dialogRect(458, 207, 65, 10), "FTDATADOC");
  label(texts::text(1057), ui::dialogRect(416, 230, 60, 10), "FIXEDTEXT8");
  FTOGGETTO = label(QString(), ui::dialogRect(416, 244, 107, 57), "FTOGGETTO");
  FTOGGETTO->setWordWrap(true);
  FTOGGETTO->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Runs after every control has been added to the list; one created later would not be
  // registered.
  for (QWidget* follower : followers) REGISTERDYNCONTROL(follower, ui::DynAxis::X);
  hookControls();
}

void ZOOMWINDOW::POSTINIT() {
  xbase::Navigator& rows = pages_.rows();
  // Taken before the walk below moves the list; giveBack returns to this row as well.
  startRecord_ = rows.recNo();
  // Stays in force until giveBack, so neither the walk nor later page moves notify.
  pages_.SUSPENDNOTIFICATION();
  (void)rows.goTop();
  while (!rows.eof()) {
    // The total is the page number of the last row, not a count of rows: pages 1, 2 and 5 give
    // "5". An empty list leaves it empty.
    pageCount_ = pages_.NUMPAGINA();
    // A failed move might never reach the end, so it stops the loop.
    if (!rows.skip().ok()) break;
  }
  (void)rows.goTo(startRecord_);
  setPageLabel();
  const int page = pageNumber(pages_.NUMPAGINA());
  BUTTONPRECEDENTE_->setEnabled(page != 1);
  // On page 2 of 3 both buttons are enabled; a document with page 1 alone disables both.
  BUTTONPROSSIMA_->setEnabled(page != pageNumber(pageCount_) && pageNumber(pageCount_) != 1);
  showPage();
  FTDATADOC->setText(xbase::dtoc(document_.DATADOC));
  FTOGGETTO->setText(document_.OGGETTO.trimmed());
  PRINTQTY->setRange(1, 10);
  PRINTQTY->setValue(1);
  // Centred at the top of the screen, its title bar on the screen.
  if (const QScreen* screen = frame_->screen()) {
    const QRect area = screen->availableGeometry();
    frame_->move(area.left() + (area.width() - frame_->frameGeometry().width()) / 2, area.top());
    ui::fitOnScreen(frame_);
  }
}

QPrinter& ZOOMWINDOW::printer() {
  // Set up once, so later prints in this window share the same settings.
  if (printer_) return *printer_;
  printer_ = std::make_unique<QPrinter>();
  // The printing device: the run's printer, as the page set-up left it.
  report::startFromRunPrinter(*printer_);
  printer_->setDocName(QStringLiteral("Print OrlixDoc"));
  return *printer_;
}

QString ZOOMWINDOW::pageLabel() const {
  return FTPAGINA->text();
}

void ZOOMWINDOW::setPageLabel() {
  // Both values go in with one arg() call, so a percent sign in the first is not taken for a
  // marker.
  FTPAGINA->setText(QStringLiteral("Pag. %1/%2").arg(pages_.NUMPAGINA(), pageCount_));
}

void ZOOMWINDOW::showPage() {
  const QString name = pages_.NOMEFILE();
  QImage image;
  // A name without a stored file skips the progress window and leaves the image null. The
  // container still receives it, so the previous page does not stay on view under the new label.
  if (!source_->storedFile(name).isEmpty()) {
    PROGRESS progress(this);
    progress.show();
    // Lets the progress window paint before the load blocks. User input is held back, so a second
    // click cannot start another page move halfway through.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    image = pages::loadPageImage(*source_, name);
  }
  TWAINIMG->setIMAGE(image);
  pageName_->setText(name.trimmed());
}

void ZOOMWINDOW::BUTTONPRECEDENTE() {
  xbase::Navigator& rows = pages_.rows();
  (void)rows.skip(-1);
  const bool atTop = rows.bof();
  // Moving back from the first row leaves the list before its start; goTop returns it to a real
  // row before the label and the image are read.
  if (atTop) (void)rows.goTop();
  setPageLabel();
  BUTTONPROSSIMA_->setEnabled(true);
  if (pageNumber(pages_.NUMPAGINA()) == 1 || atTop) BUTTONPRECEDENTE_->setEnabled(false);
  showPage();
}

void ZOOMWINDOW::BUTTONPROSSIMA() {
  xbase::Navigator& rows = pages_.rows();
  (void)rows.skip(1);
  bool atEnd = rows.eof();
  if (atEnd) {
    (void)rows.goBottom();
  } else {
    // The list reports its end when no row follows this one.
    (void)rows.skip(1);
    // Looks one row ahead to learn whether the button still has somewhere to go. With four rows,
    // moving from row 3 lands on row 4, the look ahead meets the end, and the list settles on row
    // 4 with the button disabled.
    atEnd = rows.eof();
    (void)rows.skip(-1);
    if (atEnd) (void)rows.goBottom();
  }
  setPageLabel();
  BUTTONPRECEDENTE_->setEnabled(true);
  // Either sign is enough: the known last number, or no row left to move to.
  if (pageNumber(pages_.NUMPAGINA()) == pageNumber(pageCount_) || atEnd) BUTTONPROSSIMA_->setEnabled(false);
  showPage();
}

// Turning and zooming write straight into the container's image rather than through setIMAGE, so
// the repaint and the scroll bars for the new size have to be requested here.
void ZOOMWINDOW::afterImageChange() {
  TWAINIMG->FORCEDRAWBACKGROUND();
  TWAINIMG->viewport()->update();
  TWAINIMG->VALIDATESCROLLBARS();
}

void ZOOMWINDOW::turn(int degrees) {
  if (!TWAINIMG->ISVALID()) return;
  QImage& image = TWAINIMG->image();
  // Changes the image in memory only; moving to another page and back reads it afresh. A quarter
  // turn swaps width and height.
  image = image.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
  afterImageChange();
}

void ZOOMWINDOW::BUTTON90() {
  turn(90);
}
void ZOOMWINDOW::BUTTON180() {
  turn(180);
}

void ZOOMWINDOW::zoom(bool in) {
  if (!TWAINIMG->ISVALID()) return;
  // Pending repaints run before the scaling, without letting another click in.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QImage& image = TWAINIMG->image();
  // A third of the current size, in whole pixels: 900 grows to 1200, but 1200 shrinks to 800, so
  // zooming in and then out does not return to the start. Each step also rescales the already
  // scaled image.
  const int width = in ? image.width() + image.width() / 3 : image.width() - image.width() / 3;
  const int height = in ? image.height() + image.height() / 3 : image.height() - image.height() / 3;
  // The product is taken in 64 bits so that it cannot overflow an int. A 9000 x 6000 image would
  // grow to 12000 x 8000, 96 million pixels, so the request is ignored and the image stays as it
  // is.
  if (width < 1 || height < 1 || qint64(width) * height > kLargestZoomPixels) return;
  image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  afterImageChange();
}

void ZOOMWINDOW::ZOOMMORE() {
  zoom(true);
}
void ZOOMWINDOW::ZOOMLESS() {
  zoom(false);
}

void ZOOMWINDOW::FITTOPAGECLICK() {
  TWAINIMG->setSTREATCHON(FITTOPAGE->isChecked());
}

void ZOOMWINDOW::BUTTONSTAMPA() {
  // "Usa GDI" has no meaning here; the copies are the printer's or repeated.
  if (!TWAINIMG->ISVALID()) return;
  // A copy of its own, with turns and zooms included, so the print does not depend on what the
  // container holds later.
  const QImage page = TWAINIMG->IMAGE().copy();
  const auto print = [&](QPrinter& target) {
    pages::preparePrinterSheets(target);
    if (!pages::printImage(target, page, PRINTFIT->isChecked(), PRINTQTY->value()))
      report::tellPrintNotStarted(target);
  };
  // A printer already given an output file is used even when no printer is installed, so nothing
  // is asked.
  if (!pages::noPrinter() || !printer().outputFileName().isEmpty()) return print(printer());
  // No printer: the page goes into a PDF file the user names, asked at each print.
  const QString file = pages::askPdfFile(frame_, QStringLiteral("Print OrlixDoc.pdf"));
  // No name chosen means no print.
  if (file.isEmpty()) return;
  QPrinter pdf(QPrinter::HighResolution);
  pdf.setOutputFormat(QPrinter::PdfFormat);
  pdf.setOutputFileName(file);
  // The PDF takes its page layout and document name from the run's printer, so the page set-up
  // applies here too.
  pdf.setPageLayout(printer().pageLayout());
  pdf.setDocName(printer().docName());
  print(pdf);
}

void ZOOMWINDOW::BUTTONESCI() {
  close();
}

void ZOOMWINDOW::CLOSE() {
  // Before the base class closes the window, so the list and the other windows are already
  // restored by then.
  giveBack();
  V4_DATAWINDOW::CLOSE();
}

// The list back on its row with its notifications, the windows enabled: once.
void ZOOMWINDOW::giveBack() {
  if (closed_) return;
  closed_ = true;
  (void)pages_.rows().goTo(startRecord_);
  // The row is restored while notifications are still suspended; listeners then get a single
  // change notice with the list back in place.
  pages_.RESETNOTIFICATION();
  pages_.NOTIFYFILECHANGE();
  if (QWidget* mainWindow = OWNER()) mainWindow->setEnabled(true);
  // The caller may have been destroyed meanwhile; the guarded pointer is null then.
  if (caller_) caller_->setEnabled(true);
}

ZOOMWINDOW* GESTZOOM(QWidget* mainWindow, pages::PageList& pages, const pages::ShownDocument& document,
                     QWidget* caller, std::unique_ptr<pages::PageSource> source) {
  if (!source) source = std::make_unique<pages::ArchivePageSource>(pages::ArchivePageSource::ofProgram());
  // The returned viewer belongs to its frame, which deletes it on closing, so the caller must not
  // delete it.
  auto* viewer = new ZOOMWINDOW(mainWindow, pages, document, caller, std::move(source));
  // Enabled again by giveBack.
  if (mainWindow) mainWindow->setEnabled(false);
  viewer->frame()->show();
  return viewer;
}
