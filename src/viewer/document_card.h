#pragma once

// The viewer's ARCHEDITWINDOW: one document of the disc in a single
// read-only card: title, dates, done flag, reference, protocol code, the
// page list with a preview of the current page, the attached file (where it
// was entered, or the archive's copy on the disc) and the web address. From
// it the user opens the page window, opens a page or the attached file with
// its program, exports the current page file and prints the pages. Nothing
// is written: pages are read in place from the disc, and every field is
// read-only. The card is its own window, not a subclass of the document
// form; it shares the form page tab's read-only half (archive::PageView).

#include "archive/page_grid.h"
#include "archive/page_view.h"
#include "data/arrayservers.h"
#include "ui/framework/edit_window.h"

#include <QPointer>

#include <functional>

class CCIMAGECONTAINER;
class FILESLE;
class PICTURESLE;
class SLE_CAL;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace data {
class DOCUMENTI;
}

namespace viewer {

// The attached file's recorded path: the first line of PATHDBF, without
// leading and trailing blanks.
QString recordedPath(const QString& pathdbf);

// The grid's context menu texts and commands live with the explorer; the
// card is made for "MODIFICA" (a record shown) or any other mode (empty).
class ARCHEDITWINDOW : public V4_DATAWINDOW {
  Q_OBJECT
 public:
  // `documents` stands on the document (null: the card opens its own table);
  // `caller` is enabled again when the card closes.
  ARCHEDITWINDOW(QWidget* owner, data::DOCUMENTI* documents, const QString& mode, QWidget* caller);
  ~ARCHEDITWINDOW() override;

  void GETDATA();
  // Shows the page list's current page: preview and page buttons.
  void VEDETIF();
  void BUTTONZOOM();
  void BUTTONZOOM1();
  void BUTTONZOOM2();
  void SAVEASFILE();
  void STAMPA();
  void VIEWATT();
  void RUNEXECUTABLE1();
  // The view choice changed ("1" recorded path, "2" the archive's copy).
  void viewChoiceClicked();
  void SETDOCUMENTICON(const QString& path);
  void BUTTONESCI() { close(); }
  void CLOSE() override;

  // The value of TIPOVIEWER: "1" or "2".
  QString TIPOVIEWER() const;
  // The current page's file on the disc; empty when missing or not plain.
  QString currentPageFile() const;

  // Where "Esporta File" writes: the Save-As dialog by default; empty cancels.
  void setSaveAsChooser(std::function<QString(const QString& proposedName)> chooser) {
    pageView_->setSaveAsChooser(std::move(chooser));
  }

  QString CMODO;
  QString CATTACHEDFILEPATHNAME;
  QString CATTACHEDFILEPATHNAMENET;
  data::TEMPIMMAGINI ODBTEMPIMMAGINI;
  archive::FormPageList pageList{ODBTEMPIMMAGINI};

  QPlainTextEdit* MOGGETTO = nullptr;
  SLE_CAL* MSCADENZA = nullptr;
  QCheckBox* MESEGUITA = nullptr;
  SLE_CAL* MDATADOC = nullptr;
  QPushButton* SAVEASFILE_ = nullptr;
  QPushButton* STAMPA_ = nullptr;
  QPushButton* BUTTONZOOM_ = nullptr;
  QPushButton* BUTTONZOOM1_ = nullptr;
  MYNOTIFYBBROWSER* BBROWSERIMM = nullptr;
  QButtonGroup* TIPOVIEWER_ = nullptr;
  QRadioButton* LOCALFILE = nullptr;
  QRadioButton* BACKUPFILE = nullptr;
  QPushButton* VIEWATT_ = nullptr;
  QPushButton* BUTTONESCI_ = nullptr;
  FILESLE* FILEPATHSLE = nullptr;
  CCIMAGECONTAINER* TWAINIMG = nullptr;
  PICTURESLE* MWEBURL = nullptr;
  QPushButton* BUTTONZOOM2_ = nullptr;
  QLabel* TXTCODICE = nullptr;
  PICTURESLE* MNSRIFERIM = nullptr;

 private:
  void buildControls();
  void POSTINIT();

  QPointer<QWidget> caller_;
  data::DOCUMENTI* documents_;
  std::unique_ptr<data::DOCUMENTI> ownDocuments_;
  QString code_;
  std::unique_ptr<archive::PageView> pageView_;
  bool closed_ = false;
};

}  // namespace viewer
