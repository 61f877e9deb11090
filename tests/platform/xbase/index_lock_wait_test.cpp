// An index whose lock another station holds (a writer mid-change, or one
// stalled there): the wait for it is told in the status bar once it passes a
// second, and its pauses keep the windows painting while it lasts, or paint
// the status bar alone inside a write. The other station is a second open
// file description of the index in this thread, let go from a pause of the
// wait; so nothing here depends on how long anything takes.

#include "platform/messages/message_sink.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/read_span.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using namespace xbase::cdx;
using xbase::IoCounts;

// The status sink of a test whose wait's pauses also run `events`.
class EventsSink : public messages::RecordingMessageSink {
 public:
  std::function<void()> events;
  void lockWaitGoesOn(bool paint) override {
    RecordingMessageSink::lockWaitGoesOn(paint);
    if (events) events();
  }
  int pauses() const { return paintingPauses + quietPauses; }
};

class IndexLockWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    std::unique_ptr<Bag> bag;
    ASSERT_TRUE(Bag::create(path(), nullptr, bag).ok());
    BagWriteLock lock(*bag);
    Tag* tag = nullptr;
    ASSERT_TRUE(bag->addTag("CODE", "CODE", "", 5, KeyType::Character, tag).ok());
    for (std::uint32_t r = 1; r <= 20; ++r) ASSERT_TRUE(tag->insert(bytes(key(r)), r).ok());
    ASSERT_TRUE(lock.finish().ok());
  }
  void TearDown() override { letGo(); }

  std::string path() const { return dir_.filePath(QStringLiteral("t.cdx")).toStdString(); }
  static std::string key(std::uint32_t r) {
    return std::string(5 - std::to_string(r).size(), '0') + std::to_string(r);
  }
  static const std::uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
  }

  std::unique_ptr<Bag> openBag() {
    std::unique_ptr<Bag> bag;
    const xbase::Status s = Bag::open(path(), false, nullptr, bag);
    EXPECT_TRUE(s.ok()) << s.message().toStdString();
    return bag;
  }

  // The other station takes the index lock, shared (F_RDLCK) or for a write.
  void hold(short type) {
    holder_ = ::open(path().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder_, 0);
    struct flock lock = indexLockRequest(type);
    ASSERT_EQ(::fcntl(holder_, F_OFD_SETLK, &lock), 0);
  }
  void letGo() {
    if (holder_ >= 0) ::close(holder_);
    holder_ = -1;
  }
  // The lock this process's bags hold on the index, seen from a description
  // of its own: F_UNLCK when none.
  short heldHere() const {
    const int fd = ::open(path().c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe = indexLockRequest(F_WRLCK);
    const bool asked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
    ::close(fd);
    return asked ? probe.l_type : -1;
  }

  QTemporaryDir dir_;
  int holder_ = -1;
  EventsSink sink_;
  messages::ScopedMessageSink scoped_{&sink_};
};

// An opening, a read and a write each wait for the other station, tell the
// wait once it passes a second (the text before the first pause), keep the
// windows painting, and go on once the lock is let go; the text stays after,
// as the retried record locks leave theirs. They then hold the lock they
// asked for and give it back at their end. Inside a table's write the
// pauses paint the status bar alone.
TEST_F(IndexLockWaitTest, AWaitPastASecondIsToldAndLetsEventsRun) {
  struct Case {
    const char* what;
    short otherHolds;
    short heldWhileBusy;
    bool insideAWrite;
  };
  const Case cases[] = {
      {"opening", F_WRLCK, F_UNLCK, false},
      {"read", F_WRLCK, F_RDLCK, false},
      {"write", F_RDLCK, F_WRLCK, false},
      {"read inside a write", F_WRLCK, F_RDLCK, true},
      {"write inside a write", F_RDLCK, F_WRLCK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink_ = EventsSink();
    std::optional<xbase::locks::WriteScope> write;
    if (c.insideAWrite) write.emplace();
    std::unique_ptr<Bag> bag = c.heldWhileBusy == F_UNLCK ? nullptr : openBag();
    ASSERT_NO_FATAL_FAILURE(hold(c.otherHolds));
    QStringList toldBeforeEvents;
    sink_.events = [&] {
      if (sink_.pauses() == 1) toldBeforeEvents = sink_.statusTexts;
      letGo();
    };
    xbase::Status status;
    switch (c.heldWhileBusy) {
      case F_UNLCK:
        status = Bag::open(path(), false, nullptr, bag);
        break;
      case F_RDLCK:
        status = bag->lockShared();
        break;
      default:
        status = bag->lockExclusive();
    }
    ASSERT_TRUE(status.ok()) << status.message().toStdString();
    EXPECT_EQ(toldBeforeEvents, QStringList{messages::lockWaitingText()});
    EXPECT_EQ(sink_.statusTexts, QStringList{messages::lockWaitingText()});
    EXPECT_EQ(sink_.paintingPauses, c.insideAWrite ? 0 : 1);
    EXPECT_EQ(sink_.quietPauses, c.insideAWrite ? 1 : 0);
    EXPECT_EQ(sink_.waitsBegun, 1);
    EXPECT_EQ(sink_.waitsEnded, 1);
    EXPECT_EQ(heldHere(), c.heldWhileBusy);
    if (c.heldWhileBusy == F_RDLCK) {
      bag->unlockShared();
    } else if (c.heldWhileBusy == F_WRLCK) {
      EXPECT_TRUE(bag->unlockExclusive().ok());
    }
    EXPECT_EQ(heldHere(), F_UNLCK);
  }
}

// A free lock costs its one call, as ever, and tells nothing.
TEST_F(IndexLockWaitTest, AFreeLockIsOneCallAndNoText) {
  std::unique_ptr<Bag> bag;
  IoCounts before = xbase::io::processCounts();
  ASSERT_TRUE(Bag::open(path(), false, nullptr, bag).ok());
  EXPECT_EQ((xbase::io::processCounts() - before).lockCalls, 1u);
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    before = bag->ioCounts();
    ASSERT_TRUE((write ? bag->lockExclusive() : bag->lockShared()).ok());
    EXPECT_EQ((bag->ioCounts() - before).lockCalls, 1u);
    if (write)
      EXPECT_TRUE(bag->unlockExclusive().ok());
    else
      bag->unlockShared();
  }
  EXPECT_TRUE(sink_.statusTexts.isEmpty());
  EXPECT_EQ(sink_.waitsBegun, 0);
}

// The events run during a wait may read the very index that waits (a
// window's paint reading its rows), inside a span that keeps what it locks.
// That read takes its own lock and the wait goes on as if it had not been:
// a read takes over the kept lock, a write gives it back first, and every
// lock is given back at the end.
TEST_F(IndexLockWaitTest, AReadOfTheSameIndexAmongTheEventsKeepsTheWaitSound) {
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    sink_ = EventsSink();
    std::unique_ptr<Bag> bag = openBag();
    {
      const xbase::ReadSpan span;
      ASSERT_NO_FATAL_FAILURE(hold(write ? F_RDLCK : F_WRLCK));
      std::size_t readAmongEvents = 0;
      short heldForThatRead = -1;
      sink_.events = [&] {
        letGo();
        BagReadLock lock(*bag);
        heldForThatRead = heldHere();
        std::vector<std::pair<std::string, std::uint32_t>> entries;
        if (lock.status().ok() && bag->tag(1)->readAll(entries).ok()) readAmongEvents = entries.size();
      };
      if (write) {
        ASSERT_TRUE(bag->lockExclusive().ok());
        EXPECT_EQ(heldHere(), F_WRLCK);
        ASSERT_TRUE(bag->tag(1)->insert(bytes(key(21)), 21).ok());
        ASSERT_TRUE(bag->unlockExclusive().ok());
        EXPECT_EQ(heldHere(), F_UNLCK);
      } else {
        ASSERT_TRUE(bag->lockShared().ok());
        bag->unlockShared();
        EXPECT_EQ(heldHere(), F_RDLCK);  // kept for the span
      }
      EXPECT_EQ(heldForThatRead, F_RDLCK);
      EXPECT_EQ(readAmongEvents, 20u);
      EXPECT_EQ(sink_.paintingPauses, 1);
    }
    EXPECT_EQ(heldHere(), F_UNLCK);
  }
  // The write went to the file.
  std::unique_ptr<Bag> other = openBag();
  BagReadLock lock(*other);
  Cursor cursor;
  ASSERT_TRUE(other->tag(1)->seek(bytes(key(21)), 5, 0, cursor).ok());
  ASSERT_FALSE(cursor.atEnd());
  EXPECT_EQ(cursor.recno(), 21u);
}

}  // namespace
