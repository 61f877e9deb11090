#include "platform/xbase/locks.h"

#include "platform/xbase/file_handle.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/lock_asking.h"
#include "platform/xbase/lock_requests.h"
#include "platform/xbase/lock_wait_loop.h"
#include "platform/xbase/read_span.h"

#include <QFile>
#include <QString>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace xbase::locks {

namespace {

// How many writes this thread is inside of.
thread_local int writes = 0;

struct flock requestOf(short type, std::int64_t offset, std::int64_t length) {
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

// The file open on `fd`, by the name the system keeps for it (a lock's
// failure alone, rare, costs the look); empty when it has none.
QString pathOf(int fd) {
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
  QByteArray target(4096, Qt::Uninitialized);
  const ssize_t length = ::readlink(link.constData(), target.data(), static_cast<std::size_t>(target.size()));
  if (length <= 0 || length >= target.size() || target.at(0) != '/') return {};
  return QFile::decodeName(target.left(length));
}

// A lock the system refused for another cause than another's lock (no
// locks on the share, a descriptor gone): the file and the system's error.
Status lockFailure(int fd, int error) {
  return systemError(FileStep::Lock, pathOf(fd), error);
}

// What a try's answer (tryRequest) tells.
Status tryStatus(int fd, int error) {
  if (error == 0) return {};
  if (error == EAGAIN) return Status(StatusCode::Locked, QStringLiteral("locked by another user"));
  return lockFailure(fd, error);
}

bool setLock(int fd, short type, std::int64_t offset, std::int64_t length, int* error) {
  struct flock request = requestOf(type, offset, length);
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

struct flock lockRequest(Mode mode, std::int64_t offset, std::int64_t length) {
  return requestOf(lockType(mode), offset, length);
}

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
  return tryStatus(fd, tryRequest(fd, lockRequest(mode, offset, length)));
}

LockAtName lockAtName(int fd, const QString& path, std::int64_t offset, Mode mode,
                      std::optional<std::chrono::steady_clock::time_point> waitUntil) {
  LockAtName taken;
  const struct flock request = lockRequest(mode, offset, 1);
  const int error = tryRequest(fd, request);
  taken.status = tryStatus(fd, error);
  if (error == EAGAIN && waitUntil) {
    const int answer = waitForLock(fd, request, {}, waitUntil);
    if (answer != EAGAIN) taken.status = answer == 0 ? Status() : systemError(FileStep::Open, path, answer);
  }
  if (!taken.status.ok()) return taken;
  // The name followed as an open follows it: a file reached through a link is at its name.
  struct stat named {};
  if (::fstat(fd, &taken.file) != 0) {
    taken.status = systemError(FileStep::Stat, path, errno);
  } else if (::stat(QFile::encodeName(path).constData(), &named) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      taken.gone = true;
    else
      taken.status = systemError(FileStep::Stat, path, errno);
  } else {
    taken.gone = taken.file.st_dev != named.st_dev || taken.file.st_ino != named.st_ino;
  }
  return taken;
}

Status lockWithin(int fd, std::int64_t offset, std::int64_t length, Mode mode, int timeoutMs) {
  Status status = tryLock(fd, offset, length, mode);
  if (status.code() != StatusCode::Locked || timeoutMs <= 0) return status;
  Asking asking(fd, lockRequest(mode, offset, length));
  const std::optional<int> answer =
      asking.until(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
  if (!answer) return status;
  return *answer == 0 ? Status() : lockFailure(fd, *answer);
}

int closeDescriptor(int fd) {
  return fd >= 0 ? Requests::instance().close(fd) : 0;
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
