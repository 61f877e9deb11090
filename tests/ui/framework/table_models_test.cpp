/*
 * Checks the model that shows the records of a navigator as table rows, the grid that paints
 * through it, and the record numbers carried by dragged rows. In a server with nothing deleted,
 * row 0 is record 1, so row and record number differ by one. The current record belongs to whoever
 * uses the server, and reading through the model has to leave it in place. Changes to the data
 * reach the model through notify, called after the server has changed. Counters in the memory
 * navigator limit how much work a paint may cause.
 */
#include <gtest/gtest.h>

#include <QMap>
#include <QMimeData>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

#include "platform/xbase/array_server.h"
#include "ui/framework/browse_grid.h"
#include "ui/framework/grid_paint.h"
#include "ui/framework/memory_navigator.h"
#include "ui/framework/table_models.h"

namespace {

using xbase::FieldType;

// Record i holds the text R followed by i and the number i, so a cell shows which record it came
// from: record 3 gives R3 and 3.00. The server is returned on its first record; a count of 0 gives
// an empty one.
MemoryNavigator numbered(int count) {
  MemoryNavigator server({{"CODICE", FieldType::Character, 10, 0}, {"NUMERO", FieldType::Numeric, 8, 2}});
  for (int i = 1; i <= count; ++i)
    server.addRecord({xbase::Value(QStringLiteral("R%1").arg(i)), xbase::Value(double(i))});
  (void)server.goTop();
  return server;
}

// The first name is in lower case on purpose: the field is found all the same, and the header
// shows the server's spelling.
QList<ui::GridColumn> columnsOf(const xbase::Navigator& server) {
  return {ui::GridColumn::field(server, "codice"), ui::GridColumn::field(server, "NUMERO")};
}

TEST(TableModel, ShowsFieldsInOrderWithDecimalsAndKeepsTheServerRecord) {
  MemoryNavigator server = numbered(5);
  (void)server.goTo(3);
  ui::NavigatorTableModel model(&server, columnsOf(server));
  EXPECT_EQ(model.rowCount(), 5);
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "R1");
  // The two decimals come from the definition of the field, not from the value 5.
  EXPECT_EQ(model.data(model.index(4, 1)).toString(), "5.00");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "CODICE");
  EXPECT_EQ(model.recordAt(2), 3u);
  EXPECT_EQ(model.rowOf(4), 3);
  // The model read the first and the last row in between, yet the server is still on record 3.
  EXPECT_EQ(server.recNo(), 3u);
}

TEST(TableModel, LargeTableReadsOnlyTheRowsShownWhenOpenedAndScrolledToTheEnd) {
  MemoryNavigator server = numbered(100000);
  ui::NavigatorTableModel model(&server, columnsOf(server));
  QTableView view;
  view.resize(300, 300);
  view.setModel(&model);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // The rows that fit plus 2 for those cut off at the edges: a viewport of 300 with rows of 30
  // gives 12. With two columns, that allows 24 field reads.
  const int visibleRows = view.viewport()->height() / view.rowHeight(0) + 2;
  EXPECT_LE(server.fieldReads, visibleRows * 2);

  // Starts the count again, so that scrolling to the end is measured without the first paint.
  server.fieldReads = 0;
  view.scrollToBottom();
  view.viewport()->repaint();
  // Without a lower limit, a view that painted nothing new would pass as well.
  EXPECT_GT(server.fieldReads, 0);
  EXPECT_LE(server.fieldReads, visibleRows * 2);
  EXPECT_EQ(model.data(model.index(99999, 0)).toString(), "R100000");
}

// The grid reads a screen of new rows in one pass down the order, not by
// finding each row from the one above and going back after it.
TEST(TableModel, GridReadsAScreenOfRowsInOnePass) {
  MemoryNavigator server = numbered(1000);
  (void)server.goTo(7);
  MYBBROWSER grid;
  grid.USE(&server, columnsOf(server));
  grid.resize(300, 400);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  const int rowsShown = grid.rowAt(grid.viewport()->height() - 1) - grid.rowAt(0);
  // The limit of 4 jumps below means something only if a jump for each row would exceed it.
  ASSERT_GT(rowsShown, 5);
  // One position in the middle and one next to the end. Row 998 cannot come to the top of a full
  // screen, so the row really shown first is asked from the grid below.
  for (const int top : {500, 998}) {
    server.jumps = 0;
    grid.scrollTo(grid.model()->index(top, 0), QAbstractItemView::PositionAtTop);
    ASSERT_TRUE(paintWhole(grid));
    EXPECT_LE(server.jumps, 4) << top;
    const int first = grid.rowAt(0);
    EXPECT_EQ(grid.model()->data(grid.model()->index(first, 0)).toString(),
              QStringLiteral("R%1").arg(first + 1));
    EXPECT_EQ(grid.model()->data(grid.model()->index(999, 1)).toString(), "1000.00");
    // Scrolling, painting and reading the last row have left the server on record 7.
    EXPECT_EQ(server.recNo(), 7u);
  }
}

// Rows a paint lacked that something else read before the read that
// follows the paint (a column measured for its width) are painted all the
// same, and so are they when a paint of one cell (an in-place editor's, just
// opened) came between.
TEST(TableModel, RowsAPaintLackedArePaintedWhoeverReadThem) {
  MemoryNavigator server = numbered(1000);
  MYBBROWSER grid;
  grid.USE(&server, columnsOf(server));
  grid.resize(300, 400);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  ASSERT_TRUE(paintWhole(grid));
  grid.scrollTo(grid.model()->index(500, 0), QAbstractItemView::PositionAtTop);
  // Delivers just the pending paint, not the events queued behind it, so the grid stays in the
  // state between a paint with missing rows and the read that follows.
  QCoreApplication::sendPostedEvents(&grid, QEvent::UpdateRequest);
  ASSERT_TRUE(grid.gridModel()->paintLackedRows());
  // Plays the part of the other reader: the rows are now in the model, but the screen was painted
  // without them.
  grid.readShownRows();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !grid.gridModel()->paintLackedRows(); }));

  // What each row's first cell was last painted with.
  class Painted : public QStyledItemDelegate {
   public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      // Noted at the moment of painting. A row not read yet leaves an empty text here, even if the
      // model gets its data later.
      if (index.column() == 0) rows[index.row()] = index.data().toString();
      QStyledItemDelegate::paint(painter, option, index);
    }
    // Mutable because paint is const in the base class.
    mutable QMap<int, QString> rows;
  };
  auto* painted = new Painted(&grid);
  grid.setItemDelegate(painted);
  grid.scrollTo(grid.model()->index(700, 0), QAbstractItemView::PositionAtTop);
  QCoreApplication::sendPostedEvents(&grid, QEvent::UpdateRequest);
  ASSERT_TRUE(grid.gridModel()->paintLackedRows());
  // A row painted empty and a row not painted at all both give an empty string here.
  ASSERT_EQ(painted->rows.value(701), QString());
  const QModelIndex cell = grid.model()->index(700, 0);
  // Reading the cell brings its row into the model outside the grid's own read.
  ASSERT_EQ(cell.data().toString(), "R701");
  // Paints one cell only. Row 701 is not part of it and must still get its turn, with the text of
  // record 702.
  grid.viewport()->repaint(grid.visualRect(cell));
  EXPECT_TRUE(QTest::qWaitFor([&] { return painted->rows.value(701) == "R702"; }));
}

TEST(TableModel, FollowsAppendsAndDeletesMadeThroughTheServer) {
  MemoryNavigator server = numbered(10);
  ui::NavigatorTableModel model(&server, columnsOf(server));
  ASSERT_EQ(model.data(model.index(4, 0)).toString(), "R5");
  int inserted = -1, removed = -1;
  QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int) { inserted = first; });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                   [&](const QModelIndex&, int first, int) { removed = first; });

  ASSERT_TRUE(server.append().ok());
  ASSERT_TRUE(server.fieldPut("CODICE", xbase::Value("NUOVO")).ok());
  // Sent after the field is filled, so the model reads the finished record. Record 11 becomes row
  // 10.
  model.notify(ui::Notification::Append, server.recNo());
  EXPECT_EQ(inserted, 10);
  EXPECT_EQ(model.rowCount(), 11);
  EXPECT_EQ(model.data(model.index(10, 0)).toString(), "NUOVO");

  ASSERT_TRUE(server.goTo(5).ok());
  ASSERT_TRUE(server.delete_().ok());
  // Record 5 was row 4. Its row goes away and R6 moves up into it.
  model.notify(ui::Notification::Delete, 5);
  EXPECT_EQ(removed, 4);
  EXPECT_EQ(model.rowCount(), 10);
  EXPECT_EQ(model.data(model.index(4, 0)).toString(), "R6");
}

TEST(TableModel, RowCountComesFromTheOwnersCounterWhenItKnowsOne) {
  MemoryNavigator server = numbered(10);
  ui::NavigatorTableModel model(&server, columnsOf(server));
  // Says 4 although there are 10 records, so a count of 4 can only have come from the counter.
  std::optional<ui::RowPositions::Counted> known = ui::RowPositions::Counted{4};  // not the walk's answer
  int asked = 0;
  model.setRowCounter([&] {
    ++asked;
    return known;
  });
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_EQ(model.rowCount(), 4);
  // The answer is kept: two calls of rowCount ask once. A file change drops it, and the next call
  // asks again.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(model.data(model.index(3, 0)).toString(), "R4");
  known = std::nullopt;  // the owner cannot tell: the rows are walked
  model.notify(ui::Notification::FileChange);
  EXPECT_EQ(model.rowCount(), 10);
  EXPECT_EQ(asked, 2);
  // The most there can be (deleted records among them): a screen's worth
  // is walked at once; more, and the screen that meets the end shortens the
  // count once the paint is over.
  known = ui::RowPositions::Counted{12, true, false};
  // Claims up to 12 rows where 10 exist, few enough to be walked at once.
  model.notify(ui::Notification::FileChange);
  EXPECT_EQ(model.rowCount(), 10);
  MemoryNavigator longer = numbered(100);
  ui::NavigatorTableModel longModel(&longer, columnsOf(longer));
  longModel.setRowCounter([] { return std::optional(ui::RowPositions::Counted{103, true, false}); });
  EXPECT_EQ(longModel.rowCount(), 103);
  // Covers rows 90 to 102 while the last record is row 99, so this read meets the end.
  longModel.readRows(90, 102);
  EXPECT_EQ(longModel.data(longModel.index(99, 0)).toString(), "R100");
  EXPECT_FALSE(longModel.data(longModel.index(100, 0)).isValid());
  // Still the old count: the correction waits for the event loop, so the number of rows does not
  // change under a running paint.
  EXPECT_EQ(longModel.rowCount(), 103);
  QCoreApplication::processEvents();
  EXPECT_EQ(longModel.rowCount(), 100);
}

TEST(TableModel, ComputedColumnsAndCaptionProperties) {
  MemoryNavigator server = numbered(3);
  QList<ui::GridColumn> columns = columnsOf(server);
  // The function gets the navigator placed on the record of the row: row 2 is record 3, and 3 * 2
  // shows as 6, without the decimals a field column has.
  columns.append(ui::GridColumn::computed("DOPPIO", "Doppio", [](const xbase::Navigator& nav) {
    return xbase::Value(nav.fieldGet("NUMERO").value().toNumber() * 2);
  }));
  columns[0].PROPERTYPUT(ui::GridColumn::kCaptionChecked, true);
  ui::NavigatorTableModel model(&server, columns);
  EXPECT_EQ(model.data(model.index(2, 2)).toString(), "6");
  EXPECT_EQ(model.columns().at(2).SYMFIELDMODE(), ui::GridColumn::FieldMode::Expression);
  // The checked property puts something in front of the caption and leaves the caption itself at
  // the end.
  EXPECT_TRUE(model.headerData(0, Qt::Horizontal).toString().endsWith(" CODICE"));
  EXPECT_NE(model.headerData(0, Qt::Horizontal).toString(), "CODICE");
}

TEST(TableModel, DraggedRowsCarryTheirRecordNumbers) {
  MemoryNavigator server = numbered(5);
  ui::NavigatorTableModel model(&server, columnsOf(server));
  // Two cells of row 1 and one of row 3 are dragged. Row 1 counts once, which gives records 2 and
  // 4. The caller owns the returned object.
  std::unique_ptr<QMimeData> mime(model.mimeData({model.index(1, 0), model.index(1, 1), model.index(3, 0)}));
  const QList<std::uint32_t> expected{2, 4};
  EXPECT_EQ(ui::recordNumbersFromMime(mime.get()), expected);
}

TEST(ArrayServer, IsEmptyKeepsThePosition) {
  MemoryNavigator server = numbered(5);
  ASSERT_TRUE(server.goTo(3).ok());
  EXPECT_FALSE(ui::ISEMPTY(server));
  // Asked from record 3, not from the first, so that a position lost during the check would show.
  EXPECT_EQ(server.recNo(), 3u);
  MemoryNavigator none = numbered(0);
  EXPECT_TRUE(ui::ISEMPTY(none));
}

TEST(ArrayServer, ModelFollowsRowsTakenOutOfTheArray) {
  xbase::ArrayServer server({{"CODICE", FieldType::Character, 4, 0}},
                            {{xbase::Value("A")}, {xbase::Value("B")}, {xbase::Value("C")}});
  ui::NavigatorTableModel model(&server, {ui::GridColumn::field(server, "CODICE")});
  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.data(model.index(1, 0)).toString(), "B");
  int removed = -1;
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                   [&](const QModelIndex&, int first, int) { removed = first; });
  ASSERT_TRUE(server.goTo(2).ok());
  ASSERT_TRUE(server.delete_().ok());  // the rows after it move up one number
  // Passes the number the record had before it was deleted. Here the remaining rows are
  // renumbered, unlike in the memory navigator test, and row 1 must show C.
  model.notify(ui::Notification::Delete, 2);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.data(model.index(1, 0)).toString(), "C");
}

}  // namespace
