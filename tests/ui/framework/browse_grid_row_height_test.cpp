// Variable row heights: a row of two lines is painted taller than its
// neighbours, rows are measured as they come on screen, and laying the grid
// out never reads the rows it does not show.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include "ui/framework/browse_grid.h"
#include "ui/framework/grid_paint.h"
#include "ui/framework/memory_navigator.h"

namespace {

using xbase::FieldType;
using xbase::Value;

// The grid over the server's two columns, its rows as high as their text,
// shown and painted.
void showRowsAsHighAsTheirText(MYBBROWSER& grid, MemoryNavigator& server) {
  grid.USE(&server, {ui::GridColumn::field(server, "NOME"), ui::GridColumn::field(server, "NUMERO")});
  grid.ENABLEROWHEIGHTVARIABLE();
  grid.resize(400, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  ASSERT_TRUE(paintWhole(grid));
}

TEST(BrowseGridRowHeight, RowsOnScreenFollowTheirTextAndNoOtherRowIsRead) {
  constexpr int kRows = 3000;
  MemoryNavigator server({{"NOME", FieldType::Character, 40, 0}, {"NUMERO", FieldType::Numeric, 6, 0}});
  for (int i = 0; i < kRows; ++i) {
    const bool twoLines = i == 1 || i == kRows - 2;
    server.addRecord(
        {Value(twoLines ? QStringLiteral("riga %1\nseconda riga").arg(i) : QStringLiteral("riga %1").arg(i)),
         Value(double(i))});
  }
  (void)server.goTop();
  MYBBROWSER grid;
  ASSERT_NO_FATAL_FAILURE(showRowsAsHighAsTheirText(grid, server));

  QHeaderView* rows = grid.verticalHeader();
  EXPECT_GT(rows->sectionSize(1), rows->sectionSize(0));
  EXPECT_EQ(rows->sectionSize(2), rows->sectionSize(0));
  // A screenful of rows was read, not the table.
  EXPECT_LT(server.fieldReads, 2 * 100);
  EXPECT_EQ(rows->sectionSize(kRows - 2), rows->defaultSectionSize());

  grid.scrollToBottom();
  ASSERT_TRUE(paintWhole(grid));
  EXPECT_GT(rows->sectionSize(kRows - 2), rows->sectionSize(kRows - 1));
  EXPECT_LT(server.fieldReads, 2 * 200);
}

// The heights the grid gives the rows on screen as it paints are those that
// sizing each row to its contents in turn, top down, gives: the same heights,
// the same rows sized, down to the first row that starts below the screen.
// Rows of one, two and three lines, and a list long enough that the header's
// places are worth keeping.
TEST(BrowseGridRowHeight, RowsOnScreenAreSizedAsEachRowSizedInTurn) {
  constexpr int kRows = 20000;
  const auto filled = [](MemoryNavigator& server) {
    for (int i = 0; i < kRows; ++i) {
      QString text = QStringLiteral("riga %1").arg(i);
      for (int line = 0; line < i % 3; ++line) text += QStringLiteral("\naltra riga");
      server.addRecord({Value(text), Value(double(i))});
    }
    (void)server.goTop();
  };
  const QList<xbase::FieldDef> fields{{"NOME", FieldType::Character, 40, 0},
                                      {"NUMERO", FieldType::Numeric, 6, 0}};
  MemoryNavigator painted(fields), measured(fields);
  filled(painted);
  filled(measured);
  MYBBROWSER grid, reference;
  grid.USE(&painted, {ui::GridColumn::field(painted, "NOME"), ui::GridColumn::field(painted, "NUMERO")});
  reference.USE(&measured, {ui::GridColumn::field(measured, "NOME"), ui::GridColumn::field(measured, "NUMERO")});
  grid.ENABLEROWHEIGHTVARIABLE();
  reference.setWordWrap(true);
  for (MYBBROWSER* g : {&grid, &reference}) {
    g->resize(400, 300);
    g->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g));
  }
  QCoreApplication::processEvents();
  ASSERT_TRUE(paintWhole(grid));
  const int height = reference.viewport()->height();
  int sizedRows = 0;
  for (int row = 0; row < kRows && reference.rowViewportPosition(row) < height; ++row, ++sizedRows)
    reference.resizeRowToContents(row);
  ASSERT_GT(sizedRows, 3);
  for (int row = 0; row <= sizedRows; ++row)
    EXPECT_EQ(grid.rowHeight(row), reference.rowHeight(row)) << "row " << row;
  EXPECT_EQ(grid.rowHeight(sizedRows), grid.verticalHeader()->defaultSectionSize());
}

// ctrl+End on rows higher than the grid's first guess: the last row is
// current, highlighted and whole on screen, though the rows brought on
// screen grew as they were read and pushed it down.
TEST(BrowseGridRowHeight, CtrlEndShowsTheLastRowWholeAndCurrent) {
  constexpr int kRows = 3000;
  MemoryNavigator server({{"NOME", FieldType::Character, 40, 0}, {"NUMERO", FieldType::Numeric, 6, 0}});
  for (int i = 0; i < kRows; ++i)
    server.addRecord({Value(QStringLiteral("riga %1\nseconda riga").arg(i)), Value(double(i))});
  (void)server.goTop();
  MYBBROWSER grid;
  ASSERT_NO_FATAL_FAILURE(showRowsAsHighAsTheirText(grid, server));
  ASSERT_GT(grid.rowHeight(0), grid.verticalHeader()->defaultSectionSize());

  QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
  ASSERT_TRUE(paintWhole(grid));
  QCoreApplication::processEvents();
  const int last = kRows - 1;
  EXPECT_EQ(grid.currentIndex().row(), last);
  EXPECT_EQ(server.recNo(), std::uint32_t(kRows));
  EXPECT_TRUE(grid.selectionModel()->isSelected(grid.currentIndex()));
  EXPECT_GE(grid.rowViewportPosition(last), 0);
  EXPECT_LE(grid.rowViewportPosition(last) + grid.rowHeight(last), grid.viewport()->height());
}

// The scroll bar dragged to its bottom in one move, the first time: the
// rows brought on screen, read, grow to their two lines and would push the
// last rows below the screen; the grid stays at its bottom, the last row
// shown whole. A real drag of the handle, by the mouse.
TEST(BrowseGridRowHeight, TheScrollBarDraggedToItsBottomShowsTheLastRowWhole) {
  constexpr int kRows = 3000;
  MemoryNavigator server({{"NOME", FieldType::Character, 40, 0}, {"NUMERO", FieldType::Numeric, 6, 0}});
  for (int i = 0; i < kRows; ++i)
    server.addRecord({Value(i < 20 ? QStringLiteral("riga %1").arg(i) : QStringLiteral("riga %1\nseconda riga").arg(i)),
                      Value(double(i))});
  (void)server.goTop();
  MYBBROWSER grid;
  ASSERT_NO_FATAL_FAILURE(showRowsAsHighAsTheirText(grid, server));

  QScrollBar* bar = grid.verticalScrollBar();
  QStyleOptionSlider handle;
  handle.initFrom(bar);
  handle.orientation = Qt::Vertical;
  handle.minimum = bar->minimum();
  handle.maximum = bar->maximum();
  handle.sliderPosition = bar->sliderPosition();
  handle.sliderValue = bar->value();
  handle.singleStep = bar->singleStep();
  handle.pageStep = bar->pageStep();
  const QRect knob = bar->style()->subControlRect(QStyle::CC_ScrollBar, &handle, QStyle::SC_ScrollBarSlider, bar);
  ASSERT_TRUE(knob.isValid());
  QTest::mousePress(bar, Qt::LeftButton, {}, knob.center());
  QTest::mouseMove(bar, QPoint(knob.center().x(), bar->height() + 50));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(knob.center().x(), bar->height() + 50));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(paintWhole(grid));
    QCoreApplication::processEvents();
  }
  const int last = kRows - 1;
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_GE(grid.rowViewportPosition(last), 0);
  EXPECT_LE(grid.rowViewportPosition(last) + grid.rowHeight(last), grid.viewport()->height())
      << "the last row at " << grid.rowViewportPosition(last) << ", the screen " << grid.viewport()->height();
}

}  // namespace
