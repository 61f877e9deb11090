// Folders held by a running program: another program's stay, a crashed
// run's go, a folder we never marked stays; emptying follows no link.

#include "platform/process/held_folders.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child process that is killed when it goes out of scope.
struct Child {
  pid_t pid = -1;
  ~Child() { stop(); }
  void stop() {
    // The test for a positive number matters: kill with -1 would signal every process this user
    // may signal, and -1 is what holdInChild returns on failure.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    // Makes a second stop harmless, as when the destructor follows an explicit call.
    pid = -1;
  }
};

// A child process that holds `folder` until it is killed; -1 when it failed.
pid_t holdInChild(const QString& folder) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const char held = process::holdFolder(folder) ? 'y' : 'n';
    (void)::write(ready[1], &held, 1);
    ::pause();
    _exit(0);
  }
  // Stays 'n' if nothing is read, which counts as a failure to hold.
  char held = 'n';
  (void)::read(ready[0], &held, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return held == 'y' ? child : -1;
}

TEST(HeldFolders, ARunningProgramsFolderStaysACrashedOnesGoesAnUnmarkedOneStays) {
  QTemporaryDir parent;
  const QString running = parent.filePath("OrlixDoc-run"), crashed = parent.filePath("OrlixDoc-dead"),
                unmarked = parent.filePath("OrlixDoc-other"), mine = parent.filePath("OrlixDoc-mine");
  // All four get a file, so that a sweep has something to delete and a surviving folder can be
  // seen to be whole.
  for (const QString& folder : {running, crashed, unmarked, mine}) {
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(testsupport::writeFile(folder + "/page.pdf", "plain page"));
  }
  Child alive{holdInChild(running)}, dead{holdInChild(crashed)};
  ASSERT_GT(alive.pid, 0);
  ASSERT_GT(dead.pid, 0);
  ASSERT_TRUE(process::holdFolder(mine));
  // Held while the child lives; without this check the result after stop would prove nothing.
  EXPECT_TRUE(process::isHeld(crashed));
  // stop waits for the child's end, so its hold is gone when the next line asks.
  dead.stop();
  EXPECT_FALSE(process::isHeld(crashed));
  EXPECT_TRUE(process::isHeld(running));
  EXPECT_TRUE(process::isHeld(mine));

  // The pattern matches all four folders, yet one is removed: the crashed child's.
  EXPECT_EQ(process::sweepStaleFolders(parent.path(), "OrlixDoc-*"), 1);
  EXPECT_FALSE(QFileInfo::exists(crashed));
  for (const QString& folder : {running, unmarked, mine})
    EXPECT_TRUE(QFileInfo::exists(folder + "/page.pdf"));

  alive.stop();
  process::releaseFolder(mine);
  // Now the child's folder and this process's own are both free, hence 2. The unmarked one is
  // still passed over.
  EXPECT_EQ(process::sweepStaleFolders(parent.path(), "OrlixDoc-*"), 2);
  EXPECT_EQ(QDir(parent.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"OrlixDoc-other"});
}

TEST(HeldFolders, EmptyingKeepsTheHoldAndFollowsNoLink) {
  QTemporaryDir parent;
  const QString staging = parent.filePath("CD Burning"), outside = parent.filePath("outside");
  ASSERT_TRUE(QDir().mkpath(staging + "/OrlixData/IMM"));
  ASSERT_TRUE(QDir().mkpath(outside));
  ASSERT_TRUE(testsupport::writeFile(staging + "/OrlixData/IMM/00000001.PDF", "plain"));
  ASSERT_TRUE(testsupport::writeFile(outside + "/keep.txt", "keep"));
  // A link inside the folder to be emptied, pointing to a folder outside it.
  ASSERT_TRUE(QFile::link(outside, staging + "/link"));
  ASSERT_TRUE(process::holdFolder(staging));
  EXPECT_TRUE(process::emptyFolder(staging));
  // Subfolders, files and the link itself are gone; the holder's marker is spared, because without
  // it the folder would no longer count as held.
  EXPECT_EQ(QDir(staging).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{process::kHolderMarker});
  EXPECT_TRUE(process::isHeld(staging));
  // The link was removed as a link: what it pointed to is untouched.
  EXPECT_EQ(testsupport::readFile(outside + "/keep.txt"), "keep");
  process::releaseFolder(staging);
}

}  // namespace
