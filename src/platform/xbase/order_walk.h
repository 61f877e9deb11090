#pragma once

// Walking an order: its scopes as key prefixes, and the cursor that goes
// from one entry of a tag to the next for navigation and seeks.
//
// Scopes have prefix semantics: a key is inside when its first len(top)
// bytes are >= top and its first len(bottom) bytes are <= bottom, so top =
// bottom = "AB" shows the keys that begin with "AB".
//
// A walk stands where the last step ended, on the record's entry; the
// cursor saved there serves while the bag is unchanged and the record
// still has that entry's key. Every step reads under the bag's shared lock;
// during a walk of the table (Table::Walk with the index held) the bag stays
// read-locked from step to step, given up and taken again after a few
// hundred steps and a few dozen milliseconds' work on an office link, so
// that writers elsewhere wait little.

#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/value.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace xbase {

// Runs `read` on the bag's pages: from the cache alone when no writer
// changed the bag since the cache was filled (see Bag::beginCachedRead),
// else under the shared lock.
template <typename Read>
Status readBag(cdx::Bag& bag, Read&& read) {
  if (bag.beginCachedRead()) {
    Status status = read();
    if (bag.endCachedRead()) return status;
  }
  cdx::BagReadLock lock(bag);
  if (!lock.status().ok()) return lock.status();
  return read();
}

// The scopes of an order, as values and as key prefixes.
struct KeyScope {
  std::optional<Value> top, bottom;
  std::string topKey, bottomKey;

  bool insideTop(const std::uint8_t* key) const;
  bool insideBottom(const std::uint8_t* key) const;
  // The first entry inside the top scope.
  Status start(cdx::Tag& tag, cdx::Cursor& begin) const;
  // The first entry past the bottom scope (the end when there is none).
  Status end(cdx::Tag& tag, cdx::Cursor& end) const;
};

// Whether a walk may stop at an entry (its key and record number), told by
// the index alone; an entry that fails is passed over like one outside the
// scopes.
using EntryTest = std::function<bool(const std::uint8_t* key, std::uint32_t recordNumber)>;

// An order as a walk goes through it.
struct WalkedOrder {
  cdx::Bag& bag;
  cdx::Tag& tag;
  const KeyScope& scope;
  const EntryTest* test = nullptr;
};

class OrderWalk {
 public:
  // Forgets where the last step ended (the orders or their keys changed).
  void forget() { recno_ = 0; }

  // The first (top) or last entry of the tag inside the scopes; 0 for none.
  Status edge(const WalkedOrder& order, bool top, std::uint32_t& out);
  // The neighbour of record `recordNumber` whose key is `key`. Without the
  // saved cursor the walk goes on from the record's own (key, number): a
  // record that was changed since, here or elsewhere, continues the walk
  // from where it now lies.
  Status step(const WalkedOrder& order, const std::string& key, std::uint32_t recordNumber, bool forward,
              std::uint32_t& out);
  // The first (or, `last`, the last) entry whose key begins with `prefix`,
  // or the next one in the direction of travel, inside the scopes.
  Status seek(const WalkedOrder& order, const std::string& prefix, bool last, std::uint32_t& out);

  // Whether the last step ended on record `recordNumber` of `tag`.
  bool at(const cdx::Tag& tag, std::uint32_t recordNumber) const {
    return recno_ == recordNumber && tag_ == &tag;
  }
  // The key of the entry the last step ended on.
  const std::string& key() const { return key_; }
  // Tells whether the record the last step ended on, as read now with key
  // `key`, still has its entry's key. A record a writer is moving does not:
  // navigation passes over it, and the next step goes on from its entry.
  bool keeps(const std::string& key) {
    passedOver_ = key != key_;
    return !passedOver_;
  }
  bool passedOver() const { return passedOver_; }
  // The record the last step ended on is not in the table: the next step
  // goes on from its entry.
  void passOver() { passedOver_ = true; }
  // Whether the last edge, step or seek went past damage in the order: an
  // entry that names no record (record 0), which it passed over, or
  // interior entries that led a seek astray, its place found along the
  // leaves (see cdx::Tag::strays).
  bool damageMet() const { return damageMet_; }
  // The bag's change counter when the entries of the last step or seek
  // were read.
  std::uint32_t counterAtRead() const { return counter_; }
  // Of a seek that found no key with its prefix, the entry on the other
  // side of where the key would stand (the one before it, or after it for
  // the last): record 0 when there is none.
  std::uint32_t besideRecno() const { return besideRecno_; }
  const std::string& besideKey() const { return besideKey_; }
  // Whether the tag holds the entry (key, recordNumber), read under the
  // bag's shared lock.
  static Result<bool> holdsEntry(const WalkedOrder& order, const std::string& key,
                                 std::uint32_t recordNumber);

  // The entries after the one the last step ended on, from the leaf page
  // in memory (nothing when the bag changed since), and, while a walk
  // holds the bag's lock, from the leaves beyond it within the scopes.
  void upcoming(const WalkedOrder& order, std::uint32_t recordNumber, int most,
                std::vector<std::uint32_t>& out) const;

  // A walk of the table: the bag of each step stays read-locked to the next.
  void walkStarted() { ++walks_; }
  void walkEnded();
  // Gives up the walk's lock until the next step.
  void pause();

 private:
  void holdForWalk(cdx::Bag& bag);
  void stepDone();
  // Runs `read` on the order's pages (see readBag), telling whether it went
  // past damage.
  template <typename Read>
  Status readOrder(const WalkedOrder& order, Read&& read);
  // From a cursor, walks in the direction of travel past keys before the
  // scope and stops at keys beyond it; remembers where it ended.
  Status settle(const WalkedOrder& order, cdx::Cursor& cursor, bool forward, std::uint32_t& out);

  cdx::Cursor cursor_;
  std::string key_;
  std::uint32_t counter_ = 0;
  std::uint32_t besideRecno_ = 0;
  std::string besideKey_;
  bool passedOver_ = false;
  bool damageMet_ = false;
  const cdx::Tag* tag_ = nullptr;
  std::uint64_t generation_ = 0;
  std::uint32_t recno_ = 0;
  bool forward_ = true;  // the way the tag was walked to the cursor
  int walks_ = 0;
  cdx::Bag* walkBag_ = nullptr;  // held for the walk
  int walkSteps_ = 0;
  IoCounts workAtHold_;  // this thread's counts when walkBag_ was taken
};

namespace orderset {

// A key kept in a string, as the index's byte compares take it.
inline const std::uint8_t* bytesOf(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// A key's first bytes against `prefix`, as memcmp orders them.
inline int comparePrefix(const std::uint8_t* key, const std::string& prefix) {
  return std::memcmp(key, prefix.data(), prefix.size());
}

}  // namespace orderset

}  // namespace xbase
