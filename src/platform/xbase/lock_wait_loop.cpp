#include "platform/xbase/lock_wait_loop.h"

#include "platform/messages/message_sink.h"
#include "platform/xbase/lock_asking.h"
#include "platform/xbase/locks.h"

#include <algorithm>
#include <cerrno>

namespace xbase::locks {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a wait goes untold; the pauses of a told wait that keeps the
// windows painting.
constexpr auto kToldAfter = 1s;
constexpr auto kPaintingPause = 40ms;

// Whether this thread is inside a wait (its events may run a read that waits too).
thread_local bool waiting = false;

}  // namespace

int waitForLock(int fd, struct flock request, const std::function<void()>& beforeEachTry,
                std::optional<Clock::time_point> until) {
  const bool outermost = !waiting;
  waiting = true;
  const bool tells = outermost && messages::onSinkThread() && messages::messageSink();
  const bool paints = tells && !WriteScope::active();
  std::optional<messages::ToldLockWait> told;
  std::chrono::nanoseconds pause = kToldAfter;
  bool ranEvents = false;
  const auto over = [&] { return until && Clock::now() >= *until; };
  int error;
  for (;;) {
    if (beforeEachTry) beforeEachTry();
    // The events of the pauses may have read this very index, taking and
    // giving back a lock of this description's own: the lock granted is
    // made sure of by a try.
    if (ranEvents && (error = tryRequest(fd, request)) != EAGAIN) break;
    if (over()) {
      error = EAGAIN;
      break;
    }
    Asking asking(fd, request);
    std::optional<int> answer;
    while (!(answer = asking.until(until ? std::min(Clock::now() + pause, *until) : Clock::now() + pause))) {
      if (over()) break;
      if (beforeEachTry) beforeEachTry();
      if (!tells) continue;
      if (!told) {
        told.emplace();
        if (paints) pause = kPaintingPause;
      }
      told->goesOn(paints);
      ranEvents = ranEvents || paints;
    }
    error = answer.value_or(EAGAIN);
    if (error != 0 || !ranEvents) break;
  }
  waiting = !outermost;
  return error;
}

}  // namespace xbase::locks
