// Whether readers starve writers on one archive: writer processes append
// and change documents while reader processes walk the documents table's
// seven orders and seek keys in them, each a short read under the index's
// shared lock, as several workstations do. A writer needs the index's
// exclusive lock for each write: an append gives up when the append lock
// is not had within its 2 s wait (the writer holding it may still be
// waiting for the index lock), a change when its record's lock is held
// elsewhere at its one try (another writer changing or appending that very
// record: a few such meetings come with any wait).
//
//   build/bench/lock_fairness_bench [--writers 6] [--readers N] [--operations 400]
//
// Runs with 2, 4 and 8 readers (only N with --readers), on a local disk and
// on a latfs mount of it (a network share whose locks the "server" serves;
// skipped, and said why, where the machine cannot mount one). Prints for
// each run the operations done and given up, appends and changes apart, the
// slowest of each, the wall time and the lock calls the engine made, then
// the writes given up of every run. A measure, not a test: it always exits
// 0. Many readers keep the index's shared lock held with hardly a gap: the
// kernel grants a new shared lock while an exclusive one waits, so there
// the writers still wait.

#include "../bench_fixture.h"
#include "../share/latfs_mount.h"

#include "data/document_writes.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/local_lock_wait.h"
#include "platform/xbase/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <new>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kInitialDocuments = 200;
constexpr int kStepsPerWalk = 20;

enum Kind { kAppend, kChange };

// What one process did, written by it alone and read once it ended.
struct Tally {
  int done[2] = {};
  int givenUp[2] = {};  // a Locked status
  int failed = 0;       // any other failure
  qint64 slowestMs[2] = {};
  long steps = 0;  // a reader's walk steps
  long seeks = 0;
  std::uint64_t lockCalls = 0;
};

// `count` objects in memory the forked processes share.
template <typename T>
T* shared(int count) {
  void* memory = ::mmap(nullptr, sizeof(T) * static_cast<std::size_t>(count), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  T* objects = static_cast<T*>(memory);
  for (int n = 0; n < count; ++n) new (&objects[n]) T;
  return objects;
}

void writeDocuments(Tally& tally, int operations, unsigned seed) {
  std::mt19937 random(seed);
  auto table = datatest::openDocuments(true);
  for (int n = 0; n < operations && table->USED(); ++n) {
    const Kind kind = random() % 2 == 0 ? kAppend : kChange;
    QElapsedTimer clock;
    clock.start();
    const xbase::Status status = kind == kAppend ? datatest::appendDocument(*table, random)
                                                 : datatest::replaceDocument(*table, random);
    tally.slowestMs[kind] = std::max(tally.slowestMs[kind], clock.elapsed());
    if (status.ok())
      ++tally.done[kind];
    else if (status.code() == xbase::StatusCode::Locked)
      ++tally.givenUp[kind];
    else
      ++tally.failed;
  }
}

// Walks from the top of each order in turn, then seeks the keys it met.
void readWhileWriting(Tally& tally, const std::atomic<int>& stop) {
  auto table = datatest::openDocuments(true);
  for (int round = 0; table->USED() && stop.load() == 0; ++round) {
    if (!table->setOrder(1 + round % table->orders().orderCount()).ok() || !table->goTop().ok()) {
      ++tally.failed;
      continue;
    }
    std::vector<xbase::Value> keys;
    for (int n = 0; n < kStepsPerWalk && !table->eof(); ++n, ++tally.steps) {
      if (const auto key = table->keyValue(); key.ok()) keys.push_back(key.value());
      if (!table->skip(1).ok()) ++tally.failed;
    }
    for (const xbase::Value& key : keys) {
      if (!table->seek(key).ok()) ++tally.failed;
      ++tally.seeks;
    }
  }
}

// Runs `work` in a child process that records its lock calls in `tally` and ends.
template <typename Work>
pid_t start(Tally& tally, Work work) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  work(tally);
  tally.lockCalls = xbase::io::processCounts().lockCalls;
  ::_exit(0);
}

bool makeDocuments() {
  const auto* description = data::findTableDescription(u"DOCUMENTI");
  const QString file = xbase::settings().defaultFolder + QString::fromLatin1(description->fileName);
  if (!xbase::Table::create(file, data::structureOf(*description)).ok()) return false;
  auto table = datatest::openDocuments(false);
  if (!table->USED() || !table->createOrders().ok()) return false;
  std::mt19937 random(7);
  for (int n = 0; n < kInitialDocuments; ++n)
    if (!datatest::appendDocument(*table, random).ok()) return false;
  return table->close().ok();
}

// One run on the documents table made in `back` and worked on through
// `folder` (the same folder, or a share of it): prints what the writers and
// readers did and answers how many writes gave up on a lock.
int run(const QString& back, const QString& folder, const char* where, int writers, int readers,
        int operations) {
  xbase::settings().defaultFolder = back + u'/';
  // Emptied, not made anew: a mount may stand on it.
  QDir emptied(back);
  for (const QString& name : emptied.entryList(QDir::Files | QDir::Hidden)) emptied.remove(name);
  if (!makeDocuments()) {
    std::printf("the documents table could not be made\n");
    return -1;
  }
  xbase::settings().defaultFolder = folder + u'/';

  // One tally per process, the writers' first.
  Tally* const tallies = shared<Tally>(writers + readers);
  std::atomic<int>* const stop = shared<std::atomic<int>>(1);
  if (!tallies || !stop) return -1;

  const double load = benchfixture::loadAverage();
  QElapsedTimer clock;
  clock.start();
  std::vector<pid_t> writing, reading;
  for (int n = 0; n < readers; ++n)
    reading.push_back(start(tallies[writers + n], [stop](Tally& tally) { readWhileWriting(tally, *stop); }));
  for (int n = 0; n < writers; ++n)
    writing.push_back(
        start(tallies[n], [operations, n](Tally& tally) { writeDocuments(tally, operations, 100 + n); }));
  for (const pid_t pid : writing) ::waitpid(pid, nullptr, 0);
  const qint64 wallMs = clock.elapsed();
  stop->store(1);
  for (const pid_t pid : reading) ::waitpid(pid, nullptr, 0);

  Tally writes, reads;
  for (int n = 0; n < writers + readers; ++n) {
    const Tally& one = tallies[n];
    Tally& sum = n < writers ? writes : reads;
    for (int kind : {kAppend, kChange}) {
      sum.done[kind] += one.done[kind];
      sum.givenUp[kind] += one.givenUp[kind];
      sum.slowestMs[kind] = std::max(sum.slowestMs[kind], one.slowestMs[kind]);
    }
    sum.failed += one.failed;
    sum.steps += one.steps;
    sum.seeks += one.seeks;
    sum.lockCalls += one.lockCalls;
  }
  ::munmap(tallies, sizeof(Tally) * static_cast<std::size_t>(writers + readers));
  ::munmap(stop, sizeof(std::atomic<int>));
  std::printf("%s: %d writers x %d operations, %d readers (load %.1f)\n", where, writers, operations, readers,
              load);
  const char* const names[] = {"appends", "changes"};
  for (int kind : {kAppend, kChange})
    std::printf("  %s: %d done, %d given up on a lock, slowest %lld ms\n", names[kind], writes.done[kind],
                writes.givenUp[kind], static_cast<long long>(writes.slowestMs[kind]));
  std::printf("  other failures: writers %d, readers %d\n", writes.failed, reads.failed);
  std::printf("  wall time %.2f s; readers: %ld walk steps, %ld seeks\n", wallMs / 1000.0, reads.steps,
              reads.seeks);
  std::printf("  lock calls: writers %llu, readers %llu\n", static_cast<unsigned long long>(writes.lockCalls),
              static_cast<unsigned long long>(reads.lockCalls));
  std::fflush(stdout);
  return writes.givenUp[kAppend] + writes.givenUp[kChange];
}

}  // namespace

int main(int argc, char** argv) {
  xbase::locks::claimLockWaitSignal();  // as the programs' mains do
  QCoreApplication app(argc, argv);
  const int writers = benchfixture::option(argc, argv, "writers", 6);
  const int readers = benchfixture::option(argc, argv, "readers", 0);
  const int operations = benchfixture::option(argc, argv, "operations", 400);
  benchfixture::SilentSink sink;
  messages::setMessageSink(&sink);
  QTemporaryDir dir;
  const QString back = dir.filePath(QStringLiteral("back")), mnt = dir.filePath(QStringLiteral("mnt"));
  QDir().mkpath(back);
  QDir().mkpath(mnt);
  latfs::Mount mount;
  const QString why =
      mount.mount(QCoreApplication::applicationDirPath() + QStringLiteral("/latfs"), back, mnt);
  if (!why.isEmpty()) std::printf("no share measured: %s\n", qPrintable(why));

  const std::vector<int> readerCounts = readers > 0 ? std::vector<int>{readers} : std::vector<int>{2, 4, 8};
  struct Line {
    const char* where;
    int readers;
    int givenUp;
  };
  std::vector<Line> lines;
  for (const bool share : {false, true}) {
    if (share && !why.isEmpty()) break;
    const char* where = share ? "latfs share" : "local disk";
    for (const int count : readerCounts)
      lines.push_back({where, count, run(back, share ? mnt : back, where, writers, count, operations)});
  }
  std::printf("\nwrites given up on a lock (%d writers x %d operations):\n", writers, operations);
  for (const Line& line : lines)
    std::printf("  %-12s %d readers: %d\n", line.where, line.readers, line.givenUp);
  mount.unmount();
  messages::setMessageSink(nullptr);
  return 0;
}
