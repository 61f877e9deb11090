#pragma once

// The pages an index file (a bag, cdx_bag.h) keeps in memory: decoded
// nodes by offset with the bytes each holds and its last use, the pages read
// ahead still packed, and what the cache's bounds look at to let the oldest
// go. Not thread-safe, like its bag.

#include "platform/xbase/cdx_page.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace xbase::cdx {

// Past its budget the cache keeps this part of it: what goes, goes in a
// batch, so that the sort that finds the oldest pages is seldom paid.
inline constexpr std::size_t kTrimmedToEighths = 7;

// Slots by page number, in blocks made as pages in their range come in: a
// lookup is two indexes, not a hash.
template <typename Slot>
class PageSlots {
 public:
  // The slot of the page at `offset`; nullptr when its block was never made.
  Slot* find(std::uint32_t offset) const { return slotOf(offset, false); }
  Slot& make(std::uint32_t offset) { return *slotOf(offset, true); }
  void clear() { blocks_.clear(); }
  // Every slot of the blocks made, with the offset of its page.
  template <typename Visit>
  void forEach(Visit visit) {
    for (std::size_t block = 0; block < blocks_.size(); ++block) {
      if (!blocks_[block]) continue;
      for (std::size_t i = 0; i < (std::size_t(1) << kBlockBits); ++i)
        visit(static_cast<std::uint32_t>(((block << kBlockBits) + i) * kPageSize), blocks_[block][i]);
    }
  }

 private:
  static constexpr int kBlockBits = 9;
  Slot* slotOf(std::uint32_t offset, bool make) const {
    const std::uint32_t page = offset / kPageSize;
    const std::size_t block = page >> kBlockBits;
    if (block >= blocks_.size()) {
      if (!make) return nullptr;
      blocks_.resize(block + 1);
    }
    if (!blocks_[block]) {
      if (!make) return nullptr;
      blocks_[block] = std::make_unique<Slot[]>(std::size_t(1) << kBlockBits);
    }
    return &blocks_[block][page & ((1u << kBlockBits) - 1)];
  }
  mutable std::vector<std::unique_ptr<Slot[]>> blocks_;
};

// A page kept in memory, as the cache's bounds see it: when it was last
// used (a tick of its bag's clock), the bytes it holds, and whether it was
// changed and not written yet (its size then follows the change, and it
// cannot leave).
struct PageUse {
  std::uint64_t tick = 0;
  std::uint32_t bytes = 0;
  bool changed = false;
};

// An unchanged page that may leave the cache: the oldest go first.
struct EvictionCandidate {
  std::uint64_t tick;
  std::uint32_t offset;
  std::uint32_t bytes;
  bool packed;  // one of the pages read ahead
};

// The decoded pages of a bag by offset, with the bytes they hold. The size
// of an unchanged node is taken when it comes in and when its page is
// written (the page it keeps may grow it); a changed one is taken anew at
// each use and at each look for pages to evict, so that the look reaches
// no other node.
class PageCache {
 public:
  // The node of the page at `offset`, or nullptr.
  Node* find(std::uint32_t offset) const {
    const Slot* slot = slotOf(offset);
    return slot ? slot->node.get() : nullptr;
  }
  // The same, marked as used at `tick`; a changed node's size is taken anew.
  Node* use(std::uint32_t offset, std::uint64_t tick);
  Node* put(std::unique_ptr<Node> node, std::uint64_t tick);
  void erase(std::uint32_t offset);
  // The node at `offset` is about to change: it stays until written.
  // Answers whether it was not marked so yet.
  bool changing(std::uint32_t offset);
  // The node at `offset` was written (and its page encoded): its size is
  // taken anew and it may leave again.
  void written(std::uint32_t offset);
  void clear() {
    slots_.clear();
    size_ = 0;
    bytes_ = 0;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t bytes() const { return bytes_; }
  // Lists the unchanged nodes from the cache's own records (taking the
  // changed ones' sizes anew): no unchanged node is reached.
  void candidates(std::vector<EvictionCandidate>& out);

 private:
  struct Slot {
    std::unique_ptr<Node> node;
    PageUse use;
  };
  Slot* slotOf(std::uint32_t offset) const {
    Slot* slot = slots_.find(offset);
    return slot && slot->node && slot->node->offset == offset ? slot : nullptr;
  }
  void measure(Slot& slot);
  PageSlots<Slot> slots_;
  std::size_t size_ = 0;
  std::size_t bytes_ = 0;
};

// Pages read together with one that was asked for, still packed: the pages
// after a page missed in the cache come in the same read, as fresh as it.
// They stay where the read put them, which lives while one of them is held.
class ReadAheadPages {
 public:
  // The page's bytes; nullptr when it is not here.
  const std::uint8_t* find(std::uint32_t offset) const {
    const Page* page = offset % kPageSize == 0 ? slots_.find(offset) : nullptr;
    return page ? page->bytes : nullptr;
  }
  void put(std::uint32_t offset, std::shared_ptr<const std::uint8_t[]> read, const std::uint8_t* bytes,
           std::uint64_t tick);
  void erase(std::uint32_t offset);
  // Marks the page as used at `tick`, when it is here.
  void touch(std::uint32_t offset, std::uint64_t tick) {
    if (Page* page = offset % kPageSize == 0 ? slots_.find(offset) : nullptr; page && page->bytes)
      page->tick = tick;
  }
  void clear() {
    if (size_ == 0) return;
    slots_.clear();
    size_ = 0;
  }
  std::size_t size() const { return size_; }
  std::size_t bytes() const { return size_ * kBytesPerPage; }
  void candidates(std::vector<EvictionCandidate>& out);

 private:
  static constexpr std::uint32_t kBytesPerPage = kPageSize + 32;
  struct Page {
    std::shared_ptr<const std::uint8_t[]> read;
    const std::uint8_t* bytes = nullptr;
    std::uint64_t tick = 0;
  };
  PageSlots<Page> slots_;
  std::size_t size_ = 0;
};

}  // namespace xbase::cdx
