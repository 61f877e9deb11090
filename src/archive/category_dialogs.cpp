/*
 * Adds or changes one row of the category tree, at the level of category, group or subgroup. For a
 * new row, INIT calls POSTINIT, which attaches the rules for the code, and SALVA checks, appends
 * and writes under locks, then adds the tree item. For a change, POSTINITCHANGE finds the row and
 * CARICADATI fills the edits and keeps a copy in read_, which SALVACHANGE compares with the row
 * before writing. When adding below a category, CCODICE holds the codes of the levels above, three
 * characters each. Both ways of saving end with a FileChange notification.
 */
#include "archive/category_dialogs.h"

#include "data/field_checks.h"
#include "data/fielddesc.h"
#include "data/write_refusal.h"
#include "platform/texts/texts.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/expression.h"
#include "services/netlock.h"
#include "services/save_over_read.h"
#include "services/shell_messages.h"
#include "ui/controls/picture_sle.h"
#include "ui/framework/control_additions.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace archive {

namespace {

// What VALIDATECONTROLS asks of an edit: its field fieldSpec's own rules.
class FieldSpecRules : public ValidatedControl {
 public:
  // The edit is borrowed and must outlive this object; SALVACHANGE makes the rules on its stack
  // for a single check.
  explicit FieldSpecRules(PICTURESLE* edit) : edit_(edit) {}
  bool PerformValidations() override {
    data::FieldSpec* fieldSpec = edit_->FIELDSPEC();
    // An edit without a field spec has no rules and passes.
    return !fieldSpec || fieldSpec->PERFORMVALIDATIONS(edit_->VALUE());
  }
  QString STATUS() const override {
    data::FieldSpec* fieldSpec = edit_->FIELDSPEC();
    if (!fieldSpec || !fieldSpec->STATUS()) return {};
    return fieldSpec->STATUS()->caption + QLatin1Char(' ') + fieldSpec->STATUS()->description;
  }

 private:
  PICTURESLE* edit_;
};

}  // namespace

CategoryDialog::CategoryDialog(CategoryLevel level, CategoryTreeWindow* owner, data::TableClass* table)
    : V4_EXTDATADIALOG(owner), level_(level), owner_(owner) {
  // A table opened here is kept in ownTable_ for the dialog's life, while one passed in stays the
  // caller's. Opening may fail, which is left for INIT to find.
  if (!table) {
    ownTable_ = openCategoryTable(level);
    table = ownTable_.get();
  }
  table_ = table;

  SC_CODICE = new QLabel(texts::text(1035), this);
  SC_CODICE->setObjectName(QStringLiteral("SC_CODICE"));
  SC_DENOM = new QLabel(texts::text(1307), this);
  SC_DENOM->setObjectName(QStringLiteral("SC_DENOM"));
  MCODICE = new PICTURESLE(this);
  MCODICE->setObjectName(QStringLiteral("MCODICE"));
  // POSTINIT casts this spec to MYFIELDSPEC without checking, so whatever is set here must be of
  // that type.
  MCODICE->setFIELDSPEC(std::make_shared<data::CHAR3>());
  ui::setHYPERLABELCAPTION(MCODICE, texts::text(1035));
  ui::setHYPERLABELDESCRIPTION(MCODICE, QStringLiteral("DBGruppi_CODICE"));
  MDENOM = new PICTURESLE(this);
  MDENOM->setObjectName(QStringLiteral("MDENOM"));
  MDENOM->setFIELDSPEC(std::shared_ptr<data::FieldSpec>(data::makeFieldSpec(u"DBGRUPPI_DENOM")));
  ui::setHYPERLABELCAPTION(MDENOM, QStringLiteral("Denom:"));
  ui::setHYPERLABELDESCRIPTION(MDENOM, QStringLiteral("DBGruppi_DENOM"));
  OCCENDWINDOW = new QPushButton(texts::text(1016), this);
  OCCENDWINDOW->setObjectName(QStringLiteral("ENDWINDOW"));
  // In a Qt dialog an auto-default button takes Enter while it has the focus. Turned off here,
  // Enter goes to the default button, OCCSALVA.
  OCCENDWINDOW->setAutoDefault(false);
  OCCSALVA = new QPushButton(texts::text(1381), this);
  OCCSALVA->setObjectName(QStringLiteral("SALVA"));
  OCCSALVA->setDefault(true);

  auto* grid = new QGridLayout(this);
  grid->addWidget(SC_CODICE, 0, 0);
  grid->addWidget(MCODICE, 0, 1);
  grid->addWidget(SC_DENOM, 1, 0);
  grid->addWidget(MDENOM, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OCCENDWINDOW);
  buttons->addWidget(OCCSALVA);
  grid->addLayout(buttons, 2, 0, 1, 2);
  setMinimumWidth(430);

  connect(OCCENDWINDOW, &QPushButton::clicked, this, &CategoryDialog::ENDWINDOW);
  connect(OCCSALVA, &QPushButton::clicked, this, [this] { SALVA(); });
  setWindowTitle(QString());
}

CategoryDialog::~CategoryDialog() = default;

bool CategoryDialog::INIT(const QVariant& extra) {
  if (!table_->USED()) {
    showTableNotOpened(*table_);
    ENDWINDOW();
    return false;
  }
  return POSTINIT(extra);
}

// The check on existing codes gets the codes above the new row: "001" for a group under category
// 001, "001002" for a subgroup under its group 002. A category has nothing above it and needs
// none.
bool CategoryDialog::POSTINIT(const QVariant& extra) {
  auto* fieldSpec = static_cast<data::MYFIELDSPEC*>(MCODICE->FIELDSPEC());
  switch (level_) {
    case CategoryLevel::Group:
      CCODICE = extra.toString().left(3);
      fieldSpec->APPENDVALIDATION(data::GRUPPOPRESENTE1(CCODICE));
      break;
    case CategoryLevel::Subgroup:
      CCODICE = extra.toString().left(6);
      fieldSpec->APPENDVALIDATION(data::GRUPPOPRESENTE2(CCODICE));
      break;
    default:
      fieldSpec->APPENDVALIDATION(data::GRUPPOPRESENTE);
  }
  fieldSpec->APPENDVALIDATION(data::NOTEMPTY);
  LVALIDATIONON = true;
  return true;
}

// Reading, writing and the tree text all go through this name, since the category table calls the
// column differently from the other two.
QString CategoryDialog::descriptionField() const {
  return level_ == CategoryLevel::Category ? QStringLiteral("DENOM") : QStringLiteral("DESCRIZ");
}

QString CategoryDialog::code() const {
  return ui::VALUE(MCODICE).toString();
}

QString CategoryDialog::description() const {
  return ui::VALUE(MDENOM).toString();
}

void CategoryDialog::ENDWINDOW() {
  close();
}

void CategoryDialog::SALVA() {
  // Checked once before any lock, so a wrong entry leaves the dialog open without holding up other
  // stations.
  if (!ISRECORDVALID()) return;
  // Nothing guards a code's uniqueness but this check: it is repeated under
  // the file lock, so another workstation cannot append the same code between
  // the check and the append.
  if (!NETLOCK(*table_, kFileLock)) return;
  // The append is tried only after the second check passes. Either failure gives back the file
  // lock and keeps the dialog open with its entries.
  if (!ISRECORDVALID() || !NETLOCK(*table_, kAppendRecord)) {
    (void)table_->unlockAll();
    return;
  }
  xbase::Status status = writeNewRow();
  if (status.ok()) status = table_->commit();
  if (!status.ok()) {
    // A row that cannot be written completely is not left behind blank.
    table_->dropHeldWrites();
    // True only if the delete and its commit both succeed; the message to the user depends on it.
    const bool takenBack = table_->delete_().ok() && table_->commit().ok();
    (void)table_->unlockAll();  // releasing locks only
    writeFailed(takenBack, status);
    return;
  }
  // Reads the codes back from the new row, so it must run while the table still stands there.
  ADDNEWCHILDREN();
  (void)table_->unlockAll();
  table_->notify(xbase::Notification::FileChange);
  ENDWINDOW();
}

// Fills the row just appended. Each step runs only if the ones before it succeeded, so the first
// error is the one returned. With CCODICE "001002" a subgroup gets GRUPPO "001" and GRUPPO1 "002".
xbase::Status CategoryDialog::writeNewRow() {
  xbase::Status status = table_->FIELDPUT(u"CODICE", code());
  // The comparison relies on Category coming before Group and Subgroup in the enum.
  if (status.ok() && level_ >= CategoryLevel::Group) status = table_->FIELDPUT(u"GRUPPO", CCODICE.left(3));
  if (status.ok() && level_ == CategoryLevel::Subgroup)
    status = table_->FIELDPUT(u"GRUPPO1", CCODICE.mid(3, 3));
  if (status.ok()) status = table_->FIELDPUT(descriptionField(), description());
  return status;
}

void CategoryDialog::writeFailed(bool takenBack, const xbase::Status& status) {
  tellWriteFailure(table_->dataFilePath(), data::writeRefusalReason(*table_, status), takenBack);
}

void CategoryDialog::ADDNEWCHILDREN() {
  if (!owner_) return;
  TRVSTANDARD* tree = owner_->TREEVIEW();
  // Under the item the dialog was opened for, found by its name: the item
  // current now may be another one.
  QTreeWidgetItem* parent = nullptr;
  // The joined codes as the row stores them, as the tree read anew has them.
  QString prefix;
  // A subgroup "003" under "001002" hangs below the group item named from "001002", and its prefix
  // is "001002003".
  switch (level_) {
    case CategoryLevel::Category:
      parent = tree->item(QLatin1String(kRootItemName));
      prefix = table_->fieldText("CODICE");
      break;
    case CategoryLevel::Group:
      parent = tree->item(categoryItemName(CategoryLevel::Category, CCODICE.left(3)));
      prefix = table_->fieldText("GRUPPO") + table_->fieldText("CODICE");
      break;
    default:
      parent = tree->item(categoryItemName(CategoryLevel::Group, CCODICE.left(6)));
      prefix = table_->fieldText("GRUPPO") + table_->fieldText("GRUPPO1") + table_->fieldText("CODICE");
  }
  // The row is already saved at this point, so a missing parent costs only the new item in the
  // tree.
  if (!parent) return;
  QTreeWidgetItem* item =
      insertCategoryItem(*tree, parent, level_, table_->recNo(), prefix, code(), description());
  tree->setCurrentItem(item);
}

bool CategoryDialog::POSTINITCHANGE(const QVariant& extra) {
  // An empty list or a value that is no number gives 0, which the next test turns away along with
  // deleted or vanished rows.
  const std::uint32_t record = extra.toList().value(0).toUInt();
  if (record == 0 || !table_->goTo(record).ok() || table_->eof() || table_->deleted()) {
    ENDWINDOW();
    return false;
  }
  // Rows of the lower levels store this code in GRUPPO or GRUPPO1, so a changed code would cut
  // them off from their parent.
  MCODICE->setReadOnly(true);
  // Must come before the title, which takes its text from MDENOM.
  CARICADATI();
  setWindowTitle(texts::text(1392) + QLatin1Char(' ') + MDENOM->text());
  return true;
}

void CategoryDialog::CARICADATI() {
  ui::setVALUE(MCODICE, table_->FIELDGET(u"CODICE").toString());
  ui::setVALUE(MDENOM, table_->FIELDGET(descriptionField()).toString());
  // Taken from the same row as the edits, and renewed each time they are filled; an older copy
  // would make SALVACHANGE compare against values the user no longer sees.
  read_ = data::RecordAsRead(*table_);
}

void CategoryDialog::SALVACHANGE() {
  FieldSpecRules codeRules(MCODICE), descriptionRules(MDENOM);
  if (!VALIDATECONTROLS([this](const QString& text) { INFOMESSAGE(text); }, {&codeRules, &descriptionRules}))
    return;
  // The table may have been moved while the dialog was open. The lock and the writes act on the
  // current record, so it goes back to the row that was read.
  if (read_.held() && table_->recNo() != read_.record()) (void)table_->goTo(read_.record());
  if (!NETLOCK(*table_, kRecordLock)) return;  // reads the row again
  // Compared only once the lock is held, so no other station can change the row between this
  // comparison and the write.
  const data::SinceRead since = read_.since(*table_);
  switch (askSaveOverRead(since, {QStringLiteral("La categoria ") + code().trimmed(), true})) {
    case SaveOverRead::Write:
      break;
    case SaveOverRead::ReadAgain:
      (void)table_->unlock(table_->recNo());  // releasing a lock only: nothing written
      // The edits now show the row as it stands, and the dialog stays open for the user to decide
      // again.
      CARICADATI();
      return;
    case SaveOverRead::Deleted:
      (void)table_->unlock(table_->recNo());  // releasing a lock only: nothing written
      table_->notify(xbase::Notification::FileChange);
      ENDWINDOW();
      return;
  }
  xbase::Status status = data::putFieldValues(
      *table_,
      read_.toWrite(since, {{QStringLiteral("CODICE"), code()}, {descriptionField(), description()}}));
  if (status.ok()) status = table_->commit();
  if (!status.ok()) table_->dropHeldWrites();
  (void)table_->unlock(table_->recNo());  // releasing a lock only
  if (!status.ok()) {
    // The row existed before and its held writes were dropped, so there is no appended row to
    // delete as in SALVA; hence the fixed true.
    writeFailed(true, status);
    return;
  }
  if (owner_) {
    // The description as the row holds it now.
    if (QTreeWidgetItem* item = owner_->TREEVIEW()->currentItem())
      item->setText(0, categoryItemText(code(), table_->FIELDGET(descriptionField()).toString()));
  }
  table_->notify(xbase::Notification::FileChange);
  ENDWINDOW();
}

}  // namespace archive
