#pragma once

// One tag (order) of a CDX bag: a B+ tree of (key, recno) entries sorted by
// key bytes, then by recno, so equal keys stay in record order. Interior
// entries carry the last entry of their subtree; leaves are chained by
// sibling links, which the walk checks (link back, strictly rising entries)
// so that a damaged chain ends in an error, never in an endless loop.
//
// A Tag works on the pages of its Bag. Reading needs the bag's shared or
// exclusive lock, writing its exclusive lock (see Bag). Cursors point into
// the bag's page cache and stay valid while Bag::generation() is unchanged.

#include "platform/xbase/cdx_page.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xbase::cdx {

class Bag;

// What a key holds; decides the trailing fill byte and the seek encoding.
enum class KeyType { Character, Numeric, Date, Logical };

std::uint8_t fillByte(KeyType type);

// Numeric keys: IEEE-754 double, big-endian; for >= 0 the sign bit is
// flipped, for < 0 every byte inverted, so that keys compare as raw bytes.
// Date keys are the Julian day number encoded the same way.
inline constexpr int kNumericKeyLength = 8;
void encodeNumberKey(double value, std::uint8_t* out);
double decodeNumberKey(const std::uint8_t* key);

// A position on one entry of a leaf; leaf == nullptr is the end of the tag.
struct Cursor {
  const Node* leaf = nullptr;
  int index = 0;
  bool atEnd() const { return leaf == nullptr; }
  const std::uint8_t* key() const { return leaf->key(index); }
  std::uint32_t recno() const { return leaf->recnos()[index]; }
};

class Tag {
 public:
  Tag(Bag& bag, std::string name, std::uint32_t headerOffset, TagHeader header, KeyType keyType);

  const std::string& name() const { return name_; }
  std::uint32_t headerOffset() const { return headerOffset_; }
  const TagHeader& header() const { return header_; }
  int keyLength() const { return header_.keyLength; }
  KeyType keyType() const { return keyType_; }
  std::uint8_t fill() const { return fill_; }
  const std::string& keyExpression() const { return header_.keyExpression; }
  const std::string& forExpression() const { return header_.forExpression; }
  bool unique() const { return header_.options & kOptionUnique; }
  bool descending() const { return header_.descending != 0; }
  bool custom() const { return header_.options & kOptionCustom; }

  // Reading. Each leaves `cursor` on an entry or at the end.
  Status first(Cursor& cursor);
  Status last(Cursor& cursor);
  Status next(Cursor& cursor);
  Status previous(Cursor& cursor);
  // First entry at or after (key, recno), the key compared over its first
  // `length` bytes (a shorter key is a prefix; its recno is then ignored).
  Status seek(const std::uint8_t* key, int length, std::uint32_t recno, Cursor& cursor);
  // First entry whose first `length` key bytes are greater than `key`.
  Status seekPast(const std::uint8_t* key, int length, Cursor& cursor);
  // Seeks whose place the leaves told, the interior entries having led
  // them elsewhere (a damaged key in an interior page; see arrive).
  std::uint64_t strays() const { return strays_; }
  // Entries from `from` (included) to `to` (excluded; at the end: to the
  // end of the tag); 0 when `to` is not after `from`. Whole leaves between
  // them are counted from their page headers.
  Status countBetween(const Cursor& from, const Cursor& to, std::uint64_t& count);
  // Moves `cursor` `count` entries on (to the end when there are fewer),
  // passing whole leaves by their page headers.
  Status advance(Cursor& cursor, std::uint64_t count);
  // Levels of the tree (1: the root is a leaf).
  Status depth(int& levels);
  // Every entry in order (checks and tests).
  Status readAll(std::vector<std::pair<std::string, std::uint32_t>>& out);

  // Writing, under the bag's exclusive lock.
  Status insert(const std::uint8_t* key, std::uint32_t recno);
  // Removes the entry; `found` tells whether it was there.
  Status remove(const std::uint8_t* key, std::uint32_t recno, bool* found = nullptr);
  // Replaces the tree with `count` entries already sorted by (key, recno);
  // keys are `count * keyLength()` bytes.
  Status build(const std::uint8_t* keys, const std::uint32_t* recnos, std::size_t count);
  // Releases every page of the tree (the tag header stays).
  Status releaseTree();

 private:
  friend class Bag;
  struct Step {
    Node* node;
    int index;
  };

  template <typename AtOrPast>
  Status descend(AtOrPast atOrPast, std::vector<Step>* path, Cursor& cursor, bool* strayed = nullptr);
  template <typename AtOrPast>
  Status arrive(AtOrPast atOrPast, const std::uint8_t* key, int length, Cursor& cursor);
  Status descendToEntry(const std::uint8_t* key, std::uint32_t recno, std::vector<Step>& path,
                        Cursor& cursor);
  // descendToEntry into path_ for an insert, from the finger when it holds.
  Status descendForInsert(const std::uint8_t* key, std::uint32_t recno, Cursor& cursor);
  void dropFinger() { levels_.clear(); }
  Status normalize(Cursor& cursor);
  Status step(Cursor& cursor, bool forward);
  Status readNode(std::uint32_t offset, const Node*& node);
  bool fits(const Node& node) const;
  void propagateLast(std::vector<Step>& path, std::size_t depth, const Node* child);
  Status split(std::vector<Step>& path, std::size_t depth, Node* node, int insertedAt);
  Status unlinkAndRelease(Node* node);
  Status removeNode(std::vector<Step>& path, std::size_t depth, Node* node);
  Status rebalance(std::vector<Step>& path, std::size_t depth, Node* node);
  void collapseRoot();
  void setRoot(std::uint32_t offset);

  Bag& bag_;
  std::string name_;
  std::uint32_t headerOffset_;
  TagHeader header_;
  KeyType keyType_;
  std::uint8_t fill_;
  std::vector<Step> path_;  // reused by insert and remove
  std::uint64_t strays_ = 0;
  // The finger: the path of the last insert (path_, down to fingerLeaf_)
  // with the range of entries that each node on it takes, from the entries
  // of the nodes above it: after the floor (when there is one) and up to
  // the ceiling (when there is one; the last child of a node takes its
  // parent's). The next insert starts from the deepest node whose range
  // holds its entry, which a descent from the root would reach as well.
  // Valid while the tree keeps its shape (a split, a removal or a new root
  // drop it) and no page left the bag's cache (Bag::pagesGone).
  struct Level {
    bool floored = false, ceiled = false;
    std::uint32_t floorRecno = 0, ceilingRecno = 0;
  };
  std::vector<Level> levels_;            // by depth, the root's first; empty: no finger
  std::vector<std::uint8_t> bounds_;     // by depth: floor key, then ceiling key
  const Node* fingerLeaf_ = nullptr;
  std::uint64_t fingerPagesGone_ = 0;
};

}  // namespace xbase::cdx
