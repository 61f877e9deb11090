/*
 * Fills tables through their declared orders and checks, mostly by record number, how each order
 * sorts, seeks, scopes and steps by group. build() creates a table with its orders, adds the rows
 * and closes it; the test then reopens it through its class, picks an order and compares walk()
 * with the expected sequence. Rows get record numbers 1, 2, 3 in the order they are listed, which
 * is how the expected numbers are to be read. Two tests also have the external index_dump command
 * read the bag, as a check independent of the table classes.
 */
#include "data/documenti.h"
#include "data/table_fixture.h"
#include "platform/xbase/expression.h"
#include "support/test_support.h"

#include <QFileInfo>

#include <initializer_list>
#include <utility>

namespace {

using Row = std::vector<std::pair<const char*, xbase::Value>>;

class OrdersTest : public datatest::DataFolderTest {
 protected:
  // Creates the table with its orders and the rows, in this record order.
  void build(const char* className, std::initializer_list<Row> rows = {}) {
    createTable(className);
    auto table = data::TableClass::create(QString::fromLatin1(className), {.shared = false});
    ASSERT_TRUE(table && table->USED()) << className;
    // The orders exist before the first row, so every row enters them through append, FIELDPUT and
    // commit, the path being tested, and not through a bulk build afterwards.
    ASSERT_TRUE(table->createOrders().ok()) << className;
    for (const Row& row : rows) {
      ASSERT_TRUE(table->append().ok());
      for (const auto& [field, value] : row)
        ASSERT_TRUE(table->FIELDPUT(QString::fromLatin1(field), value).ok()) << field;
      ASSERT_TRUE(table->commit().ok());
    }
    // The table was opened unshared, so it is closed here before the test opens it again.
    ASSERT_TRUE(table->close().ok());
  }
  // Record numbers in the order's sequence from the current position.
  static std::vector<std::uint32_t> walk(data::TableClass& table) {
    // Starts wherever the table stands and leaves it at end of file, so a second walk needs a
    // goTop or a seek first.
    std::vector<std::uint32_t> records;
    for (; !table.eof(); (void)table.skip()) records.push_back(table.recNo());
    return records;
  }
};

TEST_F(OrdersTest, EveryIndexedTableGetsItsOrdersAsDeclared) {
  for (const auto& description : data::tableDescriptions()) {
    if (description.indexes.empty()) continue;
    SCOPED_TRACE(description.className);
    build(description.className);
    auto table = data::TableClass::create(QString::fromLatin1(description.className));
    ASSERT_TRUE(table->USED());
    // Only the first declared index of each table is compared.
    const auto& orders = description.indexes[0].orders;
    ASSERT_EQ(table->orders().orderCount(), static_cast<int>(orders.size()));
    EXPECT_EQ(table->orderNumber(), 1);  // NORDER selected at once
    for (std::size_t n = 0; n < orders.size(); ++n) {
      // Orders count from 1 and the vector from 0, hence n + 1. Tags may differ in case, but the
      // key expression must match exactly.
      EXPECT_EQ(table->orders()
                    .orderName(static_cast<int>(n + 1))
                    .compare(QString::fromLatin1(orders[n].tag), Qt::CaseInsensitive),
                0);
      EXPECT_EQ(table->orders().orderKeyExpression(static_cast<int>(n + 1)),
                QString::fromLatin1(orders[n].key));
    }
    // The bag lies in the data folder under the declared name (plus ".CDX" when
    // it has none).
    const QString bag = table->indexFilePath(table->INDEXLIST()[0]);
    EXPECT_TRUE(QFileInfo::exists(bag)) << bag.toStdString();
    EXPECT_EQ(QFileInfo(table->orderBagPath()).fileName(), QFileInfo(bag).fileName());

    // Perl XBase reads the same tags from the bag.
    const auto listed = testsupport::runCommand(QStringLiteral("index_dump"),
                                                {QStringLiteral("--type"), QStringLiteral("char"), bag});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QStringList tags = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The equal count together with the lookups below rules out both missing and extra tags; their
    // sequence in the listing is left open.
    ASSERT_EQ(tags.size(), static_cast<int>(orders.size())) << listed.out.toStdString();
    for (std::size_t n = 0; n < orders.size(); ++n) {
      EXPECT_TRUE(tags.contains(QString::fromLatin1(orders[n].tag), Qt::CaseInsensitive)) << orders[n].tag;
    }
  }
}

TEST_F(OrdersTest, PagesSortByRightAlignedNumber) {
  // The key is the ten-character code followed by the page number right-aligned to three. For code
  // 1 that gives "  1" (record 4), "  2" (record 2) and " 10" (record 1); code 2 follows with
  // record 3. Left-aligned, "10" would come before "2".
  build("IMMAGINI", {{{"CODICE", "0000000001"}, {"NUMPAGINA", "10"}},
                     {{"CODICE", "0000000001"}, {"NUMPAGINA", "2"}},
                     {{"CODICE", "0000000002"}, {"NUMPAGINA", "  1"}},
                     {{"CODICE", "0000000001"}, {"NUMPAGINA", "1"}}});
  auto pages = data::TableClass::make<data::IMMAGINI>();
  // Only the code is given, a prefix of the full key, so the seek lands on the first page of that
  // document and the walk starts there.
  ASSERT_TRUE(pages->seek(xbase::Value("0000000001")).value());
  EXPECT_EQ(walk(*pages), (std::vector<std::uint32_t>{4, 2, 1, 3}));
  // "1" and "  1" give the same page key.
  ASSERT_TRUE(pages->seek(xbase::Value("0000000002  1")).value());
  EXPECT_EQ(pages->recNo(), 3u);
  ASSERT_TRUE(pages->seek(xbase::Value("0000000001  1")).value());
  EXPECT_EQ(pages->recNo(), 4u);
  EXPECT_FALSE(pages->seek(xbase::Value("0000000009")).value());

  // Perl XBase walks the tag in the same sequence, with the same keys.
  const auto dumped = testsupport::runCommand(
      QStringLiteral("index_dump"), {QStringLiteral("--type"), QStringLiteral("char"),
                                     folder() + QStringLiteral("immagini.cdx"), QStringLiteral("NOME")});
  ASSERT_EQ(dumped.exitCode, 0) << dumped.err.toStdString();
  // Keys contain blanks themselves, as in "0000000001  1 4", so the record number is taken as the
  // last blank-separated piece.
  QStringList recnos;
  for (const QString& line : dumped.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    recnos << line.section(QLatin1Char(' '), -1);
  EXPECT_EQ(recnos, QStringList({"4", "2", "1", "3"})) << dumped.out.toStdString();
  EXPECT_TRUE(dumped.out.startsWith(QStringLiteral("0000000001  1 4"))) << dumped.out.toStdString();
}

TEST_F(OrdersTest, GroupSevenBeforeTwelveAndMembershipSeek) {
  // The group number is right-aligned in the key and a blank sorts before "1", so 7 precedes 12.
  // Within group 7 the second field decides: record 3 (…03) comes before record 2 (…09), and
  // record 1 is last.
  build("DBGRUPPODOCUM", {{{"CODICEGR", 12}, {"GRUPPODOC", "0000000005"}},
                          {{"CODICEGR", 7}, {"GRUPPODOC", "0000000009"}},
                          {{"CODICEGR", 7}, {"GRUPPODOC", "0000000003"}}});
  auto groups = data::TableClass::make<data::DBGRUPPODOCUM>();
  EXPECT_EQ(walk(*groups), (std::vector<std::uint32_t>{3, 2, 1}));
  EXPECT_TRUE(groups->seek(xbase::Value(QStringLiteral("         70000000009"))).value());
  EXPECT_EQ(groups->recNo(), 2u);
  ASSERT_TRUE(groups->setOrder(2).ok());
  // Top and bottom set to the same value narrow order 2 to that one key; goTop then enters the
  // scope before the walk.
  groups->setScopeTop(xbase::Value("0000000005"));
  groups->setScopeBottom(xbase::Value("0000000005"));
  ASSERT_TRUE(groups->goTop().ok());
  EXPECT_EQ(walk(*groups), (std::vector<std::uint32_t>{1}));
  groups->setScopeTop(xbase::Value("0000000004"));
  groups->setScopeBottom(xbase::Value("0000000004"));
  // No row has 0000000004, so the scope holds nothing although the table has three records.
  EXPECT_TRUE(groups->ISEMPTY());
}

TEST_F(OrdersTest, CategoryGrantsFoundByPrefixesOfThreeSixAndNine) {
  // The group code is padded to three characters, so the keys read "G1 AAA", "G1 AAABBB" and so
  // on. Blanks sort before letters, which puts the shorter grant first: records 2, 3, 1, then 4.
  build("DBGRCATEG", {{{"GRUPPO", "G1"}, {"CATEGORIA", "AAABBBCCC"}},
                      {{"GRUPPO", "G1"}, {"CATEGORIA", "AAA"}},
                      {{"GRUPPO", "G1"}, {"CATEGORIA", "AAABBB"}},
                      {{"GRUPPO", "G3"}, {"CATEGORIA", "XXXYYYZZZ"}}});
  auto grants = data::TableClass::make<data::DBGRCATEG>();
  // Gives the length of the category found, which tells which grant level the seek landed on, or
  // -1 when nothing matches.
  const auto trimmedAfterSeek = [&](const char* key) -> int {
    if (!grants->seek(xbase::Value(QString::fromLatin1(key))).value()) return -1;
    return xbase::text::trimRight(grants->FIELDGET(u"CATEGORIA").toString()).size();
  };
  EXPECT_EQ(trimmedAfterSeek("G1 AAA"), 3);  // the level-1 grant comes first
  EXPECT_EQ(trimmedAfterSeek("G1 AAABBB"), 6);
  EXPECT_EQ(trimmedAfterSeek("G1 AAABBBCCC"), 9);
  // G3 has only the nine-character grant, so shorter prefixes land on it too.
  EXPECT_EQ(trimmedAfterSeek("G3 XXX"), 9);
  EXPECT_EQ(trimmedAfterSeek("G3 XXXYYY"), 9);
  EXPECT_EQ(trimmedAfterSeek("G3 XXXYYYZZZ"), 9);
  EXPECT_EQ(trimmedAfterSeek("G3 XXXYYYZZA"), -1);

  // Group by group over the 3-character group code.
  ASSERT_TRUE(grants->goTop().ok());
  // FALSE means another group was reached, here from G1 to G3; the next call finds no further
  // group and returns TRUE at end of file.
  EXPECT_FALSE(grants->SKIPTOPNEXT(3));
  EXPECT_EQ(grants->FIELDGET(u"GRUPPO").toString(), QStringLiteral("G3 "));
  EXPECT_TRUE(grants->SKIPTOPNEXT(3));
  EXPECT_TRUE(grants->eof());
  // From end of file the step back goes to the first record of the last group, record 4.
  EXPECT_FALSE(grants->SKIPTOPPREV(3));
  EXPECT_EQ(grants->recNo(), 4u);
  // The last G1 key is "G1 AAABBBCCC", held by record 1.
  EXPECT_EQ(grants->SEEKLAST(QStringLiteral("G1")).recNo(), 1u);
}

TEST_F(OrdersTest, SubjectsByCustomerAndSupplierScopeAndNamesWithoutCase) {
  build("DBSOGGETTI", {{{"SUBCODIC", "S1"}, {"DESCRIZ_SU", "rossi"}, {"CLIENTE", true}},
                       {{"SUBCODIC", "S2"}, {"DESCRIZ_SU", "Bianchi"}, {"FORNITORE", true}},
                       {{"SUBCODIC", "S3"}, {"DESCRIZ_SU", "Rossi"}, {"CLIENTE", true}, {"FORNITORE", true}},
                       {{"SUBCODIC", "S4"}, {"DESCRIZ_SU", "Neri"}},
                       {{"SUBCODIC", "S10"}, {"DESCRIZ_SU", "Verdi"}}});
  auto subjects = data::TableClass::make<data::DBSOGGETTI>();
  // Order 1: a padded code finds only that code.
  EXPECT_TRUE(subjects->seek(xbase::Value("S1    ")).value());
  // The trailing blanks matter: without them "S1" would also be a prefix of "S10", record 5.
  EXPECT_EQ(subjects->recNo(), 1u);
  ASSERT_TRUE(subjects->setOrder(3).ok());
  // Order 3 puts customers under "1": records 1 and 3. Order 4 below does the same for suppliers,
  // records 2 and 3, so record 3 appears in both.
  subjects->setScopeTop(xbase::Value("1"));
  subjects->setScopeBottom(xbase::Value("1"));
  ASSERT_TRUE(subjects->goTop().ok());
  const auto customers = walk(*subjects);
  ASSERT_EQ(customers.size(),
            2u);  // rossi and Rossi, neighbours whatever their case
  ASSERT_TRUE(subjects->setOrder(4).ok());
  subjects->setScopeTop(xbase::Value("1"));
  subjects->setScopeBottom(xbase::Value("1"));
  ASSERT_TRUE(subjects->goTop().ok());
  EXPECT_EQ(walk(*subjects), (std::vector<std::uint32_t>{2, 3}));
  // Order 2 sorts by name, so the supplier scope is lifted first to let all five records through.
  subjects->clearScope();
  ASSERT_TRUE(subjects->setOrder(2).ok());
  ASSERT_TRUE(subjects->goTop().ok());
  const auto all = walk(*subjects);
  // Fatal on purpose, since the lines below index up to all[4].
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], 2u);  // BIANCHI, NERI, ROSSI x2, VERDI
  EXPECT_EQ(all[1], 4u);
  EXPECT_EQ(all[4], 5u);
}

TEST_F(OrdersTest, TitleWordsDifferingOnlyInCaseAreNeighbours) {
  // "casa" and "Casa" share one key and keep record order, giving 4, 1, 3, 2. Sorting by character
  // code would put capitals first and give 3, 2, 4, 1, with the two forms apart.
  build("DBNOMI", {{{"NOME", "casa"}}, {{"NOME", "Zeta"}}, {{"NOME", "Casa"}}, {{"NOME", "albero"}}});
  auto words = data::TableClass::make<data::DBNOMI>();
  EXPECT_EQ(walk(*words), (std::vector<std::uint32_t>{4, 1, 3, 2}));
}

TEST_F(OrdersTest, DocumentOrdersPutUndatedFirstAndBlankLinksAtTenZeros) {
  build("DOCUMENTI",
        {{{"CODICE", "0000000002"}, {"TIPODOC", "AAABBBCCC"}, {"SCADENZA", xbase::Date::fromYmd(2024, 1, 2)}},
         {{"CODICE", "0000000001"}, {"TIPODOC", "AAABBBCCC"}},
         {{"CODICE", "0000000003"}, {"TIPODOC", "AAABBBCCC"}, {"COLLEGAM", " 42"}}});
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  EXPECT_EQ(walk(*documents), (std::vector<std::uint32_t>{2, 1, 3}));  // order Name
  ASSERT_TRUE(documents->setOrder(3).ok());
  ASSERT_TRUE(documents->goTop().ok());
  EXPECT_EQ(documents->recNo(),
            2u);  // no due date first (ties keep record order)
  ASSERT_TRUE(documents->setOrder(6).ok());
  ASSERT_TRUE(documents->goBottom().ok());
  // Record 1 is the only one with a due date, so it ends up at the bottom.
  EXPECT_EQ(documents->recNo(), 1u);
  ASSERT_TRUE(documents->setOrder(7).ok());
  ASSERT_TRUE(documents->goTop().ok());
  // A blank link is keyed as ten zeros and " 42" as 0000000042, so unlinked documents come first
  // and a seek needs the zero-padded form.
  EXPECT_EQ(documents->keyValue().value().toString(), QStringLiteral("0000000000"));
  EXPECT_TRUE(documents->seek(xbase::Value("0000000042")).value());
  EXPECT_EQ(documents->recNo(), 3u);
}

}  // namespace
