#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/cdx_file_io.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/io_counts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <unistd.h>

// The bag's pages on the file: read (with the pages around them, kept
// packed), given out and freed for a change, and written back.

namespace xbase::cdx {

namespace {

constexpr std::uint16_t kFreePageMark = 0xFFFF;
constexpr std::uint32_t kMissesBeforeLongerReads = 64;
// The most pages a read along a walk takes (see readPage).
constexpr std::uint32_t kMostPagesInAWalk = 128;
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

}  // namespace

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
    if (Status s = writeParts(fd_, parts.data(), parts.size(), runStart, QString::fromStdString(path_));
        !s.ok())
      result = s;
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
  wrote_ = true;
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
        room = ioError(FileStep::Write, "index room", QString::fromStdString(path_));
      }
    }
    if (!room.ok()) {
      io::noteWrite(fd_, 0);
      (void)!::ftruncate(fd_, fileEndWritten_);
      dropCache();
      if (Status s = loadTags(); !s.ok()) return s;
      // The failure keeps its file, step and error number: the user is told
      // them in the program's words.
      return Status(room.code(), QString::fromStdString(path_) + QStringLiteral(": ") + room.message(),
                    room.failure());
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
  if (Status s = writeExactly(fd_, header, kTagHeaderSize, 0, QString::fromStdString(path_)); !s.ok()) {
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
  // A page next to one held already: a walk along the leaves comes from
  // there, forwards (the page before it held) or backwards (the page after
  // it). Each such miss in a row reads twice as many pages as the last, up
  // to 64 KB, so that a long walk (a count, a screen far down a long
  // result, ctrl+End) reads its leaves in a few calls; backwards, the pages
  // come from before it.
  const auto heldHere = [this](std::uint32_t at) {
    return validOffset(at, kPageSize) && (cache_.find(at) || readAhead_.find(at));
  };
  const bool backwards = heldHere(offset + kPageSize);
  const bool forwards = offset >= kTagListRoot + kPageSize && heldHere(offset - kPageSize);
  walkMisses_ = backwards || forwards ? walkMisses_ + 1 : 0;
  const std::uint32_t most =
      std::max(std::min(kMostPagesReadTogether, kPagesReadTogether << longer),
               walkMisses_ > 1 ? std::min(kMostPagesInAWalk, kPagesReadTogether << std::min(walkMisses_ - 1, 4u))
                               : 0u);
  // The page before it comes too when the bag holds it nowhere: a leaf that
  // splits links its new lower half to it.
  std::uint32_t before = 0;
  while (before < (backwards ? most - 1 : 1) && offset >= kTagListRoot + (before + 1) * kPageSize &&
         validOffset(offset - (before + 1) * kPageSize, kPageSize) &&
         heldNowhere(offset - (before + 1) * kPageSize))
    ++before;
  return readRun(offset, most, page, false, before);
}

// Reads the page at `offset` with up to `most` - 1 pages after it that this
// bag holds nowhere yet, and the `before` pages before it; those are kept
// as read ahead. `throughHeld`: the run goes on over pages held already
// (and keeps them as they are held).
Status Bag::readRun(std::uint32_t offset, std::uint32_t most, std::uint8_t* page, bool throughHeld,
                    std::uint32_t before, bool keepAsked) {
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
        (at != offset || keepAsked) && !freed_.count(at) && !(throughHeld && held(at))) {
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
    const std::uint32_t pages = last != kNoPage && last > offset ? std::clamp((last - offset) / kPageSize + 1,
                                                                              kLeafHeadersReadTogether, run)
                                                                 : run;
    // Each page kept, the first too: the next count from the same leaf
    // (a place asked again) reads none of them again.
    if (Status s = readRun(offset, pages, read, true, 0, true); !s.ok()) return s;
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

}  // namespace xbase::cdx
