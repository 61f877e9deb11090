/*
 * Keeps the page counts and byte totals of two caches and lists what may leave them. A decoded
 * node marked by changing stays off that list until written clears the mark. Pages read ahead
 * count a fixed size each. Both candidates calls append in offset order, not by age, and erase
 * nothing themselves.
 */
#include "platform/xbase/cdx_page_cache.h"

namespace xbase::cdx {

namespace {

// What the allocator adds to each block it gives.
constexpr std::size_t kAllocationOverhead = 16;

}  // namespace

// The bytes a decoded page holds, the room of its entries included.
void PageCache::measure(Slot& slot) {
  const Node& node = *slot.node;
  const std::size_t held = sizeof(Node) + node.entryBytes() + node.encoded.page.capacity() +
                           node.encoded.keyStarts.capacity() * sizeof(std::uint16_t) +
                           4 * kAllocationOverhead;
  // Taking out the slot's last count keeps the total equal to the sum over the slots: at 5000, a
  // node going from 1200 to 1500 gives 5300.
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
  // A replaced node is not counted again; its bytes, still in slot.use, leave the total in
  // measure.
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
  // Zeroed so that a later put here does not subtract these bytes twice.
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
  // Must come before the assignment, which fills the slot.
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
  // Slots go by page number: without this test, offset 700 would hit the 512-byte page at 512.
  Page* page = offset % kPageSize == 0 ? slots_.find(offset) : nullptr;
  if (!page || !page->bytes) return;
  *page = {};
  --size_;
}

}  // namespace xbase::cdx
