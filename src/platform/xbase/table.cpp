#include "platform/xbase/table.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/codepage.h"
#include "platform/xbase/dbf_file.h"
#include "platform/xbase/dbf_read_ahead.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/fpt_file.h"
#include "platform/xbase/locks.h"

#include <QDate>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

namespace xbase {

namespace {

Status notOpen() {
  return Status(StatusCode::NotOpen, QStringLiteral("the table is not open"));
}
Status readOnlyTable() {
  return Status(StatusCode::ReadOnly, QStringLiteral("the table is open read-only"));
}
Status noRecord() {
  return Status(StatusCode::InvalidArgument, QStringLiteral("no current record"));
}
Status badPosition(int position) {
  return Status(StatusCode::InvalidArgument, QStringLiteral("no field at position %1").arg(position));
}

// How long an append waits for another's append, which lasts a few writes.
constexpr int kAppendWaitMs = 2000;
// Records read at once by pack and append-from.
constexpr std::uint32_t kBatchBytes = 1 << 20;

}  // namespace

struct Table::State {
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
  bool dirty = false;
  // A record of appendOnCommit() not written yet: recordNumber is the one
  // it would take.
  bool appendPending = false;
  bool appendingWithFields = false;  // while the listeners hear of such an append
  std::uint32_t recordNumber = 0;
  std::uint32_t knownCount =
      0;  // count at the last read; a hint, never trusted across operations when shared
  bool eof = true;
  bool bof = true;
  // In exclusive use, once read, the count is this object's own: nobody else
  // changes it, and knownCount follows every change made here.
  bool countHeld = false;

  // Read-ahead (see "Walks" in table.h).
  int walks = 0;
  int indexWalks = 0;  // walks in which the order may hold the index lock
  dbf::ReadAhead ahead;
  fpt::ReadAhead memoAhead;
  bool countReadInWalk = false;
  // In exclusive use, the records last mapped: nobody else changes the
  // file, and every write here drops it, so the bulk reads between two
  // writes (the orders built one after another) share one mapping.
  MappedView mapped;

  std::set<std::uint32_t> recordLocks;
  bool fileLocked = false;
  RecordOrder* order = nullptr;
  Condition filter;
  std::vector<RecordListener*> listeners;

  int fd() const { return dbf.file().fd(); }
  locks::Mode lockMode() const {
    return dbf.file().writable() ? locks::Mode::Exclusive : locks::Mode::Shared;
  }
  const dbf::Field* field(int position) const {
    if (position < 1 || position > static_cast<int>(dbf.fields().size())) return nullptr;
    return &dbf.fields()[static_cast<std::size_t>(position - 1)];
  }

  // With `knownFits`, a count equal to the one known here needs no check
  // against the file's size: the file held that many records already.
  Result<std::uint32_t> readCount(bool knownFits = false) {
    auto count = dbf.readRecordCount(knownFits ? std::optional<std::uint32_t>(knownCount) : std::nullopt);
    if (count.ok()) {
      knownCount = count.value();
      countReadInWalk = walks > 0;
      countHeld = !shared;
    }
    return count;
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
    countReadInWalk = false;
    ahead.startWalk();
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
    if (fresh) memoAhead.clear();
    if (fresh || !walking() ||
        !ahead.load(dbf, number, {walks > 0, bool(filter), order, knownCount}, record.data())) {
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
      if (eof) return false;
      if ((!order || order->holds(recordNumber, record)) && visible()) return true;
      candidate = step();
    }
  }

  // The one point where record bytes reach the file (appends excepted, which
  // call the listeners themselves around their own protocol).
  Status writeRecord(std::uint32_t number, QByteArrayView oldBytes, QByteArrayView newBytes) {
    std::size_t noted = 0;
    if (Status status = beforeWrite(number, oldBytes, newBytes, noted); !status.ok()) return status;
    writeCheckpoint("record: before the data");
    dropBlock();
    if (Status status = dbf.writeRecord(number, newBytes.data()); !status.ok())
      return abandonWrite(number, noted, status);
    writeCheckpoint("record: after the data");
    for (RecordListener* listener : listeners) {
      if (Status status = listener->afterRecordWrite(*owner, number, oldBytes, newBytes); !status.ok()) {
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

  Status storeMemos() {
    memoAhead.clear();
    for (std::size_t i = 0; i < pendingMemos.size(); ++i) {
      if (!pendingMemos[i]) continue;
      const dbf::Field& memoField = dbf.fields()[i];
      auto oldBlock = dbf::decodeMemoPointer(memoField, stored.constData());
      if (!fpt) return Status(StatusCode::NotFound, QStringLiteral("the table has no memo file"));
      auto block = fpt->write(oldBlock.valueOr(0), codepage::toCp850(*pendingMemos[i]));
      if (!block.ok()) return block.status();
      dbf::encodeMemoPointer(memoField, block.value(), record.data());
    }
    return {};
  }

  // Writes pending changes of the current record.
  Status flush() {
    if (!dirty || eof) return {};
    if (readOnly) return readOnlyTable();
    if (Status status = storeMemos(); !status.ok()) return status;
    if (appendPending) {
      // The memo blocks are written: another try stores the same pointers.
      std::fill(pendingMemos.begin(), pendingMemos.end(), std::nullopt);
      return appendRecord(QByteArray(record), true);
    }
    if (Status status = writeRecord(recordNumber, stored, record); !status.ok()) return status;
    stored = record;
    clearPending();
    return {};
  }

  // The append protocol for `bytes`: append lock, count read anew, the new
  // number record-locked, the bytes and the count written, the append lock
  // given back; the record is then current, as stored, and the listeners
  // hear of it.
  Status appendRecord(QByteArray bytes, bool withFields) {
    locks::HeldLock appendLock;
    if (Status status = lockAppend(appendLock); !status.ok()) return status;
    auto count = countHeld ? Result<std::uint32_t>(knownCount) : readCount(true);
    if (!count.ok()) return count.status();
    const std::uint32_t number = count.value() + 1;
    if (shared && !fileLocked) {
      if (Status status = locks::tryLock(fd(), locks::recordLockOffset(number), 1, lockMode()); !status.ok())
        return status;
      recordLocks.insert(number);
    }
    std::size_t noted = 0;
    auto undo = [&](Status status) {
      if (recordLocks.erase(number)) locks::unlock(fd(), locks::recordLockOffset(number), 1);
      return status;
    };
    appendingWithFields = withFields;
    const auto heard = qScopeGuard([this] { appendingWithFields = false; });
    if (Status status = beforeWrite(number, {}, bytes, noted); !status.ok()) return undo(status);
    writeCheckpoint("record: before the data");
    dropBlock();
    Status written = dbf.writeLastRecord(number, bytes.constData());
    if (written.ok()) written = dbf.writeRecordCount(number);
    if (!written.ok()) {
      // Bytes of a record the count does not hold go: some readers take
      // whatever lies before the end-of-file mark for records.
      (void)dbf.truncateTo(number - 1);
      return undo(abandonWrite(number, noted, written));
    }
    appendLock.release();
    writeCheckpoint("record: after the data");

    knownCount = number;
    record = bytes;
    stored = std::move(bytes);
    clearPending();
    appendPending = false;
    recordNumber = number;
    eof = false;
    bof = false;
    for (RecordListener* listener : listeners) {
      if (Status status = listener->afterRecordWrite(*owner, number, {}, stored); !status.ok()) return status;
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

  Status releaseLocks() {
    if (shared && (fileLocked || !recordLocks.empty())) {
      locks::unlock(fd(), locks::kRecordLockBase,
                    locks::kFileLockOffset + locks::kFileLockLength - locks::kRecordLockBase);
    }
    recordLocks.clear();
    fileLocked = false;
    return {};
  }

  // The append (header) lock, which a shared table needs while its count changes.
  Status lockAppend(locks::HeldLock& lock) {
    if (!shared) return {};
    return locks::acquire(lock, fd(), locks::kAppendLockOffset, 1, lockMode(), kAppendWaitMs);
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

Table::Table() = default;

Table::~Table() {
  (void)close();
}

Status Table::create(const QString& path, const QList<FieldDef>& fields, bool overwrite) {
  if (Status status = dbf::checkStructure(fields); !status.ok()) return status;
  const QString target = files::resolve(path, QStringLiteral(".dbf"));
  const bool exists = QFileInfo::exists(target);
  if (exists && !overwrite)
    return Status(StatusCode::InvalidArgument, QStringLiteral("%1 exists").arg(target));
  if (exists) {
    // Nobody may have the table open while it is replaced.
    auto old = FileHandle::open(target, FileHandle::Access::ReadWrite);
    if (!old.ok()) return old.status();
    if (Status status = locks::tryLock(old.value().fd(), locks::kOpenModeOffset, 1, locks::Mode::Exclusive);
        !status.ok()) {
      return Status(status.code(), QStringLiteral("%1 is in use").arg(target));
    }
  }
  const QDate today = QDate::currentDate();
  const QByteArray bytes = dbf::encodeNewFile(fields, today.year(), today.month(), today.day());
  auto file =
      FileHandle::open(target, FileHandle::Access::ReadWrite,
                       exists ? FileHandle::Creation::CreateOrTruncate : FileHandle::Creation::CreateNew);
  if (!file.ok()) return file.status();
  FileHandle handle = std::move(file).value();
  if (Status status = handle.writeAll(0, bytes.constData(), static_cast<std::size_t>(bytes.size()));
      !status.ok()) {
    return status;
  }
  const bool memo =
      std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.type == FieldType::Memo; });
  if (!memo) return {};
  QString memoPath = files::sibling(target, QStringLiteral(".fpt"));
  if (memoPath.isEmpty()) memoPath = files::siblingToCreate(target, QStringLiteral(".fpt"));
  return FptFile::create(memoPath, true);
}

Status Table::open(const QString& name, OpenOptions options) {
  (void)close();
  auto fail = [this](Status status) {
    state_.reset();
    openStatus_ = status;
    return status;
  };
  const QString path = files::resolve(name, QStringLiteral(".dbf"));
  if (settings().readOnlyFiles) options.readOnly = true;
  auto file = FileHandle::open(
      path, settings().readOnlyFiles ? FileHandle::Access::ReadOnly : FileHandle::Access::ReadWrite);
  if (!file.ok() && options.readOnly && file.status().code() != StatusCode::NotFound) {
    file = FileHandle::open(path, FileHandle::Access::ReadOnly);  // a read-only medium
  }
  if (!file.ok()) return fail(file.status());

  auto state = std::make_unique<State>();
  state->owner = this;
  state->shared = options.shared;
  state->readOnly = options.readOnly;
  state->path = path;
  const int fd = file.value().fd();
  // The open mode is settled before anything is read: an exclusive opener
  // may be rewriting the file.
  const locks::Mode openMode =
      options.shared || !file.value().writable() ? locks::Mode::Shared : locks::Mode::Exclusive;
  if (Status status = locks::tryLock(fd, locks::kOpenModeOffset, 1, openMode); !status.ok()) {
    return fail(Status(status.code(), QStringLiteral("%1 is in use").arg(path)));
  }
  state->openMode = locks::HeldLock(fd, locks::kOpenModeOffset, 1);

  auto dbf = DbfFile::open(std::move(file).value());
  if (!dbf.ok()) return fail(dbf.status());
  state->dbf = std::move(dbf).value();

  if (state->dbf.hasMemoFields()) {
    state->memoPath = files::sibling(path, QStringLiteral(".fpt"));
    if (state->memoPath.isEmpty()) {
      if (!files::sibling(path, QStringLiteral(".dbt")).isEmpty()) {
        return fail(Status(StatusCode::Unsupported,
                           QStringLiteral("DBT memo files are not supported: %1").arg(path)));
      }
      return fail(Status(StatusCode::NotFound, QStringLiteral("the memo file of %1 is missing").arg(path)));
    }
    auto memoFile =
        FileHandle::open(state->memoPath, state->dbf.file().writable() ? FileHandle::Access::ReadWrite
                                                                       : FileHandle::Access::ReadOnly);
    if (!memoFile.ok()) return fail(memoFile.status());
    auto fpt = FptFile::open(std::move(memoFile).value());
    if (!fpt.ok()) return fail(fpt.status());
    state->fpt = std::move(fpt).value();
  }

  state->record = QByteArray(state->dbf.recordLength(), ' ');
  state->stored = state->record;
  state->pendingMemos.resize(state->dbf.fields().size());
  state_ = std::move(state);
  openStatus_ = Status();
  if (Status status = goTop(); !status.ok()) return fail(status);
  return {};
}

Status Table::refuseOpen(Status why) {
  (void)close();
  openStatus_ = why;
  return why;
}

Status Table::close() {
  if (!state_) return {};
  Status status = state_->flush();
  (void)state_->releaseLocks();
  if (state_->indexWalks > 0 && state_->order) state_->order->walkEnded();
  state_.reset();
  return status;
}

bool Table::used() const {
  return state_ != nullptr;
}
QString Table::path() const {
  return state_ ? state_->path : QString();
}
QString Table::memoPath() const {
  return state_ ? state_->memoPath : QString();
}
bool Table::shared() const {
  return state_ && state_->shared;
}
bool Table::readOnly() const {
  return state_ && state_->readOnly;
}

int Table::fieldCount() const {
  return state_ ? static_cast<int>(state_->dbf.fields().size()) : 0;
}

FieldDef Table::fieldDef(int position) const {
  const dbf::Field* field = state_ ? state_->field(position) : nullptr;
  return field ? field->def : FieldDef();
}

int Table::fieldPos(QAnyStringView name) const {
  if (!state_) return 0;
  const auto& fields = state_->dbf.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (QAnyStringView::compare(fields[i].def.name, name, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i + 1);
  }
  return 0;
}

Status Table::readRecords(std::uint32_t first, std::uint32_t count, char* out) const {
  if (!state_) return notOpen();
  return state_->dbf.readRecords(first, count, out);
}
MappedView Table::mapRecords(std::uint32_t first, std::uint32_t count) const {
  if (!state_ || first == 0) return {};
  State& s = *state_;
  if (s.shared) return s.dbf.mapRecords(first, count);
  const auto length = static_cast<std::size_t>(s.dbf.recordLength());
  const std::size_t from = (first - 1) * length, size = std::size_t(count) * length;
  if (MappedView part = s.mapped.part(from, size); !part.empty()) return part;
  s.mapped = s.dbf.mapRecords(1, first - 1 + count);
  return s.mapped.part(from, size);
}
int Table::fieldOffset(int position) const {
  const dbf::Field* field = state_ ? state_->field(position) : nullptr;
  return field ? field->offset : 0;
}

Result<Value> Table::fieldFromRecord(QByteArrayView record, int position) const {
  if (!state_) return notOpen();
  const dbf::Field* field = state_->field(position);
  if (!field) return badPosition(position);
  if (record.size() != state_->dbf.recordLength()) {
    return Status(StatusCode::InvalidArgument, QStringLiteral("record bytes of the wrong length"));
  }
  if (field->def.type != FieldType::Memo) return dbf::decodeField(*field, record.data());
  auto block = dbf::decodeMemoPointer(*field, record.data());
  if (!block.ok()) return block.status();
  if (block.value() == 0) return Value(QString());
  if (!state_->fpt) return Status(StatusCode::NotFound, QStringLiteral("the table has no memo file"));
  auto bytes = state_->fpt->read(block.value(), state_->walking() ? &state_->memoAhead : nullptr);
  if (!bytes.ok()) return bytes.status();
  return Value(codepage::fromCp850(bytes.value()));
}

Result<Value> Table::fieldGet(int position) const {
  if (!state_) return notOpen();
  const std::size_t index = static_cast<std::size_t>(position - 1);
  if (state_->field(position) && state_->pendingMemos[index]) return Value(*state_->pendingMemos[index]);
  return fieldFromRecord(state_->record, position);
}

Status Table::fieldPut(int position, const Value& value) {
  if (!state_) return notOpen();
  if (state_->readOnly) return readOnlyTable();
  const dbf::Field* field = state_->field(position);
  if (!field) return badPosition(position);
  if (state_->eof) return noRecord();
  if (field->def.type == FieldType::Memo) {
    if (!value.isString()) {
      return Status(StatusCode::InvalidArgument,
                    QStringLiteral("wrong type of value for field %1").arg(field->def.name));
    }
    state_->pendingMemos[static_cast<std::size_t>(position - 1)] = value.toString();
  } else if (Status status = dbf::encodeField(*field, value, state_->record.data()); !status.ok()) {
    return status;
  }
  state_->dirty = true;
  return {};
}

Status Table::goTop() {
  if (!state_) return notOpen();
  Walk walk(*this, true);
  State& s = *state_;
  if (Status status = s.flush(); !status.ok()) return status;
  auto found = s.settle(s.first(), [&s] { return s.next(); });
  if (!found.ok()) return found.status();
  s.bof = !found.value();
  if (!found.value()) s.setEof(s.knownCount);
  return {};
}

Status Table::goBottom() {
  if (!state_) return notOpen();
  Walk walk(*this, true);
  State& s = *state_;
  if (Status status = s.flush(); !status.ok()) return status;
  auto found = s.settle(s.last(), [&s] { return s.previous(); });
  if (!found.ok()) return found.status();
  s.bof = !found.value();
  if (!found.value()) s.setEof(s.knownCount);
  return {};
}

Status Table::goTo(std::uint32_t recordNumber) {
  if (!state_) return notOpen();
  State& s = *state_;
  if (Status status = s.flush(); !status.ok()) return status;
  // Inside a walk the count read in it serves for the records it covered.
  if (s.countReadInWalk && recordNumber >= 1 && recordNumber <= s.knownCount) {
    s.bof = false;
    return s.load(recordNumber);
  }
  auto count = s.readCount();
  if (!count.ok()) return count.status();
  s.bof = count.value() == 0;
  if (recordNumber < 1 || recordNumber > count.value()) {
    s.setEof(count.value());
    return {};
  }
  return s.load(recordNumber);
}

Status Table::goToAnswered(std::uint32_t recordNumber) {
  if (!state_) return notOpen();
  State& s = *state_;
  if (Status status = s.flush(); !status.ok()) return status;
  if (recordNumber < 1) return goTo(recordNumber);
  s.bof = false;
  return s.load(recordNumber, true);
}

Status Table::skip(std::int64_t count) {
  if (!state_) return notOpen();
  Walk walk(*this, true);
  State& s = *state_;
  if (Status status = s.flush(); !status.ok()) return status;
  if (count == 0) {
    // Reads the current record anew.
    if (s.eof) {
      auto records = s.readCount();
      if (!records.ok()) return records.status();
      s.setEof(records.value());
      return {};
    }
    return s.load(s.recordNumber, true);
  }
  if (count > 0) {
    if (s.eof) return {};
    s.bof = false;
    for (; count > 0; --count) {
      auto found = s.settle(s.next(), [&s] { return s.next(); });
      if (!found.ok()) return found.status();
      if (!found.value()) {
        s.setEof(s.knownCount);
        return {};
      }
    }
    return {};
  }
  for (; count < 0; ++count) {
    auto found = s.eof ? s.settle(s.last(), [&s] { return s.previous(); })
                       : s.settle(s.previous(), [&s] { return s.previous(); });
    if (!found.ok()) return found.status();
    if (!found.value()) {
      // Past the first record: back onto it, at begin of file.
      if (Status status = goTop(); !status.ok()) return status;
      s.bof = true;
      return {};
    }
    s.bof = false;
  }
  return {};
}

bool Table::eof() const {
  return !state_ || state_->eof;
}
bool Table::bof() const {
  return !state_ || state_->bof;
}
std::uint32_t Table::recNo() const {
  return state_ ? state_->recordNumber : 0;
}

Result<std::uint32_t> Table::recCount() const {
  if (!state_) return notOpen();
  return state_->readCount();
}

Result<bool> Table::locate(const Condition& condition) {
  if (!state_) return notOpen();
  Walk walk(*this, true);
  while (!state_->eof) {
    if (condition(*this)) return true;
    if (Status status = skip(1); !status.ok()) return status;
  }
  return false;
}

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
  if (!s.shared) return Table::append(releaseOtherLocks);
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

bool Table::appendWaiting() const {
  return state_ && state_->appendPending;
}

bool Table::appendingWithFields() const {
  return state_ && state_->appendingWithFields;
}

Status Table::delete_() {
  if (!state_) return notOpen();
  if (state_->readOnly) return readOnlyTable();
  if (state_->eof) return noRecord();
  state_->record[0] = dbf::kDeletedFlag;
  state_->dirty = true;
  return {};
}

Status Table::recall() {
  if (!state_) return notOpen();
  if (state_->readOnly) return readOnlyTable();
  if (state_->eof) return noRecord();
  state_->record[0] = dbf::kLiveFlag;
  state_->dirty = true;
  return {};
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
  if (!state_) return notOpen();
  State& s = *state_;
  if (Status status = s.needWholeTable(); !status.ok()) return status;
  if (Status status = s.flush(); !status.ok()) return status;
  locks::HeldLock appendLock;
  if (Status status = s.lockAppend(appendLock); !status.ok()) return status;
  s.dropBlock();
  auto count = s.readCount();
  if (!count.ok()) return count.status();
  const int length = s.dbf.recordLength();
  const std::uint32_t batch = std::max<std::uint32_t>(1, kBatchBytes / static_cast<std::uint32_t>(length));
  QByteArray buffer(static_cast<qsizetype>(batch) * length, Qt::Uninitialized);
  std::uint32_t kept = 0;
  for (std::uint32_t first = 1; first <= count.value(); first += batch) {
    const std::uint32_t n = std::min(batch, count.value() - first + 1);
    if (Status status = s.dbf.readRecords(first, n, buffer.data()); !status.ok()) return status;
    for (std::uint32_t i = 0; i < n; ++i) {
      const char* record = buffer.constData() + static_cast<qsizetype>(i) * length;
      if (record[0] == dbf::kDeletedFlag) continue;
      ++kept;
      if (kept == first + i) continue;  // still in its place
      if (Status status = s.dbf.writeRecord(kept, record); !status.ok()) return status;
    }
  }
  if (Status status = s.dbf.writeRecordCount(kept); !status.ok()) return status;
  if (Status status = s.dbf.truncateTo(kept); !status.ok()) return status;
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
  if (pendingAppend) return {};  // written now, and locked by its append
  if (releaseOthers) (void)s.releaseLocks();
  if (!s.fileLocked && !s.recordLocks.count(recordNumber)) {
    if (Status status = locks::tryLock(s.fd(), locks::recordLockOffset(recordNumber), 1, s.lockMode());
        !status.ok()) {
      return status;
    }
    s.recordLocks.insert(recordNumber);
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
  s.fileLocked = true;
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
  if (s.recordLocks.erase(recordNumber)) locks::unlock(s.fd(), locks::recordLockOffset(recordNumber), 1);
  return {};
}

Status Table::unlockAll() {
  if (!state_) return notOpen();
  Status status = state_->flush();
  (void)state_->releaseLocks();
  return status;
}

bool Table::isRecordLocked(std::uint32_t recordNumber) const {
  if (!state_) return false;
  if (state_->appendPending && recordNumber == state_->recordNumber) return true;
  return !state_->shared || state_->fileLocked || state_->recordLocks.count(recordNumber) > 0;
}

bool Table::isFileLocked() const {
  return state_ && (!state_->shared || state_->fileLocked);
}

void Table::setOrder(RecordOrder* order) {
  if (!state_ || state_->order == order) return;
  if (state_->indexWalks > 0 && state_->order) state_->order->walkEnded();
  state_->order = order;
  state_->ahead.forgetLast();  // a walk in another order goes elsewhere
  if (state_->indexWalks > 0 && order) order->walkStarted();
}

Table::Walk::Walk(Table& table, bool holdIndex)
    : table_(table), started_(table.state_ != nullptr), holdIndex_(holdIndex) {
  if (started_) table_.state_->startWalk(holdIndex_);
}

Table::Walk::~Walk() {
  if (started_ && table_.state_) table_.state_->endWalk(holdIndex_);
}

RecordOrder* Table::order() const {
  return state_ ? state_->order : nullptr;
}

void Table::setFilter(Condition filter) {
  if (state_) state_->filter = std::move(filter);
}

const Condition& Table::filter() const {
  static const Condition kNone;
  return state_ ? state_->filter : kNone;
}

void Table::addRecordListener(RecordListener* listener) {
  if (state_ && listener) state_->listeners.push_back(listener);
}

void Table::removeRecordListener(RecordListener* listener) {
  if (!state_) return;
  auto& listeners = state_->listeners;
  listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

QByteArrayView Table::recordBytes() const {
  if (!state_ || state_->eof) return {};
  return state_->record;
}

IoCounts Table::ioCounts() const {
  if (!state_) return {};
  IoCounts counts = io::counts(state_->fd());
  if (state_->fpt) counts += io::counts(state_->fpt->file().fd());
  return counts;
}

int Table::recordLength() const {
  return state_ ? state_->dbf.recordLength() : 0;
}

}  // namespace xbase
