// Lock waits on a network share, where the file server answers a lock call
// and no signal cuts the call short: the 2 s waits give up at their
// deadline, an index wait is told and its pauses run, and a request given
// up leaves no lock behind. The folder is a latfs mount where this machine
// can mount one (its locks served by the "server"), else a local folder
// whose blocking lock call lets no signal through, as a share's. The 2 s
// waits and the told index wait run on a plain local disk too, where the
// asking thread waits in the kernel itself. The other station is a forked
// process.

#include "platform/messages/message_sink.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/local_lock_wait.h"
#include "platform/xbase/lock_requests.h"
#include "platform/xbase/lock_wait_cap.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/table.h"

#include "latfs_mount.h"
#include "support/other_station.h"
#include "support/test_support.h"
#include "xbase_test_tables.h"

#include <QDir>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace xbase;

namespace {

using testsupport::Child;
using Clock = LockWaitCap::Clock;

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
  // Whether the folder stands for a share; else it is a local disk, whose
  // lock waits the kernel cuts short at a signal.
  virtual bool onShare() const { return true; }

  void SetUp() override {
    xbasetest::TableFolder::SetUp();
    const QString back = path(QStringLiteral("back")), mnt = path(QStringLiteral("mnt"));
    ASSERT_TRUE(QDir().mkpath(back) && QDir().mkpath(mnt));
    const QString why = onShare() ? mount_.mount(QStringLiteral(ORLIX_LATFS), back, mnt) : QString();
    if (!onShare()) {
      settings().defaultFolder = back;
    } else if (why.isEmpty()) {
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

  // An index bag "t.cdx" made empty and opened.
  void openEmptyBag(std::unique_ptr<cdx::Bag>& bag) {
    const std::string bagPath = file("t.cdx").toStdString();
    {
      std::unique_ptr<cdx::Bag> made;
      XB_ASSERT_OK(cdx::Bag::create(bagPath, nullptr, made));
    }
    XB_ASSERT_OK(cdx::Bag::open(bagPath, false, nullptr, bag));
  }

  // Another station holding `type` on the byte at `offset` of `name` till
  // it is told to let go ('g'), or for 30 s at most.
  static std::unique_ptr<Child> station(const QString& name, std::int64_t offset, short type = F_WRLCK) {
    auto child = testsupport::stationHolding(name, offset, type, 30);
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

  // A descriptor of its own on `name`, as a table's.
  int openFile(const char* name) const { return ::open(file(name).toLocal8Bit().constData(), O_RDWR | O_CLOEXEC); }

  // A descriptor on `name` whose exclusive wait for the byte at `offset`
  // (held by a station) was given up: its request still waits.
  int givenUpOn(const char* name, std::int64_t offset) const {
    const int fd = openFile(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(locks::lockWithin(fd, offset, 1, locks::Mode::Exclusive, 20).code(), StatusCode::Locked);
    return fd;
  }

  void twoSecondWaitsGiveUpAtTheirDeadline();
  void anIndexWaitIsToldAndItsPausesRun();
  void anIndexWaitInsideARetriedLockEndsAtItsSeconds();

  latfs::Mount mount_;
};

// The same waits on a local disk, where the asking thread waits in the
// kernel itself and a signal of its own cuts the wait short.
class LocalDiskLockWaitTest : public ShareLockWaitTest {
 protected:
  bool onShare() const override { return false; }
};

// How many threads this process has.
int threadsHere() {
  return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// A file call that a request makes once nobody waits for it, held up till
// the test lets it go (5 s at most): the unlock of a grant nobody took, or
// the close of a descriptor its owner left to the request.
struct HeldUpCall {
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline bool holdClose = false;  // which of the two is held
  static inline bool inside = false;
  static inline bool released = false;
  static inline bool timedOut = false;

  static void hook(int, bool closing) {
    std::unique_lock lock(mutex);
    if (closing != holdClose) return;
    inside = true;
    changed.notify_all();
    timedOut = !changed.wait_for(lock, std::chrono::seconds(5), [] { return released; });
    inside = false;
    changed.notify_all();
  }
  static bool waitInside() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [] { return inside; });
  }
  static bool stillInside() {
    const std::lock_guard lock(mutex);
    return inside;
  }
  static void release() {
    const std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};

// The append lock and the memo allocation lock wait 2 s for a station that
// holds them: the wait gives up then, while the station still holds on (it
// lets go only when told, or after 30 s: a wait that never gave up would
// have the lock then). The
// request given up is let go once granted: the next write has the lock and
// gives it back, and nobody here holds it after.
void ShareLockWaitTest::twoSecondWaitsGiveUpAtTheirDeadline() {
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
    const auto asked = Clock::now();
    EXPECT_EQ(write().code(), StatusCode::Locked);  // while the station holds on
    EXPECT_GE(Clock::now(), asked + std::chrono::milliseconds(1990));
    other->send('g');
    EXPECT_EQ(other->wait(), 0);
    XB_EXPECT_OK(write());
    EXPECT_TRUE(freeHere(c.file, c.offset));
  }
}

TEST_F(ShareLockWaitTest, TheTwoSecondWaitsGiveUpAtTheirDeadline) {
  twoSecondWaitsGiveUpAtTheirDeadline();
}

TEST_F(LocalDiskLockWaitTest, TheTwoSecondWaitsGiveUpAtTheirDeadline) {
  twoSecondWaitsGiveUpAtTheirDeadline();
}

// A handler for the lock waits' signal put in later by anyone, with
// SA_RESTART (the kernel would restart the lock call at each of the
// timer's signals and the wait would last as long as the station holds
// on): a local wait still gives up at its deadline, and that handler
// stays.
TEST_F(LocalDiskLockWaitTest, AHandlerPutInLaterForTheWaitSignalLeavesTheDeadlinesAsTheyAre) {
  static std::atomic<int> handled{0};
  std::unique_ptr<Child> other = station(file("t.dbf"), locks::kAppendLockOffset);
  const int fd = openFile("t.dbf");
  ASSERT_GE(fd, 0);
  // Claimed by the test's main as by the programs': the thread waits itself, no thread is started.
  ASSERT_TRUE(locks::lockWaitSignalOurs());
  const int threads = threadsHere();
  EXPECT_EQ(locks::lockWithin(fd, locks::kAppendLockOffset, 1, locks::Mode::Exclusive, 20).code(),
            StatusCode::Locked);
  EXPECT_EQ(threadsHere(), threads);
  struct sigaction restarting {
  }, previous{}, after{};
  restarting.sa_handler = [](int) { ++handled; };
  sigemptyset(&restarting.sa_mask);
  restarting.sa_flags = SA_RESTART;
  ASSERT_EQ(::sigaction(SIGRTMIN + 3, &restarting, &previous), 0);
  // The station holds on till the wait ended, or lets go after a time no
  // wait given up at its deadline nears: a wait the signal no longer cuts
  // short has the lock then.
  std::mutex mutex;
  std::condition_variable ended;
  bool waitOver = false;
  std::thread letGo([&] {
    std::unique_lock lock(mutex);
    ended.wait_for(lock, std::chrono::seconds(20), [&] { return waitOver; });
    other->send('g');
  });
  const auto asked = Clock::now();
  EXPECT_EQ(locks::lockWithin(fd, locks::kAppendLockOffset, 1, locks::Mode::Exclusive, 300).code(),
            StatusCode::Locked);
  EXPECT_GE(Clock::now(), asked + std::chrono::milliseconds(290));
  {
    const std::lock_guard lock(mutex);
    waitOver = true;
  }
  ended.notify_all();
  EXPECT_FALSE(locks::lockWaitSignalOurs());
  EXPECT_FALSE(locks::claimLockWaitSignal());  // a claim made now keeps it too
  ::sigaction(SIGRTMIN + 3, nullptr, &after);
  EXPECT_EQ(after.sa_handler, restarting.sa_handler);
  ::sigaction(SIGRTMIN + 3, &previous, nullptr);
  EXPECT_TRUE(locks::lockWaitSignalOurs());
  letGo.join();
  EXPECT_EQ(other->wait(), 0);
  locks::closeDescriptor(fd);
  EXPECT_TRUE(freeHere("t.dbf", locks::kAppendLockOffset));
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
void ShareLockWaitTest::anIndexWaitIsToldAndItsPausesRun() {
  class Sink : public messages::RecordingMessageSink {
   public:
    Child* other = nullptr;
    void lockWaitGoesOn(bool paint) override {
      RecordingMessageSink::lockWaitGoesOn(paint);
      if (paintingPauses == 3) other->send('g');
    }
  } sink;
  const messages::ScopedMessageSink scoped(&sink);
  std::unique_ptr<cdx::Bag> bag;
  ASSERT_NO_FATAL_FAILURE(openEmptyBag(bag));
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

// An index wait inside a retried lock's try, while its write has not
// begun: it gives up at the retried lock's seconds though the station
// holds on. Once the write began, its index waits go on till they have the
// lock.
void ShareLockWaitTest::anIndexWaitInsideARetriedLockEndsAtItsSeconds() {
  std::unique_ptr<cdx::Bag> bag;
  ASSERT_NO_FATAL_FAILURE(openEmptyBag(bag));
  std::unique_ptr<Child> other = station(file("t.cdx"), cdx::kIndexLockOffset);
  {
    const auto seconds = Clock::now() + std::chrono::milliseconds(700);
    const LockWaitCap cap(Clock::now() + std::chrono::milliseconds(40), seconds);
    EXPECT_EQ(bag->lockExclusive().code(), StatusCode::Locked);  // while the station holds on
    EXPECT_GE(Clock::now(), seconds - std::chrono::milliseconds(10));
    std::atomic<bool> letGoTold = false;
    std::thread letGo([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // most often once the wait began
      letGoTold = true;
      other->send('g');
    });
    const LockWaitCap::WriteBegun begun;
    XB_EXPECT_OK(bag->lockExclusive());
    EXPECT_TRUE(letGoTold) << "had while the station held the lock";
    letGo.join();
  }
  XB_EXPECT_OK(bag->unlockExclusive());
  EXPECT_EQ(other->wait(), 0);
  EXPECT_TRUE(freeHere("t.cdx", cdx::kIndexLockOffset));
}

TEST_F(ShareLockWaitTest, AnIndexWaitInsideARetriedLockEndsAtItsSeconds) {
  anIndexWaitInsideARetriedLockEndsAtItsSeconds();
}

TEST_F(LocalDiskLockWaitTest, AnIndexWaitInsideARetriedLockEndsAtItsSeconds) {
  anIndexWaitInsideARetriedLockEndsAtItsSeconds();
}

TEST_F(ShareLockWaitTest, AnIndexWaitIsToldAndItsPausesRun) {
  anIndexWaitIsToldAndItsPausesRun();
}

TEST_F(LocalDiskLockWaitTest, AnIndexWaitIsToldAndItsPausesRun) {
  anIndexWaitIsToldAndItsPausesRun();
}

// A request given up makes its last calls (the unlock of the grant nobody
// took, the close of the descriptor its table left to it) while a free
// lock of another file is tried: the try does not wait for them, and a
// try of the bytes being let go still answers Locked.
TEST_F(ShareLockWaitTest, ARequestLettingGoHoldsUpNoTryOfAnotherFile) {
  struct Case {
    const char* what;
    bool closing;
  };
  const Case cases[] = {{"unlock of a grant nobody took", false}, {"close of a descriptor left to it", true}};
  XB_ASSERT_OK(Table::create("u", {{"CODE", FieldType::Character, 5, 0}}));
  const int free = openFile("u.dbf");
  ASSERT_GE(free, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldUpCall::holdClose = c.closing;
    HeldUpCall::released = HeldUpCall::timedOut = false;
    std::unique_ptr<Child> other = station(file("t.dbf"), locks::kAppendLockOffset);
    const int fd = givenUpOn("t.dbf", locks::kAppendLockOffset);
    if (c.closing) locks::closeDescriptor(fd);
    locks::setLettingGoHook(&HeldUpCall::hook);
    other->send('g');
    EXPECT_EQ(other->wait(), 0);
    ASSERT_TRUE(HeldUpCall::waitInside());
    if (!c.closing) {
      EXPECT_EQ(locks::tryRequest(fd, oneByte(F_WRLCK, locks::kAppendLockOffset)), EAGAIN);
    }
    XB_EXPECT_OK(locks::tryLock(free, 0, 1, locks::Mode::Exclusive));
    EXPECT_TRUE(HeldUpCall::stillInside()) << "the try waited for the call";
    locks::unlock(free, 0, 1);
    HeldUpCall::release();
    locks::setLettingGoHook(nullptr);
    EXPECT_FALSE(HeldUpCall::timedOut);
    EXPECT_TRUE(freeHere("t.dbf", locks::kAppendLockOffset));
    if (!c.closing) locks::closeDescriptor(fd);
    for (int tries = 0; openHere("t.dbf") > 0 && tries < 500; ++tries) ::usleep(10'000);
    EXPECT_EQ(openHere("t.dbf"), 0);
  }
  locks::closeDescriptor(free);
}

// A table opened and closed again and again while the station holds the
// byte, each time giving its wait up: the first request given up still
// waits and no other is made, so the threads and descriptors stay as they
// were; once the station lets go, the next wait has the lock.
TEST_F(ShareLockWaitTest, ATableOpenedAgainWhileItsGivenUpRequestWaitsAddsNoRequest) {
  std::unique_ptr<Child> other = station(file("t.dbf"), locks::kAppendLockOffset);
  const int threads = threadsHere();
  for (int round = 0; round < 20; ++round) locks::closeDescriptor(givenUpOn("t.dbf", locks::kAppendLockOffset));
  EXPECT_LE(threadsHere(), threads + 1);
  EXPECT_LE(openHere("t.dbf"), 1);
  const int fd = openFile("t.dbf");
  std::thread letGo([&] {
    ::usleep(100'000);
    other->send('g');
  });
  XB_EXPECT_OK(locks::lockWithin(fd, locks::kAppendLockOffset, 1, locks::Mode::Exclusive, 5000));
  letGo.join();
  EXPECT_EQ(other->wait(), 0);
  locks::closeDescriptor(fd);
  EXPECT_TRUE(freeHere("t.dbf", locks::kAppendLockOffset));
  for (int tries = 0; openHere("t.dbf") > 0 && tries < 500; ++tries) ::usleep(10'000);
  EXPECT_EQ(openHere("t.dbf"), 0);
}

}  // namespace
