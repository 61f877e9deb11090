#include "platform/xbase/read_span.h"

#include <utility>
#include <vector>

namespace xbase {

namespace {

struct Kept {
  const void* owner;
  std::function<void()> giveBack;
};

// The spans open on this thread and what their reads keep.
thread_local int openSpans = 0;
thread_local std::vector<Kept> kept;
// While kept things are given back, nothing is kept anew.
thread_local bool givingWay = false;

}  // namespace

ReadSpan::ReadSpan() {
  ++openSpans;
}

ReadSpan::~ReadSpan() {
  if (--openSpans == 0) giveWay();
}

bool ReadSpan::open() {
  return openSpans > 0 && !givingWay;
}

void ReadSpan::giveWay() {
  if (givingWay) return;
  givingWay = true;
  while (!kept.empty()) {
    std::vector<Kept> now;
    now.swap(kept);
    for (Kept& entry : now) entry.giveBack();
  }
  givingWay = false;
}

void ReadSpan::keep(const void* owner, std::function<void()> giveBack) {
  for (const Kept& entry : kept)
    if (entry.owner == owner) return;
  kept.push_back({owner, std::move(giveBack)});
}

void ReadSpan::forget(const void* owner) {
  std::erase_if(kept, [owner](const Kept& entry) { return entry.owner == owner; });
}

}  // namespace xbase
