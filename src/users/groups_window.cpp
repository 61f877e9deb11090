#include "users/groups_window.h"

#include "archive/category_tree.h"
#include "archive/page_grid.h"
#include "data/category_lists.h"
#include "data/field_checks.h"
#include "platform/texts/texts.h"
#include "platform/xbase/expression.h"
#include "services/lookup_functions.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "ui/controls/choice_lists.h"
#include "ui/controls/labels.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/data_window.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/dynamic_layout.h"
#include "ui/images/pictures.h"
#include "users/code_checks.h"
#include "users/user_save.h"
#include "users/window_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace {

using data::listHolds;
using ui::dialogRect;

const QString kEdit = QStringLiteral("EDIT");

QSize templateSize(int width, int height) {
  return dialogRect(0, 0, width, height).size();
}

std::vector<xbase::FieldDef> linkStructure(const char* itemField, int itemWidth) {
  return {{QStringLiteral("GRUPPO"), xbase::FieldType::Character, 3, 0},
          {QString::fromLatin1(itemField), xbase::FieldType::Character, itemWidth, 0}};
}

std::vector<xbase::FieldDef> groupStructure() {
  const QList<xbase::FieldDef> fields = data::structureOf(*data::findTableDescription(u"DBGRUPPIUTENTI"));
  return {fields.begin(), fields.end()};
}

MYSEEKBBROWSER* grid(QWidget* surface, const QRect& geometry, ui::DynAlignment alignment,
                     const char* name = "BBROWSER1") {
  auto* browser = new MYSEEKBBROWSER(surface);
  browser->setObjectName(QString::fromLatin1(name));
  browser->setGeometry(geometry);
  ui::DYNALIGNMENT(browser, alignment);
  return browser;
}

// A list grid's columns: the list's item field captioned "Codice:", then
// the looked-up name, which takes the remaining width.
void showList(MYBBROWSER* browser, data::MYBARRAYSERVER& list, const QString& itemField,
              const QString& nameCaption, std::function<QString(const QString&)> lookup) {
  QList<ui::GridColumn> columns{
      ui::GridColumn::field(list, itemField),
      ui::GridColumn::computed(QStringLiteral("MYNAME"), nameCaption,
                               [itemField, lookup](const xbase::Navigator& row) {
                                 return xbase::Value(lookup(row.fieldText(itemField)));
                               })};
  columns[0].caption = texts::text(1035);
  users::showReadOnly(browser, &list, columns);
  browser->setRowSelector(true);
  browser->setRemainingWidthColumn(QStringLiteral("MYNAME"));
}

void refreshGrid(MYBBROWSER* browser) {
  if (auto* model = browser->gridModel()) model->notify(xbase::Notification::FileChange);
  browser->showServerRecord();
}

QPushButton* deleteButton(QWidget* surface, const QRect& geometry, const QString& tooltip) {
  QPushButton* button =
      ui::imageButton(surface, "BUTTONCANC", CESTINO(), geometry, tooltip, users::kButtonIcon);
  ui::DYNALIGNMENT(button, ui::DynAlignment::X);
  return button;
}

void fillBox(QComboBox* box, const data::ListChoices& choices) {
  ui::fillChoices(box, choices, ui::ChoiceOrder::ByText);
}

QString boxValue(const QComboBox* box) {
  return data::fixedWidth(box->currentData().toString(), 3);
}

QString threeBlanks() {
  return QString(3, QLatin1Char(' '));
}

}  // namespace

// --- list page ---

TAB1GRUPPIUTENTI::TAB1GRUPPIUTENTI(DWGRUPPIUTENTI* owner)
    : RecordListPage(owner, QStringLiteral("TAB1GRUPPIUTENTI"), QRect(0, 0, 334, 129)), owner_(owner) {
  POSTINIT();
}

void TAB1GRUPPIUTENTI::POSTINIT() {
  data::DBGRUPPIUTENTI& groups = owner_->ODBSERVER();
  if (!groups.USED()) return;
  const QStringList fields{QStringLiteral("CODICE"), QStringLiteral("DESCRIZ"), QStringLiteral("TUTTISOG"),
                           QStringLiteral("TUTTICAT")};
  users::showReadOnly(grid_, &groups, users::captionedColumns(groups, fields));
  grid_->setLogicalsAsCheckBoxes(true);
  grid_->setRowSelector(true);
  grid_->setRemainingWidthColumn(QStringLiteral("DESCRIZ"));
  grid_->SETACTIVECOLUMN(grid_->GETCOLUMN(QStringLiteral("CODICE")));
}

// --- group record page ---

TAB2GRUPPIUTENTI::TAB2GRUPPIUTENTI(DWGRUPPIUTENTI* owner)
    : RecordCodePage(owner, QStringLiteral("TAB2GRUPPIUTENTI"), templateSize(326, 124), QRect(73, 12, 43, 12),
                     QRect(213, 12, 107, 12), texts::text(1202), &VALIDGRUPPIUTENTEPRESENTE) {
  QWidget* surface = SURFACE();
  auto* codeCaption = ui::fixedText(surface, texts::text(1035), dialogRect(33, 12, 33, 12), "SC_CODICE");
  auto* descriptionCaption =
      ui::fixedText(surface, texts::text(1307), dialogRect(6, 30, 60, 13), "SC_DESCRIZ");
  codeCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  descriptionCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  description_ = ui::pictureEdit(surface, dialogRect(73, 30, 107, 13), "DESCRIZ");
  if (owner->ODBSERVER().USED()) description_->setFIELDSPEC(owner->ODBSERVER().fieldSpec(u"DESCRIZ"));
  description_->setTEXTLIMIT(20);
  allSubjects_ = new QCheckBox(texts::text(1315), surface);
  allSubjects_->setObjectName(QStringLiteral("TUTTISOG"));
  allSubjects_->setGeometry(dialogRect(73, 55, 166, 12));
  allCategories_ = new QCheckBox(texts::text(1314), surface);
  allCategories_->setObjectName(QStringLiteral("TUTTICAT"));
  allCategories_->setGeometry(dialogRect(73, 80, 166, 12));
  POSTINIT();
}

// --- subjects page ---

TAB3GRUPPIUTENTI::TAB3GRUPPIUTENTI(DWGRUPPIUTENTI* owner)
    : GroupEditPage(owner, QStringLiteral("TAB3GRUPPIUTENTI"), templateSize(344, 131)),
      list_(linkStructure("SOGGETTO", 6)) {
  QWidget* surface = SURFACE();
  grid_ = grid(surface, dialogRect(0, 16, 225, 115), ui::DynAlignment::WIDTH_AND_HEIGHT);
  auto* search = new QPushButton(texts::text(1308), surface);
  search->setObjectName(QStringLiteral("RICERCASOGGETTO"));
  search->setGeometry(dialogRect(244, 29, 79, 20));
  search->setToolTip(texts::text(1206));
  ui::DYNALIGNMENT(search, ui::DynAlignment::X);
  QPushButton* remove =
      deleteButton(surface, dialogRect(266, 61, 34, 25), QStringLiteral("Cancella soggetto selezionato"));
  ui::fixedText(surface, texts::text(1312), dialogRect(12, 3, 95, 13), "FIXEDTEXT1");
  connect(search, &QPushButton::clicked, this, &TAB3GRUPPIUTENTI::RICERCASOGGETTO);
  connect(remove, &QPushButton::clicked, this, &TAB3GRUPPIUTENTI::BUTTONCANC);
  POSTINIT();
}

TAB3GRUPPIUTENTI::~TAB3GRUPPIUTENTI() {
  delete grid_;
}

void TAB3GRUPPIUTENTI::POSTINIT() {
  showList(grid_, list_, QStringLiteral("SOGGETTO"), texts::text(1193),
           [](const QString& code) { return LOOKUPSOGGETTI(code); });
}

void TAB3GRUPPIUTENTI::afterRead() {
  refreshGrid(grid_);
}

void TAB3GRUPPIUTENTI::RICERCASOGGETTO() {
  auto* picker = new DWSOGGETTIGRUPPI(owner_->OWNER());
  if (!picker->USED()) {
    archive::showTableNotOpened(*picker->ODBSOGGETTI);
    delete picker;
    return;
  }
  ui::showInClientArea(owner_->OWNER(), picker);
  setEnabled(false);
  picker->OSUPER = this;
  picker->ABILITASCELTA1();
  picker->setFocus();
}

void TAB3GRUPPIUTENTI::SCELTACLIENTE(const QString& code) {
  const QString subject = data::fixedWidth(code, 6);
  if (listHolds(list_, QStringLiteral("SOGGETTO"), subject)) return;
  setDIRTY(true);
  if (!data::appendListRow(list_, QStringLiteral("GRUPPO"), owner_->copyCode(), QStringLiteral("SOGGETTO"),
                           subject)
           .ok())
    return;
  refreshGrid(grid_);
}

void TAB3GRUPPIUTENTI::BUTTONCANC() {
  if (list_.ISEMPTY() || list_.eof()) return;
  setDIRTY(true);
  (void)list_.delete_();
  (void)list_.commit();
  (void)list_.skip(-1);
  refreshGrid(grid_);
}

// --- categories page ---

TAB4GRUPPIUTENTI::TAB4GRUPPIUTENTI(DWGRUPPIUTENTI* owner)
    : GroupEditPage(owner, QStringLiteral("TAB4GRUPPIUTENTI"), templateSize(351, 137)),
      list_(linkStructure("CATEGORIA", 9)) {
  QWidget* surface = SURFACE();
  grid_ = new MYNOTIFYBBROWSER(surface);
  grid_->setObjectName(QStringLiteral("BBROWSER1"));
  grid_->setGeometry(dialogRect(0, 0, 214, 136));
  ui::DYNALIGNMENT(grid_, ui::DynAlignment::WIDTH_AND_HEIGHT);
  const auto box = [surface](const char* name, const QRect& geometry) {
    auto* combo = new QComboBox(surface);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(false);
    combo->setGeometry(QRect(geometry.topLeft(), QSize(geometry.width(), dialogRect(0, 0, 0, 12).height())));
    ui::DYNALIGNMENT(combo, ui::DynAlignment::X);
    return combo;
  };
  level1_ = box("YTIPODOC", dialogRect(229, 14, 107, 72));
  level2_ = box("YTIPODOC1", dialogRect(229, 28, 107, 72));
  level3_ = box("YTIPODOC2", dialogRect(229, 43, 107, 73));
  auto* copy = new QPushButton(QStringLiteral("<"), surface);
  copy->setObjectName(QStringLiteral("COPIACATEGORIA"));
  copy->setGeometry(dialogRect(266, 58, 34, 25));
  copy->setToolTip(QStringLiteral("Copia categoria in Gruppo utenti"));
  ui::DYNALIGNMENT(copy, ui::DynAlignment::X);
  QPushButton* remove =
      deleteButton(surface, dialogRect(266, 107, 34, 25), QStringLiteral("Cancella categoria documenti"));
  MYFIXEDTEXT* title = ui::fixedText(surface, texts::text(1310), dialogRect(230, 1, 116, 11), "FIXEDTEXT1");
  title->setTEXTCOLOR(QColor(0, 0, 0));
  ui::DYNALIGNMENT(title, ui::DynAlignment::X);
  for (QComboBox* combo : {level1_, level2_, level3_})
    connect(combo, &QComboBox::activated, this, [this, combo] { LISTBOXSELECT(combo); });
  connect(copy, &QPushButton::clicked, this, &TAB4GRUPPIUTENTI::COPIACATEGORIA);
  connect(remove, &QPushButton::clicked, this, &TAB4GRUPPIUTENTI::BUTTONCANC);
  POSTINIT();
}

TAB4GRUPPIUTENTI::~TAB4GRUPPIUTENTI() {
  delete grid_;
}

void TAB4GRUPPIUTENTI::POSTINIT() {
  // Each level's name on a line of its own; the row grows to show them.
  showList(grid_, list_, QStringLiteral("CATEGORIA"), texts::text(1323), [](const QString& code) {
    return LOOKUPCATEGORIADOCUMENTO(code).replace(QStringLiteral("\r\n"), "\n");
  });
  grid_->ENABLEROWHEIGHTVARIABLE(true);
  grid_->VEDETIF = [this] { VEDETIF(); };
  fillBox(level1_, data::FILLCOMBOTIPODOC());
  fillBox(level2_, data::FILLCOMBOTIPODOC1(true, QString()));
  fillBox(level3_, data::FILLCOMBOTIPODOC2(true, QString()));
  for (QComboBox* combo : {level1_, level2_, level3_}) ui::chooseValue(combo, threeBlanks());
}

void TAB4GRUPPIUTENTI::afterRead() {
  refreshGrid(grid_);
  VEDETIF();
}

void TAB4GRUPPIUTENTI::LISTBOXSELECT(QComboBox* box) {
  if (box == level1_) {
    fillBox(level2_, data::FILLCOMBOTIPODOC1(false, boxValue(level1_)));
    fillBox(level3_, data::FILLCOMBOTIPODOC2(true, QString()));
    ui::chooseValue(level2_, threeBlanks());
    ui::chooseValue(level3_, threeBlanks());
    level3_->setEnabled(false);
  } else if (box == level2_) {
    fillBox(level3_, data::FILLCOMBOTIPODOC2(false, boxValue(level1_) + boxValue(level2_)));
    ui::chooseValue(level3_, threeBlanks());
    level3_->setEnabled(true);
  }
}

void TAB4GRUPPIUTENTI::COPIACATEGORIA() {
  const QString code = boxValue(level1_) + boxValue(level2_) + boxValue(level3_);
  if (code.trimmed().isEmpty()) return;
  if (!listHolds(list_, QStringLiteral("CATEGORIA"), code)) {
    setDIRTY(true);
    if (!data::appendListRow(list_, QStringLiteral("GRUPPO"), owner_->copyCode(), QStringLiteral("CATEGORIA"),
                             code)
             .ok())
      return;
  }
  grid_->NOTIFY(xbase::Notification::FileChange);
}

void TAB4GRUPPIUTENTI::VEDETIF() {
  const QString category = data::fixedWidth(list_.eof() ? QString() : list_.fieldText(u"CATEGORIA"), 9);
  const QString level1 = category.left(3);
  ui::chooseValue(level1_, level1);
  if (level1.trimmed().isEmpty()) {
    fillBox(level2_, data::FILLCOMBOTIPODOC1(true, QString()));
    fillBox(level3_, data::FILLCOMBOTIPODOC2(true, QString()));
    ui::chooseValue(level2_, threeBlanks());
    ui::chooseValue(level3_, threeBlanks());
    return;
  }
  fillBox(level2_, data::FILLCOMBOTIPODOC1(false, level1));
  const QString level2 = category.mid(3, 3);
  ui::chooseValue(level2_, level2);
  if (level2.trimmed().isEmpty()) {
    fillBox(level3_, data::FILLCOMBOTIPODOC2(true, QString()));
    ui::chooseValue(level3_, threeBlanks());
    level3_->setEnabled(false);
    return;
  }
  fillBox(level3_, data::FILLCOMBOTIPODOC2(false, level1 + level2));
  ui::chooseValue(level3_, category.mid(6, 3));
  level3_->setEnabled(true);
}

void TAB4GRUPPIUTENTI::BUTTONCANC() {
  if (list_.ISEMPTY() || list_.eof()) return;
  setDIRTY(true);
  (void)list_.delete_();
  (void)list_.commit();
  grid_->NOTIFY(xbase::Notification::FileChange);
}

// --- members page ---

TAB5GRUPPIUTENTI::TAB5GRUPPIUTENTI(DWGRUPPIUTENTI* owner)
    : GroupEditPage(owner, QStringLiteral("TAB5GRUPPIUTENTI"), templateSize(344, 134)),
      list_(linkStructure("UTENTE", 3)) {
  QWidget* surface = SURFACE();
  membersGrid_ = grid(surface, dialogRect(0, 18, 133, 116), ui::DynAlignment::HEIGHT);
  usersGrid_ = grid(surface, dialogRect(213, 18, 131, 116), ui::DynAlignment::WIDTH_AND_HEIGHT, "BBROWSER2");
  auto* add = new QPushButton(QStringLiteral("<<"), surface);
  add->setObjectName(QStringLiteral("SPOSTASINISTRA"));
  add->setGeometry(dialogRect(160, 36, 33, 13));
  auto* remove = new QPushButton(QStringLiteral("> >"), surface);
  remove->setObjectName(QStringLiteral("SPOSTADESTRA"));
  remove->setGeometry(dialogRect(160, 55, 33, 12));
  ui::fixedText(surface, texts::text(1318), dialogRect(13, 6, 78, 10), "FIXEDTEXT1");
  ui::fixedText(surface, texts::text(1317), dialogRect(227, 6, 68, 8), "FIXEDTEXT2");
  connect(add, &QPushButton::clicked, this, &TAB5GRUPPIUTENTI::SPOSTASINISTRA);
  connect(remove, &QPushButton::clicked, this, &TAB5GRUPPIUTENTI::SPOSTADESTRA);
  for (MYSEEKBBROWSER* browser : {membersGrid_, usersGrid_})
    connect(browser, &QAbstractItemView::doubleClicked, this,
            [this, browser] { CELLDOUBLECLICK(browser->objectName()); });
  POSTINIT();
}

TAB5GRUPPIUTENTI::~TAB5GRUPPIUTENTI() {
  delete membersGrid_;
  delete usersGrid_;
  if (users_) (void)users_->close();
}

void TAB5GRUPPIUTENTI::POSTINIT() {
  users_ = data::TableClass::make<data::DBUTENTI>();
  showList(membersGrid_, list_, QStringLiteral("UTENTE"), texts::text(1300),
           [](const QString& code) { return LOOKUPUTENTE(code); });
  if (!users_->USED()) return;
  QList<ui::GridColumn> columns{ui::GridColumn::field(*users_, QStringLiteral("CODICE")),
                                ui::GridColumn::field(*users_, QStringLiteral("UTENTE"))};
  columns[0].caption = texts::text(1035);
  columns[1].caption = texts::text(1300);
  users::showReadOnly(usersGrid_, users_.get(), columns);
  usersGrid_->setRowSelector(true);
  usersGrid_->setRemainingWidthColumn(QStringLiteral("UTENTE"));
}

void TAB5GRUPPIUTENTI::afterRead() {
  refreshGrid(membersGrid_);
}

void TAB5GRUPPIUTENTI::SPOSTASINISTRA() {
  setDIRTY(true);
  if (!users_->USED() || users_->ISEMPTY() || users_->eof()) return;
  const QString user = data::fixedWidth(users_->fieldText(u"CODICE"), 3);
  if (listHolds(list_, QStringLiteral("UTENTE"), user)) return;
  if (!data::appendListRow(list_, QStringLiteral("GRUPPO"), owner_->copyCode(), QStringLiteral("UTENTE"),
                           user)
           .ok())
    return;
  refreshGrid(membersGrid_);
}

void TAB5GRUPPIUTENTI::SPOSTADESTRA() {
  setDIRTY(true);
  if (list_.ISEMPTY() || list_.eof()) return;
  (void)list_.delete_();
  (void)list_.commit();
  refreshGrid(membersGrid_);
}

void TAB5GRUPPIUTENTI::CELLDOUBLECLICK(const QString& gridName) {
  if (gridName == QLatin1String("BBROWSER1"))
    SPOSTADESTRA();
  else if (gridName == QLatin1String("BBROWSER2"))
    SPOSTASINISTRA();
}

// --- the window ---

DWGRUPPIUTENTI::DWGRUPPIUTENTI(QWidget* owner, std::unique_ptr<data::DBGRUPPIUTENTI> groups,
                               std::unique_ptr<data::DBGRSOGG> subjects,
                               std::unique_ptr<data::DBGRCATEG> categories,
                               std::unique_ptr<data::DBUTENTIGR> members)
    : RecordWindow(owner, templateSize(373, 199),
                   {QRect(0, 4, 373, 160), QRect(6, 171, 34, 25), QRect(60, 171, 33, 25),
                    QRect(100, 171, 33, 25), QRect(333, 171, 33, 25)},
                   groupStructure()),
      groups_(std::move(groups)),
      subjects_(std::move(subjects)),
      categories_(std::move(categories)),
      members_(std::move(members)) {
  setObjectName(QStringLiteral("DWGRUPPIUTENTI"));
  // The window locks the groups itself; the members are read by group.
  groups_->setConcurrencyControl(xbase::ConcurrencyControl::None);
  if (members_->USED()) (void)members_->setOrder(2);
  page1_ = new TAB1GRUPPIUTENTI(this);
  page2_ = new TAB2GRUPPIUTENTI(this);
  page3_ = new TAB3GRUPPIUTENTI(this);
  page4_ = new TAB4GRUPPIUTENTI(this);
  page5_ = new TAB5GRUPPIUTENTI(this);
  appendPages({{page1_, texts::text(1313)},
               {page2_, texts::text(1309)},
               {page3_, texts::text(1311)},
               {page4_, texts::text(1306)},
               {page5_, texts::text(1316)}});
  setCAPTION(texts::text(1226));
  POSTINIT();
}

DWGRUPPIUTENTI::~DWGRUPPIUTENTI() {
  CLOSE();
}

DWGRUPPIUTENTI* DWGRUPPIUTENTI::open(QWidget* owner) {
  return users::openOverTables<DWGRUPPIUTENTI, data::DBGRUPPIUTENTI, data::DBGRSOGG, data::DBGRCATEG,
                               data::DBUTENTIGR>(owner);
}

void DWGRUPPIUTENTI::DWGRUPPIUTENTI1(QWidget* owner) {
  if (!users::isAdministrator(programState().CCURRENTUSER())) {
    MESSAGGIO(texts::text(1330));
    return;
  }
  if (auto* window = open(owner)) ui::showInClientArea(owner, window);
}

void DWGRUPPIUTENTI::POSTINIT() {
  tabs_->RESIZEPAGES();
  TAB1SELECTED();
}

void DWGRUPPIUTENTI::CLOSE() {
  deleteTabs();
  page1_ = nullptr;
  page2_ = nullptr;
  page3_ = nullptr;
  page4_ = nullptr;
  page5_ = nullptr;
  for (data::TableClass* table :
       {static_cast<data::TableClass*>(groups_.get()), static_cast<data::TableClass*>(subjects_.get()),
        static_cast<data::TableClass*>(categories_.get()), static_cast<data::TableClass*>(members_.get())})
    if (table) (void)table->close();
  V4_DATAWINDOW::CLOSE();
}

QString DWGRUPPIUTENTI::copyCode() const {
  return data::fixedWidth(copy_.eof() ? QString() : copy_.fieldText(u"CODICE"), 3);
}

void DWGRUPPIUTENTI::TAB1SELECTED() {
  crea_->setEnabled(true);
  DISABLESAVECANCEL();
}

bool DWGRUPPIUTENTI::recordTableEmpty() const {
  return !groups_->USED() || groups_->ISEMPTY();
}

void DWGRUPPIUTENTI::ABBANDONA() {
  if (auto* page = editPageInFront()) page->CANCELDATATAB();
  crea_->setEnabled(true);
}

void DWGRUPPIUTENTI::SALVA() {
  if (commitPageInFront()) page1_->BBROWSER1()->showServerRecord();
}

void DWGRUPPIUTENTI::READRECORD(const QString& mode) {
  readIntoCopy([&] {
    struct ListRead {
      data::MYBARRAYSERVER& list;
      xbase::DataServer& links;
      users::LinkFields fields;
    };
    const ListRead lists[] = {
        {page3_->ODBARRAYSOGGETTISCELTI(), *subjects_, users::groupSubjectLinks()},
        {page4_->ODBARRAYGRUPPISCELTI1(), *categories_, users::groupCategoryLinks()},
        {page5_->ODBARRAYGRUPPISCELTI(), *members_, users::groupUserLinks()},
    };
    for (const ListRead& read : lists) (void)read.list.zap();
    asRead_.forget();
    if (mode != kEdit || !groups_->USED() || groups_->eof()) return;
    asRead_ = data::RecordAsRead(*groups_);
    for (int field = 1; field <= groups_->fieldCount(); ++field)
      (void)copy_.fieldPut(field, groups_->fieldGet(field).valueOr(xbase::Value()));
    const QString code = copyCode();
    // A list that cannot be read stays as far as it was read, and is not saved.
    for (const ListRead& read : lists) readLinks(read.list, read.links, read.fields, code);
  });
}

users::GroupCopy DWGRUPPIUTENTI::editCopy() {
  users::GroupCopy copy;
  copy.code = page2_->CODICE()->text();
  copy.description = page2_->DESCRIZ()->text();
  copy.allSubjects = page2_->TUTTISOG()->isChecked();
  copy.allCategories = page2_->TUTTICAT()->isChecked();
  copy.subjects = data::listValues(page3_->ODBARRAYSOGGETTISCELTI(), u"SOGGETTO");
  copy.categories = data::listValues(page4_->ODBARRAYGRUPPISCELTI1(), u"CATEGORIA");
  copy.members = data::listValues(page5_->ODBARRAYGRUPPISCELTI(), u"UTENTE");
  // The edit copy's row takes what is written.
  (void)copy_.fieldPut(u"CODICE", xbase::Value(copy.code));
  (void)copy_.fieldPut(u"DESCRIZ", xbase::Value(copy.description));
  (void)copy_.fieldPut(u"TUTTISOG", xbase::Value(copy.allSubjects));
  (void)copy_.fieldPut(u"TUTTICAT", xbase::Value(copy.allCategories));
  (void)copy_.commit();
  return copy;
}

bool DWGRUPPIUTENTI::WRITERECORD(const QString& mode) {
  // Every save writes the three lists back.
  if (!linksReadWhole()) return false;
  const users::GroupCopy copy = editCopy();
  const std::uint32_t current = groups_->recNo();
  users::GroupWriter writer({*groups_, *subjects_, *categories_, *members_}, programState().CCURRENTUSER());
  writer.readAs(asRead_);
  for (;;) {
    switch (writer.write(mode, copy)) {
      case users::GroupWrite::Written:
        return true;
      case users::GroupWrite::NotAllowed:
        MESSAGGIO(texts::text(1330));
        return false;
      case users::GroupWrite::Changed:
      case users::GroupWrite::Deleted:
        if (overwriteOverRead(writer.sinceRead(),
                              {QStringLiteral("Il gruppo ") + xbase::text::trimRight(copy.code)})) {
          writer.overwrite();
          continue;
        }
        return false;
      case users::GroupWrite::CodeTaken:
        (void)groups_->goTo(current);
        MESSAGGIO(QStringLiteral("Attenzione "), QStringLiteral("Codice gruppo utente presente!"));
        return false;
      case users::GroupWrite::NotWritten:
        // Nothing is claimed: the box names the file, a new group's record goes.
        users::tellGivenUp(writer.failure().text(), writer.abandonNew(), *groups_);
        (void)groups_->goTo(current);
        return false;
      case users::GroupWrite::Busy:
        if (AFYNBOX(QStringLiteral("Database in uso, Riprovo?"), QStringLiteral("Attenzione!"))) continue;
        // Given up: the record of a new group appended meanwhile goes, the edit stays.
        users::tellGivenUp({}, writer.abandonNew(), *groups_);
        (void)groups_->goTo(current);
        return false;
    }
  }
}
