/*
 * Runs the editing cycle of one record: a list page in front, edit pages behind it, and an
 * in-memory copy between the controls and the table. Picking an edit tab or pressing CREA sets the
 * page's mode, which makes the window's READRECORD fill the copy; saving goes from
 * commitPageInFront through the page's MYCOMMIT to WRITERECORD. The derived window supplies those
 * reads and writes, while this code keeps tabs, dirty state and buttons in step. Page changes made
 * from code run no tab handler, so methods that return to the list call TAB1SELECTED themselves.
 */
#include "users/record_window.h"

#include "data/field_checks.h"
#include "platform/texts/texts.h"
#include "services/save_over_read.h"
#include "services/shell_messages.h"
#include "ui/controls/labels.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/data_window.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/dynamic_layout.h"
#include "ui/images/pictures.h"
#include "users/window_parts.h"

#include <QPushButton>
#include <QTabBar>

namespace users {

namespace {

// setSUSERACTION compares with kNew only, so any other mode is handled as an edit.
const QString kNew = QStringLiteral("NEW");
const QString kEdit = QStringLiteral("EDIT");

QRect fromUnits(const QRect& units) {
  return ui::dialogRect(units.x(), units.y(), units.width(), units.height());
}

}  // namespace

// copyServer_ is built over copy_, so copy_ has to stay declared before it in the class. The
// buttons are connected through lambdas that call the virtual handlers, which lets the derived
// window's versions run.
RecordWindow::RecordWindow(QWidget* owner, const QSize& canvas, const RecordFrameLayout& layout,
                           const std::vector<xbase::FieldDef>& copyStructure)
    : V4_DATAWINDOW(owner, canvas), copy_(copyStructure), copyServer_(copy_) {
  QWidget* surface = SURFACE();
  tabs_ = new TABCONTROLPLUS(this);
  tabs_->setObjectName(QStringLiteral("TABCONTROL1"));
  tabs_->setGeometry(fromUnits(layout.tabs));
  ui::DYNALIGNMENT(tabs_, ui::DynAlignment::WIDTH_AND_HEIGHT);
  crea_ = ui::imageButton(surface, "CREA", QIcon(NUOVODOC()), fromUnits(layout.crea), texts::text(1011),
                          users::kButtonIcon);
  salva_ = ui::imageButton(surface, "SALVA", OKAY(), fromUnits(layout.salva), texts::text(1099),
                           users::kButtonIcon);
  abbandona_ = ui::imageButton(surface, "ABBANDONA", ::CANCEL(), fromUnits(layout.abbandona), QString(),
                               users::kButtonIcon);
  auto* close = ui::imageButton(surface, "ENDWINDOW", QIcon(USCITA()), fromUnits(layout.endWindow),
                                texts::text(1016), users::kButtonIcon);
  for (QWidget* button :
       {static_cast<QWidget*>(crea_), static_cast<QWidget*>(salva_), static_cast<QWidget*>(abbandona_)})
    ui::DYNALIGNMENT(button, ui::DynAlignment::Y);
  ui::DYNALIGNMENT(close, ui::DynAlignment::X_AND_Y);
  connect(crea_, &QPushButton::clicked, this, [this] { CREA(); });
  connect(salva_, &QPushButton::clicked, this, [this] { SALVA(); });
  connect(abbandona_, &QPushButton::clicked, this, [this] { ABBANDONA(); });
  connect(close, &QPushButton::clicked, this, [this] { this->close(); });
}

void RecordWindow::appendPages(const QList<QPair<QWidget*, QString>>& pagesAndCaptions) {
  for (const auto& [page, caption] : pagesAndCaptions) {
    tabs_->APPENDTAB(page->objectName(), caption, page);
    if (auto* editPage = dynamic_cast<RecordEditPage*>(page)) editPages_.push_back(editPage);
  }
  firstPage_ = pagesAndCaptions.value(0).first ? pagesAndCaptions.value(0).first->objectName() : QString();
  SELECTTAB(firstPage_);
  // Connected last, so that the current-tab changes caused by adding the tabs and selecting the
  // first one do not reach TABSELECT. The tab bar counts from 0 and TABSELECT from 1.
  connect(tabs_->tabBar(), &QTabBar::currentChanged, this, [this](int index) {
    if (!selectingFromCode_) TABSELECT(index + 1);
  });
}

// Relies on the list page being tab 1 with the edit pages right after it: tab 2 is editPages_[0],
// tab 3 is editPages_[1]. A number beyond the last edit page is ignored.
void RecordWindow::TABSELECT(int number) {
  if (number == 1)
    TAB1SELECTED();
  else if (number >= 2 && number - 2 < int(editPages_.size()))
    showEditPage(editPages_[number - 2]);
}

void RecordWindow::showEditPage(RecordEditPage* page) {
  if (!recordTableEmpty()) {
    page->setSUSERACTION(kEdit);
    return;
  }
  SELECTTAB(firstPage_);
  TAB1SELECTED();
  MESSAGGIO(texts::text(1024), texts::text(1326));
}

void RecordWindow::CREA() {
  if (editPages_.empty()) return;
  // Cleaning comes before the mode is set: "NEW" marks the page dirty and locks the other tabs,
  // which a later SETALLCLEAN would undo.
  tabs_->SETALLCLEAN();
  SELECTTAB(editPages_.front()->objectName());
  editPages_.front()->setSUSERACTION(kNew);
  crea_->setEnabled(false);
}

// When the commit fails, the page stays in front with its mode and tab marks, so the user can
// correct the entry and save again. The tabs are cleaned before the list is selected because a
// dirty page locks the others.
bool RecordWindow::commitPageInFront() {
  auto* page = editPageInFront();
  if (!page || !page->MYCOMMIT()) return false;
  tabs_->SETALLCLEAN();
  SELECTTAB(firstPage_);
  TAB1SELECTED();
  crea_->setEnabled(true);
  return true;
}

void RecordWindow::readIntoCopy(const std::function<void()>& fill, const std::function<void()>& after) {
  RecordEditPage* recordPage = editPages_.empty() ? nullptr : editPages_.front();
  // With the notices off, putting stored values into the controls is not taken for typing, which
  // would mark the page dirty.
  if (recordPage) {
    recordPage->ACTIVATEEDITCHANGE = false;
    recordPage->setNOTIFYON(false);
  }
  // The copy lives in memory: nothing of it reaches a file.
  (void)copy_.zap();
  (void)copy_.append();
  // Cleared before fill, so that a failure noted afterwards belongs to this record and not to the
  // one read before.
  linksUnread_.clear();
  fill();
  (void)copy_.commit();
  copyServer_.notify(ui::NOTIFYRECORDCHANGE);
  if (after) after();
  if (!linksUnread_.isEmpty()) MESSAGGIO(texts::text(1138), linksUnread_);
  if (recordPage) {
    recordPage->ACTIVATEEDITCHANGE = true;
    recordPage->setNOTIFYON(true);
  }
}

void RecordWindow::readLinks(xbase::Navigator& list, xbase::DataServer& links, const users::LinkFields& fields,
                             const QString& ownerCode) {
  // The first failure is kept: when two lists fail, the text names the first one's file.
  if (const xbase::Status read = users::readLinkList(list, links, fields, ownerCode);
      !read.ok() && linksUnread_.isEmpty())
    linksUnread_ = users::unreadLinksText(links, read);
}

bool RecordWindow::linksReadWhole() {
  if (linksUnread_.isEmpty()) return true;
  MESSAGGIO(texts::text(1138), linksUnread_);
  return false;
}

// The cast gives null for the list page, and the test of tabs_ covers the time after deleteTabs.
RecordEditPage* RecordWindow::editPageInFront() const {
  return tabs_ ? dynamic_cast<RecordEditPage*>(tabs_->GETTABPAGE(tabs_->CURRENTPAGEINDEX())) : nullptr;
}

bool RecordWindow::overwriteOverRead(const data::SinceRead& since, const data::RecordNaming& record) {
  const SaveOverRead decided = askSaveOverRead(since, record);
  if (decided == SaveOverRead::Write) return true;
  RecordEditPage* page = editPageInFront();
  // Reading again keeps the user on the page. Any other answer, or no edit page in front, drops
  // what was remembered of the record and goes back to the list.
  if (decided == SaveOverRead::ReadAgain && page) {
    page->CANCELDATATAB();
    return false;
  }
  tabs_->SETALLCLEAN();
  asRead_.forget();
  SELECTTAB(firstPage_);
  TAB1SELECTED();
  crea_->setEnabled(true);
  return false;
}

void RecordWindow::deleteTabs() {
  delete tabs_;
  tabs_ = nullptr;
}

QPushButton* RecordWindow::button(const char* name) const {
  return SURFACE()->findChild<QPushButton*>(QString::fromLatin1(name));
}

void RecordWindow::ENABLESAVECANCEL() {
  salva_->setEnabled(true);
  abbandona_->setEnabled(true);
}

void RecordWindow::DISABLESAVECANCEL() {
  salva_->setEnabled(false);
  abbandona_->setEnabled(false);
}

// The tab bar emits its change signal during the call, so the flag is up when the handler
// connected in appendPages looks at it.
void RecordWindow::SELECTTAB(const QString& symbol) {
  selectingFromCode_ = true;
  tabs_->SELECTTAB(symbol);
  selectingFromCode_ = false;
}

// The page reaches from its origin to the grid's far edges. QRect::right() is x + width - 1, hence
// the + 1: a grid at x 5 and 300 wide has right() 304 and needs a page 305 wide.
RecordListPage::RecordListPage(RecordWindow* owner, const QString& symbol, const QRect& gridUnits)
    : V4_PAGEDATAWINDOW(owner, fromUnits(QRect(0, 0, gridUnits.right() + 1, gridUnits.bottom() + 1)).size()) {
  setObjectName(symbol);
  grid_ = new MYSEEKBBROWSER(SURFACE());
  grid_->setObjectName(QStringLiteral("BBROWSER1"));
  grid_->setGeometry(fromUnits(gridUnits));
  ui::DYNALIGNMENT(grid_, ui::DynAlignment::WIDTH_AND_HEIGHT);
}

RecordEditPage::RecordEditPage(RecordWindow* owner, const QString& symbol, const QSize& canvas)
    : V4_PAGEDATAWINDOW(owner, canvas), window_(owner), symbol_(symbol) {
  setObjectName(symbol);
}

// Compares before storing, so the tab control hears of real changes only. It may be gone already,
// after deleteTabs.
bool RecordEditPage::setDIRTY(bool value) {
  if (value != LDIRTY)
    if (TABCONTROLPLUS* tabs = window_->ODCV4TABCONTROL()) tabs->SETDIRTYANDDISABLEOTHERS(symbol_, value);
  return LDIRTY = value;
}

// The mode is stored before the read, and focus moves only once the controls show the record. In
// "EDIT" the flag is cleared directly, bypassing setDIRTY, so the tab marks are left to the
// caller.
QString RecordEditPage::setSUSERACTION(const QString& mode) {
  SUSERACTION = mode;
  if (mode == kNew)
    setDIRTY(true);
  else
    LDIRTY = false;
  window_->READRECORD(mode);
  afterRead();
  FOCUSNEXTCONTROL(this);
  return mode;
}

bool RecordEditPage::CANCELDATATAB() {
  // The call is virtual: on a record page it also disables the code edit and resets its
  // validations.
  return cancelToEditMode([this] { setSUSERACTION(kEdit); });
}

bool RecordEditPage::MYCOMMIT() {
  // The record is written only if the page's validation passes; SUSERACTION tells WRITERECORD
  // whether to add or change.
  return ISRECORDVALID() && window_->WRITERECORD(SUSERACTION);
}

RecordCodePage::RecordCodePage(RecordWindow* owner, const QString& symbol, const QSize& canvas,
                               const QRect& codeUnits, const QRect& modeUnits, const QString& modeText,
                               data::Check codeFree)
    : RecordEditPage(owner, symbol, canvas),
      codeSpec_(std::make_shared<data::CHAR3>()),
      codeFree_(std::move(codeFree)) {
  QWidget* surface = SURFACE();
  code_ = ui::pictureEdit(surface, fromUnits(codeUnits), "CODICE");
  code_->setFIELDSPEC(codeSpec_);
  code_->setUPPERCASE(true);
  code_->setTEXTLIMIT(3);
  modeLabel_ = ui::fixedText(surface, modeText, fromUnits(modeUnits), "TXTNEW");
  modeLabel_->setFont(QFont(QStringLiteral("MS Sans Serif"), 12, QFont::Bold));
  modeLabel_->setTEXTCOLOR(QColor(0, 0, 128));
}

void RecordCodePage::POSTINIT() {
  USE(&window_->copyServer());
  ALLTRIGDIRTY = true;
}

// The validations are rebuilt at each change of mode. If codeFree_ stayed on for an edit, the
// record's own code, already in the table, would be refused. The code edit is enabled or disabled
// before the base method moves the focus.
QString RecordCodePage::setSUSERACTION(const QString& mode) {
  CLEANDIRTYCONTROLS();
  codeSpec_->DELETEALLVALIDATIONS();
  codeSpec_->APPENDVALIDATION(&data::NOTEMPTY);
  if (mode == kNew) codeSpec_->APPENDVALIDATION(codeFree_);
  code_->setEnabled(mode == kNew);
  modeLabel_->setCAPTION(texts::text(mode == kNew ? 1204 : 1202));
  return RecordEditPage::setSUSERACTION(mode);
}

}  // namespace users
