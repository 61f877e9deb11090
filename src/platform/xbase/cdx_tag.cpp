#include "platform/xbase/cdx_tag.h"

#include "platform/xbase/cdx_bag.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace xbase::cdx {

namespace {

// Deeper than any real tree (a 512-byte page holds at least two entries);
// a deeper walk means a cycle of child links.
constexpr std::size_t kMaxDepth = 40;

// memcmp over two keys, inline: a descent compares short keys many times.
inline int compareKeys(const std::uint8_t* a, const std::uint8_t* b, int length) {
  const int n = commonPrefix(a, b, length);
  return n == length ? 0 : (a[n] < b[n] ? -1 : 1);
}

int compareEntry(const std::uint8_t* a, std::uint32_t aRecno, const std::uint8_t* b, std::uint32_t bRecno,
                 int keyLength) {
  const int c = compareKeys(a, b, keyLength);
  if (c != 0) return c;
  return aRecno < bRecno ? -1 : (aRecno > bRecno ? 1 : 0);
}

// The same with a node's record number read only when the keys tie: the
// record numbers lie apart from the keys, often in a cache line of their own.
int compareEntry(const std::uint8_t* a, const std::uint32_t* aRecno, const std::uint8_t* b,
                 std::uint32_t bRecno, int keyLength) {
  const int c = compareKeys(a, b, keyLength);
  if (c != 0) return c;
  return *aRecno < bRecno ? -1 : (*aRecno > bRecno ? 1 : 0);
}

// Index of the first entry of `node` for which atOrPast(key, recno) holds;
// the record number comes as a pointer, to be read only when needed.
template <typename AtOrPast>
int lowerBound(const Node& node, AtOrPast atOrPast) {
  int low = 0, high = node.count();
  while (low < high) {
    const int mid = (low + high) / 2;
    if (atOrPast(node.key(mid), node.recnos() + mid))
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

void copyEntry(Node& to, int at, const Node& from, int fromIndex) {
  std::memcpy(to.key(at), from.key(fromIndex), from.keyLength);
  to.recnos()[at] = from.recnos()[fromIndex];
}

}  // namespace

std::uint8_t fillByte(KeyType type) {
  return type == KeyType::Character || type == KeyType::Logical ? ' ' : 0;
}

void encodeNumberKey(double value, std::uint8_t* out) {
  if (value == 0) value = 0;  // -0 sorts as 0
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out[i] = std::uint8_t(bits >> (56 - 8 * i));
  if (out[0] & 0x80) {
    for (int i = 0; i < 8; ++i) out[i] = std::uint8_t(~out[i]);
  } else {
    out[0] |= 0x80;
  }
}

double decodeNumberKey(const std::uint8_t* key) {
  std::uint8_t b[8];
  std::memcpy(b, key, 8);
  if (b[0] & 0x80) {
    b[0] &= 0x7F;
  } else {
    for (auto& x : b) x = std::uint8_t(~x);
  }
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | b[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

Tag::Tag(Bag& bag, std::string name, std::uint32_t headerOffset, TagHeader header, KeyType keyType)
    : bag_(bag),
      name_(std::move(name)),
      headerOffset_(headerOffset),
      header_(std::move(header)),
      keyType_(keyType),
      fill_(fillByte(keyType)) {}

Status Tag::readNode(std::uint32_t offset, const Node*& node) {
  return bag_.readNode(offset, header_.keyLength, fill_, node);
}

bool Tag::fits(const Node& node) const {
  return node.isLeaf() ? leafBytesNeeded(node, fill_) <= kPageSize
                       : node.count() <= interiorCapacity(header_.keyLength);
}

template <typename AtOrPast>
Status Tag::descend(AtOrPast atOrPast, std::vector<Step>* path, Cursor& cursor, bool* strayed) {
  std::uint32_t offset = header_.root;
  // The entries a child may hold lie after the entry before its own in the
  // parent (when there is one) and up to its own: a child outside them is
  // damage, an error unless the caller finds its place along the leaves
  // (`strayed` then tells it).
  const int kl = header_.keyLength;
  std::uint8_t above[kMaxKeyLength], below[kMaxKeyLength];
  std::uint32_t aboveRecno = 0, belowRecno = 0;
  bool bounded = false, floored = false;
  for (std::size_t depth = 0;; ++depth) {
    if (depth > kMaxDepth) return corrupt("damaged index: cycle in tag " + name_);
    const Node* node;
    if (Status s = readNode(offset, node); !s.ok()) return s;
    if ((depth == 0) != node->isRoot()) return corrupt("damaged index: misplaced root in tag " + name_);
    if (bounded && node->count() > 0) {
      const int last = node->count() - 1;
      if (compareEntry(node->key(last), node->recnos() + last, above, aboveRecno, kl) > 0 ||
          (floored && compareEntry(node->key(0), node->recnos(), below, belowRecno, kl) <= 0)) {
        if (!strayed)
          return corrupt("damaged index: page " + std::to_string(offset) + " out of order in tag " + name_);
        *strayed = true;
      }
    }
    const int i = lowerBound(*node, atOrPast);
    if (node->isLeaf()) {
      cursor.leaf = node;
      cursor.index = i;
      return {};
    }
    if (node->count() == 0) return corrupt("damaged index: empty interior page in tag " + name_);
    const int child = std::min(i, node->count() - 1);
    if (path) path->push_back({const_cast<Node*>(node), child});
    std::memcpy(above, node->key(child), static_cast<std::size_t>(kl));
    aboveRecno = node->recnos()[child];
    bounded = true;
    // The floor of the leftmost child is the floor of its parent.
    if (child > 0) {
      std::memcpy(below, node->key(child - 1), static_cast<std::size_t>(kl));
      belowRecno = node->recnos()[child - 1];
      floored = true;
    }
    offset = node->children[child];
  }
}

// A cursor past the last entry of its leaf moves to the next leaf.
Status Tag::normalize(Cursor& cursor) {
  if (cursor.leaf && cursor.index >= cursor.leaf->count()) {
    if (cursor.leaf->count() == 0) {
      cursor.leaf = nullptr;
      return {};
    }
    cursor.index = cursor.leaf->count() - 1;
    return next(cursor);
  }
  return {};
}

Status Tag::first(Cursor& cursor) {
  if (Status s = descend([](const std::uint8_t*, const std::uint32_t*) { return true; }, nullptr, cursor); !s.ok())
    return s;
  return normalize(cursor);
}

Status Tag::last(Cursor& cursor) {
  if (Status s = descend([](const std::uint8_t*, const std::uint32_t*) { return false; }, nullptr, cursor); !s.ok())
    return s;
  if (cursor.leaf->count() == 0) {
    cursor.leaf = nullptr;
    return {};
  }
  cursor.index = cursor.leaf->count() - 1;
  return {};
}

// The first entry for which atOrPast holds. The interior entries only lead
// there, the leaves decide: when a page on the way lies outside the entries
// that led to it, when the entry reached is not at or past the target, or,
// on a miss (the entry reached does not begin with the first `length`
// bytes of `key`; without a key every seek is one), when the entry before
// it is, a key of an interior page is damaged, and the place is found
// along the leaves, however far it lies. A seek that meets its key reads
// nothing more; a miss reads the entry before where the key would stand,
// which at a leaf's start is the leaf before's last.
template <typename AtOrPast>
Status Tag::arrive(AtOrPast atOrPast, const std::uint8_t* key, int length, Cursor& cursor) {
  bool strayed = false;
  if (Status s = descend(atOrPast, nullptr, cursor, &strayed); !s.ok()) return s;
  if (Status s = normalize(cursor); !s.ok()) return s;
  const auto reached = [&](const Cursor& c) { return atOrPast(c.key(), c.leaf->recnos() + c.index); };
  bool moved = false;
  while (!cursor.atEnd() && !reached(cursor)) {
    moved = true;
    if (Status s = next(cursor); !s.ok()) return s;
  }
  if (!moved &&
      (strayed || cursor.atEnd() || !key || std::memcmp(cursor.key(), key, std::size_t(length)) != 0)) {
    Cursor before = cursor;
    if (Status s = cursor.atEnd() ? last(before) : previous(before); !s.ok()) return s;
    while (!before.atEnd() && reached(before)) {
      moved = true;
      cursor = before;
      if (Status s = previous(before); !s.ok()) return s;
    }
  }
  if (strayed || moved) ++strays_;
  return {};
}

Status Tag::seek(const std::uint8_t* key, int length, std::uint32_t recno, Cursor& cursor) {
  const int kl = header_.keyLength;
  length = std::clamp(length, 0, kl);
  if (length == kl)
    return arrive([&](const std::uint8_t* k,
                      const std::uint32_t* r) { return compareEntry(k, r, key, recno, kl) >= 0; },
                  key, length, cursor);
  return arrive([&](const std::uint8_t* k, const std::uint32_t*) { return std::memcmp(k, key, length) >= 0; },
                key, length, cursor);
}

Status Tag::seekPast(const std::uint8_t* key, int length, Cursor& cursor) {
  length = std::clamp(length, 0, static_cast<int>(header_.keyLength));
  return arrive([&](const std::uint8_t* k, const std::uint32_t*) { return std::memcmp(k, key, length) > 0; },
                nullptr, 0, cursor);
}

Status Tag::next(Cursor& cursor) {
  return step(cursor, true);
}
Status Tag::previous(Cursor& cursor) {
  return step(cursor, false);
}

// Moves one entry; across leaves it follows the sibling link and checks that
// the neighbour links back and continues the order strictly.
Status Tag::step(Cursor& cursor, bool forward) {
  const Node* leaf = cursor.leaf;
  if (!leaf) return {};
  const int index = cursor.index + (forward ? 1 : -1);
  if (index >= 0 && index < leaf->count()) {
    cursor.index = index;
    return {};
  }
  const std::uint32_t neighbourOffset = forward ? leaf->right : leaf->left;
  if (neighbourOffset == kNoPage) {
    cursor.leaf = nullptr;
    return {};
  }
  const Node* neighbour;
  if (Status s = readNode(neighbourOffset, neighbour); !s.ok()) return s;
  const int edge = forward ? 0 : neighbour->count() - 1;
  const int from = forward ? leaf->count() - 1 : 0;
  if (!neighbour->isLeaf() || (forward ? neighbour->left : neighbour->right) != leaf->offset ||
      neighbour->count() == 0 ||
      compareEntry(neighbour->key(edge), neighbour->recnos()[edge], leaf->key(from), leaf->recnos()[from],
                   header_.keyLength) *
              (forward ? 1 : -1) <=
          0)
    return corrupt("damaged index: broken sibling chain in tag " + name_);
  cursor.leaf = neighbour;
  cursor.index = edge;
  return {};
}

Status Tag::countBetween(const Cursor& from, const Cursor& to, std::uint64_t& count) {
  count = 0;
  if (from.atEnd()) return {};
  if (!to.atEnd()) {
    if (compareEntry(to.key(), to.recno(), from.key(), from.recno(), header_.keyLength) <= 0) return {};
    if (to.leaf == from.leaf) {
      count = static_cast<std::uint64_t>(to.index - from.index);
      return {};
    }
  }
  count = static_cast<std::uint64_t>(from.leaf->count() - from.index);
  const std::uint32_t stop = to.atEnd() ? kNoPage : to.leaf->offset;
  std::uint32_t previous = from.leaf->offset;
  std::uint32_t offset = from.leaf->right;
  std::uint32_t run = 0;
  for (std::uint32_t steps = 0; offset != stop; ++steps) {
    if (offset == kNoPage || steps > bag_.pageLimit())
      return corrupt("damaged index: broken sibling chain in tag " + name_);
    int keys;
    std::uint32_t left, right;
    if (Status s = bag_.readLeafHeader(offset, keys, left, right, run, stop); !s.ok()) return s;
    if (left != previous) return corrupt("damaged index: broken sibling chain in tag " + name_);
    count += static_cast<std::uint64_t>(keys);
    previous = offset;
    offset = right;
  }
  if (!to.atEnd()) count += static_cast<std::uint64_t>(to.index);
  return {};
}

Status Tag::advance(Cursor& cursor, std::uint64_t count) {
  if (cursor.atEnd() || count == 0) return {};
  const std::uint64_t inLeaf = static_cast<std::uint64_t>(cursor.leaf->count() - cursor.index);
  if (count < inLeaf) {
    cursor.index += static_cast<int>(count);
    return {};
  }
  count -= inLeaf;
  std::uint32_t previous = cursor.leaf->offset;
  std::uint32_t offset = cursor.leaf->right;
  std::uint32_t run = 0;
  for (std::uint32_t steps = 0;; ++steps) {
    if (offset == kNoPage) {
      cursor.leaf = nullptr;
      return {};
    }
    if (steps > bag_.pageLimit()) return corrupt("damaged index: broken sibling chain in tag " + name_);
    int keys;
    std::uint32_t left, right;
    if (Status s = bag_.readLeafHeader(offset, keys, left, right, run); !s.ok()) return s;
    if (left != previous) return corrupt("damaged index: broken sibling chain in tag " + name_);
    if (count < static_cast<std::uint64_t>(keys)) {
      const Node* leaf;
      if (Status s = readNode(offset, leaf); !s.ok()) return s;
      if (!leaf->isLeaf() || leaf->count() != keys)
        return corrupt("damaged index: broken sibling chain in tag " + name_);
      cursor.leaf = leaf;
      cursor.index = static_cast<int>(count);
      return {};
    }
    count -= static_cast<std::uint64_t>(keys);
    previous = offset;
    offset = right;
  }
}

Status Tag::depth(int& levels) {
  std::vector<Step> path;
  Cursor c;
  Status s = descend([](const std::uint8_t*, const std::uint32_t*) { return true; }, &path, c);
  levels = static_cast<int>(path.size()) + 1;
  return s;
}

Status Tag::readAll(std::vector<std::pair<std::string, std::uint32_t>>& out) {
  out.clear();
  Cursor c;
  Status s = first(c);
  while (s.ok() && !c.atEnd()) {
    out.emplace_back(std::string(reinterpret_cast<const char*>(c.key()), header_.keyLength), c.recno());
    s = next(c);
  }
  return s;
}

// ---------------------------------------------------------------- writing

void Tag::setRoot(std::uint32_t offset) {
  dropFinger();
  header_.root = offset;
  bag_.tagHeaderChanged(*this);
}

// After the last entry of `child` changed, brings the entries above it up to
// date. path[depth - 1] is the step into child.
void Tag::propagateLast(std::vector<Step>& path, std::size_t depth, const Node* child) {
  while (depth > 0 && child->count() > 0) {
    Step& step = path[depth - 1];
    const int last = child->count() - 1;
    if (compareEntry(step.node->key(step.index), step.node->recnos()[step.index], child->key(last),
                     child->recnos()[last], header_.keyLength) == 0)
      return;
    step.node = bag_.modify(step.node);
    copyEntry(*step.node, step.index, *child, last);
    if (step.index != step.node->count() - 1) return;
    child = step.node;
    --depth;
  }
}

// Descends to the leaf position of (key, recno), keeping the path.
Status Tag::descendToEntry(const std::uint8_t* key, std::uint32_t recno, std::vector<Step>& path, Cursor& c) {
  const int kl = header_.keyLength;
  return descend(
      [&](const std::uint8_t* k, const std::uint32_t* r) { return compareEntry(k, r, key, recno, kl) >= 0; }, &path,
      c);
}

Status Tag::descendForInsert(const std::uint8_t* key, std::uint32_t recno, Cursor& cursor) {
  const int kl = header_.keyLength;
  const std::size_t boundBytes = 2 * static_cast<std::size_t>(kl);
  auto failed = [this](Status s) {
    dropFinger();
    return s;
  };
  std::size_t depth = 0;
  const Node* node = nullptr;
  if (!levels_.empty() && fingerPagesGone_ == bag_.pagesGone()) {
    // The ranges along the path nest: the nodes whose range holds the
    // entry come first.
    while (depth + 1 < levels_.size()) {
      const Level& next = levels_[depth + 1];
      const std::uint8_t* bounds = bounds_.data() + (depth + 1) * boundBytes;
      if (next.floored && compareEntry(key, recno, bounds, next.floorRecno, kl) <= 0) break;
      if (next.ceiled && compareEntry(key, recno, bounds + kl, next.ceilingRecno, kl) > 0) break;
      ++depth;
    }
    node = depth < path_.size() ? path_[depth].node : fingerLeaf_;
    path_.resize(depth);
    levels_.resize(depth + 1);
    // The nodes above keep their place among the pages used last.
    for (const Step& step : path_) bag_.touch(*step.node);
    bag_.touch(*node);
  } else {
    path_.clear();
    levels_.assign(1, Level{});
    bounds_.resize(boundBytes);
  }
  std::uint32_t offset = node ? node->offset : header_.root;
  for (;; ++depth) {
    if (depth > kMaxDepth) return failed(corrupt("damaged index: cycle in tag " + name_));
    if (!node) {
      if (Status s = readNode(offset, node); !s.ok()) return failed(s);
      if ((depth == 0) != node->isRoot())
        return failed(corrupt("damaged index: misplaced root in tag " + name_));
      // A child holds entries after its floor and up to its parent's entry.
      if (depth > 0 && node->count() > 0) {
        const Step& up = path_[depth - 1];
        const Level& level = levels_[depth];
        const int last = node->count() - 1;
        if (compareEntry(node->key(last), node->recnos() + last, up.node->key(up.index),
                         up.node->recnos()[up.index], kl) > 0 ||
            (level.floored && compareEntry(node->key(0), node->recnos(),
                                           bounds_.data() + depth * boundBytes, level.floorRecno, kl) <= 0))
          return failed(
              corrupt("damaged index: page " + std::to_string(offset) + " out of order in tag " + name_));
      }
    }
    const int i = lowerBound(*node, [&](const std::uint8_t* k, const std::uint32_t* r) {
      return compareEntry(k, r, key, recno, kl) >= 0;
    });
    if (node->isLeaf()) {
      cursor.leaf = node;
      cursor.index = i;
      fingerLeaf_ = node;
      fingerPagesGone_ = bag_.pagesGone();
      return {};
    }
    if (node->count() == 0) return failed(corrupt("damaged index: empty interior page in tag " + name_));
    const int child = std::min(i, node->count() - 1);
    path_.push_back({const_cast<Node*>(node), child});
    // The child's range: its parent's, narrowed by the entries beside it.
    Level next = levels_[depth];
    bounds_.resize((depth + 2) * boundBytes);
    std::uint8_t* bounds = bounds_.data() + (depth + 1) * boundBytes;
    std::memcpy(bounds, bounds - boundBytes, boundBytes);
    if (child > 0) {
      std::memcpy(bounds, node->key(child - 1), static_cast<std::size_t>(kl));
      next.floored = true;
      next.floorRecno = node->recnos()[child - 1];
    }
    if (child < node->count() - 1) {
      std::memcpy(bounds + kl, node->key(child), static_cast<std::size_t>(kl));
      next.ceiled = true;
      next.ceilingRecno = node->recnos()[child];
    }
    levels_.push_back(next);
    offset = node->children[child];
    node = nullptr;
  }
}

Status Tag::insert(const std::uint8_t* key, std::uint32_t recno) {
  Cursor c;
  if (Status s = descendForInsert(key, recno, c); !s.ok()) return s;
  std::vector<Step>& path = path_;
  Node* leaf = bag_.modify(c.leaf);
  leaf->insert(c.index, key, recno);
  if (c.index == leaf->count() - 1) {
    // Only a damaged tree has a leaf whose last entry lies below its
    // ceiling: the entries above it, changed now, no longer give the ranges.
    if (levels_.back().ceiled) dropFinger();
    propagateLast(path, path.size(), leaf);
  }
  if (!fits(*leaf)) {
    dropFinger();
    return split(path, path.size(), leaf, c.index);
  }
  return {};
}

Status Tag::split(std::vector<Step>& path, std::size_t depth, Node* node, int insertedAt) {
  Node* right;
  if (Status s = bag_.allocateNode(header_.keyLength, node->attributes & kAttrLeaf, fill_, right); !s.ok())
    return s;
  // Rising inserts at the right edge leave full pages behind; others split
  // in the middle.
  const bool appended = insertedAt == node->count() - 1 && node->right == kNoPage;
  node->moveTail(appended ? node->count() - 1 : node->count() / 2, *right);
  while (!fits(*node) && node->count() > 1) {
    const int last = node->count() - 1;
    right->insert(0, node->key(last), node->recnos()[last], right->isLeaf() ? kNoPage : node->children[last]);
    node->erase(last);
  }
  while (!fits(*right) && right->count() > 1) {
    node->insert(node->count(), right->key(0), right->recnos()[0],
                 right->isLeaf() ? kNoPage : right->children[0]);
    right->erase(0);
  }
  // The half that took the new entry goes to the new page, the other keeps
  // the old one. Keys added one after another at the same place (the end
  // of a run of equal keys, a code that rises within its type) keep coming
  // to that half: after its first split it lies at the file's end, among
  // the other orders' busy pages, and each later change writes it with
  // them in one call instead of a call of its own.
  Node* low = node;
  Node* high = right;
  if (insertedAt < node->count()) {
    node->swapEntries(*right);
    std::swap(node->storedKeyBytes, right->storedKeyBytes);
    std::swap(node->largestRecno, right->largestRecno);
    for (Node* half : {node, right}) half->unchanged = half->unchangedTail = 0;
    low = right;
    high = node;
  }
  // The new page goes in beside the old one on its half's side, between it
  // and the neighbour there.
  const bool newIsLow = low == right;
  std::uint32_t& outer = newIsLow ? node->left : node->right;
  right->left = newIsLow ? node->left : node->offset;
  right->right = newIsLow ? node->offset : node->right;
  if (outer != kNoPage) {
    const Node* neighbour;
    if (Status s = readNode(outer, neighbour); !s.ok()) return s;
    Node* linked = bag_.modify(neighbour);
    (newIsLow ? linked->right : linked->left) = right->offset;
  }
  outer = right->offset;

  if (depth == 0) {
    node->attributes &= ~kAttrRoot;
    Node* root;
    if (Status s = bag_.allocateNode(header_.keyLength, kAttrRoot, fill_, root); !s.ok()) return s;
    root->insert(0, low->key(low->count() - 1), low->lastRecno(), low->offset);
    root->insert(1, high->key(high->count() - 1), high->lastRecno(), high->offset);
    setRoot(root->offset);
    return {};
  }
  // The parent's entry for the old page is the last entry of both halves
  // together: it stays with the high half, the low half's goes before it.
  Step& step = path[depth - 1];
  Node* parent = step.node = bag_.modify(step.node);
  copyEntry(*parent, step.index, *high, high->count() - 1);
  parent->children[step.index] = high->offset;
  parent->insert(step.index, low->key(low->count() - 1), low->lastRecno(), low->offset);
  if (!fits(*parent)) return split(path, depth - 1, parent, step.index + (newIsLow ? 0 : 1));
  return {};
}

Status Tag::remove(const std::uint8_t* key, std::uint32_t recno, bool* found) {
  dropFinger();
  const int kl = header_.keyLength;
  if (found) *found = false;
  std::vector<Step>& path = path_;
  path.clear();
  Cursor c;
  if (Status s = descendToEntry(key, recno, path, c); !s.ok()) return s;
  if (c.index >= c.leaf->count() || compareEntry(c.key(), c.recno(), key, recno, kl) != 0) return {};
  if (found) *found = true;
  Node* leaf = bag_.modify(c.leaf);
  leaf->erase(c.index);
  if (leaf->count() == 0 && !path.empty()) return removeNode(path, path.size(), leaf);
  if (c.index == leaf->count()) propagateLast(path, path.size(), leaf);
  return rebalance(path, path.size(), leaf);
}

Status Tag::unlinkAndRelease(Node* node) {
  for (std::uint32_t neighbourOffset : {node->left, node->right}) {
    if (neighbourOffset == kNoPage) continue;
    const Node* neighbour;
    if (Status s = readNode(neighbourOffset, neighbour); !s.ok()) return s;
    Node* n = bag_.modify(neighbour);
    if (neighbourOffset == node->left)
      n->right = node->right;
    else
      n->left = node->left;
  }
  bag_.release(node->offset);
  return {};
}

// Removes an emptied node from the tree.
Status Tag::removeNode(std::vector<Step>& path, std::size_t depth, Node* node) {
  if (Status s = unlinkAndRelease(node); !s.ok()) return s;
  Step& step = path[depth - 1];
  Node* parent = step.node = bag_.modify(step.node);
  parent->erase(step.index);
  if (parent->count() == 0) {
    if (depth - 1 == 0) {  // the root lost its last child: the tag is empty
      parent->attributes = kAttrRoot | kAttrLeaf;
      parent->children.clear();
      return {};
    }
    return removeNode(path, depth - 1, parent);
  }
  if (step.index == parent->count()) propagateLast(path, depth - 1, parent);
  return rebalance(path, depth - 1, parent);
}

// Merges an underfull node with a neighbour under the same parent when the
// two fit in one page, and lets a root with a single child go.
Status Tag::rebalance(std::vector<Step>& path, std::size_t depth, Node* node) {
  if (depth == 0) {
    collapseRoot();
    return {};
  }
  const bool small = node->isLeaf() ? leafBytesNeeded(*node, fill_) < kPageSize / 3
                                    : node->count() < interiorCapacity(header_.keyLength) / 3;
  if (!small) return {};
  Step& step = path[depth - 1];
  const Node* parentView = step.node;
  int leftIndex;
  if (step.index + 1 < parentView->count())
    leftIndex = step.index;
  else if (step.index > 0)
    leftIndex = step.index - 1;
  else
    return rebalance(path, depth - 1, step.node);
  const Node* leftView;
  const Node* rightView;
  if (Status s = readNode(parentView->children[leftIndex], leftView); !s.ok()) return s;
  if (Status s = readNode(parentView->children[leftIndex + 1], rightView); !s.ok()) return s;
  if (leftView->isLeaf() != rightView->isLeaf() || leftView->right != rightView->offset)
    return corrupt("damaged index: broken sibling chain in tag " + name_);
  Node merged = *leftView;
  merged.append(*rightView);
  if (!fits(merged)) return {};
  Node* left = bag_.modify(leftView);
  Node* right = bag_.modify(rightView);
  merged.right = right->right;
  *left = std::move(merged);
  right->left = left->offset;  // unlinkAndRelease then links left and right->right
  right->clear();
  if (Status s = unlinkAndRelease(right); !s.ok()) return s;
  Node* parent = step.node = bag_.modify(step.node);
  copyEntry(*parent, leftIndex, *parent, leftIndex + 1);
  parent->erase(leftIndex + 1);
  return rebalance(path, depth - 1, parent);
}

void Tag::collapseRoot() {
  for (;;) {
    const Node* root;
    if (!readNode(header_.root, root).ok() || root->isLeaf() || root->count() != 1) return;
    const Node* child;
    if (!readNode(root->children[0], child).ok()) return;
    bag_.modify(child)->attributes |= kAttrRoot;
    const std::uint32_t old = header_.root;
    setRoot(child->offset);
    bag_.release(old);
  }
}

Status Tag::releaseTree() {
  dropFinger();
  std::vector<std::uint32_t> pending{header_.root};
  std::unordered_set<std::uint32_t> seen;
  while (!pending.empty()) {
    const std::uint32_t offset = pending.back();
    pending.pop_back();
    if (!seen.insert(offset).second) return corrupt("damaged index: cycle in tag " + name_);
    const Node* node;
    if (Status s = readNode(offset, node); !s.ok()) return s;
    if (!node->isLeaf()) pending.insert(pending.end(), node->children.begin(), node->children.end());
  }
  for (std::uint32_t offset : seen) bag_.release(offset);
  header_.root = kNoPage;
  return {};
}

Status Tag::build(const std::uint8_t* keys, const std::uint32_t* recnos, std::size_t count) {
  dropFinger();
  const int kl = header_.keyLength;
  if (header_.root != kNoPage) {
    // A damaged tree's pages are left where they lie: its links may lead
    // into another tag's pages.
    if (Status s = releaseTree(); !s.ok() && s.code() != StatusCode::Corrupt) return s;
    header_.root = kNoPage;
  }
  // Level 0: fill leaves in order, each as full as it gets.
  std::vector<Node*> level;
  Node* current = nullptr;
  std::uint32_t maxRecno = 0;
  int keyBytes = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* key = keys + i * kl;
    if (current) {
      const std::uint32_t newMax = std::max(maxRecno, recnos[i]);
      const int added = leafKeyBytes(current->key(current->count() - 1), key, kl, fill_);
      if (kLeafEntries + (current->count() + 1) * leafEntryBytes(kl, newMax) + keyBytes + added <=
          kPageSize) {
        current->insert(current->count(), key, recnos[i]);
        maxRecno = newMax;
        keyBytes += added;
        continue;
      }
    }
    Node* leaf;
    if (Status s = bag_.allocateNode(kl, kAttrLeaf, fill_, leaf); !s.ok()) return s;
    if (current) {
      current->right = leaf->offset;
      leaf->left = current->offset;
    }
    leaf->insert(0, key, recnos[i]);
    level.push_back(current = leaf);
    maxRecno = recnos[i];
    keyBytes = leafKeyBytes(nullptr, key, kl, fill_);
  }
  if (level.empty()) {
    Node* leaf;
    if (Status s = bag_.allocateNode(kl, kAttrLeaf, fill_, leaf); !s.ok()) return s;
    level.push_back(leaf);
  }
  // Upper levels until one node is left.
  const int capacity = interiorCapacity(kl);
  while (level.size() > 1) {
    std::vector<Node*> upper;
    for (Node* child : level) {
      if (upper.empty() || upper.back()->count() == capacity) {
        Node* node;
        if (Status s = bag_.allocateNode(kl, 0, fill_, node); !s.ok()) return s;
        if (!upper.empty()) {
          upper.back()->right = node->offset;
          node->left = upper.back()->offset;
        }
        upper.push_back(node);
      }
      upper.back()->insert(upper.back()->count(), child->key(child->count() - 1), child->lastRecno(),
                           child->offset);
    }
    level.swap(upper);
  }
  level[0]->attributes |= kAttrRoot;
  setRoot(level[0]->offset);
  return {};
}

}  // namespace xbase::cdx
