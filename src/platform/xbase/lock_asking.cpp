/*
 * Chooses at construction between a local wait and a shared request; until() may then be called
 * repeatedly, and destruction leaves any request still joined.
 */
#include "platform/xbase/lock_asking.h"

#include "platform/xbase/lock_requests.h"

namespace xbase::locks {

Asking::Asking(int fd, const struct flock& lock) : fd_(fd), lock_(lock), file_(fileIdOf(fd)) {
  if (!blockingLockCallSet() && waitsAreInterruptible(file_) && lockWaitSignalOurs() &&
      !Requests::instance().pendingOnFile(file_, fd)) {
    local_.emplace();
    if (!local_->timed()) local_.reset();
  }
}

Asking::~Asking() {
  if (request_) Requests::instance().leave(request_, took_);
}

std::optional<int> Asking::until(std::chrono::steady_clock::time_point until) {
  if (local_) return local_->until(fd_, lock_, until);
  const std::optional<int> answer = Requests::instance().wait(request_, fd_, file_, lock_, until);
  // An empty answer, on timeout, does not equal 0, so leave() is told the lock was not taken.
  took_ = answer == 0;
  return answer;
}

}  // namespace xbase::locks
