#pragma once

// One thread's wait for a lock that another holds, made where it can be
// given up at any moment: by the thread itself on a file system of this
// machine whose waits a signal cuts short (LocalLockWait), else through a
// request made by a thread of its own (Requests): it joins the request
// pending for the same lock of the descriptor, or makes one, and gives it
// up when destroyed unanswered. A local wait goes to a request too while
// the lock waits' signal is not the program's (see local_lock_wait.h), or
// while a request of the file is pending.

#include "platform/xbase/local_lock_wait.h"
#include "platform/xbase/lock_file_systems.h"

#include <fcntl.h>

#include <chrono>
#include <memory>
#include <optional>

namespace xbase::locks {

struct Request;

class Asking {
 public:
  Asking(int fd, const struct flock& lock);
  ~Asking();
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;

  // 0 once the lock is had by `until`, the call's errno when refused, else nothing.
  std::optional<int> until(std::chrono::steady_clock::time_point until);

 private:
  int fd_;
  struct flock lock_;
  FileId file_;
  std::optional<LocalLockWait> local_;
  std::shared_ptr<Request> request_;
  bool took_ = false;
};

}  // namespace xbase::locks
