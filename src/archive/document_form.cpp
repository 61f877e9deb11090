/*
 * Builds and runs the form in which a document is entered or changed: its fields, scanned pages,
 * attached file and web address. The window holds the state its three tab pages work on, so they
 * reach back through form_ for the page list and file paths. CMODO decides the course: INSERIMENTO
 * reserves a number first, anything else reads the current record and holds it. Edits stay in the
 * controls and the temporary page list until BUTTONOK hands them to a DocumentStore. Leaving
 * unsaved gives a new number back and erases page files no stored row names; CLOSE then undoes
 * once what opening set up.
 */
#include "archive/document_form.h"

#include "archive/tell.h"
#include "archive_core/order_damage_notice.h"
#include "platform/messages/message_sink.h"

#include "archive/document_groups_window.h"

#include "data/category_lists.h"
#include "data/record_since_read.h"
#include "pages/image_container.h"
#include "pages/page_import.h"
#include "pages/page_source.h"
#include "pages/print_documents.h"
#include "pages/zoom_window.h"
#include "platform/texts/texts.h"
#include "platform/xbase/work_areas.h"
#include "services/file_encryption.h"
#include "services/lookup_functions.h"
#include "services/lookups.h"
#include "services/netlock.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "services/stored_names.h"
#include "services/utilities.h"
#include "shell/desktop_opening.h"
#include "shell/main_window.h"
#include "shell/scanner_choice.h"
#include "ui/controls/choice_lists.h"
#include "ui/controls/field_spec_adapter.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/placed_controls.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/file_dialogs.h"
#include "ui/framework/progress_dialog.h"
#include "ui/framework/text_fit.h"
#include "ui/images/pictures.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace archive {}  // namespace archive

namespace {

QString attention() {
  return texts::text(1024);
}

bool isPdf(const QString& name) {
  return archive::PageView::isPdf(name);
}

// Can be null, so callers test it before use: without a main window the scanner driver counts as
// "1" and no open form is counted.
MAINWINDOW* mainWindow() {
  return MAINWINDOW::SYSOBJECT();
}

using ui::button;
using ui::label;

// A control with a text, placed on its parent.
template <class Control>
Control* placed(const QString& text, QWidget* parent, const QRect& at) {
  return ui::placed(new Control(text, parent), at);
}

// The text of a multi-line edit kept to `limit` characters.
void limitText(QPlainTextEdit* edit, int limit) {
  // Text over the limit is cut from its end: with a limit of 200, a paste that makes 230
  // characters leaves the first 200, and a character typed in the middle of a full text pushes the
  // last one out.
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit] {
    const QString text = edit->toPlainText();
    if (text.size() <= limit) return;
    // setPlainText would emit textChanged again and re-enter this handler; the blocker keeps the
    // edit quiet until the cut and the cursor move are done.
    const QSignalBlocker quiet(edit);
    edit->setPlainText(text.left(limit));
    edit->moveCursor(QTextCursor::End);
  });
}

}  // namespace

// ---------------------------------------------------------------- TAB1DOCUMENTI

TAB1DOCUMENTI::TAB1DOCUMENTI(ARCHEDITWINDOW* form)
    : V4_PAGEDATAWINDOW(form, QSize(660, 310), form->SURFACE()), form_(form) {
  QWidget* s = SURFACE();
  // Each image button stands under its label: scan, replace, delete and the
  // import above; zoom and the external program below, beside export and print.
  label(s, texts::text(1365), {5, 0, 85, 16});
  label(s, texts::text(1378), {90, 0, 85, 16});
  label(s, texts::text(1366), {175, 0, 100, 16});
  BUTTONSCAN = button(s, {}, QIcon(SCANSIONE()), texts::text(1101), {5, 16, 40, 34});
  BUTTONRESCAN = button(s, {}, QIcon(SOSTITUZIONE()), texts::text(1102), {90, 16, 40, 34});
  BUTTONCANC = button(s, {}, CESTINO(), texts::text(1098), {175, 16, 40, 34});
  RICERCAFILE1 = button(s, {}, BMP_FOLDER(), texts::text(1160), {280, 16, 40, 34});
  label(s, QStringLiteral("Zoom:"), {5, 54, 85, 16});
  label(s, texts::text(1379), {90, 54, 235, 16});
  BUTTONZOOM_ = button(s, {}, ZOOM(), texts::text(1104), {5, 70, 40, 34});
  BUTTONZOOM1 = button(s, {}, ZOOM(), texts::text(1211), {90, 70, 40, 34});
  SAVEASFILE = button(s, texts::text(1145), {}, {}, {140, 75, 95, 24});
  STAMPA = button(s, texts::text(1015), {}, {}, {240, 75, 80, 24});
  SELECTSOURCE = button(s, texts::text(1155), {}, {}, {5, 110, 75, 24});
  RESOLUTION = new QComboBox(s);
  RESOLUTION->setGeometry(85, 111, 65, 22);
  label(s, QStringLiteral("DPI"), {153, 111, 27, 22});
  PIXTYPE = new QComboBox(s);
  PIXTYPE->setGeometry(182, 111, 72, 22);
  FORMATPAGE = new QComboBox(s);
  FORMATPAGE->setGeometry(258, 111, 67, 22);
  IMAGETYPE = new QComboBox(s);
  IMAGETYPE->setGeometry(5, 138, 70, 22);
  HIDEUI = placed<QCheckBox>(texts::text(1154), s, {85, 138, 70, 22});
  MULTIPAGINA = placed<QCheckBox>(texts::text(1224), s, {160, 138, 120, 22});
  auto* mail = placed<QGroupBox>(texts::text(1372), s, {5, 164, 320, 50});
  ONEPAGE = placed<QRadioButton>(texts::text(1143), mail, {5, 20, 135, 22});
  ALLPAGES = placed<QRadioButton>(texts::text(1142), mail, {140, 20, 136, 22});
  EMAIL1_ = button(mail, {}, QIcon(EMAILBMP()), texts::text(1141), {278, 14, 38, 32});
  BBROWSERIMM = new MYNOTIFYBBROWSER(s);
  BBROWSERIMM->setGeometry(5, 218, 320, 88);
  TWAINIMG = new CCIMAGECONTAINER(s);
  TWAINIMG->setGeometry(335, 5, 320, 300);

  // Made after the two zoom buttons, the grid and the image container, because it is handed their
  // pointers. The page source goes in as a function that makes one, so the view decides when it is
  // built.
  pageView_ = std::make_unique<archive::PageView>(
      this, form_->pageList, archive::PageView::Controls{BUTTONZOOM_, BUTTONZOOM1, BBROWSERIMM, TWAINIMG},
      [] { return std::make_unique<pages::ArchivePageSource>(pages::ArchivePageSource::ofProgram()); },
      archive::PageView::Printing{});

  connect(EMAIL1_, &QPushButton::clicked, this, &TAB1DOCUMENTI::EMAIL1);

  connect(BUTTONSCAN, &QPushButton::clicked, this, &TAB1DOCUMENTI::BUTTONSCAN_);
  connect(BUTTONRESCAN, &QPushButton::clicked, this, &TAB1DOCUMENTI::BUTTONRESCAN_);
  // Buttons that work on the form's own state go straight to form_. Scan, replace and zoom stop at
  // this tab first, since it has its own controls to refresh or switch off around the form's work.
  connect(SELECTSOURCE, &QPushButton::clicked, form_, &ARCHEDITWINDOW::SELECTSOURCE);
  connect(BUTTONCANC, &QPushButton::clicked, form_, &ARCHEDITWINDOW::BUTTONCANC);
  connect(BUTTONZOOM_, &QPushButton::clicked, this, &TAB1DOCUMENTI::BUTTONZOOM);
  connect(BUTTONZOOM1, &QPushButton::clicked, form_, &ARCHEDITWINDOW::BUTTONZOOM1);
  connect(RICERCAFILE1, &QPushButton::clicked, form_, &ARCHEDITWINDOW::RICERCAFILE1);
  connect(SAVEASFILE, &QPushButton::clicked, form_, &ARCHEDITWINDOW::SAVEASFILE);
  connect(STAMPA, &QPushButton::clicked, form_, &ARCHEDITWINDOW::STAMPA);
  connect(BBROWSERIMM, &QAbstractItemView::doubleClicked, this, &TAB1DOCUMENTI::BUTTONZOOM);
}

// Runs once the tab stands in the tab control. The lists are filled before the stored settings are
// applied, because setCurrentText on a list that is not editable can only pick an entry already
// there.
void TAB1DOCUMENTI::POSTINIT() {
  const MAINWINDOW* main = mainWindow();
  const QString driver = main ? main->TIPODRIVER : QStringLiteral("1");
  pageView_->bindGrid();
  ui::fillChoices(PIXTYPE, archive::FILLPIXELTYPE());
  ui::fillChoices(FORMATPAGE, archive::FILLFORMATPAGE());
  RESOLUTION->addItems(archive::FILLRESOLUTION(driver));
  IMAGETYPE->addItems(archive::FILLIMAGETYPE());
  // findData and findText give -1 for an entry that is missing, which leaves the list with no
  // current entry rather than the wrong one.
  PIXTYPE->setCurrentIndex(PIXTYPE->findData(1));
  FORMATPAGE->setCurrentIndex(FORMATPAGE->findText(QStringLiteral("A4")));
  ONEPAGE->setChecked(true);
  MULTIPAGINA->setChecked(false);
  // The two lists are hidden but stay filled, as scanChoices() reads their current values
  // whichever driver is set.
  if (driver == QLatin1String("2")) {
    PIXTYPE->hide();
    FORMATPAGE->hide();
  }
  // Tells whether the settings file already holds these values. The snapshot below is read back
  // from the controls, not copied from the settings: a stored value with no entry leaves the list
  // as it was, and the comparison at closing must start from what was really shown.
  bool held = false;
  const archive::ScannerSettings settings =
      archive::readScannerSettings(orlixini::path(programState().CWORKDIR()), driver, &held);
  RESOLUTION->setCurrentText(settings.resolution);
  IMAGETYPE->setCurrentText(settings.imageType);
  HIDEUI->setChecked(settings.hideUi);
  // What the file does not hold yet is written as the form closes.
  if (held) preparedSettings_ = scannerSettings();
  // The forms open before this one are counted already: with two of them,
  // this third form cannot scan or replace pages.
  if (main && main->MODIFICAAPERTA > 1) {
    // This form adds itself to the count later, in ARCHEDITWINDOW::POSTINIT, so the number tested
    // here is that of the other forms: 0 or 1 leaves scanning on, 2 turns it off.
    BUTTONSCAN->setEnabled(false);
    BUTTONRESCAN->setEnabled(false);
  }
}

// Serves both the snapshot taken in POSTINIT and the values CLOSE writes, so the two are read from
// the controls in the same way.
archive::ScannerSettings TAB1DOCUMENTI::scannerSettings() const {
  return {RESOLUTION->currentText(), IMAGETYPE->currentText(), HIDEUI->isChecked()};
}

void TAB1DOCUMENTI::VEDETIF() {
  pageView_->VEDETIF();
}

void TAB1DOCUMENTI::SETDOCUMENTZOOMICON(const QString& path) {
  pageView_->SETDOCUMENTZOOMICON(path);
}

// Collects the names of page files written while the form is open, so that eraseUnstoredPages()
// can remove them if it is left unsaved. They are trimmed because they are compared there with
// trimmed names from the stored rows.
void TAB1DOCUMENTI::pageWritten(const QString& name) {
  form_->writtenPages_ << name.trimmed();
}

void TAB1DOCUMENTI::setPageImage(const QImage& image) {
  TWAINIMG->setIMAGE(image);
}

// The multipage choice can be changed only while the document has no page. It has to be called
// after pages are added or deleted, or the box keeps its former state.
void TAB1DOCUMENTI::REFRESHTEXT() {
  MULTIPAGINA->setEnabled(form_->pageList.ISEMPTY());
}

// A PDF page is opened in its own program from the stored file; other pages go to the zoom window.
// An empty list gets a message, and without a main window nothing happens.
void TAB1DOCUMENTI::BUTTONZOOM() {
  const QString name = form_->pageList.NOMEFILE();
  if (isPdf(name)) {
    form_->RUNEXECUTABLEPDF(existingStoredFile(programState().CTIFDIRECTORY(), name));
  } else if (form_->pageList.ISEMPTY()) {
    MESSAGGIO(attention(), texts::text(1049));
  } else if (QWidget* main = mainWindow()) {
    // Off before the zoom opens, so that this tab's buttons cannot change the page list while the
    // zoom works on it. GESTZOOM gets the tab as its last argument.
    setEnabled(false);
    // The form's own date and title: a new document has no record to read them from.
    GESTZOOM(main, form_->pageList, {form_->MDATADOC->date(), form_->MOGGETTO->toPlainText()}, this);
  }
}

// With a PDF as the current page the || stops before startScan, so no scan begins and only the
// refresh runs. The same refresh follows a start that fails.
void TAB1DOCUMENTI::BUTTONSCAN_() {
  // A press that starts ends with the refresh when its last page is in.
  if (isPdf(form_->pageList.NOMEFILE()) || !form_->startScan(pages::TIPOSCAN::AGGIUNGI)) REFRESHTEXT();
}

// Replacing needs a current page to replace, so an empty name also ends in the refresh alone,
// unlike adding a page, which may begin with an empty list.
void TAB1DOCUMENTI::BUTTONRESCAN_() {
  const QString name = form_->pageList.NOMEFILE();
  if (name.isEmpty() || isPdf(name) || !form_->startScan(pages::TIPOSCAN::SOSTITUISCI)) REFRESHTEXT();
}

// ---------------------------------------------------------------- TAB2DOCUMENTI

TAB2DOCUMENTI::TAB2DOCUMENTI(ARCHEDITWINDOW* form)
    : V4_PAGEDATAWINDOW(form, QSize(540, 220), form->SURFACE()), form_(form) {
  QWidget* s = SURFACE();
  auto* import = placed<QGroupBox>(texts::text(1113), s, {5, 5, 520, 60});
  RICERCAFILE_ = button(import, {}, BMP_FOLDER(), texts::text(1114), {5, 18, 40, 34});
  FILEPATHSLE = new FILESLE(import);
  FILEPATHSLE->setGeometry(50, 24, 250, 24);
  FILEPATHSLE->setReadOnly(true);
  // The edit is read only, so its double click is free to open the file question; eventFilter()
  // catches it.
  FILEPATHSLE->installEventFilter(this);
  COPIADOCUMENTO = placed<QCheckBox>(texts::text(1376), import, {305, 24, 212, 24});
  auto* viewer = placed<QGroupBox>(texts::text(1380), s, {5, 70, 260, 60});
  LOCALFILE = placed<QRadioButton>(texts::text(1375), viewer, {5, 22, 100, 24});
  BACKUPFILE = placed<QRadioButton>(texts::text(1369), viewer, {105, 22, 150, 24});
  VIEWATT_ = new QPushButton(s);
  VIEWATT_->setGeometry(275, 80, 44, 44);
  PATHDOCUMENTO = label(s, texts::text(1374), {325, 80, 210, 44});
  PATHDOCUMENTO->setWordWrap(true);
  auto* mail = placed<QGroupBox>(texts::text(1372), s, {5, 135, 120, 60});
  EMAIL_ = button(mail, {}, QIcon(EMAILBMP()), texts::text(1141), {5, 18, 40, 34});
  connect(EMAIL_, &QPushButton::clicked, this, &TAB2DOCUMENTI::EMAIL);
  OVIEWBUTTON = VIEWATT_;
  LOCALFILE->setChecked(true);

  // The file question is kept as a function member that RICERCAFILE calls; an empty answer means
  // that nothing was chosen.
  chooseFile = [](QWidget* owner, const QString& folder) {
    return ui::askOpenFileName(owner, QString(), folder);
  };
  connect(RICERCAFILE_, &QPushButton::clicked, this, &TAB2DOCUMENTI::RICERCAFILE);
  connect(VIEWATT_, &QPushButton::clicked, this, &TAB2DOCUMENTI::VIEWATT);
  // clicked rather than toggled: toggled would come twice for each switch, once from the button
  // going off and once from the one going on, and also when code sets a button.
  connect(LOCALFILE, &QRadioButton::clicked, this, &TAB2DOCUMENTI::switchViewer);
  connect(BACKUPFILE, &QRadioButton::clicked, this, &TAB2DOCUMENTI::switchViewer);
}

// "1" stands for the attached file at its own path, "2" for the copy stored in the archive.
// switchViewer() and VIEWATT() both choose their path by it.
QString TAB2DOCUMENTI::TIPOVIEWER() const {
  return BACKUPFILE->isChecked() ? QStringLiteral("2") : QStringLiteral("1");
}

// The question opens in the attached file's folder when a document is being changed and that file
// exists, otherwise in the folder last used. Cancelling changes nothing but the focus.
void TAB2DOCUMENTI::RICERCAFILE() {
  QString folder;
  if (form_->CMODO == QLatin1String("MODIFICA") && QFileInfo(form_->CATTACHEDFILEPATHNAME).isFile())
    folder = QFileInfo(form_->CATTACHEDFILEPATHNAME).absolutePath();
  else
    folder = form_->DIRECTORYINIZIALE;
  const QString chosen = chooseFile(this, folder);
  if (!chosen.isEmpty()) {
    form_->CATTACHEDFILEPATHNAME = chosen;
    form_->DIRECTORYINIZIALE = QFileInfo(chosen).absolutePath();
    // An empty result keeps the path as chosen. Otherwise the network form becomes the path that
    // is stored and viewed, while DIRECTORYINIZIALE keeps the folder as the user picked it.
    const QString network = NETDRIVE2UNC(chosen);
    if (!network.isEmpty()) form_->CATTACHEDFILEPATHNAME = network;
    FILEPATHSLE->setTEXTVALUE(QFileInfo(chosen).fileName());
    SETVIEWATTPAGE(form_->CATTACHEDFILEPATHNAME);
  }
  FILEPATHSLE->setFocus();
}

// Sets up the view button for a path and returns true only when ODOCUMENT is there to be opened.
// An empty path hides the button; a path with no file behind it shows a warning icon and the path,
// and returns false.
bool TAB2DOCUMENTI::SETVIEWATTPAGE(const QString& path) {
  if (path.isEmpty()) {
    VIEWATT_->hide();
    VIEWATT_->setToolTip(QString());
    PATHDOCUMENTO->clear();
    return false;
  }
  // The DOCUMENT is reused while its path stays the same, so the disk is asked for the file only
  // when a new one has to be made.
  if (ODOCUMENT && ODOCUMENT->FILEFULLPATH() != path) ODOCUMENT.reset();
  if (!ODOCUMENT && QFileInfo(path).isFile()) ODOCUMENT = std::make_unique<DOCUMENT>(this, path, AVIEWERS);
  if (ODOCUMENT) {
    VIEWATT_->setIcon(ODOCUMENT->ICON());
    VIEWATT_->setToolTip(path);
    PATHDOCUMENTO->setText(path);
    VIEWATT_->show();
    return true;
  }
  const QString missing = texts::text(1389) + QStringLiteral(": ") + path + QStringLiteral("...");
  VIEWATT_->setIcon(ICONWARNING());
  VIEWATT_->setToolTip(missing);
  PATHDOCUMENTO->setText(missing);
  VIEWATT_->show();
  return false;
}

void TAB2DOCUMENTI::SETDOCUMENTICON(const QString& path) {
  const QString copy = path.trimmed();
  if (QFileInfo(copy).isFile()) {
    PATHDOCUMENTO->setText(ui::splitPath(copy).drive + ui::splitPath(copy).folder);
    // Made for its icon alone and gone at the end of the block, hence the empty viewer list.
    // Opening the copy goes through RUNEXECUTABLE1(), which decrypts it first.
    DOCUMENT document(this, copy, {});
    const QIcon icon = document.ICON();
    VIEWATT_->setIcon(icon);
    VIEWATT_->setToolTip(copy);
    VIEWATT_->setVisible(!icon.isNull());
    if (!icon.isNull()) VIEWATT_->setFocus();
    return;
  }
  VIEWATT_->setIcon(ICONWARNING());
  VIEWATT_->setToolTip(texts::text(1389));
  VIEWATT_->show();
  VIEWATT_->setFocus();
  PATHDOCUMENTO->setText(texts::text(1388));
}

bool TAB2DOCUMENTI::eventFilter(QObject* watched, QEvent* event) {
  // The name edit's double click picks the attached file itself, not only
  // the name that is stored.
  if (watched == FILEPATHSLE && event->type() == QEvent::MouseButtonDblClick) {
    RICERCAFILE();
    // True ends the event here; passed on, the edit would also treat the double click as a word
    // selection.
    return true;
  }
  return V4_PAGEDATAWINDOW::eventFilter(watched, event);
}

// The icon button serves two files, so each switch sets its icon, tooltip and path again for the
// file now chosen.
void TAB2DOCUMENTI::switchViewer() {
  if (TIPOVIEWER() == QLatin1String("1")) {
    SETVIEWATTPAGE(form_->CATTACHEDFILEPATHNAME);
    VIEWATT_->setFocus();
  } else {
    SETDOCUMENTICON(form_->CATTACHEDFILEPATHNAMENET);
  }
}

void TAB2DOCUMENTI::VIEWATT() {
  if (TIPOVIEWER() != QLatin1String("1")) {
    form_->RUNEXECUTABLE1();
    return;
  }
  // Checked again at each press. Past this line ODOCUMENT is not null, because SETVIEWATTPAGE
  // returns true only with one in place.
  if (!SETVIEWATTPAGE(form_->CATTACHEDFILEPATHNAME)) return;
  if (ODOCUMENT->VIEWER().isEmpty()) {
    showMessageBox(messages::BoxKind::Warning, QStringLiteral("Problem"),
                   QStringLiteral("Cannot run Document Viewer\nNo Viewer associated with this file type"));
  } else if (!ODOCUMENT->OPEN()) {
    showMessageBox(messages::BoxKind::Warning, QStringLiteral("Problem"),
                   QStringLiteral("Cannot run Document Viewer\n") + ODOCUMENT->ERRORSTRING() +
                       QLatin1Char('\n') + ODOCUMENT->VIEWER() + QLatin1Char(' ') +
                       form_->CATTACHEDFILEPATHNAME);
  }
}

// ---------------------------------------------------------------- TAB3DOCUMENTI

TAB3DOCUMENTI::TAB3DOCUMENTI(ARCHEDITWINDOW* form)
    : V4_PAGEDATAWINDOW(form, QSize(500, 200), form->SURFACE()) {
  QWidget* s = SURFACE();
  auto* box = new QGroupBox(texts::text(1217), s);
  box->setGeometry(5, 5, 490, 70);
  MWEBURL = new PICTURESLE(box);
  MWEBURL->setGeometry(5, 28, 420, 24);
  // The field spec goes in before the first value, so that even the empty text is shown under the
  // field's own picture. Without a spec the edit stays plain.
  if (auto withFieldSpec = form->documents().fieldSpec(u"WEBURL")) MWEBURL->setFIELDSPEC(withFieldSpec);
  BUTTONZOOM2_ = button(box, {}, INTERNEET(), texts::text(1211), {430, 20, 44, 40});
  MWEBURL->setTEXTVALUE(QString());
  connect(BUTTONZOOM2_, &QPushButton::clicked, this, &TAB3DOCUMENTI::BUTTONZOOM2);
}

void TAB3DOCUMENTI::BUTTONZOOM2() {
  shell::openStoredWebAddress(MWEBURL->text());
}

// ---------------------------------------------------------------- ARCHEDITWINDOW

ARCHEDITWINDOW::ARCHEDITWINDOW(QWidget* owner, data::DOCUMENTI* documents, const QString& mode,
                               QWidget* caller, std::unique_ptr<data::DOCUMENTI> owned)
    : V4_DATAWINDOW(owner, QSize(700, 590)),
      CMODO(mode),
      OCHIAMANTE(caller),
      documents_(documents),
      ownDocuments_(std::move(owned)) {
  // Closing also deletes the form, though Qt does so through deleteLater: members can still be
  // used right after close() returns, but not once control is back in the event loop.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowIcon(AAICONATRAY());
  // PREINIT: the page list exists already.
  pageList.setLastStoredPage([this] { return lastStoredPage(); });
  if (!documents_) {
    // With no table from the caller the form opens one itself. ownDocuments_ marks what CLOSE has
    // to close; a table that is only borrowed is left open for its owner.
    ownDocuments_ = data::TableClass::make<data::DOCUMENTI>();
    documents_ = ownDocuments_.get();
  }

  QWidget* s = SURFACE();
  // Ties a control to its table field's spec. A picture edit takes the spec itself, other controls
  // get it attached, and a field without a spec leaves the control plain.
  const auto withFieldSpec = [this](QWidget* control, const char* field) {
    if (auto fieldSpec = documents_->fieldSpec(QString::fromLatin1(field))) {
      if (auto* edit = qobject_cast<PICTURESLE*>(control))
        edit->setFIELDSPEC(fieldSpec);
      else
        ui::attachFieldSpec(control, fieldSpec);
    }
  };
  label(s, texts::text(1093), {5, 5, 80, 20});
  TXTCODICE = label(s, {}, {90, 5, 120, 20});
  QFont bold(QStringLiteral("Microsoft Sans Serif"), 8);
  bold.setBold(true);
  TXTCODICE->setFont(bold);
  label(s, texts::text(1360), {5, 30, 80, 20});
  MOGGETTO = new QPlainTextEdit(s);
  MOGGETTO->setGeometry(90, 30, 520, 44);
  MOGGETTO->setObjectName(QStringLiteral("MOGGETTO"));
  limitText(MOGGETTO, 200);
  SCELTANOMI_ = button(s, QStringLiteral("..."), {}, texts::text(1170), {615, 30, 30, 24});
  label(s, texts::text(1225), {5, 80, 120, 20});
  MNUMERODOC = new PICTURESLE(s);
  MNUMERODOC->setGeometry(130, 80, 140, 22);
  withFieldSpec(MNUMERODOC, "NUMERODOC");
  label(s, texts::text(1041), {280, 80, 70, 20});
  MDATADOC = new SLE_CAL(s, QRect(355, 80, 110, 22));
  label(s, texts::text(1377), {475, 80, 70, 20});
  MSCADENZA = new SLE_CAL(s, QRect(550, 80, 110, 22));
  label(s, texts::text(1193), {5, 106, 80, 20});
  MSOGGETTOSLE = new PICTURESLE(s);
  MSOGGETTOSLE->setGeometry(90, 106, 80, 22);
  // The same name is listed in ATRIGREFTEXT in POSTINIT; change the two together.
  MSOGGETTOSLE->setObjectName(QStringLiteral("MSOGGETTO"));
  withFieldSpec(MSOGGETTOSLE, "SOGGETTO");
  RICERCASOGGETTO_ = button(s, QStringLiteral("..."), {}, texts::text(1206), {175, 106, 30, 22});
  DESCRIZIONE = label(s, {}, {210, 106, 260, 22});
  label(s, texts::text(1219), {475, 106, 80, 20});
  MNSRIFERIM = new PICTURESLE(s);
  MNSRIFERIM->setGeometry(555, 106, 130, 22);
  withFieldSpec(MNSRIFERIM, "NSRIFERIM");
  label(s, texts::text(1368), {5, 132, 220, 20});
  MMYNOTA = new QPlainTextEdit(s);
  MMYNOTA->setGeometry(5, 152, 400, 60);
  limitText(MMYNOTA, 1800);
  label(s, texts::text(1223), {415, 132, 140, 20});
  MSECURITY = new QComboBox(s);
  MSECURITY->setGeometry(560, 132, 50, 22);
  MSECURITY->addItems(archive::FILLSECURITY());
  MESEGUITA = placed<QCheckBox>(texts::text(1146), s, {615, 132, 80, 22});
  auto* levels = placed<QGroupBox>(texts::text(1367), s, {415, 158, 280, 56});
  YTIPODOC = new QComboBox(levels);
  YTIPODOC->setGeometry(5, 24, 88, 22);
  YTIPODOC1 = new QComboBox(levels);
  YTIPODOC1->setGeometry(96, 24, 88, 22);
  YTIPODOC2 = new QComboBox(levels);
  YTIPODOC2->setGeometry(187, 24, 88, 22);
  TABCONTROL1 = new TABCONTROLPLUS(this);
  TABCONTROL1->setGeometry(5, 218, 690, 330);
  BUTTONOK_ = button(s, {}, OKAY(), texts::text(1099), {5, 552, 44, 34});
  BUTTONESCI_ = button(s, {}, QIcon(USCITA()), texts::text(1100), {55, 552, 44, 34});
  DOCUMENTICOLLEGATI_ = button(s, texts::text(1222), {}, {}, {540, 556, 150, 26});
  // The three levels read once for the widths and the lists the form opens
  // with, each in one read through the logon's lookup work areas when they
  // are there (their indexes left unread).
  categories_.emplace(lookupCategoryLists());
  // Has to come after DOCUMENTICOLLEGATI_ is made, since it moves that button, and before
  // RESIZEPAGES, so that the pages are fitted to the tab control's final width.
  fitCategoryLists(levels);

  tab1 = new TAB1DOCUMENTI(this);
  tab2 = new TAB2DOCUMENTI(this);
  tab3 = new TAB3DOCUMENTI(this);
  TABCONTROL1->APPENDTAB(QStringLiteral("TAB1DOCUMENTI"), texts::text(1370), tab1);
  TABCONTROL1->APPENDTAB(QStringLiteral("TAB2DOCUMENTI"), texts::text(1371), tab2);
  TABCONTROL1->APPENDTAB(QStringLiteral("TAB3DOCUMENTI"), texts::text(1373), tab3);
  TABCONTROL1->RESIZEPAGES();
  // Must run before the form's own POSTINIT: it binds the grid that VEDETIF then shows, and it
  // looks at the number of open forms before this one is added.
  tab1->POSTINIT();
  INITTWAIN();
  TABCONTROL1->SELECTTAB(QStringLiteral("TAB1DOCUMENTI"));

  connect(SCELTANOMI_, &QPushButton::clicked, this, &ARCHEDITWINDOW::SCELTANOMI);
  // The lambda drops the signal's checked flag. Connected directly, that flag, false for a plain
  // push button, would arrive as closeAfter and the form would stay open after a save.
  connect(BUTTONOK_, &QPushButton::clicked, this, [this] { BUTTONOK(); });
  connect(BUTTONESCI_, &QPushButton::clicked, this, &ARCHEDITWINDOW::BUTTONESCI);
  connect(DOCUMENTICOLLEGATI_, &QPushButton::clicked, this, &ARCHEDITWINDOW::DOCUMENTICOLLEGATI);
  // activated comes only from the user's choice, so presetCategory() can fill and set the lists
  // without starting categoryChosen(). The third level has no handler, as no list follows it.
  connect(YTIPODOC, &QComboBox::activated, this, [this] { categoryChosen(1); });
  connect(YTIPODOC1, &QComboBox::activated, this, [this] { categoryChosen(2); });
  connect(RICERCASOGGETTO_, &QPushButton::clicked, this, &ARCHEDITWINDOW::RICERCASOGGETTO);
  connect(MSOGGETTOSLE, &QLineEdit::editingFinished, this, [this] { REFRESHTEXT(); });

  // Comes last because it needs every control and tab. Its false needs no handling here: by then
  // it has queued the close itself.
  POSTINIT();
}

// A form destroyed without having been closed still gives back its count, locks and tables through
// CLOSE; released_ keeps that from happening twice.
ARCHEDITWINDOW::~ARCHEDITWINDOW() {
  if (!released_) CLOSE();
  // The page grid goes before the page list it shows.
  delete tab1->BBROWSERIMM;
}

// The three category lists side by side, each as wide as the longest name
// of its level; the group, and the form with its tab control, grow to the
// right when they need more room than drawn.
void ARCHEDITWINDOW::fitCategoryLists(QWidget* levels) {
  int x = YTIPODOC->x();
  int level = 1;
  for (QComboBox* list : {YTIPODOC, YTIPODOC1, YTIPODOC2}) {
    const int width = std::max(list->width(), ui::comboWidthFor(list, categories_->names(level++)));
    list->setGeometry(x, list->y(), width, list->height());
    x += width + 3;
  }
  // As drawn, the lists stand at 5, 96 and 187 with a width of 88, so x ends at 278 and more is
  // 278 - 3 + 5 - 280 = 0. If the second list needs 108, the third moves to 207, x ends at 298,
  // and group, tab control and canvas grow by 20.
  const int more = x - 3 + YTIPODOC->x() - levels->width();
  if (more <= 0) return;
  levels->resize(levels->width() + more, levels->height());
  TABCONTROL1->resize(TABCONTROL1->width() + more, TABCONTROL1->height());
  DOCUMENTICOLLEGATI_->move(DOCUMENTICOLLEGATI_->x() + more, DOCUMENTICOLLEGATI_->y());
  growCanvas(QSize(more, 0));
}

QWidget* ARCHEDITWINDOW::MSOGGETTO() {
  return MSOGGETTOSLE;
}

// Gives the form its content: a reserved number and blank fields for a new document, or the
// current record for a change. False means that there was nothing to open and that the close is
// already queued.
bool ARCHEDITWINDOW::POSTINIT() {
  if (MAINWINDOW* main = mainWindow()) {
    // Each increment is paired with the decrement in CLOSE; later forms decide by this count
    // whether they may scan.
    ++main->MODIFICAAPERTA;
    main->ADDCHILDWINDOWDOC(this);
  }
  // No close command: the form is left through its buttons.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  ui::fillChoices(YTIPODOC, categories_->level1());
  ui::fillChoices(YTIPODOC1, data::FILLCOMBOTIPODOC1(true, QString()));
  ui::fillChoices(YTIPODOC2, data::FILLCOMBOTIPODOC2(true, QString()));
  tab2->VIEWATT_->hide();
  if (CMODO == QLatin1String("INSERIMENTO")) {
    setCAPTIONBBROWSER(texts::text(1011));
    // Any widget can be the caller; only one that is also a DocumentFormCaller can offer a
    // category to start from. Otherwise the lists stay unset.
    if (auto* caller = dynamic_cast<archive::DocumentFormCaller*>(OCHIAMANTE.data())) {
      if (const auto prefix = caller->selectedCategoryPrefix()) presetCategory(*prefix);
    }
    const archive::ProtocolReservation reserved = archive::reserveProtocolNumber();
    archive::tell(reserved.notice);
    if (!reserved.ok) {
      // No number, no document: the form closes without a log row.
      messages::later(this, [this] { close(); });
      // Lets the queued close pass QUERYCLOSE without leaveUnsaved(): there is no number to give
      // back, and opened_ has not been filled yet, so a comparison would mean nothing. The close
      // is queued because the constructor is still running.
      closing_ = true;
      return false;
    }
    CPROTOCOLLO = reserved.code;
    logAccess(CPROTOCOLLO, texts::text(1242));
    BLANKFIELDS();
    // Set after BLANKFIELDS, which would otherwise blank the date again.
    const QDate today = QDate::currentDate();
    MDATADOC->setDate(xbase::Date::fromYmd(today.year(), today.month(), today.day()));
  } else {
    setCAPTIONBBROWSER(texts::text(1012));
    record_ = documents_->recNo();
    if (documents_->eof() || documents_->deleted()) {
      // Deleted by another station after this one listed it (its lock read
      // it again): nothing is left to change, and the listings read anew.
      archive::tell({attention(), data::deletedElsewhereText({QStringLiteral("Il documento ") +
                                                              documents_->fieldText(u"CODICE").trimmed()},
                                                             false)});
      documents_->notify(xbase::Notification::FileChange);
      messages::later(this, [this] { close(); });
      // As for a new document without a number, the close must not ask about changes: no record
      // was read and none is held.
      closing_ = true;
      return false;
    }
    // Held before GETDATA reads, because the page rows it finds are kept for the save only if the
    // record is locked at that time.
    held_.hold(*documents_, record_);
    GETDATA();
    CPROTOCOLLO = documents_->FIELDGET(u"CODICE").toString();
    logAccess(CPROTOCOLLO, texts::text(1231));
    tab1->VEDETIF();
  }
  TXTCODICE->setText(CPROTOCOLLO);
  // The caption names the document: the boxes that name the window name it too.
  setCAPTIONBBROWSER(windowTitle() + u' ' + CPROTOCOLLO.trimmed());
  categories_.reset();  // a category the user picks from now on is read anew
  ATRIGREFTEXT = {QStringLiteral("MSOGGETTO")};
  MOGGETTO->setFocus();
  moveToTopCentre(this);
  // Taken once everything is filled in: any field set after this would look like the user's change
  // to changedByUser().
  opened_ = contents();
  return true;
}

// Splits the code into three pieces of three characters and fills each list under the pieces
// before it. "A01B02   " picks A01, loads the second level for A01 and picks B02, then loads the
// third for A01B02 and picks blank. The first blank among the first two levels ends the work.
void ARCHEDITWINDOW::presetCategory(const QString& tipodoc) {
  const QString level1 = tipodoc.mid(0, 3);
  ui::chooseValue(YTIPODOC, level1.trimmed().isEmpty() ? QVariant(QString()) : QVariant(level1));
  if (level1.trimmed().isEmpty()) return;
  ui::fillChoices(YTIPODOC1,
                  categories_ ? categories_->level2(level1) : data::FILLCOMBOTIPODOC1(false, level1));
  const QString level2 = tipodoc.mid(3, 3);
  // mid() returns a short or empty piece when the code has fewer than nine characters, so the
  // piece is brought to three before it is looked up.
  ui::chooseValue(YTIPODOC1, data::fixedWidth(level2, 3));
  if (level2.trimmed().isEmpty()) return;
  ui::fillChoices(YTIPODOC2, categories_ ? categories_->level3(level1 + level2)
                                         : data::FILLCOMBOTIPODOC2(false, level1 + level2));
  ui::chooseValue(YTIPODOC2, data::fixedWidth(tipodoc.mid(6, 3), 3));
}

// Each choice reloads the level below from the codes above it joined together, such as A01 and B02
// into A01B02. A new first level makes the old third one meaningless, so that list is reset and
// stays disabled until a second level is picked.
void ARCHEDITWINDOW::categoryChosen(int level) {
  if (level == 1) {
    ui::fillChoices(YTIPODOC1, data::FILLCOMBOTIPODOC1(false, YTIPODOC->currentData().toString()));
    ui::fillChoices(YTIPODOC2, data::FILLCOMBOTIPODOC2(true, QString()));
    YTIPODOC2->setEnabled(false);
  } else if (level == 2) {
    ui::fillChoices(YTIPODOC2, data::FILLCOMBOTIPODOC2(false, YTIPODOC->currentData().toString() +
                                                                  YTIPODOC1->currentData().toString()));
    YTIPODOC2->setEnabled(true);
  }
}

void ARCHEDITWINDOW::GETDATA() {
  const archive::DocumentValues values = archive::readDocument(*documents_);
  // What is noted here makes BUTTONOK refuse to store, since the form would write its incomplete
  // texts over those in the record.
  textsUnread_ = archive::unreadDocumentTexts(*documents_);
  archive::tell(textsUnread_);
  filedUnder_ = values.TIPODOC;
  archive::showFields(fieldControls(), values, archive::EditFilling::TextValue);
  presetCategory(values.TIPODOC);
  // Read back at once, before the user can touch the lists. A stored code with no matching entry
  // shows as something else; with both sides paired, formValues() can tell that difference from a
  // real choice.
  const archive::DocumentValues shown = archive::readFields(fieldControls());
  storedCategory_ = {values.TIPODOC, shown.TIPODOC};
  storedSecurity_ = {values.SECURITY, shown.SECURITY};
  CATTACHEDFILEPATHNAME = values.attachedPath;
  tab2->FILEPATHSLE->setTEXTVALUE(archive::fileNameOfPath(values.attachedPath));
  tab2->SETVIEWATTPAGE(values.attachedPath);
  tab1->MULTIPAGINA->setChecked(values.MULTIPAG);
  // A stored copy's name with a folder part counts as missing.
  const QString copy = plainStoredName(values.FILENAME1);
  CATTACHEDFILEPATHNAMENET = copy.isEmpty() ? QString() : programState().CFILEDIRECTORY() + copy;
  {
    // Views stay quiet while the rows come in; the NOTIFYFILECHANGE after this block lets them
    // read the finished list.
    const pages::SuspendedNotifications quiet(pageList);
    // The page table stays open for the save, which stores the rows through it.
    // Read under the record's lock: no other writer changes them while the form holds it.
    std::optional<std::vector<archive::StoredPageRow>> read;
    storedPageRows_.reset();
    data::IMMAGINI* rows = pageRows();
    // The document's own code: the form's (CPROTOCOLLO) is set once this has read it.
    const QString code = documents_->FIELDGET(u"CODICE").toString();
    const bool held = documents_->isRecordLocked(documents_->recNo());
    const archive::PagesLoaded loaded = archive::loadPageRows(
        code, ODBTEMPIMMAGINI, rows, &read, held, [](const QString& question) { return AFYNBOX(question); });
    archive::tell(loaded.notices);
    // A failed read must not pass for a document without pages: store() turns this flag into
    // leavingPageRows().
    pagesUnread_ = !loaded;
    // Rows are kept for the save only if they were read completely, under the record's lock and
    // with the table's indexes in step. If any of these is lacking, store() hands over none.
    if (loaded && read && held && rows && rows->ordersInStep()) storedPageRows_ = std::move(read);
    // Pages whose index is damaged may be missing from the list: told as
    // the explorer tells its own.
    if (rows && rows->USED()) {
      if (const auto notice = archive::orderDamageNotice(
              *rows, QStringLiteral("il documento può essere mostrato senza alcune delle sue pagine")))
        archive::tell(*notice);
    }
  }
  // The last page row read is the current one.
  (void)ODBTEMPIMMAGINI.goBottom();
  pageList.NOTIFYFILECHANGE();
  REFRESHTEXT();
}

void ARCHEDITWINDOW::BLANKFIELDS() {
  // The web address, the level and the categories stay as they are.
  archive::DocumentFieldControls blanked = fieldControls();
  // Only the pointers in this copy of the map are cleared. showFields skips a field without a
  // control, so the controls themselves keep what they show.
  blanked.WEBURL = nullptr;
  blanked.SECURITY = nullptr;
  blanked.TIPODOC = {};
  archive::showFields(blanked, {}, archive::EditFilling::TextValue);
  MOGGETTO->setFocus();
}

// Shows the name behind the subject code. A blank code, an unreadable table or a code that is not
// found in it ends with an empty name, so no earlier subject's name is left standing.
void ARCHEDITWINDOW::REFRESHTEXT(QWidget*) {
  const QString code = MSOGGETTOSLE->text();
  QString name;
  if (!code.trimmed().isEmpty() && LOOKUPAREA("SOGGETTILK")) {
    // The subjects table the program keeps open: no file opened for one name.
    name = LOOKUPSOGGETTI(code).trimmed();
  } else if (!code.trimmed().isEmpty()) {
    auto subjects = data::TableClass::make<data::DBSOGGETTI>();
    // The key is brought to six characters, the width used for the seek; a seek that fails counts
    // as not found.
    if (subjects->USED() && subjects->seek(xbase::Value(data::fixedWidth(code, 6))).valueOr(false))
      name = subjects->FIELDGET(u"DESCRIZ_SU").toString().trimmed();
    (void)subjects->close();
  }
  DESCRIZIONE->setText(name);
}

// The names table is opened at the first press and kept until CLOSE. If it could not be opened, no
// picker appears.
void ARCHEDITWINDOW::SCELTANOMI() {
  if (!ODBNOMI) ODBNOMI = data::TableClass::make<data::DBNOMI>();
  if (!ODBNOMI->USED()) return;
  DWNOMI picker(this, *this, *ODBNOMI);
  picker.exec();
}

void ARCHEDITWINDOW::SCELTANOMIAGGIUNGI(const QString& word) {
  // setPlainText also sets off the limit handler from the constructor, so a title that grows past
  // 200 characters with the word is cut.
  MOGGETTO->setPlainText(archive::titleWithWord(MOGGETTO->toPlainText(), word));
}

void ARCHEDITWINDOW::RICERCASOGGETTO() {
  // A form of its own stands above the client area: the picker opens
  // above it too, under the subject's edit.
  const QPoint underEdit = MSOGGETTOSLE->mapToGlobal(QPoint(0, MSOGGETTOSLE->height()));
  DWSOGGETTI* picker =
      isWindow() ? archive::openSubjectPickerOver(this, underEdit) : archive::openSubjectsRegister(OWNER());
  if (!picker) return;
  picker->OSUPER = this;
  picker->ABILITASCELTA1();
  // Done only once there is a picker; switched off without one, the form would have nothing to
  // lead the user back into it.
  setEnabled(false);
  picker->setFocus();
}

archive::DocumentFieldControls ARCHEDITWINDOW::fieldControls() const {
  // One map for showing, blanking and reading, so the three cannot disagree on a field's control.
  // Designated initializers have to follow the order in which the struct declares its fields.
  return {.OGGETTO = MOGGETTO,
          .MYNOTA = MMYNOTA,
          .NUMERODOC = MNUMERODOC,
          .SOGGETTO = MSOGGETTOSLE,
          .NSRIFERIM = MNSRIFERIM,
          .WEBURL = tab3->MWEBURL,
          .DATADOC = MDATADOC,
          .SCADENZA = MSCADENZA,
          .ESEGUITA = MESEGUITA,
          .SECURITY = MSECURITY,
          .TIPODOC = {YTIPODOC, YTIPODOC1, YTIPODOC2}};
}

// Adds to the mapped fields what the map does not cover: the multipage flag, the attached path and
// name, and the copy choice. contents() uses it too, so whatever is added here also counts when
// looking for unsaved changes.
archive::DocumentValues ARCHEDITWINDOW::formValues() const {
  archive::DocumentValues values = archive::readFields(fieldControls());
  if (storedCategory_) values.TIPODOC = storedCategory_->written(values.TIPODOC);
  if (storedSecurity_) values.SECURITY = storedSecurity_->written(values.SECURITY);
  values.MULTIPAG = tab1->MULTIPAGINA->isChecked();
  values.attachedPath = CATTACHEDFILEPATHNAME;
  values.FILENAME = tab2->FILEPATHSLE->text();
  values.keepCopy = tab2->COPIADOCUMENTO->isChecked();
  return values;
}

// Returns the caller's page table if it keeps one, else the form's own, which CLOSE closes. The
// pointer is never null, but the table may not be open, hence the USED() tests. A scope or filter
// cleared on the caller's table is not put back here.
data::IMMAGINI* ARCHEDITWINDOW::pageRows() {
  // Asked each time: the caller may have gone meanwhile.
  if (auto* caller = dynamic_cast<archive::DocumentFormCaller*>(OCHIAMANTE.data())) {
    if (data::IMMAGINI* kept = caller->keptPageRows()) {
      // The caller's table object reads every document's rows here,
      // whatever a command of the caller's left on it.
      if (kept->scopeTop() || kept->scopeBottom()) kept->clearScope();
      if (kept->filter()) kept->clearFilter();
      if (kept->hasRecordFilter()) kept->clearRecordFilter();
      return kept;
    }
  }
  return &data::TableClass::openedForUse(ownPageRows_);
}

// Gives the page list the highest page number stored for this document, or 0 if it has no rows. A
// table that cannot be read gives its status instead, as 0 would look like a document without
// pages.
xbase::Result<int> ARCHEDITWINDOW::lastStoredPage() {
  data::IMMAGINI* rows = pageRows();
  if (!rows->USED()) return rows->status();
  // Through an index known damaged the document's rows are read in record order.
  if (!archive::knownDamageText(*rows).isEmpty()) return archive::lastPageNumberOf(*rows, CPROTOCOLLO);
  const auto read = archive::pageRowsOf(*rows, CPROTOCOLLO);
  if (!read.ok()) return read.status();
  int last = 0;
  // Compared as numbers, not as text: among "2", "9" and "10" the result is 10. A number that
  // cannot be read counts as 0.
  for (const archive::StoredPageRow& row : read.value()) last = std::max(last, row.NUMPAGINA.trimmed().toInt());
  return last;
}

// Makes the writer for a single save. The rows kept by GETDATA go to the first writer and are gone
// for a later one, while pagesUnread_ is not cleared, so a further save is also told to leave the
// page rows alone.
archive::DocumentStore ARCHEDITWINDOW::store() {
  archive::DocumentStore writer(*documents_, ODBTEMPIMMAGINI, archive::StoreSetup::ofProgram(),
                                [](const QString& question) { return AFYNBOX(question); });
  if (data::IMMAGINI* rows = pageRows()) writer.throughPageTable(*rows);
  // Once: a save changes them.
  if (storedPageRows_) writer.withStoredPageRows(CPROTOCOLLO, *std::exchange(storedPageRows_, std::nullopt));
  if (pagesUnread_) writer.leavingPageRows();
  return writer;
}

// Checks the input, stores it and returns true only when the document and all its pages are in.
// Every refusal comes before the writer is made, so it leaves both tables and form as they were.
bool ARCHEDITWINDOW::BUTTONOK(bool closeAfter) {
  if (!textsUnread_.empty()) {
    archive::tell(textsUnread_);
    return false;
  }
  if (ui::refuseImpossibleDate(this)) return false;
  const archive::DocumentValues values = formValues();
  const archive::DocumentCheck check = archive::checkDocument(values, filedUnder_);
  // Told before the switch, so that the focus goes to the field at fault after the message has
  // been shown.
  archive::tell(archive::checkNotice(check));
  switch (check) {
    case archive::DocumentCheck::NoTitle:
      MOGGETTO->setFocus();
      return false;
    case archive::DocumentCheck::UnknownCategory:
      YTIPODOC->setFocus();
      return false;
    case archive::DocumentCheck::UnknownSubject:
      MSOGGETTOSLE->setFocus();
      return false;
    case archive::DocumentCheck::Valid:
      break;
  }
  if (CPROTOCOLLO.isEmpty()) return false;
  if (CMODO != QLatin1String("INSERIMENTO") && !onOpenedRecord()) return false;
  archive::DocumentStore writer = store();
  // Paired with RESETNOTIFICATION after the save, so that views do not follow the writer through
  // the page list. The change is announced only if the document was stored.
  pageList.SUSPENDNOTIFICATION();
  // The wait pointer while the attached file's copy is encrypted.
  const archive::StoreOutcome stored = archive::whileWaiting([&] {
    return CMODO == QLatin1String("INSERIMENTO") ? writer.AGGIUNGIDOCUMENTO(CPROTOCOLLO, values)
                                                 : writer.MODIFICADOCUMENTO(values);
  });
  pageList.RESETNOTIFICATION();
  if (stored) pageList.NOTIFYFILECHANGE();
  archive::tell(stored.notices);
  archive::tell(stored.pagesNotice());
  // A document not stored keeps the form open with all it holds.
  if (!stored) return false;
  // The document itself is stored but some pages are not. The form stays open with them, and a new
  // document must now be treated as an existing one.
  if (!stored.pagesNotStored.isEmpty()) {
    keepForSavingAgain(stored);
    return false;
  }
  BLANKFIELDS();
  // The blanked form becomes the new starting point; without this, the emptied fields would count
  // as unsaved changes.
  opened_ = contents();
  if (closeAfter) {
    // Without this the close would run leaveUnsaved(), which in INSERIMENTO gives back the number
    // of the document just stored.
    closing_ = true;
    close();
  }
  return true;
}

void ARCHEDITWINDOW::keepForSavingAgain(const archive::StoreOutcome& stored) {
  if (CMODO != QLatin1String("INSERIMENTO")) return;
  // The document stands under its number: saved again, it is changed, and
  // held locked from now on as a change's record is.
  CMODO = QStringLiteral("MODIFICA");
  // With the mode changed, leaveUnsaved() no longer gives the number back, and the next BUTTONOK
  // calls MODIFICADOCUMENTO after onOpenedRecord() has found this record again.
  record_ = stored.record;
  if (documents_->goTo(record_).ok() && NETLOCK(*documents_, kRecordLock)) held_.hold(*documents_, record_);
}

// Removes the page files written during this session that nothing stored refers to. If the rows or
// the unfinished save cannot be read, the list is dropped and the files are left in place.
void ARCHEDITWINDOW::eraseUnstoredPages() {
  if (writtenPages_.isEmpty()) return;
  data::IMMAGINI* rows = pageRows();
  if (!rows || !rows->USED()) return;
  // What stored rows name, or a save left unfinished will, stays; all of
  // them while the share fails to give that save's journal.
  const xbase::Result<QStringList> saving = archive::pageFilesOfUnfinishedSave(*rows, CPROTOCOLLO);
  if (!saving.ok()) {
    writtenPages_.clear();
    return;
  }
  // Rows that cannot be read may name any of them: none is erased.
  const auto stored = archive::pageRowsOf(*rows, CPROTOCOLLO);
  if (!stored.ok()) {
    writtenPages_.clear();
    return;
  }
  // The names to keep. With A.TIF and B.TIF written and a stored row naming a.tif, only B.TIF is
  // erased, since the comparison ignores case.
  QStringList named = saving.value();
  for (const archive::StoredPageRow& row : stored.value()) named << row.NOMEFILE.trimmed();
  const QString folder = programState().CTIFDIRECTORY();
  for (const QString& name : std::as_const(writtenPages_)) {
    if (named.contains(name, Qt::CaseInsensitive)) continue;
    if (const QString file = existingStoredFile(folder, name); !file.isEmpty()) QFile::remove(file);
  }
  writtenPages_.clear();
}

// Makes sure a change goes into the record the form was opened on. The table may have been moved
// meanwhile, so it goes back to record_, then compares the code at its full width of ten
// characters, because a record number alone can come to mean another document.
bool ARCHEDITWINDOW::onOpenedRecord() {
  if (documents_->recNo() != record_ || documents_->eof()) (void)documents_->goTo(record_);
  if (!documents_->eof() && documents_->recNo() == record_ &&
      documents_->fieldText(u"CODICE") == data::fixedWidth(CPROTOCOLLO, 10))
    return true;
  // Gone from under its number (a pack elsewhere): nothing is written over another document.
  archive::tell(archive::writeFailure(
      QStringLiteral("Documento %1 non salvato in ").arg(CPROTOCOLLO) + documents_->path(), {}));
  return false;
}

// Takes a picture of fields and pages for comparison with opened_. Each page becomes its file
// name, number and document name joined by bars, so a page added, removed, renumbered or renamed
// makes a difference.
ARCHEDITWINDOW::Contents ARCHEDITWINDOW::contents() {
  Contents held{formValues(), {}};
  xbase::Navigator& rows = pageList.rows();
  if (pageList.ISEMPTY()) return held;
  pages::SuspendedNotifications quiet(pageList);
  // The walk moves the list's current row, so the place is remembered and restored while
  // notifications are still suspended; views do not see the row move.
  const std::uint32_t remembered = rows.recNo();
  for (auto status = rows.goTop(); status.ok() && !rows.eof(); status = rows.skip(1))
    held.pages << pageList.NOMEFILE() + u'|' + pageList.NUMPAGINA() + u'|' + rows.fieldText(u"NOMEDOC");
  (void)rows.goTo(remembered);
  return held;
}

bool ARCHEDITWINDOW::changedByUser() {
  return !(contents() == opened_);
}

void ARCHEDITWINDOW::ENDWINDOW() {
  close();
}

ARCHEDITWINDOW::UnsavedChange ARCHEDITWINDOW::unsavedChange() {
  return changedByUser() ? UnsavedChange::HeldAsking : UnsavedChange::None;
}

bool ARCHEDITWINDOW::askToDropUnsavedChange() {
  // Another form may hold work too: the question names this one's document.
  return AFYNBOX(texts::text(1044) + u'\n' + windowTitle(), texts::text(1089, QStringLiteral("ATTENZIONE")));
}

bool ARCHEDITWINDOW::closeDroppingUnsavedChange() {
  // Lifts the question for this one close only. If the close is refused, the flag is down again
  // and the next attempt asks as usual.
  dropAllowed_ = true;
  const bool closed = close();
  dropAllowed_ = false;
  return closed;
}

// The order matters: the question first, then the number, then the files. If the number cannot be
// given back, the form stays open with its page files intact. closing_ at the end keeps a second
// pass from asking or giving the number back again.
bool ARCHEDITWINDOW::leaveUnsaved() {
  // Only what the user changed is worth a question before it is dropped.
  if (!dropAllowed_ && changedByUser() && !askToDropUnsavedChange()) return false;
  if (CMODO == QLatin1String("INSERIMENTO") && !CPROTOCOLLO.isEmpty()) {
    const archive::GivenBack given = archive::MENO_DOCUMENTO(CPROTOCOLLO);
    archive::tell(given.notice);
    if (!given) return false;
  }
  eraseUnstoredPages();
  closing_ = true;
  return true;
}

void ARCHEDITWINDOW::DOCUMENTICOLLEGATI() {
  // Read before storing: a new document's form closes as it is stored.
  const QString code = CPROTOCOLLO;
  // The new window belongs to the form's owner, not to the form, which may be waiting for its
  // deletion by the time the window is shown. A document being changed is not stored first; its
  // edits stay in the open form.
  QWidget* owner = OWNER();
  if (CMODO == QLatin1String("INSERIMENTO") && !BUTTONOK()) return;
  auto* window = new DWSCELTADOCUMENTI(owner, code);
  window->show();
  window->setFocus();
}

QString ARCHEDITWINDOW::pageFile(const QString& folder) const {
  return storedFileTarget(folder, pageList.NOMEFILE());
}

// Takes the current page out of the temporary list only; the stored rows change when the form is
// saved. The decrypted working copy is removed at once.
void ARCHEDITWINDOW::BUTTONCANC() {
  if (pageList.ISEMPTY()) {
    MESSAGGIO(attention(), texts::text(1049));
    return;
  }
  if (!AFYNBOX(texts::text(1088) + pageList.NOMEFILE().trimmed(), texts::text(1033))) return;
  // The encrypted file stays until the change is stored.
  const QString plain = existingStoredFile(programState().CTMPDIRECTORY(), pageList.NOMEFILE());
  if (!plain.isEmpty()) QFile::remove(plain);
  (void)ODBTEMPIMMAGINI.delete_();
  (void)ODBTEMPIMMAGINI.skip(-1);
  // Deleting page 2 of 3 leaves page 1 current. Deleting the first page runs into the beginning of
  // the list, so the first row remaining is taken instead.
  if (ODBTEMPIMMAGINI.bof() || ODBTEMPIMMAGINI.eof()) (void)ODBTEMPIMMAGINI.goTop();
  (void)ODBTEMPIMMAGINI.commit();
  pageList.NOTIFYFILECHANGE();
  pageList.NOTIFYRECORDCHANGE();
  tab1->REFRESHTEXT();
}

// Opens the current page in an outside program by way of a decrypted copy in the temporary folder,
// under the same name as the stored file.
void ARCHEDITWINDOW::BUTTONZOOM1() {
  const QString name = pageList.NOMEFILE();
  if (isPdf(name)) {
    RUNEXECUTABLEPDF(existingStoredFile(programState().CTIFDIRECTORY(), name));
    return;
  }
  if (pageList.ISEMPTY()) {
    MESSAGGIO(attention(), texts::text(1049));
    return;
  }
  const ProgramState& state = programState();
  const QString plain = pageFile(state.CTMPDIRECTORY());
  const QString stored = existingStoredFile(state.CTIFDIRECTORY(), name);
  // The tests stand before the call, so decryption is tried only with both a source and a target.
  // A missing file and a failed decryption end in the same message.
  if (stored.isEmpty() || plain.isEmpty() ||
      archive::openDecryptedCopy(stored, plain, this) == archive::CopyOpened::NotDecrypted)
    ONSHELLEXECERROR(DOCUMENT::FileNotFound);
}

// A path that is empty or leads to no file is passed over in silence. The program gets the
// decrypted copy, not the archive's own file.
void ARCHEDITWINDOW::RUNEXECUTABLEPDF(const QString& path) {
  const ProgramState& state = programState();
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  const QString plain = storedFileTarget(state.CTMPDIRECTORY(), QFileInfo(path).fileName());
  if (!plain.isEmpty()) archive::openDecryptedCopy(path, plain, this);
}

// Does for the attached file's stored copy what RUNEXECUTABLEPDF does for a page. GETDATA leaves
// the path empty when the copy's name is blank or has a folder part, and then nothing opens.
void ARCHEDITWINDOW::RUNEXECUTABLE1() {
  const ProgramState& state = programState();
  if (CATTACHEDFILEPATHNAMENET.isEmpty() || !QFileInfo(CATTACHEDFILEPATHNAMENET).isFile()) return;
  const QString plain =
      storedFileTarget(state.CTMPDIRECTORY(), QFileInfo(CATTACHEDFILEPATHNAMENET).fileName());
  if (!plain.isEmpty()) archive::openDecryptedCopy(CATTACHEDFILEPATHNAMENET, plain, this);
}

void ARCHEDITWINDOW::SAVEASFILE() {
  tab1->pageView().SAVEASFILE();
}

void ARCHEDITWINDOW::STAMPA() {
  tab1->pageView().STAMPA();
}

// Decrypts the listed pages into the temporary folder and returns the copies made. A page without
// a stored file, or one that fails to decrypt, is left out, so the result may be shorter than the
// list. The current row is restored at the end.
QStringList ARCHEDITWINDOW::DECRIPTAPAGINE() {
  const ProgramState& state = programState();
  QStringList copies;
  const std::uint32_t current = ODBTEMPIMMAGINI.recNo();
  {
    const pages::SuspendedNotifications quiet(pageList);
    for (auto status = ODBTEMPIMMAGINI.goTop(); status.ok() && !ODBTEMPIMMAGINI.eof();
         status = ODBTEMPIMMAGINI.skip(1)) {
      const QString name = pageList.NOMEFILE();
      const QString stored = existingStoredFile(state.CTIFDIRECTORY(), name);
      const QString plain = storedFileTarget(state.CTMPDIRECTORY(), name);
      if (!stored.isEmpty() && !plain.isEmpty() && DECRYPTFILE(stored, plain, state.CARCHIVEPASSWORD()))
        copies << plain;
    }
    (void)ODBTEMPIMMAGINI.goTo(current);
  }
  return copies;
}

void ARCHEDITWINDOW::RICERCAFILE1() {
  const std::optional<QImage> image = pages::RICERCAFILE1(this, pageList, DIRECTORYINIZIALE1);
  if (!image) return;
  // An imported image is added as a page; without this line the mode of an earlier replacing scan
  // would still stand.
  TIPOSCAN = pages::TIPOSCAN::AGGIUNGI;
  pages::PageStore pageStore(pageList, pages::PageStoreSetup::ofProgram(CPROTOCOLLO), tab1);
  archive::tell(pageStore.storeImage(*image, tab1->IMAGETYPE->currentText()).notice);
  pageList.NOTIFYFILECHANGE();
  tab1->REFRESHTEXT();
}

// The notice is shown here already; the result is returned so that the caller can act on it
// without telling the user again.
pages::PageStoreResult ARCHEDITWINDOW::IMPORTFILEESTERNODASCANNER(const QString& file) {
  pages::PageStore pageStore(pageList, pages::PageStoreSetup::ofProgram(CPROTOCOLLO), tab1);
  const pages::PageStoreResult result = pageStore.storeFile(file);
  archive::tell(result.notice);
  pageList.NOTIFYFILECHANGE();
  pageList.NOTIFYRECORDCHANGE();
  tab1->REFRESHTEXT();
  return result;
}

void ARCHEDITWINDOW::INITTWAIN() {
  // SANE has no application identity and no dialog of the device's own to show.
  OTWAIN = std::make_unique<pages::ScanSession>(pageList, tab1, this);
  // Both notices are sent because a scan changes the rows and can change which one is current.
  // With this as the context object, the connection ends with the form.
  connect(OTWAIN.get(), &pages::ScanSession::finished, this, [this] {
    pageList.NOTIFYFILECHANGE();
    pageList.NOTIFYRECORDCHANGE();
  });
}

void ARCHEDITWINDOW::SELECTSOURCE() {
  SCANNERCHOICE choice(this);
  choice.exec();
}

// Collected anew at each press, the device from the settings file and the rest from the controls,
// so a change made between two scans counts. A list with no current entry gives 0 for its code.
pages::ScanChoices ARCHEDITWINDOW::scanChoices() const {
  pages::ScanChoices choices;
  if (const MAINWINDOW* main = mainWindow()) choices.driver = main->TIPODRIVER;
  choices.device = orlixini::read(orlixini::ScannerDevice, orlixini::path(programState().CWORKDIR()));
  choices.formatCode = tab1->FORMATPAGE->currentData().toInt();
  choices.pixelType = tab1->PIXTYPE->currentData().toInt();
  choices.resolution = tab1->RESOLUTION->currentText();
  choices.imageType = tab1->IMAGETYPE->currentText();
  choices.feeder = tab1->MULTIPAGINA->isChecked();
  return choices;
}

bool ARCHEDITWINDOW::startScan(pages::TIPOSCAN mode) {
  // There is no session before INITTWAIN or after CLOSE. The buttons treat this false like a
  // failed start and refresh their tab.
  if (!OTWAIN) return false;
  const pages::ScanChoices choices = scanChoices();
  // The second driver leaves the form's mode as it was.
  if (choices.driver != QLatin1String("2")) TIPOSCAN = mode;
  return OTWAIN->start(choices, mode, pages::PageStoreSetup::ofProgram(CPROTOCOLLO));
}

// Its "Esci" and a close asked from outside (the main window closing its
// child windows; the close command is off) leave the form the same way.
bool ARCHEDITWINDOW::QUERYCLOSE() {
  // The base class is asked first, so if it refuses, no number has been given back and no page
  // file erased. A form already closing skips leaveUnsaved().
  return V4_DATAWINDOW::QUERYCLOSE() && (closing_ || leaveUnsaved());
}

// Reached both from closing and from the destructor, so released_ is set before anything else and
// the count, locks and tables are given back just once.
void ARCHEDITWINDOW::CLOSE() {
  if (released_) return;
  released_ = true;
  OTWAIN.reset();  // a running press ends before its page list goes
  if (MAINWINDOW* main = mainWindow()) {
    --main->MODIFICAAPERTA;
    main->DELETECHILDWINDOWDOC(this);
  }
  (void)ODBTEMPIMMAGINI.zap();
  // The pointer is checked because the caller may be gone before the form; one that is still there
  // can be used again from here on.
  if (OCHIAMANTE) OCHIAMANTE->setEnabled(true);
  // Choices the user left as they were leave the file alone: another
  // window may have written its own since.
  if (tab1->scannerSettingsChanged())
    archive::writeScannerSettings(orlixini::path(programState().CWORKDIR()), tab1->scannerSettings());
  if (ODBNOMI) (void)ODBNOMI->close();
  if (ownPageRows_) (void)ownPageRows_->close();
  // A new document kept open after a partial save is in MODIFICA by now, so its lock is given up
  // here too. This comes before the form's own table is closed; a borrowed table is unlocked but
  // stays open.
  if (documents_ && documents_->USED() && CMODO == QLatin1String("MODIFICA")) (void)documents_->unlockAll();
  held_.release();
  if (ownDocuments_) (void)ownDocuments_->close();
  // Working copies of this form's pages go with it.
  V4_DATAWINDOW::CLOSE();
}
