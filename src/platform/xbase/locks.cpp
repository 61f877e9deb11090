#include "platform/xbase/locks.h"

#include "platform/messages/message_sink.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/read_span.h"

#include <QString>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace xbase::locks {

namespace {

using namespace std::chrono_literals;

// How long a wait goes untold; the pauses of a told wait that keeps the
// windows painting.
constexpr auto kToldAfter = 1s;
constexpr auto kPaintingPause = 40ms;

// Whether this thread is inside a wait (its events may run a read that waits too).
thread_local bool waiting = false;
// How many writes this thread is inside of.
thread_local int writes = 0;

struct flock lockRequest(short type, std::int64_t offset, std::int64_t length) {
  struct flock request;
  std::memset(&request, 0, sizeof request);
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = offset;
  request.l_len = length;
  request.l_pid = 0;  // required for OFD locks
  return request;
}

short lockType(Mode mode) {
  return mode == Mode::Exclusive ? F_WRLCK : F_RDLCK;
}

// A write's lock: what this thread's read spans keep goes back first, so that
// no object here serves what the write changes, nor waits for it.
void giveWayFor(Mode mode, std::int64_t offset) {
  if (mode == Mode::Exclusive && offset != kOpenModeOffset) ReadSpan::giveWay();
}

Status lockFailure(int error) {
  return Status(StatusCode::IoError,
                QStringLiteral("lock failed: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
}

bool setLock(int fd, short type, std::int64_t offset, std::int64_t length, int* error) {
  struct flock request = lockRequest(type, offset, length);
  int result;
  do {
    if (type == F_UNLCK)
      io::noteUnlock(fd);
    else
      io::noteLock(fd);
    result = ::fcntl(fd, F_OFD_SETLK, &request);
  } while (result != 0 && errno == EINTR);
  if (error) *error = result == 0 ? 0 : errno;
  return result == 0;
}

// --- Where a wait is made ---------------------------------------------------
//
// On a file system of this machine the kernel keeps the locks itself and a
// signal cuts a lock wait short: the asking thread makes the blocking call
// itself, and a timer of its own cuts it short at its pauses and deadline
// (Interrupted). The kernel wakes the waiter itself when the holder lets
// go, so the lock is its own the moment it runs, and no thread is started.
// On a share (and on a file system not known here) a thread of the
// request's own makes the call (Requests).

// Which file a descriptor names, and on which mount.
struct FileId {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t mount = 0;
  bool operator==(const FileId& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

// From what the kernel knows already: no call reaches a file server.
FileId fileIdOf(int fd) {
  struct statx about;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_MNT_ID, &about) != 0) return {};
  FileId id;
  id.known = true;
  id.device = makedev(about.stx_dev_major, about.stx_dev_minor);
  id.inode = about.stx_ino;
  id.mount = (about.stx_mask & STATX_MNT_ID) ? about.stx_mnt_id : 0;
  return id;
}

// Whether a signal cuts a lock wait short on the file system of `file`
// (`fd`): one of this machine's whose locks the kernel keeps. A share (SMB,
// NFS, FUSE...) or a file system not named here: no. Asked of the file
// system once per mount.
bool waitsAreInterruptible(int fd, const FileId& file) {
  if (!file.known) return false;
  struct Known {
    dev_t device;
    std::uint64_t mount;
    bool interruptible;
  };
  static std::mutex mutex;
  static std::vector<Known> known;
  {
    const std::lock_guard lock(mutex);
    for (const Known& one : known)
      if (one.device == file.device && one.mount == file.mount) return one.interruptible;
  }
  struct statfs about;
  if (::fstatfs(fd, &about) != 0) return false;
  static constexpr unsigned long kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
      0xF2F52010,  // f2fs
      0x794C7630,  // overlayfs
      0x2FC12FC1,  // zfs
      0xCA451A4E,  // bcachefs
      0x4D44,      // vfat
      0x2011BAB0,  // exfat
  };
  const bool interruptible =
      std::find(std::begin(kLocal), std::end(kLocal), static_cast<unsigned long>(about.f_type)) != std::end(kLocal);
  const std::lock_guard lock(mutex);
  known.push_back({file.device, file.mount, interruptible});
  return interruptible;
}

// A wait made by the asking thread itself on a local file system: its lock
// call is cut short at `until` by a signal of its own timer. The signal is
// blocked on the thread but for the call itself, so nothing else the thread
// does is cut short; the timer comes again every few milliseconds past
// `until`, so one taken just before the call cuts the next call short.
class Interrupted {
 public:
  Interrupted() {
    static std::once_flag handled;
    std::call_once(handled, [] {
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = [](int) {};
      sigemptyset(&action.sa_mask);
      action.sa_flags = 0;  // no SA_RESTART: the lock call answers EINTR
      ::sigaction(signal(), &action, nullptr);
    });
    sigemptyset(&set_);
    sigaddset(&set_, signal());
    ::pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    struct sigevent event;
    std::memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal();
    event._sigev_un._tid = ::gettid();
    timed_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
  }
  ~Interrupted() {
    if (timed_) ::timer_delete(timer_);
    const struct timespec none {};
    while (::sigtimedwait(&set_, nullptr, &none) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  Interrupted(const Interrupted&) = delete;
  Interrupted& operator=(const Interrupted&) = delete;

  // Whether the thread has a timer: without one the wait goes to a thread of its own.
  bool timed() const { return timed_; }

  // 0 once `lock` on `fd` is had by `until`, the call's errno when refused, else nothing.
  std::optional<int> until(int fd, const struct flock& lock, std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch());
    struct itimerspec when {};
    when.it_value.tv_sec = left.count() / 1'000'000'000;
    when.it_value.tv_nsec = left.count() % 1'000'000'000;
    when.it_interval.tv_nsec = std::chrono::nanoseconds(kAgainPastDeadline).count();
    // steady_clock is CLOCK_MONOTONIC.
    ::timer_settime(timer_, TIMER_ABSTIME, &when, nullptr);
    int error;
    for (;;) {
      struct flock asked = lock;
      io::noteLock(fd);
      ::pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
      const int result = ::fcntl(fd, F_OFD_SETLKW, &asked);
      error = result == 0 ? 0 : errno;
      ::pthread_sigmask(SIG_BLOCK, &set_, nullptr);
      if (error != EINTR || std::chrono::steady_clock::now() >= until) break;
    }
    const struct itimerspec off {};
    ::timer_settime(timer_, 0, &off, nullptr);
    if (error == EINTR) return std::nullopt;
    return error;
  }

 private:
  static constexpr auto kAgainPastDeadline = 5ms;
  static int signal() { return SIGRTMIN + 3; }

  sigset_t set_;
  sigset_t previous_;
  timer_t timer_{};
  bool timed_ = false;
};

// --- Requests made by a thread of their own ----------------------------------
//
// On a network share the file server answers a lock call, and no signal cuts
// the call short there: an SMB client sleeps until the answer comes, and so
// does a FUSE client whose daemon does not answer the interrupt. So there
// the asking thread never makes the blocking call itself. A thread of the
// request's own makes it, on the same descriptor, and the asker waits for
// the answer with its own pauses and deadline (Asking). A request
// nobody waits for any more is let go the moment it is granted: the bytes
// it asks for are never held by the description before (no wait here
// upgrades a lock it holds).
//
// While one request is pending for some bytes of a file, no second one is
// made for them in this process: an asker for the same lock of the same
// descriptor joins it, any other (the other mode, or another descriptor of
// the file, such as a table opened again after its wait was given up)
// waits for it to end first; a try of the descriptor's bytes answers Locked
// without a call. So no lock is taken twice or let go by the wrong owner,
// and a table closed and opened again adds no request. The descriptor
// stays open until its requests ended (closeDescriptor), so its number
// names no other file meanwhile.
//
// No file call is made under the registry's mutex, which every try may
// take: what is to be done is decided under it, the request is marked as
// being let go (tries still answer Locked), the call is made outside it and
// the request is erased after.

struct Request {
  int fd;
  FileId file;
  struct flock lock;
  int askers = 1;  // threads waiting for its answer
  bool answered = false;
  bool taken = false;      // an asker took the lock it was granted
  bool lettingGo = false;  // the grant nobody took is being let go
  bool ended = false;      // settled
  int error = 0;           // the answer: 0 once the lock is had, else the call's errno

  // Where a range ends: a length of 0 reaches past any file.
  static std::int64_t endOf(std::int64_t offset, std::int64_t length) {
    return length == 0 ? INT64_MAX : offset + length;
  }
  std::int64_t end() const { return endOf(lock.l_start, lock.l_len); }
  bool overlaps(std::int64_t offset, std::int64_t length) const {
    return offset < end() && lock.l_start < endOf(offset, length);
  }
  bool sameLock(int otherFd, const struct flock& other) const {
    return fd == otherFd && lock.l_type == other.l_type && lock.l_start == other.l_start &&
           lock.l_len == other.l_len;
  }
};

std::atomic<BlockingLockCall> blockingCall{nullptr};
std::atomic<LettingGoHook> lettingGoHook{nullptr};

int systemBlockingCall(int fd, struct flock* request) {
  return ::fcntl(fd, F_OFD_SETLKW, request) == 0 ? 0 : errno;
}

void lettingGo(int fd, bool closing) {
  if (const LettingGoHook hook = lettingGoHook.load()) hook(fd, closing);
}

class Requests {
 public:
  static Requests& instance() {
    // Never destroyed: a request's thread may outlive the program's end.
    static Requests* requests = [] {
      ::pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                       [] { new (&instance()) Requests(); });
      return new Requests();
    }();
    return *requests;
  }

  bool pendingOn(int fd, std::int64_t offset, std::int64_t length) {
    if (!anyPending()) return false;  // none pending: no mutex taken
    const std::lock_guard lock(mutex_);
    return std::any_of(pending_.begin(), pending_.end(),
                       [&](const auto& request) { return request->fd == fd && request->overlaps(offset, length); });
  }

  bool anyPending() const { return pendingCount_.load(std::memory_order_acquire) > 0; }

  // Whether a request of `fd`, or of another descriptor of `file`, is pending.
  bool pendingOnFile(const FileId& file, int fd) {
    if (!anyPending()) return false;
    const std::lock_guard lock(mutex_);
    return std::any_of(pending_.begin(), pending_.end(),
                       [&](const auto& request) { return request->fd == fd || request->file == file; });
  }

  // The answer to `lock` on `fd` (of `file`) once had by `until`, else
  // nothing. `request` is the caller's: empty till it joined one or made
  // its own.
  std::optional<int> wait(std::shared_ptr<Request>& request, int fd, const FileId& file, const struct flock& lock,
                          std::chrono::steady_clock::time_point until) {
    std::unique_lock guard(mutex_);
    for (;;) {
      if (!request) {
        if (const std::shared_ptr<Request> other = findOverlapping(fd, file, lock.l_start, lock.l_len)) {
          if (other->sameLock(fd, lock) && !other->lettingGo) {
            ++other->askers;
            request = other;
          }
          // else: one for the other mode, of another descriptor of the
          // file, or being let go is pending; it ends first
        } else {
          request = start(fd, file, lock);
        }
      }
      if (request && request->answered) return request->error;
      if (answered_.wait_until(guard, until) == std::cv_status::timeout) {
        if (request && request->answered) return request->error;
        return std::nullopt;
      }
    }
  }

  // The caller waits no longer, having taken the lock the answer gave it or
  // not: a granted lock that no asker took, nor will, is let go at once,
  // and one still pending when it is granted.
  void leave(const std::shared_ptr<Request>& request, bool took) {
    std::unique_lock guard(mutex_);
    --request->askers;
    if (took) request->taken = true;
    settle(request, guard);
  }

  // Closes `fd` now, or once its requests ended (granted ones taken); the
  // description's other locks go at once.
  void close(int fd) {
    std::unique_lock guard(mutex_);
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    for (const auto* list : {&pending_, &granted_})
      for (const auto& request : *list)
        if (request->fd == fd) asked.emplace_back(request->lock.l_start, request->end());
    if (asked.empty()) {
      guard.unlock();
      ::close(fd);
      return;
    }
    // Kept open while its other locks go: no request's end closes it meanwhile.
    closing_.push_back({fd, true});
    guard.unlock();
    std::sort(asked.begin(), asked.end());
    std::int64_t from = 0;
    for (const auto& [start, end] : asked) {
      if (start > from) setLock(fd, F_UNLCK, from, start - from, nullptr);
      from = std::max(from, end);
    }
    if (from < INT64_MAX) setLock(fd, F_UNLCK, from, 0, nullptr);  // to the end of every file
    guard.lock();
    std::find_if(closing_.begin(), closing_.end(), [&](const Closing& c) { return c.fd == fd; })->unlocking = false;
    closeIfLeft(fd, guard);
  }

 private:
  struct Closing {
    int fd;
    bool unlocking;  // its owner is letting its other locks go
  };

  std::shared_ptr<Request> findOverlapping(int fd, const FileId& file, std::int64_t offset,
                                           std::int64_t length) const {
    for (const auto& request : pending_)
      if ((request->fd == fd || request->file == file) && request->overlaps(offset, length)) return request;
    return nullptr;
  }

  // Settles an answered request. A grant an asker may still take is no
  // longer pending (a read among the asker's events may ask the same bytes
  // of the description anew) but keeps its descriptor open; a grant nobody
  // took is let go, pending meanwhile so that tries answer Locked, with the
  // unlock made outside the mutex. Once ended, its descriptor is closed if
  // its owner left it to the request.
  void settle(const std::shared_ptr<Request>& request, std::unique_lock<std::mutex>& guard) {
    if (!request->answered || request->lettingGo || request->ended) return;
    if (request->error == 0 && !request->taken) {
      if (request->askers > 0) {
        if (erase(pending_, request)) granted_.push_back(request);
        return;
      }
      request->lettingGo = true;
      if (erase(granted_, request)) add(request);
      guard.unlock();
      lettingGo(request->fd, false);
      setLock(request->fd, F_UNLCK, request->lock.l_start, request->lock.l_len, nullptr);
      guard.lock();
      request->lettingGo = false;
      request->taken = true;
    }
    request->ended = true;
    erase(pending_, request);
    erase(granted_, request);
    answered_.notify_all();
    closeIfLeft(request->fd, guard);
  }

  void add(const std::shared_ptr<Request>& request) {
    pending_.push_back(request);
    pendingCount_.fetch_add(1, std::memory_order_release);
  }

  // Takes `request` off `list`: whether it was there.
  bool erase(std::vector<std::shared_ptr<Request>>& list, const std::shared_ptr<Request>& request) {
    const auto found = std::find(list.begin(), list.end(), request);
    if (found == list.end()) return false;
    list.erase(found);
    if (&list == &pending_) pendingCount_.fetch_sub(1, std::memory_order_release);
    return true;
  }

  // Closes `fd` if its owner left it to requests that all ended.
  void closeIfLeft(int fd, std::unique_lock<std::mutex>& guard) {
    const auto closing =
        std::find_if(closing_.begin(), closing_.end(), [&](const Closing& c) { return c.fd == fd; });
    const auto onIt = [&](const auto& request) { return request->fd == fd; };
    if (closing == closing_.end() || closing->unlocking || std::any_of(pending_.begin(), pending_.end(), onIt) ||
        std::any_of(granted_.begin(), granted_.end(), onIt))
      return;
    closing_.erase(closing);
    // Nobody names the number till it is closed: its owner gave it up.
    guard.unlock();
    lettingGo(fd, true);
    ::close(fd);
    guard.lock();
  }

  std::shared_ptr<Request> start(int fd, const FileId& file, const struct flock& lock) {
    auto request = std::make_shared<Request>(Request{fd, file, lock});
    // The thread takes no signal: nothing of the program's is meant for it.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    auto* carried = new std::shared_ptr<Request>(request);
    const int error = ::pthread_create(&thread, nullptr, &Requests::run, carried);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) {
      delete carried;
      request->answered = true;
      request->ended = true;
      request->error = error;
      return request;
    }
    ::pthread_detach(thread);
    add(request);
    return request;
  }

  static void* run(void* carried) {
    const std::shared_ptr<Request> request = std::move(*static_cast<std::shared_ptr<Request>*>(carried));
    delete static_cast<std::shared_ptr<Request>*>(carried);
    instance().make(request);
    return nullptr;
  }

  void make(const std::shared_ptr<Request>& request) {
    const BlockingLockCall call = blockingCall.load();
    struct flock lock = request->lock;
    int error;
    do {
      io::noteLock(request->fd);
      error = call ? call(request->fd, &lock) : systemBlockingCall(request->fd, &lock);
    } while (error == EINTR);
    std::unique_lock guard(mutex_);
    request->answered = true;
    request->error = error;
    answered_.notify_all();
    settle(request, guard);
  }

  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<std::shared_ptr<Request>> pending_;
  std::vector<std::shared_ptr<Request>> granted_;  // granted to askers that have not taken it yet
  std::vector<Closing> closing_;  // descriptors closed once their requests ended
  std::atomic<int> pendingCount_{0};
};

// One thread's wait for a lock: made by the thread itself where a signal
// cuts it short, else joins the request pending for the same lock of the
// descriptor, or makes one, and gives it up when destroyed unanswered.
class Asking {
 public:
  Asking(int fd, const struct flock& lock) : fd_(fd), lock_(lock), file_(fileIdOf(fd)) {
    Requests& requests = Requests::instance();
    if (!blockingCall.load() && waitsAreInterruptible(fd, file_) && !requests.pendingOnFile(file_, fd)) {
      interrupted_.emplace();
      if (!interrupted_->timed()) interrupted_.reset();
    }
  }
  ~Asking() {
    if (request_) Requests::instance().leave(request_, took_);
  }
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;

  // 0 once the lock is had by `until`, the call's errno when refused, else nothing.
  std::optional<int> until(std::chrono::steady_clock::time_point until) {
    if (interrupted_) return interrupted_->until(fd_, lock_, until);
    const std::optional<int> answer = Requests::instance().wait(request_, fd_, file_, lock_, until);
    took_ = answer == 0;
    return answer;
  }

 private:
  int fd_;
  struct flock lock_;
  FileId file_;
  std::optional<Interrupted> interrupted_;
  std::shared_ptr<Request> request_;
  bool took_ = false;
};

}  // namespace

int tryRequest(int fd, struct flock request) {
  // A request of this description's own is pending for these bytes: they
  // are held elsewhere still, or about to be its own.
  if (Requests::instance().pendingOn(fd, request.l_start, request.l_len)) return EAGAIN;
  int error = 0;
  setLock(fd, request.l_type, request.l_start, request.l_len, &error);
  return error == EACCES ? EAGAIN : error;
}

Status tryLock(int fd, std::int64_t offset, std::int64_t length, Mode mode) {
  giveWayFor(mode, offset);
  const int error = tryRequest(fd, lockRequest(lockType(mode), offset, length));
  if (error == 0) return {};
  if (error == EAGAIN) return Status(StatusCode::Locked, QStringLiteral("locked by another user"));
  return lockFailure(error);
}

Status lockWithin(int fd, std::int64_t offset, std::int64_t length, Mode mode, int timeoutMs) {
  Status status = tryLock(fd, offset, length, mode);
  if (status.code() != StatusCode::Locked || timeoutMs <= 0) return status;
  Asking asking(fd, lockRequest(lockType(mode), offset, length));
  const std::optional<int> answer =
      asking.until(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
  if (!answer) return status;
  return *answer == 0 ? Status() : lockFailure(*answer);
}

int waitForLock(int fd, struct flock request, const std::function<void()>& beforeEachTry) {
  const bool outermost = !waiting;
  waiting = true;
  const bool tells = outermost && messages::onSinkThread() && messages::messageSink();
  const bool paints = tells && !WriteScope::active();
  std::optional<messages::ToldLockWait> told;
  std::chrono::nanoseconds pause = kToldAfter;
  bool ranEvents = false;
  int error;
  for (;;) {
    if (beforeEachTry) beforeEachTry();
    // The events of the pauses may have read this very index, taking and
    // giving back a lock of this description's own: the lock granted is
    // made sure of by a try.
    if (ranEvents && (error = tryRequest(fd, request)) != EAGAIN) break;
    Asking asking(fd, request);
    std::optional<int> answer;
    while (!(answer = asking.until(std::chrono::steady_clock::now() + pause))) {
      if (beforeEachTry) beforeEachTry();
      if (!tells) continue;
      if (!told) {
        told.emplace();
        if (paints) pause = kPaintingPause;
      }
      told->goesOn(paints);
      ranEvents = ranEvents || paints;
    }
    error = *answer;
    if (error != 0 || !ranEvents) break;
  }
  waiting = !outermost;
  return error;
}

void setBlockingLockCall(BlockingLockCall call) {
  blockingCall.store(call);
}

void setLettingGoHook(LettingGoHook hook) {
  lettingGoHook.store(hook);
}

void closeDescriptor(int fd) {
  if (fd >= 0) Requests::instance().close(fd);
}

WriteScope::WriteScope() {
  ++writes;
}

WriteScope::~WriteScope() {
  --writes;
}

bool WriteScope::active() {
  return writes > 0;
}

void unlock(int fd, std::int64_t offset, std::int64_t length) {
  setLock(fd, F_UNLCK, offset, length, nullptr);
}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    offset_ = other.offset_;
    length_ = other.length_;
    other.fd_ = -1;
  }
  return *this;
}

void HeldLock::release() {
  if (fd_ >= 0) unlock(fd_, offset_, length_);
  fd_ = -1;
}

Status acquire(HeldLock& into, int fd, std::int64_t offset, std::int64_t length, Mode mode, int timeoutMs) {
  into.release();
  Status status = lockWithin(fd, offset, length, mode, timeoutMs);
  if (!status.ok()) return status;
  into = HeldLock(fd, offset, length);
  return {};
}

}  // namespace xbase::locks
