#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "platform/xbase/data_server.h"
#include "ui/framework/seek_browse_grid.h"

namespace {

using xbase::FieldType;
using xbase::Value;

// A documents-like table of 300 records, NOME "DOC n", opened as a data server.
class DataServerModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xbase::settings().deletedHidden = true;
    path = dir.filePath("DOCS.dbf");
    ASSERT_TRUE(
        xbase::Table::create(path, {{"NOME", FieldType::Character, 20, 0}, {"N", FieldType::Numeric, 5, 0}})
            .ok());
    ASSERT_TRUE(server.open(path, {.shared = false}).ok());
    for (int i = 1; i <= 300; ++i) {
      ASSERT_TRUE(server.append().ok());
      ASSERT_TRUE(server.fieldPut(1, Value(QStringLiteral("DOC %1").arg(i))).ok());
      ASSERT_TRUE(server.fieldPut(2, Value(double(i))).ok());
    }
    ASSERT_TRUE(server.commit().ok());
    ASSERT_TRUE(server.goTop().ok());
  }

  QTemporaryDir dir;
  QString path;
  xbase::DataServer server;
};

TEST_F(DataServerModelTest, ModelFollowsTheServersOwnNotificationsOfAppendAndDelete) {
  ui::NavigatorTableModel model(&server,
                                {ui::GridColumn::field(server, "NOME"), ui::GridColumn::field(server, "N")});
  ASSERT_EQ(model.rowCount(), 300);
  EXPECT_EQ(model.data(model.index(9, 0)).toString(), "DOC 10");
  EXPECT_EQ(server.recNo(), 1u);

  int inserted = -1, removed = -1;
  QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int) { inserted = first; });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                   [&](const QModelIndex&, int first, int) { removed = first; });
  ASSERT_TRUE(server.append().ok());
  ASSERT_TRUE(server.fieldPut(1, Value("ULTIMO")).ok());
  ASSERT_TRUE(server.commit().ok());
  EXPECT_EQ(inserted, 300);
  EXPECT_EQ(model.rowCount(), 301);
  EXPECT_EQ(model.data(model.index(300, 0)).toString(), "ULTIMO");

  ASSERT_TRUE(server.goTo(10).ok());
  ASSERT_TRUE(server.delete_().ok());
  EXPECT_EQ(removed, 9);
  EXPECT_EQ(model.rowCount(), 300);
  EXPECT_EQ(model.data(model.index(9, 0)).toString(), "DOC 11");
}

// A change of one record's fields reads that row anew and keeps the rows
// read already: a grid repainted after a form's save reads one record.
TEST_F(DataServerModelTest, AFieldChangeReadsOnlyItsOwnRowAnew) {
  ASSERT_TRUE(server.close().ok());
  ASSERT_TRUE(server.open(path, {.shared = true}).ok());
  ui::NavigatorTableModel model(&server, {ui::GridColumn::field(server, "NOME")});
  ASSERT_EQ(model.rowCount(), 300);
  for (int row = 0; row < 30; ++row) (void)model.data(model.index(row, 0));
  ASSERT_TRUE(server.goTo(12).ok());
  ASSERT_TRUE(server.fieldPut(1, Value("CAMBIATO")).ok());
  ASSERT_TRUE(server.commit().ok());
  ASSERT_TRUE(server.notify(xbase::Notification::FieldChange));
  const xbase::IoCounts before = server.ioCounts();
  EXPECT_EQ(model.data(model.index(11, 0)).toString(), "CAMBIATO");
  for (int row = 0; row < 30; ++row) (void)model.data(model.index(row, 0));
  EXPECT_EQ(model.data(model.index(12, 0)).toString(), "DOC 13");
  EXPECT_LE((server.ioCounts() - before).readCalls, 3u);

  // The paint's pass over the screen: the changed row read, the cached rows
  // after it not walked through.
  ASSERT_TRUE(server.goTo(3).ok());
  ASSERT_TRUE(server.fieldPut(1, Value("ANCORA")).ok());
  ASSERT_TRUE(server.commit().ok());
  ASSERT_TRUE(server.notify(xbase::Notification::FieldChange));
  const xbase::IoCounts beforePaint = server.ioCounts();
  model.readRows(0, 29);
  EXPECT_LE((server.ioCounts() - beforePaint).readCalls, 3u);
  EXPECT_EQ(model.data(model.index(2, 0)).toString(), "ANCORA");
  EXPECT_EQ(model.data(model.index(29, 0)).toString(), "DOC 30");
}

TEST_F(DataServerModelTest, TypeAheadScanOverADataServerFindsAndShowsTheRecord) {
  QWidget window;
  window.setWindowTitle("Documenti");
  auto* grid = new MYSEEKBBROWSER(&window);
  grid->resize(300, 200);
  grid->USE(&server, {ui::GridColumn::field(server, "NOME"), ui::GridColumn::field(server, "N")});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  grid->setFocus();
  for (char c : QByteArray("doc 25")) QTest::keyClick(grid, c);
  EXPECT_EQ(server.recNo(), 25u);
  EXPECT_EQ(grid->currentIndex().row(), 24);
  EXPECT_EQ(window.windowTitle(), "Documenti: Trovato ..DOC 25");
  EXPECT_EQ(server.notificationSuspended(), 0);
}

// A shared table in an order, painted by the grid: the rows on screen are
// the order's, the paint lets the index go, so a writer beside it gets
// through, and the next paint reads what it wrote.
TEST_F(DataServerModelTest, GridPaintsASharedOrderedTableAndLetsAWriterThrough) {
  ASSERT_TRUE(server.createOrder("NOME", dir.filePath("DOCS"), "NOME").ok());
  ASSERT_TRUE(server.close().ok());
  ASSERT_TRUE(server.open(path, {.shared = true}).ok());
  ASSERT_TRUE(server.setOrder(1).ok());
  ASSERT_TRUE(server.goTop().ok());
  MYBBROWSER grid;
  grid.USE(&server, {ui::GridColumn::field(server, "NOME")});
  grid.resize(300, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  const QAbstractItemModel* model = grid.model();
  auto shown = [&](int row) { return model->data(model->index(row, 0)).toString().trimmed(); };
  // In NOME order "DOC 10" follows "DOC 1", and row 150 holds "DOC 234".
  EXPECT_EQ(shown(grid.rowAt(0)), "DOC 1");
  EXPECT_EQ(shown(grid.rowAt(0) + 1), "DOC 10");
  grid.scrollTo(model->index(150, 0), QAbstractItemView::PositionAtTop);
  grid.viewport()->repaint();
  EXPECT_EQ(shown(150), "DOC 234");

  xbase::DataServer writer;
  ASSERT_TRUE(writer.open(path, {.shared = true}).ok());
  ASSERT_TRUE(writer.append().ok());
  ASSERT_TRUE(writer.fieldPut(1, Value("DOC 0")).ok());
  ASSERT_TRUE(writer.commit().ok());
  ASSERT_TRUE(writer.unlockAll().ok());
  grid.gridModel()->notify(ui::Notification::FileChange);
  grid.scrollToTop();
  grid.viewport()->repaint();
  EXPECT_EQ(model->rowCount(), 301);
  EXPECT_EQ(shown(0), "DOC 0");
  EXPECT_EQ(shown(1), "DOC 1");
}

}  // namespace

// In an order the rows come from the index's key count and positions; the
// model still follows appends and deletes, before and after a deleted record
// turns the positions back into a walk.
TEST_F(DataServerModelTest, OrderedModelCountsByKeysAndFollowsAppendAndDelete) {
  ASSERT_TRUE(server.createOrder("NOME", dir.filePath("DOCS"), "NOME").ok());
  ASSERT_TRUE(server.setOrder(1).ok());
  ASSERT_TRUE(server.goTop().ok());
  ui::NavigatorTableModel model(&server, {ui::GridColumn::field(server, "NOME")});
  auto expectRowsAsWalked = [&](const char* label) {
    SCOPED_TRACE(label);
    QStringList walked;
    const std::uint32_t record = server.recNo();
    server.suspendNotification();
    EXPECT_TRUE(server.goTop().ok());
    while (!server.eof()) {
      walked << server.fieldGet(1).value().toString().trimmed();
      if (!server.skip(1).ok()) break;
    }
    EXPECT_TRUE(server.goTo(record).ok());
    server.resetNotification();
    ASSERT_EQ(model.rowCount(), walked.size());
    for (int row : {0, 1, 150, 298, int(walked.size()) - 1, 77})
      EXPECT_EQ(model.data(model.index(row, 0)).toString().trimmed(), walked[row]) << "row " << row;
  };
  ASSERT_TRUE(server.keysOnIndex());
  expectRowsAsWalked("opened");

  ASSERT_TRUE(server.append().ok());
  ASSERT_TRUE(server.fieldPut(1, Value("DOC 0")).ok());
  ASSERT_TRUE(server.commit().ok());
  expectRowsAsWalked("appended");
  EXPECT_EQ(model.data(model.index(0, 0)).toString().trimmed(), "DOC 0");

  ASSERT_TRUE(server.goTo(150).ok());
  ASSERT_TRUE(server.delete_().ok());
  ASSERT_TRUE(server.commit().ok());
  EXPECT_FALSE(server.keysCountable());
  expectRowsAsWalked("deleted");
  EXPECT_EQ(model.rowCount(), 300);
}

// Deleted records hidden among the index's keys, in record order and in an
// order, before the model opens: the count starts as the keys', no deleted
// record is ever shown, a row reached by the index's positions that would
// number the rows wrong is walked to instead, and the end of the rows,
// once painted, shortens the count to the rows there are.
TEST_F(DataServerModelTest, DeletedRecordsAmongTheKeysAreMetWhilePaintingAndTheCountShrinks) {
  ASSERT_TRUE(server.createOrder("NOME", dir.filePath("DOCS"), "NOME").ok());
  for (std::uint32_t record : {2u, 150u, 151u, 299u, 300u}) {
    ASSERT_TRUE(server.goTo(record).ok());
    ASSERT_TRUE(server.delete_().ok());
  }
  ASSERT_TRUE(server.commit().ok());
  for (int order : {0, 1}) {
    SCOPED_TRACE(order);
    ASSERT_TRUE(server.setOrder(order).ok());
    ASSERT_TRUE(server.goTop().ok());
    QStringList walked;
    for (auto s = server.goTop(); s.ok() && !server.eof(); s = server.skip(1))
      walked << server.fieldGet(1).value().toString().trimmed();
    ASSERT_EQ(walked.size(), 295);
    ASSERT_TRUE(server.goTop().ok());

    ui::NavigatorTableModel model(&server, {ui::GridColumn::field(server, "NOME")});
    int removedFrom = -1;
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int) { removedFrom = first; });
    EXPECT_EQ(model.rowCount(), 300);  // the keys', deleted records among them
    auto shown = [&](int row) { return model.data(model.index(row, 0)).toString().trimmed(); };
    // A far row first, reached by the index while no deleted record was met.
    const QString far = shown(200);
    EXPECT_FALSE(far.isEmpty());
    model.readRows(0, 40);  // the first screen steps over record 2
    for (int row : {0, 1, 2, 100, 200, 260, 294}) EXPECT_EQ(shown(row), walked[row]) << "row " << row;
    model.readRows(280, 299);  // the last screen: the rows end at 295
    EXPECT_EQ(shown(295), "");
    QCoreApplication::processEvents();
    EXPECT_EQ(removedFrom, 295);
    EXPECT_EQ(model.rowCount(), 295);
    for (int row = 0; row < 295; row += 7) EXPECT_EQ(shown(row), walked[row]) << "row " << row;
  }
}
