#include "platform/xbase/table.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_access.h"
#include "platform/xbase/table_state.h"

#include <QFile>
#include <QScopeGuard>

#include <cstdio>

namespace xbase {

Status Table::append(bool releaseOtherLocks) {
  if (!state_) return notOpen();
  State& s = *state_;
  if (Status status = s.startAppend(releaseOtherLocks); !status.ok()) return status;
  // The new record reaches the file marked deleted: until its first commit
  // it is nobody's document, and a writer that dies before committing
  // leaves a record that SET DELETED hides and the next pack removes. In
  // memory it is a live record with a change pending, so the first commit
  // (or move, unlock, close) writes it live, unless delete_() came first.
  QByteArray blank(s.dbf.recordLength(), ' ');
  blank[0] = dbf::kDeletedFlag;
  if (Status status = s.appendRecord(std::move(blank), false); !status.ok()) return status;
  s.record[0] = dbf::kLiveFlag;
  s.dirty = true;
  return {};
}

Status Table::appendOnCommit(bool releaseOtherLocks) {
  if (!state_) return notOpen();
  State& s = *state_;
  if (Status status = s.startAppend(releaseOtherLocks); !status.ok()) return status;
  s.stored = QByteArray(s.dbf.recordLength(), ' ');
  s.record = s.stored;
  s.clearPending();
  s.record[0] = dbf::kLiveFlag;
  s.dirty = true;
  s.appendPending = true;
  s.recordNumber = s.knownCount + 1;
  s.eof = false;
  s.bof = false;
  return {};
}

void Table::startAppendBatch() {
  if (!state_) return;
  state_->batching = true;
  state_->batch.clear();
  state_->batchMemos.clear();
}

Status Table::writeAppendBatch() {
  if (!state_) return notOpen();
  State& s = *state_;
  // A record begun and not committed is no part of the run.
  if (s.appendPending) s.setEof(s.knownCount);
  s.batching = false;
  std::vector<QByteArray> records = std::move(s.batch);
  const std::vector<std::vector<std::optional<QString>>> memos = std::move(s.batchMemos);
  s.batch.clear();
  s.batchMemos.clear();
  if (s.readOnly && !records.empty()) return readOnlyTable();
  Status status = s.appendRecords(std::move(records), memos);
  if (!status.ok() && s.appendPending) s.setEof(s.knownCount);
  return status;
}

void Table::dropAppendBatch() {
  if (!state_) return;
  state_->batching = false;
  state_->batch.clear();
  state_->batchMemos.clear();
}

int Table::appendBatchSize() const {
  return state_ ? static_cast<int>(state_->batch.size()) : 0;
}

bool Table::appendWaiting() const {
  return state_ && state_->appendPending;
}

bool Table::appendingWithFields() const {
  return state_ && state_->appendingWithFields;
}

// Deleting and recalling only set the record's flag; the commit writes it.
Status Table::setDeletionFlag(char flag) {
  if (!state_) return notOpen();
  if (state_->readOnly) return readOnlyTable();
  if (state_->eof) return noRecord();
  state_->record[0] = flag;
  state_->dirty = true;
  return {};
}

Status Table::delete_() {
  return setDeletionFlag(dbf::kDeletedFlag);
}

Status Table::recall() {
  return setDeletionFlag(dbf::kLiveFlag);
}

bool Table::deleted() const {
  return state_ && !state_->eof && state_->record[0] == dbf::kDeletedFlag;
}

Status Table::commit() {
  if (!state_) return notOpen();
  return state_->flush();
}

void Table::dropChanges() {
  if (!state_) return;
  if (state_->appendPending) {
    state_->setEof(state_->knownCount);  // nothing of it reached the file
    return;
  }
  state_->record = state_->stored;
  state_->clearPending();
}

Status Table::zap() {
  if (!state_) return notOpen();
  State& s = *state_;
  if (Status status = s.needWholeTable(); !status.ok()) return status;
  const State::Writing writing(s);
  if (writing.refused()) return writeUnderWay();
  locks::HeldLock appendLock;
  if (Status status = s.lockAppend(appendLock); !status.ok()) return status;
  s.clearPending();
  s.dropBlock();
  if (Status status = s.dbf.truncateTo(0); !status.ok()) return status;
  if (Status status = s.dbf.writeRecordCount(0); !status.ok()) return status;
  if (s.fpt) {
    if (Status status = s.fpt->clear(); !status.ok()) return status;
  }
  s.knownCount = 0;
  s.setEof(0);
  s.bof = true;
  return s.notifyRenumbered();
}

Status Table::pack() {
  return pack(KeptRecord());
}

namespace {

// The name of the file a table held exclusively is packed into, beside it.
QString packedFileName(const QString& tablePath) {
  return tablePath + QStringLiteral(".packing");
}

}  // namespace

Status Table::pack(const KeptRecord& keptRecord) {
  if (!state_) return notOpen();
  State& s = *state_;
  if (Status status = s.needWholeTable(); !status.ok()) return status;
  if (Status status = s.flush(); !status.ok()) return status;
  const State::Writing writing(s);
  if (writing.refused()) return writeUnderWay();
  locks::HeldLock appendLock;
  if (Status status = s.lockAppend(appendLock); !status.ok()) return status;
  s.dropBlock();
  auto count = s.readCount(true);
  if (!count.ok()) return count.status();
  return s.shared ? packInPlace(count.value(), keptRecord, appendLock)
                  : packIntoNewFile(count.value(), keptRecord, appendLock);
}

// Under the file lock others have the file open: the kept records move
// down in it, gathered into large writes.
Status Table::packInPlace(std::uint32_t count, const KeptRecord& keptRecord, locks::HeldLock& appendLock) {
  State& s = *state_;
  const int length = s.dbf.recordLength();
  const std::uint32_t batch = std::max<std::uint32_t>(1, kBatchBytes / static_cast<std::uint32_t>(length));
  QByteArray buffer(static_cast<qsizetype>(batch) * length, Qt::Uninitialized);
  // The records that move, gathered for one write: their new places follow
  // each other and lie before every record not read yet.
  QByteArray moved;
  std::uint32_t movedFirst = 0;
  const auto writeMoved = [&]() -> Status {
    if (moved.isEmpty()) return {};
    const std::uint32_t records = static_cast<std::uint32_t>(moved.size() / length);
    if (Status status = s.dbf.file().writeAll(s.dbf.recordOffset(movedFirst), moved.constData(),
                                              static_cast<std::size_t>(moved.size()));
        !status.ok())
      return status;
    movedFirst += records;
    moved.clear();
    return {};
  };
  std::uint32_t kept = 0;
  for (std::uint32_t first = 1; first <= count; first += batch) {
    const std::uint32_t n = std::min(batch, count - first + 1);
    if (Status status = s.dbf.readRecords(first, n, buffer.data()); !status.ok()) return status;
    for (std::uint32_t i = 0; i < n; ++i) {
      const char* record = buffer.constData() + static_cast<qsizetype>(i) * length;
      if (record[0] == dbf::kDeletedFlag) continue;
      ++kept;
      if (keptRecord) {
        if (Status status = keptRecord(QByteArrayView(record, length), kept); !status.ok()) return status;
      }
      if (kept == first + i) continue;  // still in its place
      if (moved.isEmpty()) movedFirst = kept;
      moved.append(record, length);
      if (moved.size() >= static_cast<qsizetype>(kBatchBytes)) {
        if (Status status = writeMoved(); !status.ok()) return status;
      }
    }
  }
  if (Status status = writeMoved(); !status.ok()) return status;
  // A header that counted records past the file's end counts those kept.
  if (kept != count || s.dbf.countPastEnd()) {
    if (Status status = s.dbf.writeRecordCount(kept); !status.ok()) return status;
    if (Status status = s.dbf.truncateTo(kept); !status.ok()) return status;
  }
  return packed(kept, appendLock);
}

// Held exclusively, the table is packed all or nothing: the header and the
// kept records are written to a new file beside it, which, once whole and
// on the disc, takes the table's name (as the folder has it) in one
// rename. A process killed at any moment leaves the table as it was, or
// packed; never records moved and still in their old places too. The memo
// file stays as it is: the records' pointers keep naming their blocks.
//
// Nobody opens the new file meanwhile: the open mode of the old one is
// held exclusively until the new one holds it, taken before the rename.
// The old file is emptied before its lock goes, so that a station whose
// open reached it just before the rename finds no table there (its open
// fails, as one does while the table is held) and never reads or writes
// the records it held.
//
// The records are read once, in large blocks, and go to the new file in
// large blocks too. Until a deleted record is met they are held back (up to
// a few blocks; past them the first deleted record has those before it read
// again), so that a table without one costs no write at all.
Status Table::packIntoNewFile(std::uint32_t count, const KeptRecord& keptRecord,
                              locks::HeldLock& appendLock) {
  constexpr qsizetype kHeldBackBytes = 8 * static_cast<qsizetype>(kBatchBytes);
  State& s = *state_;
  const int length = s.dbf.recordLength();
  const int headerLength = s.dbf.headerLength();
  const std::uint32_t batch = std::max<std::uint32_t>(1, kBatchBytes / static_cast<std::uint32_t>(length));
  // The new file's bytes not written yet: its header first, then records.
  QByteArray out;
  QByteArray buffer;
  QByteArray header;  // the old file's first bytes
  std::int64_t written = 0;
  std::optional<FileHandle> packedFile;
  const QString packedPath = packedFileName(s.path);
  const auto writeOut = [&]() -> Status {
    if (!packedFile) {
      auto made =
          FileHandle::open(packedPath, FileHandle::Access::ReadWrite, FileHandle::Creation::CreateOrTruncate);
      if (!made.ok()) return made.status();
      packedFile = std::move(made).value();
      // The table keeps its access: the new file is opened by every station that opened the old one.
      if (const auto access = files::accessOf(s.dbf.file().fd()))
        files::giveAccess(packedFile->fd(), *access);
    }
    if (Status status = packedFile->writeAll(written, out.constData(), static_cast<std::size_t>(out.size()));
        !status.ok())
      return status;
    written += out.size();
    out.clear();
    return {};
  };
  // A pack that ends before the new file took the table's name takes it away.
  const auto dropPackedFile = qScopeGuard([&] {
    if (!packedFile) return;
    (void)packedFile->close();  // erased next: nothing of it is kept
    (void)QFile::remove(packedPath);
  });
  // Records kept in their places before the first deleted one, not held
  // back any more: a deleted record met later has them copied from the old
  // file first, else they cost no write at all.
  std::uint32_t unchanged = 0;
  const auto copyUnchanged = [&]() -> Status {
    QByteArray held = std::move(out);
    out.clear();
    QByteArray block;
    for (std::uint32_t first = 1; first <= unchanged; first += batch) {
      const std::uint32_t n = std::min(batch, unchanged - first + 1);
      const std::int64_t from = first == 1 ? 0 : s.dbf.recordOffset(first);
      block.resize((first == 1 ? headerLength : 0) + static_cast<qsizetype>(n) * length);
      if (Status status = s.dbf.file().readExactly(from, block.data(), static_cast<std::size_t>(block.size()),
                                                   "a record");
          !status.ok())
        return status;
      out = std::move(block);
      if (Status status = writeOut(); !status.ok()) return status;
    }
    out = std::move(held);
    unchanged = 0;
    return {};
  };
  std::uint32_t kept = 0;
  // A header that counted records past the file's end is mended as a
  // record taken out is: the new file counts what it holds, nothing past
  // its last whole record.
  bool dropped = s.dbf.countPastEnd().has_value();
  for (std::uint32_t first = 1; first <= count || first == 1; first += batch) {
    const std::uint32_t n = first <= count ? std::min(batch, count - first + 1) : 0;
    // The first read brings the header along.
    const std::int64_t from = first == 1 ? 0 : s.dbf.recordOffset(first);
    const qsizetype before = first == 1 ? headerLength : 0;
    buffer.resize(before + static_cast<qsizetype>(n) * length);
    Status status = s.dbf.file().readExactly(from, buffer.data(), static_cast<std::size_t>(buffer.size()),
                                             first == 1 ? "the DBF header" : "a record");
    if (first == 1) {
      header = buffer.left(dbf::kHeaderSize);
      out.append(buffer.constData(), headerLength);
    }
    for (std::uint32_t i = 0; status.ok() && i < n; ++i) {
      const char* record = buffer.constData() + before + static_cast<qsizetype>(i) * length;
      if (record[0] == dbf::kDeletedFlag) {
        if (!dropped && unchanged > 0) status = copyUnchanged();
        dropped = true;
        continue;
      }
      ++kept;
      if (keptRecord) status = keptRecord(QByteArrayView(record, length), kept);
      out.append(record, length);
    }
    if (status.ok() && dropped && out.size() >= static_cast<qsizetype>(kBatchBytes)) status = writeOut();
    if (!status.ok()) return status;
    if (!dropped && out.size() >= kHeldBackBytes) {
      unchanged = kept;
      out.clear();
    }
    if (n == 0) break;
  }
  // Nothing to take out: the table stays the file it was, no new one made.
  if (!dropped) return packed(kept, appendLock);
  out.append(dbf::kEndOfFile);
  const bool headerWritten = written > 0;
  if (!headerWritten) DbfFile::putRecordCount(out.data(), kept);
  Status status = writeOut();
  if (status.ok() && headerWritten) {
    // The header went out with the first block: its count and date now.
    DbfFile::putRecordCount(header.data(), kept);
    status = packedFile->writeAll(0, header.constData(), dbf::kHeaderSize);
  }
  if (status.ok()) status = packedFile->sync();
  if (status.ok())
    status = locks::tryLock(packedFile->fd(), locks::kOpenModeOffset, 1, locks::Mode::Exclusive);
  if (status.ok()) {
    fileChangeCheckpoint("file: renamed");
    if (::rename(QFile::encodeName(packedPath).constData(), QFile::encodeName(s.path).constData()) != 0)
      status = systemError(FileStep::Rename, packedPath, errno, s.path);
  }
  if (!status.ok()) return status;
  // The table is the new file from now on; the old one, no longer named,
  // is emptied and closed, its locks going with it. Not emptied, an open
  // that reached it before the rename would find its records and write to
  // a file nobody reads again: the pack is told as unguarded, its caller
  // stops there.
  const Status emptied = s.dbf.file().truncate(0);
  appendLock.forget();
  s.openMode.forget();
  s.openMode = locks::HeldLock(packedFile->fd(), locks::kOpenModeOffset, 1);
  // The new file's own handle, not a bare descriptor: it was written, so a
  // share that tells a failure only at the close tells the table's close.
  packedFile->renamedTo(s.path);
  s.dbf.replaceFile(std::move(*packedFile));
  packedFile.reset();
  s.dbf.mapHeaderForCount();
  const Status done = packed(kept, appendLock);
  return emptied.ok() || !done.ok() ? done : Status(StatusCode::Unguarded, emptied.message(), emptied.failure());
}

Status Table::packed(std::uint32_t kept, locks::HeldLock& appendLock) {
  State& s = *state_;
  s.knownCount = kept;
  appendLock.release();
  if (Status status = s.notifyRenumbered(); !status.ok()) return status;
  return goTop();
}

Status Table::appendFrom(const QString& sourceName) {
  Table source;
  if (Status status = source.open(sourceName, OpenOptions{.shared = true, .readOnly = true}); !status.ok()) {
    return status;
  }
  return appendFrom(source);
}

Status Table::appendFrom(Table& source) {
  if (!state_ || !source.used()) return notOpen();
  if (state_->readOnly) return readOnlyTable();
  struct Copy {
    int to;
    int from;
    bool raw;  // same layout: bytes copied as they are
  };
  std::vector<Copy> copies;
  for (int to = 1; to <= fieldCount(); ++to) {
    const FieldDef target = fieldDef(to);
    const int from = source.fieldPos(target.name);
    if (from == 0) continue;
    const FieldDef origin = source.fieldDef(from);
    const bool text = [](FieldType t) {
      return t == FieldType::Character || t == FieldType::Memo;
    }(target.type);
    const bool textOrigin = origin.type == FieldType::Character || origin.type == FieldType::Memo;
    if (origin.type != target.type && !(text && textOrigin)) continue;  // values of another kind stay empty
    const bool raw = origin == FieldDef{target.name, target.type, target.length, target.decimals} &&
                     target.type != FieldType::Memo;
    copies.push_back({to, from, raw});
  }
  Walk walk(source);
  if (Status status = source.goTop(); !status.ok()) return status;
  while (!source.eof()) {
    if (Status status = append(); !status.ok()) return status;
    for (const Copy& copy : copies) {
      if (copy.raw) {
        const dbf::Field& to = state_->dbf.fields()[static_cast<std::size_t>(copy.to - 1)];
        const dbf::Field& from = source.state_->dbf.fields()[static_cast<std::size_t>(copy.from - 1)];
        std::memcpy(state_->record.data() + to.offset, source.state_->record.constData() + from.offset,
                    static_cast<std::size_t>(to.def.length));
        state_->dirty = true;
        continue;
      }
      auto value = source.fieldGet(copy.from);
      if (!value.ok()) return value.status();
      if (Status status = fieldPut(copy.to, value.value()); !status.ok()) return status;
    }
    if (source.deleted()) state_->record[0] = dbf::kDeletedFlag;
    state_->dirty = true;
    if (Status status = state_->flush(); !status.ok()) return status;
    if (Status status = unlock(state_->recordNumber); !status.ok()) return status;
    if (Status status = source.skip(1); !status.ok()) return status;
  }
  return {};
}

Status Table::lockRecord(std::uint32_t recordNumber, bool releaseOthers) {
  if (!state_) return notOpen();
  State& s = *state_;
  if (recordNumber == 0) {
    if (s.eof) return noRecord();
    recordNumber = s.recordNumber;
  }
  if (!s.shared) return {};
  const bool pendingAppend = s.appendPending && recordNumber == s.recordNumber;
  if (Status status = s.flush(); !status.ok()) return status;
  if (pendingAppend) return {};               // written now, and locked by its append
  if (releaseOthers) (void)s.releaseLocks();  // releasing locks only: flushed above
  if (!s.fileLocked && !s.recordLocks.count(recordNumber)) {
    if (Status status = s.takeRecordLock(recordNumber); !status.ok()) return status;
  }
  // What another user wrote before we had the lock.
  if (!s.eof && s.recordNumber == recordNumber) return s.load(recordNumber, true);
  return {};
}

Status Table::lockFile() {
  if (!state_) return notOpen();
  State& s = *state_;
  if (!s.shared || s.fileLocked) return {};
  if (Status status = s.flush(); !status.ok()) return status;
  if (Status status = locks::tryLock(s.fd(), locks::kFileLockOffset, locks::kFileLockLength, s.lockMode());
      !status.ok()) {
    return status;
  }
  // The range covers this object's record locks, which merge into it.
  s.recordLocks.clear();
  s.setFileLocked(true);
  if (!s.eof) return s.load(s.recordNumber, true);
  return {};
}

Status Table::unlock(std::uint32_t recordNumber) {
  if (!state_) return notOpen();
  State& s = *state_;
  if (!s.eof && s.recordNumber == recordNumber) {
    if (Status status = s.flush(); !status.ok()) return status;
    recordNumber = s.recordNumber;  // the number a pending append took
  }
  s.releaseRecordLock(recordNumber);
  return {};
}

Status Table::unlockAll() {
  if (!state_) return notOpen();
  if (state_->writing) return writeUnderWay();  // its locks stay its own
  Status status = state_->flush();
  (void)state_->releaseLocks();  // releasing locks only: the flush's status is the answer
  return status;
}

bool Table::isRecordLocked(std::uint32_t recordNumber) const {
  if (!state_) return false;
  if (state_->appendPending && recordNumber == state_->recordNumber) return true;
  return !state_->shared || state_->fileLocked || state_->recordLocks.count(recordNumber) > 0;
}

bool Table::holdQuietly(std::uint32_t recordNumber, bool& taken) {
  taken = false;
  if (!state_) return false;
  State& s = *state_;
  if (!s.shared || s.fileLocked || s.recordLocks.count(recordNumber)) return true;
  if (!s.takeRecordLock(recordNumber).ok()) return false;
  taken = true;
  return true;
}

void Table::releaseQuietly(std::uint32_t recordNumber) {
  if (state_) state_->releaseRecordLock(recordNumber);
}

bool Table::isFileLocked() const {
  return state_ && (!state_->shared || state_->fileLocked);
}

}  // namespace xbase
