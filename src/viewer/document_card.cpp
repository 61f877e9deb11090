/*
 * Builds the card for one document, fills it from the table's current record and routes its
 * buttons. The constructor runs buildControls and then POSTINIT, which calls GETDATA in mode
 * "MODIFICA" and otherwise leaves the fields empty. Page work goes to pageView_, which reads
 * pageList, itself a view of the rows in ODBTEMPIMMAGINI. The attached file is held as two paths,
 * the recorded one and the archive's copy, and the radio buttons decide which of them VIEWATT
 * opens. CLOSE empties the page rows, gives the caller back its input and releases the record;
 * closed_ keeps this from happening twice.
 */
#include "viewer/document_card.h"

#include "archive/document_fields.h"
#include "archive/tell.h"
#include "archive_core/document_store.h"
#include "data/documenti.h"
#include "pages/image_container.h"
#include "pages/page_source.h"
#include "pages/zoom_window.h"
#include "platform/texts/texts.h"
#include "platform/xbase/expression.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "services/stored_names.h"
#include "shell/desktop_opening.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/placed_controls.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/edit_window_document.h"
#include "ui/images/pictures.h"
#include "viewer/viewer_main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>

namespace viewer {

namespace {

bool isPdfName(const QString& name) {
  return archive::PageView::isPdf(name);
}

void pictureMissing() {
  MESSAGGIO(texts::text(1024), texts::text(1049));
}

}  // namespace

// Takes the text before the first line break of any kind: "C:\DOC\a.doc \r\nnote" gives
// "C:\DOC\a.doc". An empty text, or one that starts with a line break, gives an empty path.
QString recordedPath(const QString& pathdbf) {
  return pathdbf.section(QRegularExpression(QStringLiteral("\r\n|\r|\n")), 0, 0).trimmed();
}

// A table passed in stays the caller's and must outlive the card, because CLOSE still asks it
// whether it is open and unlocks it.
ARCHEDITWINDOW::ARCHEDITWINDOW(QWidget* owner, data::DOCUMENTI* documents, const QString& mode,
                               QWidget* caller)
    : V4_DATAWINDOW(owner, ui::dialogRect(0, 0, 355, 278).size()),
      CMODO(mode),
      caller_(caller),
      documents_(documents) {
  // The card frees itself when closed, so whoever makes it with new need not delete it.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("ARCHEDITWINDOW"));
  setWindowIcon(AAICONATRAY());
  setWindowTitle(QStringLiteral("DataWindow Caption"));
  // ownDocuments_ holds the card's own table and documents_ points at it, so the reading code need
  // not know whose table it is.
  if (!documents_) {
    ownDocuments_ = data::TableClass::make<data::DOCUMENTI>();
    documents_ = ownDocuments_.get();
  }
  // The controls and pageView_ must exist before POSTINIT, which uses them without testing for
  // null.
  buildControls();
  POSTINIT();
}

// CLOSE runs here for a card destroyed without being closed, for example along with its owner;
// otherwise the caller would stay disabled and the record locked. The grid needs its explicit
// delete because members such as pageList are destroyed before the base class deletes the child
// widgets.
ARCHEDITWINDOW::~ARCHEDITWINDOW() {
  if (!closed_) CLOSE();
  // The page grid goes before the page list it shows.
  delete BBROWSERIMM;
}

void ARCHEDITWINDOW::buildControls() {
  QWidget* s = SURFACE();
  MOGGETTO = ui::placed(new QPlainTextEdit(s), ui::dialogRect(54, 3, 252, 24), "MOGGETTO");
  MSCADENZA = ui::placed(new SLE_CAL(s, QRect()), ui::dialogRect(73, 55, 68, 12), "MSCADENZA");
  MESEGUITA = ui::placed(new QCheckBox(texts::text(1146), s), ui::dialogRect(148, 56, 66, 11), "MESEGUITA");
  MDATADOC = ui::placed(new SLE_CAL(s, QRect()), ui::dialogRect(286, 55, 67, 12), "MDATADOC");
  SAVEASFILE_ = ui::button(s, texts::text(1145), ui::dialogRect(213, 163, 75, 13), "SAVEASFILE");
  STAMPA_ = ui::button(s, texts::text(1015), ui::dialogRect(293, 163, 53, 13), "STAMPA");
  BUTTONZOOM_ = ui::imageButton(s, "BUTTONZOOM", ZOOM(), ui::dialogRect(6, 83, 33, 27), texts::text(1104));
  BUTTONZOOM1_ = ui::imageButton(s, "BUTTONZOOM1", ZOOM(), ui::dialogRect(6, 114, 33, 27), texts::text(1211));
  auto* pagesBox =
      ui::placed(new QGroupBox(texts::text(1050), s), ui::dialogRect(3, 70, 350, 138), "GROUPBOX2");
  // Sends the frame behind its siblings. Controls made before it lie inside its area (SAVEASFILE
  // starts at y 163, the frame runs from 70 to 208), and a frame stacked above them would take
  // their clicks.
  pagesBox->lower();
  BBROWSERIMM = ui::placed(new MYNOTIFYBBROWSER(s), ui::dialogRect(214, 78, 129, 82), "BBROWSERIMM");
  QPalette palette = BBROWSERIMM->palette();
  palette.setColor(QPalette::Base, QColor(170, 170, 255));
  BBROWSERIMM->setPalette(palette);
  auto* viewBox =
      ui::placed(new QGroupBox(texts::text(1301), s), ui::dialogRect(6, 212, 347, 33), "TIPOVIEWER");
  viewBox->lower();
  TIPOVIEWER_ = new QButtonGroup(this);
  LOCALFILE =
      ui::placed(new QRadioButton(texts::text(1375), s), ui::dialogRect(213, 218, 100, 11), "LOCALFILE");
  BACKUPFILE =
      ui::placed(new QRadioButton(texts::text(1369), s), ui::dialogRect(213, 233, 100, 10), "BACKUPFILE");
  // The ids 1 and 2 are what TIPOVIEWER() reads back, so they must stay in step with it.
  TIPOVIEWER_->addButton(LOCALFILE, 1);
  TIPOVIEWER_->addButton(BACKUPFILE, 2);
  VIEWATT_ = ui::imageButton(s, "VIEWATT", NULL_ICO(), ui::dialogRect(320, 219, 26, 24));
  BUTTONESCI_ =
      ui::imageButton(s, "BUTTONESCI", QIcon(USCITA()), ui::dialogRect(300, 251, 53, 25), texts::text(1016));
  ui::label(s, texts::text(1041), ui::dialogRect(234, 55, 50, 12), "EEE");
  FILEPATHSLE = ui::placed(new FILESLE(s), ui::dialogRect(13, 224, 189, 12), "FILEPATHSLE");
  ui::label(s, texts::text(1360), ui::dialogRect(5, 3, 46, 13), "FIXEDTEXT2");
  ui::label(s, texts::text(1377), ui::dialogRect(24, 55, 46, 10), "FIXEDTEXT5");
  TWAINIMG = ui::placed(new CCIMAGECONTAINER(s), ui::dialogRect(42, 80, 110, 123), "TWAINIMG");
  ui::placed(new QGroupBox(texts::text(1373), s), ui::dialogRect(6, 241, 206, 33), "GROUPBOX3")->lower();
  MWEBURL = ui::placed(new PICTURESLE(s), ui::dialogRect(13, 252, 162, 13), "MWEBURL");
  BUTTONZOOM2_ =
      ui::imageButton(s, "BUTTONZOOM2", INTERNEET(), ui::dialogRect(176, 246, 33, 27), texts::text(1349));
  TXTCODICE = ui::label(s, {}, ui::dialogRect(73, 36, 67, 13), "TXTCODICE");
  QFont bold(QStringLiteral("Microsoft Sans Serif"), 8);
  bold.setBold(true);
  TXTCODICE->setFont(bold);
  QPalette codeColour = TXTCODICE->palette();
  codeColour.setColor(QPalette::WindowText, QColor(128, 0, 0));
  TXTCODICE->setPalette(codeColour);
  MNSRIFERIM = ui::placed(new PICTURESLE(s), ui::dialogRect(253, 36, 100, 13), "MNSRIFERIM");
  ui::label(s, texts::text(1093), ui::dialogRect(2, 36, 68, 11), "FIXEDTEXT8");
  ui::label(s, texts::text(1219), ui::dialogRect(197, 37, 54, 13), "FIXEDTEXT12");

  // Made after the controls because it is handed four of them. The page folder is looked up when
  // the callback runs, not when the card is built.
  pageView_ = std::make_unique<archive::PageView>(
      this, pageList, archive::PageView::Controls{BUTTONZOOM_, BUTTONZOOM1_, BBROWSERIMM, TWAINIMG},
      [] { return std::make_unique<pages::FolderPageSource>(programState().CTIFDIRECTORY()); },
      archive::PageView::Printing{.options = {.printerChoice = false}, .modal = false, .emptyListPrints = true});

  connect(SAVEASFILE_, &QPushButton::clicked, this, &ARCHEDITWINDOW::SAVEASFILE);
  connect(STAMPA_, &QPushButton::clicked, this, &ARCHEDITWINDOW::STAMPA);
  connect(BUTTONZOOM_, &QPushButton::clicked, this, &ARCHEDITWINDOW::BUTTONZOOM);
  connect(BUTTONZOOM1_, &QPushButton::clicked, this, &ARCHEDITWINDOW::BUTTONZOOM1);
  connect(BUTTONZOOM2_, &QPushButton::clicked, this, &ARCHEDITWINDOW::BUTTONZOOM2);
  connect(VIEWATT_, &QPushButton::clicked, this, &ARCHEDITWINDOW::VIEWATT);
  connect(BUTTONESCI_, &QPushButton::clicked, this, &ARCHEDITWINDOW::BUTTONESCI);
  // idClicked answers the user's clicks and not setChecked, so POSTINIT's preselection does not
  // come through here; GETDATA sets the button for the first display itself.
  connect(TIPOVIEWER_, &QButtonGroup::idClicked, this, [this] { viewChoiceClicked(); });
}

void ARCHEDITWINDOW::POSTINIT() {
  pageView_->bindGrid();
  // The card shows the file and the page number only.
  BBROWSERIMM->setColumnHidden(BBROWSERIMM->GETCOLUMN(QStringLiteral("NOMEDOC")), true);
  OVIEWBUTTON = VIEWATT_;
  // Matches GETDATA, which sets up the attachment button for the recorded path.
  LOCALFILE->setChecked(true);
  // Any other mode, or a table that did not open, skips the reading: the fields, code_ and the
  // page list stay empty and the title remains the constructor's.
  if (CMODO == u"MODIFICA" && documents_ && documents_->USED()) {
    setWindowTitle(texts::text(1296));
    GETDATA();
    code_ = xbase::text::trimRight(documents_->FIELDGET(QStringLiteral("CODICE")).toString());
    // GETDATA has left the last page current, so with three pages this is the third one's name. A
    // name that is neither a PDF nor a plain stored name gets no preview.
    const QString name = pageList.NOMEFILE();
    // A PDF page keeps the zoom button's own picture until it is chosen.
    if (isPdfName(name))
      pageView_->SETDOCUMENTZOOMICON(currentPageFile());
    else if (!plainStoredName(name).isEmpty())
      VEDETIF();
  }
  TXTCODICE->setText(code_);
  SETREADONLY(true);
  // Must follow SETREADONLY, so that the choice between the two files stays usable whatever that
  // call did to it; choosing writes nothing.
  for (QAbstractButton* button : TIPOVIEWER_->buttons()) button->setEnabled(true);
  MOGGETTO->setFocus();
  // Centred across the screen and set at its top. With a free area 1920 wide starting at 0 the
  // centre is 959, so a card 700 wide gets x = 959 - 350 = 609.
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center().x() - width() / 2, screen->availableGeometry().top());
}

// Needs an open table standing on the wanted record: documents_ is used without a test here, and
// POSTINIT makes that test before the call.
void ARCHEDITWINDOW::GETDATA() {
  archive::showFields({.OGGETTO = MOGGETTO,
                       .NSRIFERIM = MNSRIFERIM,
                       .WEBURL = MWEBURL,
                       .DATADOC = MDATADOC,
                       .SCADENZA = MSCADENZA,
                       .ESEGUITA = MESEGUITA},
                      archive::readDocument(*documents_), archive::EditFilling::Text);
  CATTACHEDFILEPATHNAME = recordedPath(documents_->FIELDGET(QStringLiteral("PATHDBF")).toString());
  // Shows the part after the last slash of either kind, so "C:\DOC\a.doc" appears as "a.doc"; a
  // path without slashes is shown whole.
  FILEPATHSLE->setText(CATTACHEDFILEPATHNAME.section(QRegularExpression(QStringLiteral("[\\\\/]")), -1));
  SETVIEWATT(CATTACHEDFILEPATHNAME);
  // The archive's copy, when its stored name is a plain one.
  const QString copy = plainStoredName(documents_->FIELDGET(QStringLiteral("FILENAME1")).toString());
  // Folder and name are joined with nothing between them, so CFILEDIRECTORY must end with its
  // separator. An empty result means there is no copy, and the methods that use this path test for
  // it.
  CATTACHEDFILEPATHNAMENET = copy.isEmpty() ? QString() : programState().CFILEDIRECTORY() + copy;
  const QString code = documents_->FIELDGET(QStringLiteral("CODICE")).toString();
  // Questions come up while the rows are loading, through the callback; the notices collected on
  // the way are told once loading has ended.
  archive::tell(
      archive::loadPageRows(code, ODBTEMPIMMAGINI, nullptr, nullptr, false, [](const QString& question) {
        return AFYNBOX(question);
      }).notices);
  // The last page read stays current.
  (void)ODBTEMPIMMAGINI.goBottom();
  // The rows were filled directly in the table behind the list, so the list has to be told. This
  // comes after goBottom, when the current row is already the final one.
  pageList.NOTIFYFILECHANGE();
  MOGGETTO->setFocus();
}

QString ARCHEDITWINDOW::currentPageFile() const {
  return pageView_->currentStoredFile();
}

void ARCHEDITWINDOW::VEDETIF() {
  pageView_->VEDETIF();
}

// An empty path, a missing file and a file without an icon all end the same way: the button is
// hidden and its icon cleared.
void ARCHEDITWINDOW::SETDOCUMENTICON(const QString& path) {
  if (!path.isEmpty() && QFileInfo(path).isFile()) {
    DOCUMENT document(this, path, {});
    // The icon is a value of its own and outlives the local DOCUMENT, which is needed just to find
    // it.
    const QIcon icon = document.ICON();
    if (!icon.isNull()) {
      VIEWATT_->setIcon(icon);
      VIEWATT_->setToolTip(path);
      // The copy exists: its button is offered (it stayed hidden before).
      VIEWATT_->show();
      return;
    }
  }
  VIEWATT_->hide();
  VIEWATT_->setIcon(NULL_ICO());
}

// The current page decides: a picture goes to the main window's page window, a PDF to its program,
// and an empty list to the missing-picture message.
void ARCHEDITWINDOW::BUTTONZOOM() {
  const QString name = pageList.NOMEFILE();
  if (!pageList.ISEMPTY() && !isPdfName(name)) {
    MAINWINDOW* main = MAINWINDOW::SYSOBJECT();
    // Tested before the card is disabled, since without a page window nothing here would enable
    // the card again.
    if (!main) return;
    setEnabled(false);
    main->GESTZOOM(pageList, {MDATADOC->date(), MOGGETTO->toPlainText()}, this);
    return;
  }
  if (!isPdfName(name)) return pictureMissing();
  const QString file = currentPageFile();
  if (!file.isEmpty()) archive::openWithDesktop(file);
}

// Opens the page's file with its program whatever its kind, where BUTTONZOOM treats pictures and
// PDFs differently.
void ARCHEDITWINDOW::BUTTONZOOM1() {
  const QString file = currentPageFile();
  if (file.isEmpty()) return pictureMissing();
  archive::openWithDesktop(file);
}

void ARCHEDITWINDOW::BUTTONZOOM2() {
  shell::openStoredWebAddress(MWEBURL->text());
}

void ARCHEDITWINDOW::SAVEASFILE() {
  pageView_->SAVEASFILE();
}

void ARCHEDITWINDOW::STAMPA() {
  pageView_->STAMPA();
}

// With no button checked, checkedId() is -1 and the answer is "1", the recorded path.
QString ARCHEDITWINDOW::TIPOVIEWER() const {
  return QString::number(TIPOVIEWER_->checkedId() == 2 ? 2 : 1);
}

// Keeps the button's icon in step with the file that VIEWATT opens for the same choice.
void ARCHEDITWINDOW::viewChoiceClicked() {
  if (TIPOVIEWER() == u"1")
    SETVIEWATT(CATTACHEDFILEPATHNAME);
  else
    SETDOCUMENTICON(CATTACHEDFILEPATHNAMENET);
}

void ARCHEDITWINDOW::VIEWATT() {
  if (TIPOVIEWER() == u"1") {
    // The file is looked for again at the click, because it may have gone since the icon was set.
    if (!CATTACHEDFILEPATHNAME.isEmpty() && QFileInfo(CATTACHEDFILEPATHNAME).isFile())
      RUNEXECUTABLE(CATTACHEDFILEPATHNAME);
    return;
  }
  RUNEXECUTABLE1();
}

void ARCHEDITWINDOW::RUNEXECUTABLE1() {
  if (!CATTACHEDFILEPATHNAMENET.isEmpty() && QFileInfo(CATTACHEDFILEPATHNAMENET).isFile())
    archive::openWithDesktop(CATTACHEDFILEPATHNAMENET);
}

void ARCHEDITWINDOW::CLOSE() {
  if (closed_) return;
  // Set before the work, so a second call, such as the destructor's after a normal close, returns
  // at once.
  closed_ = true;
  (void)ODBTEMPIMMAGINI.zap();
  // caller_ is a QPointer and turns null if the caller was destroyed first.
  if (caller_) caller_->setEnabled(true);
  // Releases the lock that the explorer's BUTTONMOD takes before it makes the card. It stands
  // before the closing of the card's own table, which documents_ may point to.
  if (documents_ && documents_->USED() && CMODO == u"MODIFICA") (void)documents_->unlockAll();
  if (ownDocuments_) (void)ownDocuments_->close();
  V4_DATAWINDOW::CLOSE();
}

}  // namespace viewer
