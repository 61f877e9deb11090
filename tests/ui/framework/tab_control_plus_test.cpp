/*
 * Exercises a tab control whose pages are data windows, inside an owner window that the control
 * tells about unsaved changes. The fixture shows one owner with three pages in an MDI area, and
 * the tests drive it by mouse, by keys or by direct calls. Dirty state runs from a page to the
 * mark on its tab and on to the owner's save and cancel hooks, while locks and freezes act on the
 * enabled flags of the tabs. Tab numbers given to the control start at 1, but TABS() and the tab
 * bar count from 0, so tab 2 is TABS()[1].
 */
#include "framework_fakes.h"

#include "ui/framework/control_additions.h"
#include "ui/framework/dynamic_layout.h"
#include "ui/framework/memory_navigator.h"
#include "ui/framework/page_window.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/framework/tab_control_plus.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

namespace {

// Counts the calls of its own save and cancel hooks. The tests want these counts to stay at 0,
// because the hooks of the owner window are the ones to run.
class CountingPage : public V4_PAGEDATAWINDOW {
 public:
  // The size is what a control of 400 by 200 leaves for a page: 400 - 7 = 393 and 200 - 29 = 171.
  CountingPage(QWidget* owner) : V4_PAGEDATAWINDOW(owner, QSize(393, 171)) {
    edit = new QLineEdit(SURFACE());
    edit->setObjectName("nome");
    edit->setGeometry(10, 10, 100, 20);
  }
  void ENABLESAVECANCEL() override { ++enabled; }
  void DISABLESAVECANCEL() override { ++disabled; }
  // Adds its argument instead of counting calls, so the broadcast test sees that the value arrived
  // as well.
  void greet(int times) { greeted += times; }
  QLineEdit* edit;
  int enabled = 0;
  int disabled = 0;
  int greeted = 0;
};

// An edit page that locks the other tabs while it is dirty.
class LockingPage : public CountingPage {
 public:
  using CountingPage::CountingPage;
  // Not owned. The inherited constructor cannot take it, so the owner sets it right after creating
  // the page; setDIRTY uses it unchecked and must not run before that.
  TABCONTROLPLUS* tabs = nullptr;
  // Replaces the inherited setter without calling it, so the owner window hears of the change only
  // through the tab control. The control runs first and the page's own flag is set last. The
  // symbol is left empty; with this page in front, the test finds its own tab marked.
  bool setDIRTY(bool value) override {
    tabs->SETDIRTYANDDISABLEOTHERS({}, value);
    return LDIRTY = value;
  }
};

// Has neither counters nor greet, which gives the broadcast test a page that lacks the method.
class OtherPage : public V4_PAGEDATAWINDOW {
 public:
  OtherPage(QWidget* owner) : V4_PAGEDATAWINDOW(owner, QSize(393, 171)) {}
};

// Window and tab control owner in one: ODCV4TABCONTROL hands out the control, and the two counters
// show how often the save and cancel hooks of the window ran.
class RecordOwner : public V4_DATAWINDOW, public ui::TabControlOwner {
 public:
  RecordOwner() : V4_DATAWINDOW(nullptr, QSize(600, 400)) {
    tabs = new TABCONTROLPLUS(this);
    tabs->setGeometry(10, 20, 400, 200);
    list = new CountingPage(this);
    edit = new LockingPage(this);
    edit->tabs = tabs;
    other = new OtherPage(this);
    // The order of these calls fixes the numbers: TAB1 is tab 1, TAB2 is tab 2 and TAB3 is tab 3,
    // which the tests rely on when they mix symbols and numbers.
    tabs->APPENDTAB("TAB1", "Elenco", list);
    tabs->APPENDTAB("TAB2", "Dati", edit);
    tabs->APPENDTAB("TAB3", "Altro", other);
    tabs->RESIZEPAGES();
  }
  TABCONTROLPLUS* ODCV4TABCONTROL() const override { return tabs; }
  void ENABLESAVECANCEL() override { ++enabled; }
  void DISABLESAVECANCEL() override { ++disabled; }

  TABCONTROLPLUS* tabs;
  CountingPage* list;
  LockingPage* edit;
  OtherPage* other;
  int enabled = 0;
  int disabled = 0;
};

class TabControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The main window takes ownership of the area here, and the area takes the record window
    // below, so nothing in the fixture is deleted by hand.
    main.setCentralWidget(area);
    main.resize(900, 700);
    owner = new RecordOwner;
    tabs = owner->tabs;
    area->addSubWindow(owner);
    main.show();
    owner->show();
    // Key events and focus need an active window. A failed assertion in SetUp also keeps the test
    // body from running.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  }
  // Gathers the enabled flags in tab order, so that a test compares the state of all tabs in one
  // expectation.
  std::vector<bool> enabled() const {
    std::vector<bool> flags;
    for (const auto& row : tabs->TABS()) flags.push_back(row.enabled);
    return flags;
  }
  // Takes a tab number from 1 and sends a real mouse click to the middle of that tab, so a
  // disabled tab has to refuse it by itself.
  void click(int number) {
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier,
                      tabs->tabBar()->tabRect(number - 1).center());
  }

  // Declared before the main window, hence built before it and destroyed after it and the widgets
  // it owns.
  fakes::Services services;
  QMainWindow main;
  QMdiArea* area = new QMdiArea;
  RecordOwner* owner = nullptr;
  TABCONTROLPLUS* tabs = nullptr;
};

TEST_F(TabControlTest, DirtyPageLocksTheOtherTabsUntilItIsClean) {
  click(2);
  ASSERT_EQ(tabs->CURRENTPAGEINDEX(), 2);
  EXPECT_TRUE(owner->edit->isVisible());
  EXPECT_FALSE(owner->list->isVisible());
  // Both flags go on before the keys are typed. The marks and locks checked below then come from
  // the typing alone, since the test has not called setDIRTY itself.
  owner->edit->ACTIVATEEDITCHANGE = true;
  owner->edit->ALLTRIGDIRTY = true;
  QTest::keyClicks(owner->edit->edit, "Rossi");

  EXPECT_TRUE(tabs->TABS()[1].marked);
  EXPECT_EQ(enabled(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(tabs->tabLook(2).colour, QColor(255, 0, 0));
  EXPECT_TRUE(tabs->tabLook(1).italic);
  // Five letters were typed, yet the owner's hook ran once and the page's own hook not at all.
  EXPECT_EQ(owner->enabled, 1);
  EXPECT_EQ(owner->edit->enabled, 0);

  // Tries the ways off a locked tab one after the other: clicks, arrow keys, Home and a mnemonic.
  // Tab 1 gets its caption with an ampersand only so that Alt+E has a target.
  click(1);
  click(3);
  tabs->tabBar()->setFocus();
  QTest::keyClick(tabs->tabBar(), Qt::Key_Left);
  QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
  QTest::keyClick(tabs->tabBar(), Qt::Key_Home);
  tabs->SETTABCAPTION(1, "&Elenco");
  QTest::keyClick(tabs->tabBar(), Qt::Key_E, Qt::AltModifier);
  EXPECT_EQ(tabs->CURRENTPAGEINDEX(), 2);
  EXPECT_TRUE(owner->edit->isVisible());

  // Goes through the override in LockingPage, so this one call removes the mark, unlocks the other
  // tabs and runs the owner's other hook.
  owner->edit->setDIRTY(false);
  EXPECT_FALSE(tabs->TABS()[1].marked);
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(owner->disabled, 1);
  click(1);
  EXPECT_EQ(tabs->CURRENTPAGEINDEX(), 1);
  // All three tabs are enabled by now, so it is not the lock that stops this key.
  QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
  EXPECT_EQ(tabs->CURRENTPAGEINDEX(), 1) << "keys never move between tabs";
}

TEST_F(TabControlTest, MarkedTabIsPaintedRed) {
  // Counts the reddish pixels of one tab in a grab of the bar. The grab is in device pixels while
  // tabRect is in logical ones, hence the ratio: at a ratio of 2, a tab from x = 50 to x = 99 is
  // scanned from 100 to 197.
  const auto redPixels = [&](int number) {
    const QImage image = tabs->tabBar()->grab().toImage();
    const QRect rect = tabs->tabBar()->tabRect(number - 1);
    const double ratio = image.width() / double(tabs->tabBar()->width());
    int count = 0;
    for (int y = rect.top() * ratio; y < rect.bottom() * ratio; ++y)
      for (int x = rect.left() * ratio; x < rect.right() * ratio; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // The comparison adds 0 or 1. The limits leave room for the blended edge pixels of
        // smoothed text.
        count += pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80;
      }
    return count;
  };
  // Taken before the mark is set, so that the red found later can only come from the mark.
  EXPECT_EQ(redPixels(2), 0);
  tabs->SETDIRTY(2, true);
  EXPECT_GT(redPixels(2), 0);
  EXPECT_EQ(redPixels(1), 0);
}

TEST_F(TabControlTest, PageDirtyMarksItsTabAndMakesTheOwnerDirty) {
  // This page keeps the inherited setter, unlike LockingPage, so the test covers the path on which
  // a tab is marked without locking the others.
  owner->list->setDIRTY(true);
  EXPECT_TRUE(tabs->TABS()[0].marked);
  EXPECT_TRUE(owner->list->DIRTY());
  EXPECT_TRUE(owner->DIRTY());
  EXPECT_EQ(owner->enabled, 1);
  owner->list->setDIRTY(true);
  EXPECT_EQ(owner->enabled, 1) << "a dirty owner is not assigned again";
  owner->list->setDIRTY(false);
  EXPECT_FALSE(tabs->TABS()[0].marked);
  EXPECT_FALSE(owner->list->DIRTY());
  EXPECT_TRUE(owner->DIRTY()) << "a clean page never cleans its owner";
  EXPECT_EQ(owner->list->enabled + owner->list->disabled, 0);
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
}

TEST_F(TabControlTest, PageOfAnOwnerWithoutTabMarks) {
  // A plain data window that is no tab control owner: there is no tab to mark, and the dirty state
  // must still reach it. The page is declared after it and so is destroyed first.
  V4_DATAWINDOW form(nullptr, QSize(300, 200));
  CountingPage page(&form);
  page.setDIRTY(true);
  EXPECT_TRUE(page.DIRTY());
  EXPECT_TRUE(form.DIRTY());
}

TEST_F(TabControlTest, UnknownSymbolMarksNothingButStillLocksAndCallsTheHook) {
  // With no tab of that name, each of the three counts as one of the others and is locked.
  tabs->SETDIRTYANDDISABLEOTHERS("NESSUNO", true);
  EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));
  for (const auto& row : tabs->TABS()) EXPECT_FALSE(row.marked);
  EXPECT_EQ(owner->enabled, 1);
  tabs->SETDIRTYANDNOTDISABLEOTHERS("TAB3", true);
  EXPECT_TRUE(tabs->TABS()[2].marked);
  // The owner was already told once, but calls made on the control itself run the hook again, so
  // the count goes from 1 to 2. Only the page's setter holds back for an owner that is already
  // dirty.
  EXPECT_EQ(owner->enabled, 2);
}

TEST_F(TabControlTest, NestedFreezesRestoreTheFlagsOfBeforeTheFirst) {
  // Switched off before the first freeze, so that the restored flags differ from all tabs simply
  // being enabled.
  tabs->DISABLETAB("TAB3");
  {
    // The returned object holds the freeze, and the end of its scope undoes it; dropping the
    // result would end the freeze at once.
    auto outer = tabs->FREEZETABS();  // current tab 1 is kept
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false}));
    {
      // Naming TAB2 spares it from this freeze but does not enable it again: the outer freeze had
      // already switched it off, so now all three are off.
      auto inner = tabs->FREEZETABS("TAB2");
      EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));
      EXPECT_EQ(tabs->freezeCount(), 2);
    }
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false})) << "one undo of two restores nothing";
    // Enabling a tab during a freeze does not last. The final undo puts back the flags saved
    // before the first freeze, in which tab 3 was off.
    tabs->ENABLETAB(3);
  }
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(tabs->freezeCount(), 0);

  // Unbalanced ends do not drive the count below zero: the next freeze still restores.
  tabs->UNFREEZETABS();
  tabs->UNFREEZETABS();
  EXPECT_EQ(tabs->freezeCount(), 0);
  // The temporary ends within this statement, so the flags are back on the next line.
  tabs->FREEZETABS().release();
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false}));
}

TEST_F(TabControlTest, SetAllCleanClearsPagesMarksAndLocks) {
  // Written straight to the fields, which runs no hook and marks no tab. SETALLCLEAN must
  // therefore reach into the pages and not just reset the tabs.
  owner->list->LDIRTY = true;
  owner->list->ACTIVATEEDITCHANGE = true;
  tabs->SETDIRTYANDDISABLEOTHERS(1, true);
  ASSERT_TRUE(tabs->ANYDIRTY());
  // Taken after the setup, so the equal sum below shows that cleaning runs neither hook of the
  // owner.
  const int hooks = owner->enabled + owner->disabled;

  tabs->SETALLCLEAN();
  EXPECT_FALSE(owner->list->LDIRTY);
  EXPECT_FALSE(owner->list->ACTIVATEEDITCHANGE);
  for (const auto& row : tabs->TABS()) EXPECT_FALSE(row.marked);
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(owner->enabled + owner->disabled, hooks);
  EXPECT_FALSE(tabs->ANYDIRTY());
}

TEST_F(TabControlTest, CaptionLooks) {
  struct Case {
    const char* what;
    int number;
    bool enabled, marked;
    QColor colour;
    QColor expected;
    bool italic;
  };
  const QColor grey = tabs->palette().color(QPalette::Disabled, QPalette::WindowText);
  const QColor text = tabs->palette().color(QPalette::ButtonText);
  // The rows show which look wins: grey of a disabled tab over the red of a mark, and red over the
  // tab's own colour and over selection. They run in order on the same control, so each sets the
  // enabled flag, mark and colour of its tab afresh; the plain row, for instance, clears the green
  // left on tab 2.
  const Case cases[] = {
      {"marked selected with colour", 1, true, true, Qt::green, QColor(255, 0, 0), false},
      {"own colour", 2, true, false, QColor(0, 128, 0), QColor(0, 128, 0), false},
      {"selected", 1, true, false, QColor(), QColor(0, 0, 255), false},
      {"plain", 2, true, false, QColor(), text, false},
      {"disabled and marked", 3, false, true, Qt::green, grey, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.enabled ? tabs->ENABLETAB(c.number) : tabs->DISABLETAB(c.number);
    tabs->TABERROR(c.number, c.marked);
    tabs->SETTABCOLOR(c.number, c.colour);
    const auto look = tabs->tabLook(c.number);
    EXPECT_EQ(look.colour, c.expected);
    EXPECT_EQ(look.italic, c.italic);
    EXPECT_EQ(look.alignment, Qt::AlignHCenter);
  }
  // An invalid colour stands for no colour of its own. A lookup with an unknown symbol gives the
  // same answer.
  tabs->SETTABCOLOR(2, QColor());
  EXPECT_FALSE(tabs->GETTABCOLOR(2).isValid());
  tabs->SETTABCOLOR("TAB2", QColor(1, 2, 3));
  EXPECT_EQ(tabs->GETTABCOLOR(2), QColor(1, 2, 3));
  EXPECT_FALSE(tabs->GETTABCOLOR("NESSUNO").isValid());
  EXPECT_TRUE(tabs->SETTABIMAGE(2, 1));
  EXPECT_EQ(tabs->GETTABIMAGE("TAB2"), 1);
  EXPECT_EQ(tabs->tabLook(2).alignment, Qt::AlignRight);
  // An unknown symbol gives an empty optional, so it cannot be confused with an image number.
  EXPECT_FALSE(tabs->GETTABIMAGE("NESSUNO").has_value());
  EXPECT_EQ(tabs->GETTABCAPTION(2), "Dati");
  EXPECT_TRUE(tabs->SETTABCAPTION("TAB2", "Anagrafica"));
  EXPECT_EQ(tabs->GETTABCAPTION("TAB2"), "Anagrafica");
  EXPECT_EQ(tabs->GETTABCAPTION(9), "");
}

TEST_F(TabControlTest, DeleteReplaceAndFind) {
  EXPECT_TRUE(tabs->DELETETAB("TAB2"));
  ASSERT_EQ(tabs->TABS().size(), 2);
  // The numbers close up after a deletion: TAB3 is now tab 2, which is why the calls below use 2.
  EXPECT_EQ(tabs->TABS()[0].symbol, "TAB1");
  EXPECT_EQ(tabs->TABS()[1].symbol, "TAB3");
  EXPECT_FALSE(tabs->ISTABPRESENT("TAB2"));
  EXPECT_TRUE(tabs->ISTABPRESENT("TAB3"));
  EXPECT_FALSE(tabs->ISTABPRESENT(1));

  bool created = false;
  // The factory must not run for an unknown symbol, or the page it made would belong to no tab.
  tabs->REPLACEPAGE("NESSUNO", [&](QWidget*) -> QWidget* {
    created = true;
    return nullptr;
  });
  EXPECT_FALSE(created);

  tabs->TABERROR(2, true);
  tabs->SETTABCOLOR(2, Qt::darkGreen);
  // Turns null if the page is destroyed. The factory below reads through it, so the old page must
  // still exist while the factory runs.
  QPointer<QWidget> old = tabs->GETTABPAGE(2);
  bool oldWasClosed = false;
  tabs->REPLACEPAGE("TAB3", [&](QWidget* pageOwner) -> QWidget* {
    oldWasClosed = !old->isVisible();
    EXPECT_EQ(pageOwner, owner);
    return new OtherPage(pageOwner);
  });
  EXPECT_TRUE(oldWasClosed);
  EXPECT_NE(tabs->GETTABPAGE(2), old.data());
  // Mark and colour belong to the tab, not to the page, and outlive the exchange.
  EXPECT_TRUE(tabs->TABS()[1].marked);
  EXPECT_EQ(tabs->GETTABCOLOR(2), QColor(Qt::darkGreen));
  EXPECT_EQ(tabs->GETTABPAGE(2)->geometry(), QRect(3, 24, 393, 171));
}

TEST_F(TabControlTest, BroadcastCallsOnlyPagesThatHaveTheMethod) {
  // LockingPage derives from CountingPage and is called too; OtherPage is passed over without an
  // error.
  tabs->BROADCASTMETHOD(&CountingPage::greet, 2);
  EXPECT_EQ(owner->list->greeted, 2);
  EXPECT_EQ(owner->edit->greeted, 2);
}

TEST_F(TabControlTest, PagesArePlacedInsideTheControlAndLaidOutWithMargin2) {
  for (int number = 1; number <= 3; ++number) {
    auto* page = tabs->GETTABPAGE(number);
    // The control stands at (10, 20) and its pages at (3, 24) inside it, which gives (13, 44).
    EXPECT_EQ(page->mapTo(owner->SURFACE(), QPoint(0, 0)), QPoint(13, 44));
    EXPECT_EQ(page->size(), QSize(393, 171));
  }
  // The run at creation took the page margin of 2 off the reference width.
  EXPECT_EQ(owner->list->dynamicLayout().reference(), QSize(391, 171));
  auto* mover = new QPushButton("Cerca", owner->list->SURFACE());
  mover->setGeometry(300, 100, 60, 20);
  ui::DYNALIGNMENT(mover, ui::DynAlignment::X_AND_Y);
  tabs->resize(500, 250);
  tabs->RESIZEPAGES();
  // 500 - 7 = 493 and 250 - 29 = 221. The page grew by 100 and 50, and the button moves by just
  // that, from (300, 100) to (400, 150).
  EXPECT_EQ(owner->list->size(), QSize(493, 221));
  EXPECT_EQ(mover->pos(), QPoint(400, 150));
}

// A record window opened maximized (beside a maximized window): its tab
// control follows the window and the list page's grid follows the page, from
// the first show on, keeping its distance to the page's right and bottom edges.
TEST_F(TabControlTest, PagesFollowAWindowOpenedMaximized) {
  MemoryNavigator server({{"NOME", xbase::FieldType::Character, 20, 0}});
  auto* grid = new MYSEEKBBROWSER(owner->list->SURFACE());
  grid->setGeometry(0, 0, 393, 171);
  grid->USE(&server, {ui::GridColumn::field(server, "NOME")});
  ui::DYNALIGNMENT(grid, ui::DynAlignment::WIDTH_AND_HEIGHT);
  ui::DYNALIGNMENT(tabs, ui::DynAlignment::WIDTH_AND_HEIGHT);
  owner->showMaximized();
  QCoreApplication::processEvents();
  const QSize canvas = owner->SURFACE()->size();
  // Makes sure the window really grew; at its design size the checks below would prove little.
  ASSERT_GT(canvas.width(), 700);
  // The control grew with the window (less the first run's margin of 5)...
  EXPECT_EQ(tabs->size(), QSize(400, 200) + canvas - QSize(600, 400) - QSize(5, 0));
  // ...its pages with it, and the grid fills its page as it did at design size.
  EXPECT_EQ(owner->list->size(), tabs->size() - QSize(7, 29));
  EXPECT_EQ(grid->geometry(), QRect(QPoint(0, 0), owner->list->SURFACE()->size()));
  delete grid;  // before its server
}

TEST_F(TabControlTest, PageCaptionsGoToTheOwner) {
  owner->setCAPTIONBBROWSER("Soggetti");
  // Emptied after the owner's caption is set, so that the last check speaks only for the calls
  // made through the page.
  services.status.clear();
  owner->list->setCAPTION("Pagina");
  EXPECT_EQ(owner->CAPTION(), "Soggetti");
  EXPECT_TRUE(owner->list->windowTitle().isEmpty());
  // This is the way for a page to change the title of its owner, and it returns the new caption.
  // The plain setCAPTION above changed neither title.
  EXPECT_EQ(owner->list->setPARENTCAPTION("Soggetti - ricerca: RO"), "Soggetti - ricerca: RO");
  EXPECT_EQ(owner->CAPTION(), "Soggetti - ricerca: RO");
  EXPECT_EQ(owner->list->PARENTCAPTION(), "Soggetti - ricerca: RO");
  EXPECT_TRUE(services.status.isEmpty());
}

// A grid on a tab page: its type-ahead scan holds the owner window modal,
// freezes the tabs and writes its feedback into the owner's title, never the
// page's; everything is back when the scan ends.
TEST_F(TabControlTest, GridOnATabPageScansWithTheOwnersTitleAndFrozenTabs) {
  owner->setCAPTIONBBROWSER("Soggetti");
  MemoryNavigator server({{"NOME", xbase::FieldType::Character, 20, 0}});
  // No record begins with Z, so the scan finds no match to stop at, and 3000 records keep it busy
  // long enough to be observed.
  for (int i = 0; i < 3000; ++i) server.addRecord({xbase::Value("AAAA")});
  (void)server.goTop();
  auto* grid = new MYSEEKBBROWSER(owner->list->SURFACE());
  grid->setGeometry(5, 5, 300, 150);
  grid->USE(&server, {ui::GridColumn::field(server, "NOME")});
  grid->show();
  grid->setFocus();

  int freezesDuringScan = -1;
  bool modalDuringScan = false;
  QString titleDuringScan;
  // Fires as soon as events are processed, which happens while the scan started by the key click
  // is running. If it did not fire, the starting value of -1 would fail the first check.
  QTimer::singleShot(0, grid, [&] {
    freezesDuringScan = tabs->freezeCount();
    modalDuringScan = services.AMIMODAL(owner);
    titleDuringScan = owner->CAPTION();
  });
  QTest::keyClick(grid, 'z');
  EXPECT_GT(freezesDuringScan, 0);
  EXPECT_TRUE(modalDuringScan);
  EXPECT_TRUE(titleDuringScan.startsWith("Soggetti: ")) << titleDuringScan.toStdString();
  // The freeze and the modal state are gone after the scan, but the title keeps its outcome.
  EXPECT_EQ(owner->CAPTION(), "Soggetti: Trovato..-> Non Trovato ..Z");
  EXPECT_TRUE(owner->list->windowTitle().isEmpty());
  EXPECT_EQ(tabs->freezeCount(), 0);
  EXPECT_FALSE(services.AMIMODAL(owner));
  click(2);
  EXPECT_EQ(tabs->CURRENTPAGEINDEX(), 2) << "the tabs work again";
  delete grid;  // before its server
}

}  // namespace
