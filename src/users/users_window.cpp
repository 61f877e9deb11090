#include "users/users_window.h"

#include "data/field_checks.h"
#include "platform/texts/texts.h"
#include "platform/xbase/expression.h"
#include "shell/services/lookup_functions.h"
#include "shell/services/program_state.h"
#include "shell/services/shell_messages.h"
#include "ui/controls/images/pictures.h"
#include "ui/controls/labels.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/data_window.h"
#include "ui/framework/dynamic_layout.h"
#include "users/code_checks.h"
#include "users/link_difference.h"
#include "users/window_parts.h"

#include <QPushButton>
#include <QTabBar>

namespace {

const QString kNew = QStringLiteral("NEW");
const QString kEdit = QStringLiteral("EDIT");
QSize pageCanvas() {
  return users::dialogRect(0, 0, 310, 165).size();
}

bool administrator() {
  return users::isAdministrator(programState().CCURRENTUSER());
}

std::vector<xbase::FieldDef> structureOfClass(const char16_t* className) {
  const QList<xbase::FieldDef> fields = data::structureOf(*data::findTableDescription(className));
  return {fields.begin(), fields.end()};
}

std::vector<xbase::FieldDef> linkStructure() {
  return {{QStringLiteral("UTENTE"), xbase::FieldType::Character, 3, 0},
          {QStringLiteral("GRUPPO"), xbase::FieldType::Character, 3, 0}};
}

}  // namespace

// --- list page ---

TAB1UTENTI::TAB1UTENTI(DWUTENTI* owner) : V4_PAGEDATAWINDOW(owner, pageCanvas()), owner_(owner) {
  setObjectName(QStringLiteral("TAB1UTENTI"));
  grid_ = new MYSEEKBBROWSER(SURFACE());
  grid_->setObjectName(QStringLiteral("BBROWSER1"));
  grid_->setGeometry(QRect(QPoint(0, 0), pageCanvas()));
  ui::DYNALIGNMENT(grid_, ui::DynAlignment::WIDTH_AND_HEIGHT);
  POSTINIT();
}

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

// --- shared page protocol ---

UserEditPage::UserEditPage(DWUTENTI* owner, const QString& symbol)
    : RecordEditPage(owner, symbol, pageCanvas()), owner_(owner) {}

// --- record page ---

TAB2UTENTI::TAB2UTENTI(DWUTENTI* owner)
    : UserEditPage(owner, QStringLiteral("TAB2UTENTI")),
      codeSpec_(std::make_shared<data::CHAR3>()),
      passwordSpec_(std::make_shared<data::CHAR10>()) {
  QWidget* surface = SURFACE();
  ui::fixedText(surface, texts::text(1035), users::dialogRect(10, 12, 45, 10), "SC_CODICE");
  ui::fixedText(surface, QStringLiteral("Password:"), users::dialogRect(10, 52, 45, 10), "SC_PASSWORD");
  ui::fixedText(surface, texts::text(1267), users::dialogRect(10, 32, 45, 10), "SC_UTENTE");
  code_ = ui::pictureEdit(surface, users::dialogRect(60, 10, 30, 12), "CODICE");
  code_->setFIELDSPEC(codeSpec_);
  code_->setUPPERCASE(true);
  code_->setTEXTLIMIT(3);
  name_ = ui::pictureEdit(surface, users::dialogRect(60, 30, 120, 12), "UTENTE");
  if (owner->ODBSERVER().USED()) name_->setFIELDSPEC(owner->ODBSERVER().fieldSpec(u"UTENTE"));
  name_->setTEXTLIMIT(25);
  password_ = ui::pictureEdit(surface, users::dialogRect(60, 50, 60, 12), "PASSWORD");
  password_->setFIELDSPEC(passwordSpec_);
  password_->setEchoMode(QLineEdit::Password);
  password_->setTEXTLIMIT(10);
  modeLabel_ = ui::fixedText(surface, QStringLiteral("Nuovo"), users::dialogRect(200, 10, 80, 14), "TXTNEW");
  QFont bold(QStringLiteral("MS Sans Serif"), 12, QFont::Bold);
  modeLabel_->setFont(bold);
  modeLabel_->setTEXTCOLOR(QColor(0, 0, 128));
  POSTINIT();
}

void TAB2UTENTI::POSTINIT() {
  USE(&owner_->copyServer());
  ALLTRIGDIRTY = true;
}

QString TAB2UTENTI::setSUSERACTION(const QString& mode) {
  CLEANDIRTYCONTROLS();
  codeSpec_->DELETEALLVALIDATIONS();
  codeSpec_->APPENDVALIDATION(&data::NOTEMPTY);
  // An empty password keeps the stored one; only a new user must be given one.
  passwordSpec_->DELETEALLVALIDATIONS();
  if (mode == kNew) {
    codeSpec_->APPENDVALIDATION(&VALIDUTENTEPRESENTE);
    passwordSpec_->APPENDVALIDATION(&data::NOTEMPTY);
    modeLabel_->setCAPTION(texts::text(1204));
    code_->setEnabled(true);
  } else {
    code_->setEnabled(false);
    modeLabel_->setCAPTION(texts::text(1202));
  }
  name_->setEnabled(administrator());
  return RecordEditPage::setSUSERACTION(mode);
}

// --- memberships page ---

TAB3UTENTI::TAB3UTENTI(DWUTENTI* owner)
    : UserEditPage(owner, QStringLiteral("TAB3UTENTI")), chosen_(linkStructure()) {
  QWidget* surface = SURFACE();
  ui::fixedText(surface, texts::text(1239), users::dialogRect(5, 3, 130, 10), "FIXEDTEXT1");
  ui::fixedText(surface, texts::text(1240), users::dialogRect(170, 3, 130, 10), "FIXEDTEXT2");
  chosenGrid_ = new MYSEEKBBROWSER(surface);
  chosenGrid_->setObjectName(QStringLiteral("BBROWSER1"));
  chosenGrid_->setGeometry(users::dialogRect(5, 15, 130, 145));
  ui::DYNALIGNMENT(chosenGrid_, ui::DynAlignment::HEIGHT);
  groupsGrid_ = new MYSEEKBBROWSER(surface);
  groupsGrid_->setObjectName(QStringLiteral("BBROWSER2"));
  groupsGrid_->setGeometry(users::dialogRect(170, 15, 135, 145));
  ui::DYNALIGNMENT(groupsGrid_, ui::DynAlignment::WIDTH_AND_HEIGHT);
  auto* assign = new QPushButton(QStringLiteral("<<"), surface);
  assign->setObjectName(QStringLiteral("SPOSTASINISTRA"));
  assign->setGeometry(users::dialogRect(140, 60, 25, 14));
  auto* remove = new QPushButton(QStringLiteral(">>"), surface);
  remove->setObjectName(QStringLiteral("SPOSTADESTRA"));
  remove->setGeometry(users::dialogRect(140, 80, 25, 14));
  connect(assign, &QPushButton::clicked, this, &TAB3UTENTI::SPOSTASINISTRA);
  connect(remove, &QPushButton::clicked, this, &TAB3UTENTI::SPOSTADESTRA);
  connect(chosenGrid_, &QAbstractItemView::doubleClicked, this, &TAB3UTENTI::SPOSTADESTRA);
  connect(groupsGrid_, &QAbstractItemView::doubleClicked, this, &TAB3UTENTI::SPOSTASINISTRA);
  POSTINIT();
}

TAB3UTENTI::~TAB3UTENTI() {
  delete chosenGrid_;
  delete groupsGrid_;
  if (groups_) (void)groups_->close();
}

void TAB3UTENTI::POSTINIT() {
  groups_ = data::TableClass::make<data::DBGRUPPIUTENTI>();
  QList<ui::GridColumn> chosenColumns{
      ui::GridColumn::field(chosen_, QStringLiteral("GRUPPO")),
      ui::GridColumn::computed(QStringLiteral("MYNAME"), texts::text(1303), [](const xbase::Navigator& row) {
        return xbase::Value(LOOKUPGRUPPOUTENTE(row.fieldText(u"GRUPPO")));
      })};
  chosenColumns[0].caption = texts::text(1035);
  users::showReadOnly(chosenGrid_, &chosen_, chosenColumns);
  chosenGrid_->setRemainingWidthColumn(QStringLiteral("MYNAME"));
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
  return users::listValues(chosen_, u"GRUPPO");
}

void TAB3UTENTI::refreshChosen() {
  if (auto* model = chosenGrid_->gridModel()) model->notify(xbase::Notification::FileChange);
  chosenGrid_->showServerRecord();
}

void TAB3UTENTI::SPOSTASINISTRA() {
  if (!administrator()) return;
  setDIRTY(true);
  if (!groups_->USED() || groups_->ISEMPTY() || groups_->eof()) return;
  const QString group = groups_->fieldText(u"CODICE");
  if (chosenGroups().contains(group)) return;
  (void)chosen_.append();
  (void)chosen_.fieldPut(u"UTENTE", xbase::Value(owner_->OARRAYDB().fieldText(u"CODICE")));
  (void)chosen_.fieldPut(u"GRUPPO", xbase::Value(group));
  (void)chosen_.commit();
  refreshChosen();
}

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
    : RecordWindow(owner, users::dialogRect(0, 0, 330, 215).size(),
                   {QRect(3, 3, 324, 180), QRect(5, 187, 35, 25), QRect(45, 187, 35, 25),
                    QRect(85, 187, 35, 25), QRect(290, 187, 35, 25)}),
      users_(std::move(users)),
      copy_(structureOfClass(u"DBUTENTI")),
      copyServer_(copy_),
      links_(std::move(links)) {
  setObjectName(QStringLiteral("DWUTENTI"));
  users_->setConcurrencyControl(xbase::ConcurrencyControl::None);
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
  auto users = data::TableClass::make<data::DBUTENTI>();
  if (!users::tableOpened(*users)) return nullptr;
  auto links = data::TableClass::make<data::DBUTENTIGR>();
  if (!users::tableOpened(*links)) return nullptr;
  return new DWUTENTI(owner, std::move(users), std::move(links));
}

void DWUTENTI::POSTINIT() {
  tabs_->RESIZEPAGES();
  TAB1SELECTED();
  enableCreaForAdministrator();
}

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

void DWUTENTI::TABSELECT(int number) {
  switch (number) {
    case 1:
      TAB1SELECTED();
      break;
    case 2:
      TAB2SELECTED();
      break;
    case 3:
      TAB3SELECTED();
      break;
    default:
      break;
  }
}

void DWUTENTI::TAB1SELECTED() {
  crea_->setEnabled(true);
  DISABLESAVECANCEL();
  enableCreaForAdministrator();
}

bool DWUTENTI::showPageOfSelectedUser(UserEditPage* page) {
  if (!mayShowRecordPage(!users_->USED() || users_->ISEMPTY())) return false;
  page->setSUSERACTION(kEdit);
  return true;
}

void DWUTENTI::TAB2SELECTED() {
  showPageOfSelectedUser(page2_);
}

void DWUTENTI::TAB3SELECTED() {
  showPageOfSelectedUser(page3_);
}

void DWUTENTI::CREA() {
  tabs_->SETALLCLEAN();
  SELECTTAB(QStringLiteral("TAB2UTENTI"));
  page2_->setSUSERACTION(kNew);
  crea_->setEnabled(false);
}

void DWUTENTI::ABBANDONA() {
  if (auto* page = editPageInFront()) page->CANCELDATATAB();
  if (pendingNew_) {
    users::tellGivenUp({}, pendingNew_->abandonNew(), *users_);
    pendingNew_.reset();
  }
  enableCreaForAdministrator();
}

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

void DWUTENTI::SALVA() {
  const QString copied = xbase::text::trimRight(page2_->CODICE()->text());
  if (!administrator() && copied != xbase::text::trimRight(programState().CCURRENTUSER())) {
    MESSAGGIO(texts::text(1329));
    return;
  }
  auto* page = editPageInFront();
  if (!page || !page->MYCOMMIT()) return;
  tabs_->SETALLCLEAN();
  SELECTTAB(QStringLiteral("TAB1UTENTI"));
  TAB1SELECTED();
  crea_->setEnabled(true);
  enableCreaForAdministrator();
}

void DWUTENTI::READRECORD(const QString& mode) {
  page2_->ACTIVATEEDITCHANGE = false;
  page2_->setNOTIFYON(false);
  (void)copy_.zap();
  (void)copy_.append();
  data::MYBARRAYSERVER& chosen = page3_->ODBARRAYGRUPPISCELTI();
  (void)chosen.zap();
  if (mode == kEdit && users_->USED() && !users_->eof()) {
    const QString code = users_->fieldText(u"CODICE");
    (void)copy_.fieldPut(u"CODICE", xbase::Value(code));
    (void)copy_.fieldPut(u"UTENTE", xbase::Value(users_->fieldText(u"UTENTE")));
    // PASSWORD stays empty: the stored form is a hash, and nothing shows it.
    if (const auto groups = users::linkedItems(*links_, users::userGroupLinks(), code); groups.ok()) {
      for (const QString& group : groups.value()) {
        (void)chosen.append();
        (void)chosen.fieldPut(u"UTENTE", xbase::Value(code));
        (void)chosen.fieldPut(u"GRUPPO", xbase::Value(group));
        (void)chosen.commit();
      }
    }
    (void)chosen.goTop();
  }
  (void)copy_.commit();
  copyServer_.notify(ui::NOTIFYRECORDCHANGE);
  page2_->PASSWORD()->clear();
  page3_->refreshChosen();
  page2_->ACTIVATEEDITCHANGE = true;
  page2_->setNOTIFYON(true);
}

bool DWUTENTI::WRITERECORD(const QString& mode) {
  const bool fromMemberships = tabs_->SELECTEDTAB() == QLatin1String("TAB3UTENTI");
  const users::UserCopy copy = editCopy(fromMemberships);
  if (!pendingNew_ || mode != kNew) pendingNew_.emplace(*users_, *links_, programState().CCURRENTUSER());
  for (;;) {
    switch (pendingNew_->write(mode, copy)) {
      case users::UserWrite::Written:
        pendingNew_.reset();
        return true;
      case users::UserWrite::NotAllowed:
        pendingNew_.reset();
        MESSAGGIO(texts::text(1329));
        return false;
      case users::UserWrite::CodeTaken:
        pendingNew_.reset();
        MESSAGGIO(QStringLiteral("Attenzione "), QStringLiteral("Codice utente presente!"));
        return false;
      case users::UserWrite::NotWritten:
        // Nothing is claimed: the box names the file, a new user's record goes.
        users::tellGivenUp(pendingNew_->failure().text(), pendingNew_->abandonNew(), *users_);
        pendingNew_.reset();
        return false;
      case users::UserWrite::Busy:
        if (AFYNBOX(QStringLiteral("Database in uso, Riprovo?"), QStringLiteral("Attenzione!"))) continue;
        // Given up: the record of a new user appended meanwhile goes, the edit stays.
        users::tellGivenUp({}, pendingNew_->abandonNew(), *users_);
        pendingNew_.reset();
        return false;
    }
  }
}
