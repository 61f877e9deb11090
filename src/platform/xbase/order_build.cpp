#include "platform/xbase/order_build.h"

#include "platform/xbase/dbf_file.h"
#include "platform/xbase/order_walk.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

namespace xbase {

namespace {

using orderset::bytesOf;

// Under the record's lock: the record's entries made anew from its bytes.
Status repairRecord(Table& table, cdx::Bag& bag, const std::vector<KeyedOrder>& orders,
                    std::uint32_t recordNumber) {
  cdx::BagWriteLock lock(bag);
  if (!lock.status().ok()) return lock.status();
  const auto& inDoubt = bag.recordsInDoubt();
  if (std::find(inDoubt.begin(), inDoubt.end(), recordNumber) == inDoubt.end())
    return lock.finish();  // its writer finished meanwhile
  // A count read before the record's lock (the open's, a walk's) may
  // predate the dead writer's record: it would lose its keys for good.
  auto count = table.recCountOnFile();
  if (!count.ok()) return count.status();
  QByteArray record;
  if (recordNumber <= count.value()) {
    record.resize(table.recordLength());
    if (Status s = table.readRecords(recordNumber, 1, record.data()); !s.ok()) return s;
  }
  if (Status s = rekeyRecord(orders, record, recordNumber); !s.ok()) return s;
  bag.clearInDoubt(recordNumber);
  return lock.finish();
}

// A record in doubt whose lock another process holds: its writer at work,
// an append waiting for its first write (stored deleted), or someone who
// locked it after its writer died (an edit begun, and perhaps given up
// without a save). Its keys are that holder's to set right. But under the
// exclusive lock of a bag that writers keep locked from a record's note to
// its keys, no writer is between the two: a live record that lacks its key
// in an order is out of step, whoever holds it. False then, or when it
// cannot be told.
bool heldRecordKeyed(Table& table, cdx::Bag& bag, const std::vector<KeyedOrder>& orders,
                     std::uint32_t recordNumber) {
  cdx::BagWriteLock lock(bag);
  if (!lock.status().ok()) return false;
  const auto& inDoubt = bag.recordsInDoubt();
  if (std::find(inDoubt.begin(), inDoubt.end(), recordNumber) == inDoubt.end())
    return lock.finish().ok();  // its writer finished meanwhile
  auto count = table.recCountOnFile();
  if (!count.ok()) return false;
  if (recordNumber > count.value()) return lock.finish().ok();
  QByteArray record(table.recordLength(), '\0');
  if (!table.readRecords(recordNumber, 1, record.data()).ok()) return false;
  if (record[0] == dbf::kDeletedFlag) return lock.finish().ok();
  std::string key;
  for (const KeyedOrder& order : orders) {
    if (order.tag->custom()) continue;  // holds only the keys added to it
    if (!order.key->make(record, recordNumber, key).ok()) return false;
    cdx::Cursor c;
    if (!order.tag->seek(bytesOf(key), order.tag->keyLength(), recordNumber, c).ok() || c.atEnd() ||
        c.recno() != recordNumber || std::memcmp(c.key(), key.data(), key.size()) != 0)
      return false;
  }
  return lock.finish().ok();
}

// Compares two keys of `length` bytes as memcmp does, eight bytes at a
// time: the sort of an order's keys spends most of its time here.
bool keyBefore(const char* a, const char* b, std::size_t length) {
  if (length < 8) return std::memcmp(a, b, length) < 0;
  const auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return __builtin_bswap64(w);
  };
  for (std::size_t i = 0; i + 8 < length; i += 8) {
    const std::uint64_t x = word(a + i), y = word(b + i);
    if (x != y) return x < y;
  }
  // The last eight bytes, over some already found equal.
  return word(a + length - 8) < word(b + length - 8);
}

// Sorts record numbers, given rising, by key and equal keys by number. The
// keys of records appended in turn mostly come in rising runs (dates,
// codes given in turn, a type then a date): the runs are found and merged
// pairwise, which a plain merge sort would not notice. With runs too
// short to pay for it, the plain merge sort.
template <typename Less>
void sortByKey(std::vector<std::uint32_t>& recnos, Less less) {
  const std::size_t n = recnos.size();
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < n; ++i) {
    if (!less(recnos[i], recnos[i - 1])) continue;
    bounds.push_back(i);
    if (bounds.size() > n / 16 + 1) {
      std::stable_sort(recnos.begin(), recnos.end(), less);
      return;
    }
  }
  bounds.push_back(n);
  std::vector<std::uint32_t> merged(n);
  while (bounds.size() > 2) {
    std::vector<std::size_t> next{0};
    for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) {
      const std::size_t low = bounds[r], middle = bounds[r + 1];
      const std::size_t high = r + 2 < bounds.size() ? bounds[r + 2] : middle;
      std::merge(recnos.begin() + low, recnos.begin() + middle, recnos.begin() + middle,
                 recnos.begin() + high, merged.begin() + low, less);
      next.push_back(high);
    }
    recnos.swap(merged);
    bounds.swap(next);
  }
}

// Builds one order's tree from its keys, given in record order.
Status buildTag(const KeyedOrder& order, std::string& keys, std::size_t n) {
  cdx::BagWriteLock lock(*order.bag);
  if (!lock.status().ok()) return lock.status();
  if (order.tag->custom()) {
    if (Status s = order.tag->build(nullptr, nullptr, 0); !s.ok()) return s;
    return lock.finish();
  }
  const std::size_t kl = static_cast<std::size_t>(order.tag->keyLength());
  const char* all = keys.data();
  std::vector<std::uint32_t> recnos(n);
  std::iota(recnos.begin(), recnos.end(), 1u);
  const auto byKey = [&](std::uint32_t a, std::uint32_t b) {
    return keyBefore(all + (a - 1) * kl, all + (b - 1) * kl, kl);
  };
  // Keys that rise with the record numbers (a code given in turn, one value
  // for all) are in order as they stand.
  if (std::is_sorted(recnos.begin(), recnos.end(), byKey)) {
    if (Status s = order.tag->build(bytesOf(keys), recnos.data(), n); !s.ok()) return s;
    keys.clear();
    return lock.finish();
  }
  sortByKey(recnos, byKey);
  std::string sorted(keys.size(), '\0');
  for (std::size_t i = 0; i < n; ++i) std::memcpy(sorted.data() + i * kl, all + (recnos[i] - 1) * kl, kl);
  keys.clear();
  if (Status s = order.tag->build(bytesOf(sorted), recnos.data(), n); !s.ok()) return s;
  return lock.finish();
}

}  // namespace

Status needWholeTable(const Table& table) {
  if (table.readOnly()) return Status(StatusCode::ReadOnly, QStringLiteral("table opened read-only"));
  if (table.shared() && !table.isFileLocked())
    return Status(StatusCode::Locked, QStringLiteral("the orders need the table exclusive or file-locked"));
  return {};
}

// Every entry of the record goes, whatever key it has (a dead writer may
// have moved some and not others, and a page written without its parent
// may hold it under a stale bound); putting the key back sets the bounds
// above it anew.
Status rekeyRecord(const std::vector<KeyedOrder>& orders, QByteArrayView record, std::uint32_t recordNumber) {
  std::string key;
  for (const KeyedOrder& order : orders) {
    if (!record.isEmpty()) {
      if (Status s = order.key->make(record, recordNumber, key); !s.ok()) return s;
    }
    std::vector<std::string> held;
    cdx::Cursor c;
    Status s = order.tag->first(c);
    for (; s.ok() && !c.atEnd(); s = order.tag->next(c))
      if (c.recno() == recordNumber)
        held.emplace_back(reinterpret_cast<const char*>(c.key()),
                          static_cast<std::size_t>(order.tag->keyLength()));
    if (!s.ok()) return s;
    for (const std::string& old : held)
      if (Status r = order.tag->remove(bytesOf(old), recordNumber); !r.ok()) return r;
    // A custom order gets the record's key back only when it held one.
    if (!record.isEmpty() && (!order.tag->custom() || !held.empty())) {
      if (Status r = order.tag->insert(bytesOf(key), recordNumber); !r.ok()) return r;
    }
  }
  return {};
}

KeyGathering::KeyGathering(const std::vector<KeyedOrder>& orders, std::size_t records)
    : orders_(orders), keys_(orders.size()) {
  for (std::size_t i = 0; i < orders.size(); ++i)
    keys_[i].resize(records * static_cast<std::size_t>(orders[i].tag->keyLength()));
}

Status KeyGathering::add(QByteArrayView record, std::uint32_t number) {
  for (std::size_t o = 0; o < orders_.size(); ++o) {
    if (Status s = orders_[o].key->make(record, number, key_); !s.ok()) return s;
    const std::size_t kl = key_.size();
    const std::size_t at = (number - 1) * kl;
    if (keys_[o].size() < at + kl) keys_[o].resize(at + kl);
    std::memcpy(keys_[o].data() + at, key_.data(), kl);
  }
  count_ = number;
  return {};
}

Status KeyGathering::add(const char* records, int recordLength, std::uint32_t first, std::uint32_t count) {
  constexpr std::uint32_t kAhead = 16;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i + kAhead < count)
      for (const KeyedOrder& order : orders_)
        order.key->prefetch(records + static_cast<qsizetype>(i + kAhead) * recordLength);
    const QByteArrayView record(records + static_cast<qsizetype>(i) * recordLength, recordLength);
    if (Status s = add(record, first + i); !s.ok()) return s;
  }
  return {};
}

Status KeyGathering::build() {
  for (std::size_t o = 0; o < orders_.size(); ++o) {
    keys_[o].resize(count_ * static_cast<std::size_t>(orders_[o].tag->keyLength()));
    if (Status s = buildTag(orders_[o], keys_[o], count_); !s.ok()) return s;
  }
  return {};
}

Status buildOrders(Table& table, const std::vector<KeyedOrder>& orders) {
  if (Status s = table.Table::commit(); !s.ok()) return s;  // the records as they stand
  auto count = table.recCountOnFile();
  if (!count.ok()) return count.status();
  const std::size_t n = count.value();
  const int length = table.recordLength();
  KeyGathering keys(orders, n);
  // The records straight from the file's pages where it can be mapped (no
  // copy of the bytes the keys do not use), else read in batches.
  if (const MappedView mapped = n ? table.mapRecords(1, static_cast<std::uint32_t>(n)) : MappedView();
      !mapped.empty()) {
    if (Status s = keys.add(mapped.data(), length, 1, static_cast<std::uint32_t>(n)); !s.ok()) return s;
  } else {
    const std::uint32_t batch = std::max(1, (1 << 20) / length);
    QByteArray buffer(static_cast<qsizetype>(batch) * length, Qt::Uninitialized);
    for (std::uint32_t first = 1; first <= n; first += batch) {
      const std::uint32_t read = std::min<std::uint32_t>(batch, static_cast<std::uint32_t>(n) - first + 1);
      if (Status s = table.readRecords(first, read, buffer.data()); !s.ok()) return s;
      if (Status s = keys.add(buffer.constData(), length, first, read); !s.ok()) return s;
    }
  }
  return keys.build();
}

bool repairInDoubt(Table& table, cdx::Bag& bag, const std::vector<KeyedOrder>& orders, bool spanned) {
  if (bag.wholeInDoubt()) return false;
  bool inStep = true;
  const std::vector<std::uint32_t> inDoubt = bag.recordsInDoubt();
  for (std::uint32_t recordNumber : inDoubt) {
    const bool lockedBefore = table.isRecordLocked(recordNumber);
    if (Status s = table.lockRecord(recordNumber); !s.ok()) {
      if (s.code() != StatusCode::Locked || (spanned && !heldRecordKeyed(table, bag, orders, recordNumber)))
        inStep = false;
      continue;
    }
    if (table.readOnly() || bag.readOnly() || !repairRecord(table, bag, orders, recordNumber).ok())
      inStep = false;
    if (!lockedBefore) (void)table.unlock(recordNumber);
  }
  return inStep;
}

}  // namespace xbase
