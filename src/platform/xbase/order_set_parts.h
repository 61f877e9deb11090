#pragma once

// What the files of OrderSet (order_set.h) share: a bag and an order as the
// set keeps them, and small helpers on key bytes.

#include "platform/xbase/order_set.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xbase {

struct OrderSet::Bag {
  QString path;
  std::unique_ptr<cdx::Bag> file;
  // The record of the write under way stood in the journal before its note.
  bool writtenInDoubt = false;
  // Its keys may disagree with the records: a writer left records in doubt
  // that could not be repaired here, or damage was met or marked (see
  // OrderSet::damageMet).
  bool inDoubt = false;
  bool damaged = false;
  // A root of its orders did not decode at the open: no key of a record
  // written can follow (see unreadableBags).
  bool rootsUnreadable = false;
  // The damage mark is on the disc, or was tried.
  bool marked = false;
  // Written whole by a reindex and synced: its mark goes once its close
  // tells that the share stored it.
  bool curedAtClose = false;
};

struct OrderSet::Order {
  Bag* bag = nullptr;
  cdx::Tag* tag = nullptr;
  OrderKey key;
  KeyScope scope;
  // The last count of the keys within a scope, good while the bag's
  // generation stands: a grid asks again at each reset of its model.
  struct Counted {
    std::uint64_t generation = 0;
    std::optional<std::string> top, bottom;
    std::uint32_t keys = 0;
  };
  mutable std::optional<Counted> counted;
};

namespace orderset {

// `records` as flags by record number, up to `highest` (none above it).
inline std::vector<bool> flagsByNumber(const std::vector<std::uint32_t>& records, std::uint32_t highest) {
  std::vector<bool> flags(records.empty() ? 0 : std::size_t(highest) + 1, false);
  for (const std::uint32_t number : records) flags[number] = true;
  return flags;
}

}  // namespace orderset

}  // namespace xbase
