/*
 * Checks styled menus and the toolbar by building real Qt widgets and looking at the result. The
 * fixture pops up one menu with a plain, a checked and a disabled command, and its tests read
 * single pixels from a grab of it after changing the active item. Other tests build their own
 * menus, look up commands by id, and follow image numbers from a TOOLBAR into the menu icons. The
 * last ones check the toolbar's button list, image strip and style bits.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "ui/framework/menu_style.h"
#include "ui/framework/menu_style_menu.h"
#include "ui/framework/toolbar.h"
#include "ui/framework/visual_styles.h"

namespace {

QAction* addCommand(QMenu* menu, int id, const QString& text) {
  QAction* action = menu->addAction(text);
  ui::setCommandId(action, id);
  return action;
}

QPixmap solidImage(const QColor& color) {
  QPixmap image(16, 16);
  image.fill(color);
  return image;
}

class MenuStyleTest : public ::testing::Test {
 protected:
  // INITMENU runs before popup, once the items have their ids and states. The window must be
  // exposed because the tests read item geometry and pixels.
  void SetUp() override {
    menu = new QMenu;
    open = addCommand(menu, 100, "&Apri\tctrl+o");
    checked = addCommand(menu, 101, "Mostra");
    checked->setCheckable(true);
    checked->setChecked(true);
    menu->addSeparator();
    disabled = addCommand(menu, 102, "Chiudi");
    disabled->setEnabled(false);
    xp = new SEMENUXP(menu);
    xp->INITMENU(menu);
    menu->popup(QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
  }
  void TearDown() override { delete menu; }

  QImage grab() { return menu->grab().toImage(); }
  // dx and dy count from the item's top left corner. Each call grabs the menu anew, so it shows
  // the state after the last change.
  QColor at(QAction* action, int dx, int dy) {
    const QRect r = menu->actionGeometry(action);
    return grab().pixelColor(r.left() + dx, r.top() + dy);
  }

  QMenu* menu;
  QAction* open;
  QAction* checked;
  QAction* disabled;
  SEMENUXP* xp;
};

TEST_F(MenuStyleTest, PopupItemsShowTheSideBarWithItsShadeAndAWhiteTextArea) {
  EXPECT_EQ(at(open, 2, 5), ui::MenuColors::sideBar());
  EXPECT_EQ(at(open, 22, 5), ui::MenuColors::sideBar());
  EXPECT_EQ(at(open, 23, 5), QColor(140, 220, 235));
  EXPECT_EQ(at(open, 24, 5), QColor(100, 190, 215));
  EXPECT_EQ(at(open, 25, 5), QColor(60, 160, 195));
  EXPECT_EQ(at(open, 40, 1), QColor(Qt::white));
}

TEST_F(MenuStyleTest, SelectedItemGetsTheLightBlueBoxWithABlueBorder) {
  menu->setActiveAction(open);
  menu->repaint();
  const QRect r = menu->actionGeometry(open);
  EXPECT_EQ(at(open, 0, r.height() / 2), ui::MenuColors::selectionBorder());
  EXPECT_EQ(at(open, 40, 0), ui::MenuColors::selectionBorder());
  EXPECT_EQ(at(open, 40, 1), ui::MenuColors::selectionFill());
  EXPECT_EQ(at(open, r.width() - 1, 5), ui::MenuColors::selectionBorder());
}

TEST_F(MenuStyleTest, CheckFrameIsLightBlueAndDarkerWhileSelected) {
  const ui::MenuMetrics m = xp->style()->metrics(menu->font());
  // The check is centred as a 24 by 22 cell with a margin of 3. An image column of 30 gives x = 3
  // + 3 = 6, and an item height of 30 gives y = 3 + 4 = 7; smaller sizes stay at 3.
  const int x = 3 + (m.imageWidth > 24 ? (m.imageWidth - 24) / 2 : 0);
  const int y = 3 + (m.itemHeight > 22 ? (m.itemHeight - 22) / 2 : 0);
  EXPECT_EQ(at(checked, x - 2, y - 2), ui::MenuColors::selectionBorder());
  EXPECT_EQ(at(checked, x, y), ui::MenuColors::selectionFill());
  menu->setActiveAction(checked);
  menu->repaint();
  EXPECT_EQ(at(checked, x, y), ui::MenuColors::selectionFillFramed());
}

TEST_F(MenuStyleTest, GrayedItemUnderTheMouseIsNotHighlightedButByKeyboardGetsAHollowBox) {
  menu->setActiveAction(disabled);
  menu->repaint();
  EXPECT_EQ(at(disabled, 40, 0), QColor(Qt::white));
  // The property marks the menu as used by keyboard. The active item stays the same, so only the
  // property changes the drawing.
  menu->setProperty("ui_menuByKeyboard", true);
  menu->repaint();
  EXPECT_EQ(at(disabled, 40, 0), ui::MenuColors::selectionBorder());
  EXPECT_EQ(at(disabled, 40, 2), QColor(Qt::white));  // hollow
}

TEST_F(MenuStyleTest, TheLastKeyOrMouseMoveOnTheMenuDecidesHowAGrayedItemIsHighlighted) {
  // The item is made active after the event was sent, so the highlight depends on what the event
  // left behind and not on the item it touched.
  const auto grayedBoxTop = [this] {
    menu->setActiveAction(disabled);
    menu->repaint();
    return at(disabled, 40, 0);
  };
  // Shift alone, which chooses no item, is enough to count as keyboard use.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  QCoreApplication::sendEvent(menu, &key);
  EXPECT_EQ(grayedBoxTop(), ui::MenuColors::selectionBorder());
  const QPoint overOpen = menu->actionGeometry(open).center();
  QMouseEvent move(QEvent::MouseMove, overOpen, menu->mapToGlobal(overOpen), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(menu, &move);
  EXPECT_EQ(grayedBoxTop(), QColor(Qt::white));
  QCoreApplication::sendEvent(menu, &key);
  EXPECT_EQ(grayedBoxTop(), ui::MenuColors::selectionBorder());
}

TEST_F(MenuStyleTest, SeparatorIsAGreyLineFromBesideTheImageColumn) {
  QAction* separator = menu->actions().at(2);
  const QRect r = menu->actionGeometry(separator);
  EXPECT_EQ(r.height(), 3);
  const ui::MenuMetrics m = xp->style()->metrics(menu->font());
  const QColor gray = menu->palette().color(QPalette::Disabled, QPalette::WindowText);
  // Row 1 is the middle of the 3 rows. The line starts after imageWidth + 5 and no later than
  // imageWidth + 7.
  EXPECT_EQ(at(separator, m.imageWidth + 7, 1), gray);
  EXPECT_EQ(at(separator, m.imageWidth + 5, 1), QColor(Qt::white));
}

TEST(MenuMetricsTest, ItemHeightAndImageColumnFollowTheMenuHeight) {
  // 22 and 24 are the lower limits: a menu height of 19 is raised to them, while 30 is taken as it
  // is for both.
  EXPECT_EQ(ui::MenuMetrics::fromMenuHeight(19).itemHeight, 22);
  EXPECT_EQ(ui::MenuMetrics::fromMenuHeight(19).imageWidth, 24);
  EXPECT_EQ(ui::MenuMetrics::fromMenuHeight(30).itemHeight, 30);
  EXPECT_EQ(ui::MenuMetrics::fromMenuHeight(30).imageWidth, 30);
}

TEST(MenuStyle, ProperCaseOfAcceleratorTexts) {
  EXPECT_EQ(ui::XpMenuStyle::properCase("CTRL+SHIFT+o"), "Ctrl+Shift+O");
  EXPECT_EQ(ui::XpMenuStyle::properCase("alt+f4"), "Alt+F4");
}

TEST(SeMenu, DefaultItemIsSetInTheSubMenuThatHoldsItAndClearedWithFalse) {
  QMenuBar bar;
  QMenu* file = bar.addMenu("File");
  QMenu* recent = file->addMenu("Recenti");
  QAction* first = addCommand(recent, 200, "Uno");
  SEMENU semenu(&bar);
  EXPECT_FALSE(semenu.SETDEFAULTITEM(0));
  EXPECT_FALSE(semenu.SETDEFAULTITEM(999));
  // The command lies two levels down, so the search has to go from the bar through File into
  // Recenti, and the default is set on Recenti itself.
  EXPECT_TRUE(semenu.SETDEFAULTITEM(200));
  EXPECT_EQ(recent->defaultAction(), first);
  EXPECT_TRUE(semenu.SETDEFAULTITEM(200, false));
  EXPECT_EQ(recent->defaultAction(), nullptr);
}

TEST(SeMenuXp, RegisteredLabelsAndImagesAreAppliedWhenASubMenuOpens) {
  QMenuBar bar;
  QMenu* file = bar.addMenu("File");
  QAction* open = addCommand(file, 16380, "resource text");
  QAction* plain = addCommand(file, 16381, "own text");
  SEMENUXP xp(&bar);
  // Image numbers count from 1, so the toolbar's 2 for command 16380 means the green picture.
  xp.setImageList({solidImage(Qt::red), solidImage(Qt::green)});
  xp.REGISTERITEM(16380, "&Apri");
  // A second registration of the same id does not replace the first label, as GETITEMINFO shows
  // below.
  xp.REGISTERITEM(16380, "second entry");
  TOOLBAR toolbar;
  toolbar.APPENDITEM(2, 16380);
  toolbar.APPENDITEM(1, 5555);  // no menu registered it
  xp.ADDTOOLBARIMAGES(&toolbar);
  xp.INITMENU();
  int image = 0;
  EXPECT_EQ(xp.GETITEMINFO(16380, &image), "&Apri");
  EXPECT_EQ(image, 2);
  // An unregistered command gives an empty label and sets the image to -1, even though the toolbar
  // has an image for it.
  EXPECT_EQ(xp.GETITEMINFO(5555, &image), "");
  EXPECT_EQ(image, -1);

  EXPECT_EQ(open->text(), "resource text");  // prepared when its menu opens
  // Emitting the signal stands in for opening the menu. The item plain was never registered, so it
  // must keep its own text.
  emit file->aboutToShow();
  EXPECT_EQ(open->text(), "&Apri");
  EXPECT_EQ(plain->text(), "own text");
  EXPECT_EQ(open->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::green));
  EXPECT_EQ(file->style(), xp.style());
  EXPECT_EQ(bar.style(), xp.style());
}

TEST(SeMenuXp, DefaultItemIsDrawnBold) {
  QMenu menu;
  addCommand(&menu, 1, "Normale");
  QAction* bold = addCommand(&menu, 2, "Normale");
  SEMENUXP xp(&menu);
  xp.INITMENU(&menu);
  ASSERT_TRUE(xp.SETDEFAULTITEM(2));
  menu.popup(QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  const QImage image = menu.grab().toImage();
  // Counts dark pixels from column 30 on, past the side bar. Both items have the same text, so a
  // higher count shows heavier letters.
  auto inked = [&](const QRect& r) {
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left() + 30; x <= r.right(); ++x)
        if (qGray(image.pixel(x, y)) < 128) ++count;
    return count;
  };
  EXPECT_GT(inked(menu.actionGeometry(bold)), inked(menu.actionGeometry(menu.actions().at(0))));
}

TEST(SeMenuXp, MenuBarItemsHaveAButtonFaceBackground) {
  QMainWindow window;
  auto* bar = new QMenuBar;
  bar->addMenu("File");
  SEMENUXP xp(bar);
  ui::ASSIGNMENU(&window, bar, &xp);
  window.resize(300, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(bar->style(), xp.style());
  const QImage image = bar->grab().toImage();
  EXPECT_EQ(image.pixelColor(image.width() - 5, image.height() / 2), bar->palette().color(QPalette::Button));
}

TEST(Toolbar, ButtonsListCommandsWithImageNumbersAndLeaveOutSeparators) {
  TOOLBAR toolbar;
  EXPECT_TRUE(toolbar.BUTTONS().isEmpty());
  toolbar.APPENDITEM(1, 16380);
  toolbar.addSeparator();
  toolbar.APPENDITEM(-1, 16390);
  // Position 0 puts this command in front. The expected list has neither the separator nor 16390,
  // whose image number is -1.
  toolbar.INSERTITEM(0, 3, 16370);
  const QList<CommandImage> expected{{16370, 3}, {16380, 1}};
  EXPECT_EQ(toolbar.BUTTONS(), expected);
}

TEST(Toolbar, ImageStripIsCutIntoSquaresWithTheTransparentColourMasked) {
  QPixmap strip(48, 16);
  strip.fill(QColor(192, 192, 192));
  {
    QPainter painter(&strip);
    // The blue patch covers columns 16 to 19 of the strip, which are 0 to 3 of the second square;
    // its pixel (10, 10) keeps the grey that is masked out.
    painter.fillRect(16, 0, 4, 4, Qt::blue);
  }
  const QList<QPixmap> images = ui::splitImageStrip(strip, QColor(192, 192, 192));
  ASSERT_EQ(images.size(), 3);
  const QImage second = images.at(1).toImage();
  EXPECT_EQ(second.pixelColor(1, 1), QColor(Qt::blue));
  EXPECT_EQ(second.pixelColor(10, 10).alpha(), 0);
}

}  // namespace

// The toolbar's style: the transparent bit joins changes made before the
// toolbar's window exists while visual styles are in force; bands go off
// on an ownerless toolbar assigned to an SEMENU1, not on an owned one.
TEST(ToolbarExtensions, StyleBandsAndTheMenuThatTakesTheToolbar) {
  if (!ISXPSTYLES()) {
    TOOLBAR plain;
    EXPECT_EQ(plain.SETSTYLE(0x0800), 0x0800u);
    EXPECT_TRUE(plain.autoFillBackground());
  }
  if (INITXPSTYLES()) {
    TOOLBAR early;
    EXPECT_EQ(early.SETSTYLE(0x0800), 0x0800u | TOOLBAR::kTransparentStyle);
    EXPECT_FALSE(early.autoFillBackground());
    // winId() forces the native window into being, so created shows the case where the bit is not
    // added.
    TOOLBAR created;
    (void)created.winId();
    EXPECT_EQ(created.SETSTYLE(0x0800), 0x0800u);
  }

  QMainWindow owner;
  QMenuBar* bar = owner.menuBar();
  SEMENU1 menu(bar);
  TOOLBAR ownerless;
  EXPECT_TRUE(ownerless.ENABLEBANDS());
  EXPECT_EQ(menu.assignToolbar(&ownerless), &ownerless);
  EXPECT_FALSE(ownerless.ENABLEBANDS());
  EXPECT_EQ(menu.toolbar(), &ownerless);
  auto* owned = new TOOLBAR(&owner);
  menu.assignToolbar(owned);
  EXPECT_TRUE(owned->ENABLEBANDS());
}
