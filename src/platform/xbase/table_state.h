#pragma once

// What table.cpp (opening, fields, navigation) and table_write.cpp (the
// write and append path, locks) share: the open table's state and the
// failures they answer with. Only those two files include it.

#include "platform/xbase/table.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/codepage.h"
#include "platform/xbase/dbf_file.h"
#include "platform/xbase/dbf_read_ahead.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/fpt_file.h"
#include "platform/xbase/lock_wait_cap.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/read_span.h"

#include <QDate>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

namespace xbase {

namespace {

inline Status notOpen() {
  return Status(StatusCode::NotOpen, QStringLiteral("the table is not open"));
}
inline Status readOnlyTable() {
  return Status(StatusCode::ReadOnly, QStringLiteral("the table is open read-only"));
}
inline Status noRecord() {
  return Status(StatusCode::InvalidArgument, QStringLiteral("no current record"));
}
inline Status badPosition(int position) {
  return Status(StatusCode::InvalidArgument, QStringLiteral("no field at position %1").arg(position));
}
inline Status writeUnderWay() {
  return Status(StatusCode::InvalidArgument, QStringLiteral("a write of this table is already under way"));
}

// How long an append waits for another's append, which lasts a few writes
// (less within this thread's LockWaitCap).
constexpr int kAppendWaitMs = 2000;
// Records read at once by pack and append-from.
constexpr std::uint32_t kBatchBytes = 1 << 20;

}  // namespace

struct Table::State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (spanWalk) ReadSpan::forget(this);
  }
  Table* owner = nullptr;
  DbfFile dbf;
  std::optional<FptFile> fpt;
  locks::HeldLock openMode;
  QString path;
  QString memoPath;
  bool shared = true;
  bool readOnly = false;

  QByteArray record;  // current record, with pending changes
  QByteArray stored;  // current record as last read or written
  std::vector<std::optional<QString>> pendingMemos;
  // Memos of records this object holds locked, as read under that lock: only
  // the holder of a record's lock writes its memos, so they stay as read
  // until the lock goes or this object writes them.
  struct KeptMemo {
    std::uint32_t record;
    std::size_t field;
    std::uint32_t block;
    QString value;
  };
  std::vector<KeptMemo> keptMemos;
  bool dirty = false;
  // A record of appendOnCommit() not written yet: recordNumber is the one
  // it would take.
  bool appendPending = false;
  bool appendingWithFields = false;  // while the listeners hear of such an append
  // Between startAppendBatch() and its end: the committed new records, in
  // order, and the memos each is to take.
  bool batching = false;
  std::vector<QByteArray> batch;
  std::vector<std::vector<std::optional<QString>>> batchMemos;
  std::uint32_t recordNumber = 0;
  std::uint32_t knownCount =
      0;  // count at the last read; a hint, never trusted across operations when shared
  bool eof = true;
  bool bof = true;
  // In exclusive use, once read, the count is this object's own: nobody else
  // changes it, and knownCount follows every change made here.
  bool countHeld = false;
  // From the open's read of the header until the open ends.
  bool opening = false;

  // Read-ahead (see "Walks" in table.h).
  int walks = 0;
  int indexWalks = 0;     // walks in which the order may hold the index lock
  int recordOrderWalks = 0;  // walks in rising record numbers (Table::RecordOrderWalk)
  bool spanWalk = false;  // one of the walks is a read span's (see read_span.h)
  dbf::ReadAhead ahead;
  fpt::ReadAhead memoAhead;
  bool countReadInWalk = false;
  // In exclusive use, the records last mapped: nobody else changes the
  // file, and every write here drops it, so the bulk reads between two
  // writes (the orders built one after another) share one mapping.
  MappedView mapped;

  std::uint64_t deletedPassed = 0;  // deleted records navigation stepped over as hidden
  // Moves, writes and changes of what navigation follows, counted; topAt is
  // the count when goTop() settled (0: not since the last such change).
  std::uint64_t moves = 0;
  std::uint64_t topAt = 0;

  std::set<std::uint32_t> recordLocks;
  bool fileLocked = false;
  // While the file lock is held the thread counts as writing (see Writing).
  std::optional<locks::WriteScope> fileLockWrite;
  RecordOrder* order = nullptr;
  Condition filter;
  std::vector<RecordListener*> listeners;

  // One write of the table under way, from before its locks and its
  // listeners' first notice to their last: the thread counts as writing
  // (a lock wait begun meanwhile runs none of the program's events), and
  // another write of the table begun inside it (by a listener, or by
  // something run during a wait) is refused and does nothing, so that
  // nothing comes between a write's notice and its bytes.
  bool writing = false;
  class Writing {
   public:
    explicit Writing(State& state) : state_(state), refused_(state.writing) { state.writing = true; }
    ~Writing() {
      if (!refused_) state_.writing = false;
    }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    bool refused() const { return refused_; }

   private:
    State& state_;
    bool refused_;
    locks::WriteScope scope_;
  };

  int fd() const { return dbf.file().fd(); }
  locks::Mode lockMode() const {
    return dbf.file().writable() ? locks::Mode::Exclusive : locks::Mode::Shared;
  }
  const dbf::Field* field(int position) const {
    if (position < 1 || position > static_cast<int>(dbf.fields().size())) return nullptr;
    return &dbf.fields()[static_cast<std::size_t>(position - 1)];
  }

  // A count equal to the one known here needs no check against the file's
  // size: the file held that many records already, and while this table
  // holds it open nobody shortens it (a pack or a zap needs the table
  // exclusively). While the table opens, the count the open read with the
  // file's size serves.
  //
  // A count past the end of the file is judged (judgeCount) unless it is
  // the one judged damage already; the table then has the records the file
  // holds whole. `appendHeld`: this table holds the append lock.
  Result<std::uint32_t> readCount(bool appendHeld = false) {
    if (opening) {
      countReadInWalk = walks > 0;
      countHeld = !shared;
      return knownCount;
    }
    auto count = countOnFile(knownCount, appendHeld);
    if (count.ok()) {
      countReadInWalk = walks > 0;
      countHeld = !shared;
    }
    return count;
  }
  // The count as the header has it now (read anew; the size not looked at
  // when it equals `seenFitting`), judged as above.
  Result<std::uint32_t> countOnFile(std::optional<std::uint32_t> seenFitting, bool appendHeld = false) {
    auto look = dbf.lookAtCount(seenFitting);
    if (!look.ok()) return look.status();
    dbf::CountOnFile count = look.value();
    if (const auto damaged = dbf.countPastEnd();
        count.pastEnd() && !(damaged && damaged->header == count.header)) {
      auto judged = judgeCount(count, appendHeld);
      if (!judged.ok()) return judged.status();
      count = judged.value();
    }
    knownCount = count.records();
    return knownCount;
  }

  // Whether a header counting records past the end of the file (`look`) is
  // damage. Every append here and on every station takes the append lock,
  // then writes its record and the end marker, then the count: a count
  // read while nobody holds that lock lies past the end only when the file
  // lost records. Without the lock, another station may be between those
  // writes, and a share may show its count before its record (its cache
  // writes them back in any order): the count is looked at again under the
  // append lock, which waits for that append to end and makes the share
  // show what it wrote. Held by this table, exclusive, or past the end
  // still under the lock, the count is damage (DbfFile::judgeCount); a lock
  // not had within an append's wait judges nothing: the table reads the
  // records there are, and the next look judges again.
  Result<dbf::CountOnFile> judgeCount(const dbf::CountOnFile& look, bool appendHeld) {
    if (!shared || appendHeld) {
      dbf.judgeCount(look);
      return look;
    }
    if (!locks::lockWithin(fd(), locks::kAppendLockOffset, 1, locks::Mode::Shared,
                           LockWaitCap::bound(kAppendWaitMs))
             .ok())
      return look;
    auto again = dbf.lookAtCount();
    locks::unlock(fd(), locks::kAppendLockOffset, 1);
    if (again.ok()) dbf.judgeCount(again.value());
    return again;
  }

  bool walking() const { return walks > 0 || !shared; }
  void dropBlock() {
    ahead.drop();
    memoAhead.clear();
    mapped = MappedView();
  }
  void startWalk(bool holdIndex) {
    if (holdIndex && indexWalks++ == 0 && order) order->walkStarted();
    if (walks++ > 0) return;
    // In a read span a shared table is walked from its first read to the
    // span's end: what this walk reads ahead serves the span's later reads.
    if (shared && !spanWalk && ReadSpan::open()) {
      spanWalk = true;
      ++walks;
      ReadSpan::keep(this, [this] { endSpanWalk(); });
    }
    countReadInWalk = false;
    ahead.startWalk();
  }
  void endSpanWalk() {
    if (!spanWalk) return;
    spanWalk = false;
    endWalk(false);
  }
  void endWalk(bool holdIndex) {
    if (holdIndex && indexWalks > 0 && --indexWalks == 0 && order) order->walkEnded();
    if (walks == 0 || --walks > 0) return;
    countReadInWalk = false;
    if (shared) {
      dropBlock();
      ahead.release();
    }
  }

  void clearPending() {
    dirty = false;
    std::fill(pendingMemos.begin(), pendingMemos.end(), std::nullopt);
  }

  void setEof(std::uint32_t count) {
    ++moves;
    appendPending = false;
    dbf.blankRecord(record.data());
    stored = record;
    clearPending();
    recordNumber = count + 1;
    eof = true;
  }

  // Reads record `number` as the current one, from the walk's block unless
  // `fresh`. When a shared table shrank under us (another user's pack), a
  // record past the new end means EOF.
  Status load(std::uint32_t number, bool fresh = false) {
    ++moves;
    if (fresh) memoAhead.clear();
    if (fresh || !walking() ||
        !ahead.load(dbf, number, {walks > 0, bool(filter), recordOrderWalks > 0 ? nullptr : order, knownCount},
                    record.data())) {
      Status status = dbf.readRecords(number, 1, record.data());
      if (!status.ok()) {
        dropBlock();
        auto count = readCount();
        if (count.ok() && number > count.value()) {
          setEof(count.value());
          return {};
        }
        return status;
      }
    }
    ahead.loaded(number);
    appendPending = false;
    stored = record;
    clearPending();
    recordNumber = number;
    eof = false;
    return {};
  }

  bool visible() const {
    if (settings().deletedHidden && record[0] == dbf::kDeletedFlag) return false;
    // Condition::operator! negates the condition; the test for "no filter" is its bool.
    return !static_cast<bool>(filter) || filter.matches(*owner);
  }

  // --- the order navigation follows ---
  Result<std::uint32_t> first() {
    if (order) return order->first();
    auto count = readCount();
    if (!count.ok()) return count.status();
    return count.value() >= 1 ? std::uint32_t{1} : std::uint32_t{0};
  }
  Result<std::uint32_t> last() {
    if (order) return order->last();
    return readCount();
  }
  Result<std::uint32_t> next() {
    if (order) return order->next(recordNumber, record);
    if (recordNumber + 1 <= knownCount) return recordNumber + 1;
    auto count = readCount();
    if (!count.ok()) return count.status();
    return recordNumber + 1 <= count.value() ? recordNumber + 1 : 0;
  }
  Result<std::uint32_t> previous() {
    if (order) return order->previous(recordNumber, record);
    return recordNumber > 1 ? recordNumber - 1 : 0;
  }

  // Loads `candidate`, then walks with `step` until a visible record; answers
  // false when the order ran out.
  template <typename Step>
  Result<bool> settle(Result<std::uint32_t> candidate, Step step) {
    for (;;) {
      if (!candidate.ok()) return candidate.status();
      if (candidate.value() == 0) return false;
      if (Status status = load(candidate.value()); !status.ok()) return status;
      if (eof) {
        // An entry past the table's end: the walk goes on from it.
        if (!order || !order->missing(candidate.value())) return false;
        recordNumber = candidate.value();
        candidate = step();
        continue;
      }
      if (!order || order->holds(recordNumber, record)) {
        if (visible()) return true;
        if (settings().deletedHidden && record[0] == dbf::kDeletedFlag) ++deletedPassed;
      }
      candidate = step();
    }
  }

  // The one point where the current record's change reaches the file
  // (appends excepted, which call the listeners themselves around their own
  // protocol): its pending memos with it, or nothing of it. The listeners
  // hear of the bytes before the memos are written; those written name the
  // memos' blocks, and the record holds them from then on.
  Status writeRecord() {
    const Writing writing(*this);
    if (writing.refused()) return writeUnderWay();
    ++moves;  // the record may leave its place in the order
    const std::uint32_t number = recordNumber;
    QByteArray bytes = record;
    std::size_t noted = 0;
    if (Status status = beforeWrite(number, stored, bytes, noted); !status.ok()) return status;
    const LockWaitCap::WriteBegun begun;
    writeCheckpoint("record: before the data");
    dropBlock();
    std::optional<MemoWrites> memos;
    if (Status status = writeMemos(memos, number, stored, pendingMemos, bytes); !status.ok())
      return abandonWrite(number, noted, status);
    bool nothingWritten = false;
    if (Status status = dbf.writeRecord(number, bytes.constData(), &nothingWritten); !status.ok()) {
      // Bytes cut short may name the memos' new blocks already.
      settleFailedMemos(memos, !nothingWritten);
      return abandonWrite(number, noted, status);
    }
    if (memos) memos->keep();
    record = std::move(bytes);
    writeCheckpoint("record: after the data");
    for (RecordListener* listener : listeners) {
      if (Status status = listener->afterRecordWrite(*owner, number, stored, record); !status.ok()) {
        return status;
      }
    }
    return {};
  }

  // Tells the listeners, last added first, of a write to come; `noted`
  // counts those that heard of it (and hear of its end).
  Status beforeWrite(std::uint32_t number, QByteArrayView oldBytes, QByteArrayView newBytes,
                     std::size_t& noted) {
    noted = 0;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it, ++noted) {
      if (Status status = (*it)->beforeRecordWrite(*owner, number, oldBytes, newBytes); !status.ok())
        return abandonWrite(number, noted, status);
    }
    return {};
  }

  // Tells the listeners that heard of a write to come that it will not.
  Status abandonWrite(std::uint32_t number, std::size_t noted, Status why) {
    for (std::size_t i = 0; i < noted && i < listeners.size(); ++i)
      listeners[listeners.size() - noted + i]->recordWriteAbandoned(*owner, number);
    return why;
  }

  // Plans `memos`, the memos of record `number` whose bytes on the file are
  // `old` (empty for a new record), into `writes`, setting their blocks in
  // `bytes`. On failure nothing of `writes` is on the file.
  Status planMemos(std::optional<MemoWrites>& writes, std::uint32_t number, QByteArrayView old,
                   const std::vector<std::optional<QString>>& memos, QByteArray& bytes) {
    for (std::size_t i = 0; i < memos.size(); ++i) {
      if (!memos[i]) continue;
      if (!fpt) return Status(StatusCode::NotFound, QStringLiteral("the table has no memo file"));
      if (!writes) writes.emplace(*fpt);
      const dbf::Field& memoField = dbf.fields()[i];
      const std::uint32_t oldBlock =
          old.isEmpty() ? 0 : dbf::decodeMemoPointer(memoField, old.data()).valueOr(0);
      forgetMemo(number, i);
      auto block = writes->plan(oldBlock, codepage::toCp850(*memos[i]));
      if (!block.ok()) {
        (void)writes->takeBack();  // nothing written yet: the allocation lock goes
        return block.status();
      }
      dbf::encodeMemoPointer(memoField, block.value(), bytes.data());
    }
    return {};
  }
  // Writes what `writes` planned, ahead of the record's bytes; on failure
  // nothing of it stays on the file.
  static Status sealMemos(std::optional<MemoWrites>& writes) {
    if (!writes) return {};
    Status status = writes->seal();
    if (!status.ok()) (void)writes->takeBack();  // the write's failure is the answer
    return status;
  }
  Status writeMemos(std::optional<MemoWrites>& writes, std::uint32_t number, QByteArrayView old,
                    const std::vector<std::optional<QString>>& memos, QByteArray& bytes) {
    memoAhead.clear();
    if (Status status = planMemos(writes, number, old, memos, bytes); !status.ok()) return status;
    return sealMemos(writes);
  }

  // The memos of a write whose bytes failed: given back when no record on
  // the file names their blocks, else left taken (lost to every later
  // memo, so that no two records ever share one). The write's failure is
  // the answer either way.
  static void settleFailedMemos(std::optional<MemoWrites>& memos, bool maybeNamed) {
    if (!memos) return;
    if (maybeNamed)
      memos->keep();
    else
      (void)memos->takeBack();
  }
  // After an append's bytes or count failed, the records from `first` on
  // are cut off the file: some readers take whatever lies before the
  // end-of-file mark for records. Their memos go back when none of their
  // bytes reached the file or the cut took them away again; bytes left
  // behind (under a count that may have been written) may name them.
  void dropAppended(std::uint32_t first, std::optional<MemoWrites>& memos, bool nothingWritten) {
    const bool cut = dbf.truncateTo(first - 1).ok();
    settleFailedMemos(memos, !cut && !nothingWritten);
  }

  // Writes pending changes of the current record.
  Status flush() {
    if (!dirty || eof) return {};
    if (readOnly) return readOnlyTable();
    if (appendPending) {
      if (batching) {
        batch.push_back(record);
        batchMemos.push_back(pendingMemos);
        setEof(knownCount);
        return {};
      }
      return appendRecord(QByteArray(record), true, pendingMemos);
    }
    if (Status status = writeRecord(); !status.ok()) return status;
    stored = record;
    clearPending();
    return {};
  }

  // The append protocol for `bytes`: append lock, count read anew, the new
  // number record-locked, its `memos` and then the bytes and the count
  // written, the append lock given back; the record is then current, as
  // stored, and the listeners hear of it.
  Status appendRecord(QByteArray bytes, bool withFields,
                      const std::vector<std::optional<QString>>& memos = {}) {
    const Writing writing(*this);
    if (writing.refused()) return writeUnderWay();
    ++moves;
    locks::HeldLock appendLock;
    if (Status status = lockAppend(appendLock); !status.ok()) return status;
    auto count = countHeld ? Result<std::uint32_t>(knownCount) : readCount(true);
    if (!count.ok()) return count.status();
    if (Status status = appendableCount(); !status.ok()) return status;
    const std::uint32_t number = count.value() + 1;
    if (shared && !fileLocked) {
      if (Status status = takeRecordLock(number); !status.ok()) return status;
    }
    std::size_t noted = 0;
    auto undo = [&](Status status) {
      releaseRecordLock(number);
      return status;
    };
    appendingWithFields = withFields;
    const auto heard = qScopeGuard([this] { appendingWithFields = false; });
    if (Status status = beforeWrite(number, {}, bytes, noted); !status.ok()) return undo(status);
    const LockWaitCap::WriteBegun begun;
    writeCheckpoint("record: before the data");
    dropBlock();
    std::optional<MemoWrites> memoWrites;
    Status written = writeMemos(memoWrites, number, {}, memos, bytes);
    if (!written.ok()) return undo(abandonWrite(number, noted, written));
    bool nothingWritten = false;
    written = dbf.writeLastRecord(number, bytes.constData(), &nothingWritten);
    if (written.ok()) written = dbf.writeRecordCount(number);
    if (!written.ok()) {
      dropAppended(number, memoWrites, nothingWritten);
      return undo(abandonWrite(number, noted, written));
    }
    if (memoWrites) memoWrites->keep();
    appendLock.release();
    writeCheckpoint("record: after the data");

    standOnAppended(number, std::move(bytes));
    for (RecordListener* listener : listeners) {
      if (Status status = listener->afterRecordWrite(*owner, number, {}, stored); !status.ok()) return status;
    }
    return {};
  }

  // After an append whose bytes and count are on the file: the table
  // stands on its last record, counted, with nothing left to write.
  void standOnAppended(std::uint32_t number, QByteArray bytes) {
    knownCount = number;
    record = bytes;
    stored = std::move(bytes);
    clearPending();
    appendPending = false;
    recordNumber = number;
    eof = false;
    bof = false;
  }

  // The append protocol for a run of records with their fields (and the
  // memos each takes, `memos` in step with them): one append lock, one range
  // of record locks, the listeners told of the run once, the memos, then
  // the bytes and the count in two writes. A listener that takes no runs
  // has them appended one by one.
  Status appendRecords(std::vector<QByteArray> records,
                       const std::vector<std::vector<std::optional<QString>>>& memos) {
    if (records.empty()) return {};
    const auto memosOf = [&memos](std::size_t i) -> const std::vector<std::optional<QString>>& {
      static const std::vector<std::optional<QString>> none;
      return i < memos.size() ? memos[i] : none;
    };
    const bool runs = std::all_of(listeners.begin(), listeners.end(),
                                  [](const RecordListener* listener) { return listener->takesAppendRuns(); });
    if (!runs || records.size() == 1) {
      for (std::size_t i = 0; i < records.size(); ++i)
        if (Status status = appendRecord(std::move(records[i]), true, memosOf(i)); !status.ok())
          return status;
      return {};
    }
    const Writing writing(*this);
    if (writing.refused()) return writeUnderWay();
    locks::HeldLock appendLock;
    if (Status status = lockAppend(appendLock); !status.ok()) return status;
    auto count = countHeld ? Result<std::uint32_t>(knownCount) : readCount(true);
    if (!count.ok()) return count.status();
    if (Status status = appendableCount(); !status.ok()) return status;
    const std::uint32_t first = count.value() + 1;
    const auto n = static_cast<std::uint32_t>(records.size());
    const std::uint32_t last = first + n - 1;
    const bool locking = shared && !fileLocked;
    if (locking) {
      // The records' own lock bytes, taken together.
      if (Status status = locks::tryLock(fd(), locks::recordLockOffset(first), n, lockMode()); !status.ok())
        return status;
      for (std::uint32_t number = first; number <= last; ++number) recordLocks.insert(number);
    }
    auto undo = [&](Status status) {
      if (locking) {
        for (std::uint32_t number = first; number <= last; ++number) recordLocks.erase(number);
        locks::unlock(fd(), locks::recordLockOffset(first), n);
      }
      return status;
    };
    std::size_t noted = 0;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it, ++noted) {
      if (Status status = (*it)->beforeRecordsAppended(*owner, first, records); !status.ok()) {
        for (std::size_t i = 0; i < noted; ++i)
          listeners[listeners.size() - noted + i]->recordsAppendAbandoned(*owner, first);
        return undo(status);
      }
    }
    const LockWaitCap::WriteBegun begun;
    writeCheckpoint("record: before the data");
    dropBlock();
    memoAhead.clear();
    std::optional<MemoWrites> memoWrites;
    Status written;
    for (std::size_t i = 0; i < records.size() && written.ok(); ++i)
      written = planMemos(memoWrites, first + static_cast<std::uint32_t>(i), {}, memosOf(i), records[i]);
    if (written.ok()) written = sealMemos(memoWrites);
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(n) * dbf.recordLength());
    for (const QByteArray& record : records) bytes += record;
    const bool memosWritten = written.ok();
    bool nothingWritten = false;
    if (written.ok()) written = dbf.writeLastRecords(first, n, bytes.constData(), &nothingWritten);
    if (written.ok()) written = dbf.writeRecordCount(last);
    if (!written.ok()) {
      if (memosWritten) dropAppended(first, memoWrites, nothingWritten);
      for (RecordListener* listener : listeners) listener->recordsAppendAbandoned(*owner, first);
      return undo(written);
    }
    if (memoWrites) memoWrites->keep();
    appendLock.release();
    writeCheckpoint("record: after the data");

    standOnAppended(last, records.back());
    for (RecordListener* listener : listeners) {
      if (Status status = listener->afterRecordsAppended(*owner, first, records); !status.ok()) return status;
    }
    return {};
  }

  // What both appends do first: the current record's pending change
  // written, the other record locks given back when asked.
  Status startAppend(bool releaseOtherLocks) {
    if (readOnly) return readOnlyTable();
    if (Status status = flush(); !status.ok()) return status;
    if (releaseOtherLocks && !fileLocked) (void)releaseLocks();
    return {};
  }

  // Record `number`'s lock, tried once, held by this object from now on.
  Status takeRecordLock(std::uint32_t number) {
    if (Status status = locks::tryLock(fd(), locks::recordLockOffset(number), 1, lockMode()); !status.ok())
      return status;
    recordLocks.insert(number);
    return {};
  }
  // Record `number`'s lock given back when this object holds it.
  void releaseRecordLock(std::uint32_t number) {
    std::erase_if(keptMemos, [number](const KeptMemo& memo) { return memo.record == number; });
    if (recordLocks.erase(number)) locks::unlock(fd(), locks::recordLockOffset(number), 1);
  }

  bool holdsRecord(std::uint32_t number) const {
    return !shared || fileLocked || recordLocks.count(number) > 0;
  }
  const KeptMemo* keptMemo(std::uint32_t number, std::size_t field, std::uint32_t block) const {
    for (const KeptMemo& memo : keptMemos)
      if (memo.record == number && memo.field == field && memo.block == block) return &memo;
    return nullptr;
  }
  // Kept for one record at a time: a walk in exclusive use keeps nothing more.
  void keepMemo(std::uint32_t number, std::size_t field, std::uint32_t block, const QString& value) {
    std::erase_if(keptMemos,
                  [&](const KeptMemo& memo) { return memo.record != number || memo.field == field; });
    keptMemos.push_back({number, field, block, value});
  }
  void forgetMemo(std::uint32_t number, std::size_t field) {
    std::erase_if(keptMemos,
                  [&](const KeptMemo& memo) { return memo.record == number && memo.field == field; });
  }

  Status releaseLocks() {
    keptMemos.clear();
    if (shared && (fileLocked || !recordLocks.empty())) {
      locks::unlock(fd(), locks::kRecordLockBase,
                    locks::kFileLockOffset + locks::kFileLockLength - locks::kRecordLockBase);
    }
    recordLocks.clear();
    setFileLocked(false);
    return {};
  }
  void setFileLocked(bool held) {
    fileLocked = held;
    if (held)
      fileLockWrite.emplace();
    else
      fileLockWrite.reset();
  }

  // The append (header) lock, which a shared table needs while its count
  // changes; waited for within this thread's LockWaitCap.
  Status lockAppend(locks::HeldLock& lock) {
    if (!shared) return {};
    return locks::acquire(lock, fd(), locks::kAppendLockOffset, 1, lockMode(),
                          LockWaitCap::bound(kAppendWaitMs));
  }

  // A table whose count lies past the end of its file takes no new record
  // until its rebuild: the index may still name the records lost under
  // the numbers a new one would take.
  Status appendableCount() const {
    if (!dbf.countPastEnd()) return {};
    return Status(StatusCode::Corrupt,
                  QStringLiteral("the DBF record count lies past the end of %1: no record is added until "
                                 "the table is rebuilt")
                      .arg(path));
  }

  Status needWholeTable() const {
    if (readOnly) return readOnlyTable();
    if (shared && !fileLocked) {
      return Status(StatusCode::Locked, QStringLiteral("the table needs exclusive use or the file lock"));
    }
    return {};
  }

  Status notifyRenumbered() {
    for (RecordListener* listener : listeners) {
      if (Status status = listener->afterRecordsRenumbered(*owner); !status.ok()) return status;
    }
    return {};
  }
};

}  // namespace xbase
