#include "platform/xbase/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace xbase {

FileStamp stampOf(const struct stat& info) {
  return FileStamp{std::int64_t(info.st_dev),          std::int64_t(info.st_ino),
                   std::int64_t(info.st_size),         std::int64_t(info.st_mtim.tv_sec),
                   std::int64_t(info.st_mtim.tv_nsec), std::int64_t(info.st_ctim.tv_sec),
                   std::int64_t(info.st_ctim.tv_nsec)};
}

// Every change sets both times to its own: file systems with whole-second
// times (their nanoseconds are zero) need two seconds, the others a few
// milliseconds.
bool settled(const FileStamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  constexpr std::int64_t kSecond = 1'000'000'000;
  const std::int64_t oldest = std::min(stamp[3] * kSecond + stamp[4], stamp[5] * kSecond + stamp[6]);
  const std::int64_t tick = oldest % kSecond != 0 ? kSecond / 20 : 2 * kSecond;
  return std::int64_t(now.tv_sec) * kSecond + now.tv_nsec - oldest > tick;
}

}  // namespace xbase
