#pragma once

// Building an order's keys from the records, and repairing the keys of
// records a writer left in doubt when it died.
//
// Crashes: every record write notes the record in each bag's journal first
// and clears it with the key change (see cdx_bag.h); a bag opened with
// records left in doubt has their keys computed anew from the records, each
// under its record lock: a writer still at work holds that lock, and its
// record is none of the opener's business.

#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/order_key.h"
#include "platform/xbase/table.h"

#include <vector>

namespace xbase {

// An order with its bag and its key.
struct KeyedOrder {
  cdx::Bag* bag;
  cdx::Tag* tag;
  const OrderKey* key;
};

// Ok when the table is writable and open exclusively or file-locked, as
// building orders needs.
Status needWholeTable(const Table& table);

// Fills `orders` from every record: the records read in batches once, each
// order's keys computed, sorted and built in bulk. A custom order is
// emptied (only keys added one by one belong there).
Status buildOrders(Table& table, const std::vector<KeyedOrder>& orders);

// The keys of several orders gathered from records given in turn (numbered
// 1, 2, ... as they come: a pass over the table made by someone else, a
// pack), then each order built in bulk from them as buildOrders does.
class KeyGathering {
 public:
  // Room for `records` records, which may turn out fewer.
  KeyGathering(const std::vector<KeyedOrder>& orders, std::size_t records);
  // The keys of record `number`, the one after the last given.
  Status add(QByteArrayView record, std::uint32_t number);
  // The records at `records`, `count` of them from number `first` on.
  Status add(const char* records, int recordLength, std::uint32_t first, std::uint32_t count);
  // Builds every order from the keys of the records given (numbers 1 to the last).
  Status build();

 private:
  const std::vector<KeyedOrder>& orders_;
  std::vector<std::string> keys_;
  std::string key_;
  std::size_t count_ = 0;
};

// Under the exclusive lock of the orders' bag: the record's entries in
// `orders` made anew from its bytes (empty `record`: it lies past the end of
// the table and has none). Each entry it has is removed, whatever its key,
// and its key put back (a custom order's only when it held one). Walks
// every tag through: for records in doubt only.
Status rekeyRecord(const std::vector<KeyedOrder>& orders, QByteArrayView record, std::uint32_t recordNumber);

// Repairs the keys of the records left in doubt in `bag`, whose orders are
// `orders`. False when some could not be repaired here (the whole journal
// in doubt, a read-only table or bag, a failed read or write): the bag's
// keys may then disagree with the records. A record whose lock another
// process holds is that holder's; in a bag `spanned` by its writers (kept
// locked from a record's note to its keys: a table's first bag) it is
// still checked: a live one that lacks its key in an order makes the
// answer false.
bool repairInDoubt(Table& table, cdx::Bag& bag, const std::vector<KeyedOrder>& orders, bool spanned);

}  // namespace xbase
