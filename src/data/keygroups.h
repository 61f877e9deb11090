#pragma once

// Navigation by groups of records that share a key prefix in the controlling
// order: seek-last, first record of the next or previous group, and moves by
// a number of groups. Every table object has them; they need of the table
// only what KeyedNavigator offers.

#include "platform/xbase/status.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace data {

class KeyedNavigator {
 public:
  virtual ~KeyedNavigator() = default;
  // The key of the current record in the controlling order; none without a
  // controlling order or without a current record (end of file).
  virtual std::optional<QString> currentKey() const = 0;
  // Seeks a key or key prefix; `last` positions on the last match. Not found
  // with softSeek off: end of file.
  virtual xbase::Status seekKey(const QString& key, bool softSeek, bool last) = 0;
  virtual xbase::Status skipRecords(std::int64_t count) = 0;
  virtual bool atEof() const = 0;
};

// SEEK with soft seek off and "last" on.
void SEEKLAST(KeyedNavigator& table, const QString& key);
// To the first record of the next group; TRUE when there was none (end of
// file, or no controlling order: then nothing moves).
bool SKIPTOPNEXT(KeyedNavigator& table, int length);
// To the first record of the previous group; TRUE when there was none
// (begin-of-file state on the first record).
bool SKIPTOPPREV(KeyedNavigator& table, int length);
// Moves `count` groups (backwards when negative); answers the groups moved,
// with the sign of the direction.
int SKIPUNIQUE(KeyedNavigator& table, int count, int length);

}  // namespace data
