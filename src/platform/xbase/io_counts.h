#pragma once

// Counts of the system calls the engine makes on its files, per open file
// and for the whole process. On a network share each read, write, lock and
// unlock is a round trip, so these counts, not CPU time, say how fast a walk
// or a save is there; benchmarks and tests read them, users never see them.
//
// Kept per file descriptor: every read, write, stat and lock of the engine's
// files (DBF, FPT, CDX) passes through a descriptor, and lock calls know no
// more than that. A descriptor's counts start at zero when the engine opens
// the file. Relaxed atomic increments: cheap beside any system call, on in
// every build.
//
//   const xbase::IoCounts before = table.ioCounts();
//   ... walk ...
//   const xbase::IoCounts used = table.ioCounts() - before;
//   std::printf("%llu reads\n", (unsigned long long)used.readCalls);

#include <cstddef>
#include <cstdint>

namespace xbase {

struct IoCounts {
  std::uint64_t readCalls = 0;
  std::uint64_t bytesRead = 0;
  std::uint64_t writeCalls = 0;
  std::uint64_t bytesWritten = 0;
  std::uint64_t lockCalls = 0;  // lock attempts, granted or refused
  std::uint64_t unlockCalls = 0;
  std::uint64_t statCalls = 0;  // size queries (fstat)

  // Every call that crosses the network on a share.
  std::uint64_t calls() const { return readCalls + writeCalls + lockCalls + unlockCalls + statCalls; }

  IoCounts& operator+=(const IoCounts& other);
  IoCounts& operator-=(const IoCounts& other);
  friend IoCounts operator+(IoCounts a, const IoCounts& b) { return a += b; }
  friend IoCounts operator-(IoCounts a, const IoCounts& b) { return a -= b; }
  bool operator==(const IoCounts&) const = default;
};

namespace io {

// The counts of descriptor `fd` since the engine opened it (zero for a
// descriptor the engine did not open).
IoCounts counts(int fd);
// Everything the engine did in this process.
IoCounts processCounts();
// Everything the engine did on the calling thread: the work of one walk,
// whatever other threads do meanwhile.
IoCounts threadCounts();

// --- used by the engine's file layer ---
// A descriptor the engine just opened: its counts start again.
void opened(int fd);
void noteRead(int fd, std::size_t bytes);
void noteWrite(int fd, std::size_t bytes);
void noteLock(int fd);
void noteUnlock(int fd);
void noteStat(int fd);

}  // namespace io

}  // namespace xbase
