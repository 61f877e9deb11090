#pragma once

// TRVSTANDARD: the program's tree control. Items are addressed by a name
// (NAMESYM) and may carry a value; the window that holds the tree gets the
// Enter key and dropped records through TreeViewOwner, and the Application
// key (or Shift+F1) opens the tree's context menu at its origin.

#include "ui/framework/key_presses.h"

#include <QPointer>
#include <QTreeWidget>

#include <cstdint>
#include <functional>

class SEMENUXP;
class TRVSTANDARD;

namespace ui {

// Optional hooks of the window that holds a tree (found up the parent chain).
class TreeViewOwner {
 public:
  virtual ~TreeViewOwner() = default;
  // Enter pressed and released in the tree; answer true when handled (the
  // key then does not reach the tree itself), false to leave it to the tree.
  virtual bool ONRETURNKEY(TRVSTANDARD* tree) { return false; }
  // Records dragged from a grid were dropped on an item (nullptr: below the
  // last item).
  virtual void DROPRECORDS(TRVSTANDARD* tree, QTreeWidgetItem* target, const QList<std::uint32_t>& records) {}
};

}  // namespace ui

class TRVSTANDARD : public QTreeWidget {
  Q_OBJECT
 public:
  // Item roles of column 0: the item's name and its value (invalid: none).
  static constexpr int NameRole = Qt::UserRole + 1;
  static constexpr int ValueRole = Qt::UserRole + 2;

  explicit TRVSTANDARD(QWidget* parent = nullptr);

  // A new item with name, text and optional value under parent (nullptr: top level).
  QTreeWidgetItem* addItem(QTreeWidgetItem* parent, const QString& nameSym, const QString& text,
                           const QVariant& value = {});
  QTreeWidgetItem* item(const QString& nameSym) const;
  static QString NAMESYM(const QTreeWidgetItem* item);
  static QVariant VALUE(const QTreeWidgetItem* item);

  void COLLAPSEALL();
  void EXPANDALL();
  // Expands or collapses one item and its whole subtree; without an item it
  // acts on the selection (one level up when the selected item carries a
  // value), or on the first top-level item when nothing is selected.
  void EXPANDCOLLAPSEALL(bool expand, QTreeWidgetItem* item = nullptr);

  // -1, 0 or 1 as the first item's text sorts before, with or after the second's.
  static int MYSORTTVMETHOD(const QTreeWidgetItem* first, const QTreeWidgetItem* second);
  void DELETEALLCHILDREN(const QString& nameSym);

  // The items built anew by `build` (the tree cleared before it), what the
  // user sees kept where it still stands: the open items open again (each
  // handed to `opened`), the item at the top of the view at its top (where
  // that went, the scroll as it was), the current item current, found by
  // its name. A current item gone gives its place to its nearest parent
  // still there (else the first item), which becomes current with the
  // tree's signals, so that what it stands for is shown; otherwise the tree
  // signals nothing.
  void buildAnewInPlace(const std::function<void()>& build,
                        const std::function<void(QTreeWidgetItem*)>& opened = {});

  // Marks the tree as a drop target for records dragged from a grid.
  void CELLDRAGDROP() {}

  // The context menu the Application key opens.
  void setContextMenu(SEMENUXP* menu) { contextMenu_ = menu; }
  SEMENUXP* CONTEXTMENU() const { return contextMenu_; }

  // Debugging listings: one line per item (name, text, value), a pause
  // after every 21 lines.
  void __OUTPUTTREEVIEWITEMS();
  void __OUTPUTTREEVIEWVISIBLE();
  void __OUTPUTTREEVIEW(QTreeWidgetItem* item, int& counter);
  void setListingSink(std::function<void(const QString&)> line, std::function<void()> pause);

 protected:
  bool event(QEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  ui::TreeViewOwner* owner() const;
  void writeItemLine(const QTreeWidgetItem* item, int& counter);

  QPointer<SEMENUXP> contextMenu_;
  ui::KeyPressesSeen keyPresses_;
  std::function<void(const QString&)> listingLine_;
  std::function<void()> listingPause_;
};
