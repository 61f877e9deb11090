#include "platform/xbase/order_walk.h"

#include "platform/xbase/io_counts.h"

#include <cstring>

namespace xbase {

namespace {

// A walk gives up the index lock, so that a writer waiting for it gets
// in, once it took so many steps under one hold and did as much work as an
// office link (a call 1 ms, 100 Mbit/s) does in 25 ms: the calls and bytes
// of this thread on the files since the hold was taken, and its steps from
// memory at a few microseconds each; and before each long read of the
// table's records (the table asks, see RecordOrder::pauseWalk). Work, not
// the clock: on a slower share each hold covers the same steps, so a long
// walk takes the lock as many times whatever the link's speed (or the
// machine's load), and a writer beside it waits for that much work and the
// step under way: on an office link or a faster one no longer than for
// 25 ms of walking.
constexpr int kStepsPerHold = 256;
constexpr std::uint64_t kHoldMicros = 25'000;
constexpr std::uint64_t kCallMicros = 1'000;
constexpr std::uint64_t kLinkBitsPerMicro = 100;
constexpr std::uint64_t kStepMicros = 3;

std::uint64_t officeMicros(const IoCounts& work, int steps) {
  return work.calls() * kCallMicros + (work.bytesRead + work.bytesWritten) * 8 / kLinkBitsPerMicro +
         std::uint64_t(steps) * kStepMicros;
}

using orderset::bytesOf;
using orderset::comparePrefix;

}  // namespace

// ------------------------------------------------------------------ scopes

bool KeyScope::insideTop(const std::uint8_t* key) const {
  return !top || comparePrefix(key, topKey) >= 0;
}

bool KeyScope::insideBottom(const std::uint8_t* key) const {
  return !bottom || comparePrefix(key, bottomKey) <= 0;
}

Status KeyScope::start(cdx::Tag& tag, cdx::Cursor& begin) const {
  return top ? tag.seek(bytesOf(topKey), int(topKey.size()), 0, begin) : tag.first(begin);
}

Status KeyScope::end(cdx::Tag& tag, cdx::Cursor& end) const {
  end = cdx::Cursor();
  return bottom ? tag.seekPast(bytesOf(bottomKey), int(bottomKey.size()), end) : Status();
}

// ------------------------------------------------------------------ walking

void OrderWalk::walkEnded() {
  if (walks_ > 0 && --walks_ == 0) pause();
}

void OrderWalk::pause() {
  if (walkBag_) walkBag_->releaseHold();
  walkBag_ = nullptr;
}

void OrderWalk::holdForWalk(cdx::Bag& bag) {
  if (walks_ == 0 || (walkBag_ == &bag && bag.holding())) return;
  pause();
  workAtHold_ = io::threadCounts();
  // A failed hold leaves the step to take the lock itself and report.
  if (bag.holdShared().ok()) walkBag_ = &bag;
  walkSteps_ = 0;
}

// Let go after the step, not before the next: a writer waiting meanwhile
// gets in while the walk reads its records, before the walk asks again.
void OrderWalk::stepDone() {
  if (walkBag_ && ++walkSteps_ >= kStepsPerHold &&
      officeMicros(io::threadCounts() - workAtHold_, walkSteps_) >= kHoldMicros)
    pause();
}

// A read from the cache that does not hold is made again under the lock:
// only the read that holds tells what it met.
template <typename Read>
Status OrderWalk::readOrder(const WalkedOrder& order, Read&& read) {
  holdForWalk(order.bag);
  Status result = readBag(order.bag, [&] {
    damageMet_ = false;
    const std::uint64_t strays = order.tag.strays();
    Status status = read();
    if (order.tag.strays() != strays) damageMet_ = true;
    return status;
  });
  stepDone();
  return result;
}

Status OrderWalk::edge(const WalkedOrder& order, bool top, std::uint32_t& out) {
  out = 0;
  return readOrder(order, [&] {
    cdx::Tag& tag = order.tag;
    const KeyScope& scope = order.scope;
    cdx::Cursor c;
    Status s;
    if (top) {
      s = scope.start(tag, c);
    } else if (scope.bottom) {
      s = tag.seekPast(bytesOf(scope.bottomKey), int(scope.bottomKey.size()), c);
      if (s.ok()) s = c.atEnd() ? tag.last(c) : tag.previous(c);
    } else {
      s = tag.last(c);
    }
    if (!s.ok()) return s;
    return settle(order, c, top, out);
  });
}

Status OrderWalk::step(const WalkedOrder& order, const std::string& key, std::uint32_t recordNumber,
                       bool forward, std::uint32_t& out) {
  out = 0;
  const bool atCursor = at(order.tag, recordNumber);
  return readOrder(order, [&] {
    cdx::Tag& tag = order.tag;
    cdx::Cursor c;
    Status s;
    if (atCursor && key == key_ && generation_ == order.bag.generation()) {
      c = cursor_;
      s = forward ? tag.next(c) : tag.previous(c);
    } else {
      s = tag.seek(bytesOf(key), tag.keyLength(), recordNumber, c);
      if (s.ok()) {
        const bool exact =
            !c.atEnd() && c.recno() == recordNumber && std::memcmp(c.key(), key.data(), key.size()) == 0;
        if (forward)
          s = exact ? tag.next(c) : Status();
        else
          s = c.atEnd() ? tag.last(c) : tag.previous(c);
      }
    }
    if (!s.ok()) return s;
    return settle(order, c, forward, out);
  });
}

Result<bool> OrderWalk::holdsEntry(const WalkedOrder& order, const std::string& key,
                                   std::uint32_t recordNumber) {
  cdx::BagReadLock lock(order.bag);
  if (!lock.status().ok()) return lock.status();
  cdx::Cursor c;
  if (Status s = order.tag.seek(bytesOf(key), order.tag.keyLength(), recordNumber, c); !s.ok()) return s;
  return !c.atEnd() && c.recno() == recordNumber && std::memcmp(c.key(), key.data(), key.size()) == 0;
}

Status OrderWalk::seek(const WalkedOrder& order, const std::string& prefix, bool last, std::uint32_t& out) {
  out = 0;
  return readOrder(order, [&] {
    cdx::Tag& tag = order.tag;
    const int length = int(prefix.size());
    cdx::Cursor c, beside;
    Status s;
    besideRecno_ = 0;
    counter_ = order.bag.changeCounter();
    if (!last) {
      s = tag.seek(bytesOf(prefix), length, 0, c);
      if (s.ok() && (c.atEnd() || comparePrefix(c.key(), prefix) != 0)) {
        beside = c;
        s = beside.atEnd() ? tag.last(beside) : tag.previous(beside);
      }
    } else {
      s = tag.seekPast(bytesOf(prefix), length, c);
      beside = c;
      if (s.ok()) s = c.atEnd() ? tag.last(c) : tag.previous(c);
      if (!c.atEnd() && comparePrefix(c.key(), prefix) == 0) beside = cdx::Cursor();
    }
    if (!s.ok()) return s;
    if (!beside.atEnd()) {
      besideRecno_ = beside.recno();
      besideKey_.assign(reinterpret_cast<const char*>(beside.key()), std::size_t(tag.keyLength()));
    }
    return settle(order, c, !last, out);
  });
}

Status OrderWalk::settle(const WalkedOrder& order, cdx::Cursor& c, bool forward, std::uint32_t& out) {
  out = 0;
  recno_ = 0;
  const KeyScope& scope = order.scope;
  while (!c.atEnd()) {
    const bool before = forward ? !scope.insideTop(c.key()) : !scope.insideBottom(c.key());
    if (before) {
      if (Status s = forward ? order.tag.next(c) : order.tag.previous(c); !s.ok()) return s;
      continue;
    }
    if (forward ? !scope.insideBottom(c.key()) : !scope.insideTop(c.key())) return {};
    // An entry naming record 0 names none: damage, passed over.
    if (c.recno() == 0) damageMet_ = true;
    if (c.recno() == 0 || (order.test && !(*order.test)(c.key(), c.recno()))) {
      if (Status s = forward ? order.tag.next(c) : order.tag.previous(c); !s.ok()) return s;
      continue;
    }
    out = c.recno();
    cursor_ = c;
    key_.assign(reinterpret_cast<const char*>(c.key()), static_cast<std::size_t>(order.tag.keyLength()));
    passedOver_ = false;
    tag_ = &order.tag;
    recno_ = out;
    generation_ = order.bag.generation();
    counter_ = order.bag.changeCounter();
    forward_ = forward;
    return {};
  }
  return {};
}

void OrderWalk::upcoming(const WalkedOrder& order, std::uint32_t recordNumber, int most,
                         std::vector<std::uint32_t>& out) const {
  out.clear();
  // The cursor's leaf lives in the bag's page cache only while the bag is unchanged.
  if (!at(order.tag, recordNumber) || cursor_.atEnd() || generation_ != order.bag.generation()) return;
  const cdx::Node& leaf = *cursor_.leaf;
  const int entries = leaf.count();
  const int step = forward_ ? 1 : -1;
  for (int i = cursor_.index + step; i >= 0 && i < entries && int(out.size()) < most; i += step) {
    const std::uint32_t next = leaf.recnos()[i];
    if (!order.test || (*order.test)(leaf.key(i), next)) out.push_back(next);
  }
  // A walk holding the index's lock goes on into the leaves beyond, within
  // the scopes: reading them now costs nothing more than the steps would.
  if (int(out.size()) >= most || entries == 0 || walkBag_ != &order.bag || !order.bag.holding()) return;
  cdx::Cursor c{cursor_.leaf, forward_ ? entries - 1 : 0};
  while (int(out.size()) < most) {
    if (!(forward_ ? order.tag.next(c) : order.tag.previous(c)).ok() || c.atEnd() ||
        generation_ != order.bag.generation())
      return;
    const std::uint8_t* key = c.key();
    if (forward_ ? !order.scope.insideBottom(key) : !order.scope.insideTop(key)) return;
    if (!order.test || (*order.test)(key, c.recno())) out.push_back(c.recno());
  }
}

}  // namespace xbase
