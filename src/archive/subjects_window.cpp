/*
 * Runs the subjects register: a list page over the subjects table, and an edit page bound to a
 * one-record copy of it in memory. Selecting the edit page or creating a subject goes through
 * setSUSERACTION, which has READRECORD fill the copy; saving goes from SALVA through MYCOMMIT and
 * WRITERECORD to writeOnce, which locks the table and moves the copy into it. The list page and
 * the save share the table's current record, so the record that was read is remembered in read_
 * and found again before an edit is written. The same window serves as a picker once
 * ABILITASCELTA1 has been called, handing the chosen code to its caller.
 */
#include "archive/subjects_window.h"

#include "ui/framework/desktop_windows.h"

#include "archive/category_tree.h"
#include "archive/tell.h"
#include "archive_core/order_damage_notice.h"
#include "data/field_checks.h"
#include "data/fielddesc.h"
#include "data/report_files.h"
#include "platform/report/preview/report_preview.h"
#include "platform/report/report_file.h"
#include "platform/texts/texts.h"
#include "platform/xbase/file_names.h"
#include "shell/qt_message_sink.h"
#include "services/netlock.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/control_additions.h"
#include "ui/framework/dynamic_layout.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/images/pictures.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

namespace {

const QString kNew = QStringLiteral("NEW");
const QString kEdit = QStringLiteral("EDIT");
const QString kListTab = QStringLiteral("TAB1SOGGETTI");
const QString kEditTab = QStringLiteral("TAB2SOGGETTI");

// The designed sizes of the window's canvas and of a page.
constexpr QSize kWindowCanvas(530, 410);
constexpr QSize kPageCanvas(512, 300);

// Looks the specification up by table and field name together: "CITTA" asks for
// "DBSOGGETTI_CITTA". The shared pointer takes over the object makeFieldSpec returns.
std::shared_ptr<data::FieldSpec> subjectSpec(const char* field) {
  return std::shared_ptr<data::FieldSpec>(
      data::makeFieldSpec(QStringLiteral("DBSOGGETTI_") + QLatin1String(field)));
}

}  // namespace

namespace archive {

namespace {

// A register over its table; null, after the box, when it cannot be opened.
DWSOGGETTI* newSubjectsRegister(QWidget* owner) {
  // The constructor stops half way when the table cannot be opened, leaving a window without
  // pages, so USED() is asked before anything else is done with it. The box comes before the
  // delete because it needs the window's table object.
  auto* window = new DWSOGGETTI(owner);
  if (window->USED()) return window;
  showTableNotOpened(*window->ODBSOGGETTI);
  delete window;
  return nullptr;
}

}  // namespace

DWSOGGETTI* openSubjectsRegister(QWidget* owner) {
  DWSOGGETTI* window = newSubjectsRegister(owner);
  if (window) ui::showInClientArea(owner, window);
  return window;
}

DWSOGGETTI* openSubjectPickerOver(QWidget* caller, const QPoint& at) {
  // Made with the caller's window as its owner, it is a window of its own
  // kept above that one, never a child of the main window's client area,
  // which the caller's window covers.
  DWSOGGETTI* window = newSubjectsRegister(caller->window());
  if (!window) return nullptr;
  window->move(at);
  window->show();
  ui::fitOnScreen(window);
  window->activateWindow();
  return window;
}

}  // namespace archive

// --- the list page

TAB1SOGGETTI::TAB1SOGGETTI(DWSOGGETTI* owner) : V4_PAGEDATAWINDOW(owner, kPageCanvas), owner_(owner) {
  setObjectName(kListTab);
  ODCBBROWSER1 = new MYSEEKBBROWSER(SURFACE());
  ODCBBROWSER1->setObjectName(QStringLiteral("BBROWSER1"));
  ODCBBROWSER1->setGeometry(QRect(QPoint(0, 0), kPageCanvas));
  ui::setTOOLTIPTEXT(
      ODCBBROWSER1,
      texts::text(1119, QStringLiteral("Scegliere una colonna (mouse Click sulla testata browser) e "
                                       "digitare stringa ricerca")));
  ui::DYNALIGNMENT(ODCBBROWSER1, ui::DynAlignment::WIDTH_AND_HEIGHT);
  // Watched on the viewport: moving the server to the pressed row resets the
  // grid's rows, so the view's own double-click signal would not come.
  ODCBBROWSER1->viewport()->installEventFilter(this);
}

// Takes a left double-click on a row and ends the event there, so the view does not handle it too.
// A click below the last row has no valid index and goes on to the base class, as does another
// button.
bool TAB1SOGGETTI::eventFilter(QObject* watched, QEvent* event) {
  if (ODCBBROWSER1 && watched == ODCBBROWSER1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    const auto* click = static_cast<QMouseEvent*>(event);
    if (click->button() == Qt::LeftButton && ODCBBROWSER1->indexAt(click->position().toPoint()).isValid()) {
      CELLDOUBLECLICK();
      return true;
    }
  }
  return V4_PAGEDATAWINDOW::eventFilter(watched, event);
}

void TAB1SOGGETTI::CELLDOUBLECLICK() {
  owner_->SCELTA();
}

// Needs the owner's table open and is called by the window's constructor once both pages are in
// the tab control.
void TAB1SOGGETTI::POSTINIT() {
  data::DBSOGGETTI& subjects = *owner_->ODBSOGGETTI;
  QList<ui::GridColumn> columns;
  for (const char* field : {"SUBCODIC", "DESCRIZ_SU", "INDIRIZZO", "TELEFONO"})
    columns.append(ui::GridColumn::field(subjects, QString::fromLatin1(field)));
  ODCBBROWSER1->USE(&subjects, columns);
  // Subjects change only through the edit page, under its lock.
  ODCBBROWSER1->SETALLNOEDIT();
  ODCBBROWSER1->SETACTIVECOLUMN(1);
  ODCBBROWSER1->showServerRecord();
}

// Takes the same way as a double-click. SCELTA ignores it unless the window was opened for
// choosing, yet the event is reported as handled in both cases.
bool TAB1SOGGETTI::ITEMSELECTED() {
  owner_->SCELTA();
  return true;
}

// --- the edit page

TAB2SOGGETTI::TAB2SOGGETTI(DWSOGGETTI* owner)
    : V4_PAGEDATAWINDOW(owner, kPageCanvas), owner_(owner), codeSpec_(std::make_shared<data::CHAR6>()) {
  setObjectName(kEditTab);
  QWidget* form = SURFACE();
  constexpr int left = 10, field = 95, row = 27;
  const auto at = [&](int line, int x, int width) { return QRect(x, 10 + line * row, width, 22); };
  ui::label(form, texts::text(1194), at(0, left, 80));
  // This control's specification is kept in codeSpec_ because setSUSERACTION changes its checks
  // between a new subject and an edit. The names given to the controls here must match the table's
  // fields: writeControls passes over a control whose name the copy does not have.
  SUBCODIC = ui::pictureEdit(form, at(0, field, 70), codeSpec_, "SUBCODIC");
  NUOVO = ui::label(form, texts::text(1204), at(0, field + 90, 120));
  QFont bold(QStringLiteral("MS Sans Serif"), 12);
  bold.setBold(true);
  NUOVO->setFont(bold);
  NUOVO->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0)"));
  NUOVO->hide();
  ui::label(form, texts::text(1193), at(1, left, 80));
  DESCRIZ_SU = ui::pictureEdit(form, at(1, field, 330), subjectSpec("DESCRIZ_SU"), "DESCRIZ_SU");
  ui::label(form, texts::text(1186), at(2, left, 80));
  INDIRIZZO = ui::pictureEdit(form, at(2, field, 330), subjectSpec("INDIRIZZO"), "INDIRIZZO");
  CITTA = ui::pictureEdit(form, at(3, field, 250), subjectSpec("CITTA"), "CITTA");
  ui::label(form, texts::text(1189), at(4, left, 80));
  P_IVA = ui::pictureEdit(form, at(4, field, 120), subjectSpec("P_IVA"), "P_IVA");
  ui::label(form, texts::text(1190), at(4, 230, 70));
  C_FISC = ui::pictureEdit(form, at(4, 300, 150), subjectSpec("C_FISC"), "C_FISC");
  ui::label(form, texts::text(1191), at(5, left, 80));
  TELEFONO = ui::pictureEdit(form, at(5, field, 130), subjectSpec("TELEFONO"), "TELEFONO");
  ui::label(form, texts::text(1192), at(5, 230, 70));
  CELLULARE = ui::pictureEdit(form, at(5, 300, 150), subjectSpec("CELLULARE"), "CELLULARE");
  ui::label(form, QStringLiteral("Fax:"), at(6, left, 80));
  FAX = ui::pictureEdit(form, at(6, field, 130), subjectSpec("FAX"), "FAX");
  ui::label(form, QStringLiteral("Email:"), at(7, left, 80));
  EMAIL = ui::pictureEdit(form, at(7, field, 330), subjectSpec("EMAIL"), "EMAIL");
  CLIENTE = new QCheckBox(texts::text(1282), form);
  CLIENTE->setObjectName(QStringLiteral("CLIENTE"));
  CLIENTE->setGeometry(at(8, field, 120));
  FORNITORE = new QCheckBox(texts::text(1285), form);
  FORNITORE->setObjectName(QStringLiteral("FORNITORE"));
  FORNITORE->setGeometry(at(8, 230, 120));
}

void TAB2SOGGETTI::POSTINIT() {
  ALLTRIGDIRTY = true;
}

// Turns the page to a new subject or to the table's current one. The checks and marks left by the
// previous subject are cleared first, then the controls are set for the action, and READRECORD
// loads the copy last. The page cannot be reused for another record without passing here, since
// read_ is renewed by that call.
void TAB2SOGGETTI::setSUSERACTION(const QString& action) {
  SUSERACTION = action;
  CLEANDIRTYCONTROLS();
  codeSpec_->DELETEALLVALIDATIONS();
  // An edit leaves the code without a check: the last one's failure (a code
  // in use, before the new subject was abandoned) must not answer for it.
  codeSpec_->setSTATUS(std::nullopt);
  if (action == kNew) {
    codeSpec_->APPENDVALIDATION(data::SOGGETTOESISTE);
    NUOVO->show();
    SUBCODIC->setEnabled(true);
    // Cleared directly so that setDIRTY(true) sees a change even if the page was dirty before, and
    // so tells the tab control to disable the other tabs. A new subject counts as unsaved from the
    // start, before anything is typed.
    LDIRTY = false;
    setDIRTY(true);
  } else {
    NUOVO->hide();
    SUBCODIC->setEnabled(false);  // a subject's code never changes
    LDIRTY = false;
  }
  owner_->READRECORD(action);
  FOCUSNEXTCONTROL(this);
}

// The tab control is told on a change of state alone; setting the same value again does nothing
// there. Code that writes LDIRTY directly bypasses this and has to tell the tab control itself
// where that is needed.
bool TAB2SOGGETTI::setDIRTY(bool value) {
  if (value != LDIRTY) ODCTABCONTROL()->SETDIRTYANDDISABLEOTHERS({}, value);
  LDIRTY = value;
  return LDIRTY;
}

TABCONTROLPLUS* TAB2SOGGETTI::ODCTABCONTROL() const {
  return owner_->ODCV4TABCONTROL();
}

// When the owner asks for the type, at least one of the two boxes must be ticked; both together
// are accepted. For a new subject this runs twice, from MYCOMMIT before any lock and from
// writeOnce under the file lock, so it must stay fit to be repeated.
bool TAB2SOGGETTI::ISRECORDVALID() {
  if (owner_->asksSubjectType() && !CLIENTE->isChecked() && !FORNITORE->isChecked()) {
    MESSAGGIO(texts::text(1024), texts::text(1291));
    return false;
  }
  return FormValidation::ISRECORDVALID();
}

// The check comes first, so an invalid page takes no lock and writes nothing.
bool TAB2SOGGETTI::MYCOMMIT() {
  return ISRECORDVALID() && owner_->WRITERECORD(SUSERACTION);
}

// The step handed over returns the page to editing and reads the table's current record again.
// After a new subject is abandoned, that is the subject the list still stands on.
bool TAB2SOGGETTI::CANCELDATATAB() {
  return cancelToEditMode([this] { setSUSERACTION(kEdit); });
}

// Moves the controls' values into the copy in memory; the table is not touched until writeOnce. A
// control with no field name, or one the copy does not know, is left out, and a page without a
// server does nothing.
void TAB2SOGGETTI::writeControls() {
  ui::DataWindowServer* copy = SERVER();
  if (!copy) return;
  for (QWidget* control : CONTROLS()) {
    const QString field = ui::NAMESYM(control);
    if (!field.isEmpty() && copy->hasField(field)) copy->FIELDPUT(field, ui::VALUE(control));
  }
}

// --- the window

DWSOGGETTI::DWSOGGETTI(QWidget* owner) : V4_DATAWINDOW(owner, kWindowCanvas) {
  setObjectName(QStringLiteral("DWSOGGETTI"));
  // Opens the table and builds the copy before the controls are made, because the USED() test
  // below and the pages depend on them.
  PREINIT();
  QWidget* form = SURFACE();
  ODCTABCONTROL1 = new TABCONTROLPLUS(this);
  ODCTABCONTROL1->setGeometry(5, 5, 520, 335);
  ui::DYNALIGNMENT(ODCTABCONTROL1, ui::DynAlignment::WIDTH_AND_HEIGHT);
  OCCCREA = ui::imageButton(form, "CREA", QIcon(NUOVODOC()), QRect(5, 348, 40, 36));
  ui::setTOOLTIPTEXT(OCCCREA, texts::text(1011));
  OCCSALVA = ui::imageButton(form, "SALVA", OKAY(), QRect(50, 348, 40, 36));
  ui::setTOOLTIPTEXT(OCCSALVA, texts::text(1099));
  OCCABBANDONA = ui::imageButton(form, "ABBANDONA", ::CANCEL(), QRect(95, 348, 40, 36));
  OCCSTAMPA = new QPushButton(texts::text(1015), form);
  OCCSTAMPA->setObjectName(QStringLiteral("STAMPA"));
  OCCSTAMPA->setGeometry(145, 352, 70, 28);
  ODCTIPOSOGGETTO = new QGroupBox(texts::text(1286), form);
  ODCTIPOSOGGETTO->setObjectName(QStringLiteral("TIPOSOGGETTO"));
  ODCTIPOSOGGETTO->setGeometry(225, 340, 245, 44);
  OCCCLIENTE = new QRadioButton(texts::text(1282), ODCTIPOSOGGETTO);
  OCCCLIENTE->setObjectName(QStringLiteral("CLIENTE"));
  OCCFORNITORE = new QRadioButton(texts::text(1285), ODCTIPOSOGGETTO);
  OCCFORNITORE->setObjectName(QStringLiteral("FORNITORE"));
  OCCTUTTI = new QRadioButton(texts::text(1288), ODCTIPOSOGGETTO);
  OCCTUTTI->setObjectName(QStringLiteral("TUTTI"));
  auto* types = new QHBoxLayout(ODCTIPOSOGGETTO);
  types->setContentsMargins(6, 0, 6, 2);
  for (auto* button : {OCCCLIENTE, OCCFORNITORE, OCCTUTTI}) types->addWidget(button);
  OCCENDWINDOW = ui::imageButton(form, "ENDWINDOW", QIcon(USCITA()), QRect(485, 348, 40, 36));
  ui::setTOOLTIPTEXT(OCCENDWINDOW, texts::text(1016));
  ODCTESTO = ui::label(form, texts::text(1205), QRect(5, 388, 460, 18));
  ODCTESTO->setStyleSheet(QStringLiteral("color: rgb(0, 0, 160)"));
  for (auto* control : {OCCCREA, OCCSALVA, OCCABBANDONA, OCCSTAMPA})
    ui::DYNALIGNMENT(control, ui::DynAlignment::Y);
  ui::DYNALIGNMENT(ODCTIPOSOGGETTO, ui::DynAlignment::Y);
  ui::DYNALIGNMENT(ODCTESTO, ui::DynAlignment::Y);
  ui::DYNALIGNMENT(OCCENDWINDOW, ui::DynAlignment::X_AND_Y);
  setCAPTION(texts::text(1195));
  // Without the table the window ends here, with no button connected and no page made. Whoever
  // creates it must test USED() and discard it, as newSubjectsRegister does.
  if (!USED()) return;

  connect(OCCCREA, &QPushButton::clicked, this, [this] { CREA(); });
  connect(OCCSALVA, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(OCCABBANDONA, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(OCCSTAMPA, &QPushButton::clicked, this, [this] { STAMPA(); });
  connect(OCCENDWINDOW, &QPushButton::clicked, this, [this] { ENDWINDOW(); });
  // A tab chosen by the user runs TABSELECT; a change made through selectTab is kept from it by
  // the flag.
  connect(ODCTABCONTROL1->tabBar(), &QTabBar::currentChanged, this, [this] {
    if (!selectingTab_) TABSELECT();
  });

  OTPTAB1SOGGETTI = new TAB1SOGGETTI(this);
  OTPTAB2SOGGETTI = new TAB2SOGGETTI(this);
  ODCTABCONTROL1->APPENDTAB(kListTab, texts::text(1203), OTPTAB1SOGGETTI);
  ODCTABCONTROL1->APPENDTAB(kEditTab, texts::text(1202), OTPTAB2SOGGETTI);
  OTPTAB1SOGGETTI->POSTINIT();
  // The edit page works on the copy, so typing does not reach the table before a save.
  OTPTAB2SOGGETTI->USE(copyServer_.get());
  OTPTAB2SOGGETTI->POSTINIT();
  selectTab(kListTab);
  POSTINIT();
}

DWSOGGETTI::~DWSOGGETTI() {
  // The pages' grid and bound controls use the tables: they go first.
  delete OTPTAB1SOGGETTI.data();
  delete OTPTAB2SOGGETTI.data();
}

// The copy gets its structure from the open table, field by field from position 1, so that both
// have the same fields at the same positions; copyRecord depends on that. If the table did not
// open, the structure is empty, but the copy and its server still exist.
void DWSOGGETTI::PREINIT() {
  ODBSOGGETTI = data::TableClass::make<data::DBSOGGETTI>();
  std::vector<xbase::FieldDef> structure;
  if (ODBSOGGETTI->USED()) {
    ODBSOGGETTI->setConcurrencyControl(xbase::ConcurrencyControl::None);
    (void)ODBSOGGETTI->setOrder(2);
    (void)ODBSOGGETTI->goTop();
    for (int position = 1; position <= ODBSOGGETTI->fieldCount(); ++position)
      structure.push_back(ODBSOGGETTI->fieldDef(position));
  }
  OARRAYDBSOGGETTI = std::make_unique<xbase::ArrayServer>(std::move(structure));
  copyServer_ = std::make_unique<ui::NavigatorWindowServer>(*OARRAYDBSOGGETTI);
}

void DWSOGGETTI::POSTINIT() {
  ODCTESTO->hide();
  ODCTABCONTROL1->RESIZEPAGES();
  TAB1SELECTED();
  // The register starts on the customers. The button is set before REFRESHTEXT because that reads
  // the type from the buttons to choose the order.
  setTIPOSOGGETTO(QStringLiteral("C"));
  REFRESHTEXT();
  MYSETFOCUS(OTPTAB1SOGGETTI->ODCBBROWSER1);
  ATRIGREFTEXT = {QStringLiteral("TIPOSOGGETTO"), QStringLiteral("CLIENTE"), QStringLiteral("FORNITORE"),
                  QStringLiteral("TUTTI")};
}

// The table is closed at once while the pages wait for the event loop, so nothing may read the
// table after this. An opener that is a SubjectPickerCaller is enabled again before the base class
// closes the window; for another opener the cast gives null and that step is skipped.
void DWSOGGETTI::CLOSE() {
  // A choice closes the window from inside the grid's own event: the pages
  // go when that event is over.
  for (QWidget* page :
       {static_cast<QWidget*>(OTPTAB1SOGGETTI.data()), static_cast<QWidget*>(OTPTAB2SOGGETTI.data())})
    if (page) page->deleteLater();
  if (ODBSOGGETTI) (void)ODBSOGGETTI->close();
  if (OARRAYDBSOGGETTI) (void)OARRAYDBSOGGETTI->zap();
  if (auto* caller = dynamic_cast<archive::SubjectPickerCaller*>(OSUPER.data())) caller->ENABLE();
  V4_DATAWINDOW::CLOSE();
}

// Changes the tab without running TABSELECT. The caller therefore does what belongs to the new
// page itself, as SALVA does by calling TAB1SELECTED afterwards.
void DWSOGGETTI::selectTab(const QString& symbol) {
  selectingTab_ = true;
  ODCTABCONTROL1->SELECTTAB(symbol);
  selectingTab_ = false;
}

void DWSOGGETTI::TABSELECT() {
  const QString selected = ODCTABCONTROL1->SELECTEDTAB();
  if (selected == kListTab) TAB1SELECTED();
  if (selected == kEditTab) TAB2SELECTED();
}

void DWSOGGETTI::TAB1SELECTED() {
  OCCCREA->setEnabled(true);
  DISABLESAVECANCEL();
}

// With no subject in the table there is nothing to edit, so the window goes back to the list.
// TAB1SELECTED is called by hand because selectTab keeps the tab signal quiet. Otherwise the
// current row is loaded for editing.
void DWSOGGETTI::TAB2SELECTED() {
  if (ODBSOGGETTI->ISEMPTY()) {
    selectTab(kListTab);
    TAB1SELECTED();
    return;
  }
  OTPTAB2SOGGETTI->setSUSERACTION(kEdit);
}

void DWSOGGETTI::ENABLESAVECANCEL() {
  OCCSALVA->setEnabled(true);
  OCCABBANDONA->setEnabled(true);
}

void DWSOGGETTI::DISABLESAVECANCEL() {
  OCCSALVA->setEnabled(false);
  OCCABBANDONA->setEnabled(false);
}

void DWSOGGETTI::CREA() {
  // The quiet change matters here: through TABSELECT the page would first load the current subject
  // for editing, and with an empty table it would be sent back to the list, so a first subject
  // could not be created.
  selectTab(kEditTab);
  OTPTAB2SOGGETTI->setSUSERACTION(kNew);
  OCCCREA->setEnabled(false);
}

void DWSOGGETTI::SALVA() {
  auto* page = dynamic_cast<TAB2SOGGETTI*>(ODCTABCONTROL1->GETTABPAGE(ODCTABCONTROL1->CURRENTPAGEINDEX()));
  // On the list page the cast gives null and nothing is saved. The index is tested before the
  // commit, since the check for a code in use and the write both come after it. When MYCOMMIT
  // answers false, this method changes nothing more; afterSaveOverRead may already have reloaded
  // the page or gone to the list.
  if (!page || archive::toldUnreadableIndex(*ODBSOGGETTI) || !page->MYCOMMIT()) return;
  ODCTABCONTROL1->SETDIRTYANDDISABLEOTHERS({}, false);
  page->LDIRTY = false;  // saved: nothing it holds is unsaved any more
  selectTab(kListTab);
  TAB1SELECTED();
  OTPTAB1SOGGETTI->ODCBBROWSER1->showServerRecord();
  OCCCREA->setEnabled(true);
}

void DWSOGGETTI::ABBANDONA() {
  if (auto* page =
          dynamic_cast<TAB2SOGGETTI*>(ODCTABCONTROL1->GETTABPAGE(ODCTABCONTROL1->CURRENTPAGEINDEX())))
    page->CANCELDATATAB();
  OCCCREA->setEnabled(true);
}

void DWSOGGETTI::ENDWINDOW() {
  close();
}

// Copies by position, from the table to the copy or back, which holds because PREINIT gave both
// the same structure. A field that cannot be read is put as an empty value. The first refused put
// ends the copy and leaves the earlier fields set, so the caller has to deal with a half-filled
// record.
xbase::Status DWSOGGETTI::copyRecord(xbase::Navigator& from, xbase::Navigator& to) {
  for (int position = 1; position <= ODBSOGGETTI->fieldCount(); ++position) {
    if (xbase::Status status = to.fieldPut(position, from.fieldGet(position).valueOr(xbase::Value()));
        !status.ok())
      return status;
  }
  return {};
}

// Leaves exactly one record in the copy: blank for a new subject, filled from the table's current
// record for an edit. For an edit, read_ also remembers the record and its values, so that the
// save can find it again and see what others changed. For a new subject it stays forgotten.
void DWSOGGETTI::READRECORD(const QString& action) {
  TAB2SOGGETTI& page = *OTPTAB2SOGGETTI;
  page.ACTIVATEEDITCHANGE = false;
  page.setNOTIFYON(false);
  (void)OARRAYDBSOGGETTI->zap();
  (void)OARRAYDBSOGGETTI->append();
  read_.forget();
  if (action == kEdit) {
    (void)copyRecord(*ODBSOGGETTI, *OARRAYDBSOGGETTI);  // the window's copy in memory
    read_ = data::RecordAsRead(*ODBSOGGETTI);
  }
  (void)OARRAYDBSOGGETTI->commit();
  // Tells the bound controls that the record is another one. This comes while edit changes and the
  // page's notifications are still switched off, so that loading values is not taken for typing.
  copyServer_->notify(ui::NOTIFYRECORDCHANGE);
  page.ACTIVATEEDITCHANGE = true;
  page.setNOTIFYON(true);
}

// Saves the copy, trying again for as long as the user agrees when a lock breaks off.
// Notifications are held back meanwhile and one file change is sent at the end, so the list does
// not follow each step of the write.
bool DWSOGGETTI::WRITERECORD(const QString& action) {
  OTPTAB2SOGGETTI->writeControls();
  ODBSOGGETTI->suspendNotification();
  bool written = false;
  overRead_.reset();
  // Success and refusal both leave the loop at once; a lock that breaks off is what repeats it.
  // Each new try runs writeOnce from its start, with the code check or the comparison made again,
  // because the table may have changed while the question was open. Answering no leaves `written`
  // false.
  for (;;) {
    try {
      written = writeOnce(action);
      break;
    } catch (const NETLOCKBREAK&) {
      (void)ODBSOGGETTI->unlockAll();
      if (!AFYNBOX(QStringLiteral("Database in uso, Riprovo?"), QStringLiteral("Attenzione!"))) break;
    }
  }
  ODBSOGGETTI->resetNotification();
  ODBSOGGETTI->notify(xbase::Notification::FileChange);
  // Handled after the locks are released and notifications are back, because it reloads the page
  // or moves the list. overRead_ stays empty for a new subject, and also when no try got as far as
  // the question.
  if (overRead_ && *overRead_ != SaveOverRead::Write) afterSaveOverRead();
  return written;
}

// Follows up a save that was not written because the stored record had changed. It expects
// overRead_ to hold an answer other than Write, which WRITERECORD has tested.
void DWSOGGETTI::afterSaveOverRead() {
  TAB2SOGGETTI& page = *OTPTAB2SOGGETTI;
  if (*overRead_ == SaveOverRead::ReadAgain) {
    page.CANCELDATATAB();  // the subject as stored now, the page clean
    return;
  }
  // Deleted: nothing of it is left to edit, and the list leaves it for the next subject.
  page.setDIRTY(false);
  read_.forget();
  // If the table still stands on the deleted record it moves on by one. When that was the last in
  // the order, the move runs past the end and the table goes back to the bottom record instead.
  if (ODBSOGGETTI->deleted()) {
    (void)ODBSOGGETTI->skip(1);
    if (ODBSOGGETTI->eof()) (void)ODBSOGGETTI->goBottom();
  }
  ODBSOGGETTI->notify(xbase::Notification::FileChange);
  selectTab(kListTab);
  TAB1SELECTED();
  OTPTAB1SOGGETTI->ODCBBROWSER1->showServerRecord();
}

// Makes one try at the save: lock, check, write the fields, commit, unlock. Each return releases
// the locks first; a lock that breaks off leaves by exception, and WRITERECORD releases them
// there. The result is true only when the final commit succeeded.
bool DWSOGGETTI::writeOnce(const QString& action) {
  data::DBSOGGETTI& subjects = *ODBSOGGETTI;
  xbase::Status status;
  data::SinceRead since;
  if (action == kNew) {
    // Nothing but this check keeps codes unique: it runs again under the
    // file lock, so a code another workstation stored meanwhile is refused.
    NETLOCKSEQUENCE(subjects, kFileLock);
    if (!OTPTAB2SOGGETTI->ISRECORDVALID()) {
      (void)subjects.unlockAll();
      return false;
    }
    if (const xbase::Status appended = NETAPPENDSEQUENCE(subjects); !appended.ok()) {
      (void)subjects.unlockAll();  // releasing the file lock: nothing was appended
      tellWriteFailure(subjects.dataFilePath(), archive::writeRefusalReason(subjects, appended));
      return false;
    }
    // The new record's own write: one refused goes the way of a refused field write.
    status = subjects.commit();
  } else {
    // The subject the page read, wherever the list moved meanwhile.
    if (read_.held() && subjects.recNo() != read_.record()) (void)subjects.goTo(read_.record());
    NETLOCKSEQUENCE(subjects, kRecordLock);  // reads the record again
    // Compared after the lock, which has read the record again, so the differences are those
    // against what is stored now and cannot change before the write.
    since = read_.since(subjects);
    overRead_ = askSaveOverRead(
        since, {QStringLiteral("Il soggetto ") + read_.value(u"SUBCODIC").toString().trimmed()});
    if (*overRead_ != SaveOverRead::Write) {
      (void)subjects.unlockAll();  // releasing the lock only: nothing was written
      return false;
    }
  }
  // A subject nobody else touched takes the whole copy; one changed
  // elsewhere only the fields changed here.
  if (status.ok())
    status = action == kNew ? copyRecord(*OARRAYDBSOGGETTI, subjects)
                            : data::putFieldValues(
                                  subjects, read_.toWrite(since, data::currentFields(*OARRAYDBSOGGETTI)));
  // Each step runs only if the one before succeeded, so `status` keeps the first refusal and its
  // reason reaches the box below.
  if (status.ok()) status = subjects.commit();
  const bool committed = status.ok();
  // Stays true for a failed edit, where no record was added. It turns false when the blank record
  // appended for a new subject could not be deleted again, and the box is given that.
  bool takenBack = true;
  if (!committed) {
    // What did not reach the file is forgotten, so no later move writes half of it.
    subjects.dropHeldWrites();
    // A new record that could not be written whole is not left behind.
    if (action == kNew) takenBack = subjects.delete_().ok() && subjects.commit().ok();
  }
  (void)subjects.unlockAll();  // releasing locks only
  // Told after the unlock, so that other workstations do not wait for this box to be closed.
  if (!committed)
    tellWriteFailure(subjects.dataFilePath(), archive::writeRefusalReason(subjects, status), takenBack);
  return committed;
}

// Answers "T" both for the button that shows all and when no button is checked.
QString DWSOGGETTI::TIPOSOGGETTO() const {
  if (OCCCLIENTE->isChecked()) return QStringLiteral("C");
  if (OCCFORNITORE->isChecked()) return QStringLiteral("F");
  return QStringLiteral("T");
}

void DWSOGGETTI::setTIPOSOGGETTO(const QString& value) {
  QRadioButton* button = value == QLatin1String("C")   ? OCCCLIENTE
                         : value == QLatin1String("F") ? OCCFORNITORE
                                                       : OCCTUTTI;
  button->setChecked(true);
}

// Shows the subjects of the chosen type. The order is set before the scope because the scope
// limits the keys of the current order: for "F" that is FORNITORE, limited from "1" to "1", which
// leaves the subjects whose key is "1". For all subjects the order goes by description and the
// scope is removed. The table then goes to the first record in view and the grid is told.
void DWSOGGETTI::REFRESHTEXT(QWidget*) {
  data::DBSOGGETTI& subjects = *ODBSOGGETTI;
  const QString type = TIPOSOGGETTO();
  if (type == QLatin1String("C") || type == QLatin1String("F")) {
    (void)subjects.setOrder(type == QLatin1String("C") ? u"CLIENTE" : u"FORNITORE");
    subjects.setScopeTop(xbase::Value(QStringLiteral("1")));
    subjects.setScopeBottom(xbase::Value(QStringLiteral("1")));
  } else {
    (void)subjects.setOrder(u"descriz");
    subjects.clearScope();
  }
  (void)subjects.goTop();
  subjects.notify(xbase::Notification::FileChange);
}

// Has to be called by whoever opens the window as a picker. Until then SCELTA returns at once, and
// a double-click in the list does nothing.
void DWSOGGETTI::ABILITASCELTA1() {
  ODCTESTO->show();
  abilitaScelta_ = true;
}

// Hands the chosen code to the caller and closes the window. The code is read first, since closing
// also closes the table. A caller without a field to fill is still asked to refresh itself.
void DWSOGGETTI::SCELTA() {
  if (!abilitaScelta_) return;
  const QString code = ODBSOGGETTI->FIELDGET(u"SUBCODIC").toString();
  if (auto* caller = dynamic_cast<archive::SubjectPickerCaller*>(OSUPER.data())) {
    if (QWidget* edit = caller->MSOGGETTO()) ui::setVALUE(edit, code);
    caller->REFRESHTEXT();
  }
  ENDWINDOW();
}

// Differs from the base in what the caller gets: the code goes to its SCELTACLIENTE, and no field
// is filled here.
void DWSOGGETTIGRUPPI::SCELTA() {
  if (!ABILITASCELTA()) return;
  const QString code = ODBSOGGETTI->FIELDGET(u"SUBCODIC").toString();
  if (auto* caller = dynamic_cast<archive::SubjectPickerCaller*>(OSUPER.data())) caller->SCELTACLIENTE(code);
  ENDWINDOW();
}

// Gives no value both when the report file is missing and when it cannot be loaded, so a caller
// that must tell the two apart has to look for the file itself, as STAMPA does. The name found in
// the folder is used for the path, not the constant.
std::optional<report::ReportRows> DWSOGGETTI::subjectsReport() {
  const QString file = xbase::files::findInFolder(programState().CDBFDIRECTORY(),
                                                  QString::fromLatin1(data::kSubjectsReportFile));
  if (file.isEmpty()) return std::nullopt;
  const auto definition = report::ReportDefinition::load(QDir(programState().CDBFDIRECTORY()).filePath(file));
  if (!definition) return std::nullopt;
  return report::collectRows(*definition, *ODBSOGGETTI);
}

void DWSOGGETTI::STAMPA() {
  // A data folder without the report file is told as every file not found.
  const QString folder = programState().CDBFDIRECTORY();
  const QString name = QString::fromLatin1(data::kSubjectsReportFile);
  if (xbase::files::findInFolder(folder, name).isEmpty()) return tellFileNotFound(QDir(folder).filePath(name));
  const auto rows = subjectsReport();
  // The file was there, so an empty answer here means that its definition did not load; no preview
  // is opened.
  if (!rows) return;
  report::showPrintPreview(*rows,
                           {QStringLiteral("OrlixDoc"), QStringLiteral("Sogg.PRN"),
                            QStringLiteral("Orlixdoc"), QStringLiteral("Printing ...")},
                           this);
}
