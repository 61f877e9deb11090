#include "platform/xbase/lock_requests.h"

#include "platform/xbase/io_counts.h"
#include "platform/xbase/locks.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

namespace xbase::locks {

namespace {
// Closes `fd`: the close's errno, 0 when none. The descriptor is gone
// either way (Linux frees it whatever the close answers).
int closeTelling(int fd) {
  return ::close(fd) == 0 ? 0 : errno;
}
}  // namespace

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

namespace {

std::atomic<BlockingLockCall> blockingCall{nullptr};
std::atomic<LettingGoHook> lettingGoHook{nullptr};

int systemBlockingCall(int fd, struct flock* request) {
  return ::fcntl(fd, F_OFD_SETLKW, request) == 0 ? 0 : errno;
}

void lettingGo(int fd, bool closing) {
  if (const LettingGoHook hook = lettingGoHook.load()) hook(fd, closing);
}

}  // namespace

void setBlockingLockCall(BlockingLockCall call) {
  blockingCall.store(call);
}

bool blockingLockCallSet() {
  return blockingCall.load() != nullptr;
}

void setLettingGoHook(LettingGoHook hook) {
  lettingGoHook.store(hook);
}

Requests& Requests::instance() {
  static Requests* requests = [] {
    ::pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                     [] { new (&instance()) Requests(); });
    return new Requests();
  }();
  return *requests;
}

bool Requests::pendingOn(int fd, std::int64_t offset, std::int64_t length) {
  if (!anyPending()) return false;  // none pending: no mutex taken
  const std::lock_guard lock(mutex_);
  return std::any_of(pending_.begin(), pending_.end(), [&](const auto& request) {
    return request->fd == fd && request->overlaps(offset, length);
  });
}

bool Requests::pendingOnFile(const FileId& file, int fd) {
  if (!anyPending()) return false;
  const std::lock_guard lock(mutex_);
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const auto& request) { return request->fd == fd || request->file == file; });
}

std::optional<int> Requests::wait(std::shared_ptr<Request>& request, int fd, const FileId& file,
                                  const struct flock& lock, std::chrono::steady_clock::time_point until) {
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

void Requests::leave(const std::shared_ptr<Request>& request, bool took) {
  std::unique_lock guard(mutex_);
  --request->askers;
  if (took) request->taken = true;
  settle(request, guard);
}

int Requests::close(int fd) {
  std::unique_lock guard(mutex_);
  std::vector<std::pair<std::int64_t, std::int64_t>> asked;
  for (const auto* list : {&pending_, &granted_})
    for (const auto& request : *list)
      if (request->fd == fd) asked.emplace_back(request->lock.l_start, request->end());
  if (asked.empty()) {
    guard.unlock();
    return closeTelling(fd);
  }
  // What the share says at a close is heard now, from a copy's.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const int told = copy >= 0 ? closeTelling(copy) : 0;
  // Kept open while its other locks go: no request's end closes it meanwhile.
  closing_.push_back({fd, true});
  guard.unlock();
  std::sort(asked.begin(), asked.end());
  std::int64_t from = 0;
  for (const auto& [start, end] : asked) {
    if (start > from) unlock(fd, from, start - from);
    from = std::max(from, end);
  }
  if (from < INT64_MAX) unlock(fd, from, 0);  // to the end of every file
  guard.lock();
  std::find_if(closing_.begin(), closing_.end(), [&](const Closing& c) { return c.fd == fd; })->unlocking =
      false;
  closeIfLeft(fd, guard);
  return told;
}

std::shared_ptr<Request> Requests::findOverlapping(int fd, const FileId& file, std::int64_t offset,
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
void Requests::settle(const std::shared_ptr<Request>& request, std::unique_lock<std::mutex>& guard) {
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
    unlock(request->fd, request->lock.l_start, request->lock.l_len);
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

void Requests::add(const std::shared_ptr<Request>& request) {
  pending_.push_back(request);
  pendingCount_.fetch_add(1, std::memory_order_release);
}

// Takes `request` off `list`: whether it was there.
bool Requests::erase(std::vector<std::shared_ptr<Request>>& list, const std::shared_ptr<Request>& request) {
  const auto found = std::find(list.begin(), list.end(), request);
  if (found == list.end()) return false;
  list.erase(found);
  if (&list == &pending_) pendingCount_.fetch_sub(1, std::memory_order_release);
  return true;
}

// Closes `fd` if its owner left it to requests that all ended.
void Requests::closeIfLeft(int fd, std::unique_lock<std::mutex>& guard) {
  const auto closing =
      std::find_if(closing_.begin(), closing_.end(), [&](const Closing& c) { return c.fd == fd; });
  const auto onIt = [&](const auto& request) { return request->fd == fd; };
  if (closing == closing_.end() || closing->unlocking ||
      std::any_of(pending_.begin(), pending_.end(), onIt) ||
      std::any_of(granted_.begin(), granted_.end(), onIt))
    return;
  closing_.erase(closing);
  // Nobody names the number till it is closed: its owner gave it up.
  guard.unlock();
  lettingGo(fd, true);
  ::close(fd);
  guard.lock();
}

std::shared_ptr<Request> Requests::start(int fd, const FileId& file, const struct flock& lock) {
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

void* Requests::run(void* carried) {
  const std::shared_ptr<Request> request = std::move(*static_cast<std::shared_ptr<Request>*>(carried));
  delete static_cast<std::shared_ptr<Request>*>(carried);
  instance().make(request);
  return nullptr;
}

void Requests::make(const std::shared_ptr<Request>& request) {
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

}  // namespace xbase::locks
