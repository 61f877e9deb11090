// Orders on a table: creation, index_dump agreement, key upkeep against a
// rebuild from scratch, seek semantics and a navigation model checked
// against a naive reference.

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/codepage.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/locks.h"

#include "support/index_damage.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace xbase;

namespace {

struct OrderDef {
  const char* tag;
  const char* key;
};

// A table shaped like the archive's documents table, with orders of every kind.
const QList<FieldDef> kFields = {
    {"CODICE", FieldType::Character, 10, 0},   {"DATADOC", FieldType::Date, 8, 0},
    {"TIPODOC", FieldType::Character, 9, 0},   {"SCADENZA", FieldType::Date, 8, 0},
    {"COLLEGAM", FieldType::Character, 10, 0}, {"CODICEGR", FieldType::Numeric, 10, 0},
    {"NOTA", FieldType::Memo, 10, 0},
};
const OrderDef kOrders[] = {
    {"Name", "CODICE"},
    {"MyDATA", "dtos(_FIELD->DATADOC)"},
    {"TIPO", "_FIELD->TIPODOC+_FIELD->CODICE"},
    {"TIPO2", "_FIELD->TIPODOC+dtos(_FIELD->SCADENZA)"},
    {"TIPO3", "padl(alltrim(_FIELD->COLLEGAM),10,'0')"},
    {"gruppdoc", "str(_FIELD->CODICEGR,10,0)+_FIELD->CODICE"},
    {"NUMERO", "_FIELD->CODICEGR"},
    {"GIORNO", "_FIELD->DATADOC"},
};

// A key value as the order stores it (ASCII texts as they are).
std::string keyBytes(const Value& value) {
  if (value.isString()) return value.toString().toStdString();
  std::string bytes(8, '\0');
  cdx::encodeNumberKey(value.isDate() ? value.toDate().julian() : value.toNumber(),
                       reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

// Damage to one page of an order keyed by a 10-byte code: a leaf's key
// bytes overwritten, its keys no longer in order.
void keysOverwritten(std::uint8_t* page) {
  const int entriesEnd =
      cdx::kLeafEntries + cdx::readLe16(page + cdx::kNodeKeyCount) * page[cdx::kLeafEntryBytes];
  std::memset(page + entriesEnd, 'Z', cdx::kPageSize - entriesEnd);
}

// Or an entry i whose key lies strictly between its neighbours' changed by
// `change` in the decoded page (a leaf or an interior page), packed again
// whole.
std::function<void(std::uint8_t* page)> oneEntry(std::function<void(cdx::Node&, int)> change) {
  return [change](std::uint8_t* page) {
    cdx::Node node;
    ASSERT_TRUE(cdx::decodeNode(page, 0, 10, ' ', node).ok());
    int i = node.count() / 2;
    while (!(std::memcmp(node.key(i - 1), node.key(i), 10) < 0 &&
             std::memcmp(node.key(i), node.key(i + 1), 10) < 0 && node.recnos()[i - 1] < node.recnos()[i]))
      ++i;
    change(node, i);
    node.keysChanged();
    ASSERT_TRUE(cdx::encodeNode(node, ' ', page));
  };
}

class OrderSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().deletedHidden = true;
    path_ = dir_.filePath("Document.dbf");
    ASSERT_TRUE(Table::create(path_, kFields).ok());
  }

  void openExclusive(DataServer& server) {
    ASSERT_TRUE(server.open(path_, {.shared = false}).ok()) << server.status().message().toStdString();
  }

  void createOrders(DataServer& server) {
    for (const OrderDef& order : kOrders) {
      const Status s = server.createOrder(order.tag, dir_.filePath("dOCUMENT"), order.key);
      ASSERT_TRUE(s.ok()) << order.tag << ": " << s.message().toStdString();
    }
  }

  static void fillRandom(DataServer& server, std::mt19937& random) {
    const char* types[] = {"AAABBBCCC", "AAABBBDDD", "AAAEEEFFF", "ZZZ000111", "         "};
    ASSERT_TRUE(server.append().ok());
    ASSERT_TRUE(server.fieldPut(u"CODICE", QString::number(random() % 500).rightJustified(10, '0')).ok());
    ASSERT_TRUE(server.fieldPut(u"TIPODOC", QString(types[random() % 5])).ok());
    ASSERT_TRUE(server
                    .fieldPut(u"DATADOC", random() % 5 ? Value(Date::fromJulian(2450000 + random() % 400))
                                                       : Value(Date()))
                    .ok());
    ASSERT_TRUE(server.fieldPut(u"SCADENZA", Value(Date::fromJulian(2451000 + random() % 50))).ok());
    ASSERT_TRUE(server.fieldPut(u"COLLEGAM", random() % 3 ? QString() : QString::number(random() % 30)).ok());
    ASSERT_TRUE(server.fieldPut(u"CODICEGR", double(int(random() % 40) - 5)).ok());
    ASSERT_TRUE(server.commit().ok());
  }

  // Every order's entries as kept, against keys computed from the records.
  static void expectOrdersMatchRecords(DataServer& server) {
    OrderSet& orders = server.orders();
    const auto count = server.recCount().value();
    for (int n = 1; n <= orders.orderCount(); ++n) {
      std::vector<std::pair<std::string, std::uint32_t>> expected;
      const Expression key = Expression::compile(orders.orderKeyExpression(n));
      for (std::uint32_t r = 1; r <= count; ++r) {
        ASSERT_TRUE(server.Table::goTo(r).ok());
        const Evaluation value = key.evaluate(server);
        ASSERT_TRUE(value.ok());
        expected.emplace_back(keyBytes(value.value), r);
      }
      std::sort(expected.begin(), expected.end());
      std::vector<std::pair<std::string, std::uint32_t>> kept;
      ASSERT_TRUE(tagEntries(server, n, kept).ok());
      ASSERT_EQ(kept.size(), expected.size()) << orders.orderName(n).toStdString();
      for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i].second, expected[i].second) << orders.orderName(n).toStdString() << " at " << i;
        ASSERT_EQ(kept[i].first.substr(0, expected[i].first.size()), expected[i].first);
      }
    }
  }

  // The entries of order n, walked in the order with skip (natural view:
  // nothing hidden).
  static Status tagEntries(DataServer& server, int n,
                           std::vector<std::pair<std::string, std::uint32_t>>& out) {
    const bool hidden = settings().deletedHidden;
    settings().deletedHidden = false;
    if (Status s = server.setOrder(n); !s.ok()) return s;
    if (Status s = server.goTop(); !s.ok()) return s;
    while (!server.eof()) {
      auto key = server.keyValue();
      if (!key.ok()) return key.status();
      out.emplace_back(keyBytes(key.value()), server.recNo());
      if (Status s = server.skip(1); !s.ok()) return s;
    }
    settings().deletedHidden = hidden;
    return {};
  }

  // `rows` random records with the orders over them.
  void fillAndIndex(int rows, unsigned seed) {
    DataServer server;
    openExclusive(server);
    std::mt19937 random(seed);
    for (int i = 0; i < rows; ++i) fillRandom(server, random);
    createOrders(server);
  }

  // Pages of order Name as DOCUMENT.CDX holds them: the leaf of entry `at`
  // (from the first), the root, and the last leaf with its first entry's
  // record.
  struct NamePages {
    std::uint32_t leaf = 0, root = 0, lastLeaf = 0, lastLeafFirst = 0;
    bool leafIsRoot = false;
  };
  NamePages namePages(std::uint64_t at) {
    NamePages pages;
    std::unique_ptr<cdx::Bag> bag;
    EXPECT_TRUE(
        cdx::Bag::open(QFile::encodeName(dir_.filePath("dOCUMENT.CDX")).toStdString(), true, nullptr, bag)
            .ok());
    if (!bag) return pages;
    cdx::Tag& tag = *bag->tag(bag->orderOf("Name"));
    cdx::BagReadLock lock(*bag);
    cdx::Cursor cursor;
    EXPECT_TRUE(tag.first(cursor).ok() && tag.advance(cursor, at).ok() && !cursor.atEnd());
    pages.leaf = cursor.leaf->offset;
    pages.leafIsRoot = cursor.leaf->isRoot();
    pages.root = tag.header().root;
    EXPECT_TRUE(tag.last(cursor).ok());
    pages.lastLeaf = cursor.leaf->offset;
    pages.lastLeafFirst = cursor.leaf->recnos()[0];
    return pages;
  }

  // The record numbers in a bag's journal, as a fresh reader finds them.
  std::vector<std::uint32_t> recordsInDoubt(const char* bag) {
    std::unique_ptr<cdx::Bag> file;
    EXPECT_TRUE(
        cdx::Bag::open(QFile::encodeName(dir_.filePath(bag)).toStdString(), true, nullptr, file).ok());
    return file ? file->recordsInDoubt() : std::vector<std::uint32_t>{99};
  }

  QTemporaryDir dir_;
  QString path_;
};

}  // namespace

// Orders are numbered in creation order; index_dump reads each of them with
// the same (key, record) sequence as ours; the bag opens with the table.
TEST_F(OrderSetTest, CreatedOrdersAgreeWithIndexDump) {
  std::mt19937 random(5);
  {
    DataServer server;
    openExclusive(server);
    for (int i = 0; i < 1200; ++i) fillRandom(server, random);
    createOrders(server);
    EXPECT_EQ(server.orderNumber(), int(std::size(kOrders)));  // the new order controls
  }
  DataServer server;
  ASSERT_TRUE(server.open(path_).ok());
  ASSERT_EQ(server.orders().orderCount(), int(std::size(kOrders)));
  EXPECT_TRUE(server.orders().orderBagPath(1).endsWith("dOCUMENT.CDX"));
  for (int n = 1; n <= int(std::size(kOrders)); ++n) {
    EXPECT_EQ(server.orders().orderName(n), QString(kOrders[n - 1].tag).toUpper());
    EXPECT_EQ(server.orders().orderKeyExpression(n), kOrders[n - 1].key);
    std::vector<std::pair<std::string, std::uint32_t>> ours;
    ASSERT_TRUE(tagEntries(server, n, ours).ok());
    const bool numeric = n >= 7;
    auto dump = testsupport::runCommand("index_dump",
                                        {"--type", numeric ? "num" : "char", server.orders().orderBagPath(n),
                                         QString(kOrders[n - 1].tag).toUpper()});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    const QStringList lines = dump.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(ours.size())) << kOrders[n - 1].tag;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      QString expected;
      if (numeric) {
        expected = QString::asprintf(
            "%.15g %u", cdx::decodeNumberKey(reinterpret_cast<const std::uint8_t*>(ours[i].first.data())),
            ours[i].second);
      } else {
        QString key = QString::fromStdString(ours[i].first);
        while (key.endsWith(' ')) key.chop(1);
        expected = key + " " + QString::number(ours[i].second);
      }
      ASSERT_EQ(lines[qsizetype(i)], expected) << kOrders[n - 1].tag << " line " << i;
    }
  }
}

// Random appends, changes, deletions, recalls, packs and rebuilds in one
// exclusive use: every kept order equals the order rebuilt from the records.
TEST_F(OrderSetTest, KeptOrdersEqualRebuiltOnes) {
  std::mt19937 random(11);
  DataServer server;
  openExclusive(server);
  for (int i = 0; i < 50; ++i) fillRandom(server, random);
  createOrders(server);
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 150; ++i) {
      const auto count = server.recCount().value();
      switch (random() % 5) {
        case 0:
          fillRandom(server, random);
          break;
        case 1:
        case 2: {
          ASSERT_TRUE(server.goTo(1 + random() % count).ok());
          ASSERT_TRUE(server.fieldPut(u"CODICE", QString::number(random() % 500)).ok());
          ASSERT_TRUE(server.fieldPut(u"DATADOC", Value(Date::fromJulian(2450000 + random() % 400))).ok());
          ASSERT_TRUE(server.fieldPut(u"CODICEGR", double(random() % 9)).ok());
          ASSERT_TRUE(server.commit().ok());
          break;
        }
        case 3:
          ASSERT_TRUE(server.goTo(1 + random() % count).ok());
          ASSERT_TRUE(server.delete_().ok());
          ASSERT_TRUE(server.commit().ok());
          break;
        default:
          ASSERT_TRUE(server.goTo(1 + random() % count).ok());
          ASSERT_TRUE(server.recall().ok());
          ASSERT_TRUE(server.commit().ok());
      }
    }
    if (round % 2 == 1) {
      ASSERT_TRUE(server.pack().ok());
    }
    if (round % 3 == 2) {  // the records as written since the last build
      ASSERT_TRUE(server.reindex().ok());
    }
    expectOrdersMatchRecords(server);
  }
  ASSERT_TRUE(server.zap().ok());
  expectOrdersMatchRecords(server);
  fillRandom(server, random);
  expectOrdersMatchRecords(server);
}

// Records appended in rising runs (the usual case: codes and dates given
// in turn), an odd number of them, with keys equal across runs: the built
// order holds every key once, equal keys in record order.
TEST_F(OrderSetTest, AnOrderBuiltOverRisingRunsKeepsEqualKeysInRecordOrder) {
  DataServer server;
  openExclusive(server);
  for (const int length : {20, 7, 30, 1, 22})
    for (int k = 0; k < length; ++k) {
      ASSERT_TRUE(server.append().ok());
      ASSERT_TRUE(server.fieldPut(u"CODICE", QString::number(2 * k).rightJustified(10, '0')).ok());
      ASSERT_TRUE(server.fieldPut(u"CODICEGR", double(k % 3)).ok());
    }
  ASSERT_TRUE(server.commit().ok());
  createOrders(server);
  expectOrdersMatchRecords(server);
}

// Seeks as the table classes use them: prefixes of 3, 6 and 9 characters of
// a category code, "AB" against "ABC", equal keys in record order, deleted
// rows invisible, soft seek and seek-last.
TEST_F(OrderSetTest, SeekSemantics) {
  DataServer server;
  openExclusive(server);
  const std::vector<std::pair<QString, QString>> rows = {
      {"AAABBBCCC", "1"}, {"AAABBBDDD", "2"}, {"AAAEEEFFF", "3"}, {"AAABBBCCC", "4"},
      {"AB", "5"},        {"ABC", "6"},       {"AB", "7"},        {"AAABBBCCC", "8"},
  };
  for (auto& [tipo, code] : rows) {
    ASSERT_TRUE(server.append().ok());
    ASSERT_TRUE(server.fieldPut(u"TIPODOC", tipo).ok());
    ASSERT_TRUE(server.fieldPut(u"CODICE", code).ok());
    ASSERT_TRUE(server.commit().ok());
  }
  ASSERT_TRUE(server.createOrder("TIPO", dir_.filePath("dOCUMENT"), "_FIELD->TIPODOC").ok());
  ASSERT_TRUE(server.goTo(4).ok());
  ASSERT_TRUE(server.delete_().ok());
  ASSERT_TRUE(server.commit().ok());

  struct Case {
    const char* key;
    bool soft, last;
    bool found;
    std::uint32_t record;  // 0: end of file
  } cases[] = {
      {"AAA", false, false, true, 1},       {"AAABBB", false, false, true, 1},
      {"AAABBBDDD", false, false, true, 2}, {"AAABBBCCC", false, true, true, 8},
      {"AAA", false, true, true, 3},        {"AB", false, false, true, 5},
      {"AB ", false, false, true, 5},       {"ABC", false, false, true, 6},
      {"AB", false, true, true, 6},         {"AB       ", false, true, true, 7},
      {"AAAC", false, false, false, 0},     {"AAAC", true, false, false, 3},
      {"B", true, false, false, 0},         {"AAABBBCCC", false, false, true, 1},
  };
  for (const Case& c : cases) {
    auto found = server.seek(QString(c.key), c.soft, c.last);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), c.found) << c.key;
    EXPECT_EQ(server.found(), c.found) << c.key;
    EXPECT_EQ(server.eof() ? 0u : server.recNo(), c.record) << c.key << (c.last ? " last" : "");
  }
  // Equal keys in record order, the deleted one hidden.
  ASSERT_TRUE(server.seek(QString("AAABBBCCC")).value());
  std::vector<std::uint32_t> order;
  while (!server.eof() && server.fieldGet(u"TIPODOC").value().toString() == "AAABBBCCC") {
    order.push_back(server.recNo());
    ASSERT_TRUE(server.skip(1).ok());
  }
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 8}));
  EXPECT_EQ(server.keyValue().value().toString(), "AAABBBDDD");
}

// Random sequences of scopes, filter, hidden deleted rows, record filter,
// seeks and skips against a naive model of the same view.
TEST_F(OrderSetTest, NavigationMatchesModel) {
  std::mt19937 random(23);
  DataServer server;
  openExclusive(server);
  for (int i = 0; i < 300; ++i) fillRandom(server, random);
  createOrders(server);
  const auto count = server.recCount().value();
  std::set<std::uint32_t> deletedRows;
  for (int i = 0; i < 40; ++i) {
    const std::uint32_t r = 1 + random() % count;
    ASSERT_TRUE(server.goTo(r).ok());
    ASSERT_TRUE(server.delete_().ok());
    deletedRows.insert(r);
  }
  ASSERT_TRUE(server.commit().ok());

  std::map<std::uint32_t, std::map<int, std::string>> keys;  // record -> order -> key text
  for (int n : {1, 3, 4}) {
    ASSERT_TRUE(server.setOrder(n).ok());
    for (std::uint32_t r = 1; r <= count; ++r) {
      ASSERT_TRUE(server.Table::goTo(r).ok());
      keys[r][n] = server.keyValue().value().toString().toStdString();
    }
  }
  const QStringList prefixes = {"AAA", "AAABBB", "AAABBBCCC", "ZZZ", "A", "0000000", "00000001"};
  for (int step = 0; step < 400; ++step) {
    const int n = std::vector<int>{1, 3, 4}[random() % 3];
    ASSERT_TRUE(server.setOrder(n).ok());
    std::optional<std::string> top, bottom;
    server.clearScope();
    if (random() % 2) {
      const QString p = prefixes[random() % prefixes.size()];
      top = bottom = p.toStdString();
      server.setScopeTop(p);
      server.setScopeBottom(p);
    }
    settings().deletedHidden = random() % 3 != 0;
    const bool filtered = random() % 3 == 0;
    server.setFilter(filtered ? Condition::compare(u"CODICEGR", Comparison::GreaterOrEqual, Value(10))
                              : Condition());
    std::optional<std::set<std::uint32_t>> recordFilter;
    if (random() % 3 == 0) {
      std::vector<std::uint32_t> records;
      for (int i = 0; i < 60; ++i) records.push_back(1 + random() % count);
      recordFilter.emplace(records.begin(), records.end());
      server.setRecordFilter(records);
    } else {
      server.clearRecordFilter();
    }
    // The model: visible rows sorted by (key, record).
    std::vector<std::pair<std::string, std::uint32_t>> view;
    for (std::uint32_t r = 1; r <= count; ++r) {
      const std::string& key = keys[r][n];
      if (settings().deletedHidden && deletedRows.count(r)) continue;
      if (top && key.compare(0, top->size(), *top) < 0) continue;
      if (bottom && key.compare(0, bottom->size(), *bottom) > 0) continue;
      if (recordFilter && !recordFilter->count(r)) continue;
      if (filtered) {
        ASSERT_TRUE(server.Table::goTo(r).ok());
        if (server.fieldGet(u"CODICEGR").value().toNumber() < 10) continue;
      }
      view.emplace_back(key, r);
    }
    std::sort(view.begin(), view.end());
    auto at = [&](std::ptrdiff_t i) {
      return i >= 0 && i < std::ptrdiff_t(view.size()) ? view[i].second : 0u;
    };
    auto current = [&]() { return server.eof() ? 0u : server.recNo(); };
    // Top, a few skips forward and back, bottom.
    ASSERT_TRUE(server.goTop().ok());
    ASSERT_EQ(current(), at(0)) << "step " << step;
    std::ptrdiff_t index = 0;
    for (int i = 0; i < 5 && !view.empty(); ++i) {
      const int delta = int(random() % 7) - 2;
      ASSERT_TRUE(server.skip(delta).ok());
      index = std::clamp<std::ptrdiff_t>(index + delta, 0, std::ptrdiff_t(view.size()));
      if (index == std::ptrdiff_t(view.size())) {
        ASSERT_TRUE(server.eof()) << "step " << step;
        break;
      }
      ASSERT_EQ(current(), at(index)) << "step " << step << " skip " << delta;
    }
    ASSERT_TRUE(server.goBottom().ok());
    ASSERT_EQ(current(), view.empty() ? 0u : view.back().second) << "step " << step;
    // A seek of a random prefix: the first visible key that begins with it.
    const QString wanted = prefixes[random() % prefixes.size()].left(1 + random() % 6);
    const bool last = random() % 2;
    auto found = server.seek(wanted, false, last);
    ASSERT_TRUE(found.ok());
    std::uint32_t expected = 0;
    for (auto& [key, r] : view)
      if (key.compare(0, wanted.size(), wanted.toStdString()) == 0) {
        expected = r;
        if (!last) break;
      }
    ASSERT_EQ(found.value(), expected != 0) << "step " << step << " seek " << wanted.toStdString();
    ASSERT_EQ(current(), expected) << "step " << step << " seek " << wanted.toStdString();
  }
  settings().deletedHidden = true;
}

// A missing bag is skipped silently; a damaged one leaves the table open in
// record order with the reason in indexStatus().
TEST_F(OrderSetTest, MissingOrDamagedBag) {
  {
    DataServer server;
    openExclusive(server);
    std::mt19937 random(1);
    for (int i = 0; i < 20; ++i) fillRandom(server, random);
  }
  {
    DataServer server;
    ASSERT_TRUE(server.open(path_).ok());
    EXPECT_EQ(server.orders().orderCount(), 0);
    EXPECT_TRUE(server.indexStatus().ok());
    EXPECT_EQ(server.recNo(), 1u);
    EXPECT_FALSE(server.seek(QString("1")).value());
  }
  {
    DataServer server;
    openExclusive(server);
    createOrders(server);
  }
  const QString bag = dir_.filePath("dOCUMENT.CDX");
  QByteArray bytes = testsupport::readFile(bag);
  bytes.truncate(1100);
  ASSERT_TRUE(testsupport::writeFile(bag, bytes));
  DataServer server;
  ASSERT_TRUE(server.open(path_).ok());
  EXPECT_TRUE(server.used());
  EXPECT_EQ(server.indexStatus().code(), StatusCode::Corrupt);
  EXPECT_EQ(server.orders().orderCount(), 0);
  EXPECT_EQ(server.recNo(), 1u);
}

namespace {

// The records of the controlling order, walked with skip, as CODICE values.
QStringList walkCodes(DataServer& server) {
  QStringList codes;
  for (Status s = server.goTop(); s.ok() && !server.eof(); s = server.skip(1))
    codes << server.fieldGet(u"CODICE").valueOr(Value()).toString().trimmed();
  return codes;
}

QStringList dumpedEntries(const QString& bag, const char* tag) {
  auto dump = testsupport::runCommand("index_dump", {"--type", "char", bag, tag});
  EXPECT_EQ(dump.exitCode, 0) << dump.err.toStdString();
  return dump.out.split('\n', Qt::SkipEmptyParts);
}

}  // namespace

// Custom orders hold only the keys added to them, follow a held record's key
// and take no appended record; a descending order walks from the greatest
// key, keeps its entries rising in the file (as index_dump reads them) and
// says descending in its header.
TEST_F(OrderSetTest, CustomAndDescendingOrders) {
  {
    DataServer server;
    openExclusive(server);
    for (const char* code : {"C", "A", "E", "B", "D"}) {
      ASSERT_TRUE(server.append().ok());
      ASSERT_TRUE(server.fieldPut(u"CODICE", QString(code)).ok());
    }
    ASSERT_TRUE(server.createOrder("DOWN", dir_.filePath("DOWN"), "CODICE", {.descending = true}).ok());
    EXPECT_EQ(walkCodes(server), (QStringList{"E", "D", "C", "B", "A"}));
    ASSERT_TRUE(server.goBottom().ok());
    EXPECT_EQ(server.recNo(), 2u);  // "A"
    ASSERT_TRUE(server.keyGoto(2).ok());
    EXPECT_EQ(server.recNo(), 5u);  // "D"
    EXPECT_EQ(server.keyNumber().value(), 2u);
    ASSERT_TRUE(server.seek(Value(QString("B"))).value());
    EXPECT_EQ(server.recNo(), 4u);
  }
  EXPECT_EQ(dumpedEntries(dir_.filePath("DOWN.CDX"), "DOWN"),
            (QStringList{"A 2", "B 4", "C 1", "D 5", "E 3"}));
  DataServer server;  // shared: a custom order needs no hold on the table
  ASSERT_TRUE(server.open(path_).ok());
  ASSERT_TRUE(server.createOrder("ZEFTS", dir_.filePath("TMP1"), "CODICE", {.custom = true}).ok());
  ASSERT_TRUE(
      server.createOrder("ZEFTSREV", dir_.filePath("TMP2"), "CODICE", {.descending = true, .custom = true})
          .ok());
  EXPECT_TRUE(walkCodes(server).isEmpty());
  for (std::uint32_t record : {3u, 1u, 4u}) {
    ASSERT_TRUE(server.goTo(record).ok());
    ASSERT_TRUE(server.addKey(u"ZEFTS").ok());
    ASSERT_TRUE(server.addKey(u"zeftsrev").ok());
  }
  ASSERT_TRUE(server.addKey(u"ZEFTS").ok());  // twice: once in the order
  EXPECT_FALSE(server.addKey(u"DOWN").ok());  // not a custom order
  EXPECT_EQ(walkCodes(server), (QStringList{"E", "C", "B"}));
  ASSERT_TRUE(server.setOrder(u"ZEFTS").ok());
  EXPECT_EQ(walkCodes(server), (QStringList{"B", "C", "E"}));

  ASSERT_TRUE(server.append().ok());  // an append takes no key of its own
  ASSERT_TRUE(server.fieldPut(u"CODICE", QString("AA")).ok());
  ASSERT_TRUE(server.commit().ok());
  ASSERT_TRUE(server.goTo(1).ok());  // held: its key moves
  ASSERT_TRUE(server.fieldPut(u"CODICE", QString("Z")).ok());
  ASSERT_TRUE(server.goTo(2).ok());  // not held: stays out
  ASSERT_TRUE(server.fieldPut(u"CODICE", QString("BB")).ok());
  ASSERT_TRUE(server.commit().ok());
  EXPECT_EQ(walkCodes(server), (QStringList{"B", "E", "Z"}));
  EXPECT_EQ(dumpedEntries(dir_.filePath("TMP1.CDX"), "ZEFTS"), (QStringList{"B 4", "E 3", "Z 1"}));
  EXPECT_EQ(dumpedEntries(dir_.filePath("TMP2.CDX"), "ZEFTSREV"), (QStringList{"B 4", "E 3", "Z 1"}));
  ASSERT_TRUE(server.close().ok());

  ASSERT_TRUE(server.open(path_).ok());
  ASSERT_TRUE(server.setIndex(dir_.filePath("TMP2")).ok());
  ASSERT_TRUE(server.setOrder(u"ZEFTSREV").ok());
  EXPECT_TRUE(server.orderDescending());
  EXPECT_EQ(walkCodes(server), (QStringList{"Z", "E", "B"}));
}

// An append and its commit change the orders once: until the commit the new
// record has no keys and waits in every bag's journal, so that a writer dying
// in between leaves it to the next opener's repair; whatever changes the bags
// before the commit puts in the keys the record was stored with first.
TEST_F(OrderSetTest, AnAppendedRecordWaitsInTheJournalsUntilItsCommitPutsItsKeysIn) {
  fillAndIndex(30, 3);
  {
    DataServer server;
    openExclusive(server);
    ASSERT_TRUE(server.createOrder("GRUPP", dir_.filePath("GRUPP"), "CODICE+TIPODOC").ok());
  }
  auto journal = [&](const char* bag) { return recordsInDoubt(bag); };
  DataServer server;
  ASSERT_TRUE(server.open(path_, {.shared = true}).ok());
  ASSERT_TRUE(server.setIndex(dir_.filePath("GRUPP")).ok());
  ASSERT_TRUE(server.append().ok());
  EXPECT_EQ(journal("dOCUMENT.CDX"), std::vector<std::uint32_t>{31});
  EXPECT_EQ(journal("GRUPP.CDX"), std::vector<std::uint32_t>{31});
  ASSERT_TRUE(server.fieldPut(u"CODICE", QStringLiteral("0000000031")).ok());
  ASSERT_TRUE(server.commit().ok());
  EXPECT_TRUE(journal("dOCUMENT.CDX").empty());
  EXPECT_TRUE(journal("GRUPP.CDX").empty());
  expectOrdersMatchRecords(server);

  // A bag closed and opened between the append and its commit.
  ASSERT_TRUE(server.append().ok());
  ASSERT_TRUE(server.fieldPut(u"CODICE", QStringLiteral("0000000032")).ok());
  ASSERT_TRUE(server.orders().closeBag(dir_.filePath("GRUPP")).ok());
  EXPECT_TRUE(journal("dOCUMENT.CDX").empty());
  ASSERT_TRUE(server.orders().addBag(dir_.filePath("GRUPP")).ok());
  ASSERT_TRUE(server.commit().ok());
  ASSERT_TRUE(server.unlockAll().ok());
  expectOrdersMatchRecords(server);
  EXPECT_TRUE(journal("GRUPP.CDX").empty());
}

// A record appended and filled but never committed is written when its
// server closes, with its keys: it is found by them when the table opens again.
TEST_F(OrderSetTest, ARecordLeftUncommittedIsWrittenWithItsKeysWhenTheServerCloses) {
  {
    DataServer server;
    openExclusive(server);
    createOrders(server);
  }
  for (const bool shared : {true, false}) {
    const QString code = shared ? QStringLiteral("0000000001") : QStringLiteral("0000000002");
    {
      DataServer server;
      ASSERT_TRUE(server.open(path_, {.shared = shared}).ok());
      ASSERT_TRUE(server.append().ok());
      ASSERT_TRUE(server.fieldPut(u"CODICE", code).ok());
      ASSERT_TRUE(server.close().ok());
    }
    DataServer server;
    ASSERT_TRUE(server.open(path_, {.shared = true}).ok());
    EXPECT_TRUE(server.ordersInStep());
    ASSERT_TRUE(server.setOrder(u"Name").ok());
    EXPECT_TRUE(server.seek(Value(code)).valueOr(false)) << code.toStdString();
    expectOrdersMatchRecords(server);
  }
}

// A record appended on commit is nobody else's until that commit writes it
// with its fields, memo and keys; another user's append in between takes
// the number it first answered. A refused write leaves it pending for
// another try; a dropped one leaves nothing.
TEST_F(OrderSetTest, ARecordAppendedOnCommitReachesTheFileWithItsFieldsAndKeysInOneWrite) {
  fillAndIndex(20, 5);
  const auto inDoubt = [&] { return recordsInDoubt("dOCUMENT.CDX"); };
  DataServer ours, theirs;
  ASSERT_TRUE(ours.open(path_, {.shared = true}).ok());
  ASSERT_TRUE(theirs.open(path_, {.shared = true}).ok());
  ASSERT_TRUE(ours.goBottom().ok());

  ASSERT_TRUE(ours.appendOnCommit().ok());
  EXPECT_EQ(ours.recNo(), 21u);
  EXPECT_TRUE(ours.isRecordLocked(21));
  ASSERT_TRUE(ours.fieldPut(u"CODICE", QStringLiteral("0000000777")).ok());
  ASSERT_TRUE(ours.fieldPut(u"TIPODOC", QStringLiteral("AAABBBCCC")).ok());
  ASSERT_TRUE(ours.fieldPut(u"NOTA", QStringLiteral("nota del nuovo")).ok());
  EXPECT_EQ(theirs.recCount().value(), 20u);
  EXPECT_TRUE(inDoubt().empty());

  ASSERT_TRUE(theirs.append().ok());
  ASSERT_TRUE(theirs.fieldPut(u"CODICE", QStringLiteral("0000000888")).ok());
  ASSERT_TRUE(theirs.commit().ok());
  ASSERT_TRUE(theirs.unlockAll().ok());

  // The next number is locked elsewhere: the commit fails, the record waits.
  const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(locks::tryLock(fd, locks::recordLockOffset(22), 1, locks::Mode::Exclusive).ok());
  EXPECT_FALSE(ours.commit().ok());
  EXPECT_EQ(theirs.recCount().value(), 21u);
  EXPECT_EQ(ours.fieldGet(u"CODICE").value().toString(), QStringLiteral("0000000777"));
  locks::unlock(fd, locks::recordLockOffset(22), 1);
  ::close(fd);

  const Status committed = ours.commit();
  ASSERT_TRUE(committed.ok()) << committed.message().toStdString();
  EXPECT_EQ(ours.recNo(), 22u);
  EXPECT_TRUE(ours.isRecordLocked(22));
  ASSERT_TRUE(ours.unlockAll().ok());
  EXPECT_TRUE(inDoubt().empty());
  ASSERT_TRUE(theirs.setOrder(u"Name").ok());
  ASSERT_TRUE(theirs.seek(Value(QStringLiteral("0000000777"))).valueOr(false));
  EXPECT_EQ(theirs.recNo(), 22u);
  EXPECT_FALSE(theirs.deleted());
  EXPECT_EQ(theirs.fieldGet(u"NOTA").value().toString(), QStringLiteral("nota del nuovo"));
  expectOrdersMatchRecords(theirs);

  // Dropped before its write: nothing reaches the file.
  ASSERT_TRUE(ours.appendOnCommit().ok());
  ASSERT_TRUE(ours.fieldPut(u"CODICE", QStringLiteral("0000000999")).ok());
  ours.dropHeldWrites();
  EXPECT_TRUE(ours.eof());
  ASSERT_TRUE(ours.commit().ok());
  ASSERT_TRUE(ours.close().ok());
  EXPECT_EQ(theirs.recCount().value(), 22u);
  EXPECT_TRUE(inDoubt().empty());
}

// A run of appends: one append span for all, keys and journal written once;
// a writer that dies at any step of it leaves either none of the run or all
// of it counted, every counted record found by its keys once the next opener
// has repaired what the journal names.
TEST_F(OrderSetTest, ARunOfAppendsCostsAboutOneAppendAndAWriterDyingAtAnyStepLeavesItWholeOrAbsent) {
  fillAndIndex(20, 5);
  const auto appendRun = [](DataServer& server, int first, bool noted) {
    server.startAppendBatch();
    for (int i = 0; i < 3; ++i) {
      const QString code = QStringLiteral("%1").arg(first + i, 10, 10, QLatin1Char('0'));
      if (!server.appendOnCommit().ok() || !server.fieldPut(u"CODICE", code).ok() ||
          !server.fieldPut(u"TIPODOC", QStringLiteral("AAABBBCCC")).ok() ||
          (noted && !server.fieldPut(u"NOTA", QStringLiteral("nota ") + code).ok()) || !server.commit().ok())
        return Status(StatusCode::IoError, QStringLiteral("not filled"));
    }
    EXPECT_EQ(server.appendBatchSize(), 3);
    const Status written = server.writeAppendBatch();
    return written.ok() ? server.unlockAll() : written;
  };
  const auto calls = [](DataServer& server) { return server.ioCounts() + server.orders().ioCounts(); };
  {
    DataServer run;
    ASSERT_TRUE(run.open(path_, {.shared = true}).ok());
    const auto appendOne = [&](const QString& code) {
      ASSERT_TRUE(run.appendOnCommit().ok());
      ASSERT_TRUE(run.fieldPut(u"CODICE", code).ok());
      ASSERT_TRUE(run.commit().ok());
      ASSERT_TRUE(run.unlockAll().ok());
    };
    appendOne(QStringLiteral("0000000699"));  // the pages the appends change are read
    IoCounts before = calls(run);
    appendOne(QStringLiteral("0000000700"));
    const IoCounts one = calls(run) - before;
    before = calls(run);
    ASSERT_TRUE(appendRun(run, 701, false).ok());
    const IoCounts three = calls(run) - before;
    // Three rows cost what one does.
    EXPECT_EQ(three.calls(), one.calls());
    EXPECT_EQ(three.writeCalls, one.writeCalls);
    EXPECT_EQ(run.recNo(), 25u);
    EXPECT_FALSE(run.isRecordLocked(23));
    EXPECT_TRUE(recordsInDoubt("dOCUMENT.CDX").empty());
    expectOrdersMatchRecords(run);
    ASSERT_TRUE(run.setOrder(u"Name").ok());
    for (const char* code : {"0000000701", "0000000702", "0000000703"})
      EXPECT_TRUE(run.seek(Value(QString::fromLatin1(code))).valueOr(false)) << code;
  }

  const QStringList files = {path_, dir_.filePath("dOCUMENT.CDX"), dir_.filePath("Document.fpt")};
  std::vector<QByteArray> start;
  for (const QString& file : files) start.push_back(testsupport::readFile(file));
  static int stopAt = 0;
  static int seen = 0;
  for (stopAt = 1;; ++stopAt) {
    SCOPED_TRACE(stopAt);
    for (qsizetype i = 0; i < files.size(); ++i) ASSERT_TRUE(testsupport::writeFile(files[i], start[i]));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DataServer writer;
      if (!writer.open(path_, {.shared = true}).ok()) ::_exit(2);
      seen = 0;
      setWriteCheckpoint([](const char*) {
        if (++seen == stopAt) ::raise(SIGKILL);
      });
      ::_exit(appendRun(writer, 801, true).ok() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool finished = WIFEXITED(status);
    if (finished) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    DataServer opener;
    ASSERT_TRUE(opener.open(path_, {.shared = true}).ok());
    EXPECT_TRUE(opener.ordersInStep());
    const std::uint32_t count = opener.recCount().value();
    ASSERT_TRUE(count == 25u || count == 28u) << count;
    if (finished) {
      EXPECT_EQ(count, 28u);
    }
    expectOrdersMatchRecords(opener);
    if (finished) break;
  }
  EXPECT_GT(stopAt, 3);
}

// A listener that, told of a write to come after the orders locked the
// index for it, tries another write of the same table (as something run
// during a lock wait might): that write is refused and heard by nobody; the
// outer one, a rewrite or an append, stores its record once, with its keys
// right in every order and nothing left in doubt.
TEST_F(OrderSetTest, AWriteOfTheTableBegunInsideOneOfItsWritesIsRefused) {
  fillAndIndex(20, 11);
  class Reentering : public RecordListener {
   public:
    std::function<Status(Table&)> write;
    Status refusal;
    int before = 0, after = 0;
    Status beforeRecordWrite(Table& table, std::uint32_t, QByteArrayView, QByteArrayView) override {
      if (before++ == 0) refusal = write(table);
      return {};
    }
    Status afterRecordWrite(Table&, std::uint32_t, QByteArrayView, QByteArrayView) override {
      ++after;
      return {};
    }
  };
  const QString innerCode = QStringLiteral("0000000666");
  const std::pair<const char*, std::function<Status(Table&)>> inners[] = {
      {"commit", [](Table& t) { return t.commit(); }},
      {"goTo", [](Table& t) { return t.goTo(1); }},
      {"replace and commit",
       [&](Table& t) {
         const Status put = t.fieldPut(u"CODICE", innerCode);
         return put.ok() ? t.commit() : put;
       }},
      {"append", [](Table& t) { return t.append(); }},
  };
  std::uint32_t count = 20;
  int run = 0;
  for (const bool append : {false, true}) {
    for (const auto& [name, write] : inners) {
      SCOPED_TRACE(std::string(append ? "append, " : "rewrite, ") + name);
      DataServer server;
      ASSERT_TRUE(server.open(path_, {.shared = true}).ok());
      server.setConcurrencyControl(ConcurrencyControl::None);
      Reentering listener;
      listener.write = write;
      // Added after the orders' own listener: told of the write after it.
      server.removeRecordListener(&server.orders());
      server.addRecordListener(&listener);
      server.addRecordListener(&server.orders());
      const std::uint32_t record = append ? ++count : 5;
      if (append)
        ASSERT_TRUE(server.appendOnCommit().ok());
      else
        ASSERT_TRUE(server.goTo(record).ok() && server.lockRecord(record).ok());
      const QString code = QString::number(700 + ++run).rightJustified(10, '0');
      ASSERT_TRUE(server.fieldPut(u"CODICE", code).ok());
      const Status outer = server.commit();
      ASSERT_TRUE(outer.ok()) << outer.message().toStdString();
      EXPECT_EQ(listener.refusal.code(), StatusCode::InvalidArgument)
          << listener.refusal.message().toStdString();
      EXPECT_EQ(listener.before, 1);
      EXPECT_EQ(listener.after, 1);
      EXPECT_EQ(server.recNo(), record);
      EXPECT_EQ(server.recCount().value(), count);
      ASSERT_TRUE(server.unlockAll().ok());
      server.removeRecordListener(&listener);
      EXPECT_TRUE(recordsInDoubt("dOCUMENT.CDX").empty());
      ASSERT_TRUE(server.setOrder(u"Name").ok());
      EXPECT_FALSE(server.seek(Value(innerCode)).valueOr(true));
      ASSERT_TRUE(server.seek(Value(code)).valueOr(false));
      EXPECT_EQ(server.recNo(), record);
      expectOrdersMatchRecords(server);
    }
  }
}

// A padl(alltrim(field)) key is cut from the record's bytes without the
// evaluator: it must give the evaluator's keys byte for byte (the trailing
// +"" keeps the second order of each pair on the evaluator).
TEST_F(OrderSetTest, PaddedTrimmedKeysTakenFromTheBytesEqualTheEvaluatorsKeys) {
  const QString path = dir_.filePath("Chiavi.dbf");
  ASSERT_TRUE(Table::create(path, {{"COLLEGAM", FieldType::Character, 12, 0}}).ok());
  QStringList values = {"", "            ", " 12 ", "7", "  a b  ", "123456789012", "àè ìò", "\t1\t"};
  QByteArray every;  // every byte but NUL, twelve to a record
  for (int b = 1; b < 256; ++b) every.append(char(b));
  for (qsizetype at = 0; at < every.size(); at += 12) values << codepage::fromCp850(every.mid(at, 12));
  DataServer server;
  ASSERT_TRUE(server.open(path, {.shared = false}).ok());
  for (const QString& value : values) {
    ASSERT_TRUE(server.append().ok());
    ASSERT_TRUE(server.fieldPut(u"COLLEGAM", value).ok());
  }
  const char* keys[] = {"padl(alltrim(_FIELD->COLLEGAM),10,'0')", "PADL( ALLTRIM( COLLEGAM ), 4, \"*\" )"};
  int n = 0;
  for (const char* key : keys) {
    for (const QString& text : {QString(key), QString(key) + "+\"\""})
      ASSERT_TRUE(server.createOrder(QStringLiteral("K%1").arg(++n), dir_.filePath("Chiavi"), text).ok())
          << key;
    std::vector<std::pair<std::string, std::uint32_t>> fast, evaluated;
    ASSERT_TRUE(tagEntries(server, n - 1, fast).ok());
    ASSERT_TRUE(tagEntries(server, n, evaluated).ok());
    ASSERT_EQ(fast.size(), values.size());
    EXPECT_EQ(fast, evaluated) << key;
  }
}

// Pages a bag holds back are written when it lets them go: when a new bag
// of a shared table ends its exclusive start, and when a table open
// exclusively closes its bags. A disc that takes none of them is told.
TEST_F(OrderSetTest, HeldIndexPagesThatCannotBeWrittenAreTold) {
  struct Case {
    const char* name;
    bool shared;
    std::function<Status(DataServer&)> letGo;
  };
  const Case cases[] = {
      {"new bag of a shared table", true,
       [&](DataServer& server) {
         return server.createOrder("Name", dir_.filePath("OTHER"), "CODICE", {.custom = true});
       }},
      {"every bag closed", false, [](DataServer& server) { return server.clearIndex(); }},
      {"one bag closed", false,
       [&](DataServer& server) { return server.closeBag(dir_.filePath("dOCUMENT")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(dir_.filePath("dOCUMENT.CDX"));
    QFile::remove(dir_.filePath("OTHER.CDX"));
    DataServer server;
    ASSERT_TRUE(server.open(path_, {.shared = c.shared}).ok());
    if (!c.shared) {
      std::mt19937 random(7);
      createOrders(server);
      for (int i = 0; i < 30; ++i) fillRandom(server, random);
    }
    Status status;
    {
      testsupport::FileSizeLimit full(0);
      status = c.letGo(server);
    }
    EXPECT_EQ(status.code(), StatusCode::IoError) << status.message().toStdString();
  }
}

// A writer killed between its record (written live and counted) and its
// keys, met by an opener whose table holds a count read before that record
// (the open's own, a walk's): the repair reads the count anew under the
// record's lock and keys the record, instead of taking it for one past the
// end and dropping its note with no key in.
TEST_F(OrderSetTest, ARepairOfADeadWritersRecordCountsItWhateverCountWasReadBefore) {
  fillAndIndex(10, 3);
  Table opener;
  ASSERT_TRUE(opener.open(path_, {.shared = true}).ok());
  Table::Walk walk(opener);
  ASSERT_EQ(opener.recCount().value(), 10u);  // the walk's count from now on
  {
    Table writer;
    ASSERT_TRUE(writer.open(path_, {.shared = true}).ok());
    ASSERT_TRUE(writer.appendOnCommit().ok());
    ASSERT_TRUE(writer.fieldPut(u"CODICE", Value("0000000777")).ok());
    ASSERT_TRUE(writer.commit().ok());
    std::unique_ptr<cdx::Bag> bag;
    ASSERT_TRUE(
        cdx::Bag::open(QFile::encodeName(dir_.filePath("dOCUMENT.CDX")).toStdString(), false, nullptr, bag)
            .ok());
    ASSERT_TRUE(bag->noteInDoubt(11).ok());
  }
  OrderSet orders(opener);
  ASSERT_TRUE(orders.openStructural().ok());
  EXPECT_TRUE(orders.indexInStep());
  EXPECT_TRUE(recordsInDoubt("dOCUMENT.CDX").empty());
  ASSERT_TRUE(orders.setOrder(u"Name").ok());
  EXPECT_TRUE(orders.seek(Value("0000000777"), false, false).valueOr(false));
}

// A page of DOCUMENT.CDX overwritten, or one entry of a leaf or of an
// interior page wrong in a page that is whole otherwise: every seek of a
// record's code either finds it or has put the orders out of step, and so
// has a walk over the order, either way, that does not meet every record;
// none misses in silence. Damage in a root page the opener sees. A walk
// goes on past an entry naming record 0, and a seek finds its key along
// the leaves past a damaged interior key.
TEST_F(OrderSetTest, ASeekOnADamagedOrderSaysTheOrdersAreOutOfStep) {
  enum class Page { Root, Middle, Interior };
  struct Case {
    const char* name;
    int rows;
    Page page;
    std::function<void(std::uint8_t* page)> damage;
    bool openerSees;
    int unmet = -1;          // records a walk cannot meet (-1: no claim)
    bool seeksFind = false;  // every seek finds its code
  };
  const auto entriesOverwritten = [](std::uint8_t* page) {
    std::mt19937 random(11);
    for (int i = cdx::kLeafEntries; i < cdx::kLeafEntries + 40; ++i) page[i] = std::uint8_t(random());
  };
  const auto otherRecord = oneEntry([](cdx::Node& leaf, int i) { leaf.recnos()[i] = leaf.recnos()[i + 1]; });
  const auto pastTheEnd = oneEntry([](cdx::Node& leaf, int i) { leaf.recnos()[i] = 1000; });
  const auto recordZero = oneEntry([](cdx::Node& leaf, int i) { leaf.recnos()[i] = 0; });
  // An interior entry's key moved towards a neighbour's, still in order:
  // raised, it leads the keys of the child after it to its own child;
  // lowered, its own child's keys to the child after it.
  const auto interiorRaised = oneEntry([](cdx::Node& node, int i) {
    std::memcpy(node.key(i), node.key(i + 1), 10);
    node.recnos()[i] = node.recnos()[i + 1] - 1;
  });
  const auto interiorLowered = oneEntry([](cdx::Node& node, int i) {
    std::memcpy(node.key(i), node.key(i - 1), 10);
    node.recnos()[i] = node.recnos()[i - 1] + 1;
  });
  const auto keyLowered =
      oneEntry([](cdx::Node& leaf, int i) { std::memcpy(leaf.key(i), leaf.key(i - 1), 10); });
  const auto countLowered = [](std::uint8_t* page) {
    cdx::writeLe16(page + cdx::kNodeKeyCount, std::uint16_t(cdx::readLe16(page + cdx::kNodeKeyCount) - 5));
  };
  const Case cases[] = {
      {"a middle leaf's keys", 900, Page::Middle, keysOverwritten, false},
      {"a middle leaf's entries", 900, Page::Middle, entriesOverwritten, false},
      {"the root leaf's keys", 40, Page::Root, keysOverwritten, true},
      {"an entry naming another record", 900, Page::Middle, otherRecord, false},
      {"an entry naming a record past the end", 900, Page::Middle, pastTheEnd, false},
      {"an entry's key lowered, still in order", 900, Page::Middle, keyLowered, false},
      {"a leaf's key count lowered", 900, Page::Middle, countLowered, false},
      {"an entry naming record 0", 900, Page::Middle, recordZero, false, 1},
      {"an interior key raised, still in order", 900, Page::Interior, interiorRaised, false, 0, true},
      {"an interior key lowered, still in order", 900, Page::Interior, interiorLowered, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(path_);
    QFile::remove(dir_.filePath("Document.fpt"));  // a new table takes no memo file there
    QFile::remove(dir_.filePath("dOCUMENT.CDX"));
    ASSERT_TRUE(Table::create(path_, kFields).ok());
    fillAndIndex(c.rows, 5);
    const QString bagPath = dir_.filePath("dOCUMENT.CDX");
    const NamePages pages = namePages(c.page == Page::Root ? 0 : std::uint64_t(c.rows / 2));
    ASSERT_EQ(pages.leafIsRoot, c.page == Page::Root);
    const std::uint32_t offset = c.page == Page::Interior ? pages.root : pages.leaf;
    QByteArray bytes = testsupport::readFile(bagPath);
    c.damage(reinterpret_cast<std::uint8_t*>(bytes.data()) + offset);
    ASSERT_TRUE(testsupport::writeFile(bagPath, bytes));

    DataServer server;
    ASSERT_TRUE(server.open(path_, {.shared = true}).ok());
    EXPECT_EQ(server.ordersInStep(), !c.openerSees);
    ASSERT_TRUE(server.setOrder(u"Name").ok());
    QStringList codes;
    for (std::uint32_t r = 1; r <= std::uint32_t(c.rows); ++r) {
      ASSERT_TRUE(server.Table::goTo(r).ok());
      codes << server.fieldGet(u"CODICE").valueOr(Value()).toString();
    }
    int silentMisses = 0, misses = 0;
    for (const QString& code : codes) {
      const Result<bool> found = server.seek(Value(code));
      if (found.ok() && !found.value() && server.ordersInStep()) ++silentMisses;
      if (!found.valueOr(false)) ++misses;
    }
    EXPECT_EQ(silentMisses, 0);
    if (c.seeksFind) {
      EXPECT_EQ(misses, 0);
    }
    EXPECT_FALSE(server.ordersInStep());
    // Marked beside the index for every later opener.
    EXPECT_EQ(server.orders().damagedBags(), QStringList{bagPath});
    EXPECT_TRUE(QFile::exists(bagPath + ".damaged"));

    for (const bool down : {true, false}) {
      SCOPED_TRACE(down ? "walked down" : "walked up");
      DataServer walker;
      ASSERT_TRUE(walker.open(path_, {.shared = true}).ok());
      EXPECT_FALSE(walker.ordersInStep());
      ASSERT_TRUE(walker.setOrder(u"Name").ok());
      std::set<std::uint32_t> met;
      for (Status s = down ? walker.goTop() : walker.goBottom(); s.ok() && !walker.eof() && !walker.bof();
           s = walker.skip(down ? 1 : -1))
        met.insert(walker.recNo());
      EXPECT_TRUE(met.size() == std::size_t(c.rows) || !walker.ordersInStep()) << met.size();
      if (c.unmet >= 0) {
        EXPECT_EQ(met.size(), std::size_t(c.rows - c.unmet));
      }
      EXPECT_TRUE(walker.close().ok());
    }
    EXPECT_TRUE(server.close().ok());

    // The orders built anew, the damaged pages left aside.
    {
      DataServer fixer;
      openExclusive(fixer);
      ASSERT_TRUE(fixer.reindex().ok());
    }
    DataServer mended;
    ASSERT_TRUE(mended.open(path_, {.shared = true}).ok());
    ASSERT_TRUE(mended.setOrder(u"Name").ok());
    for (const QString& code : codes)
      EXPECT_TRUE(mended.seek(Value(code)).valueOr(false)) << code.toStdString();
    EXPECT_TRUE(mended.ordersInStep());
    EXPECT_FALSE(QFile::exists(bagPath + ".damaged"));
  }
}

// A record met under another record's entry is damage also when its own
// entry lies in a page that cannot be read: the seek that met it says so.
TEST_F(OrderSetTest, ARecordUnderAnotherEntryWhoseOwnPageIsDamagedIsDamage) {
  fillAndIndex(900, 5);
  const QString bagPath = dir_.filePath("dOCUMENT.CDX");
  const NamePages pages = namePages(450);
  ASSERT_NE(pages.leaf, pages.lastLeaf);
  QByteArray bytes = testsupport::readFile(bagPath);
  auto* file = reinterpret_cast<std::uint8_t*>(bytes.data());
  std::string code;
  oneEntry([&](cdx::Node& leaf, int i) {
    code.assign(reinterpret_cast<const char*>(leaf.key(i)), 10);
    leaf.recnos()[i] = pages.lastLeafFirst;
  })(file + pages.leaf);
  keysOverwritten(file + pages.lastLeaf);
  ASSERT_TRUE(testsupport::writeFile(bagPath, bytes));

  DataServer server;
  ASSERT_TRUE(server.open(path_, {.shared = true}).ok());
  ASSERT_TRUE(server.setOrder(u"Name").ok());
  EXPECT_TRUE(server.ordersInStep());
  EXPECT_FALSE(server.seek(Value(QString::fromStdString(code))).valueOr(true));
  EXPECT_FALSE(server.ordersInStep());
}

// Random damage to the documents index, 1 to 12 bytes changed past its file
// header in each of many copies: in every order, a seek of each record's
// key finds it or has put the orders out of step, and so has a walk, either
// way, that does not meet every record. None loses a record in silence.
TEST_F(OrderSetTest, RandomIndexDamageLosesNoRecordInSilence) {
  constexpr std::uint32_t kRows = 300;
  constexpr int kDamagedCopies = 150;
  fillAndIndex(int(kRows), 3);
  const QString bagPath = dir_.filePath("dOCUMENT.CDX");
  const QByteArray whole = testsupport::readFile(bagPath);
  std::mt19937 random(7);
  for (int copy = 0; copy < kDamagedCopies; ++copy) {
    QByteArray bytes = whole;
    std::string changed;
    for (int n = 1 + int(random() % 12); n > 0; --n) {
      const auto at =
          qsizetype(cdx::kTagHeaderSize + random() % std::uint32_t(bytes.size() - cdx::kTagHeaderSize));
      bytes[at] = char(bytes[at] ^ char(1 + random() % 255));
      changed += ' ' + std::to_string(at);
    }
    SCOPED_TRACE("bytes changed at" + changed);
    ASSERT_TRUE(testsupport::writeFile(bagPath, bytes));
    // Each copy is damaged afresh: the mark the last one left goes with it.
    ASSERT_TRUE(damage::unmark(bagPath).ok());
    for (int n = 1; n <= int(std::size(kOrders)); ++n) {
      SCOPED_TRACE(kOrders[n - 1].tag);
      DataServer seeker, down, up;
      bool selected = true;
      for (DataServer* opened : {&seeker, &down, &up})
        selected = selected && opened->open(path_, {.shared = true}).ok() && opened->setOrder(n).ok();
      if (!selected) continue;  // an order that cannot be selected says so
      for (std::uint32_t r = 1; r <= kRows; ++r) {
        ASSERT_TRUE(seeker.Table::goTo(r).ok());
        const Result<Value> key = seeker.keyValue();
        if (!key.ok()) continue;  // a key expression damaged in the tag's header says so
        const Result<bool> found = seeker.seek(key.value());
        EXPECT_TRUE(!found.ok() || found.value() || !seeker.ordersInStep()) << "record " << r;
      }
      for (DataServer* walker : {&down, &up}) {
        const bool forward = walker == &down;
        std::set<std::uint32_t> met;
        Status s = forward ? walker->goTop() : walker->goBottom();
        for (std::uint32_t steps = 0; s.ok() && !walker->eof() && !walker->bof() && steps < 2 * kRows;
             s = walker->skip(forward ? 1 : -1), ++steps)
          met.insert(walker->recNo());
        EXPECT_TRUE(!s.ok() || met.size() == kRows || !walker->ordersInStep())
            << (forward ? "down: " : "up: ") << met.size();
      }
    }
  }
}

// The damage one opener met reaches the next through a mark beside the
// index, which another station's opener learns from the listing of the
// folder its start-up makes: its orders are out of step from the open
// until they are built anew, which takes the mark away. The index file
// keeps its bytes. An opener of the program's read-only files (an archive
// disc) leaves no mark; a table opened read-only over a folder it may
// write (a lookup) leaves one like any other.
TEST_F(OrderSetTest, DamageIsMarkedBesideTheIndexForTheNextOpenerUntilTheOrdersAreBuiltAnew) {
  fillAndIndex(40, 3);
  const QString bagPath = dir_.filePath("dOCUMENT.CDX");
  const QString mark = bagPath + ".damaged";
  // Another station's mark, found by the listing.
  ASSERT_TRUE(testsupport::writeFile(mark, {}));
  (void)files::listedAnew(dir_.path());
  const QByteArray bytes = testsupport::readFile(bagPath);
  {
    DataServer opener;
    ASSERT_TRUE(opener.open(path_, {.shared = true, .readOnly = true}).ok());
    EXPECT_FALSE(opener.ordersInStep());
    EXPECT_EQ(opener.orders().damagedBags(), QStringList{bagPath});
    EXPECT_TRUE(opener.orders().bagsInDoubt().isEmpty());
  }
  {
    DataServer fixer;
    openExclusive(fixer);
    ASSERT_TRUE(fixer.reindex().ok());
    EXPECT_TRUE(fixer.ordersInStep());
  }
  EXPECT_FALSE(QFile::exists(mark));
  EXPECT_EQ(testsupport::readFile(bagPath).size(), bytes.size());

  // The root leaf of "Name" overwritten: every opener meets it.
  std::uint32_t root = 0;
  {
    std::unique_ptr<cdx::Bag> bag;
    ASSERT_TRUE(cdx::Bag::open(QFile::encodeName(bagPath).toStdString(), true, nullptr, bag).ok());
    root = bag->tag(bag->orderOf("Name"))->header().root;
  }
  QByteArray damaged = testsupport::readFile(bagPath);
  auto* page = reinterpret_cast<std::uint8_t*>(damaged.data()) + root;
  const int entriesEnd =
      cdx::kLeafEntries + cdx::readLe16(page + cdx::kNodeKeyCount) * page[cdx::kLeafEntryBytes];
  std::memset(page + entriesEnd, 'Z', cdx::kPageSize - entriesEnd);
  ASSERT_TRUE(testsupport::writeFile(bagPath, damaged));
  cdx::Bag::dropKeptPages();
  {
    settings().readOnlyFiles = true;
    DataServer reader;
    const Status opened = reader.open(path_, {.shared = true, .readOnly = true});
    settings().readOnlyFiles = false;
    ASSERT_TRUE(opened.ok());
    EXPECT_FALSE(reader.ordersInStep());
  }
  EXPECT_FALSE(QFile::exists(mark));
  {
    DataServer lookup;
    ASSERT_TRUE(lookup.open(path_, {.shared = true, .readOnly = true}).ok());
    EXPECT_FALSE(lookup.ordersInStep());
  }
  EXPECT_TRUE(QFile::exists(mark));
  ASSERT_TRUE(damage::unmark(bagPath).ok());
  {
    DataServer writer;
    ASSERT_TRUE(writer.open(path_, {.shared = true}).ok());
    EXPECT_FALSE(writer.ordersInStep());
  }
  EXPECT_TRUE(QFile::exists(mark));
  EXPECT_EQ(testsupport::readFile(bagPath), damaged);
  DataServer next;
  ASSERT_TRUE(next.open(path_, {.shared = true}).ok());
  EXPECT_EQ(next.orders().damagedBags(), QStringList{bagPath});
}

// An index that cannot be read, its list of orders or an order's root
// damaged: the table opens all the same, the index named out of step and
// marked beside it, and no record is written, new or changed, until the
// orders are built anew: each write is refused before any byte of it
// reaches the table, so that no record goes without its keys in silence.
TEST_F(OrderSetTest, AnIndexThatCannotBeReadRefusesEveryWriteUntilItsOrdersAreBuiltAnew) {
  const QString bagPath = dir_.filePath("dOCUMENT.CDX");
  struct Case {
    const char* what;
    bool orderList;  // else the root of its first order, Name
    int ordersLeft;
  } const cases[] = {
      {"the list of orders", true, 0},
      {"the root of an order", false, int(std::size(kOrders))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(path_);
    QFile::remove(dir_.filePath("Document.fpt"));  // a new table takes no memo file there
    QFile::remove(bagPath);
    ASSERT_TRUE(damage::unmark(bagPath).ok());
    ASSERT_TRUE(Table::create(path_, kFields).ok());
    fillAndIndex(40, 5);
    ASSERT_TRUE(testsupport::damageIndexPage(
        bagPath, c.orderList ? testsupport::IndexPage::OrderList : testsupport::IndexPage::FirstOrderRoot));
    const QByteArray records = testsupport::readFile(path_);

    DataServer server;
    ASSERT_TRUE(server.open(path_, {.shared = true}).ok());
    EXPECT_EQ(server.orders().orderCount(), c.ordersLeft);
    EXPECT_FALSE(server.ordersInStep());
    EXPECT_EQ(server.orders().damagedBags(), QStringList{bagPath});
    EXPECT_EQ(server.orders().unreadableBags(), QStringList{bagPath});
    EXPECT_TRUE(QFile::exists(bagPath + ".damaged"));
    const Status appended = server.append();
    EXPECT_EQ(appended.code(), StatusCode::Corrupt);
    EXPECT_TRUE(appended.message().contains(bagPath)) << appended.message().toStdString();
    ASSERT_TRUE(server.Table::goTo(3).ok());
    ASSERT_TRUE(server.lockRecord(3).ok());
    ASSERT_TRUE(server.fieldPut(u"CODICE", QStringLiteral("CHANGED")).ok());
    EXPECT_EQ(server.commit().code(), StatusCode::Corrupt);
    server.dropChanges();
    EXPECT_EQ(testsupport::readFile(path_), records);
    EXPECT_TRUE(server.close().ok());

    // Built anew: written, every key found.
    DataServer fixer;
    openExclusive(fixer);
    ASSERT_TRUE(fixer.clearIndex().ok());
    ASSERT_TRUE(QFile::remove(bagPath));
    createOrders(fixer);
    EXPECT_TRUE(fixer.ordersInStep());
    ASSERT_TRUE(fixer.append().ok());
    ASSERT_TRUE(fixer.fieldPut(u"CODICE", QStringLiteral("ADDED")).ok());
    ASSERT_TRUE(fixer.commit().ok());
    expectOrdersMatchRecords(fixer);
  }
}

// A category listed by code with a date filter walks only the records that
// the order by date keeps from that date on, code by code; they narrow the
// walk only while the index is as they were read from: a record another
// object (another station) changes to qualify is listed at once.
TEST_F(OrderSetTest, RunMembersNarrowTheWalkOnlyWhileTheIndexIsUnchanged) {
  fillAndIndex(400, 7);
  const Date from = Date::fromJulian(2451025);
  DataServer reader, writer;
  ASSERT_TRUE(reader.open(path_, {.shared = true}).ok());
  ASSERT_TRUE(writer.open(path_, {.shared = true}).ok());
  ASSERT_TRUE(reader.setOrder(u"TIPO").ok());
  reader.setScopeTop(Value("AAA"));
  reader.setScopeBottom(Value("AAA"));
  reader.setFilter(Condition([from](const Navigator& record) {
    return record.fieldGet(u"SCADENZA").valueOr(Value()).toDate() >= from;
  }));
  const auto listed = [&reader] {
    std::vector<std::uint32_t> rows;
    for (Status s = reader.goTop(); s.ok() && !reader.eof(); s = reader.skip(1))
      rows.push_back(reader.recNo());
    return rows;
  };
  const std::vector<std::uint32_t> expected = listed();
  ASSERT_GT(expected.size(), 20u);
  int tipo2 = 0;
  for (int n = 1; n <= reader.orders().orderCount(); ++n)
    if (reader.orders().orderName(n) == "TIPO2") tipo2 = n;

  ASSERT_TRUE(reader.orders().keepRunMembers(tipo2, Value("AAA"), 6, Value(from.dtos()), 100000).ok());
  EXPECT_EQ(reader.orders().runMembers().value(), std::optional(expected.size()));
  EXPECT_EQ(listed(), expected);
  EXPECT_FALSE(reader.orders().keepRunMembers(tipo2, Value("AAA"), 6, Value(from.dtos()), 10).ok());
  ASSERT_TRUE(reader.orders().keepRunMembers(tipo2, Value("AAA"), 6, Value(from.dtos()), 100000).ok());

  // An AAA record dated before `from` moved past it by the other object.
  std::uint32_t moved = 0;
  for (std::uint32_t r = 1; r <= 400 && !moved; ++r) {
    ASSERT_TRUE(writer.goTo(r).ok());
    if (writer.fieldGet(u"TIPODOC").value().toString().startsWith("AAA") &&
        writer.fieldGet(u"SCADENZA").value().toDate() < from)
      moved = r;
  }
  ASSERT_NE(moved, 0u);
  ASSERT_TRUE(writer.lockRecord(moved).ok());
  ASSERT_TRUE(writer.fieldPut(u"SCADENZA", Value(from)).ok());
  ASSERT_TRUE(writer.commit().ok());
  ASSERT_TRUE(writer.unlockAll().ok());
  const std::vector<std::uint32_t> after = listed();
  EXPECT_EQ(after.size(), expected.size() + 1);
  EXPECT_NE(std::find(after.begin(), after.end(), moved), after.end());
  EXPECT_EQ(reader.orders().runMembers().value(), std::nullopt);
}

// A search's hits narrowed to an order's scope: the hits whose keys the scope
// admits, by record number, whether the scope ends inside a leaf, runs to the
// tag's last entry or admits nothing; the record filter made of them then
// walks them in key order, and hits handed in any order, with repeats, are
// the same filter.
TEST_F(OrderSetTest, HitsKeptWithinTheScopeAreThoseWhoseKeysItAdmits) {
  fillAndIndex(1500, 11);
  DataServer server;
  ASSERT_TRUE(server.open(path_, {.shared = true}).ok());
  ASSERT_TRUE(server.setOrder(u"TIPO").ok());
  const auto count = server.recCount().value();
  std::map<std::uint32_t, std::string> keys;
  for (std::uint32_t r = 1; r <= count; ++r) {
    ASSERT_TRUE(server.Table::goTo(r).ok());
    keys[r] = server.keyValue().value().toString().toStdString();
  }
  std::mt19937 random(3);
  std::vector<std::uint32_t> many, few;
  for (std::uint32_t r = 1; r <= count; ++r) {
    if (random() % 3 == 0) many.push_back(r);
    if (random() % 100 == 0) few.push_back(r);
  }
  std::vector<std::uint32_t> every(count);
  std::iota(every.begin(), every.end(), 1u);
  struct Case {
    const char* top;
    const char* bottom;
  };
  const Case scopes[] = {
      {"AAABBBCCC", "AAABBBCCC"},  // the first kind: ends inside a leaf
      {"AAABBB", "AAABBB"},        // two kinds
      {"AAAEEEFFF", "AAAEEEFFF"},  // between others
      {"ZZZ", "ZZZ"},              // to the tag's last entry
      {"AAAB", "AAAE"},            // top and bottom apart
      {"QQQ", "QQQ"},              // no key
      {nullptr, "AAABBBDDD"},      // a bottom alone
  };
  for (const Case& scope : scopes) {
    server.clearScope();
    if (scope.top) server.setScopeTop(QString(scope.top));
    if (scope.bottom) server.setScopeBottom(QString(scope.bottom));
    for (const std::vector<std::uint32_t>* hits : {&many, &few, &every}) {
      const std::string label = std::string(scope.top ? scope.top : "-") + ".." + scope.bottom + ", " +
                                std::to_string(hits->size());
      std::vector<std::pair<std::string, std::uint32_t>> inScope;
      for (const std::uint32_t r : *hits) {
        const std::string& key = keys[r];
        if (scope.top && key.compare(0, std::strlen(scope.top), scope.top) < 0) continue;
        if (key.compare(0, std::strlen(scope.bottom), scope.bottom) > 0) continue;
        inScope.emplace_back(key, r);
      }
      std::vector<std::uint32_t> expected;
      for (const auto& entry : inScope) expected.push_back(entry.second);
      std::sort(inScope.begin(), inScope.end());
      std::vector<std::uint32_t> walkOrder;
      for (const auto& entry : inScope) walkOrder.push_back(entry.second);

      std::vector<std::uint32_t> kept = *hits;
      ASSERT_TRUE(server.orders().keepWithinScope(kept).ok()) << label;
      EXPECT_EQ(kept, expected) << label;
      std::vector<std::uint32_t> shuffled = kept;
      if (!shuffled.empty()) shuffled.push_back(shuffled.front());
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      for (const std::vector<std::uint32_t>& filter : {kept, shuffled}) {
        server.setRecordFilter(filter);
        std::vector<std::uint32_t> walked;
        for (Status s = server.goTop(); s.ok() && !server.eof(); s = server.skip(1))
          walked.push_back(server.recNo());
        EXPECT_EQ(walked, walkOrder) << label << (&filter == &kept ? "" : ", shuffled");
      }
      server.clearRecordFilter();
    }
  }
}
