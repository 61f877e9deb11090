/*
 * Decides whether a signal can cut short a lock wait on a file's mount. The mount id comes from
 * statx, is looked up in the mountinfo text for its type, and the type is checked against a fixed
 * list. Answers are kept in a mutex-guarded list shared by the process's threads; whatever cannot
 * be determined answers false and is not kept.
 */
#include "platform/xbase/lock_file_systems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace xbase::locks {

namespace {

// The whole of /proc/self/mountinfo; empty when it cannot be opened.
std::string readMountinfo() {
  std::ifstream in("/proc/self/mountinfo");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

FileId fileIdOf(int fd) {
  struct statx about;
  // On failure the id returned has known false, so it compares equal to nothing, itself included.
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_MNT_ID, &about) != 0) return {};
  FileId id;
  id.known = true;
  id.device = makedev(about.stx_dev_major, about.stx_dev_minor);
  id.inode = about.stx_ino;
  id.mount = (about.stx_mask & STATX_MNT_ID) ? about.stx_mnt_id : 0;
  return id;
}

bool interruptibleType(std::string_view type) {
  static constexpr std::string_view kLocal[] = {
      "ext2", "ext3",    "ext4", "xfs",      "btrfs", "tmpfs", "ramfs",
      "f2fs", "overlay", "zfs",  "bcachefs", "vfat",  "exfat",
  };
  return std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
}

// A line: "36 35 98:0 /root /mount/point options [optional fields...] - type
// source super-options", the mount point's blanks written as \040.
std::string_view mountType(std::string_view mountinfo, std::uint64_t mount) {
  while (!mountinfo.empty()) {
    const std::size_t end = std::min(mountinfo.find('\n'), mountinfo.size());
    const std::string_view line = mountinfo.substr(0, end);
    // A last line without a newline has end equal to the size; the clamp keeps end + 1 from
    // running past the text.
    mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
    std::uint64_t id = 0;
    const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), id);
    // The whole number must match: for mount 36, a line starting "361 " parses as 361 and is
    // skipped.
    if (error != std::errc() || id != mount || next == line.data() + line.size() || *next != ' ') continue;
    const std::size_t separator = line.find(" - ");
    if (separator == std::string_view::npos) return {};
    std::string_view type = line.substr(separator + 3);
    return type.substr(0, type.find(' '));
  }
  return {};
}

bool waitsAreInterruptible(const FileId& file) {
  if (!file.known || file.mount == 0) return false;
  struct Known {
    dev_t device;
    std::uint64_t mount;
    bool interruptible;
  };
  static std::mutex mutex;
  static std::vector<Known> known;
  {
    const std::lock_guard lock(mutex);
    for (const Known& one : known)
      if (one.device == file.device && one.mount == file.mount) return one.interruptible;
  }
  // Read with the mutex free, so two threads may both add the same mount; the lookup takes the
  // first match. The text must outlive type, a view into it.
  const std::string mountinfo = readMountinfo();
  const std::string_view type = mountType(mountinfo, file.mount);
  // A mount not found (gone meanwhile, the list unreadable) is asked again next time.
  if (type.empty()) return false;
  const bool interruptible = interruptibleType(type);
  const std::lock_guard lock(mutex);
  known.push_back({file.device, file.mount, interruptible});
  return interruptible;
}

}  // namespace xbase::locks
