#pragma once

// The pages an index file's bag leaves at its close to the next open of the
// same file in this process (see cdx_bag.h): they serve it only while the
// file and its change counter are as the bag last saw them.

#include "platform/xbase/cdx_page.h"
#include "platform/xbase/cdx_page_cache.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace xbase::cdx {

// Which file an open one is, and the stamps that any write to it moves.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified = 0, changed = 0;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

// A file time a bag does not know (see Bag::keepPages).
inline constexpr std::int64_t kUnknownTime = INT64_MIN;

// The pages a bag left at its close, for the next open of its file.
struct KeptPages {
  std::uint32_t changeCounter = 0;
  std::uint32_t fileEnd = 0;
  FileStamp stamp;  // its device and inode name the file
  PageCache cache;
  ReadAheadPages readAhead;
  std::unordered_set<std::uint32_t> foreignInterior;
  std::vector<std::pair<std::uint32_t, TagHeader>> headers;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> fills;  // each tag's, by header offset
  std::uint64_t clock = 0;
  std::size_t bytes() const { return cache.bytes() + readAhead.bytes(); }
};

// The pages of the files closed in this process, the latest closed last,
// within RuntimeSettings::closedIndexCacheBytes. Shared by every thread.
class KeptFiles {
 public:
  // Keeps a closed bag's pages, in place of what another bag of its file
  // kept before unless that one saw a later change of the file.
  void keep(std::unique_ptr<KeptPages> pages);
  // What was kept of the file (device and inode); nullptr when nothing.
  std::unique_ptr<KeptPages> take(std::uint64_t device, std::uint64_t inode);
  void clear();
  std::size_t bytes();

 private:
  std::mutex mutex_;
  std::list<std::unique_ptr<KeptPages>> kept_;
  std::size_t bytes_ = 0;
};

// The process's kept pages, held by its runtime settings.
KeptFiles& keptFiles();

}  // namespace xbase::cdx
