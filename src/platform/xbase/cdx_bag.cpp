#include "platform/xbase/cdx_bag.h"

#include "platform/xbase/read_span.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/settings.h"

#include <algorithm>
#include <deque>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <climits>

namespace xbase::cdx {

namespace {

constexpr std::uint32_t kTagListRoot = kTagHeaderSize;  // the tag list's first page
constexpr std::uint8_t kTagListFill = 0;
constexpr std::uint16_t kFreePageMark = 0xFFFF;
// Past its budget the cache keeps this part of it: what goes, goes in a
// batch, so that the sort that finds the oldest pages is seldom paid.
constexpr std::size_t kTrimmedToEighths = 7;
// What the allocator adds to each block it gives.
constexpr std::size_t kAllocationOverhead = 16;
// Pages read at once when one is missing from the cache: neighbouring
// leaves of one order lie side by side, and the next key change in it is
// often one of them. A bag that keeps missing pages (seeks and changes
// spread over a large order) reads twice as many, then four times as many
// (16 KB): the calls it saves cost more than the bytes, on a share as on a
// disc, while an open or a screen, which misses a few pages, reads no more.
constexpr std::uint32_t kPagesReadTogether = 8;
constexpr std::uint32_t kMostPagesReadTogether = 32;
// An open reads the file header with the pages after it, up to this many
// bytes: a small bag (a lookup's) comes whole in that one read, its tag
// list, tag headers and roots; a large one with its tag list. What the open
// would not have read of them is dropped (see dropOpeningRead), so that the
// bag holds what an open that reads them one by one holds.
constexpr std::size_t kOpeningRead = 16 * 1024;
constexpr std::uint32_t kMissesBeforeLongerReads = 64;
// Leaves whose headers a count reads with the one it needs (32 KB), and
// at most, reached by doubling as a long count goes on (256 KB): the leaves
// of an order changed at random lie spread among its other leaves, and
// pages read once already are read again rather than end the read.
constexpr std::uint32_t kLeafHeadersReadTogether = 64;
constexpr std::uint32_t kMostLeafHeadersReadTogether = 512;
// Unchanged pages between two changed ones, up to 16 KB of them, are
// written with them, in one call, when the bag holds their exact bytes: a
// call on a network share costs as much as tens of kilobytes. A tag built
// whole lays out its interior levels between its last leaf and its root,
// the pages that keys rising at its end change at each append.
constexpr std::size_t kLongestGap = 32;
constexpr std::size_t kFlushRoomKept = 64 * 1024;

Status ioError(const std::string& what) {
  return Status(StatusCode::IoError, QString::fromStdString(what + ": " + std::strerror(errno)));
}

Status readExactly(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    io::noteRead(fd, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ioError("index read");
    if (n == 0) return corrupt("index file shorter than its pages");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Reads up to `size` bytes; answers how many there were before the file's end.
Status readUpTo(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset, std::size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    io::noteRead(fd, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ioError("index read");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes the parts one after the other from `offset`, in as few calls as
// the system takes them in (the parts are changed as they are written).
Status writeParts(int fd, iovec* parts, std::size_t count, std::uint64_t offset) {
  std::size_t first = 0;
  while (first < count) {
    const int now = static_cast<int>(std::min<std::size_t>(count - first, IOV_MAX));
    const ssize_t n = ::pwritev(fd, parts + first, now, static_cast<off_t>(offset));
    io::noteWrite(fd, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ioError("index write");
    offset += static_cast<std::uint64_t>(n);
    for (std::size_t done = static_cast<std::size_t>(n); done > 0;) {
      iovec& part = parts[first];
      const std::size_t step = std::min(done, part.iov_len);
      part.iov_base = static_cast<std::uint8_t*>(part.iov_base) + step;
      part.iov_len -= step;
      done -= step;
      if (part.iov_len == 0) ++first;
    }
  }
  return {};
}

Status writeExactly(int fd, const std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
  iovec part{const_cast<std::uint8_t*>(buffer), size};
  return writeParts(fd, &part, 1, offset);
}

std::string tagKey(std::string_view name) {
  std::string key(kTagNameLength, '\0');
  for (std::size_t i = 0; i < name.size() && i < key.size(); ++i)
    key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  return key;
}

TagHeader fileHeader() {
  TagHeader header;
  header.root = kTagListRoot;
  header.keyLength = kTagNameLength;
  header.options = kOptionCompact | kOptionCompound | kOptionStructural;
  return header;
}

// A file time a bag does not know (see Bag::keepPages).
constexpr std::int64_t kUnknownTime = INT64_MIN;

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

// The pages of the files closed in this process, the latest closed last.
class KeptFiles {
 public:
  void keep(std::unique_ptr<KeptPages> pages) {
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
  std::unique_ptr<KeptPages> take(std::uint64_t device, std::uint64_t inode) {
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
  void clear() {
    std::list<std::unique_ptr<KeptPages>> gone;
    std::lock_guard<std::mutex> hold(mutex_);
    gone.swap(kept_);
    bytes_ = 0;
  }
  std::size_t bytes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return bytes_;
  }

 private:
  std::mutex mutex_;
  std::list<std::unique_ptr<KeptPages>> kept_;
  std::size_t bytes_ = 0;
};

// Never destroyed: bags that static objects own close after static
// destruction began.
KeptFiles& keptFiles() {
  static KeptFiles* files = new KeptFiles;
  return *files;
}

// Where a new file's change counter starts.
std::uint32_t firstChangeCounter() {
  std::random_device random;
  return static_cast<std::uint32_t>(random());
}

}  // namespace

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

// The bytes a decoded page holds, the room of its entries included.
void PageCache::measure(Slot& slot) {
  const Node& node = *slot.node;
  const std::size_t held = sizeof(Node) + node.entryBytes() + node.encoded.page.capacity() +
                           node.encoded.keyStarts.capacity() * sizeof(std::uint16_t) +
                           4 * kAllocationOverhead;
  bytes_ = bytes_ - slot.use.bytes + held;
  slot.use.bytes = static_cast<std::uint32_t>(held);
}

Node* PageCache::use(std::uint32_t offset, std::uint64_t tick) {
  Slot* slot = slotOf(offset);
  if (!slot) return nullptr;
  slot->use.tick = tick;
  // Only a change or an encode makes a node grow.
  if (slot->use.changed) measure(*slot);
  return slot->node.get();
}

Node* PageCache::put(std::unique_ptr<Node> node, std::uint64_t tick) {
  Slot& slot = slots_.make(node->offset);
  if (!slot.node) ++size_;
  slot.node = std::move(node);
  slot.use.tick = tick;
  slot.use.changed = false;
  measure(slot);
  return slot.node.get();
}

void PageCache::erase(std::uint32_t offset) {
  Slot* slot = slotOf(offset);
  if (!slot) return;
  slot->node.reset();
  bytes_ -= slot->use.bytes;
  slot->use = {};
  --size_;
}

bool PageCache::changing(std::uint32_t offset) {
  Slot* slot = slotOf(offset);
  if (!slot || slot->use.changed) return false;
  slot->use.changed = true;
  return true;
}

void PageCache::written(std::uint32_t offset) {
  Slot* slot = slotOf(offset);
  if (!slot) return;
  slot->use.changed = false;
  measure(*slot);
}

void PageCache::candidates(std::vector<EvictionCandidate>& out) {
  slots_.forEach([&](std::uint32_t offset, Slot& slot) {
    if (!slot.node) return;
    if (slot.use.changed)
      measure(slot);
    else
      out.push_back({slot.use.tick, offset, slot.use.bytes, false});
  });
}

void ReadAheadPages::put(std::uint32_t offset, std::shared_ptr<const std::uint8_t[]> read,
                         const std::uint8_t* bytes, std::uint64_t tick) {
  Page& page = slots_.make(offset);
  if (!page.bytes) ++size_;
  page = {std::move(read), bytes, tick};
}

void ReadAheadPages::candidates(std::vector<EvictionCandidate>& out) {
  if (size_ == 0) return;
  slots_.forEach([&](std::uint32_t offset, Page& page) {
    if (page.bytes) out.push_back({page.tick, offset, kBytesPerPage, true});
  });
}

void ReadAheadPages::erase(std::uint32_t offset) {
  Page* page = offset % kPageSize == 0 ? slots_.find(offset) : nullptr;
  if (!page || !page->bytes) return;
  *page = {};
  --size_;
}

Bag::~Bag() {
  if (keptForSpan_) ReadSpan::forget(this);
  if (fd_ >= 0) {
    const bool written = flush().ok();  // nobody left to tell: see sync()
    if (lockDepth_ > 0 && !exclusiveUse_) releaseLock();
    if (written) keepPages();
    ::close(fd_);
  }
}

void Bag::takeStamp(const struct stat& st) {
  stamp_.device = static_cast<std::uint64_t>(st.st_dev);
  stamp_.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp_.size = static_cast<std::uint64_t>(st.st_size);
  stamp_.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp_.changed = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stampKnown_ = true;
}

// Only pages that are the file as its counter stands: every change written
// (its header with the counter last), none held unsure. With them go the
// file's stamps as the bag last saw them, so that a file written behind the
// counter's back (a damage, a copy over it) does not get them. A bag whose
// last act was a write of its own does not know the times that write set
// (a look would cost a call at every close): its pages go with the file's
// identity and size alone, and the counter.
void Bag::keepPages() {
  if (heldUnsure_ || changed_ || !dirty_.empty() || !freed_.empty() || !dirtyHeaders_.empty() || writing_ ||
      cache_.empty() || settings().closedIndexCacheBytes == 0)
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

Status Bag::create(const std::string& path, KeyTypeOf keyTypeOf, std::unique_ptr<Bag>& out) {
  std::unique_ptr<Bag> bag(new Bag());
  bag->path_ = path;
  bag->keyTypeOf_ = std::move(keyTypeOf);
  bag->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (bag->fd_ < 0) return ioError("cannot create " + path);
  io::opened(bag->fd_);
  struct stat st;
  io::noteStat(bag->fd_);
  if (::fstat(bag->fd_, &st) != 0) return ioError("index stat");
  bag->takeStamp(st);
  bag->changeCounter_ = firstChangeCounter();
  bag->exclusiveUse_ = true;  // nobody else can know the new file yet
  if (Status s = bag->clear(); !s.ok()) return s;
  bag->exclusiveUse_ = false;
  out = std::move(bag);
  return {};
}

Status Bag::open(const std::string& path, bool readOnly, KeyTypeOf keyTypeOf, std::unique_ptr<Bag>& out) {
  std::unique_ptr<Bag> bag(new Bag());
  bag->path_ = path;
  bag->keyTypeOf_ = std::move(keyTypeOf);
  bag->readOnly_ = readOnly;
  bag->fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (bag->fd_ < 0 && !readOnly && (errno == EACCES || errno == EROFS)) {
    bag->readOnly_ = true;
    bag->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (bag->fd_ < 0) {
    if (errno == ENOENT) return Status(StatusCode::NotFound, QString::fromStdString("no file " + path));
    return ioError("cannot open " + path);
  }
  io::opened(bag->fd_);
  // The lock without the look at the change counter: the tags are read
  // here, once.
  if (Status s = bag->takeLock(F_RDLCK); !s.ok()) return s;
  bag->lockDepth_ = 1;
  bag->opening_ = true;
  Status s = bag->loadTags(kOpeningRead);
  if (s.ok()) bag->rootsRead_ = bag->readRoots();
  bag->opening_ = false;
  bag->dropOpeningReads();
  bag->unlockShared();
  if (!s.ok()) return s;
  out = std::move(bag);
  return {};
}

void Bag::keepOpeningRead(std::shared_ptr<const std::uint8_t[]> bytes, std::uint32_t offset, std::size_t size) {
  for (std::uint32_t at = offset; at + kPageSize <= offset + size; at += kPageSize)
    if (at >= kTagHeaderSize && heldNowhere(at))
      readAhead_.put(at, bytes, bytes.get() + (at - offset), clock_);
  openingReads_.push_back({std::move(bytes), offset, size});
}

// A page read alone would have come with the pages around it (see readRun
// and readRoots): the open keeps those after the tag list and before each
// root, as reading them one by one would have, and drops the rest.
void Bag::dropOpeningReads() {
  const std::uint32_t list = tagList_ ? tagList_->header().root : kNoPage;
  const auto readWith = [&](std::uint32_t at) {
    if (list != kNoPage && at > list && at < list + kPagesReadTogether * kPageSize) return true;
    return std::any_of(tags_.begin(), tags_.end(), [at](const auto& tag) {
      const std::uint32_t root = tag->header().root;
      return root != kNoPage && at < root && at + kMostPagesReadTogether * kPageSize > root;
    });
  };
  for (const OpeningRead& read : openingReads_)
    for (std::uint32_t at = read.offset; at + kPageSize <= read.offset + read.size; at += kPageSize)
      if (readAhead_.find(at) == read.bytes.get() + (at - read.offset) && !readWith(at)) readAhead_.erase(at);
  openingReads_.clear();
}

// Each root comes with the pages before it rather than after: a tag built
// whole lays out its leaves, then each level of its interior nodes, the
// root last, so that the levels nearest the root, which every seek and
// change passes through, come in the same read.
Status Bag::readRoots() {
  const auto pagesBefore = [this](std::uint32_t offset) {
    std::uint32_t pages = 0;
    for (std::uint32_t at = offset - kPageSize;
         pages + 1 < kMostPagesReadTogether && at < offset && validOffset(at, kPageSize) && heldNowhere(at);
         at -= kPageSize)
      ++pages;
    return pages;
  };
  for (const auto& tag : tags_) {
    const Node* root = nullptr;
    readBefore_ = pagesBefore(tag->header().root);
    readAfter_ = 1;
    Status s = readNode(tag->header().root, tag->keyLength(), tag->fill(), root);
    readBefore_ = readAfter_ = 0;
    if (!s.ok()) return s;
  }
  return {};
}

Tag* Bag::tag(int orderNumber) const {
  if (orderNumber < 1 || orderNumber > tagCount()) return nullptr;
  return tags_[orderNumber - 1].get();
}

int Bag::orderOf(std::string_view name) const {
  const std::string key = tagKey(name);
  for (int i = 0; i < tagCount(); ++i)
    if (tagKey(tags_[i]->name()) == key) return i + 1;
  return 0;
}

bool Bag::validOffset(std::uint32_t offset, std::uint32_t size) const {
  return offset != kNoPage && offset % kPageSize == 0 && offset >= kTagListRoot &&
         std::uint64_t(offset) + size <= fileEnd_;
}

// A tag header, from the pages read ahead with the tag list when they hold it.
Status Bag::readHeaderAt(std::uint32_t offset, TagHeader& header) {
  for (const auto& [at, kept] : keptHeaders_)
    if (at == offset) {
      header = kept;
      return {};
    }
  std::uint8_t data[kTagHeaderSize];
  const std::uint8_t* first = readAhead_.find(offset);
  const std::uint8_t* second = readAhead_.find(offset + kPageSize);
  // Where the root of the tag before mostly lies, after its interior
  // levels (see readRoots).
  const std::uint32_t before =
      offset >= kTagListRoot + kPageSize
          ? std::min<std::uint32_t>(kMostPagesReadTogether, (offset - kTagListRoot) / kPageSize)
          : 0;
  const std::uint32_t from = offset - before * kPageSize;
  const std::size_t window =
      before > 0 && fileEnd_ > from
          ? std::min<std::size_t>(std::size_t(before) * kPageSize + kTagHeaderSize, fileEnd_ - from)
          : 0;
  if (first && second) {
    std::memcpy(data, first, kPageSize);
    std::memcpy(data + kPageSize, second, kPageSize);
  } else if (opening_ && window >= std::size_t(before) * kPageSize + kTagHeaderSize) {
    // An index built here writes a tag's root just before the next tag's
    // header, its interior levels before that: at the open one read brings
    // the header with them, the pages the root's own read would bring (see
    // readRoots). Elsewhere the root is read as any page.
    auto read = std::make_shared_for_overwrite<std::uint8_t[]>(window);
    std::size_t got = 0;
    if (Status s = readUpTo(fd_, read.get(), window, from, got); !s.ok()) return s;
    if (got < std::size_t(before) * kPageSize + kTagHeaderSize)
      return corrupt("index tag header past the end of " + path_);
    std::memcpy(data, read.get() + std::size_t(before) * kPageSize, sizeof data);
    keepOpeningRead(read, from, got);
  } else if (Status s = readExactly(fd_, data, sizeof data, offset); !s.ok()) {
    return s;
  }
  return decodeTagHeader(data, header);
}

// Reads the file header and every tag header. Tag objects of tags that are
// still there are updated in place, so pointers to them stay valid.
Status Bag::loadTags(std::size_t headerRead) {
  struct stat st;
  io::noteStat(fd_);
  if (::fstat(fd_, &st) != 0) return ioError("index stat");
  if (st.st_size < kTagHeaderSize + kPageSize) return corrupt("index file too short: " + path_);
  fileEnd_ = static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFE00) / kPageSize * kPageSize);
  fileEndWritten_ = fileEnd_;
  // The file header with the journal in it, and the pages after it asked for.
  const std::size_t reading = std::max<std::size_t>(kTagHeaderSize, std::min<std::size_t>(headerRead, fileEnd_));
  auto read = std::make_shared_for_overwrite<std::uint8_t[]>(reading);
  std::size_t got = 0;
  if (Status s = readUpTo(fd_, read.get(), reading, 0, got); !s.ok()) return s;
  if (got < std::size_t(kTagHeaderSize)) return corrupt("index file too short: " + path_);
  const std::uint8_t* data = read.get();
  TagHeader header;
  if (Status s = decodeTagHeader(data, header); !s.ok()) return s;
  if (header.keyLength != kTagNameLength || !validOffset(header.root, kPageSize))
    return corrupt("damaged index file header: " + path_);
  changeCounter_ = header.changeCounter;
  freeHead_ = header.freeList;
  decodeJournal(data + kJournalOffset);
  takeStamp(st);
  if (cache_.empty() && readAhead_.size() == 0) adoptKeptPages();
  // The pages read with the header, where this bag holds none of its own.
  if (got > std::size_t(kTagHeaderSize)) keepOpeningRead(read, 0, got);
  struct HeadersTaken {
    Bag& bag;
    ~HeadersTaken() {
      bag.keptHeaders_.clear();
      bag.keptFills_.clear();
    }
  } headersTaken{*this};
  if (freeHead_ != 0 && !validOffset(freeHead_, kPageSize))
    freeHead_ = 0;  // lose the free pages, not the index
  if (!tagList_)
    tagList_ = std::make_unique<Tag>(*this, "", 0, header, KeyType::Numeric);
  else
    tagList_->header_ = header;
  tagList_->fill_ = kTagListFill;
  tagList_->dropFinger();

  std::vector<std::pair<std::string, std::uint32_t>> entries;
  if (Status s = tagList_->readAll(entries); !s.ok()) return s;
  std::vector<std::unique_ptr<Tag>> tags;
  for (const auto& entry : entries) {
    const std::string& key = entry.first;
    const std::uint32_t offset = entry.second;
    if (!validOffset(offset, kTagHeaderSize)) return corrupt("damaged index tag list: " + path_);
    TagHeader tagHeader;
    if (Status s = readHeaderAt(offset, tagHeader); !s.ok()) return s;
    if (!validOffset(tagHeader.root, kPageSize)) return corrupt("damaged index tag header: " + path_);
    std::string name = key.substr(0, key.find_first_of(std::string_view("\0 ", 2)));
    auto existing = std::find_if(tags_.begin(), tags_.end(), [&](const std::unique_ptr<Tag>& t) {
      return t && t->headerOffset() == offset;
    });
    if (existing != tags_.end()) {
      (*existing)->header_ = tagHeader;
      (*existing)->dropFinger();
      tags.push_back(std::move(*existing));
    } else {
      const KeyType type = keyTypeOf_ ? keyTypeOf_(tagHeader.keyExpression) : KeyType::Character;
      tags.push_back(std::make_unique<Tag>(*this, name, offset, tagHeader, type));
    }
  }
  std::sort(tags.begin(), tags.end(),
            [](const auto& a, const auto& b) { return a->headerOffset() < b->headerOffset(); });
  for (std::size_t i = 1; i < tags.size(); ++i)
    if (tags[i]->headerOffset() == tags[i - 1]->headerOffset())
      return corrupt("damaged index tag list: " + path_);
  for (auto& old : tags_)
    if (old) {
      old->header_.root = kNoPage;
      old->dropFinger();
      retired_.push_back(std::move(old));
    }
  tags_ = std::move(tags);
  // Pages decoded by a bag that tells a tag's key type otherwise (its fill
  // byte) would not decode the same here.
  for (const auto& [offset, fill] : keptFills_) {
    const int order = orderAt(offset);
    if (order == 0 || tags_[order - 1]->fill() == fill) continue;
    cache_.clear();
    foreignInterior_.clear();
    pagesLeft();
    break;
  }
  return {};
}

int Bag::orderAt(std::uint32_t headerOffset) const {
  for (int i = 0; i < tagCount(); ++i)
    if (tags_[i]->headerOffset() == headerOffset) return i + 1;
  return 0;
}

void Bag::dropCache() {
  cache_.clear();
  readAhead_.clear();
  foreignInterior_.clear();
  heldUnsure_ = false;
  dirty_.clear();
  freed_.clear();
  trimmedTo_ = 0;
  dirtyHeaders_.clear();
  pagesLeft();
}

// Keeps the cache within its budget: past it, the pages used least
// recently go (decoded or read ahead alike) until it is back at seven
// eighths of the budget. The roots and the pages near them, which every
// read and change visits, stay. Pages changed and not written yet stay
// whatever they hold. Only between two operations (a lock taken, a read
// from the cache begun), where no cursor into the cache is in use; a
// cursor kept across operations sees the generation moved.
void Bag::trimCache() {
  const std::size_t budget = settings().indexCacheBytes;
  // Changed pages past the budget (a long change in exclusive use) cannot
  // go: the next look waits until the cache has grown by another eighth.
  if (cacheBytes() <= std::max(budget, trimmedTo_ + budget / 8)) return;
  evictDownTo(budget / 8 * kTrimmedToEighths);
}

// The pages used least recently go until the cache holds `target` bytes or
// only changed pages are left.
void Bag::evictDownTo(std::size_t target) {
  std::vector<EvictionCandidate>& candidates = evictionCandidates_;
  candidates.clear();
  cache_.candidates(candidates);
  readAhead_.candidates(candidates);
  std::size_t held = cacheBytes();
  // Changed pages (a long change in exclusive use keeps them all) leave the
  // most recently used others a quarter of the budget beside them: the
  // interior nodes that every change descends through, and the neighbours
  // read with a leaf, would otherwise all go at each trim and be read again.
  std::size_t unchanged = 0;
  std::uint64_t oldest = UINT64_MAX, newest = 0;
  for (const EvictionCandidate& candidate : candidates) {
    unchanged += candidate.bytes;
    oldest = std::min(oldest, candidate.tick);
    newest = std::max(newest, candidate.tick);
  }
  if (const std::size_t changed = held - std::min(held, unchanged); changed > 0)
    target = std::max(target, changed + settings().indexCacheBytes / 4);
  if (held > target && !candidates.empty()) {
    // The oldest pages go first, found without sorting them all: the
    // candidates fall into spans of ticks, the spans wholly older than the
    // bytes to free go, and only the span where the freeing ends is sorted.
    constexpr std::size_t kSpans = 1024;
    const std::uint64_t width = (newest - oldest) / kSpans + 1;
    const auto spanOf = [&](const EvictionCandidate& c) { return std::size_t((c.tick - oldest) / width); };
    std::array<std::size_t, kSpans> spanBytes{};
    for (const EvictionCandidate& candidate : candidates) spanBytes[spanOf(candidate)] += candidate.bytes;
    std::size_t last = 0, freed = 0;
    for (; last < kSpans; ++last) {
      if (freed + spanBytes[last] >= held - target) break;
      freed += spanBytes[last];
    }
    const auto firstKept = std::partition(candidates.begin(), candidates.end(),
                                          [&](const EvictionCandidate& c) { return spanOf(c) <= last; });
    const auto lastSpan = std::partition(candidates.begin(), firstKept,
                                         [&](const EvictionCandidate& c) { return spanOf(c) < last; });
    std::sort(lastSpan, firstKept,
              [](const EvictionCandidate& a, const EvictionCandidate& b) { return a.tick < b.tick; });
    for (auto it = candidates.begin(); it != firstKept && held > target; ++it) {
      held -= it->bytes;
      if (it->packed) {
        readAhead_.erase(it->offset);
      } else {
        cache_.erase(it->offset);
        if (!foreignInterior_.empty()) foreignInterior_.erase(it->offset);
      }
    }
  }
  trimmedTo_ = held;
  pagesLeft();
}

Status Bag::takeLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kIndexLockOffset);
  lock.l_len = 1;
  for (;;) {
    io::noteLock(fd_);
    if (::fcntl(fd_, F_OFD_SETLKW, &lock) == 0) break;
    if (errno == EINTR) continue;
    // Read-only media: no locks to take, nobody can write either.
    if (readOnly_ && (errno == EBADF || errno == EINVAL || errno == ENOLCK)) return {};
    return Status(StatusCode::Locked,
                  QStringLiteral("index lock: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
  }
  return {};
}

void Bag::releaseLock() {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kIndexLockOffset);
  lock.l_len = 1;
  io::noteUnlock(fd_);
  ::fcntl(fd_, F_OFD_SETLK, &lock);
}

// Compares the change counter with the one seen last; when another writer
// moved it, the cached pages and tag headers are stale. The journal comes in
// the same read (it lies in the same header): whether it is empty tells the
// reads from the cache whether they may read a page they lack; with
// `journal` its records are taken too.
Status Bag::refreshIfChanged(bool journal) {
  std::uint8_t header[kJournalOffset + kJournalSize];
  if (Status s = readExactly(fd_, header, sizeof header, 0); !s.ok()) return s;
  if (readLe32(header + kHeaderCounter) != changeCounter_) {
    dropCache();
    return loadTags();  // reads the journal too
  }
  trimCache();
  if (journal)
    decodeJournal(header + kJournalOffset);
  else
    noteJournalOnFile(header + kJournalOffset);
  return {};
}

void Bag::noteJournalOnFile(const std::uint8_t* journal) {
  journalEmptyOnFile_ = cdx::decodeJournal(journal).empty();
}

Status Bag::lockShared() {
  if (lockDepth_++ > 0) return {};
  if (exclusiveUse_) {
    trimCache();
    return {};
  }
  if (Status s = takeLock(F_RDLCK); !s.ok()) {
    lockDepth_ = 0;
    return s;
  }
  if (Status s = refreshIfChanged(); !s.ok()) {
    unlockShared();
    return s;
  }
  return {};
}

void Bag::unlockShared() {
  if (lockDepth_ == 0 || --lockDepth_ > 0 || exclusiveUse_) return;
  if (ReadSpan::open()) {
    // Kept to the span's end, as a hold: the next read needs no lock and
    // no look at the counter.
    lockDepth_ = 1;
    holding_ = true;
    if (!keptForSpan_) ReadSpan::keep(this, [this] { giveKeptBack(); });
    keptForSpan_ = true;
    return;
  }
  releaseLock();
}

void Bag::giveKeptBack() {
  if (!keptForSpan_) return;
  keptForSpan_ = false;
  ReadSpan::forget(this);
  dropHold();
}

void Bag::dropHold() {
  if (!holding_) return;
  holding_ = false;
  // A read under way gives the lock back at its end.
  if (--lockDepth_ == 0 && !exclusiveUse_) releaseLock();
}

Status Bag::holdShared() {
  if (holding_) return {};
  if (Status s = lockShared(); !s.ok()) return s;
  holding_ = true;
  return {};
}

void Bag::releaseHold() {
  if (!holding_) return;
  holding_ = false;
  unlockShared();
}

bool Bag::beginCachedRead() {
  if (lockDepth_ > 0 || exclusiveUse_ || cache_.empty() || changed_) return false;
  trimCache();
  cachedRead_ = true;
  cacheMissed_ = false;
  unverified_.clear();
  return true;
}

// The counter and the journal are read after the read, in one call. Pages
// from the cache hold when the counter did not move; pages read from the
// file hold when, besides, the journal is empty: a writer whose pages they
// might be shows its change there from before its first page until the
// header that moves the counter. A read that could not take a page is done
// again under the lock, which reads the header anyway.
bool Bag::endCachedRead() {
  cachedRead_ = false;
  if (cacheMissed_) {
    dropUnverified();
    return false;
  }
  std::uint8_t header[kJournalOffset + kJournalSize - kHeaderCounter];
  if (!readExactly(fd_, header, sizeof header, kHeaderCounter).ok()) {
    dropUnverified();
    return false;
  }
  const bool unmoved = readLe32(header) == changeCounter_;
  noteJournalOnFile(header + (kJournalOffset - kHeaderCounter));
  if (unverified_.empty()) return unmoved;
  if (unmoved && journalEmptyOnFile_) {
    unverified_.clear();
    return true;
  }
  dropUnverified();
  return false;
}

void Bag::dropUnverified() {
  if (unverified_.empty()) return;
  for (const std::uint32_t offset : unverified_) {
    cache_.erase(offset);
    readAhead_.erase(offset);
    if (!foreignInterior_.empty()) foreignInterior_.erase(offset);
  }
  unverified_.clear();
  pagesLeft();
}

// A page the cache lacks, asked for by a read without the lock.
Status Bag::missedInCachedRead() {
  cacheMissed_ = true;
  return Status(StatusCode::Locked, QStringLiteral("index page not in the cache"));
}

Status Bag::lockExclusive() {
  if (readOnly_) return Status(StatusCode::ReadOnly, QStringLiteral("index opened read-only"));
  // Another bag of this file here may keep its shared lock for a span.
  ReadSpan::giveWay();
  // A walk's hold is no read in progress: it gives way to the write.
  if (holding_ && lockDepth_ == 1) dropHold();
  if (lockDepth_ > 0) {
    // Nested inside our own write (a read inside it is fine; upgrading a read is not).
    if (!exclusiveUse_ && !writing_)
      return Status(StatusCode::InvalidArgument, QStringLiteral("index lock upgrade"));
    ++lockDepth_;
    return {};
  }
  lockDepth_ = 1;
  writing_ = true;
  if (exclusiveUse_) trimCache();
  if (!exclusiveUse_) {
    if (Status s = takeLock(F_WRLCK); !s.ok()) {
      lockDepth_ = 0;
      writing_ = false;
      return s;
    }
    // The journal changes without the counter: read it every time.
    Status s = refreshIfChanged(true);
    if (!s.ok()) {
      lockDepth_ = 0;
      writing_ = false;
      releaseLock();
      return s;
    }
  }
  return {};
}

Status Bag::unlockExclusive() {
  if (lockDepth_ == 0) return {};
  if (--lockDepth_ > 0) return {};
  writing_ = false;
  if (exclusiveUse_) return {};  // nobody else reads: pages are written by sync() or on close
  Status s = flush();
  if (s.ok() && journalDirty_) s = writeJournal();
  releaseLock();
  return s;
}

void Bag::decodeJournal(const std::uint8_t* data) {
  Journal journal = cdx::decodeJournal(data);
  journalEmptyOnFile_ = journal.empty();
  inDoubt_ = std::move(journal.records);
  wholeInDoubt_ = journal.wholeInDoubt;
  journalDirty_ = false;
}

void Bag::encodeJournal(std::uint8_t* out, bool atWork) const {
  cdx::encodeJournal(wholeInDoubt() || atWork, inDoubt_, out);
}

// The file header with the change counter moved and the journal.
void Bag::encodeFileHeader(std::uint8_t* out, bool atWork) {
  TagHeader file = tagList_->header();
  file.freeList = freeHead_;
  file.changeCounter = ++changeCounter_;
  encodeTagHeader(file, out);
  encodeJournal(out + kJournalOffset, atWork);
}

// The journal goes out with the change counter moved, in one write of the
// file header from the counter to the journal's end: a writer that dies
// after its note, with some of its pages written and the header not, has
// still told every other process that its cached pages may be stale.
Status Bag::writeJournal(bool atWork) {
  std::uint8_t header[kTagHeaderSize];
  encodeFileHeader(header, atWork);
  journalDirty_ = false;
  stampKnown_ = false;
  constexpr std::size_t kFrom = kHeaderCounter, kTo = kJournalOffset + kJournalSize;
  journalEmptyOnFile_ = false;  // unknown when the write fails
  Status s = writeExactly(fd_, header + kFrom, kTo - kFrom, kFrom);
  if (s.ok()) journalEmptyOnFile_ = !atWork && journalEmpty();
  return s;
}

Status Bag::noteInDoubt(std::uint32_t recno, bool* already) {
  if (already) *already = false;
  if (readOnly_) return Status(StatusCode::ReadOnly, QStringLiteral("index opened read-only"));
  if (exclusiveUse_) {
    if (exclusiveDirty_) return {};
    exclusiveDirty_ = true;
    return writeJournal();
  }
  if (Status s = lockExclusive(); !s.ok()) return s;
  const bool added = addInDoubt(recno);
  if (already) *already = !added;
  return unlockExclusive();
}

Status Bag::noteInDoubtHeld(std::uint32_t recno, bool* already) {
  if (exclusiveUse_ || !writing_) return noteInDoubt(recno, already);
  const bool added = addInDoubt(recno);
  if (already) *already = !added;
  return journalDirty_ ? writeJournal() : Status();
}

Status Bag::noteInDoubtHeld(std::span<const std::uint32_t> recnos, std::vector<bool>& already) {
  already.clear();
  if (exclusiveUse_ || !writing_) {
    for (const std::uint32_t recno : recnos) {
      bool was = false;
      if (Status s = noteInDoubt(recno, &was); !s.ok()) return s;
      already.push_back(was);
    }
    return {};
  }
  for (const std::uint32_t recno : recnos) already.push_back(!addInDoubt(recno));
  return journalDirty_ ? writeJournal() : Status();
}

bool Bag::addInDoubt(std::uint32_t recno) {
  if (std::find(inDoubt_.begin(), inDoubt_.end(), recno) != inDoubt_.end()) return false;
  // More writers midway than slots: only a rebuild can vouch for the bag then.
  if (inDoubt_.size() < kJournalSlots)
    inDoubt_.push_back(recno);
  else
    wholeInDoubt_ = true;
  journalDirty_ = true;
  return true;
}

void Bag::clearInDoubt(std::uint32_t recno) {
  auto it = std::find(inDoubt_.begin(), inDoubt_.end(), recno);
  if (it == inDoubt_.end()) return;
  inDoubt_.erase(it);
  journalDirty_ = true;
}

void Bag::clearJournal() {
  if (inDoubt_.empty() && !wholeInDoubt()) return;
  inDoubt_.clear();
  wholeInDoubt_ = false;
  exclusiveDirty_ = false;
  journalDirty_ = true;
  changed_ = true;  // an exclusive bag writes it with its pages
}

Status Bag::sync() {
  return flush();
}

// The changed pages, freed pages and tag headers encoded into flushBytes_,
// as pieces by offset (of two for the same offset the later one holds).
Status Bag::encodeChanges() {
  Status result;
  // Everything but the file header, by offset; pages that lie next to each
  // other, or a few apart over pages held as they are (see bridge below),
  // go out in one write. The pieces are encoded into one buffer; of two for
  // the same offset the later one holds.
  using Piece = FlushPiece;
  std::vector<Piece>& pieces = flushPieces_;
  std::vector<std::uint8_t>& bytes = flushBytes_;
  pieces.clear();
  bytes.clear();
  pieces.reserve(dirty_.size() + freed_.size() + dirtyHeaders_.size());
  bytes.reserve((dirty_.size() + freed_.size()) * kPageSize + dirtyHeaders_.size() * kTagHeaderSize);
  auto add = [&](std::uint32_t offset, std::size_t size) {
    pieces.push_back({offset, bytes.size(), size});
    bytes.resize(bytes.size() + size);
    return bytes.data() + pieces.back().at;
  };
  // In file order, so that pages side by side lie side by side here too.
  std::sort(dirty_.begin(), dirty_.end());
  dirty_.erase(std::unique(dirty_.begin(), dirty_.end()), dirty_.end());
  for (std::uint32_t offset : dirty_) {
    Node* cached = cache_.find(offset);
    if (!cached) continue;
    // A shared bag writes the same pages again and again (the ends of the
    // orders that appends reach): they keep their encoding for the next time.
    Node& node = *cached;
    if (!encodeNode(node, node.fill, add(offset, kPageSize), !exclusiveUse_)) {
      result = corrupt("index page overflow at " + std::to_string(offset));
      bytes.resize(pieces.back().at);
      pieces.pop_back();
    } else if (!node.isLeaf()) {
      if (!foreignInterior_.empty()) foreignInterior_.erase(offset);
    } else if (exclusiveUse_) {
      node.encoded.page.clear();  // an older page than the one written
    }
    cache_.written(offset);
  }
  dirty_.clear();
  trimmedTo_ = 0;  // every page may go again
  for (auto& [offset, next] : freed_) {
    std::uint8_t* page = add(offset, kPageSize);
    writeLe16(page + kNodeAttributes, kFreePageMark);
    writeLe32(page + kNodeLeft, next);
  }
  freed_.clear();
  for (std::uint32_t offset : dirtyHeaders_) {
    auto it = std::find_if(tags_.begin(), tags_.end(),
                           [&](const std::unique_ptr<Tag>& t) { return t->headerOffset() == offset; });
    if (it == tags_.end()) continue;
    encodeTagHeader((*it)->header(), add(offset, kTagHeaderSize));
    readAhead_.erase(offset);
    readAhead_.erase(offset + kPageSize);
  }
  dirtyHeaders_.clear();
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.at < b.at;
  });
  return result;
}

// Whether the encoded pieces cover the pages added at the end whole.
bool Bag::newRoomCovered() const {
  std::uint64_t covered = fileEndWritten_;
  for (const FlushPiece& piece : flushPieces_) {
    if (piece.offset + piece.size <= covered) continue;
    if (piece.offset > covered) return false;
    covered = piece.offset + piece.size;
  }
  return covered >= fileEnd_;
}

// The encoded pieces from offset `from` to `to` written in runs, each in
// one write; the last failure.
Status Bag::writeChanges(std::uint64_t from, std::uint64_t to) {
  using Piece = FlushPiece;
  const std::vector<Piece>& pieces = flushPieces_;
  std::vector<std::uint8_t>& bytes = flushBytes_;
  Status result;
  // A run: what goes out in one write, as the parts that make it (from
  // `bytes`, or held pages where the bag keeps them), each part as long as
  // the memory behind it goes on.
  using Part = FlushPart;
  std::vector<Part>& run = flushRun_;
  std::vector<iovec>& parts = flushParts_;
  run.clear();
  std::uint64_t runStart = 0, runSize = 0;
  auto append = [&](const std::uint8_t* held, std::size_t at, std::size_t size) {
    const Part* last = run.empty() ? nullptr : &run.back();
    if (last &&
        (held ? last->held && last->held + last->size == held : !last->held && last->at + last->size == at))
      run.back().size += size;
    else
      run.push_back({held, at, size});
    runSize += size;
  };
  // Interior nodes that a run writes as they are get encoded into pages of
  // their own, which stay in place while the run grows (`bytes` growing
  // would copy it whole).
  std::deque<std::array<std::uint8_t, kPageSize>> bridged;
  constexpr std::size_t kLongestRun = 1 << 20;
  auto writeRun = [&] {
    if (run.empty()) return;
    parts.clear();
    for (const Part& part : run)
      parts.push_back({const_cast<std::uint8_t*>(part.held ? part.held : bytes.data() + part.at), part.size});
    if (Status s = writeParts(fd_, parts.data(), parts.size(), runStart); !s.ok()) result = s;
    run.clear();
    runSize = 0;
    bridged.clear();
    writeCheckpoint("index: a run of pages written");
  };
  // The run reaches up to `to` over unchanged pages when the bag holds
  // every one of them as the file has it: they are written as they are.
  std::uint8_t encoded[kLongestGap][kPageSize];
  auto bridge = [&](std::uint64_t to) {
    const std::uint64_t from = runStart + runSize;
    if (from > to || (to - from) / kPageSize > kLongestGap) return false;
    const std::size_t count = (to - from) / kPageSize;
    const std::uint8_t* held[kLongestGap];
    for (std::size_t i = 0; i < count; ++i)
      if (!(held[i] = heldPage(static_cast<std::uint32_t>(from + i * kPageSize), encoded[i]))) return false;
    for (std::size_t i = 0; i < count; ++i) {
      // Pages that bridge a write are used by it: they stay among the pages
      // used last while changes around them go on, each then written in one call.
      const auto at = static_cast<std::uint32_t>(from + i * kPageSize);
      if (!cache_.use(at, ++clock_)) readAhead_.touch(at, clock_);
      if (held[i] == encoded[i]) {  // an interior node
        std::memcpy(bridged.emplace_back().data(), held[i], kPageSize);
        append(bridged.back().data(), 0, kPageSize);
      } else {
        append(held[i], 0, kPageSize);
      }
    }
    return true;
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (i + 1 < pieces.size() && pieces[i + 1].offset == piece.offset) continue;
    if (piece.offset < from || piece.offset >= to) continue;
    if (run.empty() || runSize >= kLongestRun || run.size() >= IOV_MAX || !bridge(piece.offset)) {
      writeRun();
      runStart = piece.offset;
    }
    append(nullptr, piece.at, piece.size);
  }
  writeRun();
  return result;
}

Status Bag::flush() {
  // An exclusive bag marked in doubt is written even when no page changed,
  // or the mark would outlive a clean close.
  if (!changed_ && !(exclusiveUse_ && exclusiveDirty_)) return {};
  changed_ = false;
  stampKnown_ = false;
  Status result = encodeChanges();
  // The pages added at the end go out first: a full disc (or a file-size
  // limit) then refuses the change before any page the file had is
  // written, not a header that names a page never written. No page on the
  // file leads to them yet, so no reader meets them. The file keeps the
  // bag as it was (what reached its end is cut off again) and the change's
  // records in doubt in its journal; what is kept here of the change goes,
  // and the file is read anew. Pages that do not cover the new room whole
  // (a page that would not encode) have its room had first instead.
  const std::uint32_t formerEnd = fileEndWritten_;
  if (fileEnd_ > fileEndWritten_) {
    Status room;
    if (newRoomCovered()) {
      room = writeChanges(fileEndWritten_, fileEnd_);
    } else {
      io::noteWrite(fd_, 0);
      if (const int error = ::posix_fallocate(fd_, fileEndWritten_, fileEnd_ - fileEndWritten_); error != 0) {
        errno = error;
        room = ioError("index room");
      }
    }
    if (!room.ok()) {
      io::noteWrite(fd_, 0);
      (void)!::ftruncate(fd_, fileEndWritten_);
      dropCache();
      if (Status s = loadTags(); !s.ok()) return s;
      return Status(room.code(), QString::fromStdString(path_) + QStringLiteral(": ") + room.message());
    }
    fileEndWritten_ = fileEnd_;
  }
  // Pages go out only while the journal on the file shows a change at
  // work, so that a read from the cache that meets one of them knows it
  // (see endCachedRead). A change of noted records shows it since its note;
  // any other (a tag built or removed, a key of a custom order) marks the
  // whole bag in doubt until the header below, and a writer that dies
  // midway leaves the mark for the next opener.
  const bool pages = !flushPieces_.empty();
  bool marked = true;
  if (pages && !exclusiveUse_ && journalEmptyOnFile_) {
    if (Status s = writeJournal(true); !s.ok()) {
      result = s;
      marked = false;
    } else {
      writeCheckpoint("index: the change marked at work");
    }
  }
  if (marked) {
    if (Status s = writeChanges(0, formerEnd); !s.ok()) result = s;
  }
  // The room of a large write (a sync in exclusive use) is not kept.
  if (flushBytes_.capacity() > kFlushRoomKept) {
    flushBytes_ = {};
    flushPieces_ = {};
  }
  // After a failed write the file's bytes are not known here any more, and
  // the file may hold some of the change and not the rest (a header that
  // names a page never written): only a rebuild can vouch for the bag, and
  // the header below says so instead of dropping the records of the change
  // from the journal.
  if (!result.ok()) {
    readAhead_.clear();
    heldUnsure_ = true;
    wholeInDoubt_ = true;
    journalDirty_ = true;
  }
  writeCheckpoint("index: pages written");
  // The file header last: its counter tells the others that all of the
  // above is there, and its journal drops the records now in step.
  std::uint8_t header[kTagHeaderSize];
  if (exclusiveUse_ && result.ok()) exclusiveDirty_ = false;
  encodeFileHeader(header);
  if (Status s = writeExactly(fd_, header, kTagHeaderSize, 0); !s.ok()) {
    result = s;
    journalEmptyOnFile_ = false;  // not known
  } else {
    journalDirty_ = false;
    journalEmptyOnFile_ = journalEmpty();
  }
  return result;
}

Status Bag::readNode(std::uint32_t offset, int keyLength, std::uint8_t fill, const Node*& out) {
  if (const Node* cached = cache_.use(offset, ++clock_)) {
    if (cached->keyLength != keyLength || cached->fill != fill)
      return corrupt("damaged index: page " + std::to_string(offset) + " shared by two tags");
    out = cached;
    return {};
  }
  if (!validOffset(offset, kPageSize))
    return corrupt("damaged index: bad page offset " + std::to_string(offset));
  std::uint8_t page[kPageSize];
  if (Status s = readPage(offset, page); !s.ok()) return s;
  if (cachedRead_) unverified_.push_back(offset);
  auto node = Node::forPage(page, keyLength);
  // A page read for a change in a shared bag is about to be written.
  const bool remember = writing_ && !exclusiveUse_;
  if (Status s = decodeNode(page, offset, keyLength, fill, *node, remember, true); !s.ok()) return s;
  node->fill = fill;
  noteAsRead(*node, page);
  out = cache_.put(std::move(node), ++clock_);
  return {};
}

// A page that the cache lacks: from the pages read ahead, or read from the
// file with the ones after it.
Status Bag::readPage(std::uint32_t offset, std::uint8_t* page) {
  if (const std::uint8_t* ahead = readAhead_.find(offset)) {
    std::memcpy(page, ahead, kPageSize);
    readAhead_.erase(offset);
    return {};
  }
  // Without the lock only while the journal was empty at the last look
  // (see endCachedRead): else a writer may be at work.
  if (cachedRead_ && !journalEmptyOnFile_) return missedInCachedRead();
  if (readAfter_ > 0) return readRun(offset, readAfter_, page, false, readBefore_);
  const std::uint32_t longer = std::min<std::uint32_t>(2, pagesMissed_++ / kMissesBeforeLongerReads);
  // The page before it comes too when the bag holds it nowhere: a leaf that
  // splits links its new lower half to it.
  const std::uint32_t before = offset - kPageSize;
  const bool withBefore =
      offset >= kTagListRoot + kPageSize && validOffset(before, kPageSize) && heldNowhere(before);
  return readRun(offset, std::min(kMostPagesReadTogether, kPagesReadTogether << longer), page, false,
                 withBefore ? 1 : 0);
}

// Reads the page at `offset` with up to `most` - 1 pages after it that this
// bag holds nowhere yet, and the `before` pages before it; those are kept
// as read ahead. `throughHeld`: the run goes on over pages held already
// (and keeps them as they are held).
Status Bag::readRun(std::uint32_t offset, std::uint32_t most, std::uint8_t* page, bool throughHeld,
                    std::uint32_t before) {
  const auto held = [this](std::uint32_t at) { return cache_.find(at) || readAhead_.find(at); };
  std::uint32_t pages = 1;
  while (pages < most && validOffset(offset + pages * kPageSize, kPageSize) &&
         (throughHeld || !held(offset + pages * kPageSize)))
    ++pages;
  if (pages == 1 && before == 0) return readExactly(fd_, page, kPageSize, offset);
  const std::uint32_t first = offset - before * kPageSize;
  pages += before;
  // One allocation for the pages and their count of holders. Pages given
  // out but not written yet may lie past the file's end.
  auto run = std::make_shared_for_overwrite<std::uint8_t[]>(std::size_t(pages) * kPageSize);
  std::size_t got = 0;
  if (Status s = readUpTo(fd_, run.get(), std::size_t(pages) * kPageSize, first, got); !s.ok()) return s;
  if (got < std::size_t(before + 1) * kPageSize) return corrupt("index file shorter than its pages");
  pages = static_cast<std::uint32_t>(got / kPageSize);
  std::memcpy(page, run.get() + std::size_t(before) * kPageSize, kPageSize);
  // A page this bag freed and has not written as free yet still holds its
  // node on the file: kept, it would outlive the write of its free mark and
  // go back over it as a page held unchanged (see writeChanges).
  for (std::uint32_t i = 0; i < pages; ++i)
    if (const std::uint32_t at = first + i * kPageSize;
        at != offset && !freed_.count(at) && !(throughHeld && held(at))) {
      readAhead_.put(at, run, run.get() + std::size_t(i) * kPageSize, clock_);
      if (cachedRead_) unverified_.push_back(at);
    }
  return {};
}

// Another writer may leave bytes past an interior node's entries that an
// encode would not.
void Bag::noteAsRead(const Node& node, const std::uint8_t* page) {
  if (node.isLeaf()) return;
  std::uint8_t encoded[kPageSize];
  if (!encodeNode(node, node.fill, encoded) || std::memcmp(encoded, page, kPageSize) != 0)
    foreignInterior_.insert(node.offset);
  else if (!foreignInterior_.empty())
    foreignInterior_.erase(node.offset);
}

// The exact bytes of an unchanged page, when this bag holds them; nullptr
// when it does not.
const std::uint8_t* Bag::heldPage(std::uint32_t offset, std::uint8_t* scratch) const {
  if (heldUnsure_) return nullptr;
  if (const Node* cached = cache_.find(offset)) {
    const Node& node = *cached;
    if (node.isLeaf())
      return node.encoded.page.size() == std::size_t(kPageSize) ? node.encoded.page.data() : nullptr;
    if (!foreignInterior_.empty() && foreignInterior_.count(offset)) return nullptr;
    return encodeNode(node, node.fill, scratch) ? scratch : nullptr;
  }
  return readAhead_.find(offset);
}

Status Bag::readLeafHeader(std::uint32_t offset, int& count, std::uint32_t& left, std::uint32_t& right,
                           std::uint32_t& run, std::uint32_t last) {
  if (const Node* cached = cache_.find(offset)) {
    if (!cached->isLeaf()) return corrupt("damaged index: page " + std::to_string(offset) + " is no leaf");
    count = cached->count();
    left = cached->left;
    right = cached->right;
    return {};
  }
  const std::uint8_t* header;
  std::uint8_t read[kPageSize];
  if (const std::uint8_t* ahead = readAhead_.find(offset)) {
    header = ahead;
  } else {
    if (cachedRead_) return missedInCachedRead();
    if (!validOffset(offset, kPageSize))
      return corrupt("damaged index: bad page offset " + std::to_string(offset));
    // A count goes from leaf to leaf, mostly to the page next in the file:
    // the leaves after this one come in the same read.
    run = std::clamp(run, kLeafHeadersReadTogether, kMostLeafHeadersReadTogether);
    const std::uint32_t pages =
        last != kNoPage && last > offset
            ? std::clamp((last - offset) / kPageSize + 1, kLeafHeadersReadTogether, run)
            : run;
    if (Status s = readRun(offset, pages, read, true); !s.ok()) return s;
    run = std::min(run * 2, kMostLeafHeadersReadTogether);
    header = read;
  }
  if (!(readLe16(header + kNodeAttributes) & kAttrLeaf))
    return corrupt("damaged index: page " + std::to_string(offset) + " is no leaf");
  count = readLe16(header + kNodeKeyCount);
  left = readLe32(header + kNodeLeft);
  right = readLe32(header + kNodeRight);
  return {};
}

void Bag::markDirty(Node& node) {
  if (cache_.changing(node.offset)) dirty_.push_back(node.offset);
  changed_ = true;
  ++generation_;
}

Node* Bag::modify(const Node* node) {
  Node* changed = const_cast<Node*>(node);
  markDirty(*changed);
  return changed;
}

Status Bag::allocateNode(int keyLength, std::uint16_t attributes, std::uint8_t fill, Node*& out) {
  std::uint32_t offset;
  if (freeHead_ != 0) {
    offset = freeHead_;
    if (auto it = freed_.find(offset); it != freed_.end()) {
      freeHead_ = it->second;
      freed_.erase(it);
    } else {
      std::uint8_t page[8];
      if (Status s = readExactly(fd_, page, sizeof page, offset); !s.ok()) return s;
      const std::uint32_t next = readLe32(page + kNodeLeft);
      if (readLe16(page) != kFreePageMark || (next != 0 && !validOffset(next, kPageSize)))
        return corrupt("damaged index free list");
      freeHead_ = next;
    }
  } else {
    if (fileEnd_ > 0xFFFFFFFFu - 2 * kPageSize)
      return Status(StatusCode::IoError, QStringLiteral("index file full"));
    offset = fileEnd_;
    fileEnd_ += kPageSize;
  }
  readAhead_.erase(offset);
  if (cache_.find(offset)) pagesLeft();  // a node it replaces
  auto node = std::make_unique<Node>();
  node->offset = offset;
  node->attributes = attributes;
  node->keyLength = keyLength;
  node->fill = fill;
  out = cache_.put(std::move(node), ++clock_);
  markDirty(*out);
  return {};
}

void Bag::release(std::uint32_t offset) {
  cache_.erase(offset);
  readAhead_.erase(offset);
  freed_[offset] = freeHead_;
  freeHead_ = offset;
  changed_ = true;
  pagesLeft();
}

void Bag::tagHeaderChanged(const Tag& tag) {
  changed_ = true;
  ++generation_;
  if (&tag == tagList_.get()) return;  // the file header is written on every flush
  if (std::find(dirtyHeaders_.begin(), dirtyHeaders_.end(), tag.headerOffset()) == dirtyHeaders_.end())
    dirtyHeaders_.push_back(tag.headerOffset());
}

Status Bag::addTag(const std::string& name, const std::string& keyExpression,
                   const std::string& forExpression, int keyLength, KeyType keyType, Tag*& out,
                   bool descending, bool custom) {
  if (keyLength < 1 || keyLength > kMaxKeyLength)
    return Status(StatusCode::InvalidArgument, QStringLiteral("key length %1 out of range").arg(keyLength));
  std::string key = tagKey(name);
  if (key.find_first_not_of('\0') == std::string::npos)
    return Status(StatusCode::InvalidArgument, QStringLiteral("empty tag name"));
  if (orderOf(name) != 0) {
    if (Status s = removeTag(name); !s.ok()) return s;
  }
  TagHeader header;
  header.keyLength = static_cast<std::uint16_t>(keyLength);
  header.options = kOptionCompact | kOptionCompound | (custom ? kOptionCustom : 0);
  header.descending = descending ? 1 : 0;
  header.keyExpression = keyExpression;
  header.forExpression = forExpression;
  const std::uint32_t offset = fileEnd_;
  fileEnd_ += kTagHeaderSize;
  auto tag = std::make_unique<Tag>(*this, key.substr(0, key.find('\0')), offset, header, keyType);
  if (Status s = tag->build(nullptr, nullptr, 0); !s.ok()) return s;
  if (Status s = tagList_->insert(reinterpret_cast<const std::uint8_t*>(key.data()), offset); !s.ok())
    return s;
  out = tag.get();
  tags_.push_back(std::move(tag));
  tagHeaderChanged(*out);
  return {};
}

Status Bag::removeTag(const std::string& name) {
  const int order = orderOf(name);
  if (order == 0)
    return Status(StatusCode::NotFound, QStringLiteral("no tag %1").arg(QString::fromStdString(name)));
  Tag* tag = tags_[order - 1].get();
  if (Status s = tag->releaseTree(); !s.ok()) return s;
  const std::string key = tagKey(tag->name());
  if (Status s = tagList_->remove(reinterpret_cast<const std::uint8_t*>(key.data()), tag->headerOffset());
      !s.ok())
    return s;
  // The header's two pages become free pages.
  release(tag->headerOffset());
  release(tag->headerOffset() + kPageSize);
  retired_.push_back(std::move(tags_[order - 1]));
  tags_.erase(tags_.begin() + (order - 1));
  return {};
}

Status Bag::clear() {
  if (readOnly_) return Status(StatusCode::ReadOnly, QStringLiteral("index opened read-only"));
  io::noteWrite(fd_, 0);
  stampKnown_ = false;
  if (::ftruncate(fd_, 0) != 0) return ioError("index truncate");
  dropCache();
  inDoubt_.clear();
  wholeInDoubt_ = false;
  exclusiveDirty_ = false;
  journalDirty_ = false;
  for (auto& tag : tags_) {
    tag->header_.root = kNoPage;
    tag->dropFinger();
    retired_.push_back(std::move(tag));
  }
  tags_.clear();
  TagHeader header = fileHeader();
  header.changeCounter = changeCounter_ + 1;
  changeCounter_ = header.changeCounter;
  freeHead_ = 0;
  std::uint8_t data[kTagHeaderSize + kPageSize];
  encodeTagHeader(header, data);
  Node root;
  root.offset = kTagListRoot;
  root.attributes = kAttrRoot | kAttrLeaf;
  root.keyLength = kTagNameLength;
  root.fill = kTagListFill;
  encodeNode(root, kTagListFill, data + kTagHeaderSize);
  if (Status s = writeExactly(fd_, data, sizeof data, 0); !s.ok()) return s;
  journalEmptyOnFile_ = true;
  fileEnd_ = sizeof data;
  fileEndWritten_ = fileEnd_;
  if (!tagList_) tagList_ = std::make_unique<Tag>(*this, "", 0, header, KeyType::Numeric);
  tagList_->header_ = header;
  tagList_->fill_ = kTagListFill;
  tagList_->dropFinger();
  return {};
}

}  // namespace xbase::cdx
