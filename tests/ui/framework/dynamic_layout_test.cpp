/*
 * Tests how controls follow the size of a data window's canvas. The fixture builds a window in an
 * MDI area, registers controls with different alignments before showing it, and records the
 * window's size once shown. The tests then resize, minimise or close the window and compare
 * control geometry with the starting rectangle. Moves are cumulative, measured from a stored
 * reference size, so the order of the resizes within a test matters. The last test drives the
 * layout class directly, without a data window.
 */
#include "framework_fakes.h"

#include "ui/framework/data_window.h"
#include "ui/framework/dynamic_layout.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>

namespace {

using ui::DynAlignment;

// A window designed at 600 by 400 with one control per alignment, each
// starting at (100, 100) with size 80 by 20.
class DynamicLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main.setCentralWidget(area);
    main.resize(1400, 1000);
    window = new V4_EXTDATAWINDOW(nullptr, QSize(600, 400));
    const std::pair<const char*, DynAlignment> alignments[] = {
        {"X", DynAlignment::X},
        {"Y", DynAlignment::Y},
        {"X_AND_Y", DynAlignment::X_AND_Y},
        {"X_AND_HEIGHT", DynAlignment::X_AND_HEIGHT},
        {"Y_AND_WIDTH", DynAlignment::Y_AND_WIDTH},
        {"WIDTH", DynAlignment::WIDTH},
        {"HEIGHT", DynAlignment::HEIGHT},
        {"WIDTH_AND_HEIGHT", DynAlignment::WIDTH_AND_HEIGHT},
    };
    for (const auto& [name, alignment] : alignments) {
      controls[name] = make(name);
      ui::DYNALIGNMENT(controls[name], alignment);
    }
    controls["DOUBLE_X"] = make("DOUBLE_X");
    ui::DYNALIGNMENT(controls["DOUBLE_X"], DynAlignment::X);
    ui::DYNALIGNMENT(controls["DOUBLE_X"], DynAlignment::X);
    // Never registered, so it shows that a control without an alignment stays where it is.
    controls["FIXED"] = make("FIXED");

    area->addSubWindow(window);
    main.show();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // The moves expected in the tests count from a canvas of exactly this size, so a frame or
    // layout that altered it would spoil the numbers.
    ASSERT_EQ(window->SURFACE()->size(), QSize(600, 400));
    creation = window->size();
  }

  QWidget* make(const char* name) {
    // No text: a text wider than the button would grow it when shown.
    auto* button = new QPushButton(window->SURFACE());
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(100, 100, 80, 20);
    return button;
  }

  // Resizes the window so that its canvas gets the given size.
  void canvas(int width, int height) {
    // The window may be larger than its canvas; adding only the canvas's difference keeps that
    // surplus. From 600 by 400, a request for 650 by 400 adds 50 by 0 to the window.
    window->resize(window->size() + (QSize(width, height) - window->SURFACE()->size()));
    ASSERT_EQ(window->SURFACE()->size(), QSize(width, height));
  }

  QRect at(const char* name) { return controls[name]->geometry(); }

  fakes::Services services;
  QMainWindow main;
  QMdiArea* area = new QMdiArea;
  V4_EXTDATAWINDOW* window = nullptr;
  std::map<std::string, QWidget*> controls;
  QSize creation;
};

TEST_F(DynamicLayoutTest, MovesAndStretchesByTheChangeWithTheFirstMarginOnly) {
  struct Step {
    int width, height;
    int dx, dy;  // cumulative move of X / Y controls
  };
  // 600 -> 650 moves by 45 (the margin of 5 comes off the first change only),
  // 650 -> 700 by the true 50; heights have no margin.
  const Step steps[] = {{650, 400, 45, 0}, {700, 400, 95, 0}, {700, 440, 95, 40}, {600, 400, -5, 0}};
  for (const auto& step : steps) {
    canvas(step.width, step.height);
    SCOPED_TRACE(testing::Message() << step.width << "x" << step.height);
    EXPECT_EQ(at("X"), QRect(100 + step.dx, 100, 80, 20));
    EXPECT_EQ(at("Y"), QRect(100, 100 + step.dy, 80, 20));
    EXPECT_EQ(at("X_AND_Y"), QRect(100 + step.dx, 100 + step.dy, 80, 20));
    EXPECT_EQ(at("X_AND_HEIGHT"), QRect(100 + step.dx, 100, 80, 20 + step.dy));
    EXPECT_EQ(at("Y_AND_WIDTH"), QRect(100, 100 + step.dy, 80 + step.dx, 20));
    EXPECT_EQ(at("WIDTH"), QRect(100, 100, 80 + step.dx, 20));
    EXPECT_EQ(at("HEIGHT"), QRect(100, 100, 80, 20 + step.dy));
    EXPECT_EQ(at("WIDTH_AND_HEIGHT"), QRect(100, 100, 80 + step.dx, 20 + step.dy));
    EXPECT_EQ(at("DOUBLE_X"), QRect(100 + 2 * step.dx, 100, 80, 20));
    EXPECT_EQ(at("FIXED"), QRect(100, 100, 80, 20));
  }
}

TEST_F(DynamicLayoutTest, AfterTheFirstResizeAChangeOf100By40MovesExactly) {
  canvas(605, 400);  // takes the margin
  EXPECT_EQ(at("X_AND_Y"), QRect(100, 100, 80, 20));
  canvas(705, 440);
  EXPECT_EQ(at("X_AND_Y"), QRect(200, 140, 80, 20));
  EXPECT_EQ(at("WIDTH_AND_HEIGHT"), QRect(100, 100, 180, 60));
}

TEST_F(DynamicLayoutTest, WindowCannotBecomeSmallerThanItsCreationSize) {
  EXPECT_EQ(window->minimumSize(), creation);
  window->resize(creation - QSize(100, 50));
  EXPECT_EQ(window->size(), creation);
  EXPECT_EQ(at("X"), QRect(100, 100, 80, 20));

  // Dragging the bottom-right corner inward stops at the creation size.
  const QPoint corner(window->width() - 2, window->height() - 2);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, corner);
  QTest::mouseMove(window, corner - QPoint(200, 150));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, corner - QPoint(200, 150));
  EXPECT_GE(window->width(), creation.width());
  EXPECT_GE(window->height(), creation.height());
}

TEST_F(DynamicLayoutTest, MinimiseAndRestoreChangeNothing) {
  canvas(650, 400);
  const QRect before = at("X_AND_Y");
  window->showMinimized();
  QCoreApplication::processEvents();
  window->showNormal();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->SURFACE()->size(), QSize(650, 400));
  EXPECT_EQ(at("X_AND_Y"), before);
  // The next resize measures against the reference from before minimising.
  canvas(700, 400);
  // The first resize put the control at x = 145, so 145 + 50 = 195 is expected; a reference taken
  // from the minimised size would give another number.
  EXPECT_EQ(at("X_AND_Y"), before.translated(50, 0));
}

TEST_F(DynamicLayoutTest, ResizeWhileMinimisedIsIgnored) {
  window->showMinimized();
  QCoreApplication::processEvents();
  // Without the minimised state this size would move X by 800 - 600 - 5 = 195.
  window->RESIZE(QSize(800, 500));
  EXPECT_EQ(at("X"), QRect(100, 100, 80, 20));
  EXPECT_EQ(window->dynamicLayout().reference(), QSize(600, 400));
}

TEST_F(DynamicLayoutTest, ClosingDestroysTheRegisteredControlsAndStopsTheLayout) {
  QPointer<QWidget> registered = controls["X"];
  QPointer<QWidget> fixed = controls["FIXED"];
  window->CLOSE();
  // No event loop runs here, so deletes that CLOSE has put off are carried out by hand before the
  // pointers are read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(registered.isNull());
  EXPECT_FALSE(window->dynamicLayout().isOpen());
  EXPECT_TRUE(window->dynamicLayout().entries().isEmpty());
}

TEST(DynamicLayout, ControlOutsideADataWindowIgnoresItsAlignment) {
  QWidget plain;
  auto* control = new QWidget(&plain);
  ui::DYNALIGNMENT(control, DynAlignment::X_AND_Y);  // no owner keeps a list: nothing happens
  ui::DynamicLayout layout;
  layout.run(QSize(100, 100), 5, false);  // never started: no reference, nothing moves
  EXPECT_FALSE(layout.reference().has_value());
  layout.start(QSize(100, 100));
  layout.add(control, ui::DynAxis::X);
  layout.run(QSize(200, 100), 2, false);
  // The change of 100 less the margin of 2 moves the control from 0 to 98.
  EXPECT_EQ(control->x(), 98);
  // The reference becomes the new size less the margin, 200 - 2 = 198. A margin that stays the
  // same therefore cancels out from the second run on, and only the first change comes up short.
  EXPECT_EQ(layout.reference(), QSize(198, 100));
}

}  // namespace
