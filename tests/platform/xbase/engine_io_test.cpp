// The engine's I/O accounting: each object counts the calls made on its own
// files, by kind.

#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/read_span.h"
#include "platform/xbase/settings.h"

#include "xbase_test_tables.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace xbase;
using xbasetest::TableFolder;

class EngineIoTest : public TableFolder {
 protected:
  // A table of `rows` records, CODE "00001".. (or the code `codeOf` gives
  // record n), TITLE "Title n".
  void makeTable(const QString& name, int rows, int (*codeOf)(int) = nullptr) {
    XB_ASSERT_OK(Table::create(path(name), xbasetest::sampleFields()));
    Table table;
    XB_ASSERT_OK(table.open(path(name), {.shared = false}));
    for (int n = 1; n <= rows; ++n) {
      XB_ASSERT_OK(table.append());
      XB_ASSERT_OK(
          table.fieldPut(u"CODE", QStringLiteral("%1").arg(codeOf ? codeOf(n) : n, 5, 10, QLatin1Char('0'))));
      XB_ASSERT_OK(table.fieldPut(u"TITLE", QStringLiteral("Title %1").arg(n)));
    }
    XB_ASSERT_OK(table.close());
  }
  // t.dbf (or `name`) of `rows` records with its order by CODE.
  void makeCodeOrderedTable(int rows, const QString& name = QStringLiteral("t.dbf"),
                            int (*codeOf)(int) = nullptr) {
    makeTable(name, rows, codeOf);
    DataServer builder;
    XB_ASSERT_OK(builder.open(path(name), {.shared = false}));
    XB_ASSERT_OK(builder.createOrder(QStringLiteral("CODE"), path(QFileInfo(name).completeBaseName()),
                                     QStringLiteral("CODE")));
  }
  // `count` of the numbers 1..rows in a random order.
  static std::vector<int> shuffledNumbers(int rows, int count, unsigned seed) {
    std::vector<int> numbers(rows);
    for (int i = 0; i < rows; ++i) numbers[i] = i + 1;
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(seed));
    numbers.resize(count);
    return numbers;
  }
  // t.dbf of 50 records ordered by CODE, opened shared by both.
  void openOrderedTwice(DataServer& first, DataServer& second) {
    makeTable("t.dbf", 50);
    {
      DataServer builder;
      XB_ASSERT_OK(builder.open(path("t.dbf"), {.shared = false}));
      XB_ASSERT_OK(builder.createOrder(QStringLiteral("CODE"), path("t"), QStringLiteral("CODE")));
    }
    for (DataServer* server : {&first, &second}) {
      XB_ASSERT_OK(server->open(path("t.dbf"), {.shared = true}));
      XB_ASSERT_OK(server->setOrder(1));
    }
  }
};

TEST_F(EngineIoTest, EachObjectCountsTheCallsOnItsOwnFilesByKind) {
  makeTable("t.dbf", 10);
  Table first, second;
  XB_ASSERT_OK(first.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(second.open(path("t.dbf"), {.shared = true}));
  const IoCounts secondBefore = second.ioCounts();

  // A move to one record within the count known reads the record alone;
  // one past it reads the count first.
  IoCounts before = first.ioCounts();
  XB_ASSERT_OK(first.goTo(5));
  IoCounts used = first.ioCounts() - before;
  EXPECT_EQ(used.readCalls, 1u);
  EXPECT_EQ(used.bytesRead, static_cast<unsigned>(first.recordLength()));
  EXPECT_EQ(used.writeCalls + used.lockCalls + used.unlockCalls, 0u);
  before = first.ioCounts();
  XB_ASSERT_OK(first.goTo(11));
  EXPECT_TRUE(first.eof());
  used = first.ioCounts() - before;
  EXPECT_EQ(used.readCalls, 1u);
  EXPECT_EQ(used.bytesRead, 4u);
  XB_ASSERT_OK(first.goTo(5));

  // A shared change: the record lock, the record written, the lock released.
  before = first.ioCounts();
  XB_ASSERT_OK(first.lockRecord());
  XB_ASSERT_OK(first.fieldPut(u"TITLE", QStringLiteral("Changed")));
  XB_ASSERT_OK(first.unlockAll());
  used = first.ioCounts() - before;
  EXPECT_EQ(used.lockCalls, 1u);
  EXPECT_EQ(used.unlockCalls, 1u);
  EXPECT_EQ(used.writeCalls, 1u);
  EXPECT_EQ(used.bytesWritten, static_cast<unsigned>(first.recordLength()));

  // Nothing of that reached the other object's descriptors; the process saw all.
  EXPECT_EQ(second.ioCounts(), secondBefore);
  EXPECT_GE(io::processCounts().calls(), first.ioCounts().calls() + second.ioCounts().calls());
}

// A memo read while its record is locked here is read once for as long as
// the lock holds (a save's checks and its word index's text read the notes
// the form read); another object's change is seen once the lock went.
TEST_F(EngineIoTest, AMemoOfARecordHeldLockedIsReadOnce) {
  makeTable("t.dbf", 3);
  Table mine, other;
  XB_ASSERT_OK(mine.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(other.open(path("t.dbf"), {.shared = true}));
  for (Table* table : {&mine, &other}) XB_ASSERT_OK(table->goTo(2));
  XB_ASSERT_OK(other.lockRecord());
  XB_ASSERT_OK(other.fieldPut(u"NOTE", QStringLiteral("prima nota")));
  XB_ASSERT_OK(other.unlockAll());
  XB_ASSERT_OK(mine.lockRecord());
  EXPECT_EQ(mine.fieldGet(u"NOTE").value().toString(), QStringLiteral("prima nota"));
  const IoCounts before = mine.ioCounts();
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(mine.fieldGet(u"NOTE").value().toString(), QStringLiteral("prima nota"));
  EXPECT_EQ((mine.ioCounts() - before).readCalls, 0u);
  XB_ASSERT_OK(mine.unlockAll());
  XB_ASSERT_OK(other.lockRecord());
  XB_ASSERT_OK(other.fieldPut(u"NOTE", QStringLiteral("nota riscritta")));
  XB_ASSERT_OK(other.unlockAll());
  XB_ASSERT_OK(mine.lockRecord());
  EXPECT_EQ(mine.fieldGet(u"NOTE").value().toString(), QStringLiteral("nota riscritta"));
  XB_ASSERT_OK(mine.fieldPut(u"NOTE", QStringLiteral("nota mia")));
  XB_ASSERT_OK(mine.commit());
  EXPECT_EQ(mine.fieldGet(u"NOTE").value().toString(), QStringLiteral("nota mia"));
  XB_ASSERT_OK(mine.unlockAll());
  XB_ASSERT_OK(other.goTo(2));
  EXPECT_EQ(other.fieldGet(u"NOTE").value().toString(), QStringLiteral("nota mia"));
}

TEST_F(EngineIoTest, AnOrderBagCountsItsOwnCalls) {
  makeTable("t.dbf", 10);
  {
    DataServer builder;
    XB_ASSERT_OK(builder.open(path("t.dbf"), {.shared = false}));
    XB_ASSERT_OK(builder.createOrder(QStringLiteral("CODE"), path("t"), QStringLiteral("CODE")));
  }
  DataServer server;
  XB_ASSERT_OK(server.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(server.setOrder(1));
  const IoCounts tableBefore = server.ioCounts();
  const IoCounts bagBefore = server.orders().ioCounts();
  auto found = server.seek(Value(QStringLiteral("00007")));
  ASSERT_TRUE(found.ok() && found.value());
  const IoCounts bag = server.orders().ioCounts() - bagBefore;
  // At least a look at the change counter, every lock given back, nothing written.
  EXPECT_EQ(bag.lockCalls, bag.unlockCalls);
  EXPECT_GE(bag.readCalls + bag.lockCalls, 1u);
  EXPECT_EQ(bag.writeCalls, 0u);
  EXPECT_GE((server.ioCounts() - tableBefore).readCalls, 1u);
}

// Another object of the same file gives record 42 the code 99999: `reader`
// then finds it under its new code only.
void renameAndFind(DataServer& writer, DataServer& reader) {
  ASSERT_TRUE(writer.seek(Value(QStringLiteral("00042"))).value());
  XB_ASSERT_OK(writer.lockRecord());
  XB_ASSERT_OK(writer.fieldPut(u"CODE", QStringLiteral("99999")));
  XB_ASSERT_OK(writer.unlockAll());
  EXPECT_FALSE(reader.seek(Value(QStringLiteral("00042"))).value());
  ASSERT_TRUE(reader.seek(Value(QStringLiteral("99999"))).value());
  EXPECT_EQ(reader.recNo(), 42u);
}

// A change that leaves the bytes of every key as they were touches no index
// file: no lock, no note in its journal, no new change counter. One that
// changes a key still goes through the index, and the other object sees both.
TEST_F(EngineIoTest, AChangeOutsideEveryKeyLeavesTheIndexAlone) {
  DataServer reader, writer;
  ASSERT_NO_FATAL_FAILURE(openOrderedTwice(reader, writer));
  ASSERT_TRUE(writer.seek(Value(QStringLiteral("00007"))).value());
  const IoCounts bagBefore = writer.orders().ioCounts();
  const IoCounts tableBefore = writer.ioCounts();
  XB_ASSERT_OK(writer.lockRecord());
  XB_ASSERT_OK(writer.fieldPut(u"TITLE", QStringLiteral("Changed")));
  XB_ASSERT_OK(writer.unlockAll());
  EXPECT_EQ((writer.orders().ioCounts() - bagBefore).calls(), 0u);
  EXPECT_EQ((writer.ioCounts() - tableBefore).writeCalls, 1u);
  ASSERT_TRUE(reader.seek(Value(QStringLiteral("00007"))).value());
  EXPECT_EQ(reader.fieldGet(u"TITLE").value().toString().trimmed(), QStringLiteral("Changed"));
  const IoCounts keyBefore = writer.orders().ioCounts();
  ASSERT_NO_FATAL_FAILURE(renameAndFind(writer, reader));
  const IoCounts key = writer.orders().ioCounts() - keyBefore;
  EXPECT_GE(key.lockCalls, 1u);
  EXPECT_GE(key.writeCalls, 2u);
}

// A seek on an index nobody changed reads its pages from the cache after one
// look at the change counter, and the record alone: two calls. A change by
// another object moves the counter, and the next seek reads under the lock
// and finds what that object wrote.
TEST_F(EngineIoTest, ASeekOnAnUnchangedIndexCostsTwoCallsAndSeesOthersChanges) {
  DataServer reader, writer;
  ASSERT_NO_FATAL_FAILURE(openOrderedTwice(reader, writer));
  ASSERT_TRUE(reader.seek(Value(QStringLiteral("00007"))).value());

  const IoCounts before = io::processCounts();
  ASSERT_TRUE(reader.seek(Value(QStringLiteral("00042"))).value());
  const IoCounts used = io::processCounts() - before;
  EXPECT_EQ(used.readCalls, 2u);
  EXPECT_EQ(used.calls(), 2u);
  EXPECT_EQ(reader.recNo(), 42u);

  ASSERT_NO_FATAL_FAILURE(renameAndFind(writer, reader));
}

// Whether any process or descriptor holds a lock on the index lock byte of
// `cdx`, seen from a descriptor of its own.
bool indexLockHeld(const QString& cdx) {
  const int fd = ::open(QFile::encodeName(cdx).constData(), O_RDWR | O_CLOEXEC);
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(cdx::kIndexLockOffset);
  probe.l_len = 1;
  const bool asked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
  ::close(fd);
  return asked && probe.l_type != F_UNLCK;
}

// Under a read span every read of an index after the first needs no lock
// and no look at its change counter: one lock for the span, given back at
// its end; the records read ahead serve the span's later reads, as in one
// walk. A write through another object of the same file in this process
// gets it all back first (it would wait on the kept lock for ever, and the
// records kept would hide its change): the reads after it take the lock
// again, read anew and see the change.
TEST_F(EngineIoTest, AReadSpanLocksEachIndexOnceAndGivesWayToAWrite) {
  DataServer reader, writer;
  ASSERT_NO_FATAL_FAILURE(openOrderedTwice(reader, writer));
  const QString cdx = files::sibling(path("t.dbf"), QStringLiteral(".cdx"));
  ASSERT_FALSE(cdx.isEmpty());
  auto code = [&reader] { return reader.fieldGet(u"CODE").value().toString().trimmed(); };
  {
    const ReadSpan span;
    const IoCounts before = reader.orders().ioCounts();
    XB_ASSERT_OK(reader.goTop());
    for (int i = 0; i < 5; ++i) XB_ASSERT_OK(reader.skip(1));
    ASSERT_TRUE(reader.seek(Value(QStringLiteral("00040"))).value());
    for (int i = 0; i < 5; ++i) XB_ASSERT_OK(reader.skip(1));
    XB_ASSERT_OK(reader.goBottom());
    const IoCounts used = reader.orders().ioCounts() - before;
    EXPECT_EQ(used.lockCalls, 1u);
    EXPECT_EQ(used.unlockCalls, 0u);
    EXPECT_TRUE(indexLockHeld(cdx));
    const IoCounts tableBefore = reader.ioCounts();
    XB_ASSERT_OK(reader.goTo(3));
    XB_ASSERT_OK(reader.skip(1));
    EXPECT_EQ(code(), QStringLiteral("00004"));
    XB_ASSERT_OK(reader.goTo(42));
    // The records from what the span read ahead, within the count known.
    const IoCounts again = reader.ioCounts() - tableBefore;
    EXPECT_EQ(again.calls(), 0u);

    ASSERT_NO_FATAL_FAILURE(renameAndFind(writer, reader));
    XB_ASSERT_OK(reader.goTo(42));
    EXPECT_EQ(code(), QStringLiteral("99999"));
  }
  EXPECT_FALSE(indexLockHeld(cdx));
  // Without a span each read gives its lock back.
  ASSERT_TRUE(reader.seek(Value(QStringLiteral("00007"))).value());
  EXPECT_FALSE(indexLockHeld(cdx));
}

// A seek whose leaf the cache lacks reads it without the lock: the leaf,
// then one look at the file header that vouches for it (the change counter
// unmoved, no change at work in the journal), then the record. While
// another object's append waits for its commit (its record noted in the
// journal) the seek takes the lock instead, and finds what it would find.
TEST_F(EngineIoTest, ASeekThatMissesALeafReadsItWithoutTheLockWhileNoChangeIsAtWork) {
  makeTable("t.dbf", 12000);
  {
    DataServer builder;
    XB_ASSERT_OK(builder.open(path("t.dbf"), {.shared = false}));
    XB_ASSERT_OK(builder.createOrder(QStringLiteral("CODE"), path("t"), QStringLiteral("CODE")));
  }
  struct Case {
    const char* what;
    bool appendWaiting;
    int warm, sought;  // the seek that takes notice of the header, the one measured
    std::uint64_t calls, locks;
  } cases[] = {
      // The leaf, the header, the record.
      {"nothing at work", false, 7, 6000, 3, 0},
      // The lock, the header, the leaf and its interior node (the cache went
      // when the append moved the counter), the unlock, the record.
      {"an append waits for its commit", true, 11000, 3000, 6, 1},
  };
  cdx::Bag::dropKeptPages();  // the reader starts with the roots alone
  DataServer reader, writer;
  XB_ASSERT_OK(reader.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(writer.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(reader.setOrder(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.appendWaiting) XB_ASSERT_OK(writer.append());
    auto code = [](int n) { return Value(QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'))); };
    ASSERT_TRUE(reader.seek(code(c.warm)).value());
    const IoCounts before = io::processCounts();
    ASSERT_TRUE(reader.seek(code(c.sought)).value());
    const IoCounts used = io::processCounts() - before;
    EXPECT_EQ(used.calls(), c.calls);
    EXPECT_EQ(used.lockCalls, c.locks);
    EXPECT_EQ(reader.recNo(), std::uint32_t(c.sought));
  }
  XB_ASSERT_OK(writer.commit());
}

// The last of the records a record filter keeps (too many to list their
// keys), all near the order's start: goBottom walks the order back from
// its end over every other key. The leaves it passes come in runs as long
// as a walk forward reads, not one or two a call.
TEST_F(EngineIoTest, AWalkBackFromTheOrdersEndReadsItsLeavesInRuns) {
  makeCodeOrderedTable(12000);
  cdx::Bag::dropKeptPages();  // the walk starts with the roots alone
  DataServer server;
  XB_ASSERT_OK(server.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(server.setOrder(1));
  std::vector<std::uint32_t> kept;
  for (std::uint32_t record = 1; record <= 40; ++record) kept.push_back(record);
  server.setRecordFilter(kept);
  const IoCounts before = io::processCounts();
  XB_ASSERT_OK(server.goBottom());
  const IoCounts back = io::processCounts() - before;
  EXPECT_EQ(server.recNo(), 40u);
  EXPECT_LE(back.readCalls, 16u);
  cdx::Bag::dropKeptPages();
  DataServer forward;
  XB_ASSERT_OK(forward.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(forward.setOrder(1));
  for (std::uint32_t& record : kept) record += 11960;
  forward.setRecordFilter(kept);
  const IoCounts fromTop = io::processCounts();
  XB_ASSERT_OK(forward.goTop());
  EXPECT_EQ(forward.recNo(), 11961u);
  // No more calls back than forth, within a few.
  EXPECT_LE(back.readCalls, (io::processCounts() - fromTop).readCalls + 4);

}

// A share that answers every read of a table's records `delayUs`
// microseconds later, for the object's lifetime.
class SlowShare {
 public:
  explicit SlowShare(int delayUs) {
    delay_ = delayUs;
    setFileCallFailure(&slowed);
  }
  ~SlowShare() { setFileCallFailure(nullptr); }
  SlowShare(const SlowShare&) = delete;
  SlowShare& operator=(const SlowShare&) = delete;

 private:
  static int slowed(const char* call, const QString&) {
    if (std::strcmp(call, "file: a read") == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(delay_));
    return 0;
  }
  static inline int delay_ = 0;
};

// A long walk through an order as one walk of the table, as a grid makes
// one to count the rows of a listing filtered by a condition, or to reach a
// screen far down a long result (a record filter): the index's lock is
// taken a few times, not every 256 steps (let go before each long read of
// the records, so that a writer waiting gets in while they come, and taken
// again at the next step, with one look at the index's header), and the
// records come in blocks that grow as the walk goes on, across the order's
// leaves, not a leaf's worth or 64 KB a call (20,000 records of 240 bytes,
// 4.8 MB). A share that answers each read later walks it with the same
// calls: nothing of it hangs on the clock.
TEST_F(EngineIoTest, ALongWalkInAnOrderTakesTheLockAndReadsTheRecordsInFewCalls) {
  constexpr int kRows = 20000;
  makeCodeOrderedTable(kRows);
  struct Case {
    const char* what;
    bool recordFilter;
    int steps;              // from the top; -1: to the end, counting
    std::uint32_t landed;   // the record the walk ends on (0: the end)
    int rows;               // the rows passed
  } cases[] = {
      // Every tenth record passes: the whole order is walked.
      {"a count through a condition", false, -1, 0, kRows / 10},
      // Three records in four, half way down.
      {"a screen half way down a record filter", true, 7500, 10001, 7501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<IoCounts> atFullSpeed;
    for (const int delayUs : {0, 2000}) {
      SCOPED_TRACE(delayUs);
      const SlowShare share(delayUs);
      cdx::Bag::dropKeptPages();
      DataServer server;
      XB_ASSERT_OK(server.open(path("t.dbf"), {.shared = true}));
      XB_ASSERT_OK(server.setOrder(1));
      if (c.recordFilter) {
        std::vector<std::uint32_t> kept;
        for (std::uint32_t record = 1; record <= kRows; ++record)
          if (record % 4 != 0) kept.push_back(record);
        server.setRecordFilter(kept);
      } else {
        server.setFilter(Condition([](const Navigator& record) {
          return record.fieldGet(u"TITLE").value().toString().trimmed().endsWith(u'7');
        }));
      }
      const IoCounts before = io::processCounts();
      int rows = 0;
      {
        Table::Walk walk(server, true);
        XB_ASSERT_OK(server.goTop());
        while (!server.eof() && (c.steps < 0 || rows < c.steps)) {
          ++rows;
          XB_ASSERT_OK(server.skip(1));
        }
        if (!server.eof()) ++rows;
      }
      const IoCounts used = io::processCounts() - before;
      EXPECT_EQ(rows, c.rows);
      EXPECT_EQ(server.eof() ? 0u : server.recNo(), c.landed);
      EXPECT_LE(used.readCalls - used.lockCalls, 50u);
      EXPECT_LE(used.lockCalls, 24u);
      if (!atFullSpeed) atFullSpeed = used;
      EXPECT_EQ(used.lockCalls, atFullSpeed->lockCalls);
      EXPECT_EQ(used.readCalls, atFullSpeed->readCalls);
      EXPECT_EQ(used.bytesRead, atFullSpeed->bytesRead);
    }
  }
}

// A writer that asks for the index between two steps of a long walk gets
// in after as many steps of the walk at any speed of the share: the walk
// lets the lock go for the work done under it, not for the time it took.
// Here before each long read of the records (every 1,024 steps at most,
// once the walk's blocks grew), or, where each record is read on its own
// (the order leaps about the file), after 256 steps, each a call: no
// longer than a walk of 256 steps on a share whose calls take a
// millisecond waited before, however slow each call now.
TEST_F(EngineIoTest, AWriterBesideALongWalkWaitsForItsStepsNotForTheLink) {
  constexpr int kRows = 20000;
  makeCodeOrderedTable(kRows);
  // Neighbours in the order lie 20 KB apart in the file.
  constexpr int kLeaping = 2000;
  makeCodeOrderedTable(kLeaping, QStringLiteral("leaping.dbf"), [](int n) { return (n * 83) % kLeaping; });
  struct Case {
    const char* table;
    int steps;       // walked from the top
    int mostWaited;  // the most steps a writer's try waits
  } cases[] = {
      {"t.dbf", kRows, 1025},
      {"leaping.dbf", 800, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const QString cdx = files::sibling(path(c.table), QStringLiteral(".cdx"));
    std::optional<std::vector<int>> atFullSpeed;
    for (const int delayUs : {0, 500}) {
      SCOPED_TRACE(delayUs);
      const SlowShare share(delayUs);
      cdx::Bag::dropKeptPages();
      DataServer server;
      XB_ASSERT_OK(server.open(path(c.table), {.shared = true}));
      XB_ASSERT_OK(server.setOrder(1));
      // The steps each writer's try between two steps waits, try by try.
      std::vector<int> waits;
      int waited = 0;
      {
        Table::Walk walk(server, true);
        XB_ASSERT_OK(server.goTop());
        for (int step = 1; step < c.steps && !server.eof(); ++step) {
          ++waited;
          if (!indexLockHeld(cdx)) {
            waits.push_back(waited);
            waited = 0;
          }
          XB_ASSERT_OK(server.skip(1));
        }
      }
      EXPECT_FALSE(indexLockHeld(cdx));
      ASSERT_GE(waits.size(), 3u);
      EXPECT_LE(*std::max_element(waits.begin(), waits.end()), c.mostWaited);
      if (!atFullSpeed) atFullSpeed = waits;
      EXPECT_EQ(waits, *atFullSpeed);
    }
  }
}

// The index page cache holds to its memory budget by letting the pages used
// least recently go, not by dropping itself whole: every seek still finds
// its record, and the pages of the last seeks stay, so that seeking one of
// them again costs the two calls of a read from the cache.
TEST_F(EngineIoTest, TheIndexCacheKeepsToItsBudgetAndKeepsTheRecentPages) {
  makeCodeOrderedTable(12000);
  constexpr std::size_t kBudget = 64 * 1024;
  // What one seek may bring in before the next lock trims: a few pages
  // missed, each with those read together with it.
  constexpr std::size_t kOneSeek = 48 * 1024;
  settings().indexCacheBytes = kBudget;
  DataServer server;
  XB_ASSERT_OK(server.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(server.setOrder(1));
  const std::vector<int> codes = shuffledNumbers(12000, 4000, 5);
  std::size_t most = 0;
  for (int n : codes) {
    const QString code = QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
    ASSERT_TRUE(server.seek(Value(code)).valueOr(false)) << n;
    ASSERT_EQ(server.recNo(), std::uint32_t(n));
    most = std::max(most, server.orders().cacheBytes());
  }
  EXPECT_LE(most, kBudget + kOneSeek);
  EXPECT_GE(most, kBudget / 2);  // the budget was reached: pages had to go

  const IoCounts before = io::processCounts();
  const int last = codes.back();
  ASSERT_TRUE(server.seek(Value(QStringLiteral("%1").arg(last, 5, 10, QLatin1Char('0')))).valueOr(false));
  EXPECT_EQ((io::processCounts() - before).calls(), 2u);
}

// Shared changes at random places of a large order: each change's pages,
// once written, may leave the cache again like any other, so that the
// cache keeps to its budget from one change to the next; the changes are
// all there for another reader.
TEST_F(EngineIoTest, SharedChangesAtRandomPlacesKeepTheCacheToItsBudget) {
  makeCodeOrderedTable(12000);
  constexpr std::size_t kBudget = 64 * 1024;
  // What one change may bring in before the next lock trims: the pages it
  // missed, each with those read together with it.
  constexpr std::size_t kOneChange = 48 * 1024;
  settings().indexCacheBytes = kBudget;
  // Each new code goes right after an old one.
  const auto codeOf = [](int n) { return QStringLiteral("%1b").arg(n, 5, 10, QLatin1Char('0')); };
  const std::vector<int> codes = shuffledNumbers(12000, 600, 7);
  DataServer server;
  XB_ASSERT_OK(server.open(path("t.dbf"), {.shared = true}));
  std::size_t most = 0;
  for (int n : codes) {
    XB_ASSERT_OK(server.appendOnCommit());
    XB_ASSERT_OK(server.fieldPut(u"CODE", codeOf(n)));
    XB_ASSERT_OK(server.commit());
    XB_ASSERT_OK(server.unlockAll());
    most = std::max(most, server.orders().cacheBytes());
  }
  EXPECT_LE(most, kBudget + kOneChange);
  EXPECT_GE(most, kBudget / 2);  // the budget was reached: pages had to go
  XB_ASSERT_OK(server.close());

  DataServer reader;
  XB_ASSERT_OK(reader.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(reader.setOrder(1));
  for (int i = 0; i < 600; i += 37) {
    ASSERT_TRUE(reader.seek(Value(codeOf(codes[i]))).valueOr(false)) << codes[i];
    EXPECT_EQ(reader.recNo(), std::uint32_t(12001 + i));
  }
  std::uint32_t count = 0;
  XB_ASSERT_OK(reader.goTop());
  while (!reader.eof()) {
    ++count;
    XB_ASSERT_OK(reader.skip(1));
  }
  EXPECT_EQ(count, 12600u);
}

// A long change of a table held exclusively keeps every page it changed
// until the close, past the budget: the pages it still reads (the interior
// nodes of each descent, the leaves read with their neighbours) keep a
// share of the budget beside them, so that the next keys do not read them
// all again; and the close writes the same keys as a build would find.
TEST_F(EngineIoTest, ALongExclusiveChangePastTheBudgetKeepsThePagesItReads) {
  makeTable("t.dbf", 12000);
  {
    DataServer builder;
    XB_ASSERT_OK(builder.open(path("t.dbf"), {.shared = false}));
    XB_ASSERT_OK(builder.createOrder(QStringLiteral("CODE"), path("t"), QStringLiteral("CODE")));
  }
  settings().indexCacheBytes = 64 * 1024;
  std::vector<int> codes(3000);
  for (int i = 0; i < 3000; ++i) codes[i] = 1 + i * 4;
  std::shuffle(codes.begin(), codes.end(), std::mt19937(3));
  {
    DataServer server;
    XB_ASSERT_OK(server.open(path("t.dbf"), {.shared = false}));
    const IoCounts before = io::processCounts();
    for (int n : codes) {
      XB_ASSERT_OK(server.appendOnCommit());
      XB_ASSERT_OK(server.fieldPut(u"CODE", QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'))));
      XB_ASSERT_OK(server.commit());
    }
    const IoCounts used = io::processCounts() - before;
    // The order's pages come in runs of neighbours and stay (32 reads);
    // leaving no room beside the changed ones read them all again (71).
    EXPECT_LE(used.readCalls, 40u);
    XB_ASSERT_OK(server.close());
  }
  DataServer check;
  XB_ASSERT_OK(check.open(path("t.dbf"), {.shared = true}));
  XB_ASSERT_OK(check.setOrder(1));
  // Each entry as code and record number, in the order's sequence.
  std::vector<std::pair<int, std::uint32_t>> walked, expected;
  XB_ASSERT_OK(check.goTop());
  while (!check.eof()) {
    walked.emplace_back(check.fieldGet(u"CODE").value().toString().trimmed().toInt(), check.recNo());
    XB_ASSERT_OK(check.skip(1));
  }
  for (int n = 1; n <= 12000; ++n) expected.emplace_back(n, n);
  for (std::size_t i = 0; i < codes.size(); ++i) expected.emplace_back(codes[i], 12001 + i);
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(walked == expected);
}

// A table held exclusively writes each new record in one call: the count
// goes into the header without a call of its own, and is there at once for
// any reader, as a write would be (a writer that dies keeps its records).
TEST_F(EngineIoTest, AnExclusiveAppendWritesItsRecordInOneCall) {
  makeTable("t.dbf", 10);
  DataServer server;
  XB_ASSERT_OK(server.open(path("t.dbf"), {.shared = false}));
  XB_ASSERT_OK(server.createOrder(QStringLiteral("CODE"), path("t"), QStringLiteral("CODE")));
  const IoCounts before = server.ioCounts();
  for (int n = 11; n <= 30; ++n) {
    XB_ASSERT_OK(server.appendOnCommit());
    XB_ASSERT_OK(server.fieldPut(u"CODE", QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'))));
    XB_ASSERT_OK(server.commit());
  }
  const IoCounts used = server.ioCounts() - before;
  EXPECT_EQ(used.writeCalls, 20u);
  EXPECT_EQ(used.calls(), 20u);

  QFile file(path("t.dbf"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray header = file.read(8);
  EXPECT_EQ(std::uint8_t(header[4]) | std::uint8_t(header[5]) << 8, 30);
  XB_ASSERT_OK(server.close());
  Table reader;
  XB_ASSERT_OK(reader.open(path("t.dbf"), {.shared = true}));
  EXPECT_EQ(reader.recCount().valueOr(0), 30u);
  XB_ASSERT_OK(reader.goTo(30));
  EXPECT_EQ(reader.fieldGet(u"CODE").value().toString().trimmed(), QStringLiteral("00030"));
  EXPECT_FALSE(reader.deleted());
}

// Shared appends whose keys keep coming to the same places: the end of an
// order (codes that rise), the end of a run of equal keys (a blank date)
// and a place among the others (titles that rise within one title). Once
// each busy leaf has split, the half that takes the keys lies at the file's
// end with the others, so that an append writes the index in a few calls:
// the note before the blank record, the pages in two runs (the last leaf
// and the root of the codes' order, the busy leaves at the end) and the
// file header, in two lock spans of a lock, a look at the header and an
// unlock each. The table's side: the append lock, the count, the record
// lock, the blank record, the count, the unlock, the record's fields.
TEST_F(EngineIoTest, SharedAppendsAtTheSamePlacesWriteTheirIndexPagesTogether) {
  XB_ASSERT_OK(Table::create(path("t.dbf"), xbasetest::sampleFields()));
  {
    DataServer builder;
    XB_ASSERT_OK(builder.open(path("t.dbf"), {.shared = false}));
    for (int n = 1; n <= 3000; ++n) {
      XB_ASSERT_OK(builder.appendOnCommit());
      XB_ASSERT_OK(builder.fieldPut(u"CODE", QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'))));
      XB_ASSERT_OK(builder.fieldPut(u"TITLE", QStringLiteral("Title %1").arg(n)));
      if (n % 2 == 0) XB_ASSERT_OK(builder.fieldPut(u"WHEN", Value(Date::fromYmd(2020, 1, 1 + n % 28))));
      XB_ASSERT_OK(builder.commit());
    }
    XB_ASSERT_OK(builder.createOrder(QStringLiteral("CODE"), path("t"), QStringLiteral("CODE")));
    XB_ASSERT_OK(builder.createOrder(QStringLiteral("TITLE"), path("t"), QStringLiteral("TITLE")));
    XB_ASSERT_OK(builder.createOrder(QStringLiteral("WHEN"), path("t"), QStringLiteral("dtos(WHEN)")));
  }
  DataServer server;
  XB_ASSERT_OK(server.open(path("t.dbf"), {.shared = true}));
  IoCounts later;
  for (int n = 1; n <= 40; ++n) {
    const IoCounts before = io::processCounts();
    XB_ASSERT_OK(server.append());
    XB_ASSERT_OK(server.fieldPut(u"CODE", QStringLiteral("9%1").arg(n, 4, 10, QLatin1Char('0'))));
    XB_ASSERT_OK(
        server.fieldPut(u"TITLE", QStringLiteral("Title 1500 bis %1").arg(n, 3, 10, QLatin1Char('0'))));
    XB_ASSERT_OK(server.commit());
    if (n > 20) later += io::processCounts() - before;
  }
  const IoCounts index = server.orders().ioCounts();
  EXPECT_EQ(later.writeCalls, 20u * (3 + 4)) << "index writes " << index.writeCalls;
  EXPECT_EQ(later.calls(), 20u * (7 + 10));
  XB_ASSERT_OK(server.close());
  DataServer reader;
  XB_ASSERT_OK(reader.open(path("t.dbf"), {.shared = true}));
  for (int order = 1; order <= 3; ++order) {
    XB_ASSERT_OK(reader.setOrder(order));
    std::uint32_t count = 0;
    XB_ASSERT_OK(reader.goTop());
    while (!reader.eof()) {
      ++count;
      XB_ASSERT_OK(reader.skip(1));
    }
    EXPECT_EQ(count, 3040u) << order;
  }
  XB_ASSERT_OK(reader.setOrder(2));
  ASSERT_TRUE(reader.seek(Value(QStringLiteral("Title 1500 bis 017"))).value());
  EXPECT_EQ(reader.recNo(), 3017u);
}

// The file calls of one walk over every record of the table at `file`,
// opened shared, `check` called on each; the records counted.
IoCounts walkShared(const QString& file, int records, const std::function<void(Table&, int)>& check) {
  Table table;
  EXPECT_TRUE(table.open(file, {.shared = true}).ok());
  const IoCounts before = table.ioCounts();
  Table::Walk walk(table);
  int n = 0;
  for (Status s = table.goTop(); s.ok() && !table.eof(); s = table.skip()) check(table, ++n);
  EXPECT_EQ(n, records);
  return table.ioCounts() - before;
}

TEST_F(EngineIoTest, AWalkReadsNeighbouringMemosTogether) {
  XB_ASSERT_OK(Table::create(path("m.dbf"), xbasetest::sampleFields()));
  {
    Table table;
    XB_ASSERT_OK(table.open(path("m.dbf"), {.shared = false}));
    for (int n = 1; n <= 200; ++n) {
      XB_ASSERT_OK(table.append());
      // Every 50th note is longer than the first reads of a walk.
      const QString note =
          n % 50 == 0 ? QString(3000, QLatin1Char('a' + n % 26)) : QStringLiteral("note %1").arg(n);
      XB_ASSERT_OK(table.fieldPut(u"NOTE", note));
    }
  }
  const IoCounts walked = walkShared(path("m.dbf"), 200, [](Table& table, int n) {
    const QString note = table.fieldGet(u"NOTE").value().toString();
    EXPECT_EQ(note,
              n % 50 == 0 ? QString(3000, QLatin1Char('a' + n % 26)) : QStringLiteral("note %1").arg(n));
  });
  EXPECT_LT(walked.readCalls, 40u);
}

// Each record has two memos, side by side in the file, and a walk reads
// the second before the first (a record's text reads its fields in another
// order than they were written): the memo file is read about once, in
// blocks of 64 KB, never a block again for the memo just before the last.
TEST_F(EngineIoTest, AWalkReadsARecordsMemosTogetherInWhateverOrderItTakesThem) {
  using xbase::FieldType;
  XB_ASSERT_OK(Table::create(path("two.dbf"), {{"CODE", FieldType::Character, 10, 0},
                                               {"FIRST", FieldType::Memo, 10, 0},
                                               {"SECOND", FieldType::Memo, 10, 0}}));
  constexpr int kRecords = 20000;
  {
    Table table;
    XB_ASSERT_OK(table.open(path("two.dbf"), {.shared = false}));
    for (int n = 1; n <= kRecords; ++n) {
      XB_ASSERT_OK(table.append());
      XB_ASSERT_OK(table.fieldPut(u"FIRST", QStringLiteral("C:\\Documenti\\scan_%1.pdf").arg(n)));
      XB_ASSERT_OK(table.fieldPut(u"SECOND", QStringLiteral("nota %1 ").arg(n).repeated(1 + n % 7)));
    }
  }
  const IoCounts walked = walkShared(path("two.dbf"), kRecords, [](Table& table, int n) {
    EXPECT_EQ(table.fieldGet(u"SECOND").value().toString(),
              QStringLiteral("nota %1 ").arg(n).repeated(1 + n % 7));
    EXPECT_EQ(table.fieldGet(u"FIRST").value().toString(),
              QStringLiteral("C:\\Documenti\\scan_%1.pdf").arg(n));
  });
  const auto blocks = [&](const char* name) {
    return static_cast<std::uint64_t>(QFileInfo(path(name)).size()) / (64 * 1024) + 1;
  };
  // The first reads of each file grow to 64 KB: a few more than its blocks.
  EXPECT_LE(walked.readCalls, blocks("two.dbf") + blocks("two.fpt") + 16);
}

// Documents filed in sessions: eight of category A, then twenty-four of
// others; within a session the order does not follow the record numbers.
// A screen of category A in key order reads each session's records in one
// call, gives the rows a record-by-record read gives, keeps nothing past
// the walk, and reads a record anew when it is locked.
TEST_F(EngineIoTest, AScreenInKeyOrderReadsNearRecordsTogether) {
  XB_ASSERT_OK(Table::create(path("s.dbf"), xbasetest::sampleFields()));
  {
    DataServer builder;
    XB_ASSERT_OK(builder.open(path("s.dbf"), {.shared = false}));
    const int within[] = {3, 0, 6, 1, 7, 2, 5, 4};
    for (int n = 1; n <= 128; ++n) {
      const int session = (n - 1) / 8;
      const QChar category = session % 4 == 0 ? u'A' : u'B';
      XB_ASSERT_OK(builder.append());
      XB_ASSERT_OK(builder.fieldPut(u"CODE", QStringLiteral("%1%2%3")
                                                 .arg(category)
                                                 .arg(session, 3, 10, QLatin1Char('0'))
                                                 .arg(within[(n - 1) % 8])));
      XB_ASSERT_OK(builder.fieldPut(u"TITLE", QStringLiteral("Title %1").arg(n)));
    }
    XB_ASSERT_OK(builder.createOrder(QStringLiteral("CODE"), path("s"), QStringLiteral("CODE")));
  }
  DataServer server, other;
  XB_ASSERT_OK(server.open(path("s.dbf"), {.shared = true}));
  XB_ASSERT_OK(other.open(path("s.dbf"), {.shared = true}));
  XB_ASSERT_OK(server.setOrder(1));
  server.setScopeTop(Value(QStringLiteral("A")));
  server.setScopeBottom(Value(QStringLiteral("A")));
  constexpr int kRows = 24;  // three sessions
  auto screen = [&] {
    QStringList rows;
    for (Status s = server.goTop(); rows.size() < kRows && !server.eof(); s = server.skip()) {
      XB_EXPECT_OK(s);
      rows << QStringLiteral("%1 %2")
                  .arg(server.recNo())
                  .arg(server.fieldGet(u"TITLE").value().toString().trimmed());
    }
    return rows;
  };
  const QStringList apart = screen();
  ASSERT_EQ(apart.size(), kRows);
  EXPECT_EQ(apart.first(), "2 Title 2");
  EXPECT_EQ(apart.last(), "69 Title 69");

  IoCounts before = server.ioCounts();
  {
    Table::Walk walk(server, true);
    EXPECT_EQ(screen(), apart);
  }
  // One read a session: the screen's three and the fourth, where its last skip stops.
  EXPECT_LE((server.ioCounts() - before).readCalls, 4u);

  // Record 7 is the sixth row: changed elsewhere once the walk has read its session.
  {
    Table::Walk walk(server);  // the other object writes on the same index meanwhile
    XB_ASSERT_OK(server.goTop());
    XB_ASSERT_OK(other.goTo(7));
    XB_ASSERT_OK(other.lockRecord());
    XB_ASSERT_OK(other.fieldPut(u"TITLE", QStringLiteral("Changed")));
    XB_ASSERT_OK(other.unlockAll());
    XB_ASSERT_OK(server.skip(5));
    ASSERT_EQ(server.recNo(), 7u);
    XB_ASSERT_OK(server.lockRecord());
    EXPECT_EQ(server.fieldGet(u"TITLE").value().toString().trimmed(), "Changed");
    XB_ASSERT_OK(server.unlockAll());
  }
  QStringList changed = apart;
  changed[5] = "7 Changed";
  Table::Walk walk(server, true);
  EXPECT_EQ(screen(), changed);
}

// A layout whose records tell a whole record from a mixed one: GEN and
// MIRROR are always written together; KIND marks every tenth record and
// never changes.
const QList<FieldDef> kWatchedFields = {
    {"CODE", FieldType::Character, 6, 0},
    {"KIND", FieldType::Character, 1, 0},
    {"GEN", FieldType::Character, 8, 0},
    {"MIRROR", FieldType::Character, 8, 0},
};

Status writeGeneration(Table& table, std::uint32_t record, int generation) {
  if (Status s = table.lockRecord(record, true); !s.ok()) return s;
  if (Status s = table.goTo(record); !s.ok()) return s;
  const QString text = QString::number(generation);
  (void)table.fieldPut(u"GEN", text);
  (void)table.fieldPut(u"MIRROR", text);
  return table.unlockAll();
}

// A small table read whole (TableImage): one call, a second only past the
// first read; the records the header counts in that read, an append whose
// count is not written yet left out; a count past the end, the records the
// file holds whole, as a table opened then holds them.
TEST_F(EngineIoTest, ATableImageIsTheCountedRecordsInOneOrTwoReads) {
  struct Case {
    int rows;
    unsigned reads;
  };
  for (const Case& c : {Case{0, 1}, Case{10, 1}, Case{200, 2}}) {
    SCOPED_TRACE(c.rows);
    const QString name = QStringLiteral("rows%1.dbf").arg(c.rows);
    makeTable(name, c.rows);
    auto reserved = Table::reserve(path(name), {.shared = true, .readOnly = true});
    XB_ASSERT_OK(reserved.status());
    const IoCounts before = io::processCounts();
    auto image = reserved.value().readImage();
    const IoCounts used = io::processCounts() - before;
    XB_ASSERT_OK(image.status());
    EXPECT_EQ(used.readCalls, c.reads);
    EXPECT_EQ(used.calls(), c.reads);
    ASSERT_EQ(image.value().recordCount(), std::uint32_t(c.rows));
    const int title = image.value().fieldPos(u"title");
    ASSERT_GT(title, 0);
    if (c.rows) {
      EXPECT_EQ(image.value().field(c.rows, title).toString().trimmed(),
                QStringLiteral("Title %1").arg(c.rows));
      EXPECT_FALSE(image.value().deleted(c.rows));
    }
  }

  // An append elsewhere has written its record, not yet its count.
  makeTable("t.dbf", 3);
  Table table;
  XB_ASSERT_OK(table.open(path("t.dbf"), {.shared = true}));
  QByteArray record(table.recordLength(), ' ');
  record[0] = '*';
  XB_ASSERT_OK(table.close());
  QFile file(path("t.dbf"));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const qint64 end = file.size() - 1;  // over the end marker
  file.seek(end);
  file.write(record + QByteArray(1, 0x1A));
  file.flush();
  auto reserved = Table::reserve(path("t.dbf"), {.shared = true, .readOnly = true});
  auto image = reserved.value().readImage();
  XB_ASSERT_OK(image.status());
  EXPECT_EQ(image.value().recordCount(), 3u);

  // A count past the end of the file.
  const char count = 9;
  file.seek(4);
  file.write(&count, 1);
  file.close();
  image = reserved.value().readImage();
  XB_ASSERT_OK(image.status());
  EXPECT_EQ(image.value().recordCount(), 4u);
}

class WatchedTable : public EngineIoTest {
 protected:
  void SetUp() override {
    EngineIoTest::SetUp();
    XB_ASSERT_OK(Table::create(path("w.dbf"), kWatchedFields));
    Table table;
    XB_ASSERT_OK(table.open(path("w.dbf"), {.shared = false}));
    for (int n = 1; n <= kRows; ++n) {
      XB_ASSERT_OK(table.append());
      XB_ASSERT_OK(table.fieldPut(u"CODE", QString::number(n)));
      XB_ASSERT_OK(table.fieldPut(u"KIND", QString(n % 10 == 0 ? "X" : " ")));
      XB_ASSERT_OK(table.fieldPut(u"GEN", QStringLiteral("0")));
      XB_ASSERT_OK(table.fieldPut(u"MIRROR", QStringLiteral("0")));
    }
    XB_ASSERT_OK(table.close());
  }
  static Condition everyTenth() { return Condition::fieldEquals(u"KIND", Value(QStringLiteral("X"))); }
  static QString text(const Table& table, const char* field) {
    return table.fieldGet(QLatin1String(field)).value().toString().trimmed();
  }
  static constexpr int kRows = 1500;
};

TEST_F(WatchedTable, AFilterWalkReadsBlocksAndALockedRecordIsReadAnew) {
  Table walker, writer;
  XB_ASSERT_OK(walker.open(path("w.dbf"), {.shared = true}));
  XB_ASSERT_OK(writer.open(path("w.dbf"), {.shared = true}));
  walker.setFilter(everyTenth());

  // The whole filter walk takes a few block reads, not one read a record.
  IoCounts before = walker.ioCounts();
  std::uint32_t seen = 0;
  {
    Table::Walk walk(walker);
    Status s = walker.goTop();
    for (; s.ok() && !walker.eof(); s = walker.skip()) ++seen;
    XB_ASSERT_OK(s);
  }
  EXPECT_EQ(seen, kRows / 10u);
  EXPECT_LT((walker.ioCounts() - before).readCalls, kRows / 50u);

  // Inside one walk a record met in a block may be older than the file;
  // locking it reads it anew.
  Table::Walk walk(walker);
  XB_ASSERT_OK(walker.goTop());
  XB_ASSERT_OK(walker.skip());
  ASSERT_EQ(walker.recNo(), 20u);  // records 17.. came in a block of 32
  XB_ASSERT_OK(writeGeneration(writer, 30, 7));
  XB_ASSERT_OK(walker.skip());
  ASSERT_EQ(walker.recNo(), 30u);
  EXPECT_EQ(text(walker, "GEN"), QStringLiteral("0"));  // as the block holds it
  XB_ASSERT_OK(walker.lockRecord());
  EXPECT_EQ(text(walker, "GEN"), QStringLiteral("7"));

  // A write through the table drops its blocks: the walk reads on anew.
  XB_ASSERT_OK(writeGeneration(writer, 40, 8));
  XB_ASSERT_OK(walker.fieldPut(u"GEN", QStringLiteral("9")));
  XB_ASSERT_OK(walker.fieldPut(u"MIRROR", QStringLiteral("9")));
  XB_ASSERT_OK(walker.skip());
  ASSERT_EQ(walker.recNo(), 40u);
  EXPECT_EQ(text(walker, "GEN"), QStringLiteral("8"));
  XB_ASSERT_OK(walker.unlockAll());
}

// A walk that read on into a new block and goes back to a record of the
// block before (a grid's screen read, then the record it stood on) takes it
// from there; a write through the table drops both blocks.
TEST_F(WatchedTable, TheBlockBeforeTheLastServesAWalkGoingBackUntilAWrite) {
  Table walker, writer;
  XB_ASSERT_OK(walker.open(path("w.dbf"), {.shared = true}));
  XB_ASSERT_OK(writer.open(path("w.dbf"), {.shared = true}));
  Table::Walk walk(walker);
  XB_ASSERT_OK(walker.goTop());
  for (int step = 0; step < 20; ++step) XB_ASSERT_OK(walker.skip());
  ASSERT_EQ(walker.recNo(), 21u);  // records 2.. and 18.. came in two blocks
  const IoCounts before = walker.ioCounts();
  XB_ASSERT_OK(walker.goTo(5));
  EXPECT_EQ(text(walker, "CODE"), QStringLiteral("5"));
  XB_ASSERT_OK(walker.goTo(30));
  EXPECT_EQ(text(walker, "CODE"), QStringLiteral("30"));
  EXPECT_EQ((walker.ioCounts() - before).readCalls, 0u);

  XB_ASSERT_OK(writeGeneration(writer, 5, 7));
  XB_ASSERT_OK(walker.lockRecord());
  XB_ASSERT_OK(walker.fieldPut(u"GEN", QStringLiteral("9")));
  XB_ASSERT_OK(walker.fieldPut(u"MIRROR", QStringLiteral("9")));
  XB_ASSERT_OK(walker.goTo(5));
  EXPECT_EQ(text(walker, "GEN"), QStringLiteral("7"));
  XB_ASSERT_OK(walker.unlockAll());
}

TEST_F(WatchedTable, AWalkerSeesWholeRecordsWhileAnotherProcessChangesThem) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Table table;
    if (!table.open(path("w.dbf"), {.shared = true}).ok()) ::_exit(2);
    std::mt19937 random(7);
    for (int generation = 1; generation <= 4000; ++generation) {
      const auto record = static_cast<std::uint32_t>(random() % kRows + 1);
      const Status s = writeGeneration(table, record, generation);
      if (!s.ok() && s.code() != StatusCode::Locked) ::_exit(3);
    }
    ::_exit(0);
  }
  Table walker, reader;
  XB_ASSERT_OK(walker.open(path("w.dbf"), {.shared = true}));
  XB_ASSERT_OK(reader.open(path("w.dbf"), {.shared = true}));
  walker.setFilter(everyTenth());
  int status = 0;
  int passes = 0, locked = 0;
  bool writerDone = false;
  while (!writerDone || passes < 2) {
    writerDone = writerDone || ::waitpid(child, &status, WNOHANG) == child;
    ++passes;
    std::uint32_t seen = 0;
    Status moved = walker.goTop();
    for (; moved.ok() && !walker.eof(); moved = walker.skip()) {
      ++seen;
      ASSERT_EQ(text(walker, "KIND"), QStringLiteral("X")) << walker.recNo();
      ASSERT_EQ(text(walker, "CODE"), QString::number(walker.recNo()));
      ASSERT_EQ(text(walker, "GEN"), text(walker, "MIRROR")) << "mixed record " << walker.recNo();
      if (seen % 7 != 0) continue;
      // Locked, the record is the file's: the writer cannot move it now.
      const Status lockedNow = walker.lockRecord();
      if (lockedNow.code() == StatusCode::Locked) continue;
      XB_ASSERT_OK(lockedNow);
      ++locked;
      XB_ASSERT_OK(reader.goTo(walker.recNo()));
      ASSERT_EQ(walker.recordBytes(), reader.recordBytes()) << walker.recNo();
      XB_ASSERT_OK(walker.unlockAll());
    }
    XB_ASSERT_OK(moved);
    ASSERT_EQ(seen, kRows / 10u);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(locked, 0);
}

TEST_F(WatchedTable, ARecordCutOffTheFileGivesTheSameErrorInAWalkAsOnItsOwn) {
  Table walker, single;
  XB_ASSERT_OK(walker.open(path("w.dbf"), {.shared = true}));
  XB_ASSERT_OK(single.open(path("w.dbf"), {.shared = true}));
  XB_ASSERT_OK(walker.goTo(1));
  // The file loses its end while the header still counts every record;
  // record 11 is left half there.
  const qint64 cut = QFile(path("w.dbf")).size() - 1 - qint64(kRows) * walker.recordLength() +
                     qint64(10) * walker.recordLength() + walker.recordLength() / 2;
  ASSERT_TRUE(QFile::resize(path("w.dbf"), cut));

  Table::Walk walk(walker);
  const IoCounts before = walker.ioCounts();
  for (std::uint32_t n = 2; n <= 10; ++n) {
    XB_ASSERT_OK(walker.skip());
    ASSERT_EQ(text(walker, "CODE"), QString::number(n));
    ASSERT_EQ(text(walker, "GEN"), QStringLiteral("0"));
  }
  EXPECT_LE((walker.ioCounts() - before).readCalls, 3u);  // record 2, then one block cut short
  const Status walked = walker.skip();
  const Status alone = single.goTo(11);
  EXPECT_EQ(walked.code(), StatusCode::Corrupt);
  EXPECT_EQ(alone.code(), StatusCode::Corrupt);
}

}  // namespace
