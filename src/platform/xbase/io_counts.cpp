/*
 * Tallies file calls in three places at once: one slot for the process, one slot per descriptor
 * number, and a plain struct per thread. A note function first calls windowturn::fileCall(), then
 * adds to the shared atomics through add() and to the thread's own struct. opened() clears the
 * descriptor's slot alone, so the process and thread totals keep growing.
 */
#include "platform/xbase/io_counts.h"
#include "platform/xbase/window_turn.h"

#include <atomic>

namespace xbase {

IoCounts& IoCounts::operator+=(const IoCounts& other) {
  readCalls += other.readCalls;
  bytesRead += other.bytesRead;
  writeCalls += other.writeCalls;
  bytesWritten += other.bytesWritten;
  lockCalls += other.lockCalls;
  unlockCalls += other.unlockCalls;
  statCalls += other.statCalls;
  return *this;
}

// The counters are unsigned, so `other` must be the earlier reading: 3 minus 5 would wrap to 2^64
// - 2.
IoCounts& IoCounts::operator-=(const IoCounts& other) {
  readCalls -= other.readCalls;
  bytesRead -= other.bytesRead;
  writeCalls -= other.writeCalls;
  bytesWritten -= other.bytesWritten;
  lockCalls -= other.lockCalls;
  unlockCalls -= other.unlockCalls;
  statCalls -= other.statCalls;
  return *this;
}

namespace io {

namespace {

struct Slot {
  std::atomic<std::uint64_t> readCalls{0}, bytesRead{0}, writeCalls{0}, bytesWritten{0}, lockCalls{0},
      unlockCalls{0}, statCalls{0};

  // Each counter is loaded separately, so a copy taken while another thread counts may include a
  // read call whose bytes are not added yet.
  IoCounts load() const {
    IoCounts out;
    out.readCalls = readCalls.load(std::memory_order_relaxed);
    out.bytesRead = bytesRead.load(std::memory_order_relaxed);
    out.writeCalls = writeCalls.load(std::memory_order_relaxed);
    out.bytesWritten = bytesWritten.load(std::memory_order_relaxed);
    out.lockCalls = lockCalls.load(std::memory_order_relaxed);
    out.unlockCalls = unlockCalls.load(std::memory_order_relaxed);
    out.statCalls = statCalls.load(std::memory_order_relaxed);
    return out;
  }
  void reset() {
    for (auto* counter :
         {&readCalls, &bytesRead, &writeCalls, &bytesWritten, &lockCalls, &unlockCalls, &statCalls})
      counter->store(0, std::memory_order_relaxed);
  }
};

// Descriptors beyond the table count for the process only.
constexpr int kSlots = 4096;
Slot slots[kSlots];
Slot total;
thread_local IoCounts thisThread;

// Descriptors 0 to 4095 have a slot; -1 or 4096 gives null, which callers must check.
Slot* slotOf(int fd) {
  return fd >= 0 && fd < kSlots ? &slots[fd] : nullptr;
}

// The member pointer picks the counter, so the same field is raised in the total and in the
// descriptor's slot.
void add(int fd, std::atomic<std::uint64_t> Slot::*counter, std::uint64_t amount) {
  (total.*counter).fetch_add(amount, std::memory_order_relaxed);
  if (Slot* slot = slotOf(fd)) (slot->*counter).fetch_add(amount, std::memory_order_relaxed);
}

}  // namespace

IoCounts counts(int fd) {
  const Slot* slot = slotOf(fd);
  return slot ? slot->load() : IoCounts{};
}

IoCounts processCounts() {
  return total.load();
}

// Needs no atomics, because a thread touches only its own copy.
IoCounts threadCounts() {
  return thisThread;
}

// The system hands out closed descriptor numbers again, so without this reset a new file would
// continue the previous one's counts.
void opened(int fd) {
  if (Slot* slot = slotOf(fd)) slot->reset();
}

void noteRead(int fd, std::size_t bytes) {
  windowturn::fileCall();
  add(fd, &Slot::readCalls, 1);
  add(fd, &Slot::bytesRead, bytes);
  ++thisThread.readCalls;
  thisThread.bytesRead += bytes;
}

void noteWrite(int fd, std::size_t bytes) {
  windowturn::fileCall();
  add(fd, &Slot::writeCalls, 1);
  add(fd, &Slot::bytesWritten, bytes);
  ++thisThread.writeCalls;
  thisThread.bytesWritten += bytes;
}

void noteLock(int fd) {
  windowturn::fileCall();
  add(fd, &Slot::lockCalls, 1);
  ++thisThread.lockCalls;
}

void noteUnlock(int fd) {
  windowturn::fileCall();
  add(fd, &Slot::unlockCalls, 1);
  ++thisThread.unlockCalls;
}

void noteStat(int fd) {
  windowturn::fileCall();
  add(fd, &Slot::statCalls, 1);
  ++thisThread.statCalls;
}

}  // namespace io

}  // namespace xbase
