/*
 * Bounds a blocking lock call by having a timer signal interrupt it. The program first installs a
 * handler that does nothing; a LocalLockWait then blocks the signal on its thread and creates a
 * timer aimed at that thread, and until() arms the timer and unblocks the signal just around
 * fcntl. The object must be used and destroyed on the thread that built it, since both mask and
 * timer belong to that thread.
 */
#include "platform/xbase/local_lock_wait.h"

#include "platform/xbase/io_counts.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace xbase::locks {

namespace {

using namespace std::chrono_literals;

// A signal landing between the unblocking and fcntl interrupts nothing, so the timer fires again
// at this interval.
constexpr auto kAgainPastDeadline = 5ms;

int waitSignal() {
  return SIGRTMIN + 3;
}

// The handler does nothing: the signal only cuts the lock call short.
void cutShort(int) {}

// Whether `action` is the claim's: its handler, and the lock call cut short.
bool claims(const struct sigaction& action) {
  return !(action.sa_flags & (SA_SIGINFO | SA_RESTART)) && action.sa_handler == &cutShort;
}

}  // namespace

bool claimLockWaitSignal() {
  struct sigaction current;
  if (::sigaction(waitSignal(), nullptr, &current) != 0) return false;
  // Claiming twice is harmless: the second call finds the handler in place.
  if (claims(current)) return true;
  // Anyone's handler stays; a disposition the program was started with is nobody's.
  if ((current.sa_flags & SA_SIGINFO) || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
    return false;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &cutShort;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the lock call answers EINTR
  return ::sigaction(waitSignal(), &action, nullptr) == 0;
}

bool lockWaitSignalOurs() {
  struct sigaction current;
  return ::sigaction(waitSignal(), nullptr, &current) == 0 && claims(current);
}

LocalLockWait::LocalLockWait() {
  sigemptyset(&set_);
  sigaddset(&set_, waitSignal());
  ::pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  struct sigevent event;
  std::memset(&event, 0, sizeof event);
  // Directed at this thread, as a signal sent to the whole process could be delivered to another
  // one.
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = waitSignal();
  event._sigev_un._tid = ::gettid();
  timed_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
}

LocalLockWait::~LocalLockWait() {
  // The order matters: with the timer gone no new signal comes, the loop drains a pending one
  // without waiting, and only then is the old mask restored.
  if (timed_) ::timer_delete(timer_);
  const struct timespec none {};
  while (::sigtimedwait(&set_, nullptr, &none) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

std::optional<int> LocalLockWait::until(int fd, const struct flock& lock,
                                        std::chrono::steady_clock::time_point until) {
  // The deadline is passed as an absolute time: 12.5 s becomes 12 s and 500,000,000 ns.
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch());
  struct itimerspec when {};
  when.it_value.tv_sec = left.count() / 1'000'000'000;
  when.it_value.tv_nsec = left.count() % 1'000'000'000;
  when.it_interval.tv_nsec = std::chrono::nanoseconds(kAgainPastDeadline).count();
  // steady_clock is CLOCK_MONOTONIC.
  ::timer_settime(timer_, TIMER_ABSTIME, &when, nullptr);
  int error;
  // The lock is tried at least once, even past the deadline. EINTR before the deadline came from
  // some other signal, so the call is repeated.
  for (;;) {
    struct flock asked = lock;
    io::noteLock(fd);
    ::pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
    const int result = ::fcntl(fd, F_OFD_SETLKW, &asked);
    error = result == 0 ? 0 : errno;
    ::pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    if (error != EINTR || std::chrono::steady_clock::now() >= until) break;
  }
  // A zero it_value disarms the timer.
  const struct itimerspec off {};
  ::timer_settime(timer_, 0, &off, nullptr);
  if (error == EINTR) return std::nullopt;
  return error;
}

}  // namespace xbase::locks
