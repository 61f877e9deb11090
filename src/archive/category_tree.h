#pragma once

// The category tree of the explorer and its three commands. The explorer's
// tree items name the three category levels: the root "CATEGX", categories
// "CATEG_" + code, groups "GRUPPO_" + category and group code, subgroups
// "SOTTOGR_" + the three codes; an item's text is its code padded to 4 and
// its description in lower case, its value {record number, prefix}, where
// the prefix is the joined codes a document's TIPODOC begins with.
//
// CategoryTreeWindow is the small base of DOCUMENTIEXPLORER: a window that
// holds the tree as TREEVIEW and runs AGGIUNGI, MODIFICA and CANCELLA on its
// selected item. The category dialogs (category_dialogs.h) reach the tree
// through it.

#include "services/lookup_functions.h"
#include "ui/framework/menu_style_menu.h"  // the tree holds its context menu by a guarded pointer
#include "ui/framework/tree_view.h"

#include <QMdiSubWindow>

#include <cstdint>
#include <memory>
#include <optional>

namespace data {
class TableClass;
}

namespace archive {

enum class CategoryLevel { None = -1, Root = 0, Category = 1, Group = 2, Subgroup = 3 };

inline constexpr const char* kRootItemName = "CATEGX";

// The level of an item by the prefix of its name; None for no item or a foreign name.
CategoryLevel levelOf(const QTreeWidgetItem* item);
// "CATEG_", "GRUPPO_" or "SOTTOGR_" followed by the joined codes.
QString categoryItemName(CategoryLevel level, const QString& joinedCodes);
// The code padded to 4 characters, then the description in lower case.
QString categoryItemText(const QString& code, const QString& description);
// {record number, prefix}.
QVariant categoryItemValue(std::uint32_t record, const QString& prefix);
std::uint32_t itemRecord(const QTreeWidgetItem* item);
QString itemPrefix(const QTreeWidgetItem* item);
// Adds a category item (closed-book image) under the parent and answers it.
QTreeWidgetItem* addCategoryItem(TRVSTANDARD& tree, QTreeWidgetItem* parent, CategoryLevel level,
                                 std::uint32_t record, const QString& prefix, const QString& code,
                                 const QString& description);
// The same, put among the parent's items where the tree read anew puts it:
// in the order of the joined codes as stored, after any with the same codes.
QTreeWidgetItem* insertCategoryItem(TRVSTANDARD& tree, QTreeWidgetItem* parent, CategoryLevel level,
                                    std::uint32_t record, const QString& prefix, const QString& code,
                                    const QString& description);

// A new shared instance of the level's table class (DBGRUPPI, DBGRUPPI1 or
// DBGRUPPI2; the subgroups' for any other level); test USED().
std::unique_ptr<data::TableClass> openCategoryTable(CategoryLevel level);

// The box of a window whose table could not be opened (the window then does not open).
void showTableNotOpened(const data::TableClass& table);

class CategoryTreeWindow : public QMdiSubWindow {
  Q_OBJECT
 public:
  // The tree is the window's widget until a subclass moves it into its panes.
  explicit CategoryTreeWindow(QWidget* parent = nullptr);

  TRVSTANDARD* TREEVIEW() const { return tree_; }

  // Adds a child level under the selected item (a dialog of the level).
  CategoryTreeWindow& AGGIUNGI();
  // Changes the selected category, group or subgroup (its change dialog).
  CategoryTreeWindow& MODIFICA();
  // Deletes the selected leaf when no document is filed under its prefix;
  // one that documents are filed under is refused with a warning.
  CategoryTreeWindow& CANCELLA();

  // Where CANCELLA looks for documents (the DOCUMENT work area); empty: the
  // program's work areas.
  LookupAreas documentAreas;

 private:
  // Whether documents are filed under the prefix; none when they cannot be looked at.
  std::optional<bool> documentsFiledUnder(const QString& prefix) const;
  bool deleteRow(CategoryLevel level, const QString& prefix);

  TRVSTANDARD* tree_;
};

}  // namespace archive
