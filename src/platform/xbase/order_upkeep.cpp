#include "platform/xbase/order_set_parts.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/lock_wait_cap.h"
#include "platform/xbase/locks.h"

#include <algorithm>
#include <utility>

// The orders' keys kept in step with every record write: the journal note
// before the record's bytes, the key change after them.

namespace xbase {

using orderset::bytesOf;

// ------------------------------------------------------------ key upkeep

Status OrderSet::keysWritable() const {
  if (const QStringList unreadable = unreadableBags(); !unreadable.isEmpty())
    return Status(StatusCode::Corrupt,
                  QStringLiteral("damaged index %1: no record is written until the indexes are rebuilt")
                      .arg(unreadable.join(QStringLiteral(", "))));
  for (auto& bag : bags_)
    if (bag->file->readOnly())
      return Status(StatusCode::ReadOnly, QStringLiteral("index %1 is read-only").arg(bag->path));
  for (auto& order : orders_)
    if (!order->key.isValid())
      return Status(StatusCode::Unsupported,
                    QStringLiteral("cannot keep order %1: %2")
                        .arg(QString::fromStdString(order->tag->name()), order->key.error()));
  return {};
}

bool OrderSet::keysKept(QByteArrayView oldRecord, QByteArrayView newRecord) const {
  return std::all_of(orders_.begin(), orders_.end(),
                     [&](const auto& order) { return order->key.madeOfSameBytes(oldRecord, newRecord); });
}

Status OrderSet::beforeRecordWrite(Table&, std::uint32_t recordNumber, QByteArrayView oldRecord,
                                   QByteArrayView newRecord) {
  if (Status s = keysWritable(); !s.ok()) return s;
  endWriteSpan();
  // A rewrite that leaves the bytes of every key as they were changes no
  // index page: no lock, no note in the journal, no new change counter.
  // Cut short, it leaves a mix of old and new bytes, every key the same.
  keysKeptBy_ = 0;
  if (!oldRecord.isEmpty() && keysWaiting_ == 0 && keysKept(oldRecord, newRecord)) {
    keysKeptBy_ = recordNumber;
    return {};
  }
  if (keysWaiting_ != recordNumber) {
    if (Status s = settleWaitingKeys(); !s.ok()) return s;
  }
  // A record whose keys wait since its append is noted in every bag: only
  // the holder of its lock takes it out again.
  const bool noted = keysWaiting_ == recordNumber;
  for (std::size_t i = 0; i < bags_.size(); ++i) {
    cdx::Bag& bag = *bags_[i]->file;
    bool& already = bags_[i]->writtenInDoubt;
    if (i > 0) {
      if (noted) {
        already = false;  // noted by its own append
        continue;
      }
      if (Status s = bag.noteInDoubt(recordNumber, &already); !s.ok()) {
        endWriteSpan();
        return s;
      }
      continue;
    }
    if (Status s = bag.lockExclusive(); !s.ok()) return s;
    writeSpan_ = true;
    // Writes the journal only when it lacks the record.
    if (Status s = bag.noteInDoubtHeld(recordNumber, &already); !s.ok()) {
      endWriteSpan();
      return s;
    }
    if (noted) already = false;  // its own append's note, no dead writer's
  }
  return {};
}

void OrderSet::endWriteSpan() {
  if (!writeSpan_) return;
  writeSpan_ = false;
  if (!bags_.empty()) (void)bags_.front()->file->unlockExclusive();
}

// The record stays in doubt in the journal that the span's end writes.
void OrderSet::recordWriteAbandoned(Table&, std::uint32_t) {
  keysKeptBy_ = 0;
  endWriteSpan();
}

Status OrderSet::afterRecordWrite(Table& table, std::uint32_t recordNumber, QByteArrayView oldRecord,
                                  QByteArrayView newRecord) {
  // Whatever happens below, the span ends with this write.
  struct SpanEnd {
    OrderSet& set;
    ~SpanEnd() { set.endWriteSpan(); }
  } spanEnd{*this};
  if (bags_.empty()) return {};
  if (std::exchange(keysKeptBy_, 0) == recordNumber && recordNumber != 0) return {};
  // An append: the record, stored deleted, is noted in every journal; its
  // keys go in with its first write, which is usually the next call. A
  // number that a dead writer left in doubt has its keys made anew at once,
  // and so does a record appended with its fields.
  const bool leftInDoubt =
      std::any_of(bags_.begin(), bags_.end(), [](const auto& bag) { return bag->writtenInDoubt; });
  if (oldRecord.isEmpty() && !leftInDoubt && !table.appendingWithFields()) {
    keysWaiting_ = recordNumber;
    waitingRecord_ = newRecord.toByteArray();
    return {};
  }
  if (recordNumber == keysWaiting_) {
    keysWaiting_ = 0;
    waitingRecord_.clear();
    oldRecord = {};  // no key of the record is in the orders yet
  }
  knownKeys_.clear();
  if (Status s = changeKeys(recordNumber, oldRecord, newRecord); !s.ok()) return s;
  const Order* order = currentOrder();
  if (filterListed_ && order &&
      std::binary_search(filterRecords_.begin(), filterRecords_.end(), recordNumber)) {
    for (auto& entry : filterList_)
      if (entry.second == recordNumber && order->key.make(newRecord, recordNumber, entry.first).ok()) break;
    std::sort(filterList_.begin(), filterList_.end());
  }
  return {};
}

// The run's records are noted in every journal before their bytes are
// written: the first bag's under the lock the span keeps until their keys
// are in, the others' each in one lock of its own.
Status OrderSet::beforeRecordsAppended(Table&, std::uint32_t first, const std::vector<QByteArray>& records) {
  if (Status s = keysWritable(); !s.ok()) return s;
  endWriteSpan();
  if (Status s = settleWaitingKeys(); !s.ok()) return s;
  std::vector<std::uint32_t> numbers(records.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = first + static_cast<std::uint32_t>(i);
  runInDoubt_.assign(bags_.size(), {});
  for (std::size_t i = 0; i < bags_.size(); ++i) {
    cdx::Bag& bag = *bags_[i]->file;
    if (i == 0) {
      if (Status s = bag.lockExclusive(); !s.ok()) return s;
      writeSpan_ = true;
      if (Status s = bag.noteInDoubtHeld(numbers, runInDoubt_[i]); !s.ok()) {
        endWriteSpan();
        return s;
      }
      continue;
    }
    cdx::BagWriteLock lock(bag);
    Status s = lock.status();
    if (s.ok()) s = bag.noteInDoubtHeld(numbers, runInDoubt_[i]);
    if (Status finished = lock.finish(); s.ok()) s = finished;
    if (!s.ok()) {
      endWriteSpan();
      return s;
    }
  }
  return {};
}

// The records stay in doubt in the journal that the span's end writes.
void OrderSet::recordsAppendAbandoned(Table&, std::uint32_t) {
  runInDoubt_.clear();
  endWriteSpan();
}

// Every bag stays locked while the run's keys go in, so that each changed
// page is written once, with the journal cleared of the run, as the locks go.
Status OrderSet::afterRecordsAppended(Table&, std::uint32_t first, const std::vector<QByteArray>& records) {
  struct SpanEnd {
    OrderSet& set;
    ~SpanEnd() {
      set.runInDoubt_.clear();
      set.endWriteSpan();
    }
  } spanEnd{*this};
  if (bags_.empty()) return {};
  std::vector<std::unique_ptr<cdx::BagWriteLock>> held;
  for (auto& bag : bags_) {
    held.push_back(std::make_unique<cdx::BagWriteLock>(*bag->file));
    if (!held.back()->status().ok()) return held.back()->status();
  }
  // changeKeys leaves the span's lock to the end of the run.
  const bool span = std::exchange(writeSpan_, false);
  knownKeys_.clear();
  Status status;
  for (std::size_t r = 0; r < records.size() && status.ok(); ++r) {
    for (std::size_t b = 0; b < bags_.size(); ++b)
      bags_[b]->writtenInDoubt = b < runInDoubt_.size() && r < runInDoubt_[b].size() && runInDoubt_[b][r];
    status = changeKeys(first + static_cast<std::uint32_t>(r), {}, records[r]);
  }
  for (auto& lock : held)
    if (Status finished = lock->finish(); status.ok()) status = finished;
  writeSpan_ = span;
  return status;
}

// Moves the record's keys from those of `oldRecord` (none when it is empty)
// to those of `newRecord` in every bag, and takes it out of the journals.
// A bag whose pages the change finds damaged is marked as a read marks it:
// its orders are out of step for every later opener until the rebuild.
Status OrderSet::changeKeys(std::uint32_t recordNumber, QByteArrayView oldRecord, QByteArrayView newRecord) {
  for (auto& bag : bags_) {
    Status s = changeKeysIn(*bag, recordNumber, oldRecord, newRecord);
    if (s.code() == StatusCode::Corrupt) {
      indexStatus_ = s;
      damageMet(*bag);
    }
    if (!s.ok()) return s;
  }
  return {};
}

Status OrderSet::changeKeysIn(Bag& bag, std::uint32_t recordNumber, QByteArrayView oldRecord,
                              QByteArrayView newRecord) {
  std::string oldKey, newKey;
  // Inside the span the lock is held already: this one nests.
  cdx::BagWriteLock lock(*bag.file);
  if (!lock.status().ok()) return lock.status();
  // A record that a dead writer (or a write of ours that failed) left in
  // doubt has keys that its old bytes no longer tell: they are all made
  // anew, or clearing its note below would hide them for good.
  const bool inDoubt = std::exchange(bag.writtenInDoubt, false);
  if (inDoubt) {
    writeCheckpoint("index: before the keys of a record in doubt");
    if (Status s = rekeyRecord(ordersOf(&bag), newRecord, recordNumber); !s.ok()) return s;
  }
  for (auto& order : orders_) {
    if (inDoubt || order->bag != &bag) continue;
    writeCheckpoint("index: before a key");
    const bool custom = order->tag->custom();
    if (custom && oldRecord.isEmpty()) continue;  // an append adds no key of its own
    if (Status s = order->key.make(newRecord, recordNumber, newKey); !s.ok()) return s;
    if (!oldRecord.isEmpty()) {
      if (Status s = order->key.make(oldRecord, recordNumber, oldKey); !s.ok()) return s;
      if (oldKey == newKey) continue;
      bool held = true;
      if (Status s = order->tag->remove(bytesOf(oldKey), recordNumber, &held); !s.ok()) return s;
      if (custom && !held) continue;
    }
    if (Status s = order->tag->insert(bytesOf(newKey), recordNumber); !s.ok()) return s;
    writeCheckpoint("index: after a key");
  }
  bag.file->clearInDoubt(recordNumber);
  if (Status s = lock.finish(); !s.ok()) return s;
  if (&bag == bags_.front().get() && writeSpan_) {
    writeSpan_ = false;
    if (Status s = bag.file->unlockExclusive(); !s.ok()) return s;
  }
  return {};
}

// The keys of a record appended here that no write followed yet: those of
// the record as its append stored it (deleted, blank).
Status OrderSet::settleWaitingKeys() {
  if (keysWaiting_ == 0) return {};
  const locks::WriteScope writing;
  const LockWaitCap::WriteBegun finishing;  // the append's bytes are on the file
  const std::uint32_t recordNumber = keysWaiting_;
  const QByteArray record = std::move(waitingRecord_);
  keysWaiting_ = 0;
  waitingRecord_.clear();
  if (bags_.empty()) return {};
  return changeKeys(recordNumber, {}, record);
}

Status OrderSet::afterRecordsRenumbered(Table&) {
  if (gatheringFromPack_) return {};  // the keys come from the pack's own pass
  return reindex();
}

}  // namespace xbase
