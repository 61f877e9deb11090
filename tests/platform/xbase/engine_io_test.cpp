// The engine's I/O accounting: each object counts the calls made on its own
// files, by kind.

#include "platform/xbase/data_server.h"
#include "platform/xbase/io_counts.h"

#include "xbase_test_tables.h"

namespace {

using namespace xbase;
using xbasetest::TableFolder;

class EngineIoTest : public TableFolder {
 protected:
  // A table of `rows` records, CODE "00001".., TITLE "Title n".
  void makeTable(const QString& name, int rows) {
    XB_ASSERT_OK(Table::create(path(name), xbasetest::sampleFields()));
    Table table;
    XB_ASSERT_OK(table.open(path(name), {.shared = false}));
    for (int n = 1; n <= rows; ++n) {
      XB_ASSERT_OK(table.append());
      XB_ASSERT_OK(table.fieldPut(u"CODE", QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'))));
      XB_ASSERT_OK(table.fieldPut(u"TITLE", QStringLiteral("Title %1").arg(n)));
    }
    XB_ASSERT_OK(table.close());
  }
};

TEST_F(EngineIoTest, EachObjectCountsTheCallsOnItsOwnFilesByKind) {
  makeTable("t.dbf", 10);
  Table first, second;
  XB_ASSERT_OK(first.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(second.open(path("t.dbf"), {.shared = true}));
  const IoCounts secondBefore = second.ioCounts();

  // A move to one record reads the count and the record.
  IoCounts before = first.ioCounts();
  XB_ASSERT_OK(first.goTo(5));
  IoCounts used = first.ioCounts() - before;
  EXPECT_EQ(used.readCalls, 2u);
  EXPECT_EQ(used.bytesRead, 4u + static_cast<unsigned>(first.recordLength()));
  EXPECT_EQ(used.writeCalls + used.lockCalls + used.unlockCalls, 0u);

  // A shared change: the record lock, the record written, the lock released.
  before = first.ioCounts();
  XB_ASSERT_OK(first.lockRecord());
  XB_ASSERT_OK(first.fieldPut(u"TITLE", QStringLiteral("Changed")));
  XB_ASSERT_OK(first.unlockAll());
  used = first.ioCounts() - before;
  EXPECT_EQ(used.lockCalls, 1u);
  EXPECT_EQ(used.unlockCalls, 1u);
  EXPECT_EQ(used.writeCalls, 1u);
  EXPECT_EQ(used.bytesWritten, static_cast<unsigned>(first.recordLength()));

  // Nothing of that reached the other object's descriptors; the process saw all.
  EXPECT_EQ(second.ioCounts(), secondBefore);
  EXPECT_GE(io::processCounts().calls(), first.ioCounts().calls() + second.ioCounts().calls());
}

TEST_F(EngineIoTest, AnOrderBagCountsItsOwnCalls) {
  makeTable("t.dbf", 10);
  {
    DataServer builder;
    XB_ASSERT_OK(builder.open(path("t.dbf"), {.shared = false}));
    XB_ASSERT_OK(builder.createOrder(QStringLiteral("CODE"), path("t"), QStringLiteral("CODE")));
  }
  DataServer server;
  XB_ASSERT_OK(server.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(server.setOrder(1));
  const IoCounts tableBefore = server.ioCounts();
  const IoCounts bagBefore = server.orders().ioCounts();
  auto found = server.seek(Value(QStringLiteral("00007")));
  ASSERT_TRUE(found.ok() && found.value());
  const IoCounts bag = server.orders().ioCounts() - bagBefore;
  // The index lock taken and released, nothing written.
  EXPECT_EQ(bag.lockCalls, bag.unlockCalls);
  EXPECT_GE(bag.lockCalls, 1u);
  EXPECT_EQ(bag.writeCalls, 0u);
  EXPECT_GE((server.ioCounts() - tableBefore).readCalls, 1u);
}

}  // namespace
