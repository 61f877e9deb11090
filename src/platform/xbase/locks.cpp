#include "platform/xbase/locks.h"

#include "platform/messages/message_sink.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/read_span.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace xbase::locks {

namespace {

using namespace std::chrono_literals;

// How long a wait goes untold; the pauses of a told wait that keeps the
// windows painting; those of a bounded wait, which looks at its deadline.
constexpr auto kToldAfter = 1s;
constexpr auto kPaintingPause = 40ms;
constexpr auto kBoundedPause = 50ms;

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

// A thread's blocking lock call, interrupted at each pause of its wait by a
// signal of its own timer. The signal is blocked on the thread but for the
// call itself, so nothing else the thread does is interrupted; one that
// comes due just before the call is simply taken at the next pause.
class Pauses {
 public:
  Pauses() {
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
  ~Pauses() {
    if (timed_) ::timer_delete(timer_);
    const struct timespec none {};
    while (::sigtimedwait(&set_, nullptr, &none) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  Pauses(const Pauses&) = delete;
  Pauses& operator=(const Pauses&) = delete;

  // A pause after `every`, and one every `every` from then on.
  void every(std::chrono::nanoseconds every) {
    if (!timed_) return;
    struct itimerspec period;
    period.it_value.tv_sec = period.it_interval.tv_sec = every.count() / 1'000'000'000;
    period.it_value.tv_nsec = period.it_interval.tv_nsec = every.count() % 1'000'000'000;
    ::timer_settime(timer_, 0, &period, nullptr);
  }

  // Takes the lock, waiting until it is had or the next pause: 0 when had,
  // EINTR at a pause, else the call's errno.
  int lock(int fd, struct flock& request) {
    io::noteLock(fd);
    if (!timed_) {
      // No timer to be had: tried again after a short sleep.
      if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return 0;
      const int error = errno;
      if (error != EAGAIN && error != EACCES) return error;
      std::this_thread::sleep_for(5ms);
      return EINTR;
    }
    ::pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
    const int result = ::fcntl(fd, F_OFD_SETLKW, &request);
    const int error = result == 0 ? 0 : errno;
    ::pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    return error;
  }

 private:
  static int signal() { return SIGRTMIN + 3; }

  sigset_t set_;
  sigset_t previous_;
  timer_t timer_{};
  bool timed_ = false;
};

// Whether this thread is the one the message sink lives on (a program's
// GUI thread; the only thread of a test without an application).
bool onSinkThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return !application || QThread::currentThread() == application->thread();
}

}  // namespace

Status tryLock(int fd, std::int64_t offset, std::int64_t length, Mode mode) {
  giveWayFor(mode, offset);
  int error = 0;
  if (setLock(fd, lockType(mode), offset, length, &error)) return {};
  if (error == EAGAIN || error == EACCES) {
    return Status(StatusCode::Locked, QStringLiteral("locked by another user"));
  }
  return lockFailure(error);
}

Status lockWithin(int fd, std::int64_t offset, std::int64_t length, Mode mode, int timeoutMs) {
  Status status = tryLock(fd, offset, length, mode);
  if (status.code() != StatusCode::Locked || timeoutMs <= 0) return status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  struct flock request = lockRequest(lockType(mode), offset, length);
  Pauses pauses;
  pauses.every(std::min<std::chrono::nanoseconds>(kBoundedPause, std::chrono::milliseconds(timeoutMs)));
  for (;;) {
    giveWayFor(mode, offset);
    const int error = pauses.lock(fd, request);
    if (error == 0) return {};
    if (error != EINTR) return lockFailure(error);
    if (std::chrono::steady_clock::now() >= deadline) return status;
  }
}

int waitForLock(int fd, struct flock request, const std::function<void()>& beforeEachTry) {
  const bool outermost = !waiting;
  waiting = true;
  const bool tells = outermost && onSinkThread() && messages::messageSink();
  const bool paints = tells && !WriteScope::active();
  std::optional<messages::ToldLockWait> told;
  int error;
  {
    Pauses pauses;
    pauses.every(kToldAfter);
    for (;;) {
      if (beforeEachTry) beforeEachTry();
      error = pauses.lock(fd, request);
      if (error != EINTR) break;
      if (!tells) continue;
      if (!told) {
        told.emplace();
        if (paints) pauses.every(kPaintingPause);
      }
      told->goesOn(paints);
    }
  }
  waiting = !outermost;
  return error;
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
