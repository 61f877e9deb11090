// Lock waits on a network share, where the file server answers a lock call
// and no signal cuts the call short: the 2 s waits give up at their
// deadline, an index wait is told and its pauses run, and a request given
// up leaves no lock behind. The folder is a latfs mount where this machine
// can mount one (its locks served by the "server"), else a local folder
// whose blocking lock call lets no signal through, as a share's. The other
// station is a forked process.

#include "platform/messages/message_sink.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/table.h"

#include "latfs_mount.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "xbase_test_tables.h"

#include <QDir>
#include <QElapsedTimer>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

using namespace xbase;

namespace {

using testsupport::Child;

// The blocking lock call of a share: no signal reaches it.
int uncutLockCall(int fd, struct flock* request) {
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  int error;
  do error = ::fcntl(fd, F_OFD_SETLKW, request) == 0 ? 0 : errno;
  while (error == EINTR);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

struct flock oneByte(short type, std::int64_t offset) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  return lock;
}

class ShareLockWaitTest : public xbasetest::TableFolder {
 protected:
  void SetUp() override {
    xbasetest::TableFolder::SetUp();
    const QString back = path(QStringLiteral("back")), mnt = path(QStringLiteral("mnt"));
    ASSERT_TRUE(QDir().mkpath(back) && QDir().mkpath(mnt));
    const QString why = mount_.mount(QStringLiteral(ORLIX_LATFS), back, mnt);
    if (why.isEmpty()) {
      settings().defaultFolder = mnt;
    } else {
      std::printf("no share to mount (%s): the lock call is made deaf to signals instead\n", qPrintable(why));
      settings().defaultFolder = back;
      locks::setBlockingLockCall(&uncutLockCall);
    }
    XB_ASSERT_OK(
        Table::create("t", {{"CODE", FieldType::Character, 5, 0}, {"NOTE", FieldType::Memo, 10, 0}}));
    Table table;
    XB_ASSERT_OK(table.open("t", {.shared = false}));
    XB_ASSERT_OK(table.append());
    XB_ASSERT_OK(table.fieldPut(u"CODE", QStringLiteral("00001")));
    XB_ASSERT_OK(table.close());
  }
  void TearDown() override {
    locks::setBlockingLockCall(nullptr);
    mount_.unmount();
    xbasetest::TableFolder::TearDown();
  }

  QString file(const char* name) const {
    return QDir(settings().defaultFolder).filePath(QLatin1String(name));
  }

  // Another station holding `type` on the byte at `offset` of `name` till
  // it is told to let go ('g'), or for 30 s at most.
  static std::unique_ptr<Child> station(const QString& name, std::int64_t offset, short type = F_WRLCK) {
    const QByteArray path = name.toLocal8Bit();
    auto child = std::make_unique<Child>([path, offset, type](Child& self) {
      ::alarm(30);
      const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
      struct flock lock = oneByte(type, offset);
      if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) return 1;
      self.send('h');
      return self.receive() == 'g' ? 0 : 2;
    });
    EXPECT_EQ(child->receive(), 'h');
    return child;
  }

  // Whether a description of its own can take the byte: nobody here holds it.
  bool freeHere(const char* name, std::int64_t offset) const {
    const int fd = ::open(file(name).toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    const bool free = fd >= 0 && locks::lockWithin(fd, offset, 1, locks::Mode::Exclusive, 5000).ok();
    locks::closeDescriptor(fd);
    return free;
  }

  // How many descriptors of this process name `name`.
  int openHere(const char* name) const { return testsupport::descriptorsOpenOn(file(name)).size(); }

  latfs::Mount mount_;
};

// The append lock and the memo allocation lock wait 2 s for a station that
// holds them: the wait gives up then, while the station still holds on. The
// request given up is let go once granted: the next write has the lock and
// gives it back, and nobody here holds it after.
TEST_F(ShareLockWaitTest, TheTwoSecondWaitsGiveUpAtTheirDeadline) {
  struct Case {
    const char* what;
    const char* file;
    std::int64_t offset;
  };
  const Case cases[] = {
      {"append", "t.dbf", locks::kAppendLockOffset},
      {"memo allocation", "t.fpt", locks::kMemoAllocationOffset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table table;
    XB_ASSERT_OK(table.open("t", {.shared = true}));
    XB_ASSERT_OK(table.goTo(1));
    const bool append = c.offset == locks::kAppendLockOffset;
    const auto write = [&] {
      Status status = append ? table.append() : table.fieldPut(u"NOTE", QStringLiteral("memo ").repeated(40));
      if (status.ok()) status = table.unlockAll();
      return status;
    };
    std::unique_ptr<Child> other = station(file(c.file), c.offset);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(write().code(), StatusCode::Locked);
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, 1990);
    EXPECT_LT(waited, 3000);
    other->send('g');
    EXPECT_EQ(other->wait(), 0);
    XB_EXPECT_OK(write());
    EXPECT_TRUE(freeHere(c.file, c.offset));
  }
}

// A table closed while its request given up still waits: the table's other
// locks go at once (an exclusive opening is had), the descriptor once the
// request ended, and nothing here holds the byte after.
TEST_F(ShareLockWaitTest, ATableClosedWhileItsRequestWaitsLeavesNothingBehind) {
  {
    Table table;
    XB_ASSERT_OK(table.open("t", {.shared = true}));
    std::unique_ptr<Child> other = station(file("t.dbf"), locks::kAppendLockOffset);
    EXPECT_EQ(table.append().code(), StatusCode::Locked);
    XB_ASSERT_OK(table.close());
    Table exclusive;
    XB_EXPECT_OK(exclusive.open("t", {.shared = false}));
    XB_EXPECT_OK(exclusive.close());
    EXPECT_EQ(openHere("t.dbf"), 1);  // the request's
    other->send('g');
    EXPECT_EQ(other->wait(), 0);
  }
  EXPECT_TRUE(freeHere("t.dbf", locks::kAppendLockOffset));
  for (int tries = 0; openHere("t.dbf") > 0 && tries < 500; ++tries) ::usleep(10'000);
  EXPECT_EQ(openHere("t.dbf"), 0);
}

// A read of an index that a station holds for a write: past a second the
// wait is told and its pauses keep the windows painting; it goes on once
// the station let go (from the third pause) and holds the shared lock.
TEST_F(ShareLockWaitTest, AnIndexWaitIsToldAndItsPausesRun) {
  class Sink : public messages::RecordingMessageSink {
   public:
    Child* other = nullptr;
    void lockWaitGoesOn(bool paint) override {
      RecordingMessageSink::lockWaitGoesOn(paint);
      if (paintingPauses == 3) other->send('g');
    }
  } sink;
  const messages::ScopedMessageSink scoped(&sink);
  const std::string bagPath = file("t.cdx").toStdString();
  {
    std::unique_ptr<cdx::Bag> bag;
    XB_ASSERT_OK(cdx::Bag::create(bagPath, nullptr, bag));
  }
  std::unique_ptr<cdx::Bag> bag;
  XB_ASSERT_OK(cdx::Bag::open(bagPath, false, nullptr, bag));
  std::unique_ptr<Child> other = station(file("t.cdx"), cdx::kIndexLockOffset);
  sink.other = other.get();
  XB_ASSERT_OK(bag->lockShared());
  EXPECT_EQ(sink.waitsBegun, 1);
  EXPECT_EQ(sink.waitsEnded, 1);
  EXPECT_GE(sink.paintingPauses, 3);
  EXPECT_EQ(sink.statusTexts, QStringList{messages::lockWaitingText()});
  EXPECT_EQ(other->wait(), 0);
  bag->unlockShared();
  EXPECT_TRUE(freeHere("t.cdx", cdx::kIndexLockOffset));
}

}  // namespace
