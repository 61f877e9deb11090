/*
 * Checks a tree view that passes Return and dropped records to the window holding it, opens a
 * context menu from the keyboard, and walks its items to expand, collapse, sort, delete and list
 * them. The window takes part through an owner interface and records what it was told. Items are
 * found by their symbol, and the optional value of an item changes where collapsing starts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include "ui/framework/menu_style.h"
#include "ui/framework/menu_style_menu.h"
#include "ui/framework/table_models.h"
#include "ui/framework/tree_view.h"

namespace {

// Keeps what the tree reports, so the tests can check sender, target and record numbers. The
// constructor argument decides whether it answers that it has dealt with the Return key.
class OwnerWindow : public QWidget, public ui::TreeViewOwner {
 public:
  explicit OwnerWindow(bool handlesReturn) : handlesReturn_(handlesReturn) {
    auto* layout = new QVBoxLayout(this);
    // Created without a parent; adding it to the layout makes it a child of the window, which then
    // deletes it.
    tree = new TRVSTANDARD;
    layout->addWidget(tree);
  }
  bool ONRETURNKEY(TRVSTANDARD* from) override {
    if (handlesReturn_) returns.append(from);
    return handlesReturn_;
  }
  void DROPRECORDS(TRVSTANDARD*, QTreeWidgetItem* target, const QList<std::uint32_t>& records) override {
    droppedOn = target;
    dropped = records;
  }

  TRVSTANDARD* tree;
  QList<TRVSTANDARD*> returns;
  QTreeWidgetItem* droppedOn = nullptr;
  QList<std::uint32_t> dropped;

 private:
  bool handlesReturn_;
};

// Three levels: A > A1 > A1x (with a value), B > B1.
void fill(TRVSTANDARD* tree) {
  QTreeWidgetItem* a = tree->addItem(nullptr, "A", "Alfa");
  QTreeWidgetItem* a1 = tree->addItem(a, "A1", "Alfa uno");
  // The only item here with a value, which the collapse test relies on.
  tree->addItem(a1, "A1X", "Documenti", 42);
  QTreeWidgetItem* b = tree->addItem(nullptr, "B", "Beta");
  tree->addItem(b, "B1", "Beta uno");
}

TEST(TreeView, EnterReleaseReachesTheOwnerOnceAndOnlyOnRelease) {
  OwnerWindow window(true);
  fill(window.tree);
  window.show();
  window.tree->setFocus();
  QTest::keyPress(window.tree, Qt::Key_Return);
  EXPECT_TRUE(window.returns.isEmpty());
  // The last argument marks the release as auto-repeat, as sent while a key is held down. It must
  // not count as a release of its own.
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(window.tree, &repeat);
  EXPECT_TRUE(window.returns.isEmpty());
  QTest::keyRelease(window.tree, Qt::Key_Return);
  ASSERT_EQ(window.returns.size(), 1);
  EXPECT_EQ(window.returns.first(), window.tree);
}

TEST(TreeView, ApplicationKeyAndShiftF1OpenTheContextMenuButShiftF10DoesNot) {
  OwnerWindow window(false);
  fill(window.tree);
  window.show();
  QMenu menu;
  menu.addAction("Nuova categoria");
  // Declared after the menu it wraps, so it is destroyed first.
  SEMENUXP contextMenu(&menu);
  QTest::keyRelease(window.tree, Qt::Key_Menu);  // no menu yet: nothing happens
  EXPECT_FALSE(menu.isVisible());
  window.tree->setContextMenu(&contextMenu);

  QTest::keyRelease(window.tree, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_FALSE(menu.isVisible());
  QTest::keyRelease(window.tree, Qt::Key_Menu);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
  QTest::keyRelease(window.tree, Qt::Key_F1, Qt::ShiftModifier);
  EXPECT_TRUE(menu.isVisible());
  // The wrapper has put its own style on the menu it was given.
  EXPECT_EQ(menu.style(), static_cast<QStyle*>(contextMenu.style()));
  menu.hide();
}

TEST(TreeView, ExpandAllReachesEveryLevelAndCollapseFromAValuedSelectionStartsAtItsParent) {
  TRVSTANDARD tree;
  fill(&tree);
  tree.EXPANDALL();
  EXPECT_TRUE(tree.item("A")->isExpanded());
  EXPECT_TRUE(tree.item("A1")->isExpanded());
  EXPECT_TRUE(tree.item("B")->isExpanded());
  // Painting must be on again once the expansion is over.
  EXPECT_TRUE(tree.updatesEnabled());

  // A1X has a value, so collapsing starts at its parent A1, and A above it stays open.
  tree.setCurrentItem(tree.item("A1X"));
  tree.EXPANDCOLLAPSEALL(false);
  EXPECT_FALSE(tree.item("A1")->isExpanded());
  EXPECT_TRUE(tree.item("A")->isExpanded());

  tree.EXPANDALL();
  tree.clearSelection();
  // With nothing current, collapsing starts at the first top-level item: A and A1 close, and the
  // branch of B is left alone.
  tree.setCurrentItem(nullptr);
  tree.EXPANDCOLLAPSEALL(false);
  EXPECT_FALSE(tree.item("A")->isExpanded());
  EXPECT_FALSE(tree.item("A1")->isExpanded());
  EXPECT_TRUE(tree.item("B")->isExpanded());
}

TEST(TreeView, SortDeleteChildrenAndDropOfRecords) {
  OwnerWindow window(false);
  TRVSTANDARD* tree = window.tree;
  fill(tree);
  EXPECT_EQ(TRVSTANDARD::MYSORTTVMETHOD(tree->item("A"), tree->item("B")), -1);
  EXPECT_EQ(TRVSTANDARD::MYSORTTVMETHOD(tree->item("B"), tree->item("A")), 1);
  // Belongs to no tree and shares only its text with A, so the result of 0 shows that the texts
  // are compared.
  QTreeWidgetItem same;
  same.setText(0, "Alfa");
  EXPECT_EQ(TRVSTANDARD::MYSORTTVMETHOD(tree->item("A"), &same), 0);

  // Removes all levels below A but not A itself. The lookup by symbol must forget the deleted
  // items too, or it would return dangling pointers.
  tree->DELETEALLCHILDREN("A");
  EXPECT_NE(tree->item("A"), nullptr);
  EXPECT_EQ(tree->item("A1"), nullptr);
  EXPECT_EQ(tree->item("A1X"), nullptr);

  window.resize(300, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  std::unique_ptr<QMimeData> mime(ui::recordNumbersMime({7, 9}));
  // The window has to be shown before this, since the position comes from the laid out item.
  const QPoint onB = tree->visualItemRect(tree->item("B")).center();
  QDragEnterEvent enter(onB, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  // Item views receive drag events on their viewport, not on the widget itself.
  QApplication::sendEvent(tree->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(onB, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &drop);
  EXPECT_EQ(window.droppedOn, tree->item("B"));
  const QList<std::uint32_t> expected{7, 9};
  EXPECT_EQ(window.dropped, expected);
}

TEST(TreeView, ListingsWriteAHeaderAndPauseAfterEvery21Lines) {
  TRVSTANDARD tree;
  for (int i = 0; i < 10; ++i) {
    QTreeWidgetItem* top = tree.addItem(nullptr, QString("T%1").arg(i), "top", i);
    for (int j = 0; j < 4; ++j) tree.addItem(top, QString("T%1_%2").arg(i).arg(j), "child");
  }
  QStringList lines;
  QList<int> pausesAfter;
  tree.setListingSink([&](const QString& line) { lines.append(line); },
                      [&] { pausesAfter.append(int(lines.size()) - 1); });
  tree.__OUTPUTTREEVIEWITEMS();
  // Ten top items with four children each are 50 items, plus the header line.
  ASSERT_EQ(lines.size(), 51);
  EXPECT_EQ(lines.first(), "oTVI:nameSym, oTVI:textValue, oTVI:value");
  EXPECT_EQ(lines.at(1), "T0, top, 0");
  // The sink subtracts the header, so the pauses come after items 21 and 42; the next would be at
  // 63, past the last of the 50.
  EXPECT_EQ(pausesAfter, (QList<int>{21, 42}));

  lines.clear();
  tree.__OUTPUTTREEVIEWVISIBLE();  // all collapsed: the ten top-level items
  EXPECT_EQ(lines.size(), 11);
}

}  // namespace
