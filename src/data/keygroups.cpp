/*
 * Moves by groups by seeking a key prefix, then skipping one record over the group's edge. The key
 * read after the move tells whether another group was reached. SKIPUNIQUE repeats these single
 * steps, each starting where the table was left.
 */
#include "data/keygroups.h"

namespace data {

void SEEKLAST(KeyedNavigator& table, const QString& key) {
  (void)table.seekKey(key, false, true);
}

bool SKIPTOPNEXT(KeyedNavigator& table, int length) {
  const auto key = table.currentKey();
  if (!key) return true;
  if (key->isEmpty()) return false;
  SEEKLAST(table, key->left(length));
  (void)table.skipRecords(1);
  const auto reached = table.currentKey();
  return !reached || *reached == *key;
}

bool SKIPTOPPREV(KeyedNavigator& table, int length) {
  if (table.atEof()) {
    (void)table.skipRecords(-1);
    const auto last = table.currentKey();
    (void)table.seekKey(last.value_or(QString()).left(length), false, false);
    return !last;
  }
  const auto key = table.currentKey();
  if (!key) return true;
  if (key->isEmpty()) return false;
  (void)table.seekKey(key->left(length), false, false);
  (void)table.skipRecords(-1);
  const QString reached = table.currentKey().value_or(QString());
  (void)table.seekKey(reached.left(length), false, false);
  // The same key again means no earlier record exists; the seek just above moved the table, so
  // skipping back once more brings back the begin-of-file state.
  if (reached != *key) return false;
  (void)table.skipRecords(-1);
  return true;
}

int SKIPUNIQUE(KeyedNavigator& table, int count, int length) {
  if (count == 0) {
    (void)table.skipRecords(0);
    return 0;
  }
  const int step = count > 0 ? 1 : -1;
  int moved = 0;
  while (moved != count) {
    const bool none = step > 0 ? SKIPTOPNEXT(table, length) : SKIPTOPPREV(table, length);
    // Running out of groups cuts the move short: a count of -3 with two groups before answers -2.
    if (none) break;
    moved += step;
  }
  return moved;
}

}  // namespace data
