#pragma once

// Locks between workstations and between table objects of one program.
//
// Only open-file-description locks (F_OFD_SETLK) are used: they belong to the
// descriptor's open file description, so two table objects of one process
// conflict like two workstations, and closing one object never drops the
// locks of another. Classic POSIX record locks are never taken.
//
// The byte-offset scheme, shared by every program of the archive. Offsets lie
// far beyond any real file size; nothing is written there.
//
//   on the DBF file
//     append (header) lock   1 byte  at 1,000,000,000                 exclusive
//     record lock n          1 byte  at 1,000,000,000 + n             exclusive
//     file lock              1,000,000,000 bytes from 1,000,000,001   exclusive
//                            (covers every record lock byte)
//     open mode              1 byte  at 0x7FFFFFFF (2,147,483,647)
//                            shared opening: shared lock; exclusive: exclusive
//   on the FPT file
//     memo allocation lock   1 byte  at 0x7FFFFFFE (2,147,483,646)    exclusive
//
// A descriptor opened read-only (a read-only medium) cannot take exclusive
// locks; it takes shared ones on the same bytes instead.
//
// The waits: lock_wait_loop.h (the told wait, for locks held as long as a
// station's work takes), lock_asking.h (where one wait is made), with
// lock_file_systems.h (which file systems a signal cuts a wait short on),
// local_lock_wait.h (the wait on such a file system, with its timer signal,
// claimed at start-up) and lock_requests.h (the requests made by a thread of
// their own, on a share); lock_wait_cap.h bounds the waits inside a retried
// lock.

#include "platform/xbase/status.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace xbase::locks {

inline constexpr std::int64_t kAppendLockOffset = 1'000'000'000;
inline constexpr std::int64_t kRecordLockBase = 1'000'000'000;
inline constexpr std::int64_t kFileLockOffset = 1'000'000'001;
inline constexpr std::int64_t kFileLockLength = 1'000'000'000;
inline constexpr std::int64_t kOpenModeOffset = 0x7FFFFFFF;
inline constexpr std::int64_t kMemoAllocationOffset = 0x7FFFFFFE;

inline constexpr std::int64_t recordLockOffset(std::uint32_t recordNumber) {
  return kRecordLockBase + recordNumber;
}

enum class Mode { Shared, Exclusive };

// The open-file-description lock request (F_OFD_SETLK, F_OFD_SETLKW) for `length` bytes from `offset`.
struct flock lockRequest(Mode mode, std::int64_t offset, std::int64_t length);

// One attempt; a Locked status when another description holds a conflicting
// lock, or when a request of this description's own for these bytes is
// still pending (see waitForLock).
Status tryLock(int fd, std::int64_t offset, std::int64_t length, Mode mode);
// The same for an F_OFD_SETLK `request` as it stands: 0 when had, EAGAIN
// while it is held elsewhere or a request of this description's own is
// pending for its bytes, else the call's errno.
int tryRequest(int fd, struct flock request);
// Waits for up to `timeoutMs` milliseconds, for locks that others hold
// only for a moment (append, memo allocation): one call when the lock is
// free, else a request that waits in the kernel, which hands the lock over
// the moment its holder lets go, however often others take and give theirs
// meanwhile. Gives up at the deadline whatever the file system: the wait is
// made as the told wait's are (see lock_wait_loop.h).
Status lockWithin(int fd, std::int64_t offset, std::int64_t length, Mode mode, int timeoutMs);
void unlock(int fd, std::int64_t offset, std::int64_t length);

// A lock on a file that stands for something by its name (a run's marker,
// a journal): had only on the file still at that name. One erased, renamed
// or replaced by another at the name while this one waited (its holder was
// done with it) is never trusted: the caller opens the name anew.
struct LockAtName {
  // Ok: had; Locked: held elsewhere (after the wait, when there was one);
  // else why it could not be had, or the file at the name not be looked at.
  Status status;
  // Had, on a file that is no longer the one at the name.
  bool gone = false;
  // The held file's look, when had at the name.
  struct stat file {};
};
// Takes the lock `mode` of the byte at `offset` on `fd`, opened at `path`:
// one try, then, while another holds it and `waitUntil` is given, the told
// wait (waitForLock) until then; no wait without one. The descriptor stays
// open whatever the answer: closing it lets the lock go.
LockAtName lockAtName(int fd, const QString& path, std::int64_t offset, Mode mode,
                      std::optional<std::chrono::steady_clock::time_point> waitUntil);

// Closes a descriptor the engine took locks on. One that a lock request is
// still pending on is closed once the request ended, so that its number
// names no other file meanwhile; its other locks go at once. Answers the
// error the close told (0: none): a share that caches writes tells one it
// could not store only there. A close put off for a pending request is
// told by the close of a copy of the descriptor, made at once (the share
// hears each close; the description keeps its locks).
int closeDescriptor(int fd);

// Marks this thread as inside a write of a table for the object's lifetime:
// from before a record's write is told to its listeners until they heard it
// was done, and while a table's append or file lock is held. A lock wait
// begun inside runs none of the program's events: it repaints the waiting
// text alone.
class WriteScope {
 public:
  WriteScope();
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  static bool active();
};

// A held lock, released when the object goes.
class HeldLock {
 public:
  HeldLock() = default;
  HeldLock(int fd, std::int64_t offset, std::int64_t length) : fd_(fd), offset_(offset), length_(length) {}
  ~HeldLock() { release(); }
  HeldLock(HeldLock&& other) noexcept : fd_(other.fd_), offset_(other.offset_), length_(other.length_) {
    other.fd_ = -1;
  }
  HeldLock& operator=(HeldLock&& other) noexcept;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool held() const { return fd_ >= 0; }
  void release();
  // Lets the lock go with its descriptor, about to be closed: no call.
  void forget() { fd_ = -1; }

 private:
  int fd_ = -1;
  std::int64_t offset_ = 0;
  std::int64_t length_ = 0;
};

// Takes a lock for up to `timeoutMs`; the HeldLock is empty on failure.
Status acquire(HeldLock& into, int fd, std::int64_t offset, std::int64_t length, Mode mode, int timeoutMs);

}  // namespace xbase::locks
