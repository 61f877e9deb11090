#pragma once

// ZOOMWINDOW: the pages of one document one at a time at full size, with
// previous and next page, quarter and half turns, zoom in and out by a
// third, stretch to the width, and printing of the page as shown. It browses
// the caller's page list (moving in it moves the form's current page) and
// reads each page through the page source it is given: the archive's
// decrypting source in the main program, the disc's plain folder in the
// viewer. While it is open the main window and the caller are disabled and
// the list's notifications are suspended; closing undoes all three and puts
// the list back on the row it was on.
//
// It is a data window in a window of its own, application-modal, opened by
// GESTZOOM.

#include "pages/image_container.h"
#include "pages/page_list.h"
#include "pages/page_source.h"
#include "platform/xbase/value.h"
#include "ui/framework/edit_window.h"

#include <QPointer>
#include <QPrinter>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace pages {

// The document whose pages the window shows, as the window that opens it
// holds it: the form's own date and title (a new document has no record
// yet, and a change may not be stored yet).
struct ShownDocument {
  xbase::Date DATADOC;
  QString OGGETTO;
};

}  // namespace pages

class ZOOMWINDOW : public V4_DATAWINDOW {
  Q_OBJECT
 public:
  // Zoom in stops before an image would exceed this many pixels.
  static constexpr qint64 kLargestZoomPixels = 64LL * 1000 * 1000;

  // `document`: the date and title shown beside the page; `caller` is
  // enabled again on close.
  ZOOMWINDOW(QWidget* owner, pages::PageList& pages, const pages::ShownDocument& document, QWidget* caller,
             std::unique_ptr<pages::PageSource> source);
  ~ZOOMWINDOW() override;

  void BUTTONPRECEDENTE();
  void BUTTONPROSSIMA();
  void BUTTON180();
  void BUTTON90();
  void ZOOMMORE();
  void ZOOMLESS();
  void BUTTONSTAMPA();
  void BUTTONESCI();
  // The "Adatta a finestra" box: stretch the image to the control's width.
  void FITTOPAGECLICK();
  void CLOSE() override;

  // The window of its own that holds this data window.
  QWidget* frame() const { return frame_; }
  // The printer the page goes to: the run's printer. With no printer each
  // print asks for the PDF file it writes (unless this printer was given a
  // file). Looked up at the first use, not when the window opens: only
  // printing needs it.
  QPrinter& printer();
  // The page shown, as the container holds it.
  const QImage& shownImage() const { return TWAINIMG->IMAGE(); }
  QString pageLabel() const;

  CCIMAGECONTAINER* TWAINIMG = nullptr;
  QPushButton* BUTTONPRECEDENTE_ = nullptr;
  QPushButton* BUTTONPROSSIMA_ = nullptr;
  QSpinBox* PRINTQTY = nullptr;
  QCheckBox* PRINTGDI = nullptr;
  QCheckBox* PRINTFIT = nullptr;
  QCheckBox* FITTOPAGE = nullptr;

 private:
  void buildControls();
  void POSTINIT();
  void showPage();
  void setPageLabel();
  void turn(int degrees);
  void zoom(bool in);
  void afterImageChange();
  void giveBack();

  pages::PageList& pages_;
  pages::ShownDocument document_;
  QPointer<QWidget> caller_;
  std::unique_ptr<pages::PageSource> source_;
  QWidget* frame_ = nullptr;
  std::uint32_t startRecord_ = 0;
  QString pageCount_;
  QLabel* FTPAGINA = nullptr;
  QLabel* pageName_ = nullptr;
  QLabel* FTDATADOC = nullptr;
  QLabel* FTOGGETTO = nullptr;
  std::unique_ptr<QPrinter> printer_;
  bool closed_ = false;
};

// MAINWINDOW:GESTZOOM: opens ZOOMWINDOW over the page list for the main
// window given (the main program's or the viewer's), disables that main
// window and shows the viewer. The archive's page source when none is given.
ZOOMWINDOW* GESTZOOM(QWidget* mainWindow, pages::PageList& pages, const pages::ShownDocument& document,
                     QWidget* caller, std::unique_ptr<pages::PageSource> source = {});
