#pragma once

// What any write of a file changes, by any opener here or on another
// station: the file's identity, size, and modification and status-change
// times. Taken before some of its contents are read, an equal stamp later
// tells that nothing was written since (when it was settled, see below).

#include <array>
#include <cstdint>
#include <optional>

struct stat;

namespace xbase {

using FileStamp = std::array<std::int64_t, 7>;

FileStamp stampOf(const struct stat& info);

// A change made within the same timestamp tick as the stamp would leave
// its times as they were: a stamp tells only once one of its times is
// older than a tick can be (a few milliseconds, two seconds on a file
// system with whole-second times).
bool settled(const FileStamp& stamp);

// The stamp when it is settled now, else nullopt.
inline std::optional<FileStamp> settledStamp(const FileStamp& stamp) {
  return settled(stamp) ? std::optional(stamp) : std::nullopt;
}

}  // namespace xbase
