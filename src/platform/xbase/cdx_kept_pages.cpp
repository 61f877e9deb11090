#include "platform/xbase/cdx_bag.h"

#include "platform/xbase/settings.h"

#include <sys/stat.h>

namespace xbase::cdx {

void KeptFiles::keep(std::unique_ptr<KeptPages> pages) {
  std::vector<std::unique_ptr<KeptPages>> gone;  // freed outside the lock
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    KeptPages& other = **it;
    if (other.stamp.device != pages->stamp.device || other.stamp.inode != pages->stamp.inode) continue;
    // Of two bags of one file (or of a file and a later one that took its
    // inode), the one closed last counts, unless both know the file's
    // times and the other saw a later change.
    if (other.stamp.changed != kUnknownTime && pages->stamp.changed != kUnknownTime &&
        other.stamp.changed > pages->stamp.changed)
      return;
    bytes_ -= other.bytes();
    gone.push_back(std::move(*it));
    kept_.erase(it);
    break;
  }
  bytes_ += pages->bytes();
  kept_.push_back(std::move(pages));
  const std::size_t budget = settings().closedIndexCacheBytes;
  while (bytes_ > budget && !kept_.empty()) {
    bytes_ -= kept_.front()->bytes();
    gone.push_back(std::move(kept_.front()));
    kept_.pop_front();
  }
}

std::unique_ptr<KeptPages> KeptFiles::take(std::uint64_t device, std::uint64_t inode) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if ((*it)->stamp.device != device || (*it)->stamp.inode != inode) continue;
    std::unique_ptr<KeptPages> pages = std::move(*it);
    kept_.erase(it);
    bytes_ -= pages->bytes();
    return pages;
  }
  return nullptr;
}

void KeptFiles::clear() {
  std::list<std::unique_ptr<KeptPages>> gone;
  std::lock_guard<std::mutex> hold(mutex_);
  gone.swap(kept_);
  bytes_ = 0;
}

std::size_t KeptFiles::bytes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return bytes_;
}

std::shared_ptr<KeptFiles> newKeptFiles() {
  return std::make_shared<KeptFiles>();
}

KeptFiles& keptFiles() {
  return *settings().closedIndexPages;
}

void Bag::dropKeptPages() {
  keptFiles().clear();
}

void Bag::dropKeptPages(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0)
    keptFiles().take(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

std::size_t Bag::keptPageBytes() {
  return keptFiles().bytes();
}

void Bag::takeStamp(const struct stat& st) {
  stamp_.device = static_cast<std::uint64_t>(st.st_dev);
  stamp_.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp_.size = static_cast<std::uint64_t>(st.st_size);
  stamp_.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp_.changed = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stampKnown_ = identityKnown_ = true;
}

// Only pages that are the file as its counter stands: every change written
// (its header with the counter last), none held unsure. With them go the
// file's stamps as the bag last saw them, so that a file written behind the
// counter's back (a damage, a copy over it) does not get them. A bag whose
// last act was a write of its own does not know the times that write set
// (a look would cost a call at every close): its pages go with the file's
// identity and size alone, and the counter.
void Bag::keepPages() {
  if (!identityKnown_ || heldUnsure_ || changed_ || !dirty_.empty() || !freed_.empty() ||
      !dirtyHeaders_.empty() || writing_ || cache_.empty() || settings().closedIndexCacheBytes == 0)
    return;
  // A cache larger than what closed files may keep leaves its recent pages.
  if (const std::size_t budget = settings().closedIndexCacheBytes; cacheBytes() > budget)
    evictDownTo(budget / 8 * kTrimmedToEighths);
  if (!stampKnown_) {
    stamp_.size = std::max<std::uint64_t>(stamp_.size, fileEndWritten_);
    stamp_.modified = stamp_.changed = kUnknownTime;
  }
  auto kept = std::make_unique<KeptPages>();
  kept->stamp = stamp_;
  kept->changeCounter = changeCounter_;
  kept->fileEnd = fileEnd_;
  kept->cache = std::move(cache_);
  kept->readAhead = std::move(readAhead_);
  kept->foreignInterior = std::move(foreignInterior_);
  kept->clock = clock_;
  for (const auto& tag : tags_) {
    kept->headers.emplace_back(tag->headerOffset(), tag->header());
    kept->fills.emplace_back(tag->headerOffset(), tag->fill());
  }
  keptFiles().keep(std::move(kept));
}

void Bag::adoptKeptPages() {
  std::unique_ptr<KeptPages> kept = keptFiles().take(stamp_.device, stamp_.inode);
  if (!kept || kept->changeCounter != changeCounter_ || kept->fileEnd != fileEnd_) return;
  const FileStamp& was = kept->stamp;
  if (was.size != stamp_.size ||
      (was.modified != kUnknownTime && (was.modified != stamp_.modified || was.changed != stamp_.changed)))
    return;
  cache_ = std::move(kept->cache);
  readAhead_ = std::move(kept->readAhead);
  foreignInterior_ = std::move(kept->foreignInterior);
  clock_ = std::max(clock_, kept->clock);
  trimmedTo_ = 0;
  pagesLeft();
  keptHeaders_ = std::move(kept->headers);
  keptFills_ = std::move(kept->fills);
}

}  // namespace xbase::cdx
