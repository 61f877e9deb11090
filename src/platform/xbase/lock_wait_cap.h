#pragma once

// A bound on the waits of this thread's table writes for the append lock
// and the memo allocation lock, which another writer holds for a moment:
// a caller that tries again on a clock of its own (the retrying locks)
// lets each try wait no longer than its clock allows, and a bound already
// passed leaves a single try. Caps made inside one another bound by the
// nearer end.

#include <algorithm>
#include <chrono>
#include <optional>

namespace xbase {

class LockWaitCap {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LockWaitCap(Clock::time_point end) : outer_(end_) { end_ = outer_ ? std::min(*outer_, end) : end; }
  ~LockWaitCap() { end_ = outer_; }
  LockWaitCap(const LockWaitCap&) = delete;
  LockWaitCap& operator=(const LockWaitCap&) = delete;

  // `timeoutMs` within what remains of the nearest cap: 0, a try only, once it passed.
  static int bound(int timeoutMs) {
    if (!end_) return timeoutMs;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end_ - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, timeoutMs));
  }

 private:
  static inline thread_local std::optional<Clock::time_point> end_;
  std::optional<Clock::time_point> outer_;
};

}  // namespace xbase
