#pragma once

// SANE's "test" backend through SANE_CONFIG_DIR: dll.conf names it, test.conf
// sets its defaults (a 200 mm bed unless geometry_max says otherwise, ten
// sheets in the feeder, a settable read status). SANE reads the variable
// once per process, so every case of a test program shares one folder and
// rewrites the files in it; SANE reads the files afresh at each start.
// The backend stays loaded for the whole test program (see keepLoaded), and
// its reader thread is cancelled only where it may be (see
// sane_test_backend.cpp, which a test program that uses this links).

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sane/sane.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace testsupport {

// The files under a folder as they stand now, put back for a body run
// again after a hung try: each kept file rewritten in place (handles the
// test still holds reach the same file), each new one removed.
class FolderSnapshot {
 public:
  explicit FolderSnapshot(const QString& folder) : folder_(folder) {
    QDirIterator files(folder_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      contents_.insert(path, readFile(path));
    }
  }
  void restore() const {
    QDirIterator files(folder_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      if (!contents_.contains(path)) QFile::remove(path);
    }
    for (auto it = contents_.cbegin(); it != contents_.cend(); ++it) {
      QFile file(it.key());
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << it.key().toStdString();
      ASSERT_EQ(file.write(it.value()), it.value().size()) << it.key().toStdString();
    }
  }

 private:
  QString folder_;
  QMap<QString, QByteArray> contents_;
};

class SaneTestBackend {
 public:
  // Points SANE at the program's one folder (first call) and writes the
  // default backend list and settings into it.
  static void reset() {
    static QTemporaryDir folder;
    if (config_ == nullptr) {
      qputenv("SANE_CONFIG_DIR", folder.path().toLocal8Bit());
      config_ = &folder;
      keepLoaded();
    }
    ASSERT_TRUE(readerCancelledSafely()) << "the test program does not export its pthread_setcanceltype";
    backends("test\n");
    configure({});
  }

  // The backend ends a page by cancelling its reader thread; cancelled
  // asynchronously, the thread could be stopped inside the allocator and the
  // process deadlock in the backend's read (now deferred, see
  // sane_test_backend.cpp). A body that reads many pages through the
  // backend runs in a child process all the same;
  // a child still running after the deadline is ended and the body run
  // again, three tries at most. A failure in the child fails the test.
  // `again` runs before each try after the first: a body that writes files
  // puts back what the hung try left (see FolderSnapshot).
  static void readInAChild(const std::function<void()>& body, const std::function<void()>& again = {}) {
    constexpr auto kDeadline = std::chrono::seconds(20);
    for (int attempt = 1; attempt <= 3; ++attempt) {
      if (attempt > 1 && again) again();
      std::fflush(stdout);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        body();
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
      }
      int status = 0;
      const auto start = std::chrono::steady_clock::now();
      pid_t ended = 0;
      while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
             std::chrono::steady_clock::now() - start < kDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (ended == child) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reading child failed (see above)";
        return;
      }
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      std::printf("the backend's read hung (try %d of 3)\n", attempt);
    }
    ADD_FAILURE() << "the backend's read hung three times";
  }

  static void backends(const QByteArray& list) {
    ASSERT_TRUE(writeFile(config_->filePath(QStringLiteral("dll.conf")), list));
  }

  // The backend's settings: a one-device grey 8-bit 80 by 100 mm solid
  // black page at 50 dpi on a 200 mm bed, with the given changes.
  static void configure(const QMap<QByteArray, QByteArray>& changes) {
    QMap<QByteArray, QByteArray> settings{
        {"number_of_devices", "1"},
        {"mode", "Gray"},
        {"depth", "8"},
        {"resolution", "50.0"},
        {"test-picture", "\"Solid black\""},
        {"read-status-code", "\"Default\""},
        {"geometry_min", "0.0"},
        {"geometry_max", "200.0"},
        {"geometry_quant", "1.0"},
        {"tl_x", "0.0"},
        {"tl_y", "0.0"},
        {"br_x", "80.0"},
        {"br_y", "100.0"},
        {"read-delay", "false"},
        {"read-delay-duration", "1000"},
    };
    settings.insert(changes);
    QByteArray text;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) text += it.key() + ' ' + it.value() + '\n';
    ASSERT_TRUE(writeFile(config_->filePath(QStringLiteral("test.conf")), text));
  }

 private:
  static bool readerCancelledSafely();

  // SANE unloads the backend at each sane_exit. Loaded once more here and
  // never unloaded, its code stays mapped, so a leak checker at the end of the
  // run can still name it (the backend's reader thread may be cancelled
  // before it frees its buffer; the sanitized run's suppressions name it).
  static void keepLoaded() {
    Dl_info library{};
    if (dladdr(reinterpret_cast<void*>(&sane_init), &library) == 0 || library.dli_fname == nullptr) return;
    const QString backend = QFileInfo(QString::fromLocal8Bit(library.dli_fname)).absolutePath() +
                            QStringLiteral("/sane/libsane-test.so.1");
    dlopen(backend.toLocal8Bit().constData(), RTLD_LAZY | RTLD_NODELETE);
  }

  static inline QTemporaryDir* config_ = nullptr;
};

}  // namespace testsupport
