#include "platform/fulltext/share_files.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_access.h"

#include <QByteArray>
#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fulltext {

namespace {

constexpr sqlite3_int64 kBlock = 32 * 1024;
// A run of writes goes to the file before it grows past this: the
// system's layer takes 128 KB in one write at most, in 32 memory pages,
// wherever the buffer begins.
constexpr qsizetype kLongestRun = 120 * 1024;
// Blocks kept at most for one file (8 MB): more, and they are dropped.
constexpr std::size_t kMostBlocks = 256;
// The header's change counter and the three values after it (size and free
// list), as SQLite compares them to keep its own cache: every commit of a
// rollback journal's writer changes the counter.
constexpr sqlite3_int64 kChangeCounter = 24;
constexpr qsizetype kCounterBytes = 16;
constexpr char kName[] = "orlix-share";
constexpr std::chrono::seconds kPlaceKnownFor{1};

std::atomic<std::uint64_t> readCalls{0};
std::atomic<std::uint64_t> writeCalls{0};
std::atomic<std::uint64_t> bytesRead{0};
std::atomic<std::uint64_t> bytesWritten{0};

sqlite3_vfs* system = nullptr;
sqlite3_vfs layer;
sqlite3_io_methods methods;

// This thread's last call on the files that failed, with its error number
// taken as it failed: the calls after it (the system's layer tries an open
// again read-only, a failed write is rolled back) leave it.
thread_local xbase::FileFailure failedCall;

void noteFailedCall(xbase::FileStep step, const char* name, int error) {
  failedCall = {step, name != nullptr ? QFile::decodeName(name) : QString(), {}, error, {}};
}
// This thread's first sync or close of a written file that failed since it
// was last taken (takeLateFailure): what the share could not store of the
// writes it took.
thread_local xbase::FileFailure lateFailure;

void noteLateFailure(const xbase::FileFailure& failure) {
  failedCall = failure;
  if (lateFailure.step == xbase::FileStep::None) lateFailure = failure;
}
// The error of the system's close of the file being closed, while a close
// whose answer counts runs (SQLite's own layer does not answer it).
thread_local bool watchingClose = false;
thread_local int closeError = 0;
sqlite3_syscall_ptr systemClose = nullptr;

int watchedClose(int fd) {
  const int closed = reinterpret_cast<int (*)(int)>(systemClose)(fd);
  if (closed != 0 && watchingClose && closeError == 0) closeError = errno;
  return closed;
}
// While an open runs through the system's layer: its first call of the
// system's open that failed, not yet taken.
thread_local bool watchingOpen = false;
thread_local int firstOpenError = 0;
sqlite3_syscall_ptr systemOpen = nullptr;

int watchedOpen(const char* name, int flags, int mode) {
  const int fd = reinterpret_cast<int (*)(const char*, int, int)>(systemOpen)(name, flags, mode);
  if (fd < 0 && watchingOpen && firstOpenError == 0) firstOpenError = errno;
  return fd;
}

struct File {
  sqlite3_file base;  // first: SQLite sees this
  sqlite3_file* real = nullptr;
  bool database = false;
  std::thread::id owner;  // the thread that opened it, whose connection uses it
  bool locked = false;  // the connection holds a lock on it (a database file)
  // The blocks read, as the file holds them (a block at the file's end may
  // be shorter). Kept from one lock to the next, they serve again only once
  // the header read under the new lock shows the change counter they knew.
  std::map<sqlite3_int64, QByteArray> blocks;  // by their offset
  bool blocksChecked = false;  // checked against the header under this lock
  QByteArray counterToCheck;  // the change counter the blocks knew, while checked
  std::string walName;  // a database file's: the name SQLite looks for its WAL under
  // A database file's place, found unmoved by a look made since the last
  // lock was given up, and when.
  bool placeKnown = false;
  std::chrono::steady_clock::time_point placeCheckedAt;
  sqlite3_int64 size = -1;  // the file's size under this lock, once asked
  sqlite3_int64 sizeBefore = -1;  // the size under the last lock, for the blocks' check
  sqlite3_int64 runStart = 0;
  QByteArray run;
  QString path;  // the file's name, as the failures of its calls tell it
  bool written = false;   // since it was opened: its close tells whether the share kept the writes
  bool unsynced = false;  // written since its last sync
};

// `result` of a call `step` on `f`, the call kept when it failed.
int kept(int result, const File* f, xbase::FileStep step) {
  if (result != SQLITE_OK && result != SQLITE_IOERR_SHORT_READ) failedCall = {step, f->path, {}, errno, {}};
  return result;
}

// A failure the file layer's test hook answers the call `call` on `f` with
// in its place (see xbase::setFileCallFailure), kept as the system's own
// would be: the engine's answer for it, or SQLITE_OK to make the call.
int injectedFailure(const File* f, const char* call, xbase::FileStep step, int answer) {
  const int error = xbase::fileCallFailure(call, f->path);
  if (error == 0) return SQLITE_OK;
  failedCall = {step, f->path, {}, error, {}};
  errno = error;
  return error == ENOSPC ? SQLITE_FULL : answer;
}

// The database files open, to answer for their WAL.
std::mutex databasesMutex;
std::vector<File*> databases;

// Where the system layer's file lies in the memory SQLite gives us.
constexpr std::size_t kRealOffset = (sizeof(File) + 15) & ~std::size_t(15);

// The files with a run of writes not yet on the file. A connection is used
// by the thread that opened it; connections may live in several threads.
std::mutex waitingMutex;
std::vector<File*> waiting;

File* own(sqlite3_file* file) {
  return reinterpret_cast<File*>(file);
}

int flush(File* f) {
  if (f->run.isEmpty()) return SQLITE_OK;
  xbase::fileChangeCheckpoint("file: a write");
  int result = injectedFailure(f, "file: a write", xbase::FileStep::Write, SQLITE_IOERR_WRITE);
  if (result == SQLITE_OK) {
    result = kept(f->real->pMethods->xWrite(f->real, f->run.constData(), int(f->run.size()), f->runStart), f,
                  xbase::FileStep::Write);
    ++writeCalls;
    bytesWritten += std::uint64_t(f->run.size());
    f->written = f->unsynced = true;
  }
  f->run.clear();
  {
    const std::lock_guard guard(waitingMutex);
    std::erase(waiting, f);
  }
  return result;
}

// Puts the waiting writes of this thread's connections on their files
// (another thread's are its own): the journals' only, or every file's.
int flushWaiting(bool journalsOnly) {
  std::vector<File*> files;
  {
    const std::lock_guard guard(waitingMutex);
    for (File* f : waiting)
      if ((!journalsOnly || !f->database) && f->owner == std::this_thread::get_id()) files.push_back(f);
  }
  for (File* f : files)
    if (const int result = flush(f); result != SQLITE_OK) return result;
  return SQLITE_OK;
}

int fileClose(sqlite3_file* file) {
  File* f = own(file);
  if (f->database) {
    const std::lock_guard guard(databasesMutex);
    std::erase(databases, f);
  }
  const int flushed = flush(f);
  // A share may keep the writes it took and tell only at the close that it
  // could not store them (a full disc, an I/O error). SQLite hears nothing
  // of a close: its failure is kept as a late one, for the index to take.
  const int injected = f->written ? xbase::fileCallFailure("file: closed", f->path) : 0;
  watchingClose = f->written;
  closeError = 0;
  const int closed = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
  watchingClose = false;
  const int error = injected != 0 ? injected : (f->written ? closeError : 0);
  if (error != 0) noteLateFailure({xbase::FileStep::Write, f->path, {}, error, {}});
  f->~File();
  if (flushed != SQLITE_OK) return flushed;
  return error != 0 ? SQLITE_IOERR_CLOSE : closed;
}

int directRead(File* f, void* out, int amount, sqlite3_int64 offset) {
  ++readCalls;
  bytesRead += std::uint64_t(amount);
  return kept(f->real->pMethods->xRead(f->real, out, amount, offset), f, xbase::FileStep::Read);
}

// The header says the file is in rollback mode (bytes 18 and 19 both 1), not WAL.
bool rollbackMode(const QByteArray& header) {
  return header.size() >= 20 && header[18] == 1 && header[19] == 1;
}

// The first read under a lock: blocks known under an earlier lock serve
// again only if the header, read anew now (SQLite reads the change counter
// first), shows the change counter they knew; otherwise they go.
void beginBlockCheck(File* f, sqlite3_int64 start, bool withinBlock) {
  f->blocksChecked = true;
  const auto header = f->blocks.find(0);
  // Only a file in rollback mode changes its counter at every commit.
  if (start != 0 || !withinBlock || header == f->blocks.end() ||
      header->second.size() < kChangeCounter + kCounterBytes || !rollbackMode(header->second)) {
    f->blocks.clear();
    return;
  }
  f->counterToCheck = header->second.mid(kChangeCounter, kCounterBytes);
  f->blocks.erase(header);
}

void endBlockCheck(File* f) {
  if (f->counterToCheck.isEmpty()) return;
  const auto header = f->blocks.find(0);
  if (header == f->blocks.end()) {
    f->blocks.clear();
  } else if (header->second.mid(kChangeCounter, kCounterBytes) != f->counterToCheck) {
    // Changed elsewhere: only the header's block, just read, holds.
    QByteArray fresh = std::move(header->second);
    f->blocks.clear();
    f->blocks.emplace(0, std::move(fresh));
  } else {
    if (f->size < 0) f->size = f->sizeBefore;  // unchanged, with the rest
  }
  f->counterToCheck.clear();
}

int blockRead(File* f, void* out, int amount, sqlite3_int64 offset) {
  const sqlite3_int64 start = offset / kBlock * kBlock;
  if (offset + amount > start + kBlock) return directRead(f, out, amount, offset);
  auto found = f->blocks.find(start);
  if (found == f->blocks.end()) {
    // Up to the file's end when it is known: a read past it would cost a
    // second call to learn there is nothing more.
    const sqlite3_int64 length = f->size > start ? std::min(kBlock, f->size - start) : kBlock;
    if (offset + amount > start + length) return directRead(f, out, amount, offset);
    QByteArray block(qsizetype(length), Qt::Uninitialized);
    const int result = directRead(f, block.data(), int(length), start);
    // The file's last block: what it holds is not told apart from the
    // zeros that fill the rest, so the page is read alone.
    if (result == SQLITE_IOERR_SHORT_READ) return directRead(f, out, amount, offset);
    if (result != SQLITE_OK) return result;
    if (f->blocks.size() >= kMostBlocks) f->blocks.clear();
    found = f->blocks.emplace(start, std::move(block)).first;
  }
  if (offset + amount > start + found->second.size()) return directRead(f, out, amount, offset);
  std::memcpy(out, found->second.constData() + (offset - start), std::size_t(amount));
  return SQLITE_OK;
}

int fileRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  File* f = own(file);
  if (const int flushed = flush(f); flushed != SQLITE_OK) return flushed;
  if (!f->database || !f->locked) return directRead(f, out, amount, offset);
  if (!f->blocksChecked) beginBlockCheck(f, offset / kBlock * kBlock, offset % kBlock + amount <= kBlock);
  const int result = blockRead(f, out, amount, offset);
  endBlockCheck(f);
  return result;
}

// The bytes from `from` to `to` as the kept blocks hold them, when they
// hold them all.
bool keptBytes(const File* f, sqlite3_int64 from, sqlite3_int64 to, QByteArray& out) {
  out.clear();
  for (sqlite3_int64 at = from; at < to;) {
    const sqlite3_int64 start = at / kBlock * kBlock;
    const auto found = f->blocks.find(start);
    if (found == f->blocks.end()) return false;
    const sqlite3_int64 end = std::min(to, start + found->second.size());
    if (end <= at) return false;
    out.append(found->second.constData() + (at - start), qsizetype(end - at));
    at = end;
  }
  return true;
}

int fileWrite(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
  File* f = own(file);
  if (f->database) {
    // Before a database file changes, the journals' writes are on their files.
    if (const int flushed = flushWaiting(true); flushed != SQLITE_OK) return flushed;
    // A write before any read under this lock is a dead writer's journal
    // played back. The blocks kept from an earlier lock cannot be checked
    // any more: the header played back shows the counter of the state it
    // restores, not of the state they were read in. They go, and the lock
    // keeps what it reads from now on.
    if (f->locked && !f->blocksChecked) {
      f->blocks.clear();
      f->counterToCheck.clear();
      f->blocksChecked = true;
    }
    // The kept blocks follow the connection's own writes.
    for (auto& [start, block] : f->blocks) {
      const sqlite3_int64 from = std::max(start, offset);
      const sqlite3_int64 to = std::min(start + block.size(), offset + amount);
      if (from < to)
        std::memcpy(block.data() + (from - start), static_cast<const char*>(bytes) + (from - offset),
                    std::size_t(to - from));
    }
    if (f->size >= 0) f->size = std::max(f->size, offset + amount);
    // A short gap after the run is filled with the bytes the file holds
    // there, as the kept blocks show them under this lock (no one else
    // writes meanwhile): one write instead of two, and the gap's pages are
    // written as they are. A page the commit changes has its old bytes in
    // the journal, as SQLite wrote it.
    const sqlite3_int64 runEnd = f->runStart + f->run.size();
    QByteArray gap;
    if (f->locked && !f->run.isEmpty() && offset > runEnd && offset - runEnd <= kBlock &&
        f->run.size() + (offset - runEnd) + amount <= kLongestRun && keptBytes(f, runEnd, offset, gap))
      f->run.append(gap);
  }
  if (!f->run.isEmpty() && (offset != f->runStart + f->run.size() || f->run.size() + amount > kLongestRun))
    if (const int flushed = flush(f); flushed != SQLITE_OK) return flushed;
  if (f->run.isEmpty()) {
    f->runStart = offset;
    const std::lock_guard guard(waitingMutex);
    waiting.push_back(f);
  }
  f->run.append(static_cast<const char*>(bytes), amount);
  return SQLITE_OK;
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
  File* f = own(file);
  if (const int flushed = flush(f); flushed != SQLITE_OK) return flushed;
  f->blocks.clear();
  f->size = -1;
  xbase::fileChangeCheckpoint("file: cut");
  f->written = f->unsynced = true;
  return kept(f->real->pMethods->xTruncate(f->real, size), f, xbase::FileStep::Truncate);
}

int fileSync(sqlite3_file* file, int flags) {
  File* f = own(file);
  if (const int flushed = flush(f); flushed != SQLITE_OK) return flushed;
  xbase::fileChangeCheckpoint("file: synced");
  int result = injectedFailure(f, "file: synced", xbase::FileStep::Sync, SQLITE_IOERR_FSYNC);
  if (result == SQLITE_OK) result = kept(f->real->pMethods->xSync(f->real, flags), f, xbase::FileStep::Sync);
  // Refused, the writes before it may not all be on the file.
  if (result != SQLITE_OK)
    noteLateFailure(failedCall);
  else
    f->unsynced = false;
  return result;
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  File* f = own(file);
  if (const int flushed = flush(f); flushed != SQLITE_OK) return flushed;
  // No other writer changes the size while the lock is held (the
  // connection's own writes are counted in): known under it, it is known.
  if (f->database && f->locked && f->size >= 0) {
    *size = f->size;
    return SQLITE_OK;
  }
  const int result = kept(f->real->pMethods->xFileSize(f->real, size), f, xbase::FileStep::Stat);
  if (result == SQLITE_OK && f->database && f->locked) f->size = *size;
  return result;
}

int fileLock(sqlite3_file* file, int level) {
  File* f = own(file);
  if (const int flushed = flush(f); flushed != SQLITE_OK) return flushed;
  const int result = f->real->pMethods->xLock(f->real, level);
  if (result == SQLITE_OK && level >= SQLITE_LOCK_SHARED) f->locked = true;
  return result;
}

int fileUnlock(sqlite3_file* file, int level) {
  File* f = own(file);
  if (const int flushed = flush(f); flushed != SQLITE_OK) return flushed;
  const int result = f->real->pMethods->xUnlock(f->real, level);
  if (level == SQLITE_LOCK_NONE) {
    // Others may change the file from now on: the blocks serve again only
    // after the check under the next lock.
    f->locked = false;
    f->blocksChecked = false;
    f->sizeBefore = f->size;
    f->size = -1;
    f->placeKnown = false;
  }
  return result;
}

int fileCheckReservedLock(sqlite3_file* file, int* out) {
  File* f = own(file);
  return f->real->pMethods->xCheckReservedLock(f->real, out);
}

int fileControl(sqlite3_file* file, int operation, void* argument) {
  File* f = own(file);
  if (const int flushed = flush(f); flushed != SQLITE_OK) return flushed;
  if (operation == SQLITE_FCNTL_HAS_MOVED && f->database) {
    // The look the index makes before a step, and SQLite's own as its
    // journal opens in that step: one call answers both, while no lock was
    // given up between them and within a second.
    const auto now = std::chrono::steady_clock::now();
    if (f->placeKnown && now - f->placeCheckedAt < kPlaceKnownFor) {
      *static_cast<int*>(argument) = 0;
      return SQLITE_OK;
    }
    const int result = f->real->pMethods->xFileControl(f->real, operation, argument);
    f->placeKnown = result == SQLITE_OK && *static_cast<int*>(argument) == 0;
    f->placeCheckedAt = now;
    return result;
  }
  return f->real->pMethods->xFileControl(f->real, operation, argument);
}

int fileSectorSize(sqlite3_file* file) {
  File* f = own(file);
  return f->real->pMethods->xSectorSize(f->real);
}

int fileDeviceCharacteristics(sqlite3_file* file) {
  File* f = own(file);
  return f->real->pMethods->xDeviceCharacteristics(f->real);
}

int fileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  File* f = own(file);
  return f->real->pMethods->xShmMap(f->real, region, size, extend, out);
}

int fileShmLock(sqlite3_file* file, int offset, int n, int flags) {
  File* f = own(file);
  return f->real->pMethods->xShmLock(f->real, offset, n, flags);
}

void fileShmBarrier(sqlite3_file* file) {
  File* f = own(file);
  f->real->pMethods->xShmBarrier(f->real);
}

int fileShmUnmap(sqlite3_file* file, int deleteFlag) {
  File* f = own(file);
  return f->real->pMethods->xShmUnmap(f->real, deleteFlag);
}

// A journal, opened here rather than by the system's layer, which looks at
// the database file's mode and owner (a stat, then an fstat of the journal,
// and a chown for root): two or three more round trips at every change. It
// is made with the database file's access after one look at that file. A
// journal takes no locks, as the system's layer takes none for it.
struct PlainFile {
  sqlite3_file base;
  int fd = -1;
};

PlainFile* plain(sqlite3_file* file) {
  return reinterpret_cast<PlainFile*>(file);
}

int plainClose(sqlite3_file* file) {
  PlainFile* p = plain(file);
  const int closed = p->fd >= 0 ? ::close(p->fd) : 0;
  if (closed != 0 && watchingClose && closeError == 0) closeError = errno;
  p->fd = -1;
  return closed == 0 ? SQLITE_OK : SQLITE_IOERR_CLOSE;
}

int plainRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  char* into = static_cast<char*>(out);
  int got = 0;
  while (got < amount) {
    const ssize_t n = ::pread(plain(file)->fd, into + got, std::size_t(amount - got), off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SQLITE_IOERR_READ;
    if (n == 0) break;
    got += int(n);
  }
  if (got == amount) return SQLITE_OK;
  std::memset(into + got, 0, std::size_t(amount - got));
  return SQLITE_IOERR_SHORT_READ;
}

int plainWrite(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
  const char* from = static_cast<const char*>(bytes);
  int put = 0;
  while (put < amount) {
    const ssize_t n = ::pwrite(plain(file)->fd, from + put, std::size_t(amount - put), off_t(offset + put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    put += int(n);
  }
  return SQLITE_OK;
}

int plainTruncate(sqlite3_file* file, sqlite3_int64 size) {
  return ::ftruncate(plain(file)->fd, off_t(size)) == 0 ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int plainSync(sqlite3_file* file, int flags) {
  const int fd = plain(file)->fd;
  const int synced = (flags & SQLITE_SYNC_DATAONLY) != 0 ? ::fdatasync(fd) : ::fsync(fd);
  return synced == 0 ? SQLITE_OK : SQLITE_IOERR_FSYNC;
}

int plainFileSize(sqlite3_file* file, sqlite3_int64* size) {
  struct stat info {};
  if (::fstat(plain(file)->fd, &info) != 0) return SQLITE_IOERR_FSTAT;
  *size = info.st_size;
  return SQLITE_OK;
}

int plainLock(sqlite3_file*, int) {
  return SQLITE_OK;
}

int plainCheckReservedLock(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}

int plainFileControl(sqlite3_file*, int, void*) {
  return SQLITE_NOTFOUND;
}

int plainSectorSize(sqlite3_file*) {
  return 4096;  // as the system's layer answers
}

int plainDeviceCharacteristics(sqlite3_file*) {
  return SQLITE_IOCAP_POWERSAFE_OVERWRITE;  // as the system's layer answers
}

sqlite3_io_methods plainMethods;

// Opens the journal `name` with `flags`; -1 and errno when it cannot.
int openFile(const char* name, int flags, mode_t bits = 0) {
  int fd;
  do fd = ::open(name, flags | O_NOFOLLOW | O_CLOEXEC, bits);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Makes the journal `name` with the access of the database file beside it,
// as the system's layer makes it: its permission bits, and its owner and
// group where this user may give them. Made with the maker's umask and
// group, a journal left by a writer that died could not be rolled back by
// another user's station, which could then no longer change the file. One
// look at the database file; the owner, group and bits are given afterwards
// only where the maker, its group and umask made them otherwise. -1 with
// EEXIST when the journal is there. The file layer's test hook is asked
// first ("file: made"), as it is before a table's file is made.
int createJournal(const char* name) {
  if (const int error = xbase::fileCallFailure("file: made", QFile::decodeName(name))) {
    errno = error;
    return -1;
  }
  constexpr std::string_view kSuffix = "-journal";
  const std::string_view journal(name);
  std::optional<xbase::files::Access> access;
  if (journal.ends_with(kSuffix))
    access = xbase::files::accessOf(
        QFile::decodeName(QByteArray(name, qsizetype(journal.size() - kSuffix.size()))));
  const unsigned bits = access ? access->permissions : 0644;
  const int fd = openFile(name, O_RDWR | O_CREAT | O_EXCL, mode_t(bits));
  if (fd < 0 || !access) return fd;
  xbase::files::giveAccess(fd, *access, xbase::files::madeNow(bits));
  return fd;
}

// Opens the journal `name` as SQLite asks: made if asked and not there,
// read-only when it cannot be written (another station's hot journal on a
// read-only share).
int openJournal(const char* name, sqlite3_file* file, int flags, int* outFlags) {
  if (name == nullptr) return SQLITE_CANTOPEN;
  const bool writable = (flags & SQLITE_OPEN_READWRITE) != 0;
  const bool create = writable && (flags & SQLITE_OPEN_CREATE) != 0;
  int fd = create ? createJournal(name) : openFile(name, writable ? O_RDWR : O_RDONLY);
  if (fd < 0 && create && errno == EEXIST && (flags & SQLITE_OPEN_EXCLUSIVE) == 0)
    fd = openFile(name, O_RDWR);
  // Refused, the read-only try's errno ("No such file or directory" for a
  // journal that could not be made) is not the reason: the refusal is.
  const int refused = fd < 0 ? errno : 0;
  if (fd < 0 && writable && refused != EISDIR && refused != ENOENT) {
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    fd = openFile(name, O_RDONLY);
  }
  if (fd < 0) {
    noteFailedCall(create ? xbase::FileStep::Create : xbase::FileStep::Open, name, refused);
    return SQLITE_CANTOPEN;
  }
  PlainFile* p = new (file) PlainFile;
  p->fd = fd;
  file->pMethods = &plainMethods;
  if (outFlags) *outFlags = flags;
  return SQLITE_OK;
}

int layerOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  File* f = new (file) File;
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
  f->real->pMethods = nullptr;
  f->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  f->owner = std::this_thread::get_id();
  if (name != nullptr) f->path = QFile::decodeName(name);
  int result;
  if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0) {
    result = openJournal(name, f->real, flags, outFlags);
  } else {
    // Refused, the system's layer tries again read-only, and errno is then
    // that second call's ("No such file or directory" for a file that
    // could not be made): the first refusal is the reason.
    watchingOpen = true;
    firstOpenError = 0;
    result = system->xOpen(system, name, f->real, flags, outFlags);
    watchingOpen = false;
    if (result != SQLITE_OK)
      noteFailedCall(xbase::FileStep::Open, name, firstOpenError != 0 ? firstOpenError : errno);
  }
  if (result != SQLITE_OK || f->real->pMethods == nullptr) {
    if (f->real->pMethods) f->real->pMethods->xClose(f->real);
    f->~File();
    file->pMethods = nullptr;
    return result != SQLITE_OK ? result : SQLITE_CANTOPEN;
  }
  if (f->database && name != nullptr) {
    f->walName = std::string(name) + "-wal";
    const std::lock_guard guard(databasesMutex);
    databases.push_back(f);
  }
  file->pMethods = &methods;
  return SQLITE_OK;
}

int layerDelete(sqlite3_vfs*, const char* name, int syncDirectory) {
  // A journal that goes ends a transaction: everything written before is on the files first.
  if (const int flushed = flushWaiting(false); flushed != SQLITE_OK) return flushed;
  xbase::fileChangeCheckpoint("file: erased");
  // A journal left by a refusal is a change not ended: the refusal is kept
  // as a failed call's (one already gone is no refusal).
  int erased = SQLITE_IOERR_DELETE;
  if (const int error = xbase::fileCallFailure("file: erased", QFile::decodeName(name)))
    errno = error;
  else
    erased = system->xDelete(system, name, syncDirectory);
  if (erased != SQLITE_OK && erased != SQLITE_IOERR_DELETE_NOENT)
    noteFailedCall(xbase::FileStep::Erase, name, errno);
  return erased;
}
// Whether this thread's connection to the database whose WAL is `name`
// holds its lock and read the header under it, the header saying the file
// is in rollback mode (bytes 18 and 19 both 1). Then no WAL of it holds
// anything to read: a connection that puts the file in WAL mode writes 2
// there first, through the rollback journal; one that leaves WAL mode
// empties the WAL into the file and deletes it before it writes 1.
bool walCannotHoldPages(const char* name) {
  const std::lock_guard guard(databasesMutex);
  for (const File* f : databases) {
    if (f->walName != name || f->owner != std::this_thread::get_id()) continue;
    if (!f->locked || !f->blocksChecked || !f->counterToCheck.isEmpty()) return false;
    const auto header = f->blocks.find(0);
    return header != f->blocks.end() && rollbackMode(header->second);
  }
  return false;
}

// SQLite looks for a WAL at the start of every transaction, under its lock
// and before it reads the database's header: the header is read now, as
// that read would read it, so that it answers the look (see
// walCannotHoldPages) instead of a look at the WAL's name.
void readHeaderBeforeWalLook(const char* walName) {
  File* database = nullptr;
  {
    const std::lock_guard guard(databasesMutex);
    for (File* f : databases)
      if (f->walName == walName && f->owner == std::this_thread::get_id() && f->locked && !f->blocksChecked)
        database = f;
  }
  char header[100];
  if (database) (void)fileRead(&database->base, header, sizeof header, 0);  // a failure: the look answers
}

int layerAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  if (flags == SQLITE_ACCESS_EXISTS) readHeaderBeforeWalLook(name);
  if (flags == SQLITE_ACCESS_EXISTS && walCannotHoldPages(name)) {
    *out = 0;
    return SQLITE_OK;
  }
  return system->xAccess(system, name, flags, out);
}
// The system's layer looks at every folder of the path for a link, on a
// share a round trip each. A folder reached through a link is the same
// folder under any name, so the journal beside the file is the same file:
// only the file itself is asked whether it is a link (readlink, which the
// system answers from the name's look that the open needs anyway), and a
// link there (or a path with "." or ".." in it) is left to the system's
// layer to follow.
int layerFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  std::string path = name;
  if (path.empty() || path.find("/.") != std::string::npos || path.rfind("./", 0) == 0)
    return system->xFullPathname(system, name, size, out);
  if (path.front() != '/') {
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr) return system->xFullPathname(system, name, size, out);
    path = std::string(folder) + (std::string_view(folder) == "/" ? "" : "/") + path;
  }
  char target;
  if (::readlink(path.c_str(), &target, 1) >= 0) return system->xFullPathname(system, name, size, out);
  if (path.size() >= std::size_t(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return SQLITE_OK;
}
void* layerDlOpen(sqlite3_vfs*, const char* name) {
  return system->xDlOpen(system, name);
}
void layerDlError(sqlite3_vfs*, int size, char* out) {
  system->xDlError(system, size, out);
}
void (*layerDlSym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return system->xDlSym(system, library, symbol);
}
void layerDlClose(sqlite3_vfs*, void* library) {
  system->xDlClose(system, library);
}
int layerRandomness(sqlite3_vfs*, int size, char* out) {
  return system->xRandomness(system, size, out);
}
int layerSleep(sqlite3_vfs*, int microseconds) {
  return system->xSleep(system, microseconds);
}
int layerCurrentTime(sqlite3_vfs*, double* out) {
  return system->xCurrentTime(system, out);
}
int layerLastError(sqlite3_vfs*, int size, char* out) {
  return system->xGetLastError ? system->xGetLastError(system, size, out) : 0;
}
int layerCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return system->xCurrentTimeInt64(system, out);
}

void registerLayer() {
  system = sqlite3_vfs_find(nullptr);
  methods = {};
  methods.iVersion = 2;  // no memory mapping: every read goes through read()
  methods.xClose = fileClose;
  methods.xRead = fileRead;
  methods.xWrite = fileWrite;
  methods.xTruncate = fileTruncate;
  methods.xSync = fileSync;
  methods.xFileSize = fileSize;
  methods.xLock = fileLock;
  methods.xUnlock = fileUnlock;
  methods.xCheckReservedLock = fileCheckReservedLock;
  methods.xFileControl = fileControl;
  methods.xSectorSize = fileSectorSize;
  methods.xDeviceCharacteristics = fileDeviceCharacteristics;
  methods.xShmMap = fileShmMap;
  methods.xShmLock = fileShmLock;
  methods.xShmBarrier = fileShmBarrier;
  methods.xShmUnmap = fileShmUnmap;
  plainMethods = {};
  plainMethods.iVersion = 1;
  plainMethods.xClose = plainClose;
  plainMethods.xRead = plainRead;
  plainMethods.xWrite = plainWrite;
  plainMethods.xTruncate = plainTruncate;
  plainMethods.xSync = plainSync;
  plainMethods.xFileSize = plainFileSize;
  plainMethods.xLock = plainLock;
  plainMethods.xUnlock = plainLock;
  plainMethods.xCheckReservedLock = plainCheckReservedLock;
  plainMethods.xFileControl = plainFileControl;
  plainMethods.xSectorSize = plainSectorSize;
  plainMethods.xDeviceCharacteristics = plainDeviceCharacteristics;
  layer = {};
  layer.iVersion = 2;
  layer.szOsFile = int(kRealOffset) + system->szOsFile;
  layer.mxPathname = system->mxPathname;
  layer.zName = kName;
  layer.xOpen = layerOpen;
  layer.xDelete = layerDelete;
  layer.xAccess = layerAccess;
  layer.xFullPathname = layerFullPathname;
  layer.xDlOpen = layerDlOpen;
  layer.xDlError = layerDlError;
  layer.xDlSym = layerDlSym;
  layer.xDlClose = layerDlClose;
  layer.xRandomness = layerRandomness;
  layer.xSleep = layerSleep;
  layer.xCurrentTime = layerCurrentTime;
  layer.xGetLastError = layerLastError;
  layer.xCurrentTimeInt64 = layerCurrentTimeInt64;
  sqlite3_vfs_register(&layer, 0);
  // The system's open, watched for the error of its first refusal.
  if (system->iVersion >= 3 && system->xGetSystemCall && system->xSetSystemCall) {
    systemOpen = system->xGetSystemCall(system, "open");
    if (systemOpen)
      system->xSetSystemCall(system, "open", reinterpret_cast<sqlite3_syscall_ptr>(watchedOpen));
    systemClose = system->xGetSystemCall(system, "close");
    if (systemClose)
      system->xSetSystemCall(system, "close", reinterpret_cast<sqlite3_syscall_ptr>(watchedClose));
  }
}

}  // namespace

const char* shareFilesName() {
  static std::once_flag registered;
  std::call_once(registered, registerLayer);
  return kName;
}

int lastFailedCallError() {
  return failedCall.error;
}

xbase::FileFailure lastFailedCall() {
  return failedCall;
}

void forgetFailedCall() {
  failedCall = {};
}

xbase::FileFailure takeLateFailure() {
  return std::exchange(lateFailure, {});
}

int syncWrites(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (db == nullptr || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods != &methods)
    return SQLITE_OK;
  const File* f = own(file);
  if (!f->unsynced && f->run.isEmpty()) return SQLITE_OK;
  return fileSync(file, SQLITE_SYNC_NORMAL);
}

ShareFileCalls shareFileCalls() {
  return {readCalls.load(std::memory_order_relaxed), writeCalls.load(std::memory_order_relaxed),
          bytesRead.load(std::memory_order_relaxed), bytesWritten.load(std::memory_order_relaxed)};
}

}  // namespace fulltext
