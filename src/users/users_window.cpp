/*
 * Shows the users in a list page, a record page and a memberships page, and moves one user at a
 * time between the tables and an in-memory copy. READRECORD() fills the copy, the membership list
 * and the record as read; the pages change only what is in memory. WRITERECORD() gathers the input
 * with editCopy() and hands it to a users::UserWriter, repeating the write as the user answers its
 * questions. The window owns both table objects, and the pages use them through it, so the pages
 * are created after the tables and deleted before they are closed.
 */
#include "users/users_window.h"

#include "archive/tell.h"
#include "data/field_checks.h"
#include "platform/texts/texts.h"
#include "platform/xbase/expression.h"
#include "services/lookup_functions.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "ui/controls/labels.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/data_window.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/dynamic_layout.h"
#include "ui/images/pictures.h"
#include "users/code_checks.h"
#include "users/link_difference.h"
#include "users/window_parts.h"

#include <QPushButton>
#include <QTabBar>

namespace {

const QString kNew = QStringLiteral("NEW");
const QString kEdit = QStringLiteral("EDIT");
QSize pageCanvas() {
  return ui::dialogRect(0, 0, 310, 165).size();
}

// Asks for the current logon at each call; nothing here caches the answer.
bool administrator() {
  return users::isAdministrator(programState().CCURRENTUSER());
}

// The class name must have a table description: the result of the search is dereferenced without a
// test.
std::vector<xbase::FieldDef> structureOfClass(const char16_t* className) {
  const QList<xbase::FieldDef> fields = data::structureOf(*data::findTableDescription(className));
  return {fields.begin(), fields.end()};
}

// Layout of the in-memory membership list. It has the two fields that SPOSTASINISTRA() fills, each
// three characters wide.
std::vector<xbase::FieldDef> linkStructure() {
  return {{QStringLiteral("UTENTE"), xbase::FieldType::Character, 3, 0},
          {QStringLiteral("GRUPPO"), xbase::FieldType::Character, 3, 0}};
}

}  // namespace

// --- list page ---

TAB1UTENTI::TAB1UTENTI(DWUTENTI* owner)
    : RecordListPage(owner, QStringLiteral("TAB1UTENTI"), QRect(0, 0, 310, 165)), owner_(owner) {
  POSTINIT();
}

// With the users table not open, the grid is left without columns or data, and the window can
// still be built.
void TAB1UTENTI::POSTINIT() {
  data::DBUTENTI& table = owner_->ODBSERVER();
  if (!table.USED()) return;
  QList<ui::GridColumn> columns{ui::GridColumn::field(table, QStringLiteral("CODICE")),
                                ui::GridColumn::field(table, QStringLiteral("UTENTE"))};
  columns[0].caption = texts::text(1035);
  columns[1].caption = texts::text(1267);
  users::showReadOnly(grid_, &table, columns);
  grid_->setRowSelector(true);
  grid_->setRemainingWidthColumn(QStringLiteral("UTENTE"));
}

// --- record page ---

TAB2UTENTI::TAB2UTENTI(DWUTENTI* owner)
    : RecordCodePage(owner, QStringLiteral("TAB2UTENTI"), pageCanvas(), QRect(60, 10, 30, 12),
                     QRect(200, 10, 80, 14), QStringLiteral("Nuovo"), &VALIDUTENTEPRESENTE),
      passwordSpec_(std::make_shared<data::CHAR10>()) {
  QWidget* surface = SURFACE();
  ui::fixedText(surface, texts::text(1035), ui::dialogRect(10, 12, 45, 10), "SC_CODICE");
  ui::fixedText(surface, QStringLiteral("Password:"), ui::dialogRect(10, 52, 45, 10), "SC_PASSWORD");
  ui::fixedText(surface, texts::text(1267), ui::dialogRect(10, 32, 45, 10), "SC_UTENTE");
  name_ = ui::pictureEdit(surface, ui::dialogRect(60, 30, 120, 12), "UTENTE");
  // The field spec comes from the open table; without one, the edit has only the text limit below.
  if (owner->ODBSERVER().USED()) name_->setFIELDSPEC(owner->ODBSERVER().fieldSpec(u"UTENTE"));
  name_->setTEXTLIMIT(25);
  password_ = ui::pictureEdit(surface, ui::dialogRect(60, 50, 60, 12), "PASSWORD");
  password_->setFIELDSPEC(passwordSpec_);
  password_->setEchoMode(QLineEdit::Password);
  password_->setTEXTLIMIT(10);
  POSTINIT();
}

// The spec is shared with the password edit, so changing its rules here changes what the edit
// accepts. The old rules go first: otherwise the rule for a new user would remain when an existing
// user is edited next, and each new user would add it again.
QString TAB2UTENTI::setSUSERACTION(const QString& mode) {
  // An empty password keeps the stored one; only a new user must be given one.
  passwordSpec_->DELETEALLVALIDATIONS();
  if (mode == kNew) passwordSpec_->APPENDVALIDATION(&data::NOTEMPTY);
  name_->setEnabled(administrator());
  return RecordCodePage::setSUSERACTION(mode);
}

// --- memberships page ---

TAB3UTENTI::TAB3UTENTI(DWUTENTI* owner)
    : EditPageOf(owner, QStringLiteral("TAB3UTENTI"), pageCanvas()), chosen_(linkStructure()) {
  QWidget* surface = SURFACE();
  ui::fixedText(surface, texts::text(1239), ui::dialogRect(5, 3, 130, 10), "FIXEDTEXT1");
  ui::fixedText(surface, texts::text(1240), ui::dialogRect(170, 3, 130, 10), "FIXEDTEXT2");
  chosenGrid_ = new MYSEEKBBROWSER(surface);
  chosenGrid_->setObjectName(QStringLiteral("BBROWSER1"));
  chosenGrid_->setGeometry(ui::dialogRect(5, 15, 130, 145));
  ui::DYNALIGNMENT(chosenGrid_, ui::DynAlignment::HEIGHT);
  groupsGrid_ = new MYSEEKBBROWSER(surface);
  groupsGrid_->setObjectName(QStringLiteral("BBROWSER2"));
  groupsGrid_->setGeometry(ui::dialogRect(170, 15, 135, 145));
  ui::DYNALIGNMENT(groupsGrid_, ui::DynAlignment::WIDTH_AND_HEIGHT);
  // The left grid holds the user's groups and the right one all groups, so "<<" assigns and ">>"
  // removes. A double click in a grid does the same as the button that moves its row across.
  auto* assign = new QPushButton(QStringLiteral("<<"), surface);
  assign->setObjectName(QStringLiteral("SPOSTASINISTRA"));
  assign->setGeometry(ui::dialogRect(140, 60, 25, 14));
  auto* remove = new QPushButton(QStringLiteral(">>"), surface);
  remove->setObjectName(QStringLiteral("SPOSTADESTRA"));
  remove->setGeometry(ui::dialogRect(140, 80, 25, 14));
  connect(assign, &QPushButton::clicked, this, &TAB3UTENTI::SPOSTASINISTRA);
  connect(remove, &QPushButton::clicked, this, &TAB3UTENTI::SPOSTADESTRA);
  connect(chosenGrid_, &QAbstractItemView::doubleClicked, this, &TAB3UTENTI::SPOSTADESTRA);
  connect(groupsGrid_, &QAbstractItemView::doubleClicked, this, &TAB3UTENTI::SPOSTASINISTRA);
  POSTINIT();
}

// The grids show chosen_ and groups_, which are members of this page. Left to Qt, child widgets
// are deleted by the base class destructor, after the members are gone, so the grids are deleted
// here while their data still exists.
TAB3UTENTI::~TAB3UTENTI() {
  delete chosenGrid_;
  delete groupsGrid_;
  if (groups_) (void)groups_->close();
}

void TAB3UTENTI::POSTINIT() {
  groups_ = data::TableClass::make<data::DBGRUPPIUTENTI>();
  // The list stores only the group's code; the name beside it is looked up from the code of each
  // row.
  QList<ui::GridColumn> chosenColumns{
      ui::GridColumn::field(chosen_, QStringLiteral("GRUPPO")),
      ui::GridColumn::computed(QStringLiteral("MYNAME"), texts::text(1303), [](const xbase::Navigator& row) {
        return xbase::Value(LOOKUPGRUPPOUTENTE(row.fieldText(u"GRUPPO")));
      })};
  chosenColumns[0].caption = texts::text(1035);
  users::showReadOnly(chosenGrid_, &chosen_, chosenColumns);
  chosenGrid_->setRemainingWidthColumn(QStringLiteral("MYNAME"));
  // Without the groups table the right grid stays empty, but the user's present groups are still
  // listed.
  if (groups_->USED()) {
    QList<ui::GridColumn> groupColumns{ui::GridColumn::field(*groups_, QStringLiteral("CODICE")),
                                       ui::GridColumn::field(*groups_, QStringLiteral("DESCRIZ"))};
    groupColumns[0].caption = texts::text(1319);
    groupColumns[1].caption = texts::text(1303);
    users::showReadOnly(groupsGrid_, groups_.get(), groupColumns);
    groupsGrid_->setRemainingWidthColumn(QStringLiteral("DESCRIZ"));
  }
}

QStringList TAB3UTENTI::chosenGroups() {
  return data::listValues(chosen_, u"GRUPPO");
}

// The rows are changed directly in chosen_, so the grid's model has to be told before the grid is
// put on the list's current record. There is no model while the grid has no data attached.
void TAB3UTENTI::refreshChosen() {
  if (auto* model = chosenGrid_->gridModel()) model->notify(xbase::Notification::FileChange);
  chosenGrid_->showServerRecord();
}

// Adds the group on the current row of the right grid to the list in memory; the links table is
// not touched until the record is saved.
void TAB3UTENTI::SPOSTASINISTRA() {
  if (!administrator()) return;
  setDIRTY(true);
  if (!groups_->USED() || groups_->ISEMPTY() || groups_->eof()) return;
  const QString group = groups_->fieldText(u"CODICE");
  // A group already in the list is not added twice.
  if (chosenGroups().contains(group)) return;
  // The user's code in the row comes from the edit copy. chosenGroups() reads back only GRUPPO,
  // and the writer supplies the code for the links itself.
  if (!data::appendListRow(chosen_, QStringLiteral("UTENTE"), owner_->OARRAYDB().fieldText(u"CODICE"),
                           QStringLiteral("GRUPPO"), group)
           .ok())
    return;
  refreshChosen();
}

// Removes the list's current row from memory only. The stored link goes when the save compares the
// list with the links table, so giving up the edit leaves it in place.
void TAB3UTENTI::SPOSTADESTRA() {
  if (!administrator()) return;
  setDIRTY(true);
  if (chosen_.ISEMPTY() || chosen_.eof()) return;
  (void)chosen_.delete_();
  (void)chosen_.commit();
  refreshChosen();
}

// --- the window ---

DWUTENTI::DWUTENTI(QWidget* owner, std::unique_ptr<data::DBUTENTI> users,
                   std::unique_ptr<data::DBUTENTIGR> links)
    : RecordWindow(owner, ui::dialogRect(0, 0, 330, 215).size(),
                   {QRect(3, 3, 324, 180), QRect(5, 187, 35, 25), QRect(45, 187, 35, 25),
                    QRect(85, 187, 35, 25), QRect(290, 187, 35, 25)},
                   structureOfClass(u"DBUTENTI")),
      users_(std::move(users)),
      links_(std::move(links)) {
  setObjectName(QStringLiteral("DWUTENTI"));
  users_->setConcurrencyControl(xbase::ConcurrencyControl::None);
  // The page constructors already read the users table through ODBSERVER(), so users_ must be set
  // before this point and must not be null.
  page1_ = new TAB1UTENTI(this);
  page2_ = new TAB2UTENTI(this);
  page3_ = new TAB3UTENTI(this);
  appendPages({{page1_, texts::text(1203)}, {page2_, texts::text(1012)}, {page3_, texts::text(1226)}});
  setCAPTION(texts::text(1230));
  POSTINIT();
}

DWUTENTI::~DWUTENTI() {
  CLOSE();
}

DWUTENTI* DWUTENTI::open(QWidget* owner) {
  return users::openOverTables<DWUTENTI, data::DBUTENTI, data::DBUTENTIGR>(owner);
}

void DWUTENTI::POSTINIT() {
  tabs_->RESIZEPAGES();
  TAB1SELECTED();
  enableCreaForAdministrator();
}

// The pages go first because their grids and edits refer to the tables closed below. The page
// pointers are cleared so that none is left pointing to a deleted page.
void DWUTENTI::CLOSE() {
  deleteTabs();
  page1_ = nullptr;
  page2_ = nullptr;
  page3_ = nullptr;
  if (users_) (void)users_->close();
  if (links_) (void)links_->close();
  V4_DATAWINDOW::CLOSE();
}

void DWUTENTI::enableCreaForAdministrator() {
  crea_->setEnabled(administrator());
}

// The rights are applied last, so whatever the two calls before do to the create button, it ends
// up enabled for the administrator alone.
void DWUTENTI::TAB1SELECTED() {
  crea_->setEnabled(true);
  DISABLESAVECANCEL();
  enableCreaForAdministrator();
}

// A table that is not open counts as empty, and ISEMPTY() is not called on it.
bool DWUTENTI::recordTableEmpty() const {
  return !users_->USED() || users_->ISEMPTY();
}

void DWUTENTI::ABBANDONA() {
  if (auto* page = editPageInFront()) page->CANCELDATATAB();
  if (pendingNew_) {
    users::tellGivenUp({}, pendingNew_->abandonNew(), *users_);
    pendingNew_.reset();
  }
  enableCreaForAdministrator();
}

// Groups are taken only on request. Without them copy.groups stays nullopt, which tells the writer
// to leave the links alone; an empty list would instead mean that the user belongs to no group.
users::UserCopy DWUTENTI::editCopy(bool withGroups) {
  users::UserCopy copy;
  copy.code = page2_->CODICE()->text();
  copy.name = page2_->UTENTE()->text();
  copy.password = page2_->PASSWORD()->text();
  if (withGroups) copy.groups = page3_->chosenGroups();
  // The edit copy's row takes what is written; the password never stays in it.
  (void)copy_.fieldPut(u"CODICE", xbase::Value(copy.code));
  (void)copy_.fieldPut(u"UTENTE", xbase::Value(copy.name));
  (void)copy_.commit();
  return copy;
}

// Turns away an edit of someone else's record before any lock is taken. Trailing blanks are
// dropped on both sides, so "AB" and "AB " are the same user. The writer repeats the check on the
// locked record, which is the one that counts.
void DWUTENTI::SALVA() {
  const QString copied = xbase::text::trimRight(page2_->CODICE()->text());
  if (!administrator() && copied != xbase::text::trimRight(programState().CCURRENTUSER())) {
    MESSAGGIO(texts::text(1329));
    return;
  }
  // Stops before the write when the users table's index cannot be read; the message has then
  // already been shown.
  if (archive::toldUnreadableIndex(*users_)) return;
  if (commitPageInFront()) enableCreaForAdministrator();
}

// Runs in two steps: the first fills the data in memory, the second brings the controls that need
// it into line.
void DWUTENTI::READRECORD(const QString& mode) {
  readIntoCopy(
      [&] {
        data::MYBARRAYSERVER& chosen = page3_->ODBARRAYGRUPPISCELTI();
        (void)chosen.zap();
        // Cleared before the mode is tested, like the list above, so that a new user starts with
        // no groups and no trace of the user read before.
        asRead_.forget();
        if (mode != kEdit || !users_->USED() || users_->eof()) return;
        // Taken before the fields are copied; the writer later compares the locked record with it
        // to find what another station has changed.
        asRead_ = data::RecordAsRead(*users_);
        const QString code = users_->fieldText(u"CODICE");
        (void)copy_.fieldPut(u"CODICE", xbase::Value(code));
        (void)copy_.fieldPut(u"UTENTE", xbase::Value(users_->fieldText(u"UTENTE")));
        // PASSWORD stays empty: the stored form is a hash, and nothing shows it.
        readLinks(chosen, *links_, users::userGroupLinks(), code);
      },
      [this] {
        // Cleared by hand, so that a password typed for one user is not saved for the next.
        page2_->PASSWORD()->clear();
        page3_->refreshChosen();
      });
}

bool DWUTENTI::WRITERECORD(const QString& mode) {
  // Memberships are written only from their own page; a save from the record page leaves the links
  // as they are.
  const bool fromMemberships = tabs_->SELECTEDTAB() == QLatin1String("TAB3UTENTI");
  // The links are stored by difference, so a list read only in part would make the links missing
  // from it look removed.
  if (fromMemberships && !linksReadWhole()) return false;
  const users::UserCopy copy = editCopy(fromMemberships);
  // One writer serves all the turns of the loop below, so a retry for a new user reuses the record
  // already appended instead of adding another.
  if (!pendingNew_ || mode != kNew) pendingNew_.emplace(*users_, *links_, programState().CCURRENTUSER());
  pendingNew_->readAs(asRead_);
  // Only two answers lead to another turn: consent to overwrite, and yes to the retry question.
  // The same copy is written each time, and every other outcome drops the writer and returns.
  for (;;) {
    switch (pendingNew_->write(mode, copy)) {
      case users::UserWrite::Written:
        pendingNew_.reset();
        return true;
      case users::UserWrite::NotAllowed:
        pendingNew_.reset();
        MESSAGGIO(texts::text(1329));
        return false;
      // The writer has already dealt with its own record before it reports this, so abandonNew()
      // is not called here.
      case users::UserWrite::CodeTaken:
        pendingNew_.reset();
        MESSAGGIO(QStringLiteral("Attenzione "), QStringLiteral("Codice utente presente!"));
        return false;
      case users::UserWrite::Changed:
      case users::UserWrite::Deleted:
        if (overwriteOverRead(pendingNew_->sinceRead(),
                              {QStringLiteral("L'utente ") + xbase::text::trimRight(copy.code)})) {
          // The consent lasts as long as this writer, so a Busy answer on the next turn does not
          // bring the question back.
          pendingNew_->overwrite();
          continue;
        }
        pendingNew_.reset();
        return false;
      case users::UserWrite::NotWritten:
        // Nothing is claimed: the box names the file, a new user's record goes.
        users::tellGivenUp(pendingNew_->failure().text(), pendingNew_->abandonNew(), *users_);
        pendingNew_.reset();
        return false;
      case users::UserWrite::Busy:
        // Yes keeps the writer together with its appended record and any consent to overwrite.
        if (AFYNBOX(QStringLiteral("Database in uso, Riprovo?"), QStringLiteral("Attenzione!"))) continue;
        // Given up: the record of a new user appended meanwhile goes, the edit stays.
        users::tellGivenUp({}, pendingNew_->abandonNew(), *users_);
        pendingNew_.reset();
        return false;
    }
  }
}
