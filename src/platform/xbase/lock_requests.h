#pragma once

// Lock requests made by a thread of their own, for the waits on a network
// share (see lock_file_systems.h).
//
// On a share the file server answers a lock call, and no signal cuts the
// call short there: an SMB client sleeps until the answer comes, and so
// does a FUSE client whose daemon does not answer the interrupt. So there
// the asking thread never makes the blocking call itself. A thread of the
// request's own makes it, on the same descriptor, and the asker waits for
// the answer with its own pauses and deadline. A request nobody waits for
// any more is let go the moment it is granted: the bytes it asks for are
// never held by the description before (no wait here upgrades a lock it
// holds).
//
// While one request is pending for some bytes of a file, no second one is
// made for them in this process: an asker for the same lock of the same
// descriptor joins it, any other (the other mode, or another descriptor of
// the file, such as a table opened again after its wait was given up)
// waits for it to end first; a try of the descriptor's bytes answers Locked
// without a call. So no lock is taken twice or let go by the wrong owner,
// and a table closed and opened again adds no request. The descriptor
// stays open until its requests ended (close), so its number names no
// other file meanwhile.
//
// No file call is made under the registry's mutex, which every try may
// take: what is to be done is decided under it, the request is marked as
// being let go (tries still answer Locked), the call is made outside it and
// the request is erased after.

#include "platform/xbase/lock_file_systems.h"

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace xbase::locks {

// The call that waits in the kernel for a lock (F_OFD_SETLKW on `fd`): 0
// once had, else its errno. Null (the default) is the system's; a test puts
// in one that no signal cuts short, as a network share's, and every wait is
// then made by a request thread, as on a share.
using BlockingLockCall = int (*)(int fd, struct flock* request);
void setBlockingLockCall(BlockingLockCall call);
// Whether a test's blocking call is in.
bool blockingLockCallSet();

// Runs before each call a request makes once nobody waits for it: the
// unlock of a grant no asker took, and the close of a descriptor its owner
// left to the request (`closing`). Null (the default) runs nothing; a test
// holds such a call up with it.
using LettingGoHook = void (*)(int fd, bool closing);
void setLettingGoHook(LettingGoHook hook);

struct Request;

// The process's pending and granted requests.
class Requests {
 public:
  // Never destroyed: a request's thread may outlive the program's end.
  static Requests& instance();

  // Whether a request of `fd` is pending for some of these bytes; no mutex
  // is taken while none is pending anywhere.
  bool pendingOn(int fd, std::int64_t offset, std::int64_t length);
  // Whether a request of `fd`, or of another descriptor of `file`, is pending.
  bool pendingOnFile(const FileId& file, int fd);

  // The answer to `lock` on `fd` (of `file`) once had by `until`, else
  // nothing. `request` is the caller's: empty till it joined one or made
  // its own.
  std::optional<int> wait(std::shared_ptr<Request>& request, int fd, const FileId& file,
                          const struct flock& lock, std::chrono::steady_clock::time_point until);

  // The caller waits no longer, having taken the lock the answer gave it or
  // not: a granted lock that no asker took, nor will, is let go at once,
  // and one still pending when it is granted.
  void leave(const std::shared_ptr<Request>& request, bool took);

  // Closes `fd` now, or once its requests ended (granted ones taken); the
  // description's other locks go at once.
  int close(int fd);  // the close's errno, 0 when none (closeDescriptor)

 private:
  struct Closing {
    int fd;
    bool unlocking;  // its owner is letting its other locks go
  };

  Requests() = default;
  bool anyPending() const { return pendingCount_.load(std::memory_order_acquire) > 0; }
  std::shared_ptr<Request> findOverlapping(int fd, const FileId& file, std::int64_t offset,
                                           std::int64_t length) const;
  void settle(const std::shared_ptr<Request>& request, std::unique_lock<std::mutex>& guard);
  void add(const std::shared_ptr<Request>& request);
  bool erase(std::vector<std::shared_ptr<Request>>& list, const std::shared_ptr<Request>& request);
  void closeIfLeft(int fd, std::unique_lock<std::mutex>& guard);
  std::shared_ptr<Request> start(int fd, const FileId& file, const struct flock& lock);
  static void* run(void* carried);
  void make(const std::shared_ptr<Request>& request);

  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<std::shared_ptr<Request>> pending_;
  std::vector<std::shared_ptr<Request>> granted_;  // granted to askers that have not taken it yet
  std::vector<Closing> closing_;                   // descriptors closed once their requests ended
  std::atomic<int> pendingCount_{0};
};

}  // namespace xbase::locks
