// A forked test child wakes its own event loop, never its parent's: the
// two share no wake-up, so neither finds the other's wake-up pending.

#include "support/child_process.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Counts the events it is sent.
class Receiver : public QObject {
 public:
  int received = 0;
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++received;
    return true;
  }
};

const char* const kSharedWakeUp = "QThreadPipe";

void post(Receiver& receiver) {
  QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
}

// The child posts one event from its main thread and one from another
// thread (each wakes its event loop); it ends at once, or runs its loop
// before and after and says by its exit code whether it got both (and
// whatever its parent had pending) with no warning. Then the parent runs
// its loop. A wake-up shared between the two shows as Qt's internal-error
// warning in one of them (in the parent it fails the test).
TEST(ForkedChild, ItsWakeUpsNeitherReachNorWarnItsParent) {
  for (const bool parentHasAWakeUpPending : {false, true}) {
    for (const bool childRunsItsLoop : {false, true}) {
      SCOPED_TRACE(std::string(parentHasAWakeUpPending ? "a wake-up pending at the fork" : "none pending") +
                   (childRunsItsLoop ? ", the child runs its loop" : ", the child ends at once"));
      for (int round = 0; round < 3; ++round) {
        Receiver receiver;
        if (parentHasAWakeUpPending) post(receiver);
        const int pending = parentHasAWakeUpPending ? 1 : 0;
        testsupport::Child child([&receiver, pending, childRunsItsLoop](testsupport::Child&) {
          const testsupport::ExpectedWarnings warnings({kSharedWakeUp});
          if (childRunsItsLoop) QCoreApplication::processEvents();
          post(receiver);
          std::thread other([&receiver] { post(receiver); });
          other.join();
          if (!childRunsItsLoop) return 0;
          QCoreApplication::processEvents();
          return receiver.received == pending + 2 && warnings.seen().isEmpty() ? 0 : 1;
        });
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(), 0) << "round " << round;
        QCoreApplication::processEvents();
        EXPECT_EQ(receiver.received, pending) << "round " << round;
        post(receiver);
        QCoreApplication::processEvents();
        EXPECT_EQ(receiver.received, pending + 1) << "round " << round;
      }
    }
  }
}

}  // namespace
