#pragma once

// Bounds on this thread's lock waits inside a retried lock (NETLOCK and its
// siblings), which tries again on a clock of its own and must end within
// its seconds and one try whatever lock a try meets:
//
// - a wait for the append lock or the memo allocation lock, which another
//   writer holds for a moment, waits no longer than the try's end
//   (bound()); a bound already passed leaves a single try;
// - a wait for an index lock, which a writer holds while it writes (and a
//   stalled one as long as it stalls), waits no longer than the retried
//   lock's seconds (end()) while nothing of the write it is part of is
//   written: the try then gives up before its first byte. From the first
//   byte on (WriteBegun) a write is finished, its index waits unbounded.
//
// Caps made inside one another bound by the nearer ends.

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace xbase {

class LockWaitCap {
 public:
  using Clock = std::chrono::steady_clock;

  // A try that ends at `tryEnd`, of a retried lock whose seconds end at `end`.
  LockWaitCap(Clock::time_point tryEnd, Clock::time_point end) : outerTry_(tryEnd_), outerEnd_(end_) {
    tryEnd_ = outerTry_ ? std::min(*outerTry_, tryEnd) : tryEnd;
    end_ = outerEnd_ ? std::min(*outerEnd_, end) : end;
  }
  ~LockWaitCap() {
    tryEnd_ = outerTry_;
    end_ = outerEnd_;
  }
  LockWaitCap(const LockWaitCap&) = delete;
  LockWaitCap& operator=(const LockWaitCap&) = delete;

  // `timeoutMs` within what remains of the nearest try: 0, a try only, once it passed.
  static int bound(int timeoutMs) {
    if (!tryEnd_) return timeoutMs;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*tryEnd_ - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, timeoutMs));
  }

  // Until when an index wait may last: the nearest retried lock's seconds,
  // while no write of its try has begun; else nothing, no bound.
  static std::optional<Clock::time_point> end() { return end_; }

  // A write's bytes go to the files for the object's lifetime: the index
  // waits it makes to finish (its keys) are bounded no more.
  class WriteBegun {
   public:
    WriteBegun() : outer_(std::exchange(end_, std::nullopt)) {}
    ~WriteBegun() { end_ = outer_; }
    WriteBegun(const WriteBegun&) = delete;
    WriteBegun& operator=(const WriteBegun&) = delete;

   private:
    std::optional<Clock::time_point> outer_;
  };

 private:
  static inline thread_local std::optional<Clock::time_point> tryEnd_;
  static inline thread_local std::optional<Clock::time_point> end_;
  std::optional<Clock::time_point> outerTry_;
  std::optional<Clock::time_point> outerEnd_;
};

}  // namespace xbase
