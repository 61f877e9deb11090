// Locks and shared use between processes (fork) and between table objects of
// one process. Children use only the engine and leave with _exit().

#include "platform/xbase/locks.h"
#include "platform/xbase/lock_file_systems.h"
#include "platform/xbase/table.h"

#include "support/child_process.h"
#include "xbase_test_tables.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

using namespace xbase;

namespace {

using testsupport::Child;

// Checks the engine's locks at three levels: Table objects contending for one small table,
// lockAtName working on bare descriptors, and plain checks of mount type parsing and of the lock
// offsets. The fixture builds the table that each LocksTest case opens afresh. Where a child
// process takes part, parent and child pass single characters to each other, so that a lock is
// surely held or released before the other side tries it. A child reports failure only through its
// exit code, which the parent compares with 0.
class LocksTest : public xbasetest::TableFolder {
 protected:
  void SetUp() override {
    xbasetest::TableFolder::SetUp();
    XB_ASSERT_OK(Table::create("shared", {{"WHO", FieldType::Numeric, 3, 0},
                                          {"SEQ", FieldType::Numeric, 6, 0},
                                          {"NOTE", FieldType::Memo, 10, 0}}));
    // This object ends with SetUp, so no open of the fixture's own is left to make a test's
    // exclusive open fail.
    Table table;
    XB_ASSERT_OK(table.open("shared"));
    // Records 1 to 3 exist before each test, so the first record a test appends is number 4.
    for (int i = 0; i < 3; ++i) XB_ASSERT_OK(table.append());
  }
};

TEST_F(LocksTest, ConcurrentAppendsLoseNoRecordAndKeepTheHeader) {
  constexpr int kProcesses = 8;
  constexpr int kAppends = 1000;
  std::vector<std::unique_ptr<Child>> children;
  for (int who = 1; who <= kProcesses; ++who) {
    // Each exit code from 10 to 15 names the step that failed, since a test assertion failing in
    // the child would not reach the parent.
    children.push_back(std::make_unique<Child>([who](Child&) {
      Table table;
      if (!table.open("shared", {.shared = true}).ok()) return 10;
      for (int seq = 1; seq <= kAppends; ++seq) {
        // One refused append ends the child with 11, so append has to get through the brief
        // contention of eight processes.
        if (!table.append().ok()) return 11;
        if (!table.fieldPut(u"WHO", who).ok() || !table.fieldPut(u"SEQ", seq).ok()) return 12;
        // Every tenth record gets a memo: memo blocks are allocated concurrently too.
        if (seq % 10 == 0 &&
            !table.fieldPut(u"NOTE", QStringLiteral("%1/%2 ").arg(who).arg(seq).repeated(5)).ok()) {
          return 13;
        }
        // Releases the record before the next append; a thousand locks would otherwise pile up in
        // each child.
        if (!table.unlockAll().ok()) return 14;
      }
      return table.close().ok() ? 0 : 15;
    }));
    ASSERT_TRUE(children.back()->started());
  }
  // All children are started before the first is waited for, so their appends overlap; the checks
  // below need every one of them finished.
  for (auto& child : children) EXPECT_EQ(child->wait(), 0);

  Table table;
  XB_ASSERT_OK(table.open("shared", {.shared = false, .readOnly = true}));
  ASSERT_EQ(table.recCount().value(), 3u + kProcesses * kAppends);
  // The header takes 32 + 32 * 3 + 1 = 129 bytes, then come 8003 records and one closing byte. A
  // record written twice or past the counted end would change the size.
  EXPECT_EQ(QFile(table.path()).size(),
            32 + 32 * 3 + 1 + (3 + kProcesses * kAppends) * table.recordLength() + 1);
  std::set<std::pair<int, int>> seen;
  // Skips the three blank records of SetUp, which have no WHO and SEQ pair to check.
  XB_ASSERT_OK(table.goTo(4));
  while (!table.eof()) {
    const int who = static_cast<int>(table.fieldGet(u"WHO").value().toNumber());
    const int seq = static_cast<int>(table.fieldGet(u"SEQ").value().toNumber());
    // A pair met twice means a record was stored twice; with the final count of 8000 distinct
    // pairs, none can be lost either.
    EXPECT_TRUE(seen.insert({who, seq}).second) << who << "/" << seq;
    const QString note = table.fieldGet(u"NOTE").value().toString();
    // Record 20 of child 3 must read "3/20 " five times over. A memo block given to two processes
    // would show here as another record's text.
    EXPECT_EQ(note, seq % 10 == 0 ? QStringLiteral("%1/%2 ").arg(who).arg(seq).repeated(5) : QString());
    XB_ASSERT_OK(table.skip());
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kAppends));
}

TEST_F(LocksTest, ExclusiveOpenFailsAgainstASharedOpen) {
  // In this process: another object.
  {
    Table shared;
    XB_ASSERT_OK(shared.open("shared", {.shared = true}));
    Table exclusive;
    EXPECT_EQ(exclusive.open("shared", {.shared = false}).code(), StatusCode::Locked);
    // A refused open must leave the object unused, not half open.
    EXPECT_FALSE(exclusive.used());
  }
  {
    Table exclusive;
    XB_ASSERT_OK(exclusive.open("shared", {.shared = false}));
    // Reading alone is refused too: an exclusive open shuts out shared, read-only use.
    EXPECT_EQ(Table().open("shared", {.shared = true, .readOnly = true}).code(), StatusCode::Locked);
  }
  // In another process.
  Child child([](Child& self) {
    Table table;
    if (!table.open("shared", {.shared = true}).ok()) return 1;
    self.send('o');
    // Keeps the table open until the parent has tried its exclusive open; the return then closes
    // it.
    self.receive();
    return 0;
  });
  ASSERT_EQ(child.receive(), 'o');
  Table exclusive;
  EXPECT_EQ(exclusive.open("shared", {.shared = false}).code(), StatusCode::Locked);
  child.send('x');
  EXPECT_EQ(child.wait(), 0);
  // The object refused before is used again, now that the child and its open are gone.
  XB_EXPECT_OK(exclusive.open("shared", {.shared = false}));
}

// Classic POSIX record locks belong to the process and are all dropped when it closes any
// descriptor of the file. The engine's locks must belong to one object instead, so both another
// object and another process still find record 1 locked after an unrelated close.
TEST_F(LocksTest, ClosingOneObjectKeepsAnothersRecordLock) {
  Table holder;
  XB_ASSERT_OK(holder.open("shared", {.shared = true}));
  XB_ASSERT_OK(holder.lockRecord(1));
  {
    Table other;
    XB_ASSERT_OK(other.open("shared", {.shared = true}));
    EXPECT_EQ(other.lockRecord(1).code(), StatusCode::Locked);
  }  // closes its descriptor
  Table third;
  XB_ASSERT_OK(third.open("shared", {.shared = true}));
  EXPECT_EQ(third.lockRecord(1).code(), StatusCode::Locked);
  // One locked record is enough to refuse the lock of the whole file.
  EXPECT_EQ(third.lockFile().code(), StatusCode::Locked);
  Child child([](Child&) {
    Table table;
    if (!table.open("shared", {.shared = true}).ok()) return 1;
    return table.lockRecord(1).code() == StatusCode::Locked ? 0 : 2;
  });
  EXPECT_EQ(child.wait(), 0);
  XB_ASSERT_OK(holder.unlock(1));
  XB_EXPECT_OK(third.lockRecord(1));
}

TEST_F(LocksTest, RecordLockHeldElsewhereFailsUntilReleased) {
  Child child([](Child& self) {
    Table table;
    if (!table.open("shared", {.shared = true}).ok() || !table.lockRecord(2).ok()) return 1;
    self.send('l');
    self.receive();
    if (!table.unlockAll().ok()) return 2;
    self.send('u');
    // The child stays alive with its table open after unlocking, so the parent's locks below
    // succeed because of unlockAll and not because the child closed.
    self.receive();
    return 0;
  });
  ASSERT_EQ(child.receive(), 'l');
  Table table;
  XB_ASSERT_OK(table.open("shared", {.shared = true}));
  EXPECT_EQ(table.lockRecord(2).code(), StatusCode::Locked);
  EXPECT_EQ(table.lockFile().code(), StatusCode::Locked);
  XB_EXPECT_OK(table.lockRecord(3));
  EXPECT_TRUE(table.isRecordLocked(3));
  // The answer covers only this object's own locks: record 2 is locked by the child, yet this is
  // false.
  EXPECT_FALSE(table.isRecordLocked(2));
  child.send('r');
  ASSERT_EQ(child.receive(), 'u');
  XB_EXPECT_OK(table.lockRecord(2));
  XB_EXPECT_OK(table.unlockAll());
  XB_EXPECT_OK(table.lockFile());
  child.send('e');
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(LocksTest, FileLockKeepsOthersFromRecordsButNotFromReading) {
  Table holder;
  XB_ASSERT_OK(holder.open("shared", {.shared = true}));
  XB_ASSERT_OK(holder.lockFile());
  Table other;
  XB_ASSERT_OK(other.open("shared", {.shared = true}));
  EXPECT_EQ(other.lockRecord(2).code(), StatusCode::Locked);
  EXPECT_EQ(other.append().code(), StatusCode::Locked);
  // The refused append has added nothing, and reading the count needs no lock.
  EXPECT_EQ(other.recCount().value(), 3u);
  XB_ASSERT_OK(holder.goTo(2));
  XB_ASSERT_OK(holder.fieldPut(u"SEQ", 42));
  XB_ASSERT_OK(holder.unlockAll());  // writes the change
  XB_ASSERT_OK(other.goTo(2));
  EXPECT_EQ(other.fieldGet(u"SEQ").value(), Value(42.0));
  XB_EXPECT_OK(other.append());
  EXPECT_EQ(holder.recCount().value(), 4u);  // the count is never cached
}

// A marker or journal locked by its name: had only on the file still at
// the name, whatever its holder did to the name before it let go; a file
// reached through a link to it is at its name.
using LockAtNameTest = xbasetest::TableFolder;

// Each case opens the file first and then asks for its lock, while a holder may erase, rename or
// replace that file. An Ok status is not enough for a caller: with gone set, the lock was obtained
// on a file no longer at the name.
TEST_F(LockAtNameTest, TheLockIsHadOnlyOnTheFileStillAtTheName) {
  enum class Holder { Nobody, Keeps, LetsGo };
  struct Case {
    const char* what;
    Holder holder;
    // What the holder does to the name before it lets go.
    std::function<void(const QString& name)> meanwhile;
    bool throughLink;
    StatusCode status;
    bool gone;
  };
  const auto erase = [](const QString& name) { ASSERT_TRUE(QFile::remove(name)); };
  const auto setAside = [](const QString& name) { ASSERT_TRUE(QFile::rename(name, name + ".bad")); };
  // The name exists again but leads to a new file, so finding something at the name does not prove
  // it is the file that was locked.
  const auto replace = [](const QString& name) {
    ASSERT_TRUE(QFile::remove(name));
    QFile made(name);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  };
  const Case cases[] = {
      {"nobody holds it", Holder::Nobody, {}, false, StatusCode::Ok, false},
      {"reached through a link", Holder::Nobody, {}, true, StatusCode::Ok, false},
      {"held all along", Holder::Keeps, {}, false, StatusCode::Locked, false},
      {"let go as it was", Holder::LetsGo, {}, false, StatusCode::Ok, false},
      {"erased, then let go", Holder::LetsGo, erase, false, StatusCode::Ok, true},
      {"set aside, then let go", Holder::LetsGo, setAside, false, StatusCode::Ok, true},
      {"replaced at the name, then let go", Holder::LetsGo, replace, false, StatusCode::Ok, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh name for each case keeps files left by one case out of the next.
    const QString name = path(QStringLiteral("marker%1").arg(++round));
    {
      QFile made(name);
      ASSERT_TRUE(made.open(QIODevice::WriteOnly));
      ASSERT_EQ(made.write("held"), 4);
    }
    QString opened = name;
    if (c.throughLink) {
      opened = name + ".link";
      ASSERT_TRUE(QFile::link(name, opened));
    }
    int holder = -1;
    if (c.holder != Holder::Nobody) {
      holder = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(holder, 0);
      XB_ASSERT_OK(locks::tryLock(holder, locks::kOpenModeOffset, 1, locks::Mode::Exclusive));
    }
    // Opened before the holder touches the name, so this descriptor stays on the original file in
    // every case.
    const int fd = ::open(QFile::encodeName(opened).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Done while the lock is waited for most often; before its try, the
    // answer is the same.
    std::thread letting;
    if (c.holder == Holder::LetsGo)
      letting = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (c.meanwhile) c.meanwhile(name);
        // Closing the descriptor releases the lock; the -1 left in holder stops the end of the
        // loop from closing it a second time.
        locks::closeDescriptor(std::exchange(holder, -1));
      });
    // Without a deadline the call must return Locked at once, as a holder that keeps the lock
    // would never end a wait. The others get ten seconds, ample against the 20 milliseconds before
    // the release.
    const locks::LockAtName taken =
        locks::lockAtName(fd, opened, locks::kOpenModeOffset, locks::Mode::Exclusive,
                          c.holder == Holder::Keeps ? std::nullopt
                                                    : std::optional(std::chrono::steady_clock::now() +
                                                                    std::chrono::seconds(10)));
    // The thread writes holder, so it must have ended before holder is read below.
    if (letting.joinable()) letting.join();
    EXPECT_EQ(taken.status.code(), c.status) << taken.status.message().toStdString();
    EXPECT_EQ(taken.gone, c.gone);
    if (c.status == StatusCode::Ok && !c.gone) {
      EXPECT_EQ(taken.file.st_size, 4);
    }
    locks::closeDescriptor(fd);
    if (holder >= 0) locks::closeDescriptor(holder);
  }
}

// Where a lock wait is made: the mount's type comes from mountinfo by the
// mount's id (a mount point with a blank, optional fields, a FUSE type),
// and only this machine's own file systems count as cut short by a signal.
TEST(LockFileSystemsTest, TheMountTypeIsReadFromMountinfoByItsId) {
  // The ids 36, 362 and 3620 begin alike and 27 is also a parent id, so only a whole match of the
  // first field is right. The optional fields vary in number, so the type has to be found after
  // the lone dash.
  const std::string_view mountinfo =
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "36 27 0:41 / /mnt/sede\\040centrale rw,nosuid shared:5 master:1 - cifs //server/archivio rw\n"
      "362 27 0:52 / /tmp/mnt rw - fuse.latfs latfs rw,user_id=0\n"
      "3620 27 0:53 / /tmp/other rw - nfs4 server:/x rw\n";
  struct Case {
    std::uint64_t mount;
    std::string_view type;
    bool interruptible;
  };
  // Mount 3 is not listed, though other ids begin with 3: its type is empty, and an unknown type
  // counts as not interruptible.
  const Case cases[] = {
      {27, "ext4", true},    {36, "cifs", false}, {362, "fuse.latfs", false},
      {3620, "nfs4", false}, {3, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mount);
    EXPECT_EQ(xbase::locks::mountType(mountinfo, c.mount), c.type);
    EXPECT_EQ(xbase::locks::interruptibleType(c.type), c.interruptible);
  }
  for (const std::string_view local : {"xfs", "btrfs", "tmpfs", "overlay"})
    EXPECT_TRUE(xbase::locks::interruptibleType(local)) << local;
  // A descriptor of this machine's test folder: its mount is found.
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("f")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const xbase::locks::FileId id = xbase::locks::fileIdOf(file.handle());
  ASSERT_TRUE(id.known);
  EXPECT_NE(id.mount, 0u);
}

TEST(LockSchemeTest, RangesDoNotOverlapWhereTheyMustNot) {
  using namespace xbase::locks;
  // Appending locks the place of record 0, a number no record has, just before the file lock's
  // range.
  EXPECT_EQ(kAppendLockOffset, recordLockOffset(0));
  EXPECT_LT(kAppendLockOffset, kFileLockOffset);
  // The file lock's range starts at record 1 and must reach record 999,999,999, so that a file
  // lock and any record lock conflict.
  EXPECT_EQ(recordLockOffset(1), kFileLockOffset);
  EXPECT_LE(recordLockOffset(999'999'999), kFileLockOffset + kFileLockLength - 1);
  // Memo allocation and the open mode lie past that range, so neither collides with a file or
  // record lock.
  EXPECT_LT(kFileLockOffset + kFileLockLength, kMemoAllocationOffset);
  EXPECT_LT(kMemoAllocationOffset, kOpenModeOffset);
}

}  // namespace
