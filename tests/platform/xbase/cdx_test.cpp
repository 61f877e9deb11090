// CDX pages, tags and bags: round trips, tree maintenance against a sorted
// reference, Perl XBase's index_dump as independent reader, damaged files
// and a writer and a reader in two processes.

#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/order_walk.h"
#include "platform/xbase/settings.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace xbase::cdx;

namespace {

using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

std::vector<std::uint8_t> keysOf(const Node& node) {
  return {node.key(0), node.key(node.count())};
}

std::vector<std::uint32_t> recnosOf(const Node& node) {
  return {node.recnos(), node.recnos() + node.count()};
}

std::string numberKey(double value) {
  std::string key(8, '\0');
  encodeNumberKey(value, reinterpret_cast<std::uint8_t*>(key.data()));
  return key;
}

std::string padded(const std::string& text, int length) {
  std::string key = text.substr(0, length);
  key.resize(length, ' ');
  return key;
}

KeyType typeFromExpression(const std::string& expression) {
  if (expression.rfind("NUM", 0) == 0) return KeyType::Numeric;
  if (expression.rfind("DATE", 0) == 0) return KeyType::Date;
  return KeyType::Character;
}

class CdxBagTest : public ::testing::Test {
 protected:
  std::string path(const char* name = "test.cdx") const { return dir_.filePath(name).toStdString(); }

  std::unique_ptr<Bag> createBag(const char* name = "test.cdx") {
    std::unique_ptr<Bag> bag;
    EXPECT_TRUE(Bag::create(path(name), typeFromExpression, bag).ok());
    return bag;
  }
  std::unique_ptr<Bag> openBag(const char* name = "test.cdx") {
    std::unique_ptr<Bag> bag;
    const xbase::Status s = Bag::open(path(name), false, typeFromExpression, bag);
    EXPECT_TRUE(s.ok()) << s.message().toStdString();
    return bag;
  }
  Tag* addTag(Bag& bag, const std::string& name, const std::string& expression, int keyLength, KeyType type) {
    BagWriteLock lock(bag);
    Tag* tag = nullptr;
    EXPECT_TRUE(bag.addTag(name, expression, "", keyLength, type, tag).ok());
    EXPECT_TRUE(lock.finish().ok());
    return tag;
  }
  static void buildSorted(Bag& bag, Tag& tag, Entries entries) {
    std::sort(entries.begin(), entries.end());
    std::string keys;
    std::vector<std::uint32_t> recnos;
    for (auto& [k, r] : entries) {
      keys += k;
      recnos.push_back(r);
    }
    BagWriteLock lock(bag);
    ASSERT_TRUE(tag.build(bytes(keys), recnos.data(), recnos.size()).ok());
    ASSERT_TRUE(lock.finish().ok());
  }
  static Entries readAll(Bag& bag, Tag& tag) {
    BagReadLock lock(bag);
    Entries out;
    const xbase::Status s = tag.readAll(out);
    EXPECT_TRUE(s.ok()) << s.message().toStdString();
    return out;
  }
  static int depth(Bag& bag, Tag& tag) {
    BagReadLock lock(bag);
    int levels = 0;
    EXPECT_TRUE(tag.depth(levels).ok());
    return levels;
  }

  QTemporaryDir dir_;
};

// What index_dump prints for a tag: "key recno" per line; character keys
// without their trailing blanks, numeric keys as numbers.
std::vector<std::string> indexDump(const std::string& file, const std::string& tag, const char* type) {
  auto result = testsupport::runCommand(
      "index_dump", {"--type", type, QString::fromStdString(file), QString::fromStdString(tag)});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  std::vector<std::string> lines;
  for (const QString& line : result.out.split('\n', Qt::SkipEmptyParts)) lines.push_back(line.toStdString());
  return lines;
}

std::vector<std::string> expectedDump(const Entries& entries, KeyType type) {
  std::vector<std::string> lines;
  char buffer[64];
  for (auto& [key, recno] : entries) {
    if (type == KeyType::Character) {
      lines.push_back(key.substr(0, key.find_last_not_of(' ') + 1) + " " + std::to_string(recno));
    } else {
      std::snprintf(buffer, sizeof buffer, "%.15g %u", decodeNumberKey(bytes(key)), recno);
      lines.push_back(buffer);
    }
  }
  return lines;
}

}  // namespace

TEST(CdxPage, NumberKeysSortAsBytesAndRoundTrip) {
  const double values[] = {-1e300, -12345.5, -1, -0.25, 0, 0.25, 1, 2, 10, 12345.5, 2461000, 1e300};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(decodeNumberKey(bytes(numberKey(values[i]))), values[i]);
    if (i > 0) {
      EXPECT_LT(numberKey(values[i - 1]), numberKey(values[i])) << values[i];
    }
  }
  EXPECT_EQ(numberKey(-0.0), numberKey(0.0));
}

TEST(CdxPage, LeafAndInteriorRoundTrip) {
  std::mt19937 random(7);
  for (int keyLength : {1, 6, 10, 16, 17, 19, 32, 33, 240}) {
    for (std::uint8_t fill : {std::uint8_t(' '), std::uint8_t(0)}) {
      Node leaf;
      leaf.attributes = kAttrLeaf;
      leaf.keyLength = keyLength;
      leaf.left = 1024;
      leaf.right = kNoPage;
      std::vector<std::string> keys;
      for (int i = 0; i < 40; ++i) {
        std::string key(keyLength, char(fill));
        const int used = random() % (keyLength + 1);
        for (int j = 0; j < used; ++j) key[j] = "AB \x01\xff"[random() % 5];
        keys.push_back(key);
      }
      std::sort(keys.begin(), keys.end());
      for (auto& key : keys) {
        Node trial = leaf;
        trial.insert(trial.count(), bytes(key), std::uint32_t(random() % 5000000));
        if (leafBytesNeeded(trial, fill) > kPageSize) break;
        leaf = trial;
      }
      std::uint8_t page[kPageSize];
      ASSERT_TRUE(encodeNode(leaf, fill, page));
      Node back;
      ASSERT_TRUE(decodeNode(page, 1536, keyLength, fill, back).ok());
      EXPECT_EQ(keysOf(back), keysOf(leaf)) << keyLength;
      EXPECT_EQ(recnosOf(back), recnosOf(leaf));
      EXPECT_EQ(back.left, 1024u);
      EXPECT_EQ(back.right, kNoPage);

      Node interior;
      interior.keyLength = keyLength;
      for (int i = 0; i < interiorCapacity(keyLength); ++i)
        interior.insert(i, bytes(keys[i % keys.size()]), i + 1, 512 * (i + 3));
      ASSERT_TRUE(encodeNode(interior, fill, page));
      ASSERT_TRUE(decodeNode(page, 2048, keyLength, fill, back).ok());
      EXPECT_EQ(keysOf(back), keysOf(interior));
      EXPECT_EQ(back.children, interior.children);
      interior.insert(0, bytes(keys[0]), 1, 512);
      EXPECT_FALSE(encodeNode(interior, fill, page));
    }
  }
}

// The room a leaf needs and its largest record number, as kept through its
// changes, are those counted afresh.
void expectCountsAsFresh(const Node& node, const std::string& what) {
  Node fresh = node;
  fresh.keysChanged();
  EXPECT_EQ(leafBytesNeeded(node, ' '), leafBytesNeeded(fresh, ' ')) << what;
  if (node.largestRecno != 0) {
    EXPECT_EQ(node.largestRecno, *std::max_element(node.recnos(), node.recnos() + node.count())) << what;
  }
}

// A leaf split at any entry, and joined again, counts the room each part
// needs as a fresh count does (the first entry moved loses its shared
// prefix), whether the parts knew their counts or not.
TEST(CdxPage, SplitLeavesCountTheirRoomAsFresh) {
  Node whole;
  whole.attributes = kAttrLeaf;
  whole.keyLength = 12;
  for (int n = 0; n < 60; ++n) {
    char key[24];
    std::snprintf(key, sizeof key, "K%d%-11s", 1000 + n * 7 % 50, n % 4 ? "AB" : "");
    whole.insert(whole.count(), reinterpret_cast<const std::uint8_t*>(key), std::uint32_t(n * 37 % 61 + 1));
  }
  for (int from : {0, 1, 29, 58, 59}) {
    for (bool known : {true, false}) {
      const std::string what = "split at " + std::to_string(from) + (known ? " counted" : " uncounted");
      Node left = whole, right;
      right.attributes = kAttrLeaf;
      right.keyLength = whole.keyLength;
      if (known) (void)leafBytesNeeded(left, ' ');
      left.moveTail(from, right);
      expectCountsAsFresh(left, what);
      expectCountsAsFresh(right, what);
      if (from > 0 && known) (void)leafBytesNeeded(left, ' ');
      right.moveTail(right.count() / 2, left);
      expectCountsAsFresh(left, what + ", joined back");
      expectCountsAsFresh(right, what + ", joined back");
    }
  }
}

// A leaf encoded again after each change, or read and then changed, keeps
// the entries that did not change: its page is byte for byte the one a
// fresh encode writes, and one that no longer fits is refused as a fresh
// encode refuses it.
TEST(CdxPage, ReencodedLeafMatchesFreshEncode) {
  std::mt19937 random(11);
  Node leaf;
  leaf.attributes = kAttrLeaf;
  leaf.keyLength = 12;
  auto keyOf = [](int n) { return std::string("K") + std::to_string(100000 + n) + "      "; };
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  int next = 0;
  const Step steps[] = {
      {"appended at the end", [&] { leaf.insert(leaf.count(), bytes(keyOf(next += 2)), leaf.count() + 1); }},
      {"inserted in the middle",
       [&] { leaf.insert(leaf.count() / 2, bytes(keyOf(int(random() % std::max(1, next)) * 2 + 1)), 7); }},
      {"first erased", [&] { leaf.erase(0); }},
      {"erased in the middle", [&] { leaf.erase(leaf.count() / 2); }},
      {"last erased", [&] { leaf.erase(leaf.count() - 1); }},
      {"recno past the packing", [&] { leaf.insert(leaf.count(), bytes(keyOf(next += 2)), 0x3FFFFFF); }},
      {"key changed in place",
       [&] {
         leaf.key(leaf.count() / 3)[8] = 'Z';
         leaf.keysChanged();
       }},
      {"siblings changed", [&] { leaf.right = 4096; }},
  };
  for (int round = 0; round < 60; ++round) {
    for (const Step& step : steps) {
      if (leaf.count() < 3 && step.what[0] != 'a') continue;
      step.change();
      std::uint8_t again[kPageSize], fresh[kPageSize];
      const Node copy = [&] {
        Node plain = leaf;
        plain.encoded = {};
        return plain;
      }();
      const bool fits = encodeNode(copy, ' ', fresh);
      ASSERT_EQ(encodeNode(leaf, ' ', again, true), fits) << step.what << " round " << round;
      if (!fits) {
        leaf.erase(leaf.count() - 1);
        continue;
      }
      ASSERT_EQ(std::memcmp(again, fresh, kPageSize), 0) << step.what << " round " << round;
      // Now and then the leaf comes from the page as read, as after a cache miss.
      if (round % 3 == 0) {
        ASSERT_TRUE(decodeNode(again, 1536, leaf.keyLength, ' ', leaf, true).ok());
      }
    }
  }
  // A full leaf whose middle keys change so that they no longer fit, and
  // then change back, is written as before.
  std::uint8_t before[kPageSize], after[kPageSize];
  while (encodeNode(leaf, ' ', before, true))
    leaf.insert(leaf.count(), bytes(keyOf(next += 2)), leaf.count() + 1);
  leaf.erase(leaf.count() - 1);
  ASSERT_TRUE(encodeNode(leaf, ' ', before, true));
  const std::vector<std::uint8_t> keys = keysOf(leaf);
  for (int i = leaf.count() / 2; i < leaf.count(); ++i) leaf.key(i)[1] ^= 0x40;
  leaf.keysChanged();
  ASSERT_FALSE(encodeNode(leaf, ' ', after, true));
  std::memcpy(leaf.key(0), keys.data(), keys.size());
  ASSERT_TRUE(encodeNode(leaf, ' ', after, true));
  EXPECT_EQ(std::memcmp(before, after, kPageSize), 0);
}

// A leaf that another program packed with less sharing than ours (a shorter
// shared prefix, trailing blanks stored) reads back whole, and the room a
// change needs is counted as we pack it, not as the page held it.
TEST(CdxPage, LeafPackedLessTightlyReadsAndCountsAsOurs) {
  const std::vector<std::string> keys = {"AB1       ", "AB2       ", "AB2X      ", "AC        ",
                                         "AC  Z     "};
  Node ours;
  ours.attributes = kAttrLeaf;
  ours.keyLength = 10;
  for (std::size_t i = 0; i < keys.size(); ++i) ours.insert(int(i), bytes(keys[i]), std::uint32_t(i + 1));
  std::uint8_t page[kPageSize];
  ASSERT_TRUE(encodeNode(ours, ' ', page));
  const int recnoBits = page[kLeafRecnoBits], countBits = page[kLeafDupBits],
            entryBytes = page[kLeafEntryBytes];
  struct Packing {
    const char* what;
    bool sharePrefix, countTrail;
  } packings[] = {{"no shared prefix", false, true}, {"trailing blanks stored", true, false}};
  for (const Packing& packing : packings) {
    int keyEnd = kPageSize;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      int dup = 0;
      if (packing.sharePrefix && i > 0)
        while (keys[i][dup] == keys[i - 1][dup] && keys[i][dup] != ' ') ++dup;
      const int trail = packing.countTrail ? int(keys[i].size() - keys[i].find_last_not_of(' ') - 1) : 0;
      const int stored = 10 - dup - trail;
      keyEnd -= stored;
      std::memcpy(page + keyEnd, keys[i].data() + dup, stored);
      const std::uint64_t packed =
          (i + 1) | std::uint64_t(dup) << recnoBits | std::uint64_t(trail) << (recnoBits + countBits);
      for (int b = 0; b < entryBytes; ++b)
        page[kLeafEntries + i * entryBytes + b] = std::uint8_t(packed >> (8 * b));
    }
    writeLe16(page + kLeafFreeBytes, std::uint16_t(keyEnd - kLeafEntries - int(keys.size()) * entryBytes));
    for (bool remember : {false, true}) {
      Node back;
      ASSERT_TRUE(decodeNode(page, 1536, 10, ' ', back, remember).ok()) << packing.what;
      EXPECT_EQ(keysOf(back), keysOf(ours)) << packing.what;
      EXPECT_EQ(leafBytesNeeded(back, ' '), leafBytesNeeded(ours, ' ')) << packing.what;
      back.insert(2, bytes(std::string("AB2A      ")), 9);
      Node fresh = back;
      fresh.encoded = {};
      fresh.keysChanged();
      EXPECT_EQ(leafBytesNeeded(back, ' '), leafBytesNeeded(fresh, ' ')) << packing.what;
    }
  }
}

TEST(CdxPage, TagHeaderRoundTrip) {
  TagHeader header;
  header.root = 3072;
  header.changeCounter = 77;
  header.keyLength = 13;
  header.keyExpression = "_FIELD->CODICE+padl(trim(_FIELD->NUMPAGINA),3)";
  header.forExpression = "";
  std::uint8_t data[kTagHeaderSize];
  encodeTagHeader(header, data);
  TagHeader back;
  ASSERT_TRUE(decodeTagHeader(data, back).ok());
  EXPECT_EQ(back.root, 3072u);
  EXPECT_EQ(back.changeCounter, 77u);
  EXPECT_EQ(back.keyLength, 13);
  EXPECT_EQ(back.keyExpression, header.keyExpression);
  EXPECT_EQ(back.forExpression, "");
}

// Damaged pages give an error from decode, never a read past the page.
TEST(CdxPage, DamagedPagesAreRejected) {
  Node leaf;
  leaf.attributes = kAttrLeaf | kAttrRoot;
  leaf.keyLength = 10;
  leaf.insert(0, bytes(std::string("AAAAAAAAAA")), 1);
  std::uint8_t page[kPageSize];
  ASSERT_TRUE(encodeNode(leaf, ' ', page));
  Node out;
  struct Damage {
    const char* what;
    void (*apply)(std::uint8_t*);
  } damages[] = {
      {"key count past the page", [](std::uint8_t* p) { writeLe16(p + kNodeKeyCount, 400); }},
      {"entry size zero", [](std::uint8_t* p) { p[kLeafEntryBytes] = 0; }},
      {"bits beyond the entry", [](std::uint8_t* p) { p[kLeafRecnoBits] = 30; }},
      {"attributes", [](std::uint8_t* p) { writeLe16(p, 9); }},
      {"interior count",
       [](std::uint8_t* p) {
         writeLe16(p, 0);
         writeLe16(p + kNodeKeyCount, 30);
       }},
  };
  for (auto& damage : damages) {
    std::uint8_t copy[kPageSize];
    std::memcpy(copy, page, kPageSize);
    damage.apply(copy);
    EXPECT_FALSE(decodeNode(copy, 1536, 10, ' ', out).ok()) << damage.what;
  }
}

// A leaf decoded with its order checked on the way is refused exactly when
// checkOrder refuses it: leaves of keys that share prefixes, some in
// order, some with a key or a record number out of place (falling, equal,
// or differing only past a shared prefix or in the trailing fill).
TEST(CdxPage, ALeafDecodedInOrderAgreesWithCheckOrder) {
  std::mt19937 random(11);
  int refused = 0, taken = 0;
  for (int keyLength : {1, 6, 10, 17, 33}) {
    for (int round = 0; round < 300; ++round) {
      const std::uint8_t fill = round % 2 ? ' ' : 0;
      std::vector<std::pair<std::string, std::uint32_t>> entries;
      for (int i = 0; i < 12; ++i) {
        std::string key(keyLength, char(fill));
        const int used = random() % (keyLength + 1);
        for (int j = 0; j < used; ++j) key[j] = "AB\x01"[random() % 3];
        entries.emplace_back(key, random() % 4);
      }
      std::sort(entries.begin(), entries.end());
      // Mostly one change that may put an entry out of place.
      const std::size_t at = random() % entries.size();
      switch (random() % 4) {
        case 0: break;
        case 1: entries[at].second = random() % 4; break;
        case 2: std::swap(entries[at], entries[random() % entries.size()]); break;
        case 3: entries[at].first[random() % keyLength] = "AB\x01 "[random() % 4]; break;
      }
      Node leaf;
      leaf.attributes = kAttrLeaf;
      leaf.keyLength = keyLength;
      for (const auto& [key, recno] : entries) leaf.insert(leaf.count(), bytes(key), recno);
      std::uint8_t page[kPageSize];
      ASSERT_TRUE(encodeNode(leaf, fill, page));
      Node plain, checked;
      ASSERT_TRUE(decodeNode(page, 1536, keyLength, fill, plain).ok());
      const bool inOrder = checkOrder(plain).ok();
      EXPECT_EQ(decodeNode(page, 1536, keyLength, fill, checked, false, true).ok(), inOrder)
          << keyLength << " round " << round;
      ++(inOrder ? taken : refused);
    }
  }
  EXPECT_GT(refused, 100);
  EXPECT_GT(taken, 100);
}

// A node decoded into the room it is made with keeps its entries as a plain
// list would through every change: inserts past that room, erases, splits
// into and joins with nodes of either kind, trades, copies and moves.
TEST(CdxPage, ANodeReadIntoItsOwnRoomKeepsItsEntriesThroughEveryChange) {
  std::mt19937 random(5);
  using Model = std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>;
  const auto expectSame = [](const Node& node, const Model& model, const std::string& what) {
    ASSERT_EQ(node.count(), int(model.size())) << what;
    for (int i = 0; i < node.count(); ++i) {
      const auto& [key, recno, child] = model[i];
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(node.key(i)), node.keyLength), key) << what << " " << i;
      ASSERT_EQ(node.recnos()[i], recno) << what << " " << i;
      if (!node.isLeaf()) {
        ASSERT_EQ(node.children[i], child) << what << " " << i;
      }
    }
  };
  for (const bool leaf : {true, false}) {
    for (const int keyLength : {4, 10, 40}) {
      Model first, second;
      Node written;  // the page both nodes are read from
      written.attributes = leaf ? kAttrLeaf : 0;
      written.keyLength = keyLength;
      const int entries = leaf ? 12 : std::min(12, interiorCapacity(keyLength));
      for (int i = 0; i < entries; ++i) {
        std::string key(keyLength, ' ');
        std::snprintf(key.data(), keyLength, "%03d", i * 3);
        key[std::strlen(key.c_str())] = ' ';
        written.insert(i, bytes(key), std::uint32_t(i + 1), std::uint32_t(512 * (i + 4)));
        first.emplace_back(key, i + 1, leaf ? kNoPage : 512 * (i + 4));
      }
      std::uint8_t page[kPageSize];
      ASSERT_TRUE(encodeNode(written, ' ', page));
      std::unique_ptr<Node> a = Node::forPage(page, keyLength), b = Node::forPage(page, keyLength);
      ASSERT_TRUE(decodeNode(page, 1536, keyLength, ' ', *a).ok());
      ASSERT_TRUE(decodeNode(page, 2048, keyLength, ' ', *b).ok());
      const Model onPage = first;
      second = first;
      expectSame(*a, first, "read");
      for (int step = 0; step < 400; ++step) {
        const std::string what = std::to_string(keyLength) + (leaf ? " leaf" : " interior") + " step " +
                                 std::to_string(step);
        switch (random() % 8) {
          case 0: case 1: case 2: {  // inserts, past the room made with the node
            std::string key(keyLength, char('A' + random() % 26));
            const int at = int(random() % (first.size() + 1));
            const std::uint32_t recno = random() % 1000, child = 512 * (random() % 1000);
            a->insert(at, bytes(key), recno, child);
            first.insert(first.begin() + at, {key, recno, leaf ? kNoPage : child});
            break;
          }
          case 3:
            if (!first.empty()) {
              const int at = int(random() % first.size());
              a->erase(at);
              first.erase(first.begin() + at);
            }
            break;
          case 4: {  // a split into the other node, and the join back
            const int from = int(random() % (first.size() + 1));
            a->moveTail(from, *b);
            second.insert(second.end(), first.begin() + from, first.end());
            first.resize(from);
            expectSame(*b, second, what + " split");
            if (random() % 2) {
              b->append(*a);
              second.insert(second.end(), first.begin(), first.end());
              a->clear();
              first.clear();
            }
            break;
          }
          case 5:
            a->swapEntries(*b);
            std::swap(first, second);
            break;
          case 6: {  // through a copy and back by a move
            Node copy = *a;
            expectSame(copy, first, what + " copy");
            *a = std::move(*b);
            std::swap(first, second);
            *b = std::move(copy);
            break;
          }
          case 7: {  // a read node taken over by a move
            std::unique_ptr<Node> fresh = Node::forPage(page, keyLength);
            ASSERT_TRUE(decodeNode(page, 1536, keyLength, ' ', *fresh).ok());
            *b = std::move(*fresh);
            second = onPage;
            EXPECT_EQ(fresh->count(), 0) << what;
            break;
          }
        }
        if (first.size() > 60) {  // kept to a page's worth, for the encode below
          a->moveTail(30, *b);
          second.insert(second.end(), first.begin() + 30, first.end());
          first.resize(30);
        }
        if (second.size() > 60) {
          b->clear();
          second.clear();
        }
        expectSame(*a, first, what);
        expectSame(*b, second, what);
      }
    }
  }
}

// index_dump reads every tag we write with the same (key, recno) sequence,
// for trees of one, two and three levels, built in bulk and kept by inserts.
TEST_F(CdxBagTest, IndexDumpReadsOurTags) {
  struct Case {
    const char* tag;
    const char* expression;
    KeyType type;
    int keyLength;
    int rows;
    bool bulk;
    int levels;
  } cases[] = {
      {"CODE1", "CODICE", KeyType::Character, 10, 30, true, 1},
      {"CODE2", "CODICE", KeyType::Character, 10, 2000, false, 2},
      {"CODE3", "CODICE", KeyType::Character, 10, 40000, true, 3},
      {"NOTE2", "TIPODOC+CODICE", KeyType::Character, 19, 1500, false, 2},
      {"NUM1", "NUM(CODICEGR)", KeyType::Numeric, 8, 20, false, 1},
      {"NUM3", "NUM(CODICEGR)", KeyType::Numeric, 8, 30000, true, 3},
      {"DATE2", "DATE(DATADOC)", KeyType::Date, 8, 800, false, 2},
  };
  auto bag = createBag();
  std::mt19937 random(42);
  std::vector<Entries> expected;
  for (const Case& c : cases) {
    Tag* tag = addTag(*bag, c.tag, c.expression, c.keyLength, c.type);
    ASSERT_NE(tag, nullptr);
    Entries entries;
    for (int r = 1; r <= c.rows; ++r) {
      std::string key;
      switch (c.type) {
        case KeyType::Character: {
          // Few distinct prefixes, so duplicates and shared prefixes abound.
          const std::string text = std::to_string(random() % (c.rows / 3 + 1));
          key =
              padded(c.keyLength > 10 ? "A0" + std::to_string(random() % 4) + " " + text : text, c.keyLength);
          break;
        }
        case KeyType::Numeric:
          key = numberKey(double(int(random() % 2000) - 1000) / 2);
          break;
        default:
          key = numberKey(2415021 + random() % 40000);  // Julian days 1900..2009
      }
      entries.emplace_back(key, r);
    }
    if (c.bulk) {
      buildSorted(*bag, *tag, entries);
    } else {
      BagWriteLock lock(*bag);
      for (auto& [k, r] : entries) ASSERT_TRUE(tag->insert(bytes(k), r).ok());
      ASSERT_TRUE(lock.finish().ok());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(readAll(*bag, *tag), entries) << c.tag;
    EXPECT_EQ(depth(*bag, *tag), c.levels) << c.tag;
    expected.push_back(entries);
  }
  bag.reset();

  auto reopened = openBag();
  ASSERT_EQ(reopened->tagCount(), int(std::size(cases)));
  const auto listing =
      testsupport::runCommand("index_dump", {"--type", "char", QString::fromStdString(path())});
  EXPECT_EQ(listing.out.split('\n', Qt::SkipEmptyParts).size(), qsizetype(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Order numbers follow creation, not names.
    EXPECT_EQ(reopened->tag(int(i) + 1)->name(), c.tag);
    EXPECT_EQ(reopened->tag(int(i) + 1)->keyExpression(), c.expression);
    EXPECT_EQ(readAll(*reopened, *reopened->tag(int(i) + 1)), expected[i]) << c.tag;
    const char* type = c.type == KeyType::Character ? "char" : "num";
    EXPECT_EQ(indexDump(path(), c.tag, type), expectedDump(expected[i], c.type)) << c.tag;
  }
}

// Random inserts and removals against a sorted reference; the tree is read
// back in memory, after reopening, and by index_dump. Shared, as one lock
// per round; and in exclusive use with a cache budget of a few pages and
// one lock per change, so that pages leave the cache between changes while
// the changed ones wait for the close.
TEST_F(CdxBagTest, RandomChangesMatchReference) {
  struct Mode {
    const char* name;
    bool exclusive;
  };
  for (const Mode mode : {Mode{"shared", false}, Mode{"exclusive, small cache", true}}) {
  SCOPED_TRACE(mode.name);
  const xbase::RuntimeSettings saved = xbase::settings();
  if (mode.exclusive) xbase::settings().indexCacheBytes = 16 * 1024;
  auto bag = createBag();
  Tag* tag = addTag(*bag, "Name", "CODICE", 6, KeyType::Character);
  Tag* other = addTag(*bag, "OTHER", "NUM(X)", 8, KeyType::Numeric);
  ASSERT_TRUE(bag->setExclusiveUse(mode.exclusive).ok());
  std::set<std::pair<std::string, std::uint32_t>> reference, otherReference;
  std::mt19937 random(1);
  std::uint32_t nextRecno = 1;
  for (int round = 0; round < 12; ++round) {
    BagWriteLock lock(*bag);
    for (int i = 0; i < 1500; ++i) {
      std::optional<BagWriteLock> alone;
      if (mode.exclusive) {
        ASSERT_TRUE(lock.finish().ok());
        alone.emplace(*bag);
      }
      const bool grow = round < 6 ? random() % 4 != 0 : random() % 4 == 0;
      if (grow || reference.empty()) {
        const std::string key = padded(std::to_string(random() % 700), 6);
        ASSERT_TRUE(tag->insert(bytes(key), nextRecno).ok());
        reference.emplace(key, nextRecno);
        const std::string number = numberKey(double(random() % 100));
        ASSERT_TRUE(other->insert(bytes(number), nextRecno).ok());
        otherReference.emplace(number, nextRecno);
        ++nextRecno;
      } else {
        auto it = reference.begin();
        std::advance(it, random() % reference.size());
        bool found = false;
        ASSERT_TRUE(tag->remove(bytes(it->first), it->second, &found).ok());
        EXPECT_TRUE(found);
        reference.erase(it);
      }
    }
    bool found = true;
    ASSERT_TRUE(tag->remove(bytes(padded("none", 6)), 1, &found).ok());
    EXPECT_FALSE(found);
    ASSERT_TRUE(lock.finish().ok());
    EXPECT_EQ(readAll(*bag, *tag), Entries(reference.begin(), reference.end())) << "round " << round;
    // Every entry is reached by a descent, so the interior entries are exact.
    BagReadLock read(*bag);
    for (auto& [k, r] : reference) {
      Cursor c;
      ASSERT_TRUE(tag->seek(bytes(k), 6, r, c).ok());
      ASSERT_FALSE(c.atEnd());
      ASSERT_EQ(std::make_pair(std::string(reinterpret_cast<const char*>(c.key()), 6), c.recno()),
                std::make_pair(k, r));
    }
  }
  // Empty it completely, then fill again.
  {
    BagWriteLock lock(*bag);
    for (auto& [k, r] : reference) ASSERT_TRUE(tag->remove(bytes(k), r).ok());
    ASSERT_TRUE(lock.finish().ok());
  }
  EXPECT_TRUE(readAll(*bag, *tag).empty());
  EXPECT_EQ(depth(*bag, *tag), 1);
  reference.clear();
  {
    BagWriteLock lock(*bag);
    for (std::uint32_t r = 1; r <= 3000; ++r) {
      const std::string key = padded(std::to_string(r % 50), 6);
      ASSERT_TRUE(tag->insert(bytes(key), r).ok());
      reference.emplace(key, r);
    }
    ASSERT_TRUE(lock.finish().ok());
  }
  ASSERT_TRUE(bag->setExclusiveUse(false).ok());
  bag.reset();
  xbase::settings() = saved;
  auto reopened = openBag();
  EXPECT_EQ(readAll(*reopened, *reopened->tag(1)), Entries(reference.begin(), reference.end()));
  EXPECT_EQ(readAll(*reopened, *reopened->tag(2)), Entries(otherReference.begin(), otherReference.end()));
  EXPECT_EQ(indexDump(path(), "NAME", "char"),
            expectedDump(Entries(reference.begin(), reference.end()), KeyType::Character));
  }
}

// An insert starts from the path of the one before when its entry lies in
// the range of a node on it; the tree it leaves is the one a descent from
// the root for every insert leaves (a removal between two inserts drops
// that path): the same file, byte for byte but the change counter. The
// patterns are those of the archive's orders: rising codes, one key for
// every record, dates going round, codes by group, falling and random
// keys; a few built over, one in a small cache that drops pages.
TEST_F(CdxBagTest, InsertsFromTheLastPathLeaveTheTreeOfInsertsFromTheRoot) {
  struct Case {
    const char* name;
    std::function<std::string(std::uint32_t)> key;
    bool built;
    std::size_t budget;
  };
  std::mt19937 random(11);
  std::vector<int> shuffled(6000);
  for (int i = 0; i < 6000; ++i) shuffled[i] = i;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  const Case cases[] = {
      {"rising", [](std::uint32_t r) { return padded(std::to_string(1000000 + r), 10); }, false, 0},
      {"one key", [](std::uint32_t) { return padded("0000000000", 10); }, false, 0},
      {"dates going round", [](std::uint32_t r) { return numberKey(2451545 + r % 97); }, true, 0},
      {"codes by group",
       [](std::uint32_t r) { return padded(std::to_string(100 + r % 37) + std::to_string(1000000 + r), 10); },
       true, 0},
      {"falling", [](std::uint32_t r) { return padded(std::to_string(9000000 - r), 10); }, false, 0},
      {"random", [&](std::uint32_t r) { return padded(std::to_string(shuffled[r % 6000] % 900), 10); }, true,
       0},
      {"random, small cache",
       [&](std::uint32_t r) { return padded(std::to_string(shuffled[r % 6000] % 900), 10); }, true,
       16 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const xbase::RuntimeSettings saved = xbase::settings();
    if (c.budget) xbase::settings().indexCacheBytes = c.budget;
    const bool numeric = std::string(c.name).rfind("dates", 0) == 0;
    const int keyLength = numeric ? 8 : 10;
    const KeyType type = numeric ? KeyType::Numeric : KeyType::Character;
    Entries reference;
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* name : {"path.cdx", "root.cdx"}) {
      const bool fromRoot = std::string(name) == "root.cdx";
      auto bag = createBag(name);
      Tag* tag = addTag(*bag, "T", numeric ? "NUM(X)" : "X", keyLength, type);
      reference.clear();
      std::uint32_t r = 1;
      if (c.built) {
        for (; r <= 2000; ++r) reference.emplace_back(c.key(r), r);
        buildSorted(*bag, *tag, reference);
      }
      // Several changes, each of several inserts; in the small cache, pages
      // go at the start of each.
      const int perChange = c.budget ? 20 : 500;
      for (int change = 0; change < 4000 / perChange; ++change) {
        BagWriteLock lock(*bag);
        for (int i = 0; i < perChange; ++i, ++r) {
          if (fromRoot) {
            ASSERT_TRUE(tag->remove(bytes(padded("", keyLength)), 0).ok());
          }
          ASSERT_TRUE(tag->insert(bytes(c.key(r)), r).ok());
          reference.emplace_back(c.key(r), r);
        }
        ASSERT_TRUE(lock.finish().ok());
      }
      std::sort(reference.begin(), reference.end());
      EXPECT_EQ(readAll(*bag, *tag), reference);
      bag.reset();
      QFile file(QString::fromStdString(path(name)));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const QByteArray data = file.readAll();
      files.emplace_back(data.begin(), data.end());
      std::fill_n(files.back().begin() + kHeaderCounter, 4, 0);
    }
    EXPECT_TRUE(files[0] == files[1]);
    xbase::settings() = saved;
  }
}

// Two writers of one file taking turns: each change of the other drops
// the pages the last insert's path stood on, and both keep every key.
TEST_F(CdxBagTest, WritersTakingTurnsKeepEachOthersKeys) {
  {
    auto bag = createBag();
    addTag(*bag, "T", "X", 10, KeyType::Character);
  }
  auto first = openBag();
  auto second = openBag();
  Entries reference;
  std::uint32_t r = 1;
  for (int turn = 0; turn < 40; ++turn) {
    Bag& bag = turn % 2 ? *second : *first;
    BagWriteLock lock(bag);
    for (int i = 0; i < 50; ++i, ++r) {
      const std::string key = padded(std::to_string(1000000 + (r * 7919) % 5000), 10);
      ASSERT_TRUE(bag.tag(1)->insert(bytes(key), r).ok());
      reference.emplace_back(key, r);
    }
    ASSERT_TRUE(lock.finish().ok());
  }
  std::sort(reference.begin(), reference.end());
  EXPECT_EQ(readAll(*first, *first->tag(1)), reference);
  EXPECT_EQ(readAll(*second, *second->tag(1)), reference);
}

// Pages changed together that lie a few pages apart go out in one write
// with the unchanged pages between them, as the bag holds them: read ahead,
// decoded for the change, as last written, an interior node as read. What
// another writer changed in between is not written over. A fresh opener
// and index_dump find every entry.
TEST_F(CdxBagTest, ChangedPagesGoOutWithTheHeldPagesBetweenThem) {
  Entries built;
  for (std::uint32_t r = 1; r <= 20000; ++r) built.emplace_back(padded(std::to_string(1000000 + r), 10), r);
  {
    auto bag = createBag();
    buildSorted(*bag, *addTag(*bag, "CODE", "CODICE", 10, KeyType::Character), built);
  }
  // The entries of each leaf; the leaves of a bulk build lie side by side,
  // 27 to an interior node.
  std::vector<Entries> leaves;
  {
    auto bag = openBag();
    BagReadLock lock(*bag);
    Cursor c;
    ASSERT_TRUE(bag->tag(1)->first(c).ok());
    for (const Node* leaf = nullptr; !c.atEnd();) {
      if (c.leaf != leaf) {
        ASSERT_TRUE(!leaf || c.leaf->offset == leaf->offset + kPageSize);
        leaves.emplace_back();
        leaf = c.leaf;
      }
      leaves.back().emplace_back(std::string(reinterpret_cast<const char*>(c.key()), 10), c.recno());
      ASSERT_TRUE(bag->tag(1)->next(c).ok());
    }
  }
  ASSERT_GT(leaves.size(), 60u);
  std::set<std::pair<std::string, std::uint32_t>> reference(built.begin(), built.end());
  std::vector<int> taken(leaves.size(), 0);
  auto remove = [&](Bag& bag, int leaf, bool last) {
    const auto entry = last ? leaves[leaf].back() : leaves[leaf][1 + taken[leaf]++];
    bool found = false;
    ASSERT_TRUE(bag.tag(1)->remove(bytes(entry.first), entry.second, &found).ok());
    EXPECT_TRUE(found);
    reference.erase(entry);
  };
  struct Case {
    const char* what;
    bool other;               // another writer's change
    std::vector<int> read;    // leaves whose first entry is sought first
    std::vector<int> middle;  // leaves that lose an entry from their middle
    std::vector<int> last;    // leaves that lose their last entry: their interior node changes
    int writes;               // the mark of a change at work, the runs and the file header
  } cases[] = {
      {"read ahead", false, {}, {10, 12}, {}, 3},
      {"another writer's", true, {}, {11}, {}, 3},
      {"after another writer", false, {}, {10, 12}, {}, 3},
      {"decoded for the change", false, {14}, {13, 15}, {}, 3},
      {"alone", false, {}, {11}, {}, 3},
      {"as last written", false, {}, {10, 12}, {}, 3},
      // Leaves 5 and 59 lie too far apart; interior node 1 lies between 0 and 2.
      {"interior", false, {27 + 5}, {}, {5, 2 * 27 + 5}, 5},
  };
  Bag::dropKeptPages();  // the writers start with nothing in memory
  auto bag = openBag();
  auto other = openBag();
  for (const Case& c : cases) {
    Bag& writer = c.other ? *other : *bag;
    BagWriteLock lock(writer);
    for (int leaf : c.read) {
      Cursor cursor;
      ASSERT_TRUE(writer.tag(1)->seek(bytes(leaves[leaf].front().first), 10, 0, cursor).ok());
    }
    for (int leaf : c.middle) remove(writer, leaf, false);
    for (int leaf : c.last) remove(writer, leaf, true);
    const std::uint64_t before = writer.ioCounts().writeCalls;
    ASSERT_TRUE(lock.finish().ok());
    EXPECT_EQ(writer.ioCounts().writeCalls - before, std::uint64_t(c.writes)) << c.what;
  }
  bag.reset();
  other.reset();
  auto reopened = openBag();
  const Entries expected(reference.begin(), reference.end());
  EXPECT_EQ(readAll(*reopened, *reopened->tag(1)), expected);
  EXPECT_EQ(indexDump(path(), "CODE", "char"), expectedDump(expected, KeyType::Character));
}

// A page freed by a change and read ahead, with the pages before it, in
// the same lock span still holds its old node on the file until the change
// goes out. The bag must not keep it: at its next change it would go out
// again, as a page held unchanged between two changed ones, over its free
// mark, and the next writer to take it from the free list finds damage (a
// writer then stops midway between a record and its keys).
TEST_F(CdxBagTest, APageFreedAndReadAheadInOneChangeStaysFree) {
  Entries one, two;
  for (std::uint32_t r = 1; r <= 1000; ++r) one.emplace_back(padded(std::to_string(1000000 + r), 10), r);
  for (std::uint32_t r = 1; r <= 1000; ++r) two.emplace_back(padded(std::to_string(5000000 + r), 10), r);
  std::set<std::pair<std::string, std::uint32_t>> oneReference(one.begin(), one.end()),
      twoReference(two.begin(), two.end());
  {
    auto bag = createBag();
    buildSorted(*bag, *addTag(*bag, "ONE", "CODICE", 10, KeyType::Character), one);
    buildSorted(*bag, *addTag(*bag, "TWO", "CODICE", 10, KeyType::Character), two);
    // Pages that keep TWO's root from reading the pages below ahead.
    buildSorted(*bag, *addTag(*bag, "THREE", "CODICE", 10, KeyType::Character), one);
  }
  // Keys added to one leaf until it splits: the new page, the upper half,
  // goes to the end of the file.
  std::uint32_t nextRecno = 100000;
  auto splitAt = [&](Bag& bag, int order, const std::string& key,
                     std::set<std::pair<std::string, std::uint32_t>>& reference) {
    const auto end = std::uint32_t(QFileInfo(QString::fromStdString(path())).size());
    for (;;) {
      BagWriteLock lock(bag);
      Cursor c;
      const xbase::Status s = bag.tag(order)->insert(bytes(key), nextRecno);
      if (!s.ok() || !bag.tag(order)->seek(bytes(key), 10, nextRecno, c).ok() || !lock.finish().ok()) {
        ADD_FAILURE() << s.message().toStdString();
        return std::uint32_t(0);
      }
      reference.emplace(key, nextRecno++);
      if (c.leaf->offset >= end) return c.leaf->offset;
    }
  };
  // The last pages of the file: a leaf of ONE, one of TWO (the last child
  // of its parent), one of ONE.
  std::uint32_t before = 0, freed = 0, after = 0;
  {
    auto bag = openBag();
    before = splitAt(*bag, 1, one[300].first, oneReference);
    freed = splitAt(*bag, 2, two[990].first, twoReference);
    after = splitAt(*bag, 1, one[300].first, oneReference);
  }
  ASSERT_EQ(freed, before + kPageSize);
  ASSERT_EQ(after, freed + kPageSize);
  auto bag = openBag();
  {
    // TWO's page empties into its left neighbour and is freed; a seek in
    // ONE then reads the page before it with the pages after it.
    BagWriteLock lock(*bag);
    for (;;) {
      Cursor c;
      ASSERT_TRUE(bag->tag(2)->last(c).ok());
      if (c.leaf->offset != freed) break;
      // The cursor's page may go with the entry.
      const std::pair<std::string, std::uint32_t> entry{std::string(reinterpret_cast<const char*>(c.key()), 10),
                                                        c.recno()};
      ASSERT_TRUE(bag->tag(2)->remove(bytes(entry.first), entry.second).ok());
      twoReference.erase(entry);
    }
    Cursor c;
    ASSERT_TRUE(bag->tag(1)->seek(bytes(one[300].first), 10, 0, c).ok());
    ASSERT_EQ(c.leaf->offset, before);
    ASSERT_TRUE(lock.finish().ok());
  }
  // The pages on either side of it change: what lies between them goes
  // out with them when the bag holds it as the file has it.
  {
    BagWriteLock lock(*bag);
    for (const std::uint32_t leaf : {before, after}) {
      Cursor c;
      ASSERT_TRUE(bag->tag(1)->seek(bytes(one[300].first), 10, leaf == before ? 0 : nextRecno - 1, c).ok());
      ASSERT_EQ(c.leaf->offset, leaf);
      const std::pair<std::string, std::uint32_t> entry{std::string(reinterpret_cast<const char*>(c.key()), 10),
                                                        c.recno()};
      ASSERT_TRUE(bag->tag(1)->remove(bytes(entry.first), entry.second).ok());
      oneReference.erase(entry);
    }
    ASSERT_TRUE(lock.finish().ok());
  }
  // Another writer splits TWO's last leaf and takes the freed page.
  auto other = openBag();
  splitAt(*other, 2, two[995].first, twoReference);
  bag.reset();
  other.reset();
  auto reopened = openBag();
  EXPECT_EQ(readAll(*reopened, *reopened->tag(1)), Entries(oneReference.begin(), oneReference.end()));
  EXPECT_EQ(readAll(*reopened, *reopened->tag(2)), Entries(twoReference.begin(), twoReference.end()));
}

// Opening reads the file header (the journal in it), the tag list and each
// tag header once, under one lock; a header or root read with the file
// header, or a root read with its tag's header, is not read again.
TEST_F(CdxBagTest, OpeningReadsEachHeaderOnce) {
  {
    auto bag = createBag();
    Entries entries;
    for (std::uint32_t r = 1; r <= 3000; ++r) entries.emplace_back(padded(std::to_string(r), 10), r);
    for (const char* name : {"ONE", "TWO", "THREE"})
      buildSorted(*bag, *addTag(*bag, name, "CODICE", 10, KeyType::Character), entries);
  }
  Bag::dropKeptPages();  // as another process opens it
  auto bag = openBag();
  ASSERT_EQ(bag->tagCount(), 3);
  EXPECT_EQ(bag->tag(3)->name(), "THREE");
  const xbase::IoCounts used = bag->ioCounts();
  EXPECT_EQ(used.lockCalls, 1u);
  EXPECT_EQ(used.unlockCalls, 1u);
  // The file header with the 16 KB after it (the tag list, ONE's header and
  // the pages after it); each header beyond, read with the pages before it,
  // where a tag built here keeps the root and interior levels of the tag
  // before; THREE's root with the pages before it: three reads in the same
  // lock span.
  EXPECT_EQ(used.readCalls, 3u);
  EXPECT_TRUE(bag->rootsRead().ok());
}

// A small bag (a lookup's) comes whole in the open's first read, which ends
// short: one read, no look at the file's size, one lock and one unlock. Its
// tags read and change as any bag's (a key added grows it), and its next open
// reads it whole again rather than taking pages kept without the file's
// identity.
TEST_F(CdxBagTest, ASmallBagIsOpenedWithOneReadAndNoLookAtItsSize) {
  Entries entries;
  for (std::uint32_t r = 1; r <= 40; ++r) entries.emplace_back(padded(std::to_string(r), 10), r);
  {
    auto bag = createBag();
    buildSorted(*bag, *addTag(*bag, "CODE", "CODICE", 10, KeyType::Character), entries);
  }
  Bag::dropKeptPages();
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    ASSERT_LT(QFileInfo(QString::fromStdString(path())).size(), 16 * 1024);
    auto bag = openBag();
    const xbase::IoCounts used = bag->ioCounts();
    EXPECT_EQ(used.readCalls, 1u);
    EXPECT_EQ(used.statCalls, 0u);
    EXPECT_EQ(used.lockCalls, 1u);
    EXPECT_EQ(used.unlockCalls, 1u);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(readAll(*bag, *bag->tag(1)), entries);
    if (open > 0) continue;
    BagWriteLock lock(*bag);
    for (std::uint32_t r = 41; r <= 200; ++r) {
      ASSERT_TRUE(bag->tag(1)->insert(bytes(padded(std::to_string(r), 10)), r).ok());
      entries.emplace_back(padded(std::to_string(r), 10), r);
    }
    ASSERT_TRUE(lock.finish().ok());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(readAll(*bag, *bag->tag(1)), entries);
  }
}

// A bag opened again in the same process takes the pages and tag headers
// its last closer kept, and reads only the file header, while the file is
// as they were read from; a change by another process, the file made again
// in place or written behind the change counter's back makes it read the
// file anew.
TEST_F(CdxBagTest, AReopenTakesThePagesTheLastCloserKeptWhileTheFileIsUnchanged) {
  auto entriesFrom = [](std::uint32_t first) {
    Entries entries;
    for (std::uint32_t r = 1; r <= 3000; ++r) entries.emplace_back(padded(std::to_string(first + r), 10), r);
    return entries;
  };
  auto inChild = [](const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  auto build = [&](std::uint32_t first) {
    auto bag = createBag();
    for (const char* name : {"ONE", "TWO"})
      buildSorted(*bag, *addTag(*bag, name, "CODICE", 10, KeyType::Character), entriesFrom(first));
  };
  struct Case {
    const char* what;
    std::function<bool()> meanwhile;  // after the last close
    std::uint32_t first;              // the keys then found
    bool added;                       // with the one another process added
    bool kept;
  } cases[] = {
      {"nothing changed", [] { return true; }, 1000000, false, true},
      {"another process adds a key",
       [&] {
         return inChild([&] {
           std::unique_ptr<Bag> bag;
           if (!Bag::open(path(), false, typeFromExpression, bag).ok()) return false;
           BagWriteLock lock(*bag);
           return bag->tag(1)->insert(bytes(padded("0", 10)), 9999).ok() && lock.finish().ok();
         });
       },
       1000000, true, false},
      {"another process makes the file again",
       [&] {
         return inChild([&] {
           build(2000000);
           return true;
         });
       },
       2000000, false, false},
      {"the same bytes written over it",
       [&] {
         const QString file = QString::fromStdString(path());
         return testsupport::writeFile(file, testsupport::readFile(file));
       },
       1000000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build(1000000);
    {
      auto bag = openBag();
      readAll(*bag, *bag->tag(2));
    }
    ASSERT_TRUE(c.meanwhile());
    auto bag = openBag();
    const std::uint64_t openReads = bag->ioCounts().readCalls;
    Entries expected = entriesFrom(c.first);
    if (c.added) expected.insert(expected.begin(), {padded("0", 10), 9999});
    EXPECT_EQ(readAll(*bag, *bag->tag(1)), expected);
    EXPECT_EQ(readAll(*bag, *bag->tag(2)), entriesFrom(c.first));
    if (c.kept) {
      EXPECT_EQ(openReads, 1u);  // the file header
      EXPECT_EQ(bag->ioCounts().readCalls, 1u + 2u);  // and each read's counter
    } else {
      EXPECT_GE(openReads, 3u);
    }
  }
}

// Forgetting the pages kept for one file leaves those of the others: its
// next open reads its pages from the file, theirs take what they kept.
TEST_F(CdxBagTest, ForgettingOneFilesKeptPagesLeavesTheOthers) {
  Bag::dropKeptPages();
  Entries entries;
  for (std::uint32_t r = 1; r <= 30000; ++r) entries.emplace_back(padded(std::to_string(r), 10), r);
  std::sort(entries.begin(), entries.end());
  for (const char* name : {"one.cdx", "two.cdx"}) {
    {
      auto bag = createBag(name);
      buildSorted(*bag, *addTag(*bag, "CODICE", "CODICE", 10, KeyType::Character), entries);
    }
    auto bag = openBag(name);
    readAll(*bag, *bag->tag(1));
  }
  const std::size_t bothKept = Bag::keptPageBytes();
  Bag::dropKeptPages(path("one.cdx"));
  EXPECT_GT(Bag::keptPageBytes(), 0u);
  EXPECT_LT(Bag::keptPageBytes(), bothKept);
  for (const auto& [name, kept] : {std::pair{"one.cdx", false}, std::pair{"two.cdx", true}}) {
    SCOPED_TRACE(name);
    auto bag = openBag(name);
    EXPECT_EQ(readAll(*bag, *bag->tag(1)), entries);
    const std::uint64_t reads = bag->ioCounts().readCalls;
    if (kept)
      EXPECT_EQ(reads, 2u);  // the file header, and the read's counter
    else
      EXPECT_GT(reads, 2u);  // pages past what the opening read brings
  }
}

TEST_F(CdxBagTest, SeekFindsPrefixesAndKeepsRecordOrder) {
  auto bag = createBag();
  Tag* tag = addTag(*bag, "TIPO", "TIPODOC", 9, KeyType::Character);
  const std::vector<std::pair<std::string, std::uint32_t>> rows = {
      {"AB", 5}, {"ABC", 2}, {"AB", 1}, {"ABCDEF", 4}, {"ABCDEFGHI", 3}, {"AB", 9}, {"B", 6}};
  {
    BagWriteLock lock(*bag);
    for (auto& [k, r] : rows) ASSERT_TRUE(tag->insert(bytes(padded(k, 9)), r).ok());
    ASSERT_TRUE(lock.finish().ok());
  }
  BagReadLock lock(*bag);
  auto seekFirst = [&](const std::string& key, int length) {
    Cursor c;
    EXPECT_TRUE(tag->seek(bytes(key), length, 0, c).ok());
    return c.atEnd() ? 0u : c.recno();
  };
  // "AB" as a whole 9-character key finds the three equal keys in record order.
  EXPECT_EQ(seekFirst(padded("AB", 9), 9), 1u);
  Cursor c;
  ASSERT_TRUE(tag->seek(bytes(padded("AB", 9)), 9, 0, c).ok());
  std::vector<std::uint32_t> order;
  while (!c.atEnd()) {
    order.push_back(c.recno());
    ASSERT_TRUE(tag->next(c).ok());
  }
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 5, 9, 2, 4, 3, 6}));
  // Prefixes of 3, 6 and 9 characters.
  EXPECT_EQ(seekFirst("ABC", 3), 2u);
  EXPECT_EQ(seekFirst("ABCDEF", 6), 4u);
  EXPECT_EQ(seekFirst("ABCDEFGHI", 9), 3u);
  EXPECT_EQ(seekFirst("ABD", 3), 6u);  // soft position: the next key
  EXPECT_EQ(seekFirst("C", 1), 0u);
  // Last of a prefix: the entry before the first one past it.
  ASSERT_TRUE(tag->seekPast(bytes(std::string("ABC")), 3, c).ok());
  ASSERT_TRUE(tag->previous(c).ok());
  EXPECT_EQ(c.recno(), 3u);
}

// A damaged bag gives an error on open or on reading, never a crash or an
// endless walk.
TEST_F(CdxBagTest, DamagedBagsGiveErrors) {
  std::uint32_t header = 0, root = 0;
  {
    auto bag = createBag();
    Tag* tag = addTag(*bag, "CODE", "CODICE", 10, KeyType::Character);
    Entries entries;
    for (std::uint32_t r = 1; r <= 3000; ++r) entries.emplace_back(padded(std::to_string(r), 10), r);
    buildSorted(*bag, *tag, entries);
    header = tag->headerOffset();
    root = tag->header().root;
  }
  Bag::dropKeptPages();  // the damaged file, as a process of ours meets it
  const QString file = QString::fromStdString(path());
  const QByteArray good = testsupport::readFile(file);
  ASSERT_EQ(good.size() % kPageSize, 0);
  const std::uint32_t firstChild =
      readBe32(reinterpret_cast<const std::uint8_t*>(good.constData()) + root + 12 + 10 + 4);
  ASSERT_LT(firstChild, std::uint32_t(good.size()));
  struct Damage {
    const char* what;
    std::function<void(QByteArray&)> apply;
  } damages[] = {
      {"tag root past the end",
       [&](QByteArray& b) { writeLe32(reinterpret_cast<std::uint8_t*>(b.data()) + header, 0x7FFFFE00); }},
      {"child offset not on a page",
       [&](QByteArray& b) {
         writeBe32(reinterpret_cast<std::uint8_t*>(b.data()) + root + 12 + 10 + 4, firstChild + 7);
       }},
      {"key count past the page",
       [&](QByteArray& b) {
         writeLe16(reinterpret_cast<std::uint8_t*>(b.data()) + firstChild + kNodeKeyCount, 300);
       }},
      {"cycle in siblings",
       [&](QByteArray& b) {
         // The first leaf's right sibling points back at itself.
         writeLe32(reinterpret_cast<std::uint8_t*>(b.data()) + firstChild + kNodeRight, firstChild);
       }},
      {"child points at the root",
       [&](QByteArray& b) {
         writeBe32(reinterpret_cast<std::uint8_t*>(b.data()) + root + 12 + 10 + 4, root);
       }},
      {"tag list offset bad",
       [&](QByteArray& b) { writeLe32(reinterpret_cast<std::uint8_t*>(b.data()), 100); }},
      {"file cut short", [&](QByteArray& b) { b.truncate(1500); }},
  };
  for (auto& damage : damages) {
    QByteArray copy = good;
    damage.apply(copy);
    ASSERT_TRUE(testsupport::writeFile(file, copy));
    std::unique_ptr<Bag> bag;
    xbase::Status s = Bag::open(path(), false, typeFromExpression, bag);
    if (s.ok()) {
      BagReadLock lock(*bag);
      Entries out;
      s = bag->tag(1)->readAll(out);
      if (s.ok()) {
        Cursor c;
        s = bag->tag(1)->seek(bytes(padded("2999", 10)), 10, 0, c);
      }
    }
    EXPECT_FALSE(s.ok()) << damage.what;
    if (!s.ok()) {
      EXPECT_EQ(s.code(), xbase::StatusCode::Corrupt) << damage.what << s.message().toStdString();
    }
  }
}

// One process inserts while another reads under the shared lock: the reader
// never sees a torn or unordered page and finds every key committed before
// its read began.
TEST_F(CdxBagTest, ReaderInAnotherProcessSeesCommittedKeys) {
  {
    auto bag = createBag();
    addTag(*bag, "CODE", "CODICE", 10, KeyType::Character);
  }
  const std::string progress = path("progress");
  ::close(::open(progress.c_str(), O_CREAT | O_WRONLY, 0644));
  constexpr std::uint32_t kRows = 4000;
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<Bag> bag;
    if (!Bag::open(path(), false, typeFromExpression, bag).ok()) ::_exit(2);
    const int fd = ::open(progress.c_str(), O_WRONLY);
    std::mt19937 random(3);
    for (std::uint32_t r = 1; r <= kRows; ++r) {
      BagWriteLock lock(*bag);
      const std::string key = padded(std::to_string(random() % 100000), 10);
      if (!bag->tag(1)->insert(bytes(key), r).ok() || !lock.finish().ok()) ::_exit(3);
      ::pwrite(fd, &r, sizeof r, 0);  // committed up to r
    }
    ::_exit(0);
  }
  auto bag = openBag();
  const int fd = ::open(progress.c_str(), O_RDONLY);
  std::uint32_t committed = 0;
  int reads = 0;
  while (committed < kRows) {
    std::uint32_t before = 0;
    ::pread(fd, &before, sizeof before, 0);
    Entries entries;
    {
      BagReadLock lock(*bag);
      ASSERT_TRUE(lock.status().ok());
      const xbase::Status s = bag->tag(1)->readAll(entries);
      ASSERT_TRUE(s.ok()) << s.message().toStdString();
    }
    ASSERT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    std::set<std::uint32_t> seen;
    for (auto& e : entries) seen.insert(e.second);
    for (std::uint32_t r = 1; r <= before; ++r) ASSERT_TRUE(seen.count(r)) << r;
    committed = before;
    ++reads;
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(reads, 1);
}

// Reads without the lock take the pages their small cache lacks from the
// file while another process changes the tag, span after span: each span
// moves records from one key to another far away in the order (A to B or
// back), so that a read mixing pages of two states finds a record under
// both keys or under neither. Every read that ends well sees each record
// exactly once, and some of them read pages without taking the lock.
TEST_F(CdxBagTest, ReadsWithoutTheLockNeverMixPagesOfTwoStates) {
  constexpr std::uint32_t kRecords = 3000;
  auto keyOf = [](char side, std::uint32_t record) {
    std::string key(1, side);
    key += std::to_string(1000000 + record);
    return padded(key, 10);
  };
  {
    auto bag = createBag();
    Entries entries;
    for (std::uint32_t r = 1; r <= kRecords; ++r) entries.emplace_back(keyOf('A', r), r);
    buildSorted(*bag, *addTag(*bag, "CODE", "CODICE", 10, KeyType::Character), entries);
  }
  Bag::dropKeptPages();
  const std::string progress = path("progress");
  ::close(::open(progress.c_str(), O_CREAT | O_WRONLY, 0644));
  constexpr std::uint32_t kSpans = 1500;
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<Bag> bag;
    if (!Bag::open(path(), false, typeFromExpression, bag).ok()) ::_exit(2);
    const int fd = ::open(progress.c_str(), O_WRONLY);
    std::vector<char> side(kRecords + 1, 'A');
    std::mt19937 random(5);
    for (std::uint32_t span = 1; span <= kSpans; ++span) {
      BagWriteLock lock(*bag);
      for (int move = 0; move < 24; ++move) {
        const std::uint32_t r = 1 + random() % kRecords;
        const char to = side[r] == 'A' ? 'B' : 'A';
        bool found = false;
        if (!bag->tag(1)->remove(bytes(keyOf(side[r], r)), r, &found).ok() || !found) ::_exit(3);
        if (!bag->tag(1)->insert(bytes(keyOf(to, r)), r).ok()) ::_exit(4);
        side[r] = to;
      }
      if (!lock.finish().ok()) ::_exit(5);
      ::pwrite(fd, &span, sizeof span, 0);
    }
    ::_exit(0);
  }
  const xbase::RuntimeSettings saved = xbase::settings();
  xbase::settings().indexCacheBytes = 24 * 1024;  // few pages stay: most reads miss some
  auto bag = openBag();
  const int fd = ::open(progress.c_str(), O_RDONLY);
  std::mt19937 random(8);
  std::uint32_t done = 0;
  int reads = 0, withoutTheLock = 0;
  for (int after = 0; after < 50; after += done == kSpans) {
    ::pread(fd, &done, sizeof done, 0);
    std::vector<std::uint32_t> records(12);
    for (auto& r : records) r = 1 + random() % kRecords;
    std::vector<int> found;
    const xbase::IoCounts before = bag->ioCounts();
    const xbase::Status s = xbase::readBag(*bag, [&] {
      found.assign(records.size(), 0);
      for (std::size_t i = 0; i < records.size(); ++i)
        for (char side : {'A', 'B'}) {
          Cursor c;
          const std::string key = keyOf(side, records[i]);
          if (xbase::Status s = bag->tag(1)->seek(bytes(key), 10, 0, c); !s.ok()) return s;
          if (!c.atEnd() && std::memcmp(c.key(), key.data(), 10) == 0 && c.recno() == records[i]) ++found[i];
        }
      return xbase::Status();
    });
    ASSERT_TRUE(s.ok()) << s.message().toStdString();
    for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(found[i], 1) << "record " << records[i];
    const xbase::IoCounts used = bag->ioCounts() - before;
    if (used.lockCalls == 0 && used.readCalls >= 2) ++withoutTheLock;
    ++reads;
  }
  xbase::settings() = saved;
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(reads, 50);
  EXPECT_GT(withoutTheLock, 0);
}

// The same, step by step: another process moves a record from key A to
// key B and stops between the two runs of pages it writes (the A leaf is
// on the file, the B leaf not yet). A read without the lock that holds the
// B leaf from before and takes the new A leaf from the file would find the
// record under neither key: the file header, read after it, shows the
// change at work, so the read does not hold and is done again under the
// lock once the writer is through. So it goes for a change that marks the
// bag at work and for one whose record was noted in an earlier span (as an
// append's is before its commit), which moves the counter only at its end.
TEST_F(CdxBagTest, AReadWithoutTheLockThatMeetsAChangeAtWorkDoesNotHold) {
  // Enough records that the A leaf lies far from the root, which the open
  // reads with the pages before it.
  constexpr std::uint32_t kRecords = 30000, kMoved = 1500;
  auto keyOf = [](char side, std::uint32_t record) {
    std::string key(1, side);
    key += std::to_string(1000000 + record);
    return padded(key, 10);
  };
  static int stopped[2], resume[2];
  for (const bool notedBefore : {false, true}) {
    SCOPED_TRACE(notedBefore ? "noted in an earlier span" : "marked at work");
    {
      auto bag = createBag();
      Entries entries;
      for (std::uint32_t r = 1; r <= kRecords; ++r) entries.emplace_back(keyOf('A', r), r);
      buildSorted(*bag, *addTag(*bag, "CODE", "CODICE", 10, KeyType::Character), entries);
    }
    Bag::dropKeptPages();
    auto bag = openBag();
    // 1: found, 0: not found, -1: the read could not go on (a page it may not take).
    auto seek = [&](char side) {
      Cursor c;
      const std::string key = keyOf(side, kMoved);
      if (!bag->tag(1)->seek(bytes(key), 10, 0, c).ok()) return -1;
      return !c.atEnd() && std::memcmp(c.key(), key.data(), 10) == 0 && c.recno() == kMoved ? 1 : 0;
    };
    ASSERT_EQ(::pipe(stopped), 0);
    ASSERT_EQ(::pipe(resume), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      std::unique_ptr<Bag> writer;
      if (!Bag::open(path(), false, typeFromExpression, writer).ok()) ::_exit(2);
      char byte = 0;
      if (notedBefore && !writer->noteInDoubt(kMoved).ok()) ::_exit(7);
      if (::write(stopped[1], &byte, 1) != 1 || ::read(resume[0], &byte, 1) != 1) ::_exit(6);
      xbase::setWriteCheckpoint([](const char* step) {
        if (std::strcmp(step, "index: a run of pages written") != 0) return;
        xbase::setWriteCheckpoint(nullptr);
        char byte = 0;
        if (::write(stopped[1], &byte, 1) != 1 || ::read(resume[0], &byte, 1) != 1) ::_exit(6);
      });
      BagWriteLock lock(*writer);
      bool found = false;
      if (!writer->tag(1)->remove(bytes(keyOf('A', kMoved)), kMoved, &found).ok() || !found) ::_exit(3);
      if (!writer->tag(1)->insert(bytes(keyOf('B', kMoved)), kMoved).ok()) ::_exit(4);
      writer->clearInDoubt(kMoved);
      ::_exit(lock.finish().ok() ? 0 : 5);
    }
    char byte = 0;
    ASSERT_EQ(::read(stopped[0], &byte, 1), 1);
    {
      BagReadLock lock(*bag);  // the last leaf, where B goes, comes into the cache
      EXPECT_EQ(seek('B'), 0);
    }
    ASSERT_EQ(::write(resume[1], &byte, 1), 1);
    ASSERT_EQ(::read(stopped[0], &byte, 1), 1);  // the A leaf is written, the B leaf not
    const std::uint64_t readsBefore = bag->ioCounts().readCalls;
    ASSERT_TRUE(bag->beginCachedRead());
    const int underA = seek('A'), underB = seek('B');
    const bool held = bag->endCachedRead();
    // A bag whose last look found the journal empty reads the A leaf from
    // the file; after a note it does not even try.
    if (!notedBefore) {
      EXPECT_GT(bag->ioCounts().readCalls - readsBefore, 1u) << "the A leaf came from the file";
    }
    EXPECT_FALSE(held && underA == underB) << "found under A: " << underA << ", under B: " << underB;
    EXPECT_FALSE(held);
    ASSERT_EQ(::write(resume[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {stopped[0], stopped[1], resume[0], resume[1]}) ::close(fd);
    // Under the lock, with the writer through: the record under B alone.
    BagReadLock lock(*bag);
    EXPECT_EQ(seek('A'), 0);
    EXPECT_EQ(seek('B'), 1);
  }
}

// FOR, unique and descending flags that another writer set are read and
// left alone: the tag is kept as every tag of ours, duplicates included.
TEST_F(CdxBagTest, ForeignFlagsAreReadAndIgnored) {
  std::uint32_t header = 0;
  {
    auto bag = createBag();
    Tag* tag = addTag(*bag, "CODE", "CODICE", 4, KeyType::Character);
    header = tag->headerOffset();
  }
  const QString file = QString::fromStdString(path());
  QByteArray data = testsupport::readFile(file);
  TagHeader foreign;
  ASSERT_TRUE(
      decodeTagHeader(reinterpret_cast<const std::uint8_t*>(data.constData()) + header, foreign).ok());
  foreign.options |= kOptionUnique | kOptionFor;
  foreign.descending = 1;
  foreign.forExpression = "!DELETED()";
  encodeTagHeader(foreign, reinterpret_cast<std::uint8_t*>(data.data()) + header);
  ASSERT_TRUE(testsupport::writeFile(file, data));

  Bag::dropKeptPages();  // the other program's file, as a process of ours meets it
  auto bag = openBag();
  Tag* tag = bag->tag(1);
  EXPECT_TRUE(tag->unique());
  EXPECT_TRUE(tag->descending());
  EXPECT_EQ(tag->forExpression(), "!DELETED()");
  {
    BagWriteLock lock(*bag);
    for (std::uint32_t r : {3u, 1u, 2u}) ASSERT_TRUE(tag->insert(bytes(std::string("AAAA")), r).ok());
    ASSERT_TRUE(lock.finish().ok());
  }
  EXPECT_EQ(readAll(*bag, *tag), (Entries{{"AAAA", 1}, {"AAAA", 2}, {"AAAA", 3}}));
}
