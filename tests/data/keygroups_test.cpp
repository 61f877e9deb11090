#include "data/keygroups.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// A naive controlling order: sorted keys, a position, begin/end-of-file states.
class SortedKeys : public data::KeyedNavigator {
 public:
  explicit SortedKeys(QStringList keys, bool hasOrder = true) : keys_(std::move(keys)), hasOrder_(hasOrder) {
    keys_.sort();
  }

  std::optional<QString> currentKey() const override {
    if (!hasOrder_ || atEof()) return std::nullopt;
    return keys_[position_];
  }
  xbase::Status seekKey(const QString& key, bool, bool last) override {
    bof_ = false;
    qsizetype found = -1;
    for (qsizetype i = 0; i < keys_.size(); ++i) {
      if (keys_[i].startsWith(key)) {
        found = i;
        if (!last) break;
      }
    }
    position_ = found < 0 ? keys_.size() : found;
    return {};
  }
  xbase::Status skipRecords(std::int64_t count) override {
    bof_ = false;
    if (count > 0) position_ = std::min<qsizetype>(keys_.size(), position_ + count);
    if (count < 0) {
      if (position_ + count < 0) {
        position_ = 0;
        bof_ = true;
      } else {
        position_ += count;
      }
    }
    return {};
  }
  bool atEof() const override { return position_ >= keys_.size(); }

  qsizetype position() const { return position_; }
  bool bof() const { return bof_; }
  void go(qsizetype position) {
    position_ = position;
    bof_ = false;
  }

 private:
  QStringList keys_;
  bool hasOrder_;
  qsizetype position_ = 0;
  bool bof_ = false;
};

// Groups by 3-character prefix: AAA (0-2), BBB (3-4), CCC (5).
SortedKeys groups() {
  return SortedKeys({"AAA1", "AAA2", "AAA3", "BBB1", "BBB2", "CCC1"});
}

TEST(KeyGroupsTest, SeekLastFindsTheLastMatchOrEndOfFile) {
  SortedKeys table = groups();
  data::SEEKLAST(table, QStringLiteral("AAA"));
  EXPECT_EQ(table.position(), 2);
  data::SEEKLAST(table, QStringLiteral("ZZ"));
  EXPECT_TRUE(table.atEof());
}

TEST(KeyGroupsTest, NextGroupFromEachPlace) {
  SortedKeys table = groups();
  table.go(1);
  EXPECT_FALSE(data::SKIPTOPNEXT(table, 3));
  EXPECT_EQ(table.position(), 3);
  EXPECT_FALSE(data::SKIPTOPNEXT(table, 3));
  EXPECT_EQ(table.position(), 5);
  EXPECT_TRUE(data::SKIPTOPNEXT(table, 3));  // last group: end of file
  EXPECT_TRUE(table.atEof());
  EXPECT_TRUE(data::SKIPTOPNEXT(table, 3));  // nothing to read at end of file

  SortedKeys unordered({"A", "B"}, false);
  EXPECT_TRUE(data::SKIPTOPNEXT(unordered, 1));
  EXPECT_EQ(unordered.position(), 0);
}

TEST(KeyGroupsTest, PreviousGroupFromEachPlace) {
  SortedKeys table = groups();
  table.go(6);  // end of file: first record of the last group
  EXPECT_FALSE(data::SKIPTOPPREV(table, 3));
  EXPECT_EQ(table.position(), 5);
  table.go(4);
  EXPECT_FALSE(data::SKIPTOPPREV(table, 3));
  EXPECT_EQ(table.position(), 0);

  // From the first record of the order: TRUE, begin of file on that record.
  EXPECT_TRUE(data::SKIPTOPPREV(table, 3));
  EXPECT_EQ(table.position(), 0);
  EXPECT_TRUE(table.bof());

  // Inside the first group on another whole key: first to the group's first record, then TRUE.
  table.go(2);
  EXPECT_FALSE(data::SKIPTOPPREV(table, 3));
  EXPECT_EQ(table.position(), 0);
  EXPECT_TRUE(data::SKIPTOPPREV(table, 3));
}

TEST(KeyGroupsTest, SkipUniqueCountsTheGroupsMoved) {
  SortedKeys table = groups();
  table.go(1);
  EXPECT_EQ(data::SKIPUNIQUE(table, 0, 3), 0);
  EXPECT_EQ(table.position(), 1);
  table.go(3);
  EXPECT_EQ(data::SKIPUNIQUE(table, 3, 3), 1);  // only CCC ahead
  EXPECT_TRUE(table.atEof());
  table.go(5);
  EXPECT_EQ(data::SKIPUNIQUE(table, -2, 3), -2);
  EXPECT_EQ(table.position(), 0);
  EXPECT_EQ(data::SKIPUNIQUE(table, -1, 3), 0);
}

}  // namespace
