#include "platform/xbase/locks.h"

#include "platform/messages/message_sink.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/read_span.h"

#include <QString>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace xbase::locks {

namespace {

// How long a wait goes untold, and the longest pause between its tries.
constexpr auto kToldAfter = std::chrono::seconds(1);
constexpr std::chrono::microseconds kLongestPause{20'000};

// Whether this thread is inside a wait (its events may run a read that waits too).
thread_local bool waiting = false;
// How many writes this thread is inside of.
thread_local int writes = 0;

bool setLock(int fd, short type, std::int64_t offset, std::int64_t length, int* error) {
  struct flock request;
  std::memset(&request, 0, sizeof request);
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = offset;
  request.l_len = length;
  request.l_pid = 0;  // required for OFD locks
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

}  // namespace

Status tryLock(int fd, std::int64_t offset, std::int64_t length, Mode mode) {
  // A lock for a write: what this thread's read spans keep goes back first,
  // so that no object here serves what the write changes.
  if (mode == Mode::Exclusive && offset != kOpenModeOffset) ReadSpan::giveWay();
  int error = 0;
  if (setLock(fd, mode == Mode::Exclusive ? F_WRLCK : F_RDLCK, offset, length, &error)) return {};
  if (error == EAGAIN || error == EACCES) {
    return Status(StatusCode::Locked, QStringLiteral("locked by another user"));
  }
  return Status(StatusCode::IoError,
                QStringLiteral("lock failed: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
}

Status lockWithin(int fd, std::int64_t offset, std::int64_t length, Mode mode, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    Status status = tryLock(fd, offset, length, mode);
    if (status.code() != StatusCode::Locked || Clock::now() >= deadline) return status;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
}

void waitWhileHeld(const std::function<bool()>& settled) {
  using Clock = std::chrono::steady_clock;
  const bool tells = !waiting;
  waiting = true;
  const auto toldAt = Clock::now() + kToldAfter;
  bool told = false;
  auto pause = std::chrono::microseconds(100);
  do {
    messages::MessageSink* sink = tells ? messages::messageSink() : nullptr;
    if (sink && !told && Clock::now() >= toldAt) {
      sink->statusText(messages::lockWaitingText());
      told = true;
    }
    if (sink && told) sink->letEventsRun();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  } while (!settled());
  waiting = !tells;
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
