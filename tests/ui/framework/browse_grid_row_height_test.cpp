// Variable row heights: a row of two lines is painted taller than its
// neighbours, rows are measured as they come on screen, and laying the grid
// out never reads the rows it does not show.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>

#include "ui/framework/browse_grid.h"
#include "ui/framework/memory_navigator.h"

namespace {

using xbase::FieldType;
using xbase::Value;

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
  grid.USE(&server, {ui::GridColumn::field(server, "NOME"), ui::GridColumn::field(server, "NUMERO")});
  grid.ENABLEROWHEIGHTVARIABLE();
  grid.resize(400, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  QCoreApplication::processEvents();

  QHeaderView* rows = grid.verticalHeader();
  EXPECT_GT(rows->sectionSize(1), rows->sectionSize(0));
  EXPECT_EQ(rows->sectionSize(2), rows->sectionSize(0));
  // A screenful of rows was read, not the table.
  EXPECT_LT(server.fieldReads, 2 * 100);
  EXPECT_EQ(rows->sectionSize(kRows - 2), rows->defaultSectionSize());

  grid.scrollToBottom();
  QCoreApplication::processEvents();
  EXPECT_GT(rows->sectionSize(kRows - 2), rows->sectionSize(kRows - 1));
  EXPECT_LT(server.fieldReads, 2 * 200);
}

}  // namespace
