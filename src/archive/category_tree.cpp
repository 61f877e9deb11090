#include "archive/category_tree.h"

#include "archive/category_dialogs.h"
#include "data/access_text.h"
#include "data/tableclass.h"
#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "platform/xbase/codepage.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/expression.h"
#include "services/lookups.h"
#include "services/shell_messages.h"
#include "ui/images/pictures.h"

namespace archive {

namespace {

struct LevelName {
  CategoryLevel level;
  const char* prefix;
};

// Longest prefix first: "CATEGX" must not read as a category "CATEG_".
constexpr LevelName kLevelNames[] = {
    {CategoryLevel::Subgroup, "SOTTOGR_"},
    {CategoryLevel::Group, "GRUPPO_"},
    {CategoryLevel::Category, "CATEG_"},
};

QString attention() {
  return texts::text(1024);
}

// The refusal of a category, group or subgroup that documents are still filed under.
constexpr char kHoldsDocuments[] = "Impossibile cancellare, categoria con documenti collegati";

}  // namespace

CategoryLevel levelOf(const QTreeWidgetItem* item) {
  if (!item) return CategoryLevel::None;
  const QString name = TRVSTANDARD::NAMESYM(item);
  if (name == QLatin1String(kRootItemName)) return CategoryLevel::Root;
  for (const auto& entry : kLevelNames)
    if (name.startsWith(QLatin1String(entry.prefix))) return entry.level;
  return CategoryLevel::None;
}

QString categoryItemName(CategoryLevel level, const QString& joinedCodes) {
  for (const auto& entry : kLevelNames)
    if (entry.level == level) return QLatin1String(entry.prefix) + joinedCodes;
  return QLatin1String(kRootItemName);
}

QString categoryItemText(const QString& code, const QString& description) {
  return xbase::text::padRight(code, 4) + description.toLower();
}

QVariant categoryItemValue(std::uint32_t record, const QString& prefix) {
  return QVariantList{QVariant::fromValue(record), prefix};
}

std::uint32_t itemRecord(const QTreeWidgetItem* item) {
  return TRVSTANDARD::VALUE(item).toList().value(0).toUInt();
}

QString itemPrefix(const QTreeWidgetItem* item) {
  return TRVSTANDARD::VALUE(item).toList().value(1).toString();
}

QTreeWidgetItem* addCategoryItem(TRVSTANDARD& tree, QTreeWidgetItem* parent, CategoryLevel level,
                                 std::uint32_t record, const QString& prefix, const QString& code,
                                 const QString& description) {
  auto* item = tree.addItem(parent, categoryItemName(level, prefix), categoryItemText(code, description),
                            categoryItemValue(record, prefix));
  item->setIcon(0, OBOOK());
  return item;
}

QTreeWidgetItem* insertCategoryItem(TRVSTANDARD& tree, QTreeWidgetItem* parent, CategoryLevel level,
                                    std::uint32_t record, const QString& prefix, const QString& code,
                                    const QString& description) {
  QTreeWidgetItem* item = addCategoryItem(tree, parent, level, record, prefix, code, description);
  // The tree is built from each level's order: its key's stored bytes.
  const QByteArray key = xbase::codepage::toCp850(prefix);
  const int last = parent->childCount() - 1;
  int place = last;
  while (place > 0 && xbase::codepage::toCp850(itemPrefix(parent->child(place - 1))) > key) --place;
  if (place != last) parent->insertChild(place, parent->takeChild(last));
  return item;
}

CategoryTreeWindow::CategoryTreeWindow(QWidget* parent) : QMdiSubWindow(parent), tree_(new TRVSTANDARD) {
  tree_->setHeaderHidden(true);
  setWidget(tree_);
}

CategoryTreeWindow& CategoryTreeWindow::AGGIUNGI() {
  QTreeWidgetItem* item = tree_->currentItem();
  // With nothing chosen there is no level to add under: that is what is told.
  if (!item) {
    MESSAGGIO(attention(), texts::text(1395));
    return *this;
  }
  switch (levelOf(item)) {
    case CategoryLevel::Root:
      openCategoryDialog<DWGRUPPIDOC>(this);
      break;
    case CategoryLevel::Category:
      openCategoryDialog<DWGRUPPIDOC_1>(this, item->text(0).left(3) + item->text(0).left(44));
      break;
    case CategoryLevel::Group:
      openCategoryDialog<DWGRUPPIDOC_2>(
          this, item->parent()->text(0).left(3) + item->text(0).left(3) + item->text(0).left(44));
      break;
    default:
      MESSAGGIO(attention(), texts::text(1394));
  }
  return *this;
}

CategoryTreeWindow& CategoryTreeWindow::MODIFICA() {
  QTreeWidgetItem* item = tree_->currentItem();
  if (!item) {
    MESSAGGIO(attention(), texts::text(1395));
    return *this;
  }
  const QVariant value = TRVSTANDARD::VALUE(item);
  switch (levelOf(item)) {
    case CategoryLevel::Category:
      openCategoryDialog<DWGRUPPIDOCMODIFICA>(this, value);
      break;
    case CategoryLevel::Group:
      openCategoryDialog<DWGRUPPIDOC_1MODIFICA>(this, value);
      break;
    case CategoryLevel::Subgroup:
      openCategoryDialog<DWGRUPPIDOC_2MODIFICA>(this, value);
      break;
    default:
      break;
  }
  return *this;
}

CategoryTreeWindow& CategoryTreeWindow::CANCELLA() {
  const QTreeWidgetItem* asked = tree_->currentItem();
  if (!asked || asked->childCount() > 0) return *this;
  // Events run under the question, and the tree may be built anew meanwhile
  // (the explorer's tree follows other stations): the item is found again by
  // its name, and is deleted only when it is still a leaf.
  const QString name = TRVSTANDARD::NAMESYM(asked);
  messages::MessageSink* sink = messages::messageSink();
  const QString question = texts::text(1356) + QStringLiteral(" :");
  if (!sink || !sink->askYesNo(texts::text(1351), question)) return *this;
  QTreeWidgetItem* item = tree_->item(name);
  if (!item || item->childCount() > 0) return *this;
  const CategoryLevel level = levelOf(item);
  if (level < CategoryLevel::Category) return *this;
  const QString prefix = itemPrefix(item);
  const std::optional<bool> filed = documentsFiledUnder(prefix);
  // Without the documents to look at, nothing tells the category is free: it stays.
  if (!filed) return *this;
  if (*filed) {
    MESSAGGIO(attention(), QString::fromUtf8(kHoldsDocuments));
    return *this;
  }
  if (deleteRow(level, prefix)) delete item;
  return *this;
}

std::optional<bool> CategoryTreeWindow::documentsFiledUnder(const QString& prefix) const {
  const LookupAreas areas = documentAreas ? documentAreas : LookupAreas([](QStringView alias) {
    return dynamic_cast<xbase::DataServer*>(LOOKUPAREA(alias.toLatin1().constData()));
  });
  const xbase::DataServer* documents = areas(u"DOCUMENT");
  if (!documents || !documents->used()) return std::nullopt;
  return LOOKUPDOCCOLLEGATIACATEGORIA(areas, prefix);
}

bool CategoryTreeWindow::deleteRow(CategoryLevel level, const QString& prefix) {
  const auto table = openCategoryTable(level);
  if (!table->USED()) return false;
  const auto found = table->seek(xbase::Value(prefix));
  // No retry: a row another workstation holds stays as it is.
  if (!found.ok() || !found.value() || !table->lockRecord().ok()) {
    (void)table->close();  // nothing written through it
    return false;
  }
  const bool deleted = table->delete_().ok() && table->commit().ok();
  if (!deleted) {
    table->dropChanges();  // a delete the file refused is not written by the unlock
    tellWriteFailure(table->path());
  }
  (void)table->unlockAll();  // releasing the lock: the write is settled above
  if (deleted) table->notify(xbase::Notification::FileChange);
  (void)table->close();
  return deleted;
}

void showTableNotOpened(const data::TableClass& table) {
  // Refused for want of access: why, and what the office must do.
  const QString why = data::accessRefusedText(table.dataFilePath(), table.status().failure().error);
  MESSAGGIO(attention(), QStringLiteral("Archivio non disponibile: ") + table.dataFilePath() +
                             (why.isEmpty() ? QString() : QStringLiteral("\n") + why));
}

std::unique_ptr<data::TableClass> openCategoryTable(CategoryLevel level) {
  switch (level) {
    case CategoryLevel::Category:
      return data::TableClass::make<data::DBGRUPPI>();
    case CategoryLevel::Group:
      return data::TableClass::make<data::DBGRUPPI1>();
    default:
      return data::TableClass::make<data::DBGRUPPI2>();
  }
}

}  // namespace archive
