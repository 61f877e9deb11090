// Whether another program still has a file: open, or named on its command
// line as a path or a file URL; this process itself never counts.

#include "platform/process/file_users.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(FileUsers, AFileIsInUseWhileAnotherProgramHasItOpenOrNamesIt) {
  QTemporaryDir folder;
  QStringList files;
  for (const char* name : {"aperto.pdf", "percorso.jpg", "indirizzo lungo.odt", "libero.txt", "mio.txt"}) {
    files << folder.filePath(name);
    ASSERT_TRUE(testsupport::writeFile(files.last(), "plain"));
  }
  // Each program waits on its input, which stays open until it is killed.
  const QList<QStringList> programs = {
      {"-c", "exec 3<\"$F\"; read line"},                                   // open, not named
      {"-c", "read line", "viewer", files[1]},                              // named by its path
      {"-c", "read line", "viewer", QUrl::fromLocalFile(files[2]).toString(QUrl::FullyEncoded)},  // by its URL
  };
  std::vector<std::unique_ptr<QProcess>> running;
  for (const QStringList& arguments : programs) {
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("F", files[0]);
    program->setProcessEnvironment(environment);
    program->start("/bin/sh", arguments);
    ASSERT_TRUE(program->waitForStarted());
    running.push_back(std::move(program));
  }
  QFile mine(files[4]);  // this process's own
  ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
  // The first program opens its file once it runs (within 30 s, a time no run nears).
  for (int look = 0; look < 3000 && !process::filesInUse({files[0]}).size(); ++look) QThread::msleep(10);
  EXPECT_EQ(process::filesInUse(files), files.mid(0, 3));
  for (auto& program : running) {
    program->kill();
    program->waitForFinished();
  }
  EXPECT_EQ(process::filesInUse(files), QStringList());
}

}  // namespace
