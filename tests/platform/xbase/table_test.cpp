#include "platform/xbase/table.h"

#include "xbase_test_tables.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "support/test_support.h"

#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

using namespace xbase;
using xbasetest::sampleFields;

namespace {

class TableTest : public xbasetest::TableFolder {
 protected:
  // A table of `codes`, one record each, CODE set.
  void makeCodes(const QString& name, const QStringList& codes) {
    XB_ASSERT_OK(Table::create(name, sampleFields()));
    Table table;
    XB_ASSERT_OK(table.open(name));
    for (const QString& code : codes) {
      XB_ASSERT_OK(table.append());
      XB_ASSERT_OK(table.fieldPut(u"CODE", code));
    }
    XB_ASSERT_OK(table.close());
  }

  QStringList visibleCodes(Table& table) {
    QStringList codes;
    EXPECT_TRUE(table.goTop().ok());
    while (!table.eof()) {
      codes << table.fieldGet(u"CODE").value().toString().trimmed();
      if (!table.skip().ok()) break;
    }
    return codes;
  }
};

TEST_F(TableTest, FieldsRoundTripThroughTheFiles) {
  XB_ASSERT_OK(Table::create("sample", sampleFields()));
  EXPECT_EQ(entries(), QStringList({"sample.dbf", "sample.fpt"}));
  const QString longNote = QString("Nota lunga àèìòù ").repeated(20);
  {
    Table table;
    XB_ASSERT_OK(table.open("SAMPLE"));
    XB_ASSERT_OK(table.append());
    XB_ASSERT_OK(table.fieldPut(u"code", "A1"));
    XB_ASSERT_OK(table.fieldPut(u"TITLE", QString("Perché città")));
    XB_ASSERT_OK(table.fieldPut(u"AMOUNT", -123.456));
    XB_ASSERT_OK(table.fieldPut(u"WHEN", Date::fromYmd(2024, 2, 29)));
    XB_ASSERT_OK(table.fieldPut(u"DONE", true));
    XB_ASSERT_OK(table.fieldPut(u"NOTE", longNote));
    XB_ASSERT_OK(table.commit());
    XB_ASSERT_OK(table.append());
  }
  Table table;
  XB_ASSERT_OK(table.open("sample.DBF", {.shared = true, .readOnly = true}));
  ASSERT_EQ(table.fieldCount(), 6);
  EXPECT_EQ(table.fieldDef(4), (FieldDef{"WHEN", FieldType::Date, 8, 0}));
  EXPECT_EQ(table.fieldPos(u"note"), 6);
  EXPECT_EQ(table.fieldPos(u"NOPE"), 0);
  EXPECT_EQ(table.recCount().value(), 2u);
  EXPECT_EQ(table.fieldGet(1).value(), Value(QString("A1").leftJustified(10)));
  EXPECT_EQ(table.fieldGet(u"TITLE").value().toString().trimmed(), "Perché città");
  EXPECT_EQ(table.fieldGet(u"AMOUNT").value(), Value(-123.46));
  EXPECT_EQ(table.fieldGet(u"WHEN").value(), Value(Date::fromYmd(2024, 2, 29)));
  EXPECT_EQ(table.fieldGet(u"DONE").value(), Value(true));
  EXPECT_EQ(table.fieldGet(u"NOTE").value(), Value(longNote));
  XB_ASSERT_OK(table.skip());
  EXPECT_EQ(table.recNo(), 2u);
  EXPECT_EQ(table.fieldGet(u"AMOUNT").value(), Value(0.0));
  EXPECT_TRUE(table.fieldGet(u"WHEN").value().toDate().isEmpty());
  EXPECT_EQ(table.fieldGet(u"DONE").value(), Value(false));
  EXPECT_EQ(table.fieldGet(u"NOTE").value(), Value(QString()));
  EXPECT_FALSE(table.fieldGet(u"MISSING").ok());
  EXPECT_FALSE(table.fieldGet(7).ok());
}

TEST_F(TableTest, ValuesAreCutAndNumbersOverflowToStars) {
  XB_ASSERT_OK(Table::create(
      "cut",
      {{"C", FieldType::Character, 5, 0}, {"N", FieldType::Numeric, 5, 1}, {"I", FieldType::Numeric, 3, 0}}));
  Table table;
  XB_ASSERT_OK(table.open("cut"));
  XB_ASSERT_OK(table.append());
  XB_ASSERT_OK(table.fieldPut(u"C", "abcdefgh"));
  XB_ASSERT_OK(table.fieldPut(u"N", 12345.0));
  XB_ASSERT_OK(table.fieldPut(u"I", -7));
  EXPECT_EQ(table.fieldPut(u"C", 3).code(), StatusCode::InvalidArgument);
  XB_ASSERT_OK(table.commit());
  EXPECT_EQ(table.fieldGet(u"C").value(), Value("abcde"));
  const QByteArray bytes = testsupport::readFile(table.path());
  EXPECT_TRUE(bytes.contains(" abcde***** -7\x1a")) << bytes.toStdString();
}

TEST_F(TableTest, NavigationHidesDeletedRecordsWhenAsked) {
  makeCodes("nav", {"1", "2", "3", "4"});
  Table table;
  XB_ASSERT_OK(table.open("nav"));
  XB_ASSERT_OK(table.goTo(2));
  XB_ASSERT_OK(table.delete_());
  XB_ASSERT_OK(table.goTo(4));
  XB_ASSERT_OK(table.delete_());
  XB_ASSERT_OK(table.commit());
  EXPECT_TRUE(table.deleted());
  EXPECT_EQ(visibleCodes(table), QStringList({"1", "3"}));
  XB_ASSERT_OK(table.goBottom());
  EXPECT_EQ(table.recNo(), 3u);
  XB_ASSERT_OK(table.skip());
  EXPECT_TRUE(table.eof());
  EXPECT_EQ(table.recNo(), 5u);
  XB_ASSERT_OK(table.skip(-1));
  EXPECT_EQ(table.recNo(), 3u);
  XB_ASSERT_OK(table.skip(-5));
  EXPECT_TRUE(table.bof());
  EXPECT_EQ(table.recNo(), 1u);
  settings().deletedHidden = false;
  EXPECT_EQ(visibleCodes(table), QStringList({"1", "2", "3", "4"}));
  XB_ASSERT_OK(table.goTo(2));
  XB_ASSERT_OK(table.recall());
  settings().deletedHidden = true;
  EXPECT_EQ(visibleCodes(table), QStringList({"1", "2", "3"}));
  table.setFilter(
      [](const Navigator& nav) { return nav.fieldGet(u"CODE").value().toString().trimmed() != "1"; });
  EXPECT_EQ(visibleCodes(table), QStringList({"2", "3"}));
  EXPECT_TRUE(static_cast<bool>(table.filter()));
  XB_ASSERT_OK(table.goTo(9));
  EXPECT_TRUE(table.eof());
  EXPECT_EQ(table.fieldGet(u"CODE").value(), Value(QString(10, ' ')));
}

TEST_F(TableTest, EmptyTableIsAtBothEnds) {
  XB_ASSERT_OK(Table::create("empty", sampleFields()));
  Table table;
  XB_ASSERT_OK(table.open("empty"));
  for (auto move : {&Table::goTop, &Table::goBottom}) {
    XB_ASSERT_OK((table.*move)());
    EXPECT_TRUE(table.eof());
    EXPECT_TRUE(table.bof());
    EXPECT_EQ(table.recNo(), 1u);
  }
  EXPECT_EQ(table.fieldPut(u"CODE", "x").code(), StatusCode::InvalidArgument);
}

TEST_F(TableTest, LocateScansForwardWithBoundValues) {
  makeCodes("loc", {"A", "B", "C", "B"});
  Table table;
  XB_ASSERT_OK(table.open("loc"));
  const QString wanted = "B";  // as typed by a user: bound, never parsed
  const Condition isWanted = [wanted](const Navigator& nav) {
    return nav.fieldGet(u"CODE").value().toString().trimmed() == wanted;
  };
  EXPECT_TRUE(table.locate(isWanted).value());
  EXPECT_EQ(table.recNo(), 2u);
  XB_ASSERT_OK(table.skip());
  EXPECT_TRUE(table.locate(isWanted).value());
  EXPECT_EQ(table.recNo(), 4u);
  XB_ASSERT_OK(table.skip());
  EXPECT_FALSE(table.locate(isWanted).value());
  EXPECT_TRUE(table.eof());
}

TEST_F(TableTest, PackAndZapNeedTheWholeTable) {
  makeCodes("pz", {"1", "2", "3", "4", "5"});
  Table table;
  XB_ASSERT_OK(table.open("pz", {.shared = true}));
  for (std::uint32_t n : {1u, 3u, 4u}) {
    XB_ASSERT_OK(table.goTo(n));
    XB_ASSERT_OK(table.lockRecord());
    XB_ASSERT_OK(table.delete_());
    XB_ASSERT_OK(table.unlockAll());
  }
  EXPECT_EQ(table.pack().code(), StatusCode::Locked);
  XB_ASSERT_OK(table.lockFile());
  XB_ASSERT_OK(table.pack());
  EXPECT_EQ(table.recCount().value(), 2u);
  settings().deletedHidden = false;
  EXPECT_EQ(visibleCodes(table), QStringList({"2", "5"}));
  EXPECT_EQ(QFile(table.path()).size(), table.recordLength() * 2 + 32 * 6 + 33 + 1);
  XB_ASSERT_OK(table.zap());
  EXPECT_EQ(table.recCount().value(), 0u);
  EXPECT_TRUE(table.eof());
  EXPECT_EQ(QFile(table.memoPath()).size(), 512);
  XB_ASSERT_OK(table.append());
  EXPECT_EQ(table.recNo(), 1u);
}

// A table whose header counts records its file lost (cut one, two or three
// records short, or inside its last record) opens, shared or held, with the
// records there are whole; it takes no new record until the pack writes its
// count anew (as the index rebuild packs it), then it is a table like any.
TEST_F(TableTest, ATableCountingRecordsPastItsEndOpensWithItsWholeRecordsUntilItsPackCountsThem) {
  struct Case {
    const char* what;
    int lost;        // whole records cut off the end
    bool midRecord;  // and the file ending inside the last record left
    bool deleted;    // record 2 deleted before the cut (the pack moves records)
  };
  const QStringList codes{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  for (const Case& c : {Case{"one record short", 1, false, false}, Case{"two short", 2, false, true},
                        Case{"three short", 3, false, false}, Case{"cut inside a record", 1, true, false},
                        Case{"cut inside a record, one deleted", 2, true, true}}) {
    for (const bool shared : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (shared ? ", shared" : ", held"));
      QFile::remove(path("short.dbf"));
      QFile::remove(path("short.fpt"));
      makeCodes("short", codes);
      std::uint32_t recordLength = 0;
      {
        Table table;
        XB_ASSERT_OK(table.open("short", {.shared = false}));
        recordLength = table.recordLength();
        if (c.deleted) {
          XB_ASSERT_OK(table.goTo(2));
          XB_ASSERT_OK(table.delete_());
        }
        XB_ASSERT_OK(table.close());
      }
      const int headerLength = 32 + 32 * 6 + 1;
      const std::uint32_t whole = 10 - c.lost - (c.midRecord ? 1 : 0);
      QByteArray bytes = testsupport::readFile(path("short.dbf"));
      bytes.truncate(headerLength + (10 - c.lost) * recordLength - (c.midRecord ? recordLength / 2 : 0));
      ASSERT_TRUE(testsupport::writeFile(path("short.dbf"), bytes));
      QStringList left = codes.mid(0, whole);
      if (c.deleted) left.removeAll("2");

      Table table;
      XB_ASSERT_OK(table.open("short", {.shared = shared}));
      EXPECT_EQ(table.recCount().value(), whole);
      EXPECT_EQ(table.recCountOnFile().value(), whole);
      ASSERT_TRUE(table.countPastEnd());
      EXPECT_EQ(table.countPastEnd()->header, 10u);
      EXPECT_EQ(table.countPastEnd()->whole, whole);
      EXPECT_EQ(visibleCodes(table), left);
      XB_ASSERT_OK(table.goBottom());
      EXPECT_EQ(table.recNo(), c.deleted && whole == 2 ? 1u : whole);
      EXPECT_EQ(table.append().code(), StatusCode::Corrupt);
      EXPECT_EQ(testsupport::readFile(path("short.dbf")), bytes);

      if (shared) XB_ASSERT_OK(table.lockFile());
      XB_ASSERT_OK(table.pack());
      EXPECT_FALSE(table.countPastEnd());
      EXPECT_EQ(table.recCount().value(), std::uint32_t(left.size()));
      XB_ASSERT_OK(table.close());
      const QByteArray packed = testsupport::readFile(path("short.dbf"));
      ASSERT_EQ(packed.size(), headerLength + left.size() * recordLength + 1);
      EXPECT_EQ(std::uint8_t(packed[4]) | std::uint8_t(packed[5]) << 8, left.size());
      EXPECT_EQ(packed.back(), '\x1A');

      XB_ASSERT_OK(table.open("short", {.shared = true}));
      EXPECT_FALSE(table.countPastEnd());
      EXPECT_EQ(visibleCodes(table), left);
      XB_ASSERT_OK(table.append());
      XB_ASSERT_OK(table.fieldPut(u"CODE", QStringLiteral("11")));
      XB_ASSERT_OK(table.unlockAll());
      EXPECT_EQ(visibleCodes(table), left + QStringList{"11"});
    }
  }
}

// Another station's append, seen between its count and its record (another
// program's order of writes, or a share showing them in any order), is no
// damage: the count is looked at again under the append lock, which waits
// for the append to end. At the open and at a later look at the count.
TEST_F(TableTest, ACountPastTheEndSeenWhileAnotherStationAppendsIsNoDamage) {
  makeCodes("growing", {"1", "2", "3"});
  const int headerLength = 32 + 32 * 6 + 1;
  std::uint32_t recordLength = 0;
  {
    Table table;
    XB_ASSERT_OK(table.open("growing"));
    recordLength = table.recordLength();
  }
  const int fd = ::open(QFile::encodeName(path("growing.dbf")).constData(), O_RDWR);
  ASSERT_GE(fd, 0);
  const auto closeFd = qScopeGuard([fd] { ::close(fd); });
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  // Whether a request for a lock on the file waits (/proc/locks shows it
  // blocked behind the holder).
  const QByteArray inode = ":" + QByteArray::number(qulonglong(st.st_ino)) + " ";
  const auto someoneWaits = [&inode] {
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : locks.readAll().split('\n'))
      if (line.contains("->") && line.contains(inode)) return true;
    return false;
  };
  // The other station: the count first, under the append lock; its record
  // only once a reader waits for that lock (or has given up waiting).
  const auto appendCountFirst = [&](std::uint32_t number, std::atomic<bool>& readerDone) {
    char count[4] = {char(number), 0, 0, 0};
    EXPECT_EQ(::pwrite(fd, count, 4, 4), 4);
    return std::thread([&, number] {
      while (!readerDone && !someoneWaits()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      QByteArray record(int(recordLength), ' ');
      record.replace(1, 2, QByteArray::number(number));
      record.append('\x1A');
      EXPECT_EQ(::pwrite(fd, record.constData(), record.size(), headerLength + (number - 1) * recordLength),
                record.size());
      locks::unlock(fd, locks::kAppendLockOffset, 1);
    });
  };

  XB_ASSERT_OK(locks::tryLock(fd, locks::kAppendLockOffset, 1, locks::Mode::Exclusive));
  std::atomic<bool> opened = false;
  std::thread appender = appendCountFirst(4, opened);
  Table table;
  const Status open = table.open("growing", {.shared = true});
  opened = true;
  appender.join();
  XB_ASSERT_OK(open);
  EXPECT_FALSE(table.countPastEnd());
  EXPECT_EQ(table.recCount().value(), 4u);

  XB_ASSERT_OK(locks::tryLock(fd, locks::kAppendLockOffset, 1, locks::Mode::Exclusive));
  std::atomic<bool> counted = false;
  appender = appendCountFirst(5, counted);
  const auto count = table.recCount();
  counted = true;
  appender.join();
  XB_ASSERT_OK(count.status());
  EXPECT_EQ(count.value(), 5u);
  EXPECT_FALSE(table.countPastEnd());
  EXPECT_EQ(visibleCodes(table), (QStringList{"1", "2", "3", "4", "5"}));
}

// A pack writes its moved records in a few large writes, and nothing at
// all when no record is deleted.
TEST_F(TableTest, PackWritesMovedRecordsInBlocksAndNothingWithoutADeletedRecord) {
  QStringList codes;
  for (int i = 0; i < 20000; ++i) codes << QString::number(i);
  makeCodes("blocks", codes);
  Table table;
  XB_ASSERT_OK(table.open("blocks", {.shared = false}));
  const QByteArray before = testsupport::readFile(table.path());
  ASSERT_FALSE(before.isEmpty());
  IoCounts start = table.ioCounts();
  XB_ASSERT_OK(table.pack());
  EXPECT_EQ((table.ioCounts() - start).writeCalls, 0u);
  EXPECT_EQ(testsupport::readFile(table.path()), before);

  for (std::uint32_t n : {2u, 10000u}) {
    XB_ASSERT_OK(table.goTo(n));
    XB_ASSERT_OK(table.delete_());
  }
  XB_ASSERT_OK(table.commit());
  start = table.ioCounts();
  std::vector<std::uint32_t> kept;
  XB_ASSERT_OK(table.pack([&](QByteArrayView record, std::uint32_t number) {
    if (number % 5000 == 0) kept.push_back(QByteArray(record.data() + 1, 10).trimmed().toUInt());
    return Status();
  }));
  // The records from the third on move by one, those after the 10,000th by
  // two: a megabyte a write, the count and the end besides.
  const std::uint64_t moved = (table.ioCounts() - start).writeCalls;
  EXPECT_LE(moved, 1 + 20000u * table.recordLength() / (1 << 20) + 3);
  EXPECT_EQ(table.recCount().value(), 19998u);
  EXPECT_EQ(kept, (std::vector<std::uint32_t>{5000, 10001, 15001}));
  settings().deletedHidden = false;
  const QStringList left = visibleCodes(table);
  ASSERT_EQ(left.size(), 19998);
  EXPECT_EQ(left.mid(0, 3), (QStringList{"0", "2", "3"}));
  EXPECT_EQ(left.mid(9997, 3), (QStringList{"9998", "10000", "10001"}));
  EXPECT_EQ(left.last(), "19999");
}

// A table larger than what the pack holds back: without a deleted record
// nothing is written; a deleted record past those blocks has the records
// before it copied from the old file into the new one, in order.
TEST_F(TableTest, AnExclusivePackOfALargeTableWritesNothingUntilADeletedRecordAndKeepsTheRecordsBeforeIt) {
  constexpr int kRecords = 40000;  // 9.6 MB
  QStringList codes;
  for (int i = 0; i < kRecords; ++i) codes << QString::number(i);
  makeCodes("large", codes);
  Table table;
  XB_ASSERT_OK(table.open("large", {.shared = false}));
  IoCounts start = io::processCounts();
  XB_ASSERT_OK(table.pack());
  EXPECT_EQ((io::processCounts() - start).writeCalls, 0u);
  XB_ASSERT_OK(table.goTo(39000));
  XB_ASSERT_OK(table.delete_());
  XB_ASSERT_OK(table.commit());
  XB_ASSERT_OK(table.pack());
  EXPECT_EQ(table.recCount().value(), std::uint32_t(kRecords - 1));
  XB_ASSERT_OK(table.close());
  XB_ASSERT_OK(table.open("large", {.shared = true}));
  codes.removeAt(38999);
  EXPECT_TRUE(visibleCodes(table) == codes);
  EXPECT_EQ(QFile(table.path()).size(), 32 * 7 + 1 + std::int64_t(kRecords - 1) * table.recordLength() + 1);
}

int gPackStop = 0;
int gPackCalls = 0;
void stopPack(const char*) {
  if (++gPackCalls == gPackStop) ::raise(SIGKILL);
}

// Held exclusively, a pack is all or nothing: killed before any of its calls
// that change a file, it leaves the table as it was or packed, each record
// once with its own note; never records moved down and still in their old
// places too (sharing their notes' blocks). The table keeps the name the
// folder gives it, whatever the case it was opened by.
TEST_F(TableTest, AnExclusivePackKilledAtAnyCallLeavesTheTableAsItWasOrPacked) {
  constexpr int kRecords = 6000;  // 1.4 MB: more than one block of records
  const QString dbf = path("PaCkEd.DbF");
  XB_ASSERT_OK(Table::create(dbf, sampleFields()));
  {
    Table table;
    XB_ASSERT_OK(table.open("packed", {.shared = false}));
    for (int n = 1; n <= kRecords; ++n) {
      XB_ASSERT_OK(table.append());
      XB_ASSERT_OK(table.fieldPut(u"CODE", QString::number(n)));
      XB_ASSERT_OK(table.fieldPut(u"NOTE", n % 3 == 0 ? QStringLiteral("note %1").arg(n) : QString()));
      if (n % 4 == 0) {
        XB_ASSERT_OK(table.delete_());
      }
    }
    XB_ASSERT_OK(table.close());
  }
  const QStringList files = entries();
  QList<QByteArray> bytes;
  for (const QString& file : files) bytes << testsupport::readFile(path(file));
  settings().deletedHidden = false;
  int stop = 0;
  for (bool killed = true; killed;) {
    SCOPED_TRACE(stop);
    for (const QString& file : entries()) QFile::remove(path(file));
    for (int i = 0; i < files.size(); ++i) ASSERT_TRUE(testsupport::writeFile(path(files[i]), bytes[i]));
    ++stop;
    const pid_t child = ::fork();
    if (child == 0) {
      Table table;
      if (!table.open("packed", {.shared = false}).ok()) ::_exit(2);
      gPackStop = stop;
      setFileChangeCheckpoint(stopPack);
      ::_exit(table.pack().ok() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    killed = WIFSIGNALED(status);
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    Table table;
    XB_ASSERT_OK(table.open("packed", {.shared = true}));
    EXPECT_EQ(table.path(), dbf);
    const std::uint32_t count = table.recCount().value();
    EXPECT_TRUE(count == kRecords || count == kRecords - kRecords / 4) << count;
    if (!killed) {
      EXPECT_EQ(count, std::uint32_t(kRecords - kRecords / 4));
    }
    int live = 0;
    QSet<int> seen;
    XB_ASSERT_OK(table.goTop());
    while (!table.eof()) {
      const int n = table.fieldGet(u"CODE").value().toString().trimmed().toInt();
      if (!table.deleted()) {
        ++live;
        EXPECT_FALSE(seen.contains(n)) << n << " twice";
        seen.insert(n);
        EXPECT_NE(n % 4, 0) << n;
        EXPECT_EQ(table.fieldGet(u"NOTE").value().toString(),
                  n % 3 == 0 ? QStringLiteral("note %1").arg(n) : QString())
            << n;
      }
      XB_ASSERT_OK(table.skip());
    }
    EXPECT_EQ(live, kRecords - kRecords / 4);
  }
  EXPECT_GT(stop, 5);
}

// A station whose open reached the table's file just before an exclusive
// pack put the new file in its place finds, once it has the open-mode lock
// of the file it reached, an empty file: never the records the pack left
// behind. Opened by name meanwhile the table is the new file, held until
// the packer closes it.
TEST_F(TableTest, AnOpenThatReachedTheFileBeforeAnExclusivePackFindsNoRecordsThere) {
  makeCodes("Held.dbf", {"1", "2", "3", "4", "5", "6"});
  Table packer;
  XB_ASSERT_OK(packer.open("held", {.shared = false}));
  for (std::uint32_t n : {2u, 5u}) {
    XB_ASSERT_OK(packer.goTo(n));
    XB_ASSERT_OK(packer.delete_());
  }
  XB_ASSERT_OK(packer.commit());
  auto reached = FileHandle::open(path("Held.dbf"), FileHandle::Access::ReadWrite);
  ASSERT_TRUE(reached.ok());
  XB_ASSERT_OK(packer.pack());
  XB_ASSERT_OK(locks::tryLock(reached.value().fd(), locks::kOpenModeOffset, 1, locks::Mode::Shared));
  EXPECT_EQ(reached.value().size().value(), 0);
  // Its open answers as one made while the table is held.
  EXPECT_EQ(DbfFile::open(std::move(reached).value()).status().code(), StatusCode::Locked);
  Table other;
  EXPECT_EQ(other.open("HELD", {.shared = true}).code(), StatusCode::Locked);
  XB_ASSERT_OK(packer.close());
  XB_ASSERT_OK(other.open("HELD", {.shared = true}));
  EXPECT_EQ(visibleCodes(other), QStringList({"1", "3", "4", "6"}));
  EXPECT_TRUE(entries().filter(QStringLiteral(".dbf"), Qt::CaseInsensitive) == QStringList{"Held.dbf"})
      << entries().join(u' ').toStdString();
}

TEST_F(TableTest, MemoRewritesInPlaceWhenItFits) {
  XB_ASSERT_OK(Table::create("memo", sampleFields()));
  Table table;
  XB_ASSERT_OK(table.open("memo"));
  XB_ASSERT_OK(table.append());
  XB_ASSERT_OK(table.fieldPut(u"NOTE", QString(100, 'a')));  // 108 bytes: 2 blocks
  XB_ASSERT_OK(table.commit());
  const qint64 sizeAfterFirst = QFile(table.memoPath()).size();
  EXPECT_EQ(sizeAfterFirst, 512 + 128);
  XB_ASSERT_OK(table.fieldPut(u"NOTE", QString(120, 'b')));  // still 2 blocks
  XB_ASSERT_OK(table.commit());
  EXPECT_EQ(QFile(table.memoPath()).size(), sizeAfterFirst);
  XB_ASSERT_OK(table.fieldPut(u"NOTE", QString(121, 'c')));  // 3 blocks: appended
  XB_ASSERT_OK(table.commit());
  EXPECT_EQ(QFile(table.memoPath()).size(), sizeAfterFirst + 192);
  XB_ASSERT_OK(table.goTop());
  EXPECT_EQ(table.fieldGet(u"NOTE").value(), Value(QString(121, 'c')));
  // The same value again: the memo is not written, only the record.
  const IoCounts beforeSame = table.ioCounts();
  XB_ASSERT_OK(table.fieldPut(u"NOTE", QString(121, 'c')));
  XB_ASSERT_OK(table.commit());
  EXPECT_EQ((table.ioCounts() - beforeSame).writeCalls, 1u);
  EXPECT_EQ(QFile(table.memoPath()).size(), sizeAfterFirst + 192);
  XB_ASSERT_OK(table.goTop());
  EXPECT_EQ(table.fieldGet(u"NOTE").value(), Value(QString(121, 'c')));
  // One character changed at the end: written in place.
  XB_ASSERT_OK(table.fieldPut(u"NOTE", QString(120, 'c') + QLatin1Char('d')));
  XB_ASSERT_OK(table.commit());
  XB_ASSERT_OK(table.goTop());
  EXPECT_EQ(table.fieldGet(u"NOTE").value(), Value(QString(120, 'c') + QLatin1Char('d')));
  EXPECT_EQ(QFile(table.memoPath()).size(), sizeAfterFirst + 192);
  XB_ASSERT_OK(table.fieldPut(u"NOTE", QString()));
  XB_ASSERT_OK(table.commit());
  EXPECT_EQ(table.fieldGet(u"NOTE").value(), Value(QString()));
}

TEST_F(TableTest, FilesAreFoundWhateverTheirLetterCase) {
  XB_ASSERT_OK(Table::create("Document.dbf", sampleFields()));
  ASSERT_TRUE(QFile::rename(path("Document.dbf"), path("DOCUMENT.DBF")));
  ASSERT_TRUE(QFile::rename(path("Document.fpt"), path("document.FPT")));
  Table table;
  XB_ASSERT_OK(table.open("Document.dbf"));
  EXPECT_TRUE(table.path().endsWith("DOCUMENT.DBF"));
  EXPECT_TRUE(table.memoPath().endsWith("document.FPT"));
  XB_ASSERT_OK(table.append());
  XB_ASSERT_OK(table.fieldPut(u"NOTE", "x"));
  XB_ASSERT_OK(table.close());
  EXPECT_FALSE(Table::create("document", sampleFields()).ok());  // exists, letter case aside
  EXPECT_EQ(entries(), QStringList({"DOCUMENT.DBF", "document.FPT"}));
  // The folder's last listing is only a hint: a name renamed by another
  // program since, or made since, is found as it now stands.
  const QString folder = dir_.path();
  EXPECT_EQ(files::findInFolder(folder, "Document.fpt"), "document.FPT");
  ASSERT_TRUE(QFile::rename(path("document.FPT"), path("DOCUMENT.fpt")));
  EXPECT_EQ(files::findInFolder(folder, "Document.fpt"), "DOCUMENT.fpt");
  testsupport::writeFile(path("NUOVO.CDX"), "x");
  EXPECT_EQ(files::findInFolder(folder, "nuovo.cdx"), "NUOVO.CDX");
  ASSERT_TRUE(QFile::remove(path("NUOVO.CDX")));
  EXPECT_EQ(files::findInFolder(folder, "nuovo.cdx"), "");
}

// Several names alike but for case, the folder listed before: the exact
// one, else the first in order.
TEST_F(TableTest, AmongNamesAlikeButForCaseTheExactOneWins) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("two"));
  testsupport::writeFile(path("two/DOCUMENT.DBF"), "x");
  testsupport::writeFile(path("two/Document.dbf"), "x");
  EXPECT_EQ(files::findInFolder(path("two"), "document.dbf"), "DOCUMENT.DBF");
  EXPECT_EQ(files::findInFolder(path("two"), "Document.dbf"), "Document.dbf");
  EXPECT_EQ(files::findInFolder(path("two"), "DOCUMENT.DBF"), "DOCUMENT.DBF");
  EXPECT_EQ(files::sibling(path("two/Document.dbf"), ".CDX"), "");
}

TEST_F(TableTest, EraseAndRenameByBaseName) {
  XB_ASSERT_OK(Table::create("Document.dbf", sampleFields()));
  XB_ASSERT_OK(Table::create("DOCDUMMY.DBF", sampleFields()));
  testsupport::writeFile(path("dOCUMENT.CDX"), "x");
  testsupport::writeFile(path("Document.IA"), "x");
  XB_ASSERT_OK(files::erase(dir_.path(), "DOCUMENT.*"));
  EXPECT_EQ(entries(), QStringList({"DOCDUMMY.DBF", "DOCDUMMY.FPT"}));
  XB_ASSERT_OK(files::renameBase(dir_.path(), "docdummy", "DOCUMENT"));
  EXPECT_EQ(entries(), QStringList({"DOCUMENT.DBF", "DOCUMENT.FPT"}));
  XB_ASSERT_OK(Table::create("other.dbf", sampleFields()));
  EXPECT_FALSE(files::renameBase(dir_.path(), "other", "Document").ok());
  EXPECT_TRUE(QFile::exists(path("other.dbf")));
}

TEST_F(TableTest, AppendFromCopiesByFieldName) {
  XB_ASSERT_OK(Table::create("old", {{"CODE", FieldType::Character, 5, 0},
                                     {"GONE", FieldType::Character, 3, 0},
                                     {"NOTE", FieldType::Memo, 10, 0},
                                     {"AMOUNT", FieldType::Numeric, 6, 0}}));
  {
    Table old;
    XB_ASSERT_OK(old.open("old"));
    for (int i = 1; i <= 3; ++i) {
      XB_ASSERT_OK(old.append());
      XB_ASSERT_OK(old.fieldPut(u"CODE", QString("C%1").arg(i)));
      XB_ASSERT_OK(old.fieldPut(u"GONE", "xyz"));
      XB_ASSERT_OK(old.fieldPut(u"NOTE", QString("nota %1").arg(i)));
      XB_ASSERT_OK(old.fieldPut(u"AMOUNT", i * 10));
    }
    XB_ASSERT_OK(old.goTo(2));
    XB_ASSERT_OK(old.delete_());
  }
  XB_ASSERT_OK(Table::create("new", sampleFields()));
  Table table;
  XB_ASSERT_OK(table.open("new", {.shared = false}));
  XB_ASSERT_OK(table.appendFrom("OLD"));
  EXPECT_EQ(table.fieldPos(u"GONE"), 0);
  EXPECT_EQ(table.recCount().value(), 2u);  // the deleted record is hidden, so not copied
  XB_ASSERT_OK(table.goTop());
  EXPECT_EQ(table.fieldGet(u"CODE").value().toString().trimmed(), "C1");
  EXPECT_EQ(table.fieldGet(u"NOTE").value(), Value("nota 1"));
  EXPECT_EQ(table.fieldGet(u"AMOUNT").value(), Value(10.0));
  EXPECT_EQ(table.fieldGet(u"TITLE").value(), Value(QString(200, ' ')));
  XB_ASSERT_OK(table.skip());
  EXPECT_EQ(table.fieldGet(u"CODE").value().toString().trimmed(), "C3");
  EXPECT_EQ(table.fieldGet(u"NOTE").value(), Value("nota 3"));
  EXPECT_EQ(table.appendFrom("missing").code(), StatusCode::NotFound);
}

TEST_F(TableTest, ReadOnlyTablesAreNeverWritten) {
  makeCodes("ro", {"1", "2"});
  const QByteArray before = testsupport::readFile(path("ro.dbf"));
  const QByteArray memoBefore = testsupport::readFile(path("ro.fpt"));
  Table table;
  XB_ASSERT_OK(table.open("ro", {.shared = true, .readOnly = true}));
  EXPECT_EQ(table.fieldPut(u"CODE", "x").code(), StatusCode::ReadOnly);
  EXPECT_EQ(table.fieldPut(u"NOTE", "x").code(), StatusCode::ReadOnly);
  EXPECT_EQ(table.append().code(), StatusCode::ReadOnly);
  EXPECT_EQ(table.delete_().code(), StatusCode::ReadOnly);
  EXPECT_EQ(table.zap().code(), StatusCode::ReadOnly);
  EXPECT_EQ(table.pack().code(), StatusCode::ReadOnly);
  EXPECT_EQ(table.appendFrom("ro").code(), StatusCode::ReadOnly);
  XB_EXPECT_OK(table.lockRecord());
  XB_EXPECT_OK(table.close());
  EXPECT_EQ(testsupport::readFile(path("ro.dbf")), before);
  EXPECT_EQ(testsupport::readFile(path("ro.fpt")), memoBefore);

  // A file the user may not write opens read-only all the same.
  ASSERT_TRUE(QFile::setPermissions(path("ro.dbf"), QFile::ReadOwner));
  if (::geteuid() != 0) {
    XB_EXPECT_OK(table.open("ro", {.shared = true, .readOnly = true}));
    EXPECT_EQ(table.recCount().value(), 2u);
    EXPECT_FALSE(Table().open("ro", {.shared = true, .readOnly = false}).ok());
  }
}

TEST_F(TableTest, StructureIsChecked) {
  const QList<QList<FieldDef>> bad = {
      {},
      {{"TOOLONGNAME1", FieldType::Character, 5, 0}},
      {{"A", FieldType::Character, 0, 0}},
      {{"A", FieldType::Character, 255, 0}},
      {{"A", FieldType::Date, 10, 0}},
      {{"A", FieldType::Numeric, 21, 0}},
      {{"A", FieldType::Numeric, 5, 4}},
      {{"A", FieldType::Character, 5, 0}, {"a", FieldType::Character, 5, 0}},
      {{"1A", FieldType::Character, 5, 0}},
  };
  for (const auto& fields : bad) {
    EXPECT_EQ(Table::create("bad", fields).code(), StatusCode::InvalidArgument);
  }
  EXPECT_TRUE(entries().isEmpty());
}

// A new table is made whole or not at all: a file another left at its
// memo's name is never taken (nor emptied), and a disc that runs full at
// any of its files or writes leaves none of them.
int gCallsBeforeTheFull = 0;
const char* gFullAt = nullptr;
TEST_F(TableTest, ANewTableTakesNoFileAtItsMemosNameAndLeavesNoneOfItsFilesWhenItCannotBeMade) {
  ASSERT_TRUE(testsupport::writeFile(path(QStringLiteral("notes.fpt")), "someone's notes"));
  EXPECT_FALSE(Table::create("notes", sampleFields()).ok());
  EXPECT_EQ(entries(), QStringList{"notes.fpt"});
  EXPECT_EQ(testsupport::readFile(path(QStringLiteral("notes.fpt"))), "someone's notes");
  ASSERT_TRUE(QFile::remove(path(QStringLiteral("notes.fpt"))));

  struct Case {
    const char* call;
    int at;
  };
  const Case cases[] = {{"file: made", 1}, {"file: a write", 1}, {"file: made", 2}, {"file: a write", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.call << ' ' << c.at);
    gFullAt = c.call;
    gCallsBeforeTheFull = c.at;
    setFileCallFailure([](const char* call, const QString&) {
      return std::string_view(call) == gFullAt && --gCallsBeforeTheFull == 0 ? ENOSPC : 0;
    });
    const Status made = Table::create("notes", sampleFields());
    setFileCallFailure(nullptr);
    EXPECT_EQ(made.failure().error, ENOSPC) << made.message().toStdString();
    EXPECT_EQ(entries(), QStringList());
  }
}

TEST_F(TableTest, FailedOpenLeavesTheTableUnused) {
  Table table;
  const Status status = table.open("nothing");
  EXPECT_EQ(status.code(), StatusCode::NotFound);
  EXPECT_FALSE(table.used());
  EXPECT_EQ(table.status().code(), StatusCode::NotFound);
  EXPECT_EQ(table.goTop().code(), StatusCode::NotOpen);
  EXPECT_TRUE(table.eof());
}

}  // namespace

namespace {

// The viewer's disc: every table read-only through read-only descriptors, so
// even a user the file modes would let write (root) writes nothing; record
// locks are shared ones.
TEST_F(TableTest, ReadOnlyFilesSettingOpensEveryTableForReadingOnly) {
  const QString name = path("disc.dbf");
  makeCodes(name, {"A", "B"});
  const QByteArray before = testsupport::readFile(name);
  settings().readOnlyFiles = true;
  Table table;
  const Status opened = table.open(name, {.shared = true, .readOnly = false});
  settings().readOnlyFiles = false;
  XB_ASSERT_OK(opened);
  EXPECT_TRUE(table.readOnly());
  EXPECT_EQ(visibleCodes(table), (QStringList{"A", "B"}));
  XB_ASSERT_OK(table.goTop());
  EXPECT_TRUE(table.lockRecord(table.recordNumber()).ok());
  EXPECT_FALSE(table.fieldPut(u"CODE", QStringLiteral("Z")).ok() && table.commit().ok());
  EXPECT_FALSE(table.append().ok());
  XB_EXPECT_OK(table.close());
  EXPECT_EQ(testsupport::readFile(name), before);
}

}  // namespace

namespace {

// A listener that refuses every write, as a word index that cannot take
// the record's entry does.
class RefusingListener : public RecordListener {
 public:
  Status beforeRecordWrite(Table&, std::uint32_t, QByteArrayView, QByteArrayView) override {
    return Status(StatusCode::IoError, QStringLiteral("refused"));
  }
};

// A code, a long title and two memos.
QList<FieldDef> memoFields() {
  return {{"CODE", FieldType::Character, 10, 0},
          {"TITLE", FieldType::Character, 200, 0},
          {"NOTE", FieldType::Memo, 10, 0},
          {"MORE", FieldType::Memo, 10, 0}};
}

// What a listener saw of the thread's write mark, one entry per call.
class WriteMarkWatcher : public RecordListener {
 public:
  std::vector<bool> seen;
  bool takesAppendRuns() const override { return true; }
  Status beforeRecordWrite(Table&, std::uint32_t, QByteArrayView, QByteArrayView) override { return note(); }
  Status afterRecordWrite(Table&, std::uint32_t, QByteArrayView, QByteArrayView) override { return note(); }
  Status afterRecordsRenumbered(Table&) override { return note(); }
  Status beforeRecordsAppended(Table&, std::uint32_t, const std::vector<QByteArray>&) override {
    return note();
  }
  Status afterRecordsAppended(Table&, std::uint32_t, const std::vector<QByteArray>&) override {
    return note();
  }

 private:
  Status note() {
    seen.push_back(locks::WriteScope::active());
    return {};
  }
};

// dbfread's reading of every record's CODE and memos, one line each.
QString memosByDbfread(const QString& dbf) {
  const auto read = testsupport::runPython(QStringLiteral(R"(
import sys
from dbfread import DBF
for r in DBF(sys.argv[1], encoding='cp850', char_decode_errors='strict'):
    print(r['CODE'].strip(), len(r['NOTE'] or ''), (r['NOTE'] or '')[:1], len(r['MORE'] or ''), (r['MORE'] or '')[:1])
)"),
                                           {dbf});
  EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
  return read.out.trimmed();
}

}  // namespace

// A record's write that is refused (a listener says no, as the word index
// does) or fails (its data file cannot grow or was made read-only, the memo
// file fills up midway) leaves the data and the memo file as they were, byte
// for byte, whether its memos went in place or to new blocks: they reach the
// memo file only with the record. The allocation lock goes with the failed
// write (another writer takes blocks at once), the change can be made again,
// and once made an independent reader reads its memos.
TEST_F(TableTest, AWriteRefusedOrFailedLeavesTheMemoFileAsItWas) {
  enum class Cause { Refused, DataCannotGrow, DataReadOnly, MemoFileFull };
  struct Case {
    const char* name;
    Cause cause;
    bool append;  // a new record, else record 1 rewritten (its note in place, the other memo to new blocks)
  };
  const Case cases[] = {
      {"refused append", Cause::Refused, true},
      {"refused rewrite", Cause::Refused, false},
      {"data file cannot grow", Cause::DataCannotGrow, true},
      {"data file read-only", Cause::DataReadOnly, false},
      {"memo file full on append", Cause::MemoFileFull, true},
      {"memo file full on rewrite", Cause::MemoFileFull, false},
  };
  const QList<FieldDef> fields = memoFields();
  const QString note(60, 'n'), more(200, 'm'), other(300, 'z');
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QStringLiteral("memo%1").arg(++run);
    XB_ASSERT_OK(Table::create(name, fields));
    {
      // Eight records, the data file larger than the memo file with the change's memos.
      Table table;
      XB_ASSERT_OK(table.open(name));
      for (const char* code : {"A", "B", "C", "D", "E", "F", "G", "H"}) {
        XB_ASSERT_OK(table.append());
        XB_ASSERT_OK(table.fieldPut(u"CODE", QString::fromLatin1(code)));
      }
      XB_ASSERT_OK(table.goTo(1));
      XB_ASSERT_OK(table.fieldPut(u"NOTE", QString(100, 'a')));  // two blocks
      XB_ASSERT_OK(table.fieldPut(u"MORE", QStringLiteral("b")));
      XB_ASSERT_OK(table.close());
    }
    const QString dbf = path(name + ".dbf"), fpt = path(name + ".fpt");
    const QByteArray dataBefore = testsupport::readFile(dbf), memosBefore = testsupport::readFile(fpt);
    ASSERT_GT(dataBefore.size(), memosBefore.size() + 400);

    auto table = std::make_unique<Table>();
    XB_ASSERT_OK(table->open(name, {.shared = true}));
    RefusingListener refusal;
    std::optional<testsupport::FileSizeLimit> limit;
    const auto change = [&](Table& t) {
      if (c.append) {
        XB_EXPECT_OK(t.appendOnCommit());
        XB_EXPECT_OK(t.fieldPut(u"CODE", QStringLiteral("N")));
      } else {
        XB_EXPECT_OK(t.goTo(1));
        XB_EXPECT_OK(t.lockRecord(1));
      }
      XB_EXPECT_OK(t.fieldPut(u"NOTE", note));
      XB_EXPECT_OK(t.fieldPut(u"MORE", more));
    };
    change(*table);
    switch (c.cause) {
      case Cause::Refused:
        table->addRecordListener(&refusal);
        break;
      case Cause::DataCannotGrow:
        limit.emplace(dataBefore.size());
        break;
      case Cause::DataReadOnly:
        ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(dbf), 0);
        break;
      case Cause::MemoFileFull:
        limit.emplace(memosBefore.size() + 10);  // the new blocks written in part
        break;
    }
    EXPECT_FALSE(table->commit().ok());
    limit.reset();
    table->removeRecordListener(&refusal);
    EXPECT_EQ(testsupport::readFile(dbf), dataBefore);
    EXPECT_EQ(testsupport::readFile(fpt), memosBefore);

    {
      Table writer;
      XB_ASSERT_OK(writer.open(name, {.shared = true}));
      XB_ASSERT_OK(writer.goTo(2));
      XB_ASSERT_OK(writer.lockRecord(2));
      XB_ASSERT_OK(writer.fieldPut(u"NOTE", other));
      XB_EXPECT_OK(writer.commit());
      XB_ASSERT_OK(writer.close());
    }
    if (c.cause == Cause::DataReadOnly) {
      table->dropChanges();
      (void)table->close();
      table = std::make_unique<Table>();
      XB_ASSERT_OK(table->open(name, {.shared = true}));
      change(*table);
    }
    XB_EXPECT_OK(table->commit());
    XB_ASSERT_OK(table->close());
    QStringList rows{c.append ? "A 100 a 1 b" : "A 60 n 200 m", "B 300 z 0 "};
    for (const char* code : {"C", "D", "E", "F", "G", "H"}) rows << QString::fromLatin1(code) + " 0  0 ";
    if (c.append) rows << "N 60 n 200 m";
    EXPECT_EQ(memosByDbfread(dbf), rows.join('\n').trimmed());
  }
}

// A record's write that may have put bytes on its data file keeps the memo
// blocks those bytes may name: cut short by its data file (the bytes up to
// its memo's pointer written, the rest refused), or refused at its first
// call with EPERM or EINVAL, which a local disc answers before any byte
// moves but a network or FUSE file system may answer after taking some.
// The blocks stay taken, so that the next memo written goes to other
// blocks and each record reads its own. (A write refused before its first
// byte, on a read-only descriptor, gives them back: see above.)
TEST_F(TableTest, AWriteThatMayHaveLeftBytesKeepsTheMemoBlocksTheyMayName) {
  struct Case {
    const char* name;
    int error;               // the first call's failure; 0: the write cut short
    const char* lastRecord;  // as dbfread reads it at the end
  };
  const Case cases[] = {
      {"cut short", 0, "D 300 n 0"},
      {"EPERM on the first call", EPERM, "D 0  0"},
      {"EINVAL on the first call", EINVAL, "D 0  0"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QStringLiteral("cut%1").arg(++run);
    XB_ASSERT_OK(Table::create(name, memoFields()));
    {
      Table table;
      XB_ASSERT_OK(table.open(name));
      for (const char* code : {"A", "B", "C", "D"}) {
        XB_ASSERT_OK(table.append());
        XB_ASSERT_OK(table.fieldPut(u"CODE", QString::fromLatin1(code)));
      }
      XB_ASSERT_OK(table.close());
    }
    const QString dbf = path(name + ".dbf"), fpt = path(name + ".fpt");
    const QByteArray memosBefore = testsupport::readFile(fpt);
    Table table;
    XB_ASSERT_OK(table.open(name, {.shared = true}));
    XB_ASSERT_OK(table.goTo(4));
    XB_ASSERT_OK(table.lockRecord(4));
    XB_ASSERT_OK(table.fieldPut(u"NOTE", QString(300, 'n')));
    if (c.error == 0) {
      // The last record ends before the end-of-file mark.
      const qint64 recordStart = testsupport::readFile(dbf).size() - 1 - table.recordLength();
      testsupport::FileSizeLimit limit(recordStart + table.fieldOffset(table.fieldPos(u"MORE")));
      EXPECT_FALSE(table.commit().ok());
    } else {
      if (testsupport::refuseWritesUnderItsOpeners(dbf, c.error) == 0)
        GTEST_SKIP() << "this file system takes the writes " << c.name << " stands for";
      EXPECT_FALSE(table.commit().ok());
    }
    EXPECT_GT(testsupport::readFile(fpt).size(), memosBefore.size());
    {
      Table writer;
      XB_ASSERT_OK(writer.open(name, {.shared = true}));
      XB_ASSERT_OK(writer.goTo(2));
      XB_ASSERT_OK(writer.lockRecord(2));
      XB_ASSERT_OK(writer.fieldPut(u"NOTE", QString(300, 'z')));
      XB_EXPECT_OK(writer.commit());
      XB_ASSERT_OK(writer.close());
    }
    table.dropChanges();
    XB_ASSERT_OK(table.close());
    EXPECT_EQ(memosByDbfread(dbf).toStdString(),
              std::string("A 0  0 \nB 300 z 0 \nC 0  0 \n") + c.lastRecord);
  }
}

// Every write, from before its locks and its listeners' first notice to
// their last, and every span in which the table holds its file lock, marks
// the thread as writing: a lock wait begun then runs none of the program's
// events. Nothing else does.
TEST_F(TableTest, TheThreadIsMarkedAsWritingThroughEveryWriteAndWhileTheFileLockIsHeld) {
  makeCodes("marks", {"1", "2", "3"});
  struct Step {
    const char* name;
    bool exclusive;  // pack and zap need the whole table, and the file lock marks the thread anyway
    std::function<Status(Table&)> run;
  };
  const auto rewrite = [](Table& t, std::uint32_t record, const QString& code) {
    Status status = t.goTo(record);
    if (status.ok()) status = t.lockRecord(record);
    if (status.ok()) status = t.fieldPut(u"CODE", code);
    if (status.ok()) status = t.fieldPut(u"NOTE", code.repeated(40));
    return status.ok() ? t.commit() : status;
  };
  const auto appendOnCommit = [](Table& t, const QString& code) {
    Status status = t.appendOnCommit();
    if (status.ok()) status = t.fieldPut(u"CODE", code);
    return status.ok() ? t.commit() : status;
  };
  const Step steps[] = {
      {"rewrite with a memo", false, [&](Table& t) { return rewrite(t, 1, QStringLiteral("one")); }},
      {"delete", false,
       [](Table& t) {
         Status status = t.goTo(2);
         if (status.ok()) status = t.lockRecord(2);
         if (status.ok()) status = t.delete_();
         return status.ok() ? t.commit() : status;
       }},
      {"append", false, [](Table& t) { return t.append(); }},
      {"append on commit", false, [&](Table& t) { return appendOnCommit(t, QStringLiteral("new")); }},
      {"run of appends", false,
       [&](Table& t) {
         t.startAppendBatch();
         Status status = appendOnCommit(t, QStringLiteral("run1"));
         if (status.ok()) status = appendOnCommit(t, QStringLiteral("run2"));
         return status.ok() ? t.writeAppendBatch() : status;
       }},
      {"pack", true, [](Table& t) { return t.pack(); }},
      {"zap", true, [](Table& t) { return t.zap(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Table table;
    XB_ASSERT_OK(table.open("marks", {.shared = !step.exclusive}));
    WriteMarkWatcher watcher;
    table.addRecordListener(&watcher);
    EXPECT_FALSE(locks::WriteScope::active());
    XB_EXPECT_OK(step.run(table));
    EXPECT_FALSE(locks::WriteScope::active());
    EXPECT_FALSE(watcher.seen.empty());
    EXPECT_EQ(std::count(watcher.seen.begin(), watcher.seen.end(), false), 0);
    XB_EXPECT_OK(table.unlockAll());
    table.removeRecordListener(&watcher);
  }

  Table table;
  XB_ASSERT_OK(table.open("marks", {.shared = true}));
  XB_ASSERT_OK(table.lockFile());
  EXPECT_TRUE(locks::WriteScope::active());
  XB_ASSERT_OK(table.append());
  EXPECT_TRUE(locks::WriteScope::active());
  XB_ASSERT_OK(table.unlockAll());
  EXPECT_FALSE(locks::WriteScope::active());
  XB_ASSERT_OK(table.lockFile());
  XB_ASSERT_OK(table.close());
  EXPECT_FALSE(locks::WriteScope::active());
}
