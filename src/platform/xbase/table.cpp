/*
 * Creates, opens, positions and reads a DBF table, keeping an open one's files, locks, record
 * buffer and position in a State that lasts from a completed open to the close. An open first
 * reserves the file under its open-mode lock, then loads header, memo file and record count into a
 * fresh State, and only then positions. Moves flush pending field changes before they ask the
 * state for a record, since those changes belong to the record being left. A Walk groups several
 * reads, so that they can share one record count and the index lock.
 */
#include "platform/xbase/table.h"

#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/table_state.h"

namespace xbase {

Table::Table() = default;

Table::~Table() {
  // A write is committed and checked where it is made: a destructor has no one left to tell.
  (void)close();
}

Status Table::create(const QString& path, const QList<FieldDef>& fields, bool overwrite,
                     const AccessOfNewFile& accessOf) {
  if (Status status = dbf::checkStructure(fields); !status.ok()) return status;
  const QString target = files::resolve(path, QStringLiteral(".dbf"));
  const bool exists = QFileInfo::exists(target);
  if (exists && !overwrite)
    return Status(StatusCode::InvalidArgument, QStringLiteral("%1 exists").arg(target));
  if (exists) {
    // Nobody may have the table open while it is replaced.
    auto old = FileHandle::open(target, FileHandle::Access::ReadWrite);
    if (!old.ok()) return old.status();
    // This is the byte reserve() locks for an open. Asking for it in exclusive mode fails against
    // a shared holder too, so one other station with the table open is enough to refuse the
    // overwrite.
    if (Status status = locks::tryLock(old.value().fd(), locks::kOpenModeOffset, 1, locks::Mode::Exclusive);
        !status.ok()) {
      return Status(status.code(), QStringLiteral("%1 is in use").arg(target));
    }
  }
  const QDate today = QDate::currentDate();
  const QByteArray bytes = dbf::encodeNewFile(fields, today.year(), today.month(), today.day());
  const auto accessOfFile = [&accessOf](const QString& file) {
    return accessOf ? accessOf(file) : std::optional<files::Access>();
  };
  const bool memo =
      std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.type == FieldType::Memo; });
  const auto memoPath = [&target] {
    const QString there = files::sibling(target, QStringLiteral(".fpt"));
    return there.isEmpty() ? files::siblingToCreate(target, QStringLiteral(".fpt")) : there;
  };
  if (!exists) {
    // A new table: each file is made new, nothing at its name taken (a
    // memo file there neither), and a table that cannot be made whole
    // leaves none of its files.
    auto made = files::makeNewFile(target, accessOfFile(target));
    if (!made.ok()) return made.status();
    FileHandle handle = std::move(made).value();
    Status status = handle.writeAll(0, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (Status closed = handle.close(); status.ok()) status = closed;
    if (status.ok() && memo) {
      const QString memoFile = memoPath();
      status = FptFile::create(memoFile, overwrite, accessOfFile(memoFile));
    }
    // A DBF with memo fields but no memo file cannot be opened (see openFile), so a failed memo
    // file takes the new DBF with it.
    if (!status.ok()) QFile::remove(target);
    return status;
  }
  auto file = FileHandle::open(target, FileHandle::Access::ReadWrite, FileHandle::Creation::CreateOrTruncate);
  if (!file.ok()) return file.status();
  FileHandle handle = std::move(file).value();
  if (const auto access = accessOfFile(target)) files::giveAccess(handle.fd(), *access);
  if (Status status = handle.writeAll(0, bytes.constData(), static_cast<std::size_t>(bytes.size()));
      !status.ok()) {
    return status;
  }
  if (Status closed = handle.close(); !closed.ok()) return closed;
  if (!memo) return {};
  const QString memoFile = memoPath();
  return FptFile::create(memoFile, true, accessOfFile(memoFile));
}

// A goTop that fails closes the table again, so the caller gets either a loaded table or a closed
// one with the reason in openStatus_.
Status Table::open(const QString& name, OpenOptions options) {
  if (Status status = openFile(name, options); !status.ok()) return status;
  Status status = options.positioned ? goTop() : Status();
  openEnded();
  if (!status.ok()) return refuseOpen(status);
  return {};
}

void Table::openEnded() {
  if (!state_) return;
  state_->opening = false;
  // What the open read serves no later call outside a walk.
  if (state_->shared && state_->walks == 0) state_->dropBlock();
}

// Finds and opens the file and takes its open-mode lock, but decodes nothing. The result can be
// inspected first and then handed to openReserved without the lock being let go in between.
Result<Table::Reservation> Table::reserve(const QString& name, OpenOptions options) {
  if (settings().readOnlyFiles) options.readOnly = true;
  // The open is the look for the file: no look at the name before it.
  const QString asked = files::resolveAsGiven(name, QStringLiteral(".dbf"));
  const auto openAs = [&asked](FileHandle::Access access) {
    return files::openInAnyCase(asked,
                                [access](const QString& path) { return FileHandle::open(path, access); });
  };
  auto file = openAs(settings().readOnlyFiles ? FileHandle::Access::ReadOnly : FileHandle::Access::ReadWrite);
  // Read-write is tried first even for a read-only open. The second try needs both a caller
  // content with reading and a file that exists: a missing file returns NotFound at once, and a
  // caller who means to write gets the first error.
  if (!file.ok() && options.readOnly && file.status().code() != StatusCode::NotFound)
    file = openAs(FileHandle::Access::ReadOnly);  // a read-only medium
  if (!file.ok()) return file.status();
  const QString path = file.value().path();
  Reservation reservation;
  reservation.path_ = path;
  reservation.options_ = options;
  reservation.file_ = std::move(file).value();
  const int fd = reservation.file_.fd();
  // The open mode is settled before anything is read: an exclusive opener
  // may be rewriting the file.
  const locks::Mode openMode =
      options.shared || !reservation.file_.writable() ? locks::Mode::Shared : locks::Mode::Exclusive;
  // Without write access to the file the mode is shared whatever was asked: an exclusive open with
  // readOnlyFiles set still takes the shared lock.
  if (Status status = locks::tryLock(fd, locks::kOpenModeOffset, 1, openMode); !status.ok()) {
    return Status(status.code(), QStringLiteral("%1 is in use").arg(path));
  }
  reservation.openMode_ = locks::HeldLock(fd, locks::kOpenModeOffset, 1);
  return reservation;
}

Result<cdx::FirstLook> Table::Reservation::structuralLook() {
  if (noIndex_) return Status(StatusCode::NotFound, QStringLiteral("%1 has no index").arg(path_));
  // Opened on the first call and kept, so later calls look at the same open file. A failed open is
  // not remembered, and the next call tries again.
  if (!index_.isOpen()) {
    const bool readOnly = options_.readOnly;
    auto index =
        files::openInAnyCase(files::siblingToCreate(path_, QStringLiteral(".cdx")),
                             [readOnly](const QString& path) { return cdx::Bag::openFile(path, readOnly); });
    if (!index.ok()) return index.status();
    index_ = std::move(index).value();
  }
  return cdx::firstLook(index_);
}

Status Table::openReserved(Reservation reservation) {
  const bool positioned = reservation.options().positioned;
  if (Status status = openFile(std::move(reservation)); !status.ok()) return status;
  Status status = positioned ? goTop() : Status();
  openEnded();
  if (!status.ok()) return refuseOpen(status);
  return {};
}

Status Table::openFile(const QString& name, OpenOptions options) {
  (void)close();  // a table still open here was its owner's to close and check
  auto reserved = reserve(name, options);
  if (!reserved.ok()) {
    openStatus_ = reserved.status();
    return reserved.status();
  }
  return openFile(std::move(reserved).value());
}

Status Table::openFile(Reservation reservation) {
  (void)close();  // a table still open here was its owner's to close and check
  auto fail = [this](Status status) {
    state_.reset();
    openStatus_ = status;
    return status;
  };
  if (!reservation.held()) return fail(notOpen());
  const OpenOptions options = reservation.options_;
  const QString path = reservation.path_;
  // Assembled aside and moved into state_ only at the end: an early return destroys it with the
  // handles and the lock it took over, and the table never shows itself half open.
  auto state = std::make_unique<State>();
  state->owner = this;
  state->shared = options.shared;
  state->readOnly = options.readOnly;
  state->path = path;
  state->openMode = std::move(reservation.openMode_);

  auto dbf = DbfFile::open(std::move(reservation.file_));
  if (!dbf.ok()) return fail(dbf.status());
  state->dbf = std::move(dbf).value();
  // Nobody else reads the count while the table is held: an append then
  // writes its record alone, the count through the header's mapping.
  if (!state->shared) state->dbf.mapHeaderForCount();

  if (state->dbf.hasMemoFields()) {
    // The memo file follows the DBF's descriptor, not options.readOnly: a read-only open of a
    // writable file still has its memo file opened read-write, and the readOnly flag is what stops
    // fieldPut.
    const FileHandle::Access access =
        state->dbf.file().writable() ? FileHandle::Access::ReadWrite : FileHandle::Access::ReadOnly;
    auto memoFile =
        files::openInAnyCase(files::siblingToCreate(path, QStringLiteral(".fpt")),
                             [access](const QString& memo) { return FileHandle::open(memo, access); });
    if (!memoFile.ok() && memoFile.status().code() == StatusCode::NotFound) {
      if (!files::sibling(path, QStringLiteral(".dbt")).isEmpty()) {
        return fail(Status(StatusCode::Unsupported,
                           QStringLiteral("DBT memo files are not supported: %1").arg(path)));
      }
      return fail(Status(StatusCode::NotFound, QStringLiteral("the memo file of %1 is missing").arg(path)));
    }
    if (!memoFile.ok()) return fail(memoFile.status());
    state->memoPath = memoFile.value().path();
    auto fpt = FptFile::open(std::move(memoFile).value());
    if (!fpt.ok()) return fail(fpt.status());
    state->fpt = std::move(fpt).value();
  }

  state->record = QByteArray(state->dbf.recordLength(), ' ');
  state->stored = state->record;
  // One slot per field, at position - 1. A filled slot holds a memo text set by fieldPut, which
  // fieldGet answers with before it looks at the memo file.
  state->pendingMemos.resize(state->dbf.fields().size());
  state->knownCount = state->dbf.openedCount();
  // A header counting records past the file's end: damage, or an append
  // elsewhere seen half way (State::judgeCount).
  if (const auto look = state->dbf.countToJudge()) {
    auto judged = state->judgeCount(*look, false);
    if (!judged.ok()) return fail(judged.status());
    state->knownCount = judged.value().records();
  }
  state->opening = true;
  // A small table came whole with its header: its records serve the open's
  // own reads as a walk's block, and in a read span the span's reads.
  if (QByteArray records = state->dbf.takeOpeningRecords(); !records.isEmpty()) {
    state->ahead.hold(1, state->knownCount, std::move(records));
    if (state->shared && ReadSpan::open()) {
      // A walk begun inside a read span goes on to the span's end, so this start and end with
      // nothing between them keep the block held above for the span's later reads.
      state->startWalk(false);
      state->endWalk(false);
    }
  }
  state_ = std::move(state);
  openStatus_ = Status();
  return {};
}

Status Table::refuseOpen(Status why) {
  (void)close();  // just opened: nothing written through it
  openStatus_ = why;
  return why;
}

Status Table::close() {
  if (!state_) return {};
  // The running write still uses state_, so closing now would take it from under that write; the
  // caller gets a status and the table stays open.
  if (state_->writing) return writeUnderWay();  // the write goes on with the table open
  // Flushed while the record locks are still held, before they are released below. The first
  // failure among the flush and the file closes is the one returned, but the steps after it run
  // all the same.
  Status status = state_->flush();
  (void)state_->releaseLocks();  // releasing locks only: the flush's status is the answer
  // Done here because a Walk that outlives the close finds no state_ in its destructor and so
  // cannot end the order's walk itself.
  if (state_->indexWalks > 0 && state_->order) state_->order->walkEnded();
  // A share that caches writes tells at the close what it could not store.
  if (Status closed = state_->dbf.file().close(); status.ok()) status = closed;
  if (state_->fpt)
    if (Status closed = state_->fpt->file().close(); status.ok()) status = closed;
  state_.reset();
  return status;
}

std::optional<dbf::CountOnFile> Table::countPastEnd() const {
  return state_ ? state_->dbf.countPastEnd() : std::nullopt;
}

Status Table::syncToDisc() {
  if (!state_) return notOpen();
  if (state_->readOnly) return {};
  if (Status status = state_->dbf.file().sync(); !status.ok()) return status;
  return state_->fpt ? state_->fpt->file().sync() : Status();
}

std::uint64_t Table::deletedPassed() const {
  return state_ ? state_->deletedPassed : 0;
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
  return state_ ? state_->dbf.fieldPos(name) : 0;
}

Result<TableImage> Table::readImage() const {
  if (!state_) return notOpen();
  return TableImage::read(state_->dbf.file());
}

Status Table::readRecords(std::uint32_t first, std::uint32_t count, char* out) const {
  if (!state_) return notOpen();
  return state_->dbf.readRecords(first, count, out);
}
Result<std::uint32_t> Table::readRecordsUpTo(std::uint32_t first, std::uint32_t count, char* out) const {
  if (!state_) return notOpen();
  const DbfFile& dbf = state_->dbf;
  const auto length = static_cast<std::size_t>(dbf.recordLength());
  auto got = dbf.file().readSome(dbf.recordOffset(first), out, std::size_t(count) * length);
  if (!got.ok()) return got.status();
  // Division drops a record cut short: with records of 100 bytes, 250 bytes read give 2. Fewer
  // than `count` is no error; `out` must still have room for all of them.
  return static_cast<std::uint32_t>(got.value() / length);
}
// A shared table gets a new mapping each call. An exclusive one keeps a single mapping from record
// 1 and replaces it only when it cannot serve the part asked for: with first 11, count 5 and
// records of 100 bytes, that part starts at byte 1000 and is 500 long, and a new mapping covers
// records 1 to 15.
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

// Memo texts set by fieldPut and not yet written are not seen here; fieldGet looks for those
// first.
Result<Value> Table::fieldFromRecord(QByteArrayView record, int position) const {
  if (!state_) return notOpen();
  const dbf::Field* field = state_->field(position);
  if (!field) return badPosition(position);
  // decodeField gets a bare pointer without a length, so this check is what keeps it inside the
  // caller's bytes.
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
  State& s = *state_;
  const std::size_t index = static_cast<std::size_t>(position - 1);
  const dbf::Field* field = s.field(position);
  if (field && s.pendingMemos[index]) return Value(*s.pendingMemos[index]);
  // A memo of a record held locked: as read under the lock (a save's check
  // and its word index's text read the form's notes once).
  const bool held = field && field->def.type == FieldType::Memo && !s.eof && !s.appendPending &&
                    s.holdsRecord(s.recordNumber) && s.record.size() == s.dbf.recordLength();
  if (!held) return fieldFromRecord(s.record, position);
  const auto block = dbf::decodeMemoPointer(*field, s.record.data());
  // A kept text is looked up by record, field and block number together, so once the record points
  // to another block the old text no longer answers.
  if (block.ok() && block.value() != 0)
    if (const State::KeptMemo* kept = s.keptMemo(s.recordNumber, index, block.value()))
      return Value(kept->value);
  auto value = fieldFromRecord(s.record, position);
  if (value.ok() && block.ok() && block.value() != 0)
    s.keepMemo(s.recordNumber, index, block.value(), value.value().toString());
  return value;
}

// Changes memory only: a memo text waits in its slot, and other values are encoded into the record
// buffer at once. The flush at the start of a move or a close takes them on. A value that cannot
// be encoded returns before the record is marked dirty.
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

// Offers the state's first candidate to settle, with next() to try when one will not do. With none
// left the table stands at both begin and end of file, as an empty table does.
Status Table::goTop() {
  if (!state_) return notOpen();
  Walk walk(*this, true);
  State& s = *state_;
  if (Status status = s.flush(); !status.ok()) return status;
  auto found = s.settle(s.first(), [&s] { return s.next(); });
  if (!found.ok()) return found.status();
  s.bof = !found.value();
  if (!found.value()) s.setEof(s.knownCount);
  // Marks this spot by the move counter: atTop is true only while `moves` keeps this value, so
  // counting a later move is enough to end it.
  if (found.value()) s.topAt = ++s.moves;
  return {};
}

bool Table::atTop() const {
  return state_ && !state_->eof && state_->topAt != 0 && state_->topAt == state_->moves;
}

// Under another order or filter a different record may come first, so the mark goTop left no
// longer proves anything. Zero means no mark.
void Table::navigationChanged() {
  if (state_) state_->topAt = 0;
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
  // The record the table stands on read anew: still where goTop left it.
  const bool top = atTop() && recordNumber == s.recordNumber;
  const auto keepTop = qScopeGuard([&s, top, recordNumber] {
    if (top && !s.eof && s.recordNumber == recordNumber) s.topAt = s.moves;
  });
  // A record within the count known is there: no station shortens the
  // table while this one holds it open (a pack or a zap needs it alone).
  // Inside a walk the count read in it serves for the end of file too (a
  // lookup's miss).
  if (recordNumber >= 1 && recordNumber <= s.knownCount) {
    s.bof = false;
    return s.load(recordNumber);
  }
  if (s.countReadInWalk && recordNumber < 1) {
    s.bof = s.knownCount == 0;
    s.setEof(s.knownCount);
    return {};
  }
  // A number past the known count may be a record appended elsewhere since. With 100 known and 103
  // asked, the count is read anew: 105 on file loads the record, 102 leaves the table at end of
  // file.
  auto count = s.readCount();
  if (!count.ok()) return count.status();
  s.bof = count.value() == 0;
  if (recordNumber < 1 || recordNumber > count.value()) {
    s.setEof(count.value());
    return {};
  }
  return s.load(recordNumber);
}

// Unlike goTo, does not hold the number against the record count, so the caller must bring one
// known to be a record. Numbers below 1 go through goTo to end of file.
Status Table::goToAnswered(std::uint32_t recordNumber) {
  if (!state_) return notOpen();
  State& s = *state_;
  if (Status status = s.flush(); !status.ok()) return status;
  if (recordNumber < 1) return goTo(recordNumber);
  s.bof = false;
  // Inside a declared walk (a grid's screen looking up its rows' names) the
  // record may come with its neighbours in the order, in one read.
  return s.load(recordNumber, s.walks == 0);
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
      // Running out ends the skip with the rest of `count` unused: with two records ahead, skip(3)
      // steps on both and then stands at end of file.
      if (!found.value()) {
        s.setEof(s.knownCount);
        return {};
      }
    }
    return {};
  }
  for (; count < 0; ++count) {
    // From end of file the first step back lands on the last record, so skip(-1) there gives the
    // last and skip(-2) the one before it.
    auto found = s.eof ? s.settle(s.last(), [&s] { return s.previous(); })
                       : s.settle(s.previous(), [&s] { return s.previous(); });
    if (!found.ok()) return found.status();
    if (!found.value()) {
      // Past the first record: back onto it, at begin of file.
      if (Status status = goTop(); !status.ok()) return status;
      // Set after goTop, which clears it when it finds a record. From the third record, skip(-5)
      // goes back two, fails on the next step and ends on the first with bof true; the two steps
      // left are dropped.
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
  // Inside a walk the count read in it serves.
  if (state_->countReadInWalk && state_->walks > 0) return state_->knownCount;
  return state_->readCount();
}

Result<std::uint32_t> Table::recCountOnFile() const {
  if (!state_) return notOpen();
  return state_->countOnFile(std::nullopt);
}

// The search begins with the current record. To look for the next match, skip(1) first, or the
// same record is found again. When nothing matches the table is left at end of file.
Result<bool> Table::locate(const Condition& condition) {
  if (!state_) return notOpen();
  Walk walk(*this, true);
  while (!state_->eof) {
    if (condition(*this)) return true;
    if (Status status = skip(1); !status.ok()) return status;
  }
  return false;
}

void Table::setOrder(RecordOrder* order) {
  navigationChanged();
  if (!state_ || state_->order == order) return;
  // Index walks in progress pass from the old order to the new one: the old is told to stop before
  // the pointer changes, the new to start after.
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
  // started_ keeps the pair even: a table that was closed when the walk was made had no startWalk,
  // and one closed since has no state to end it on.
  if (started_ && table_.state_) table_.state_->endWalk(holdIndex_);
}

Table::RecordOrderWalk::RecordOrderWalk(Table& table) : table_(table), walk_(table) {
  if (table_.state_) ++table_.state_->recordOrderWalks;
}

Table::RecordOrderWalk::~RecordOrderWalk() {
  if (table_.state_ && table_.state_->recordOrderWalks > 0) --table_.state_->recordOrderWalks;
}

RecordOrder* Table::order() const {
  return state_ ? state_->order : nullptr;
}

void Table::setFilter(Condition filter) {
  navigationChanged();
  if (state_) state_->filter = std::move(filter);
}

const Condition& Table::filter() const {
  static const Condition kNone;
  return state_ ? state_->filter : kNone;
}

// Listeners are kept by pointer in the State: the table does not own them, a close forgets them,
// and one added twice is in the list twice.
void Table::addRecordListener(RecordListener* listener) {
  if (state_ && listener) state_->listeners.push_back(listener);
}

void Table::removeRecordListener(RecordListener* listener) {
  if (!state_) return;
  auto& listeners = state_->listeners;
  listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

// A view of the live record buffer, not a copy: fieldPut shows through it, and it must not be used
// after the close. Memo texts still pending are not in it.
QByteArrayView Table::recordBytes() const {
  if (!state_ || state_->eof) return {};
  return state_->record;
}

namespace {

std::optional<FileStamp> settledStampOf(const FileHandle& file) {
  const auto stamp = file.stamp();
  return stamp.ok() ? settledStamp(stamp.value()) : std::nullopt;
}

}  // namespace

std::optional<FileStamp> Table::settledFileStamp() const {
  return state_ ? settledStampOf(state_->dbf.file()) : std::nullopt;
}

std::optional<FileStamp> Table::fileStamp() const {
  if (!state_) return std::nullopt;
  const auto stamp = state_->dbf.file().stamp();
  return stamp.ok() ? std::optional(stamp.value()) : std::nullopt;
}

std::optional<FileStamp> Table::memoFileStamp() const {
  if (!state_ || !state_->fpt) return std::nullopt;
  const auto stamp = state_->fpt->file().stamp();
  return stamp.ok() ? std::optional(stamp.value()) : std::nullopt;
}

std::optional<FileStamp> Table::Reservation::settledFileStamp() const {
  return settledStampOf(file_);
}

std::optional<FileStamp> Table::lastSettledFileStamp() const {
  return state_ ? state_->dbf.file().lastSettledLook() : std::nullopt;
}

bool Table::changesPending() const {
  // Three kinds of unwritten work count: fields changed in the buffer, a pending append, and
  // whatever the batch still holds.
  return state_ && (state_->dirty || state_->appendPending || !state_->batch.empty());
}

// Sums what was counted for the DBF's and the memo file's descriptors; work on an index file is
// not included.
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
