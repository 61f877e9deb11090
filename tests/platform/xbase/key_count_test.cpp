// Key counts and positions of the controlling order (keyCount, keyNumber,
// keyGoto) agree with a walk over the records, inside every kind of scope,
// on an order built at once and then grown record by record; with deleted
// records hidden or a filter they fall back to the walk and still agree.
// The index's own answers (indexKeyCount, indexKeyNumber, indexKeyGoto) are
// the rows while no record is deleted, and count a hidden deleted record
// like any, including ones deleted by other table objects and processes.

#include "platform/xbase/data_server.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

  // The index answers as the walk while no record in the scope is deleted.
  void expectIndexAgreesWithWalk(const char* label) {
    SCOPED_TRACE(label);
    const std::vector<std::uint32_t> rows = walk();
    ASSERT_EQ(server_.indexKeyCount().value(), rows.size());
    const std::size_t step = std::max<std::size_t>(1, rows.size() / 37);
    for (std::size_t i = 0; i < rows.size(); i += step) {
      ASSERT_TRUE(server_.indexKeyGoto(std::uint32_t(i + 1)).ok());
      ASSERT_EQ(server_.recNo(), rows[i]) << "row " << i + 1;
      EXPECT_EQ(server_.indexKeyNumber().value(), i + 1);
    }
    ASSERT_TRUE(server_.indexKeyGoto(std::uint32_t(rows.size() + 1)).ok());
    EXPECT_TRUE(server_.eof());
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
    EXPECT_TRUE(server_.keysOnIndex()) << c.label;
    EXPECT_FALSE(server_.keysCountable()) << c.label;  // deleted records hidden: nobody knows there are none
    expectAgreesWithWalk(c.label);
    expectIndexAgreesWithWalk(c.label);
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
  // The index still holds their keys: its count is the most rows there can be.
  EXPECT_EQ(server_.indexKeyCount().value(), walk().size() + 4);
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
  EXPECT_TRUE(server_.keysOnIndex());
  expectAgreesWithWalk("record-number order");
  expectIndexAgreesWithWalk("record-number order");
  ASSERT_TRUE(server_.indexKeyGoto(1234).ok());
  EXPECT_EQ(server_.recNo(), 1234u);
  settings().deletedHidden = false;
  EXPECT_TRUE(server_.keysCountable());
  ASSERT_TRUE(server_.keyGoto(1234).ok());
  EXPECT_EQ(server_.recNo(), 1234u);
  // A deleted record is still at its number on the index.
  settings().deletedHidden = true;
  ASSERT_TRUE(server_.goTo(1234).ok());
  ASSERT_TRUE(server_.delete_().ok());
  ASSERT_TRUE(server_.indexKeyGoto(1234).ok());
  EXPECT_EQ(server_.recNo(), 1234u);
  EXPECT_TRUE(server_.deleted());
}

TEST(KeyCountAcrossChangesTest, FollowsRowsDeletedRecalledOrAppendedByOtherTablesAndProcesses) {
  settings().deletedHidden = true;
  QTemporaryDir dir;
  const QString path = dir.filePath("LOG.dbf");
  ASSERT_TRUE(Table::create(path, {{"TESTO", FieldType::Character, 10, 0}}).ok());
  DataServer viewer;
  DataServer other;
  ASSERT_TRUE(viewer.open(path, {.shared = true}).ok());
  ASSERT_TRUE(other.open(path, {.shared = true}).ok());
  for (int i = 1; i <= 40; ++i) {
    ASSERT_TRUE(other.append().ok());
    ASSERT_TRUE(other.fieldPut(1, QString::number(i)).ok());
    ASSERT_TRUE(other.commit().ok());
  }
  ASSERT_TRUE(other.unlockAll().ok());
  // The rows as walked; the index's entries, deleted records among them.
  auto expectRows = [&](std::uint32_t rows, std::uint32_t entries, const char* label) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(viewer.keysCountable());
    EXPECT_EQ(viewer.keyCount().value(), rows);
    EXPECT_EQ(viewer.indexKeyCount().value(), entries);
    ASSERT_TRUE(viewer.keyGoto(rows).ok());
    EXPECT_FALSE(viewer.eof());
    ASSERT_TRUE(viewer.keyGoto(rows + 1).ok());
    EXPECT_TRUE(viewer.eof());
  };

  expectRows(40, 40, "none deleted");

  ASSERT_TRUE(other.goTo(7).ok());
  ASSERT_TRUE(other.delete_().ok());
  expectRows(39, 40, "deleted by another table");
  ASSERT_TRUE(viewer.keyGoto(7).ok());
  EXPECT_EQ(viewer.recNo(), 8u);


  ASSERT_TRUE(other.lockRecord(7).ok());
  ASSERT_TRUE(other.recall().ok());
  ASSERT_TRUE(other.commit().ok());
  ASSERT_TRUE(other.unlockAll().ok());
  expectRows(40, 40, "recalled by another table");
  const pid_t child = ::fork();
  if (child == 0) {
    DataServer writer;
    const bool ok = writer.open(path, {.shared = true}).ok() && writer.append().ok() &&
                    writer.fieldPut(1, QStringLiteral("41")).ok() && writer.commit().ok() &&
                    writer.delete_().ok() && writer.unlockAll().ok();
    ::_exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(viewer.recCount().value(), 41u);
  expectRows(40, 41, "appended deleted by another process");
}

// The place of a record far down a long order asked again, the index
// unchanged, as a grid asks it for each row it works out around a deleted
// document: the leaves counted the first time are not read again, the
// first leaf of each read among them too.
TEST(KeyCountReadsTest, APlaceAskedAgainReadsNoLeafAgain) {
  settings().deletedHidden = true;
  QTemporaryDir dir;
  const QString path = dir.filePath("LONG.dbf");
  ASSERT_TRUE(Table::create(path, {{"CODICE", FieldType::Character, 12, 0}}).ok());
  // Made by another process: this one holds none of its pages.
  const pid_t maker = ::fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    bool made = false;
    {
      DataServer writer;
      made = writer.open(path, {.shared = false}).ok();
      for (int i = 1; made && i <= 30000; ++i)
        made = writer.append().ok() && writer.fieldPut(1, QStringLiteral("K%1").arg(i, 8, 10, QLatin1Char('0'))).ok();
      made = made && writer.commit().ok() && writer.createOrder("CODICE", dir.filePath("LONG"), "CODICE").ok();
      made = made && writer.close().ok();
    }
    ::_exit(made ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(maker, &status, 0), maker);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  DataServer reader;
  ASSERT_TRUE(reader.open(path, {.shared = true}).ok());
  ASSERT_TRUE(reader.setIndex(dir.filePath("LONG")).ok());
  ASSERT_TRUE(reader.setOrder(1).ok());
  const auto place = [&](std::uint32_t record) {
    EXPECT_TRUE(reader.goTo(record).ok());
    const IoCounts before = io::threadCounts();
    EXPECT_EQ(reader.indexKeyNumber().value(), record);
    return io::threadCounts() - before;
  };
  const IoCounts first = place(29000);
  // The first count reads the leaves up to the record: many pages.
  ASSERT_GT(first.bytesRead, 64u * 1024) << first.readCalls << " reads";
  for (const std::uint32_t record : {29000u, 28990u, 15000u}) {
    SCOPED_TRACE(record);
    const IoCounts again = place(record);
    // The look at the index's header that the read lock takes, and at
    // most the record's own read, no leaf.
    EXPECT_LE(again.bytesRead, 8u * 1024) << again.readCalls << " reads";
  }
}
