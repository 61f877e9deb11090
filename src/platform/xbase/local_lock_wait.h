#pragma once

// A lock wait made by the asking thread itself on a file system of this
// machine (see lock_file_systems.h): its blocking lock call is cut short at
// the wait's pauses and deadline by a signal of its own timer, the lock
// waits' signal (SIGRTMIN + 3), so a contended writer has the lock the
// moment the kernel wakes it and no thread is started for the wait.
//
// The signal is the program's own for that: each program's main (and the
// tests') claims it once at start-up, before the application object and
// before any thread is started. Its handler must cut the lock call short
// (no SA_RESTART): a wait checks that the signal is still handled as
// claimed, and when anything else took it over since, or it was never
// claimed, the waits are made by a thread of the request's own, as on a
// share, whose deadlines hold whatever the signal's handler.

#include <fcntl.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <optional>

namespace xbase::locks {

// Claims the lock waits' signal for this program: made once, at start-up
// in each program's main. False when a handler had it already (not the
// default disposition, nor the signal ignored as the program was started
// with it): that one stays, and the waits are made as on a share.
bool claimLockWaitSignal();

// Whether the lock waits' signal is handled as claimed: claimed, and no
// other handler put in since.
bool lockWaitSignalOurs();

// One wait on a local file system. While it lives, the signal is blocked on
// its thread but for the lock call itself, so nothing else the thread does
// is cut short; the timer comes again every few milliseconds past the
// deadline, so one taken just before the call cuts the next call short.
class LocalLockWait {
 public:
  LocalLockWait();
  ~LocalLockWait();
  LocalLockWait(const LocalLockWait&) = delete;
  LocalLockWait& operator=(const LocalLockWait&) = delete;

  // Whether the thread has a timer: without one the wait goes to a thread of its own.
  bool timed() const { return timed_; }

  // 0 once `lock` on `fd` is had by `until`, the call's errno when refused,
  // else nothing.
  std::optional<int> until(int fd, const struct flock& lock, std::chrono::steady_clock::time_point until);

 private:
  sigset_t set_;
  sigset_t previous_;
  timer_t timer_{};
  bool timed_ = false;
};

}  // namespace xbase::locks
