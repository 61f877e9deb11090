#pragma once

// The told wait: a wait for a lock that another station holds for as long
// as its work takes (an index's lock, held for one write or read, or as
// long as a stalled station stalls), told to the user past a second.

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <optional>

namespace xbase::locks {

// Waits for the lock `request` on `fd` (the F_OFD_SETLKW request) that
// another station holds, after the caller's own try found it held, until
// it is had, or else until `until` when one is given (EAGAIN then);
// `beforeEachTry` runs before the request is made and at each pause.
// Answers 0 once the lock is had, else the call's errno. A wait past a
// second is told (messages::ToldLockWait) on the message sink's thread:
// outside a write its pauses keep the windows painting and nothing more,
// inside one (WriteScope) they paint the status bar alone. A wait begun
// during such a pause waits untold.
//
// The wait is made where it can be given up at each pause (Asking): on a
// file system of this machine by the waiting thread itself, cut short at
// its pauses and deadline by a signal of its own timer; on a network share
// by a thread of the request's own on the same descriptor, while the asker
// waits for the answer with its pauses and deadline. A request given up is
// let go the moment it is granted; the bytes waited for are never held by
// the description before the wait (no wait upgrades a lock), and no other
// lock of the description overlaps them. While a request is pending for
// some bytes of a descriptor, a wait for the same lock joins it, one for
// the other mode or from another descriptor of the file waits for it to end
// (a process makes one request for some bytes of a file), and a try answers
// Locked without a call: no lock is taken twice or let go by the wrong
// owner.
int waitForLock(int fd, struct flock request, const std::function<void()>& beforeEachTry = {},
                std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

}  // namespace xbase::locks
