#pragma once

// Which file systems a signal cuts a lock wait short on, and so where a wait
// is made (see waitForLock in lock_wait_loop.h): on a file system of this
// machine the kernel keeps the locks itself and a signal cuts a blocking
// lock call short, so the asking thread makes the call itself
// (LocalLockWait); on a share (SMB, NFS, FUSE...) a file server answers the
// call and no signal cuts it short there, so a thread of the request's own
// makes it (Requests).
//
// Nothing here reaches a file server: what a descriptor names comes from
// statx without a sync, the type of its mount from /proc/self/mountinfo by
// the mount's id.

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace xbase::locks {

// Which file a descriptor names, and on which mount.
struct FileId {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t mount = 0;  // the mount's id (mountinfo's first field); 0 when the kernel does not tell it
  bool operator==(const FileId& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

// What the kernel knows of `fd` already (statx without a sync); not known
// when the call fails.
FileId fileIdOf(int fd);

// Whether a signal cuts a lock wait short on the file system of `file`:
// one of this machine's whose locks the kernel keeps. A share, a file
// system not named here, and a file whose mount is not found in
// /proc/self/mountinfo (its id not told, the list unreadable) count as a
// share: their waits are made by a thread of their own, which is right on
// any file system. Learnt once per mount, the list read again for a mount
// not seen yet.
bool waitsAreInterruptible(const FileId& file);

// Whether a file system type as /proc/self/mountinfo names it (ext4,
// fuse.sshfs, cifs...) is one of this machine's whose locks the kernel
// keeps.
bool interruptibleType(std::string_view type);

// The type of mount `mount` in a /proc/self/mountinfo text; empty when the
// text has no such mount.
std::string_view mountType(std::string_view mountinfo, std::uint64_t mount);

}  // namespace xbase::locks
