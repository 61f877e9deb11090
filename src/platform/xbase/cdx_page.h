#pragma once

// One 512-byte node of a CDX tag tree (FoxPro compact compound format) and
// the 1024-byte tag header. This file is the only place that knows their byte
// layouts (the journal in the file header's reserved bytes has its own,
// cdx_journal.h): decode checks every count and length against the page so
// that a damaged file gives an error, never an out-of-bounds read; encode
// reports when the entries do not fit.
//
// Node header (all nodes): attributes (2, LE), key count (2, LE), left and
// right sibling offsets (4 + 4, LE, kNoPage for none).
// Interior node: from +12, entries key[keyLength] + recno (4, BE) + child
// offset (4, BE); each entry carries the last key and recno of its subtree.
// Leaf node: +12 free bytes, +14 recno mask (4), +18 duplicate mask,
// +19 trailing mask, +20 recno bits, +21 duplicate bits, +22 trailing bits,
// +23 bytes per entry; from +24 the packed entries
// recno | dup << recnoBits | trail << (recnoBits + dupBits), little-endian;
// the key bytes left after the shared prefix (dup) and the trailing fill
// (trail) are stored from the page end backwards, first key nearest the end.

#include "platform/xbase/status.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace xbase::cdx {

inline constexpr int kPageSize = 512;
inline constexpr int kTagHeaderSize = 1024;
inline constexpr int kMaxKeyLength = 240;
inline constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;

// Node attribute bits.
inline constexpr std::uint16_t kAttrRoot = 0x01;
inline constexpr std::uint16_t kAttrLeaf = 0x02;

// Node header layout.
inline constexpr int kNodeAttributes = 0;
inline constexpr int kNodeKeyCount = 2;
inline constexpr int kNodeLeft = 4;
inline constexpr int kNodeRight = 8;
inline constexpr int kInteriorEntries = 12;

// Leaf header layout.
inline constexpr int kLeafFreeBytes = 12;
inline constexpr int kLeafRecnoMask = 14;
inline constexpr int kLeafDupMask = 18;
inline constexpr int kLeafTrailMask = 19;
inline constexpr int kLeafRecnoBits = 20;
inline constexpr int kLeafDupBits = 21;
inline constexpr int kLeafTrailBits = 22;
inline constexpr int kLeafEntryBytes = 23;
inline constexpr int kLeafEntries = 24;

// Errors of the index layer are xbase::Status values; a damaged file is
// StatusCode::Corrupt.
inline Status corrupt(const std::string& message) {
  return Status(StatusCode::Corrupt, QString::fromStdString(message));
}

// What a node holds besides its entries and the page it keeps, copied as it
// stands. What a search reads first comes first; the node's entries follow.
struct NodeHeader {
  std::uint32_t offset = kNoPage;  // file offset of the page
  std::uint16_t attributes = 0;
  std::uint8_t fill = ' ';  // the tag's trailing fill byte
  int keyLength = 0;
  std::uint32_t left = kNoPage;
  std::uint32_t right = kNoPage;
  // Sum of the key bytes a leaf stores (leafKeyBytes of every entry), kept
  // up to date by insert and erase; -1 when unknown.
  mutable int storedKeyBytes = -1;
  // Leading entries that no change reached since the page a leaf keeps
  // (Node::encoded) was taken, and trailing ones that no change reached,
  // nor the entry before each.
  mutable int unchanged = 0;
  mutable int unchangedTail = 0;
  // The largest record number of a leaf, kept by insert; 0 when unknown.
  mutable std::uint32_t largestRecno = 0;
};

// A decoded node: keys expanded to their full length, so that compares read
// them in place. The entries lie in one piece of memory, record numbers
// first, then keys. A node read from a page has them in its own memory,
// right after its members (forPage): the read costs one allocation, and a
// search reads the node and its entries from neighbouring memory.
struct Node : NodeHeader {
  Node() = default;
  Node(const Node& other) { *this = other; }
  Node& operator=(const Node& other);
  Node(Node&& other) noexcept { *this = std::move(other); }
  Node& operator=(Node&& other) noexcept;

  // A node with room for the entries of `page` (and a few more) in the
  // memory of the node itself, to decode the page into.
  static std::unique_ptr<Node> forPage(const std::uint8_t* page, int keyLength);
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* node) { ::operator delete(node); }

 private:
  std::uint8_t* keys_ = nullptr;     // after the record numbers
  std::uint32_t* recnos_ = nullptr;  // at the start of the entries' memory
  int count_ = 0;

 public:
  std::vector<std::uint32_t> children;  // interior nodes only, one per key
  // A leaf's page as last encoded or decoded with `remember`, and where each
  // entry's key bytes begin: the next encode keeps the leading `unchanged`
  // entries as they stand there, moves the last `unchangedTail` ones as a
  // block and packs only those between.
  struct Encoded {
    std::vector<std::uint8_t> page;
    std::vector<std::uint16_t> keyStarts;
    std::uint8_t fill = 0;
  };
  mutable Encoded encoded;

  bool isLeaf() const { return (attributes & kAttrLeaf) != 0; }
  bool isRoot() const { return (attributes & kAttrRoot) != 0; }
  int count() const { return count_; }
  const std::uint8_t* key(int i) const { return keys_ + static_cast<std::size_t>(i) * keyLength; }
  std::uint8_t* key(int i) { return keys_ + static_cast<std::size_t>(i) * keyLength; }
  // One per key.
  const std::uint32_t* recnos() const { return recnos_; }
  std::uint32_t* recnos() { return recnos_; }
  std::uint32_t lastRecno() const { return recnos_[count_ - 1]; }

  // Sets the number of entries, keeping the first ones; new ones are
  // undefined until written. Room for `room` more is made beside them.
  void resize(int count, int room = 0);
  // No entries (the memory they held stays for new ones).
  void clear() {
    count_ = 0;
    children.clear();
  }
  // Trades entries with `other`, the rest of both nodes as it was.
  void swapEntries(Node& other);
  // The memory the entries hold, the node's own room included.
  std::size_t entryBytes() const {
    return blockBytes(ownCapacity_, ownKeyRoom_) + (block_ ? blockBytes(capacity_, keyRoom_) : 0) +
           children.capacity() * sizeof(std::uint32_t);
  }

  void insert(int at, const std::uint8_t* key, std::uint32_t recno, std::uint32_t child = kNoPage);
  void erase(int at);
  // Moves entries [from, count) to the end of `other` (same kind of node).
  void moveTail(int from, Node& other);
  // Adds the entries of `other` (same kind of node) at the end.
  void append(const Node& other);
  // Direct changes of a leaf's keys or record numbers must call this.
  void keysChanged() {
    storedKeyBytes = -1;
    unchanged = 0;
    unchangedTail = 0;
    largestRecno = 0;
  }

 private:
  struct Room {
    std::size_t bytes;
  };
  static void* operator new(std::size_t size, Room room) { return ::operator new(size + room.bytes); }
  static void operator delete(void* node, Room) { ::operator delete(node); }
  static std::size_t blockBytes(int capacity, std::size_t keyRoom) {
    return static_cast<std::size_t>(capacity) * sizeof(std::uint32_t) + keyRoom;
  }
  // Room for `count` entries of the present key length, the first ones kept.
  void reserve(int count);
  // Points the entries at `memory`, laid out for `capacity` of them.
  void placeEntries(std::uint8_t* memory, int capacity, std::size_t keyRoom);
  // Entries outgrowing the node's own room move to a block of their own.
  std::unique_ptr<std::uint8_t[]> block_;
  int capacity_ = 0;         // record numbers there is room for
  std::size_t keyRoom_ = 0;  // key bytes there is room for
  // The room made with the node (forPage), after its last member.
  int ownCapacity_ = 0;
  std::size_t ownKeyRoom_ = 0;
};

// Decodes a page. `fill` is the trailing fill byte of the tag (blank for
// character keys, 0 for numeric, date and the tag list). Checks counts and
// lengths (checkOrder checks the order of the keys).
// With `remember` a leaf keeps the page as read, for the next encode as
// encodeNode's `remember` does. With `ordered` the order is checked too, as
// checkOrder does: a leaf's key by key as each is expanded, at a fraction
// of the cost of a second pass.
Status decodeNode(const std::uint8_t* page, std::uint32_t offset, int keyLength, std::uint8_t fill, Node& out,
                  bool remember = false, bool ordered = false);
// Corrupt unless the entries rise by key, then by record number: a page
// whose bytes were overwritten seldom keeps that, and a seek in it would
// miss in silence.
Status checkOrder(const Node& node);

// Encodes a node into a 512-byte page; false when its entries do not fit.
// With `remember` a leaf keeps its page, and the next encode of it repacks
// only the entries from the first one that changed.
bool encodeNode(const Node& node, std::uint8_t fill, std::uint8_t* page, bool remember = false);

// Bytes of a leaf page that the node's entries need (header included).
int leafBytesNeeded(const Node& node, std::uint8_t fill);
// The same, one entry at a time, for filling leaves in a bulk build: the
// bytes of packed entry fields for a leaf whose largest recno is maxRecno,
// and the key bytes a key stores after `previous` (nullptr for the first).
int leafEntryBytes(int keyLength, std::uint32_t maxRecno);
int leafKeyBytes(const std::uint8_t* previous, const std::uint8_t* key, int keyLength, std::uint8_t fill);
// Largest number of entries of an interior node.
int interiorCapacity(int keyLength);

// The 1024-byte header of a tag (and, with key length 10, of the whole file).
struct TagHeader {
  std::uint32_t root = kNoPage;
  std::uint32_t freeList = 0;
  std::uint32_t changeCounter = 0;
  std::uint16_t keyLength = 0;
  std::uint8_t options = 0x60;
  std::uint8_t signature = 1;
  std::uint16_t descending = 0;
  std::string keyExpression;
  std::string forExpression;
};

inline constexpr int kHeaderRoot = 0;
inline constexpr int kHeaderFreeList = 4;
inline constexpr int kHeaderCounter = 8;
inline constexpr int kHeaderKeyLength = 12;
inline constexpr int kHeaderOptions = 14;
inline constexpr int kHeaderSignature = 15;
inline constexpr int kHeaderDescending = 502;
inline constexpr int kHeaderForPosition = 504;
inline constexpr int kHeaderForLength = 506;
inline constexpr int kHeaderKeyPosition = 508;
inline constexpr int kHeaderKeyExprLength = 510;
inline constexpr int kHeaderPool = 512;

// Option bits.
inline constexpr std::uint8_t kOptionUnique = 0x01;
// Keys go in only when added one by one, never from the records on their own.
inline constexpr std::uint8_t kOptionCustom = 0x04;
inline constexpr std::uint8_t kOptionFor = 0x08;
inline constexpr std::uint8_t kOptionCompact = 0x20;
inline constexpr std::uint8_t kOptionCompound = 0x40;
inline constexpr std::uint8_t kOptionStructural = 0x80;

void encodeTagHeader(const TagHeader& header, std::uint8_t* out);
Status decodeTagHeader(const std::uint8_t* data, TagHeader& out);

// The bytes two keys share from their start, eight at a time: the keys of
// one page share most of their bytes.
inline int commonPrefix(const std::uint8_t* a, const std::uint8_t* b, int length) {
  int n = 0;
  for (; n + 8 <= length; n += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x == y) continue;
    const std::uint64_t differ = x ^ y;
    if constexpr (std::endian::native == std::endian::little) return n + std::countr_zero(differ) / 8;
    return n + std::countl_zero(differ) / 8;
  }
  while (n < length && a[n] == b[n]) ++n;
  return n;
}

// Little- and big-endian helpers shared by the index files.
inline std::uint32_t readLe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
inline std::uint16_t readLe16(const std::uint8_t* p) {
  return std::uint16_t(p[0] | p[1] << 8);
}
inline std::uint32_t readBe32(const std::uint8_t* p) {
  return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 |
         std::uint32_t(p[0]) << 24;
}
inline void writeLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline void writeLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void writeBe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[3 - i] = std::uint8_t(v >> (8 * i));
}

}  // namespace xbase::cdx
