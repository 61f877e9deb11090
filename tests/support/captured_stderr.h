#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

namespace testsupport {

// What the process writes to its error output while this lives: the
// descriptor points at a file meanwhile, so a library that prints straight
// to it (libpng, libtiff, libjpeg) is heard as well as Qt's messages.
class CapturedStderr {
 public:
  CapturedStderr() {
    if (!file_.open()) return;
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    if (saved_ >= 0) ::dup2(file_.handle(), STDERR_FILENO);
  }
  ~CapturedStderr() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  bool capturing() const { return saved_ >= 0; }
  // Everything written so far.
  QByteArray text() {
    std::fflush(stderr);
    file_.seek(0);
    return file_.readAll();
  }

 private:
  QTemporaryFile file_;
  int saved_ = -1;
};

}  // namespace testsupport
