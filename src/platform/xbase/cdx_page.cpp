#include "platform/xbase/cdx_page.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace xbase::cdx {

namespace {

int bitLength(std::uint32_t value) {
  int bits = 0;
  while (value) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

// Count of trailing fill bytes of a key.
int trailingFill(const std::uint8_t* key, int keyLength, std::uint8_t fill) {
  const std::uint64_t fills = 0x0101010101010101u * fill;
  int n = 0;
  for (; n + 8 <= keyLength; n += 8) {
    std::uint64_t x;
    std::memcpy(&x, key + keyLength - n - 8, 8);
    if (x == fills) continue;
    const std::uint64_t differ = x ^ fills;
    if constexpr (std::endian::native == std::endian::little) return n + std::countl_zero(differ) / 8;
    return n + std::countr_zero(differ) / 8;
  }
  while (n < keyLength && key[keyLength - 1 - n] == fill) ++n;
  return n;
}

// The wide copies below read and write up to this many bytes past the
// ranges they are given; their callers leave that much room.
constexpr int kWideSlack = 16;

// Entries a decoded leaf has room for beyond its own: a leaf read for a
// change gets one.
constexpr int kRoomForInserts = 4;

// Copies `n` bytes 16 at a time. The source may lie before the target
// within reach of it, as the previous key lies before the next.
inline void copyWide(std::uint8_t* to, const std::uint8_t* from, int n) {
  for (int i = 0; i < n; i += 16) std::memmove(to + i, from + i, 16);
}

inline void fillWide(std::uint8_t* to, std::uint8_t fill, int n) {
  std::uint8_t pattern[16];
  std::memset(pattern, fill, sizeof pattern);
  for (int i = 0; i < n; i += 16) std::memcpy(to + i, pattern, 16);
}

// Keys of up to 32 bytes are put together in registers, 16 bytes at a
// time: a key copied from the one just written would wait for those
// writes to land first.
constexpr int kShortKey = 32;
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Mask16 = std::int8_t __attribute__((vector_size(16)));

// Of bytes `from` to `from + 15`, those before `n` set.
inline Bytes16 before(int n, int from) {
  constexpr Mask16 index = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  return (Bytes16)(index < (Mask16{} + static_cast<std::int8_t>(n - from)));
}

// Bytes `from` to `from + 15` of a key: those of `previous` before `dup`,
// then those of `stored` before `end`, then fill.
inline Bytes16 expand(Bytes16 previous, Bytes16 stored, Bytes16 fills, int dup, int end, int from) {
  const Bytes16 shared = before(dup, from), kept = before(end, from);
  return (previous & shared) | (stored & kept & ~shared) | (fills & ~kept);
}

// How one leaf packs its entries.
struct LeafLayout {
  int recnoBits;
  int countBits;  // bits of the duplicate count and of the trailing count
  int entryBytes;
};

LeafLayout leafLayout(int keyLength, std::uint32_t maxRecno) {
  LeafLayout layout;
  layout.countBits = bitLength(static_cast<std::uint32_t>(keyLength));
  const int needed = bitLength(std::max<std::uint32_t>(maxRecno, 1)) + 2 * layout.countBits;
  layout.entryBytes = std::max(3, (needed + 7) / 8);
  layout.recnoBits = std::min(32, layout.entryBytes * 8 - 2 * layout.countBits);
  return layout;
}

LeafLayout leafLayout(const Node& node) {
  if (node.largestRecno == 0)
    for (int i = 0; i < node.count(); ++i) node.largestRecno = std::max(node.largestRecno, node.recnos()[i]);
  return leafLayout(node.keyLength, node.largestRecno);
}

// Duplicate and trailing counts of a key stored after `previous`.
void keyCounts(const std::uint8_t* previous, const std::uint8_t* key, int kl, std::uint8_t fill, int& dup,
               int& trail) {
  trail = trailingFill(key, kl, fill);
  if (!previous) {
    dup = 0;
    return;
  }
  // The shared prefix never reaches into either key's trailing fill, so a
  // reader that rebuilds the previous key with any fill byte gets it right.
  dup = commonPrefix(previous, key, kl - trailingFill(previous, kl, fill));
  dup = std::min(dup, kl - trail);
}

// As keyCounts for entry i of a leaf, given the trailing fill of the entry
// before it (`previousTrail`), which then becomes entry i's.
inline void nextEntryCounts(const Node& node, int i, std::uint8_t fill, int& previousTrail, int& dup,
                            int& trail) {
  const int kl = node.keyLength;
  const std::uint8_t* key = node.key(i);
  trail = trailingFill(key, kl, fill);
  dup = i == 0 ? 0 : std::min(commonPrefix(node.key(i - 1), key, kl - previousTrail), kl - trail);
  previousTrail = trail;
}

int trailBefore(const Node& node, int i, std::uint8_t fill) {
  return i > 0 ? trailingFill(node.key(i - 1), node.keyLength, fill) : 0;
}

// The key bytes entries [from, to) of a leaf store.
int keyBytesStored(const Node& node, int from, int to, std::uint8_t fill) {
  int previousTrail = trailBefore(node, from, fill), bytes = 0;
  for (int i = from; i < to; ++i) {
    int dup, trail;
    nextEntryCounts(node, i, fill, previousTrail, dup, trail);
    bytes += node.keyLength - dup - trail;
  }
  return bytes;
}

}  // namespace

namespace {
// Key bytes entry `next` stores after `previous` (either may be missing).
int storedAfter(const Node& node, int previous, const std::uint8_t* key) {
  return leafKeyBytes(previous >= 0 ? node.key(previous) : nullptr, key, node.keyLength, node.fill);
}
}  // namespace

std::unique_ptr<Node> Node::forPage(const std::uint8_t* page, int keyLength) {
  // A damaged count is refused by the decode; the room stays a page's worth.
  const int entries = std::min<int>(readLe16(page + kNodeKeyCount), kPageSize) + kRoomForInserts;
  const std::size_t keyRoom = static_cast<std::size_t>(entries) * std::max(keyLength, 0) + kWideSlack;
  std::unique_ptr<Node> node(new (Room{blockBytes(entries, keyRoom)}) Node);
  node->keyLength = keyLength;
  node->ownCapacity_ = entries;
  node->ownKeyRoom_ = keyRoom;
  node->placeEntries(reinterpret_cast<std::uint8_t*>(node.get() + 1), entries, keyRoom);
  return node;
}

void Node::placeEntries(std::uint8_t* memory, int capacity, std::size_t keyRoom) {
  recnos_ = reinterpret_cast<std::uint32_t*>(memory);
  keys_ = memory + static_cast<std::size_t>(capacity) * sizeof(std::uint32_t);
  capacity_ = capacity;
  keyRoom_ = keyRoom;
}

// Copies entries [from, to) of `source` to the end of `target`.
static void appendEntries(Node& target, const Node& source, int from, int to) {
  const int start = target.count();
  target.resize(start + to - from);
  if (to == from) return;
  std::memcpy(target.recnos() + start, source.recnos() + from,
              static_cast<std::size_t>(to - from) * sizeof(std::uint32_t));
  std::memcpy(target.key(start), source.key(from), static_cast<std::size_t>(to - from) * target.keyLength);
}

Node& Node::operator=(const Node& other) {
  if (this == &other) return *this;
  NodeHeader::operator=(other);
  children = other.children;
  encoded = other.encoded;
  count_ = 0;
  appendEntries(*this, other, 0, other.count_);
  return *this;
}

Node& Node::operator=(Node&& other) noexcept {
  if (this == &other) return *this;
  NodeHeader::operator=(other);
  children = std::move(other.children);
  encoded = std::move(other.encoded);
  if (other.block_) {
    block_ = std::move(other.block_);
    recnos_ = other.recnos_;
    keys_ = other.keys_;
    count_ = other.count_;
    capacity_ = other.capacity_;
    keyRoom_ = other.keyRoom_;
    if (other.ownCapacity_ > 0)
      other.placeEntries(reinterpret_cast<std::uint8_t*>(&other + 1), other.ownCapacity_, other.ownKeyRoom_);
    else
      other.placeEntries(nullptr, 0, 0);
  } else {
    // Entries in the other node's own room stay there: copied.
    count_ = 0;
    appendEntries(*this, other, 0, other.count_);
  }
  other.count_ = 0;
  return *this;
}

void Node::reserve(int count) {
  const std::size_t keysNeeded = static_cast<std::size_t>(count) * keyLength + kWideSlack;
  if (count <= capacity_ && keysNeeded <= keyRoom_) return;
  // Grown by half again, so that inserts one by one copy the entries seldom.
  const int capacity = std::max(count, capacity_ > 0 ? capacity_ + capacity_ / 2 : count);
  const std::size_t keyRoom = static_cast<std::size_t>(capacity) * keyLength + kWideSlack;
  auto block = std::make_unique_for_overwrite<std::uint8_t[]>(blockBytes(capacity, keyRoom));
  if (count_ > 0) {
    std::memcpy(block.get(), recnos_, static_cast<std::size_t>(count_) * sizeof(std::uint32_t));
    std::memcpy(block.get() + static_cast<std::size_t>(capacity) * sizeof(std::uint32_t), keys_,
                static_cast<std::size_t>(count_) * keyLength);
  }
  block_ = std::move(block);
  placeEntries(block_.get(), capacity, keyRoom);
}

void Node::resize(int count, int room) {
  reserve(count + room);
  count_ = count;
}

void Node::swapEntries(Node& other) {
  std::swap(children, other.children);
  if (block_ && other.block_) {
    std::swap(block_, other.block_);
    std::swap(recnos_, other.recnos_);
    std::swap(keys_, other.keys_);
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
    std::swap(keyRoom_, other.keyRoom_);
    return;
  }
  // Either lies in its node's own room: the entries are copied over.
  Node mine;
  mine.keyLength = keyLength;
  appendEntries(mine, *this, 0, count_);
  count_ = 0;
  appendEntries(*this, other, 0, other.count_);
  other.count_ = 0;
  appendEntries(other, mine, 0, mine.count_);
}

void Node::insert(int at, const std::uint8_t* k, std::uint32_t recno, std::uint32_t child) {
  if (isLeaf() && storedKeyBytes >= 0) {
    const bool hasNext = at < count();
    int delta = storedAfter(*this, at - 1, k);
    if (hasNext) delta += leafKeyBytes(k, key(at), keyLength, fill) - storedAfter(*this, at - 1, key(at));
    storedKeyBytes += delta;
  }
  unchanged = std::min(unchanged, at);
  unchangedTail = std::max(0, std::min(unchangedTail, count() - at - 1));
  if (largestRecno != 0) largestRecno = std::max(largestRecno, recno);
  // The key may lie in this node's own block, which growing moves.
  std::uint8_t copy[kMaxKeyLength];
  std::memcpy(copy, k, keyLength);
  reserve(count_ + 1);
  const int after = count_ - at;
  std::memmove(recnos_ + at + 1, recnos_ + at, static_cast<std::size_t>(after) * sizeof(std::uint32_t));
  std::memmove(key(at + 1), key(at), static_cast<std::size_t>(after) * keyLength);
  recnos_[at] = recno;
  std::memcpy(key(at), copy, keyLength);
  ++count_;
  if (!isLeaf()) children.insert(children.begin() + at, child);
}

void Node::erase(int at) {
  if (isLeaf() && storedKeyBytes >= 0) {
    int delta = -storedAfter(*this, at - 1, key(at));
    if (at + 1 < count())
      delta += storedAfter(*this, at - 1, key(at + 1)) - leafKeyBytes(key(at), key(at + 1), keyLength, fill);
    storedKeyBytes += delta;
  }
  unchanged = std::min(unchanged, at);
  unchangedTail = std::max(0, std::min(unchangedTail, count() - at - 2));
  if (recnos_[at] == largestRecno) largestRecno = 0;
  const int after = count_ - at - 1;
  std::memmove(recnos_ + at, recnos_ + at + 1, static_cast<std::size_t>(after) * sizeof(std::uint32_t));
  std::memmove(key(at), key(at + 1), static_cast<std::size_t>(after) * keyLength);
  --count_;
  if (!isLeaf()) children.erase(children.begin() + at);
}

void Node::append(const Node& other) {
  storedKeyBytes = -1;
  largestRecno = 0;
  unchangedTail = 0;
  appendEntries(*this, other, 0, other.count());
  children.insert(children.end(), other.children.begin(), other.children.end());
}

void Node::moveTail(int from, Node& other) {
  // A split's leaves keep their stored key bytes and largest record numbers
  // known, counted over the moved entries only: the first of them is packed
  // again after its new neighbour.
  if (isLeaf() && from < count() && storedKeyBytes >= 0 && fill == other.fill &&
      (other.count() == 0 || (other.storedKeyBytes >= 0 && other.largestRecno != 0))) {
    const int moved = keyBytesStored(*this, from, count(), fill);
    const std::uint32_t movedLargest = *std::max_element(recnos_ + from, recnos_ + count_);
    const int first = storedAfter(other, other.count() - 1, key(from));
    other.storedKeyBytes = (other.count() == 0 ? 0 : other.storedKeyBytes) + moved -
                           storedAfter(*this, from - 1, key(from)) + first;
    other.largestRecno = std::max(other.largestRecno, movedLargest);
    storedKeyBytes -= moved;
    if (movedLargest >= largestRecno) largestRecno = 0;
  } else {
    storedKeyBytes = -1;
    other.storedKeyBytes = -1;
    largestRecno = 0;
    other.largestRecno = 0;
  }
  unchanged = std::min(unchanged, from);
  other.unchanged = std::min(other.unchanged, other.count());
  unchangedTail = 0;
  other.unchangedTail = 0;
  appendEntries(other, *this, from, count_);
  count_ = from;
  if (!isLeaf()) {
    other.children.insert(other.children.end(), children.begin() + from, children.end());
    children.resize(from);
  }
}

int leafEntryBytes(int keyLength, std::uint32_t maxRecno) {
  return leafLayout(keyLength, maxRecno).entryBytes;
}

int leafKeyBytes(const std::uint8_t* previous, const std::uint8_t* key, int keyLength, std::uint8_t fill) {
  int dup, trail;
  keyCounts(previous, key, keyLength, fill, dup, trail);
  return keyLength - dup - trail;
}

int interiorCapacity(int keyLength) {
  return (kPageSize - kInteriorEntries) / (keyLength + 8);
}

int leafBytesNeeded(const Node& node, std::uint8_t fill) {
  const LeafLayout layout = leafLayout(node);
  if (node.storedKeyBytes < 0 || node.fill != fill) {
    const int keyBytes = keyBytesStored(node, 0, node.count(), fill);
    if (node.fill != fill) return kLeafEntries + node.count() * layout.entryBytes + keyBytes;
    node.storedKeyBytes = keyBytes;
  }
  return kLeafEntries + node.count() * layout.entryBytes + node.storedKeyBytes;
}

namespace {
bool encodeLeaf(const Node& node, std::uint8_t fill, std::uint8_t* page, bool remember, bool reuse);
}  // namespace

bool encodeNode(const Node& node, std::uint8_t fill, std::uint8_t* page, bool remember) {
  const int kl = node.keyLength;
  if (!node.isLeaf()) {
    std::memset(page, 0, kPageSize);
    writeLe16(page + kNodeAttributes, node.attributes);
    writeLe16(page + kNodeKeyCount, static_cast<std::uint16_t>(node.count()));
    writeLe32(page + kNodeLeft, node.left);
    writeLe32(page + kNodeRight, node.right);
    if (node.count() > interiorCapacity(kl)) return false;
    std::uint8_t* at = page + kInteriorEntries;
    for (int i = 0; i < node.count(); ++i) {
      std::memcpy(at, node.key(i), kl);
      writeBe32(at + kl, node.recnos()[i]);
      writeBe32(at + kl + 4, node.children[i]);
      at += kl + 8;
    }
    return true;
  }
  // Entries kept from the last encoding that leave the others no room are
  // packed anew with them.
  return encodeLeaf(node, fill, page, remember, true) || encodeLeaf(node, fill, page, remember, false);
}

namespace {

// The entries of the page a leaf last encoded that an encode keeps: the
// leading `same` ones that no change reached, with the same packing (their
// bytes stay), and the last `tail` ones that no change reached, nor the
// entry before each (their bytes move as a block).
void entriesKept(const Node& node, std::uint8_t fill, const LeafLayout& layout, bool reuse, int& same,
                 int& tail) {
  const Node::Encoded& last = node.encoded;
  const int count = node.count();
  const int lastCount = static_cast<int>(last.keyStarts.size());
  same = tail = 0;
  if (!reuse || last.page.size() != std::size_t(kPageSize) || last.fill != fill ||
      last.page[kLeafEntryBytes] != layout.entryBytes || last.page[kLeafRecnoBits] != layout.recnoBits ||
      last.page[kLeafDupBits] != layout.countBits || last.page[kLeafTrailBits] != layout.countBits)
    return;
  same = std::max(0, std::min({node.unchanged, count, lastCount}));
  tail = std::max(0, std::min({node.unchangedTail, count - same, lastCount - same}));
}

// The page begun: the last one as it was when entries stay, else blank;
// the node's header written.
void beginLeafPage(const Node& node, int same, std::uint8_t* page) {
  if (same > 0)
    std::memcpy(page, node.encoded.page.data(), kPageSize);
  else
    std::memset(page, 0, kPageSize);
  writeLe16(page + kNodeAttributes, node.attributes);
  writeLe16(page + kNodeKeyCount, static_cast<std::uint16_t>(node.count()));
  writeLe32(page + kNodeLeft, node.left);
  writeLe32(page + kNodeRight, node.right);
}

// The remembered key starts of the tail, last held as entries
// [tailFrom, lastCount), moved to the tail's new place (its bytes follow).
void moveTailKeyStarts(std::vector<std::uint16_t>& keyStarts, int count, int tailFrom, int tail) {
  const int lastCount = static_cast<int>(keyStarts.size());
  if (count > lastCount) {
    keyStarts.resize(count);
    std::copy_backward(keyStarts.begin() + tailFrom, keyStarts.begin() + lastCount, keyStarts.end());
  } else {
    std::copy(keyStarts.begin() + tailFrom, keyStarts.begin() + lastCount,
              keyStarts.begin() + (count - tail));
    keyStarts.resize(count);
  }
}

// Packs entries [from, to): each key's stored bytes below `keyEnd`, which
// moves down, and its packed fields; false when they do not fit.
bool packEntries(const Node& node, std::uint8_t fill, const LeafLayout& layout, int from, int to,
                 int entriesEnd, int& keyEnd, std::uint8_t* page, std::uint16_t* keyStarts) {
  const int kl = node.keyLength;
  int previousTrail = trailBefore(node, from, fill);
  for (int i = from; i < to; ++i) {
    int dup, trail;
    nextEntryCounts(node, i, fill, previousTrail, dup, trail);
    const int stored = kl - dup - trail;
    if (keyEnd - stored < entriesEnd) return false;
    keyEnd -= stored;
    std::memcpy(page + keyEnd, node.key(i) + dup, stored);
    if (keyStarts) keyStarts[i] = static_cast<std::uint16_t>(keyEnd);
    const std::uint64_t packed = std::uint64_t(node.recnos()[i]) | std::uint64_t(dup) << layout.recnoBits |
                                 std::uint64_t(trail) << (layout.recnoBits + layout.countBits);
    std::uint8_t* entry = page + kLeafEntries + i * layout.entryBytes;
    // Eight bytes at once where the entries after this one take the rest.
    if (std::endian::native == std::endian::little && kLeafEntries + i * layout.entryBytes + 8 <= entriesEnd)
      std::memcpy(entry, &packed, 8);
    else
      for (int b = 0; b < layout.entryBytes; ++b) entry[b] = std::uint8_t(packed >> (8 * b));
  }
  return true;
}

// The last `tail` entries moved as a block from the last page, where their
// key bytes lay from tailBottom to tailTop and their fields from entry
// tailFrom on; false when they do not fit.
bool moveTailEntries(const Node& node, const LeafLayout& layout, int tail, int tailFrom, int tailTop,
                     int tailBottom, int entriesEnd, int& keyEnd, std::uint8_t* page,
                     std::uint16_t* keyStarts) {
  const std::uint8_t* last = node.encoded.page.data();
  const int count = node.count();
  const int bytes = tailTop - tailBottom;
  if (keyEnd - bytes < entriesEnd) return false;
  keyEnd -= bytes;
  std::memcpy(page + keyEnd, last + tailBottom, bytes);
  std::memcpy(page + kLeafEntries + (count - tail) * layout.entryBytes,
              last + kLeafEntries + tailFrom * layout.entryBytes, tail * layout.entryBytes);
  if (keyStarts)
    for (int i = count - tail; i < count; ++i)
      keyStarts[i] = static_cast<std::uint16_t>(keyStarts[i] + (keyEnd - tailBottom));
  return true;
}

// The leaf header's free space and packing.
void writeLeafHeader(const LeafLayout& layout, int entriesEnd, int keyEnd, std::uint8_t* page) {
  const std::uint32_t countMask = (1u << layout.countBits) - 1;
  writeLe16(page + kLeafFreeBytes, static_cast<std::uint16_t>(keyEnd - entriesEnd));
  writeLe32(page + kLeafRecnoMask,
            layout.recnoBits >= 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << layout.recnoBits) - 1);
  page[kLeafDupMask] = std::uint8_t(countMask);
  page[kLeafTrailMask] = std::uint8_t(countMask);
  page[kLeafRecnoBits] = std::uint8_t(layout.recnoBits);
  page[kLeafDupBits] = std::uint8_t(layout.countBits);
  page[kLeafTrailBits] = std::uint8_t(layout.countBits);
  page[kLeafEntryBytes] = std::uint8_t(layout.entryBytes);
}

// The node keeps the page for its next encode (its key starts are kept already).
void rememberPage(const Node& node, std::uint8_t fill, const std::uint8_t* page) {
  node.encoded.page.assign(page, page + kPageSize);
  node.encoded.fill = fill;
  node.unchanged = node.count();
  node.unchangedTail = node.count();
}

// A page that does not fit leaves nothing remembered: the remembered
// entries changed in place.
bool refuseLeaf(const Node& node, bool remember) {
  if (remember) {
    node.encoded.page.clear();
    node.unchanged = 0;
    node.unchangedTail = 0;
  }
  return false;
}

bool encodeLeaf(const Node& node, std::uint8_t fill, std::uint8_t* page, bool remember, bool reuse) {
  const LeafLayout layout = leafLayout(node);
  std::vector<std::uint16_t>& keyStarts = node.encoded.keyStarts;
  const int count = node.count();
  const int lastCount = static_cast<int>(keyStarts.size());
  int same, tail;
  entriesKept(node, fill, layout, reuse, same, tail);
  // Where the last page held the tail: entries [tailFrom, lastCount), key
  // bytes from tailBottom to tailTop.
  const int tailFrom = lastCount - tail;
  const int tailTop = tail == 0 || tailFrom == 0 ? kPageSize : keyStarts[tailFrom - 1];
  const int tailBottom = tail == 0 ? kPageSize : keyStarts[lastCount - 1];
  beginLeafPage(node, same, page);
  int keyEnd = same > 0 ? keyStarts[same - 1] : kPageSize;
  if (remember) moveTailKeyStarts(keyStarts, count, tailFrom, tail);
  std::uint16_t* starts = remember ? keyStarts.data() : nullptr;
  const int entriesEnd = kLeafEntries + count * layout.entryBytes;
  if (keyEnd < entriesEnd ||
      !packEntries(node, fill, layout, same, count - tail, entriesEnd, keyEnd, page, starts) ||
      (tail > 0 &&
       !moveTailEntries(node, layout, tail, tailFrom, tailTop, tailBottom, entriesEnd, keyEnd, page, starts)))
    return refuseLeaf(node, remember);
  // What lay between the entries and the keys before is blank again.
  if (same > 0) std::memset(page + entriesEnd, 0, keyEnd - entriesEnd);
  writeLeafHeader(layout, entriesEnd, keyEnd, page);
  if (remember) rememberPage(node, fill, page);
  return true;
}

// Damage of the page at `offset`.
Status damagedPage(std::uint32_t offset, const char* what) {
  return corrupt("damaged index page at offset " + std::to_string(offset) + ": " + what);
}

// The fields every node starts with.
void readNodeHeader(const std::uint8_t* page, std::uint32_t offset, int keyLength, std::uint8_t fill,
                    Node& out) {
  out.offset = offset;
  out.attributes = readLe16(page + kNodeAttributes);
  out.left = readLe32(page + kNodeLeft);
  out.right = readLe32(page + kNodeRight);
  out.keyLength = keyLength;
  out.fill = fill;
  out.storedKeyBytes = -1;
  out.largestRecno = 0;
}

Status decodeInterior(const std::uint8_t* page, int count, Node& out, bool ordered) {
  const int keyLength = out.keyLength;
  if (count > interiorCapacity(keyLength)) return damagedPage(out.offset, "key count past the page");
  out.resize(count);
  out.children.resize(count);
  const std::uint8_t* at = page + kInteriorEntries;
  for (int i = 0; i < count; ++i) {
    std::memcpy(out.key(i), at, keyLength);
    out.recnos()[i] = readBe32(at + keyLength);
    out.children[i] = readBe32(at + keyLength + 4);
    at += keyLength + 8;
  }
  return ordered ? checkOrder(out) : Status{};
}

// How a leaf's header says it packs its entries.
struct PackedFields {
  int entryBytes, recnoBits, dupBits, trailBits;
  std::uint32_t recnoMask, dupMask, trailMask;
  std::uint64_t entryMask;
};

bool readPackedFields(const std::uint8_t* page, PackedFields& fields) {
  fields.entryBytes = page[kLeafEntryBytes];
  fields.recnoBits = page[kLeafRecnoBits];
  fields.dupBits = page[kLeafDupBits];
  fields.trailBits = page[kLeafTrailBits];
  if (fields.entryBytes < 1 || fields.entryBytes > 8 || fields.recnoBits > 32 || fields.dupBits > 8 ||
      fields.trailBits > 8 || fields.recnoBits + fields.dupBits + fields.trailBits > fields.entryBytes * 8)
    return false;
  fields.recnoMask = readLe32(page + kLeafRecnoMask);
  fields.dupMask = page[kLeafDupMask];
  fields.trailMask = page[kLeafTrailMask];
  fields.entryMask =
      fields.entryBytes == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * fields.entryBytes)) - 1;
  return true;
}

// Entry i's record number and counts.
inline void unpackEntry(const std::uint8_t* entries, int i, const PackedFields& fields, std::uint32_t& recno,
                        int& dup, int& trail) {
  std::uint64_t packed = 0;
  const std::uint8_t* entry = entries + i * fields.entryBytes;
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(&packed, entry, sizeof packed);
  else
    for (int b = 0; b < 8; ++b) packed |= std::uint64_t(entry[b]) << (8 * b);
  packed &= fields.entryMask;
  recno = std::uint32_t(packed) & fields.recnoMask;
  dup = static_cast<int>((packed >> fields.recnoBits) & fields.dupMask);
  trail = static_cast<int>((packed >> (fields.recnoBits + fields.dupBits)) & fields.trailMask);
}

// A key at full length: the first `dup` bytes of the key before it (short
// keys carry it in `previous`, 16 bytes at a time), the bytes stored at
// `stored`, then the fill.
inline void expandKey(std::uint8_t* key, const std::uint8_t* stored, int keyLength, int dup, int trail,
                      std::uint8_t fill, const Bytes16& fills, Bytes16 (&previous)[2]) {
  if (keyLength <= kShortKey) {
    Bytes16 bytes[2];  // from `dup` on, the key's bytes
    std::memcpy(&bytes[0], stored - dup, 16);
    std::memcpy(&bytes[1], stored - dup + 16, 16);
    previous[0] = expand(previous[0], bytes[0], fills, dup, keyLength - trail, 0);
    std::memcpy(key, &previous[0], 16);
    if (keyLength > 16) {
      previous[1] = expand(previous[1], bytes[1], fills, dup, keyLength - trail, 16);
      std::memcpy(key + 16, &previous[1], 16);
    }
    return;
  }
  const int count = keyLength - dup - trail;
  if (dup) copyWide(key, key - keyLength, dup);
  copyWide(key + dup, stored, count);
  fillWide(key + dup + count, fill, trail);
}

// Whether a key rises after the one before it (then by record number): it
// shares its first `dup` bytes with it, so the first byte that differs lies
// past them, mostly right there.
inline bool risesAfter(const std::uint8_t* key, int keyLength, int dup, std::uint32_t recno,
                       std::uint32_t previousRecno) {
  const std::uint8_t* before = key - keyLength;
  int at = dup;
  while (at < keyLength && key[at] == before[at]) ++at;
  return at < keyLength ? key[at] > before[at] : recno > previousRecno;
}

// Whether entry i is packed as encode packs it: every trailing fill byte
// counted, the longest prefix short of either key's trailing fill shared.
inline bool packedAsEncodes(const std::uint8_t* key, int i, int keyLength, int dup, int trail,
                            int previousTrail, std::uint8_t fill) {
  const int end = keyLength - trail;
  const int limit = std::min(keyLength - previousTrail, end);
  return (end == 0 || key[end - 1] != fill) &&
         (i == 0 || dup == limit || (dup < limit && key[dup] != key[dup - keyLength]));
}

Status decodeLeaf(const std::uint8_t* page, int count, Node& out, bool remember, bool ordered) {
  const int keyLength = out.keyLength;
  const std::uint8_t fill = out.fill;
  PackedFields fields;
  if (!readPackedFields(page, fields)) return damagedPage(out.offset, "bad leaf entry layout");
  const int entriesEnd = kLeafEntries + count * fields.entryBytes;
  if (entriesEnd > kPageSize) return damagedPage(out.offset, "key count past the page");
  // The page with room around it, and the keys with room behind them, for
  // the wide copies.
  std::uint8_t buffer[kShortKey + kPageSize + kShortKey];
  std::uint8_t* source = buffer + kShortKey;
  std::memcpy(source, page, kPageSize);
  const Bytes16 fills = Bytes16{} + fill;
  Bytes16 previous[2] = {fills, fills};
  out.resize(count, kRoomForInserts);
  std::uint32_t* recnos = out.recnos();
  std::uint32_t largest = 0;
  Node::Encoded& last = out.encoded;
  last.page.clear();
  out.unchanged = 0;
  out.unchangedTail = 0;
  if (remember) last.keyStarts.resize(count);
  int keyEnd = kPageSize;
  // Whether the entries are packed as encode packs them, which tells the
  // key bytes a change starts from without counting them again.
  bool ourPacking = true;
  int previousTrail = 0;
  std::uint8_t* key = out.key(0);
  for (int i = 0; i < count; ++i, key += keyLength) {
    int dup, trail;
    unpackEntry(source + kLeafEntries, i, fields, recnos[i], dup, trail);
    largest = std::max(largest, recnos[i]);
    if (dup + trail > keyLength || (i == 0 && dup > 0)) return damagedPage(out.offset, "bad key compression");
    const int stored = keyLength - dup - trail;
    if (keyEnd - stored < entriesEnd) return damagedPage(out.offset, "keys past the page");
    keyEnd -= stored;
    expandKey(key, source + keyEnd, keyLength, dup, trail, fill, fills, previous);
    if (ordered && i > 0 && !risesAfter(key, keyLength, dup, recnos[i], recnos[i - 1]))
      return damagedPage(out.offset, "keys out of order");
    if (remember) last.keyStarts[i] = static_cast<std::uint16_t>(keyEnd);
    if (ourPacking) ourPacking = packedAsEncodes(key, i, keyLength, dup, trail, previousTrail, fill);
    previousTrail = trail;
  }
  // A count lowered by damage leaves keys its entries no longer reach,
  // and the free space the page tells no longer fits what they store.
  if (readLe16(page + kLeafFreeBytes) != keyEnd - entriesEnd)
    return damagedPage(out.offset, "free space disagrees with the keys");
  out.storedKeyBytes = ourPacking ? kPageSize - keyEnd : -1;
  out.largestRecno = largest;
  if (remember) {
    last.page.assign(page, page + kPageSize);
    last.fill = fill;
    out.unchanged = count;
    out.unchangedTail = count;
  }
  return {};
}

}  // namespace

Status decodeNode(const std::uint8_t* page, std::uint32_t offset, int keyLength, std::uint8_t fill, Node& out,
                  bool remember, bool ordered) {
  if (keyLength < 1 || keyLength > kMaxKeyLength) return damagedPage(offset, "bad key length");
  readNodeHeader(page, offset, keyLength, fill, out);
  const int count = readLe16(page + kNodeKeyCount);
  if (out.attributes > (kAttrRoot | kAttrLeaf)) return damagedPage(offset, "bad node attributes");
  out.clear();
  if (!out.isLeaf()) return decodeInterior(page, count, out, ordered);
  return decodeLeaf(page, count, out, remember, ordered);
}

Status checkOrder(const Node& node) {
  const std::size_t length = static_cast<std::size_t>(node.keyLength);
  for (int i = 1; i < node.count(); ++i) {
    const int c = std::memcmp(node.key(i - 1), node.key(i), length);
    if (c > 0 || (c == 0 && node.recnos()[i - 1] >= node.recnos()[i]))
      return corrupt("damaged index page at offset " + std::to_string(node.offset) + ": keys out of order");
  }
  return {};
}

void encodeTagHeader(const TagHeader& header, std::uint8_t* out) {
  std::memset(out, 0, kTagHeaderSize);
  writeLe32(out + kHeaderRoot, header.root);
  writeLe32(out + kHeaderFreeList, header.freeList);
  writeLe32(out + kHeaderCounter, header.changeCounter);
  writeLe16(out + kHeaderKeyLength, header.keyLength);
  out[kHeaderOptions] = header.options;
  out[kHeaderSignature] = header.signature;
  writeLe16(out + kHeaderDescending, header.descending);
  // Pool: key text + NUL at 0, then the FOR text + NUL. Lengths include the NUL.
  const std::size_t keyBytes = std::min<std::size_t>(header.keyExpression.size(), 255);
  const std::size_t forBytes =
      std::min<std::size_t>(header.forExpression.size(), kTagHeaderSize - kHeaderPool - keyBytes - 2);
  std::memcpy(out + kHeaderPool, header.keyExpression.data(), keyBytes);
  std::memcpy(out + kHeaderPool + keyBytes + 1, header.forExpression.data(), forBytes);
  writeLe16(out + kHeaderKeyPosition, 0);
  writeLe16(out + kHeaderKeyExprLength, static_cast<std::uint16_t>(keyBytes + 1));
  writeLe16(out + kHeaderForPosition, static_cast<std::uint16_t>(keyBytes + 1));
  writeLe16(out + kHeaderForLength, static_cast<std::uint16_t>(forBytes + 1));
}

Status decodeTagHeader(const std::uint8_t* data, TagHeader& out) {
  out.root = readLe32(data + kHeaderRoot);
  out.freeList = readLe32(data + kHeaderFreeList);
  out.changeCounter = readLe32(data + kHeaderCounter);
  out.keyLength = readLe16(data + kHeaderKeyLength);
  out.options = data[kHeaderOptions];
  out.signature = data[kHeaderSignature];
  out.descending = readLe16(data + kHeaderDescending);
  if (out.keyLength < 1 || out.keyLength > kMaxKeyLength)
    return corrupt("damaged index header: bad key length");
  auto poolText = [data](int position, int length) {
    std::string text;
    if (position < 0 || length <= 0 || position >= kTagHeaderSize - kHeaderPool) return text;
    const int end = std::min(position + length, kTagHeaderSize - kHeaderPool);
    for (int i = position; i < end && data[kHeaderPool + i] != 0; ++i)
      text.push_back(static_cast<char>(data[kHeaderPool + i]));
    return text;
  };
  out.keyExpression = poolText(readLe16(data + kHeaderKeyPosition), readLe16(data + kHeaderKeyExprLength));
  out.forExpression = poolText(readLe16(data + kHeaderForPosition), readLe16(data + kHeaderForLength));
  return {};
}

}  // namespace xbase::cdx
