#pragma once

// A forked process for tests that stand another station in a second
// process: it runs `body` and leaves with _exit(), a pipe each way carrying
// one-byte signals between the two.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

// A forked process running `body`, with a pipe each way for one-byte signals.
class Child {
 public:
  explicit Child(const std::function<int(Child&)>& body) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      in_ = down[0];
      out_ = up[1];
      ::_exit(body(*this));
    }
    ::close(down[0]);
    ::close(up[1]);
    in_ = up[0];
    out_ = down[1];
  }
  ~Child() {
    if (pid_ > 0) (void)wait();
    ::close(in_);
    ::close(out_);
  }

  bool started() const { return pid_ > 0; }
  void send(char c) { (void)!::write(out_, &c, 1); }
  char receive() {
    char c = 0;
    return ::read(in_, &c, 1) == 1 ? c : '\0';
  }
  // The exit code; -1 when the child did not end normally.
  int wait() {
    int status = 0;
    const pid_t pid = pid_;
    pid_ = -1;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

}  // namespace testsupport
