#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/cdx_file_io.h"

#include "platform/xbase/read_span.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/lock_wait_cap.h"
#include "platform/xbase/lock_wait_loop.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/settings.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace xbase::cdx {

namespace {

constexpr std::uint8_t kTagListFill = 0;
// An open reads the file header with the pages after it, up to this many
// bytes: a small bag (a lookup's) comes whole in that one read, its tag
// list, tag headers and roots; a large one with its tag list. What the open
// would not have read of them is dropped (see dropOpeningRead), so that the
// bag holds what an open that reads them one by one holds.
constexpr std::size_t kOpeningRead = 16 * 1024;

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

// Where a new file's change counter starts.
std::uint32_t firstChangeCounter() {
  std::random_device random;
  return static_cast<std::uint32_t>(random());
}

}  // namespace

Bag::~Bag() {
  if (keptForSpan_) ReadSpan::forget(this);
  (void)close();  // nobody left to tell: see sync()
}

Status Bag::close() {
  if (fd_ < 0) return {};
  Status written = flush();
  if (lockDepth_ > 0 && !exclusiveUse_) releaseLock();
  if (written.ok()) keepPages();
  const QString path = QString::fromStdString(path_);
  // A bag nothing was written to lost nothing, whatever its close says.
  const bool wrote = std::exchange(wrote_, false);
  const int injected = wrote ? fileCallFailure("file: closed", path) : 0;
  const int told = locks::closeDescriptor(std::exchange(fd_, -1));
  const int error = injected != 0 ? injected : (wrote ? told : 0);
  if (written.ok() && error != 0) {
    // What the file had of the pages written is not known: the next opener reads it anew.
    dropKeptPages(path_);
    written = closeError(path, error);
  }
  return written;
}

Status Bag::syncToDisc() {
  if (Status written = flush(); !written.ok()) return written;
  if (!wrote_ || fd_ < 0) return {};
  io::noteWrite(fd_, 0);
  fileChangeCheckpoint("file: synced");
  const QString path = QString::fromStdString(path_);
  if (const int error = fileCallFailure("file: synced", path))
    return systemError(FileStep::Sync, path, error);
  if (::fdatasync(fd_) != 0) return systemError(FileStep::Sync, path);
  return {};
}

Status Bag::create(const std::string& path, KeyTypeOf keyTypeOf, std::unique_ptr<Bag>& out,
                   const std::optional<files::Access>& access) {
  std::unique_ptr<Bag> bag(new Bag());
  bag->path_ = path;
  bag->keyTypeOf_ = std::move(keyTypeOf);
  fileChangeCheckpoint("file: made");
  // Never a file a link under the name leads to: the new bag is written
  // whole and given its access through the descriptor.
  bag->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (bag->fd_ < 0) return ioError(FileStep::Create, "cannot create " + path, QString::fromStdString(path));
  io::opened(bag->fd_);
  struct stat st;
  io::noteStat(bag->fd_);
  if (::fstat(bag->fd_, &st) != 0) return ioError(FileStep::Stat, "index stat");
  // The look the bag takes anyway tells the access the file was made with:
  // only what differs is given (clear() below drops the stamp's times).
  if (access) files::giveAccess(bag->fd_, *access, files::accessOf(st));
  bag->takeStamp(st);
  bag->changeCounter_ = firstChangeCounter();
  bag->exclusiveUse_ = true;  // nobody else can know the new file yet
  if (Status s = bag->clear(); !s.ok()) return s;
  bag->exclusiveUse_ = false;
  out = std::move(bag);
  return {};
}

Result<FileHandle> Bag::openFile(const QString& path, bool readOnly) {
  const QByteArray native = QFile::encodeName(path);
  int fd = ::open(native.constData(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0 && !readOnly && (errno == EACCES || errno == EROFS)) {
    readOnly = true;
    fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ENOENT) return Status(StatusCode::NotFound, QStringLiteral("no file %1").arg(path));
    return ioError(FileStep::Open, "cannot open " + native.toStdString(), path);
  }
  io::opened(fd);
  return FileHandle::adopt(fd, !readOnly, path);
}

Status Bag::open(const std::string& path, bool readOnly, KeyTypeOf keyTypeOf, std::unique_ptr<Bag>& out) {
  auto file = openFile(QFile::decodeName(path.c_str()), readOnly);
  if (!file.ok()) return file.status();
  return open(std::move(file).value(), std::move(keyTypeOf), out);
}

Status Bag::open(FileHandle file, KeyTypeOf keyTypeOf, std::unique_ptr<Bag>& out) {
  std::unique_ptr<Bag> bag(new Bag());
  bag->path_ = QFile::encodeName(file.path()).toStdString();
  bag->keyTypeOf_ = std::move(keyTypeOf);
  bag->readOnly_ = !file.writable();
  bag->fd_ = file.release();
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

void Bag::keepOpeningRead(std::shared_ptr<const std::uint8_t[]> bytes, std::uint32_t offset,
                          std::size_t size) {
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
namespace {

// The bytes an opener read from the file's start; `whole` when they are
// the whole file.
struct ReadBytes {
  const std::uint8_t* data;
  std::size_t size;
  bool whole;
  // Whether `length` bytes at `offset` lie in them; Corrupt when they lie
  // past the end of a file read whole, or at no page's start.
  Result<bool> holds(std::uint32_t offset, std::size_t length) const {
    if (offset == kNoPage || offset % kPageSize != 0 || offset < kTagListRoot ||
        (whole && std::size_t(offset) + length > size))
      return corrupt("damaged index: bad page offset " + std::to_string(offset));
    return std::size_t(offset) + length <= size;
  }
};

// Whether the page at `offset` decodes as a node of keys `keyLength` long
// under one of `fills`; a page past the bytes read is not judged.
Status judgePage(const ReadBytes& read, std::uint32_t offset, int keyLength,
                 std::initializer_list<std::uint8_t> fills, std::unique_ptr<Node>* decoded = nullptr) {
  const Result<bool> held = read.holds(offset, kPageSize);
  if (!held.ok() || !held.value()) return held.status();
  const std::uint8_t* page = read.data + offset;
  Status status;
  for (const std::uint8_t fill : fills) {
    auto node = Node::forPage(page, keyLength);
    status = decodeNode(page, offset, keyLength, fill, *node, false, true);
    if (!status.ok()) continue;
    if (decoded) *decoded = std::move(node);
    return {};
  }
  return status;
}

}  // namespace

Result<FirstLook> firstLook(const FileHandle& file) {
  auto read = std::make_unique_for_overwrite<std::uint8_t[]>(kOpeningRead);
  std::size_t got = 0;
  // One call: a read that brings the journal ends it, short or not.
  if (Status s = readUpTo(file.fd(), read.get(), kOpeningRead, 0, got, kJournalOffset + kJournalSize);
      !s.ok())
    return s;
  if (got < std::size_t(kJournalOffset + kJournalSize))
    return corrupt("index file too short: " + QFile::encodeName(file.path()).toStdString());
  const std::uint8_t* data = read.get();
  const ReadBytes bytes{data, got, got < kOpeningRead};
  FirstLook look;
  look.journal = decodeJournal(data + kJournalOffset);
  TagHeader header;
  look.roots = decodeTagHeader(data, header);
  if (!look.roots.ok()) return look;
  if (header.keyLength != kTagNameLength) {
    look.roots = corrupt("damaged index file header: " + QFile::encodeName(file.path()).toStdString());
    return look;
  }
  std::unique_ptr<Node> list;
  look.roots = judgePage(bytes, header.root, kTagNameLength, {kTagListFill}, &list);
  // A tag list of more than one page (many tags) is the open's to walk.
  if (!look.roots.ok() || !list || !list->isLeaf()) return look;
  for (int i = 0; i < list->count(); ++i) {
    const std::uint32_t at = list->recnos()[i];
    const Result<bool> held = bytes.holds(at, kTagHeaderSize);
    if (look.roots = held.status(); !held.ok()) return look;
    if (!held.value()) continue;
    TagHeader tag;
    if (look.roots = decodeTagHeader(data + at, tag); !look.roots.ok()) return look;
    look.roots = judgePage(bytes, tag.root, tag.keyLength, {std::uint8_t(' '), std::uint8_t(0)});
    if (!look.roots.ok()) return look;
  }
  return look;
}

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
  const auto lookAtSize = [&]() -> Status {
    io::noteStat(fd_);
    if (::fstat(fd_, &st) != 0) return ioError(FileStep::Stat, "index stat");
    return setFileEnd(std::uint64_t(st.st_size));
  };
  // An open reads before it looks at the size: a read that comes back short
  // is the whole file (a small bag, a lookup's), which tells the size with
  // no look (see identityKnown_).
  const bool readFirst = headerRead > std::size_t(kTagHeaderSize);
  if (!readFirst)
    if (Status s = lookAtSize(); !s.ok()) return s;
  // The file header with the journal in it, and the pages after it asked for.
  const std::size_t reading =
      readFirst ? headerRead
                : std::max<std::size_t>(kTagHeaderSize, std::min<std::size_t>(headerRead, fileEnd_));
  auto read = std::make_shared_for_overwrite<std::uint8_t[]>(reading);
  std::size_t got = 0;
  if (Status s =
          readUpTo(fd_, read.get(), reading, 0, got, readFirst ? kTagHeaderSize + kPageSize : SIZE_MAX);
      !s.ok())
    return s;
  const bool whole = readFirst && got < reading;
  if (whole) {
    if (Status s = setFileEnd(got); !s.ok()) return s;
  } else if (readFirst) {
    if (Status s = lookAtSize(); !s.ok()) return s;
  }
  if (got < std::size_t(kTagHeaderSize)) return corrupt("index file too short: " + path_);
  const std::uint8_t* data = read.get();
  TagHeader header;
  if (Status s = decodeTagHeader(data, header); !s.ok()) return s;
  if (header.keyLength != kTagNameLength || !validOffset(header.root, kPageSize))
    return corrupt("damaged index file header: " + path_);
  changeCounter_ = header.changeCounter;
  freeHead_ = header.freeList;
  decodeJournal(data + kJournalOffset);
  if (whole) {
    identityKnown_ = stampKnown_ = false;
  } else {
    takeStamp(st);
    if (cache_.empty() && readAhead_.size() == 0) adoptKeptPages();
  }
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

Status Bag::setFileEnd(std::uint64_t size) {
  if (size < std::uint64_t(kTagHeaderSize + kPageSize)) return corrupt("index file too short: " + path_);
  fileEnd_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFE00) / kPageSize * kPageSize);
  fileEndWritten_ = fileEnd_;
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

// One call when nobody else holds the lock. While another station does
// (mid-write, or stalled there), the lock is waited for (locks::waitForLock),
// told past a second; inside a retried lock's try, before its write began,
// no longer than the retried lock's seconds (LockWaitCap::end). This bag
// takes no part in the reads of the windows painted meanwhile till then
// (see lockShared and lockExclusive).
Status Bag::takeLock(short type) {
  struct flock lock = indexLockRequest(type);
  int error = locks::tryRequest(fd_, lock);
  if (error == EAGAIN) {
    error = locks::waitForLock(
        fd_, lock,
        [&] {
          // Shared locks this process keeps for a span wait for nobody: a
          // write waiting in the kernel would wait for its own.
          if (type == F_WRLCK) ReadSpan::giveWay();
        },
        LockWaitCap::end());
    if (error == EAGAIN) return Status(StatusCode::Locked, QStringLiteral("index locked by another user"));
  }
  if (error == 0) return {};
  // Read-only media: no locks to take, nobody can write either.
  if (readOnly_ && (error == EBADF || error == EINVAL || error == ENOLCK)) return {};
  // Refused for another cause than another's hold (no locks on the share, a
  // descriptor that cannot take it): a failure of the file, not a busy index
  // to wait for.
  return systemError(FileStep::Lock, QFile::decodeName(QByteArray::fromStdString(path_)), error);
}

void Bag::releaseLock() {
  struct flock lock = indexLockRequest(F_UNLCK);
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
  if (lockDepth_ > 0) {
    ++lockDepth_;
    return {};
  }
  if (exclusiveUse_) {
    lockDepth_ = 1;
    trimCache();
    return {};
  }
  // Counted once the lock is had: a read among the events run during a long
  // wait takes its own.
  if (Status s = takeLock(F_RDLCK); !s.ok()) return s;
  // Such a read may have kept the lock for a span: it serves as it is.
  if (lockDepth_++ > 0) return {};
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
  // A read run while the lock was awaited (a window painted meanwhile) may
  // have taken the hold itself: this one then counts no further.
  if (holding_) {
    unlockShared();
    return {};
  }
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
  if (exclusiveUse_) {
    lockDepth_ = 1;
    writing_ = true;
    trimCache();
    return {};
  }
  // Counted once the lock is had: a read or a write among the events run
  // during a long wait takes its own and gives it back.
  if (Status s = takeLock(F_WRLCK); !s.ok()) return s;
  lockDepth_ = 1;
  writing_ = true;
  // The journal changes without the counter: read it every time.
  if (Status s = refreshIfChanged(true); !s.ok()) {
    lockDepth_ = 0;
    writing_ = false;
    releaseLock();
    return s;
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
  wrote_ = true;
  Status s = writeExactly(fd_, header + kFrom, kTo - kFrom, kFrom, QString::fromStdString(path_));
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
  wrote_ = true;
  fileChangeCheckpoint("file: cut");
  if (::ftruncate(fd_, 0) != 0) return ioError(FileStep::Truncate, "index truncate");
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
  if (Status s = writeExactly(fd_, data, sizeof data, 0, QString::fromStdString(path_)); !s.ok()) return s;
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
