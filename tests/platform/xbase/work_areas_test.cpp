#include "platform/xbase/work_areas.h"

#include "platform/xbase/cdx_journal.h"
#include "platform/xbase/io_counts.h"

#include "xbase_test_tables.h"

#include <QFile>

#include <functional>

using namespace xbase;

namespace {

class WorkAreasTest : public xbasetest::TableFolder {};

TEST_F(WorkAreasTest, AliasesSelectAreasAndStayUnique) {
  XB_ASSERT_OK(Table::create("Document.dbf", xbasetest::sampleFields()));
  XB_ASSERT_OK(Table::create("CONTATORI.DBF", xbasetest::sampleFields()));
  WorkAreas areas;
  EXPECT_EQ(areas.use("DOCUMENT", "", {.shared = true, .readOnly = true}).value(), 1);
  EXPECT_EQ(areas.use("contatori", "LKCONTATORI").value(), 2);
  EXPECT_EQ(areas.use("document").value(), 3);  // same table again: alias taken
  EXPECT_EQ(areas.aliases(), QStringList({"DOCUMENT", "LKCONTATORI", "DOCUMENT_2"}));
  EXPECT_EQ(areas.selected(), 3);

  XB_ASSERT_OK(areas.select(u"lkcontatori"));
  EXPECT_EQ(areas.selected(), 2);
  EXPECT_EQ(areas.current(), areas.table(2));
  EXPECT_TRUE(areas.current()->path().endsWith("CONTATORI.DBF"));
  EXPECT_EQ(areas.select(u"POSTA").code(), StatusCode::NotFound);
  EXPECT_EQ(areas.selected(), 2);

  XB_ASSERT_OK(areas.close(u"DOCUMENT"));
  XB_EXPECT_OK(areas.close(u"DOCUMENT"));  // twice: nothing to do
  EXPECT_EQ(areas.aliases(), QStringList({"LKCONTATORI", "DOCUMENT_2"}));
  EXPECT_EQ(areas.use("Document", "DOCUMENT").value(), 1);  // lowest free area, alias free again
  EXPECT_EQ(areas.aliasOf(1), "DOCUMENT");

  EXPECT_FALSE(areas.use("POSTA").ok());  // a failed open changes nothing
  EXPECT_EQ(areas.selected(), 1);
  EXPECT_EQ(areas.aliases().size(), 3);
  areas.closeAll();
  EXPECT_TRUE(areas.aliases().isEmpty());
  EXPECT_EQ(areas.current(), nullptr);
}

// A reserved area holds its DBF open in its mode, so that nobody opens the
// table exclusively before its first use, and reads nothing until then.
TEST_F(WorkAreasTest, ReservedAreasHoldTheirTableAndReadItAtFirstUse) {
  XB_ASSERT_OK(Table::create("Document.dbf", xbasetest::sampleFields()));
  {
    Table writer;
    XB_ASSERT_OK(writer.open("Document"));
    XB_ASSERT_OK(writer.append());
    XB_ASSERT_OK(writer.fieldPut(u"CODE", Value(QStringLiteral("0000000042"))));
    XB_ASSERT_OK(writer.close());
  }
  WorkAreas areas;
  const IoCounts before = io::processCounts();
  ASSERT_EQ(areas.reserve("DOCUMENT", "DOCUMENT", {.shared = true, .readOnly = true}).value(), 1);
  const IoCounts reserved = io::processCounts() - before;
  EXPECT_EQ(reserved.readCalls, 0u);
  EXPECT_EQ(reserved.lockCalls, 1u);  // the open mode
  EXPECT_EQ(areas.aliases(), QStringList({"DOCUMENT"}));
  EXPECT_EQ(areas.areaOf(u"document"), 1);

  Table exclusive;
  EXPECT_EQ(exclusive.open("Document", {.shared = false}).code(), StatusCode::Locked);

  XB_ASSERT_OK(areas.select(u"DOCUMENT"));
  DataServer* table = areas.current();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->readOnly());
  EXPECT_EQ(table->fieldCount(), 6);
  EXPECT_EQ(table->recNo(), 1u);  // positioned, as an area opened by use()
  EXPECT_EQ(table->fieldGet(u"CODE").value().toString(), QStringLiteral("0000000042"));
  EXPECT_EQ(areas.table(u"DOCUMENT"), table);
  EXPECT_EQ(exclusive.open("Document", {.shared = false}).code(), StatusCode::Locked);

  // Closed before its first use, the reservation is given up.
  XB_ASSERT_OK(areas.close(u"DOCUMENT"));
  ASSERT_TRUE(areas.reserve("DOCUMENT").ok());
  XB_ASSERT_OK(areas.close(u"DOCUMENT"));
  XB_EXPECT_OK(exclusive.open("Document", {.shared = false}));
}

// The start-up's look at a reserved table's index journal opens the index
// once: the table's first use takes that file (it looks for none by name),
// and repairs a record a dead writer left in doubt there.
TEST_F(WorkAreasTest, AReservedTablesOpeningTakesTheIndexItsJournalWasReadFrom) {
  XB_ASSERT_OK(Table::create("Document.dbf", xbasetest::sampleFields()));
  {
    DataServer writer;
    XB_ASSERT_OK(writer.open("Document", {.shared = false}));
    for (const char* code : {"0000000042", "0000000007"}) {
      XB_ASSERT_OK(writer.append());
      XB_ASSERT_OK(writer.fieldPut(u"CODE", Value(QString::fromLatin1(code))));
    }
    XB_ASSERT_OK(writer.createOrder("CODE", path("Document"), "CODE"));
    XB_ASSERT_OK(writer.close());
  }
  const QString index = path(entries().filter(QStringLiteral(".cdx"), Qt::CaseInsensitive).value(0));
  ASSERT_TRUE(QFile::exists(index));
  // A writer that died between record 1's bytes and its keys.
  {
    Table bytesOnly;
    XB_ASSERT_OK(bytesOnly.open("Document"));
    XB_ASSERT_OK(bytesOnly.goTo(1));
    XB_ASSERT_OK(bytesOnly.fieldPut(u"CODE", Value(QStringLiteral("0000000099"))));
    XB_ASSERT_OK(bytesOnly.close());
    std::uint8_t journal[cdx::kJournalSize];
    const std::uint32_t inDoubt[] = {1};
    cdx::encodeJournal(false, inDoubt, journal);
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(cdx::kJournalOffset));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(journal), sizeof journal), qint64(sizeof journal));
  }

  WorkAreas areas;
  ASSERT_TRUE(areas.reserve("DOCUMENT", "DOCUMENT", {.shared = true}).ok());
  const auto journal = areas.structuralLook(u"DOCUMENT");
  XB_ASSERT_OK(journal.status());
  EXPECT_EQ(journal.value().journal.records, std::vector<std::uint32_t>{1});
  EXPECT_TRUE(areas.reserved(u"DOCUMENT"));

  // Out of reach by its name, the index still opens with the table.
  ASSERT_TRUE(QFile::rename(index, path("ELSEWHERE.CDX")));
  DataServer* table = areas.table(u"DOCUMENT");
  ASSERT_NE(table, nullptr);
  XB_ASSERT_OK(table->setOrder(u"CODE"));
  EXPECT_TRUE(table->ordersInStep());
  for (const auto& [code, found] :
       {std::pair{"0000000099", true}, {"0000000042", false}, {"0000000007", true}})
    EXPECT_EQ(table->seek(Value(QString::fromLatin1(code))).value(), found) << code;

  // A table without an index: nothing held, and it opens as before.
  XB_ASSERT_OK(Table::create("POSTA.dbf", xbasetest::sampleFields()));
  ASSERT_TRUE(areas.reserve("POSTA", "POSTA", {.shared = true}).ok());
  EXPECT_EQ(areas.structuralLook(u"POSTA").status().code(), StatusCode::NotFound);
  EXPECT_NE(areas.table(u"POSTA"), nullptr);
  EXPECT_EQ(areas.structuralLook(u"POSTA").status().code(), StatusCode::NotOpen);  // opened now
}

// A listing made while tables are held tells which have no index: neither
// the journal's look nor the table's opening looks for one after it (a file
// put there meanwhile, which no program of the system makes for a table
// another holds, is not taken), and a table with one opens with it.
TEST_F(WorkAreasTest, TablesHeldWithoutAnIndexAreNotedOnceAndLookForNoneLater) {
  XB_ASSERT_OK(Table::create("POSTA.dbf", xbasetest::sampleFields()));
  XB_ASSERT_OK(Table::create("Document.dbf", xbasetest::sampleFields()));
  {
    DataServer writer;
    XB_ASSERT_OK(writer.open("Document", {.shared = false}));
    XB_ASSERT_OK(writer.createOrder("CODE", path("dOCUMENT"), "CODE"));
    XB_ASSERT_OK(writer.close());
  }
  WorkAreas areas;
  ASSERT_TRUE(areas.reserve("POSTA", "POSTA", {.shared = true, .readOnly = true}).ok());
  ASSERT_TRUE(areas.reserve("DOCUMENT", "DOCUMENT", {.shared = true, .readOnly = true}).ok());
  areas.noteReservedTablesWithoutIndex();
  EXPECT_EQ(areas.structuralLook(u"POSTA").status().code(), StatusCode::NotFound);
  XB_EXPECT_OK(areas.structuralLook(u"DOCUMENT").status());

  QFile stray(path("posta.cdx"));
  ASSERT_TRUE(stray.open(QIODevice::WriteOnly) && stray.write(QByteArray(512, 'x')) == 512);
  stray.close();
  const DataServer* posta = areas.table(u"POSTA");
  ASSERT_NE(posta, nullptr);
  XB_EXPECT_OK(posta->indexStatus());
  DataServer* documents = areas.table(u"DOCUMENT");
  ASSERT_NE(documents, nullptr);
  EXPECT_EQ(documents->orders().orderCount(), 1);
}

// A table damaged between its reservation and its first use leaves the area
// empty: the alias answers no table, as one never opened.
TEST_F(WorkAreasTest, AReservedTableThatCannotBeReadLeavesItsAreaEmpty) {
  const struct {
    const char* what;
    std::function<bool(const QString& folder)> damage;
  } cases[] = {
      {"memo file gone", [](const QString& folder) { return QFile::remove(folder + "/Document.fpt"); }},
      {"header cut short", [](const QString& folder) { return QFile::resize(folder + "/Document.dbf", 10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XB_ASSERT_OK(Table::create("Document.dbf", xbasetest::sampleFields(), true));
    WorkAreas areas;
    ASSERT_TRUE(areas.reserve("Document", "DOCUMENT").ok());
    ASSERT_TRUE(c.damage(dir_.path()));
    EXPECT_EQ(areas.table(u"DOCUMENT"), nullptr);
    EXPECT_EQ(areas.areaOf(u"DOCUMENT"), 0);
    EXPECT_TRUE(areas.aliases().isEmpty());
    EXPECT_EQ(areas.current(), nullptr);
  }
}

}  // namespace
