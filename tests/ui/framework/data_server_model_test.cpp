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

}  // namespace
