#pragma once

// ARCHEDITWINDOW: the document form, in which one document is entered
// ("INSERIMENTO") or changed ("MODIFICA"): the catalogue fields above, and a
// tab control with the page images (TAB1DOCUMENTI), the attached file
// (TAB2DOCUMENTI) and the web address (TAB3DOCUMENTI). A new document's
// protocol number is reserved as the form opens and given back when the
// insert is abandoned while still the last one issued; storing goes through
// the DocumentStore. The page tab shows its pages through archive::PageView,
// which the document viewer's card shares.

#include "archive_core/document_store.h"
#include "data/category_lists.h"
#include "archive/document_fields.h"
#include "archive/page_grid.h"
#include "archive/page_view.h"
#include "archive/scanner_settings.h"
#include "archive/subjects_window.h"
#include "archive/word_picker.h"
#include "pages/listener_target.h"
#include "pages/page_store.h"
#include "pages/scan_session.h"
#include "services/held_for_change.h"
#include "ui/framework/page_window.h"

#include <QPointer>

#include <memory>
#include <optional>

class CCIMAGECONTAINER;
class FILESLE;
class PICTURESLE;
class SLE_CAL;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class ARCHEDITWINDOW;

namespace archive {

// What a window that opens a new document tells the form: the category
// prefix of its tree's selected item (empty for the root, 3, 6 or 9
// characters), nothing when no item is selected. The explorer implements it.
class DocumentFormCaller {
 public:
  virtual ~DocumentFormCaller() = default;
  virtual std::optional<QString> selectedCategoryPrefix() const = 0;
  // The page table the caller keeps open, for the form to read and store
  // its rows through (the caller waits while its form is open); null for
  // none, and the form opens its own.
  virtual data::IMMAGINI* keptPageRows() { return nullptr; }
};

}  // namespace archive

// The page-images tab.
class TAB1DOCUMENTI : public V4_PAGEDATAWINDOW, public pages::PageStoreOwner {
  Q_OBJECT
 public:
  explicit TAB1DOCUMENTI(ARCHEDITWINDOW* form);

  virtual void POSTINIT();
  // Shows the page list's current page.
  void VEDETIF() override;
  void SETDOCUMENTZOOMICON(const QString& path) override;
  void setPageImage(const QImage& image) override;
  void enablePageButtons() override {}
  void pageWritten(const QString& name) override;
  // "Multipagina" only while the page list is empty.
  void REFRESHTEXT() override;
  virtual void BUTTONZOOM();
  // Scans new pages (nothing while the current page is a PDF).
  virtual void BUTTONSCAN_();
  // Rescans the current page into a new page file that takes its row.
  virtual void BUTTONRESCAN_();
  // Mails the selected page or every page; a PDF page goes plain, the rest zipped.
  virtual void EMAIL1();

  ARCHEDITWINDOW* form() const { return form_; }
  // The read-only half: preview, export and print of the pages.
  archive::PageView& pageView() { return *pageView_; }
  // The choices ORLIX.INI keeps.
  archive::ScannerSettings scannerSettings() const;
  // Whether they differ from what ORLIX.INI held as the tab was prepared
  // (the user changed them, or the file lacked some).
  bool scannerSettingsChanged() const { return !preparedSettings_ || scannerSettings() != *preparedSettings_; }

  QPushButton *BUTTONSCAN, *BUTTONRESCAN, *BUTTONCANC, *BUTTONZOOM_, *RICERCAFILE1, *SAVEASFILE, *STAMPA,
      *SELECTSOURCE, *EMAIL1_, *BUTTONZOOM1;
  QComboBox *RESOLUTION, *PIXTYPE, *FORMATPAGE, *IMAGETYPE;
  QCheckBox *HIDEUI, *MULTIPAGINA;
  QRadioButton *ONEPAGE, *ALLPAGES;
  MYNOTIFYBBROWSER* BBROWSERIMM;
  CCIMAGECONTAINER* TWAINIMG;

 private:
  ARCHEDITWINDOW* form_;
  std::unique_ptr<archive::PageView> pageView_;
  std::optional<archive::ScannerSettings> preparedSettings_;
};

// The attached-file tab.
class TAB2DOCUMENTI : public V4_PAGEDATAWINDOW {
  Q_OBJECT
 public:
  explicit TAB2DOCUMENTI(ARCHEDITWINDOW* form);

  virtual void RICERCAFILE();
  virtual void VIEWATT();
  // The file at its source path; true when it is present.
  virtual bool SETVIEWATTPAGE(const QString& path);
  // The archive's copy.
  virtual void SETDOCUMENTICON(const QString& path);
  // Mails the attached file, the original or the archive's copy, zipped.
  virtual void EMAIL();
  // The radio buttons switch what the view button stands for.
  void switchViewer();
  // "1" the source, "2" the archive's copy.
  QString TIPOVIEWER() const;

  FILESLE* FILEPATHSLE;
  QPushButton *RICERCAFILE_, *EMAIL_, *VIEWATT_;
  QRadioButton *LOCALFILE, *BACKUPFILE;
  QCheckBox* COPIADOCUMENTO;
  QLabel* PATHDOCUMENTO;

  // How the attached file is chosen (tests put their own).
  std::function<QString(QWidget* owner, const QString& folder)> chooseFile;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ARCHEDITWINDOW* form_;
};

// The web-address tab.
class TAB3DOCUMENTI : public V4_PAGEDATAWINDOW {
  Q_OBJECT
 public:
  explicit TAB3DOCUMENTI(ARCHEDITWINDOW* form);
  // Opens the address: http and https only ("www." gains "http://"), told
  // as every window tells an address it cannot open (shell::openStoredWebAddress).
  virtual void BUTTONZOOM2();

  PICTURESLE* MWEBURL;
  QPushButton* BUTTONZOOM2_;
};

class ARCHEDITWINDOW : public V4_DATAWINDOW,
                       public archive::WordPickerOwner,
                       public archive::SubjectPickerCaller,
                       public pages::ListenerImportTarget {
  Q_OBJECT
 public:
  // The owner (the main window), the creator's documents table object (null:
  // the form opens its own), the mode and the calling window, which has
  // disabled itself and is enabled again when the form closes.
  // A documents table object handed over in `owned` is closed with the form.
  ARCHEDITWINDOW(QWidget* owner, data::DOCUMENTI* documents, const QString& mode, QWidget* caller,
                 std::unique_ptr<data::DOCUMENTI> owned = nullptr);
  ~ARCHEDITWINDOW() override;

  // Opens the document in its mode (the constructor runs it). False when a
  // new document got no number: the form has closed.
  virtual bool POSTINIT();
  virtual void GETDATA();
  virtual void BLANKFIELDS();
  // The category cascade of the three lists.
  void categoryChosen(int level);
  // The name of the subject whose code MSOGGETTO holds.
  void REFRESHTEXT(QWidget* control = nullptr) override;
  virtual void SCELTANOMI();
  void SCELTANOMIAGGIUNGI(const QString& word) override;
  // The subjects register as a picker that writes into MSOGGETTO.
  virtual void RICERCASOGGETTO();
  QWidget* MSOGGETTO() override;

  // Stores; false when a check refused the data or nothing could be stored.
  virtual bool BUTTONOK(bool close = true);
  virtual void BUTTONESCI() { ENDWINDOW(); }
  // Closes the form: see QUERYCLOSE.
  virtual void ENDWINDOW();
  virtual void DOCUMENTICOLLEGATI();
  virtual void BUTTONCANC();
  virtual void BUTTONZOOM1();
  virtual void RUNEXECUTABLEPDF(const QString& path);
  virtual void RUNEXECUTABLE1();
  virtual void SAVEASFILE();
  virtual void STAMPA();
  // The plain working copies of every page whose file exists, in list order.
  virtual QStringList DECRIPTAPAGINE();
  // Packs the files into "Document.ZIP" of the temporary folder; true when made.
  virtual bool ZIP(const QStringList& files);
  // The page tab's import of an image file (RICERCAFILE1) and of any file.
  virtual void RICERCAFILE1();
  pages::PageStoreResult IMPORTFILEESTERNODASCANNER(const QString& file) override;

  // The scan session OTWAIN, made as the page tab is prepared.
  virtual void INITTWAIN();
  // The scanner choice; the next press opens the device chosen there.
  virtual void SELECTSOURCE();
  // Starts a scan press with the page tab's choices; false when none started.
  bool startScan(pages::TIPOSCAN mode);
  // The page tab's choices for a press.
  pages::ScanChoices scanChoices() const;

  // The form's values as they would be stored.
  archive::DocumentValues formValues() const;
  // Whether the user changed what the form holds since it opened or last
  // stored: a field, a category, the attached file or its copy, the pages
  // (added, taken away, renamed, rescanned). Looking at pages, printing or
  // mailing changes nothing. Leaving an unchanged form asks no question.
  bool changedByUser();

  void CLOSE() override;

  QString CMODO;
  QString CPROTOCOLLO;
  QPointer<QWidget> OCHIAMANTE;
  data::TEMPIMMAGINI ODBTEMPIMMAGINI;
  archive::FormPageList pageList{ODBTEMPIMMAGINI};
  // The word list, opened when the picker is first asked for.
  std::unique_ptr<data::DBNOMI> ODBNOMI;
  QString CATTACHEDFILEPATHNAME;
  QString CATTACHEDFILEPATHNAMENET;
  QString DIRECTORYINIZIALE;
  QString DIRECTORYINIZIALE1;
  pages::TIPOSCAN TIPOSCAN = pages::TIPOSCAN::AGGIUNGI;
  std::unique_ptr<pages::ScanSession> OTWAIN;  // after the page list it stores into

  data::DOCUMENTI& documents() const { return *documents_; }

  QPlainTextEdit *MOGGETTO, *MMYNOTA;
  PICTURESLE *MNUMERODOC, *MSOGGETTOSLE, *MNSRIFERIM;
  SLE_CAL *MDATADOC, *MSCADENZA;
  QComboBox *MSECURITY, *YTIPODOC, *YTIPODOC1, *YTIPODOC2;
  QCheckBox* MESEGUITA;
  QPushButton *SCELTANOMI_, *RICERCASOGGETTO_, *BUTTONOK_, *BUTTONESCI_, *DOCUMENTICOLLEGATI_;
  QLabel *DESCRIZIONE, *TXTCODICE;
  TABCONTROLPLUS* TABCONTROL1;
  TAB1DOCUMENTI* tab1;
  TAB2DOCUMENTI* tab2;
  TAB3DOCUMENTI* tab3;

  // Leaving: refused while the main window holds the form modal, and
  // leaveUnsaved unless a save or a failed opening decided it already.
  bool QUERYCLOSE() override;
  // What the user changed (changedByUser) is held with the form's own
  // question, "Esco senza salvare i dati?".
  UnsavedChange unsavedChange() override;
  bool askToDropUnsavedChange() override;
  bool closeDroppingUnsavedChange() override;

 private:
  // The catalogue fields' controls, tabs included.
  archive::DocumentFieldControls fieldControls() const;
  void presetCategory(const QString& tipodoc);
  void fitCategoryLists(QWidget* levels);
  QString pageFile(const QString& folder) const;
  archive::DocumentStore store();
  // A change goes back to the record it was opened on; false, told, when
  // that record holds another document now.
  bool onOpenedRecord();

  // What the form holds: its values and its page rows.
  struct Contents {
    archive::DocumentValues values;
    QStringList pages;
    bool operator==(const Contents&) const = default;
  };
  Contents contents();

  data::DOCUMENTI* documents_;
  std::unique_ptr<data::DOCUMENTI> ownDocuments_;
  // The record a change was opened on (and locked by its opener): the
  // caller's table may stand on another record by the time it is saved.
  std::uint32_t record_ = 0;
  // That record, noted as held by this form while it holds it locked.
  HeldForChange held_;
  // The category a change's document is filed under, as read.
  QString filedUnder_;
  // The category levels as the form opens (see data::CategoryLists).
  std::optional<data::CategoryLists> categories_;
  // A change's category and secrecy level as stored and as their lists
  // showed them as it opened: while the lists still read the same, the
  // stored value is written back. A code the lists lack (another station's,
  // an older version's) shows as blank there.
  struct StoredChoice {
    QString stored, shown;
    const QString& written(const QString& now) const { return now == shown ? stored : now; }
  };
  std::optional<StoredChoice> storedCategory_, storedSecurity_;
  // The page table a change reads its rows from as it opens and stores them
  // through: its caller's, or else its own, opened at the first use.
  data::IMMAGINI* pageRows();
  // The highest page number the document's rows in the page table hold.
  xbase::Result<int> lastStoredPage();
  std::unique_ptr<data::IMMAGINI> ownPageRows_;
  // The page rows a change read as it opened, its record locked: the first
  // save takes them instead of reading them again.
  std::optional<std::vector<archive::StoredPageRow>> storedPageRows_;
  // The document's pages could not be read at the open: a save leaves them as they are.
  bool pagesUnread_ = false;
  // The note or attached file's path could not be read at the open: told, and no save stores the blanks.
  archive::Notice textsUnread_;
  // The page files this form wrote (scanned, imported, replacing): those
  // no stored row names go when the form is left unsaved.
  QStringList writtenPages_;
  friend class TAB1DOCUMENTI;
  void eraseUnstoredPages();
  // Leaving without a save: the question when the user changed something,
  // a new document's number given back, the pages it wrote erased; true
  // when the form may close.
  bool leaveUnsaved();
  // A store whose document stood and some of whose page rows did not: the
  // form stays with its pages, a change of the stored document from now on.
  void keepForSavingAgain(const archive::StoreOutcome& stored);
  Contents opened_;
  bool closing_ = false;
  bool dropAllowed_ = false;  // within closeDroppingUnsavedChange
  bool released_ = false;
};
