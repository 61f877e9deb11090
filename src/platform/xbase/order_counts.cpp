/*
 * Counts the keys of the controlling order within its scopes, turns a record into its place among
 * them and a place back into its record, and does the same for the members of a record filter. The
 * walks share one path: a read lock on the bag, a cursor at the start of the scope, then forward
 * through the leaves until a key falls outside the bottom scope or the tag ends. The tag is walked
 * by rising key even when it is descending, so keyNumber and recordAtKey turn the place around.
 * Two results outlive their call: the count kept in the order, and the keys keepWithinScope leaves
 * in knownKeys_.
 */
#include "platform/xbase/order_set_parts.h"

#include <algorithm>
#include <cstring>

// Key counts and positions of the controlling order, read from its leaves,
// and the keys of given records within its scopes.

namespace xbase {

using orderset::bytesOf;
using orderset::flagsByNumber;

namespace {

// file (the records between are read for nothing), up to this many bytes.
constexpr std::uint32_t kNearRecords = 8;
constexpr std::size_t kKeyReadBytes = 64 * 1024;
// keepWithinScope reads the keys of this many records at most; more are
// matched against the keys within the scopes.
constexpr std::size_t kScopeReadMost = 24;

}  // namespace

// ------------------------------------------------------ key counts and positions

Result<std::uint32_t> OrderSet::keyCount() {
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  cdx::Tag& tag = *order->tag;
  // A whole tag that keys every record once has as many keys as the table
  // has records: the count in the table's header answers without a page.
  if (!order->scope.top && !order->scope.bottom && tag.forExpression().empty() && !tag.unique() &&
      !tag.custom())
    return table_.recCount();
  Bag& bag = *order->bag;
  cdx::BagReadLock lock(*bag.file);
  if (!lock.status().ok()) return lock.status();
  // Optionals, so that a scope that is not set differs from one whose key happens to be empty.
  const auto top = order->scope.top ? std::optional(order->scope.topKey) : std::nullopt;
  const auto bottom = order->scope.bottom ? std::optional(order->scope.bottomKey) : std::nullopt;
  // The last count still holds while the bag's generation and both scope keys are those it was
  // taken with. A change in one of them has the keys counted again.
  if (const auto& counted = order->counted; counted && counted->generation == bag.file->generation() &&
                                            counted->top == top && counted->bottom == bottom)
    return counted->keys;
  cdx::Cursor begin, end;
  if (Status s = order->scope.start(tag, begin); !s.ok()) return s;
  if (Status s = order->scope.end(tag, end); !s.ok()) return s;
  std::uint64_t count = 0;
  if (Status s = tag.countBetween(begin, end, count); !s.ok()) return s;
  order->counted = Order::Counted{bag.file->generation(), top, bottom, static_cast<std::uint32_t>(count)};
  return static_cast<std::uint32_t>(count);
}

// The place is 1-based. 0 stands for end of file, a record outside the scopes and a record the
// order does not hold.
Result<std::uint32_t> OrderSet::keyNumber() {
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  if (table_.eof()) return 0u;
  std::string key;
  if (Status s = order->key.make(table_.recordBytes(), table_.recNo(), key); !s.ok()) return s;
  // Tested before the lock is taken, so a record outside the scopes costs no search in the tag.
  if (!order->scope.insideTop(bytesOf(key)) || !order->scope.insideBottom(bytesOf(key))) return 0u;
  cdx::BagReadLock lock(*order->bag->file);
  if (!lock.status().ok()) return lock.status();
  cdx::Cursor begin, at;
  if (Status s = order->scope.start(*order->tag, begin); !s.ok()) return s;
  if (Status s = order->tag->seek(bytesOf(key), order->tag->keyLength(), table_.recNo(), at); !s.ok())
    return s;
  if (at.atEnd() || at.recno() != table_.recNo()) return 0u;  // the record is not in the order
  std::uint64_t before = 0;
  if (Status s = order->tag->countBetween(begin, at, before); !s.ok()) return s;
  // The count from the record to the scope's end includes the record itself, so it is already the
  // place seen from the far end. With 10 keys in scope and 3 before the record, the place is 4 in
  // an ascending order and 7 in a descending one.
  if (order->tag->descending()) {
    cdx::Cursor end;
    if (Status s = order->scope.end(*order->tag, end); !s.ok()) return s;
    std::uint64_t after = 0;
    if (Status s = order->tag->countBetween(at, end, after); !s.ok()) return s;
    return static_cast<std::uint32_t>(after);
  }
  return static_cast<std::uint32_t>(before + 1);
}

OrderSet::ReadSpan OrderSet::readSpan() {
  const Order* order = currentOrder();
  return order ? ReadSpan(*order->bag->file) : ReadSpan();
}

// The lock lives in the caller's optional so that it is still held after the return, while the
// caller reads through the cursor. Only the top scope is settled here: the cursor may stand at the
// end or already beyond the bottom scope, which callers test before using its key.
Status OrderSet::startOfScope(std::optional<cdx::BagReadLock>& lock, const Order*& order, cdx::Cursor& c) {
  order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  lock.emplace(*order->bag->file);
  if (!lock->status().ok()) return lock->status();
  return order->scope.start(*order->tag, c);
}

Result<std::optional<Value>> OrderSet::firstKeyInScope() {
  std::optional<cdx::BagReadLock> lock;
  const Order* order = nullptr;
  cdx::Cursor c;
  if (Status s = startOfScope(lock, order, c); !s.ok()) return s;
  // With no key between the two scopes the start lies at the end of the tag or past the bottom;
  // the answer is then an empty optional, not an error.
  if (c.atEnd() || !order->scope.insideBottom(c.key())) return std::optional<Value>();
  const auto* key = reinterpret_cast<const char*>(c.key());
  return std::optional(order->key.decode(std::string(key, std::size_t(order->tag->keyLength()))));
}

Result<std::uint32_t> OrderSet::recordAtKey(std::uint32_t number) {
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  if (number == 0) return 0u;
  if (order->tag->descending()) {
    auto count = keyCount();
    if (!count.ok()) return count.status();
    if (number > count.value()) return 0u;
    // The place counted from the other end: place 7 of 10 becomes 10 - 7 + 1 = 4, reached by 3
    // steps from the start. It is the inverse of keyNumber.
    number = count.value() - number + 1;
  }
  std::optional<cdx::BagReadLock> lock;
  cdx::Cursor c;
  if (Status s = startOfScope(lock, order, c); !s.ok()) return s;
  if (Status s = order->tag->advance(c, number - 1); !s.ok()) return s;
  if (c.atEnd() || !order->scope.insideBottom(c.key())) return 0u;
  return c.recno();
}

// The numbers come out in key order, not by record number. After a failed step `out` keeps those
// gathered so far.
Status OrderSet::recordsInScope(std::vector<std::uint32_t>& out) {
  out.clear();
  std::optional<cdx::BagReadLock> lock;
  const Order* order = nullptr;
  cdx::Cursor c;
  if (Status s = startOfScope(lock, order, c); !s.ok()) return s;
  while (!c.atEnd() && order->scope.insideBottom(c.key())) {
    out.push_back(c.recno());
    if (Status s = order->tag->next(c); !s.ok()) return s;
  }
  return {};
}

// `records` must come in rising order: the last is taken as the highest, and readKeys subtracts
// neighbours. They are still rising on return, less those outside the scopes. On failure `records`
// is left as given and knownKeys_ stays empty.
Status OrderSet::keepWithinScope(std::vector<std::uint32_t>& records) {
  knownKeys_.clear();
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  KeyedRecords keyed;
  // For few records the keys are made from the table's own records, without walking the order. A
  // record whose key cannot be read or made drops out of the result.
  if (records.size() <= kScopeReadMost) {
    readKeys(*order, records, keyed);
    std::erase_if(keyed, [&](const auto& entry) {
      return !order->scope.insideTop(bytesOf(entry.first)) ||
             !order->scope.insideBottom(bytesOf(entry.first));
    });
    // By key, then by record number, as the walk in the other branch meets them.
    std::sort(keyed.begin(), keyed.end());
  } else {
    const std::vector<bool> wanted = flagsByNumber(records, records.empty() ? 0 : records.back());
    cdx::BagReadLock lock(*order->bag->file);
    if (!lock.status().ok()) return lock.status();
    cdx::Cursor c;
    if (Status s = order->scope.start(*order->tag, c); !s.ok()) return s;
    const auto length = static_cast<std::size_t>(order->tag->keyLength());
    keyed.reserve(records.size());
    // A leaf at a time: when its last key lies inside the bottom scope so
    // do all before it, and only the leaf where the scope ends is tested
    // key by key.
    bool past = false;
    while (!c.atEnd() && !past) {
      const cdx::Node& leaf = *c.leaf;
      const int keys = leaf.count();
      const bool wholeLeaf = keys > 0 && order->scope.insideBottom(leaf.key(keys - 1));
      for (; c.index < keys; ++c.index) {
        if (!wholeLeaf && !order->scope.insideBottom(c.key())) {
          past = true;
          break;
        }
        const std::uint32_t number = c.recno();
        // The order may hold records numbered above the highest one asked for, which have no flag.
        if (number < wanted.size() && wanted[number])
          keyed.emplace_back(std::string(reinterpret_cast<const char*>(c.key()), length), number);
      }
      // An empty leaf has no last entry to step on from: the index would become -1.
      if (past || keys == 0) break;
      // On from the leaf's last entry to the next leaf.
      c.index = keys - 1;
      if (Status s = order->tag->next(c); !s.ok()) return s;
    }
  }
  records.clear();
  records.reserve(keyed.size());
  for (const auto& entry : keyed) records.push_back(entry.second);
  // The entries are in key order, so the numbers have to be sorted again; knownKeys_ keeps the key
  // order.
  std::sort(records.begin(), records.end());
  knownKeys_ = std::move(keyed);
  // The kept keys belong to this order alone, so its index is kept with them.
  knownKeysOrder_ = current_;
  return {};
}

// ------------------------------------------------------- record filter places

Status OrderSet::forEachMember(const std::function<bool(std::uint32_t recordNumber)>& visit) {
  // Members come from the list when the filter has one, else from a walk of the controlling order
  // that tests entries with passes(). `visit` ends the pass by answering false, which still counts
  // as success. During a walk it runs with the bag's read lock held.
  if (!recordFilterActive_) return Status(StatusCode::NotFound, QStringLiteral("no record filter"));
  const Order* order = currentOrder();
  if (filterListed_) {
    for (const auto& [key, number] : filterList_) {
      // Without a controlling order there are no scopes, and the whole list is visited. A member
      // outside them is skipped rather than ending the pass.
      if (order && (!order->scope.insideTop(bytesOf(key)) || !order->scope.insideBottom(bytesOf(key)))) continue;
      if (!visit(number)) break;
    }
    return {};
  }
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  std::optional<cdx::BagReadLock> lock;
  cdx::Cursor c;
  if (Status s = startOfScope(lock, order, c); !s.ok()) return noteDamage(*order->bag, s);
  // A leaf at a time, as keepWithinScope reads them.
  while (!c.atEnd()) {
    const cdx::Node& leaf = *c.leaf;
    const int keys = leaf.count();
    const bool wholeLeaf = keys > 0 && order->scope.insideBottom(leaf.key(keys - 1));
    for (; c.index < keys; ++c.index) {
      if (!wholeLeaf && !order->scope.insideBottom(c.key())) return {};
      if (passes(c.key(), c.recno()) && !visit(c.recno())) return {};
    }
    if (keys == 0) break;
    c.index = keys - 1;
    if (Status s = order->tag->next(c); !s.ok()) return noteDamage(*order->bag, s);
  }
  return {};
}

Result<std::uint32_t> OrderSet::memberNumber() {
  if (!recordFilterActive_) return Status(StatusCode::NotFound, QStringLiteral("no record filter"));
  if (table_.eof()) return 0u;
  const std::uint32_t wanted = table_.recNo();
  if (!filterListed_) {
    // None of them: no walk to learn it.
    const Order* order = currentOrder();
    std::string key;
    if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
    if (Status s = order->key.make(table_.recordBytes(), wanted, key); !s.ok()) return s;
    if (!order->scope.insideTop(bytesOf(key)) || !order->scope.insideBottom(bytesOf(key)) ||
        !passes(bytesOf(key), wanted))
      return 0u;
  }
  // Counts members up to the current record: with members 5, 9 and 12 and record 9 current, the
  // pass stops at 2. If the record never comes, `at` ends as the number of members, so `found`
  // decides the answer.
  std::uint32_t at = 0;
  bool found = false;
  if (Status s = forEachMember([&](std::uint32_t number) {
        ++at;
        found = number == wanted;
        return !found;
      });
      !s.ok())
    return s;
  return found ? at : 0u;
}

Result<std::uint32_t> OrderSet::recordAtMember(std::uint32_t number) {
  std::uint32_t at = 0;
  std::uint32_t record = 0;
  // Without this the first member would be taken for place 0, since 1 < 0 fails at once. A place
  // past the last member leaves `record` at 0.
  if (number == 0) return 0u;
  if (Status s = forEachMember([&](std::uint32_t member) {
        if (++at < number) return true;
        record = member;
        return false;
      });
      !s.ok())
    return s;
  return record;
}

// Reads records that lie close together in one block. No failure is reported: a record that could
// not be read, or whose key could not be made, is missing from `out`.
void OrderSet::readKeys(const Order& order, const std::vector<std::uint32_t>& records, KeyedRecords& out) {
  out.clear();
  const auto length = static_cast<std::size_t>(table_.recordLength());
  if (length == 0) return;
  // With records of 200 bytes a block spans at most 65536 / 200 = 327 of them. A record longer
  // than the limit is still read, one at a time.
  const auto most = static_cast<std::uint32_t>(std::max<std::size_t>(1, kKeyReadBytes / length));
  QByteArray block;
  std::string key;
  for (std::size_t i = 0; i < records.size();) {
    const std::uint32_t first = records[i];
    std::size_t end = i + 1;
    // The gap is measured from the previous wanted record, the span from the first of the block.
    // Of 10, 15 and 40 the first two share a block of 6 records, as they are 5 apart; 40 is 25
    // further on and starts its own.
    while (end < records.size() && records[end] - records[end - 1] <= kNearRecords &&
           records[end] - first < most)
      ++end;
    const std::uint32_t span = records[end - 1] - first + 1;
    block.resize(qsizetype(span) * qsizetype(length));
    const auto got =
        first == 0 ? Result<std::uint32_t>(0u) : table_.readRecordsUpTo(first, span, block.data());
    for (; i < end; ++i) {
      const std::uint32_t number = records[i];
      // The read may bring fewer records than asked for; those beyond what came have no bytes in
      // the block.
      if (!got.ok() || number - first >= got.value()) continue;
      const QByteArrayView record(block.constData() + std::size_t(number - first) * length,
                                  qsizetype(length));
      if (order.key.make(record, number, key).ok()) out.emplace_back(key, number);
    }
  }
}

}  // namespace xbase
