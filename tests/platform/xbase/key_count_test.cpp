// Key counts and positions of the controlling order (keyCount, keyNumber,
// keyGoto) agree with a walk over the records, inside every kind of scope,
// on an order built at once and then grown record by record; with deleted
// records hidden or a filter they fall back to the walk and still agree.

#include "platform/xbase/data_server.h"
#include "platform/xbase/settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace xbase;

namespace {

class KeyCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().deletedHidden = true;
    path_ = dir_.filePath("KEYS.dbf");
    ASSERT_TRUE(Table::create(path_, {{"CODICE", FieldType::Character, 12, 0}}).ok());
    ASSERT_TRUE(server_.open(path_, {.shared = false}).ok());
    std::mt19937 random(7);
    auto addRandom = [&](int count) {
      for (int i = 0; i < count; ++i) {
        const QString key = QString(QChar('A' + int(random() % 6))) + QChar('A' + int(random() % 6)) +
                            QString::number(random() % 1000);
        ASSERT_TRUE(server_.append().ok());
        ASSERT_TRUE(server_.fieldPut(1, key).ok());
      }
      ASSERT_TRUE(server_.commit().ok());
    };
    addRandom(2500);
    ASSERT_TRUE(server_.createOrder("CODICE", dir_.filePath("KEYS"), "CODICE").ok());
    addRandom(700);  // kept in step one key at a time: leaves split
  }

  void TearDown() override { settings().deletedHidden = true; }

  std::vector<std::uint32_t> walk() {
    std::vector<std::uint32_t> rows;
    EXPECT_TRUE(server_.goTop().ok());
    while (!server_.eof()) {
      rows.push_back(server_.recNo());
      if (!server_.skip(1).ok()) break;
    }
    return rows;
  }

  void expectAgreesWithWalk(const char* label) {
    SCOPED_TRACE(label);
    const std::vector<std::uint32_t> rows = walk();
    auto count = server_.keyCount();
    ASSERT_TRUE(count.ok());
    ASSERT_EQ(count.value(), rows.size());
    const std::size_t step = std::max<std::size_t>(1, rows.size() / 37);
    for (std::size_t i = 0; i < rows.size(); i += step) {
      ASSERT_TRUE(server_.keyGoto(std::uint32_t(i + 1)).ok());
      ASSERT_EQ(server_.recNo(), rows[i]) << "row " << i + 1;
      ASSERT_TRUE(server_.goTo(rows[i]).ok());
      EXPECT_EQ(server_.keyNumber().value(), i + 1);
    }
    if (!rows.empty()) {
      ASSERT_TRUE(server_.keyGoto(std::uint32_t(rows.size())).ok());
      EXPECT_EQ(server_.recNo(), rows.back());
    }
    ASSERT_TRUE(server_.keyGoto(std::uint32_t(rows.size() + 1)).ok());
    EXPECT_TRUE(server_.eof());
    EXPECT_EQ(server_.keyNumber().value(), 0u);
  }

  QTemporaryDir dir_;
  QString path_;
  DataServer server_;
};

}  // namespace

TEST_F(KeyCountTest, CountsAndPositionsAgreeWithAWalkInsideScopes) {
  struct Case {
    const char* label;
    std::optional<QString> top, bottom;
  };
  const Case cases[] = {
      {"no scope", std::nullopt, std::nullopt},         {"top only", QString("CB"), std::nullopt},
      {"bottom only", std::nullopt, QString("BD5")},    {"both", QString("B"), QString("DA")},
      {"one prefix", QString("EE"), QString("EE")},     {"top past bottom", QString("E"), QString("B")},
      {"beyond every key", QString("Z"), std::nullopt},
  };
  ASSERT_TRUE(server_.setOrder(1).ok());
  for (const Case& c : cases) {
    server_.clearScope();
    server_.setScopeTop(c.top ? std::optional<Value>(Value(*c.top)) : std::nullopt);
    server_.setScopeBottom(c.bottom ? std::optional<Value>(Value(*c.bottom)) : std::nullopt);
    EXPECT_TRUE(server_.keysCountable()) << c.label;
    expectAgreesWithWalk(c.label);
  }
}

TEST_F(KeyCountTest, DeletedRecordsAndFiltersFallBackToTheWalk) {
  ASSERT_TRUE(server_.setOrder(1).ok());
  for (std::uint32_t record : {3u, 400u, 401u, 2999u}) {
    ASSERT_TRUE(server_.goTo(record).ok());
    ASSERT_TRUE(server_.delete_().ok());
  }
  ASSERT_TRUE(server_.commit().ok());
  EXPECT_FALSE(server_.keysCountable());
  expectAgreesWithWalk("deleted hidden");
  server_.setScopeTop(Value(QString("C")));
  expectAgreesWithWalk("deleted hidden, scoped");

  settings().deletedHidden = false;
  EXPECT_TRUE(server_.keysCountable());
  expectAgreesWithWalk("deleted shown, scoped");
  server_.clearScope();

  ASSERT_TRUE(server_.setFilterText("_FIELD->CODICE >= 'D'").ok());
  EXPECT_FALSE(server_.keysCountable());
  expectAgreesWithWalk("filter");
  server_.clearFilter();

  server_.setRecordFilter({5, 9, 400, 3100});
  EXPECT_FALSE(server_.keysCountable());
  expectAgreesWithWalk("record filter");
  server_.clearRecordFilter();

  ASSERT_TRUE(server_.setOrder(0).ok());
  EXPECT_TRUE(server_.keysCountable());
  expectAgreesWithWalk("record-number order, deleted shown");
  settings().deletedHidden = true;
  EXPECT_FALSE(server_.keysCountable());
  expectAgreesWithWalk("record-number order, deleted hidden");
}

TEST_F(KeyCountTest, RecordOrderWithoutDeletedRecordsAnswersFromRecordNumbers) {
  ASSERT_TRUE(server_.setOrder(0).ok());
  EXPECT_TRUE(server_.keysCountable());
  expectAgreesWithWalk("record-number order");
  ASSERT_TRUE(server_.keyGoto(1234).ok());
  EXPECT_EQ(server_.recNo(), 1234u);
}
