/*
 * Starts real programs and checks what runAndWait reports about them: whether they started,
 * whether they crashed, and their exit code. Small shell stubs stand in for most programs; grep is
 * run directly where a shell would change the result. The last tests cover the caller's side: its
 * events go on during the wait, and its blocked signals are not passed on.
 */
#include "platform/process/run_and_wait.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <pthread.h>
#include <signal.h>

namespace {

TEST(RunAndWait, EachArgumentArrivesWholeAndTheExitCodeIsKept) {
  QTemporaryDir bin;
  testsupport::StubProgram stub(bin.path(), QStringLiteral("OrlixDocPDF"));
  // Full of characters that a shell would expand or split at; arriving unchanged as one argument
  // shows that no shell comes between.
  const QString argument = QStringLiteral("-/srv/scan in/a b $HOME;rm \"x\" `id`.JPG $1SUP");
  const process::RunResult handed = process::runAndWait(stub.path(), {argument});
  EXPECT_TRUE(handed.succeeded());
  ASSERT_EQ(stub.runs().size(), 1);
  EXPECT_EQ(stub.runs().first(), QStringList{argument});

  stub.setExitCode(3);
  const process::RunResult refused = process::runAndWait(stub.path(), {});
  // An exit code other than 0 is a failure but neither a failed start nor a crash, so the caller
  // can still read the code.
  EXPECT_TRUE(refused.started);
  EXPECT_FALSE(refused.crashed);
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_FALSE(refused.succeeded());
}

TEST(RunAndWait, AProgramThatCannotStartOrCrashesIsToldApart) {
  QTemporaryDir bin;
  EXPECT_FALSE(process::runAndWait(bin.filePath("missing"), {}).started);
  // The stub's shell kills itself: $$ is its own process number.
  testsupport::StubProgram crashing(bin.path(), QStringLiteral("crash"), "kill -9 $$");
  const process::RunResult crashed = process::runAndWait(crashing.path(), {});
  EXPECT_TRUE(crashed.started);
  EXPECT_TRUE(crashed.crashed);
  EXPECT_FALSE(crashed.succeeded());
}

TEST(RunAndWait, EventsKeepRunningWhileTheProgramRuns) {
  QTemporaryDir bin;
  testsupport::StubProgram slow(bin.path(), QStringLiteral("slow"), "sleep 0.2");
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(1);
  // The timer can fire only if the wait runs an event loop. A blocking wait would leave `ticks` at
  // 0 for the whole 0.2 seconds.
  EXPECT_TRUE(process::runAndWait(slow.path(), {}).succeeded());
  EXPECT_GT(ticks, 0);
}

// The starting thread blocks signals (as a lock wait blocks its timer's):
// the program starts with none blocked. It is grep itself that reads its
// mask (a shell would clear it as it starts).
TEST(RunAndWait, TheProgramStartsWithNoSignalBlocked) {
  const QString grep = QStandardPaths::findExecutable(QStringLiteral("grep"));
  ASSERT_FALSE(grep.isEmpty());
  // `previous` keeps the thread's mask, which is restored after the run so that later tests do not
  // inherit the blocked signals.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGRTMIN + 3);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
  // grep reads its own status and exits with 0 only if the SigBlk line is nothing but zeros, so
  // success means an empty mask.
  const process::RunResult run =
      process::runAndWait(grep, {QStringLiteral("-Eq"), QStringLiteral("^SigBlk:[[:space:]]*0+$"),
                                 QStringLiteral("/proc/self/status")});
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_TRUE(run.succeeded()) << "exit code " << run.exitCode;
}

}  // namespace
