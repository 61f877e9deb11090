#pragma once

// The orders of one open table: its CDX bags (the structural one and any
// added with addBag), the controlling order, its top and bottom scopes and the
// record filter. An OrderSet attaches itself to its Table as the order that
// navigation follows and as the listener that keeps every order's keys in
// step with each record write (append, field change, pack, zap).
//
// Orders are numbered across the bags in bag order and, within a bag, in
// creation order; 0 is record-number order. Scopes have prefix semantics
// (see order_walk.h). The record filter limits navigation to a set of
// record numbers, shown in the current order.
//
// The pieces of the work live beside this file: the keys in order_key.h,
// building orders and repairing the keys a dead writer left in doubt in
// order_build.h, the walk through a tag in order_walk.h. A bag opened with
// records left in doubt has their keys repaired, or says it is out of step
// (indexInStep()). Every read of a bag takes its shared index lock, every
// key change its exclusive one (see cdx_bag.h). One thread at a time, like
// its Table.

#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/condition.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/file_access.h"
#include "platform/xbase/order_build.h"
#include "platform/xbase/order_key.h"
#include "platform/xbase/order_walk.h"
#include "platform/xbase/table.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace xbase {

enum class ScopeEnd { Top, Bottom };

// How createOrder makes an order. A descending order is walked from its
// greatest key to its smallest (its scopes still bound the keys from below,
// top, and from above, bottom). A custom order starts empty and holds only
// the keys added to it with addKey; a record write moves a key it holds and
// adds none, and a rebuild of the orders empties it.
struct OrderOptions {
  bool descending = false;
  bool custom = false;
  // The access its bag takes when this order makes the bag anew (none: as
  // the system makes it).
  std::optional<files::Access> access;
};

// An order to make, as createOrder takes it.
struct OrderToCreate {
  QString tagName, bagPath, keyExpression;
  OrderOptions options;
};

class OrderSet : public RecordListener, public RecordOrder {
 public:
  explicit OrderSet(Table& table);
  ~OrderSet() override;
  OrderSet(const OrderSet&) = delete;
  OrderSet& operator=(const OrderSet&) = delete;

  // Opens the table's structural bag (same base name, ".cdx" in any letter
  // case) when there is one; no bag is no error. An open `file` is that
  // bag's, opened before (see Table::Reservation::structuralLook).
  Status openStructural(FileHandle file = {});
  // Opens an existing bag ("GRUPP" stands for "GRUPP.CDX") and adds its
  // orders; one open already (in any letter case) is not opened again.
  Status addBag(const QString& path);
  // Writes what the bags hold back (a table open exclusively).
  Status sync();
  // The same, then waits until every bag's file is on the disc.
  Status syncToDisc();
  // Closes every bag (the files stay); record-number order follows. Answers
  // whether their held pages went out (see closeBag) and what their closes
  // told (cdx::Bag::close).
  Status closeBags();
  // Closes one bag and its orders (the file stays); the controlling order
  // stays unless it was one of them (record-number order then). The pages a
  // table open exclusively holds back are written first; a failed write is
  // answered, and the bag closes all the same.
  Status closeBag(const QString& path);
  // Status of the last bag open or index read that failed (a damaged bag).
  const Status& indexStatus() const { return indexStatus_; }
  // False when a bag opened here holds keys that may disagree with the
  // records: a writer died while changing them and they could not be
  // repaired here (a read-only table, or a bag changed in exclusive use),
  // or damage was met: a read met a damaged page (the opener looks at each
  // order's root), an entry disagrees with its record, or an opener before
  // met damage in the bag and marked it (damage_mark.h). reindex() or the
  // index rebuild sets it right.
  bool indexInStep() const;
  // The paths of the bags in which damage was met or marked (those that
  // cannot be read among them); those that a writer left in doubt.
  QStringList damagedBags() const;
  QStringList bagsInDoubt() const;
  // The paths of the bags that cannot be read: one whose open met damage in
  // its file header or its list of orders (left closed, its orders
  // unknown, the table open in record order) or in the root of one of its
  // orders. Such a bag is marked like any damage met, and no record of the
  // table is written while there is one, since its keys could not follow:
  // the write is refused before any byte of it reaches the file.
  QStringList unreadableBags() const;

  // The calls made on every open bag's file since it was opened.
  IoCounts ioCounts() const;
  // The memory the bags' page caches hold now.
  std::size_t cacheBytes() const;

  int orderCount() const { return static_cast<int>(orders_.size()); }
  // 0 selects record-number order. An unknown number or name changes nothing.
  Status setOrder(int number);
  Status setOrder(QStringView tagName);
  int orderNumber() const { return current_; }
  // Of order `number` (0: the controlling one); empty when there is none.
  QString orderName(int number = 0) const;
  QString orderKeyExpression(int number = 0) const;
  QString orderBagPath(int number = 0) const;
  // The key of the current record in the controlling order (text for
  // character keys); an error when there is no order or no record.
  Result<Value> keyValue() const;

  // Keys of the controlling order inside its scopes, counted from the tag's
  // leaf pages (whole leaves by their headers); the record filter and the
  // table's visibility (deleted records, filter condition) play no part:
  // DataServer decides when these counts are the visible rows.
  Result<std::uint32_t> keyCount();
  // The 1-based position of the current record's key among them; 0 when
  // it is outside the scopes or at end of file.
  Result<std::uint32_t> keyNumber();
  // The record of key `number` (1-based) among them; 0 when there is none.
  Result<std::uint32_t> recordAtKey(std::uint32_t number);
  // The first of them in the tag's own order, read from the index alone (no
  // record); nullopt when there is none.
  Result<std::optional<Value>> firstKeyInScope();
  // Keeps the controlling order's bag read-locked while it lives, so that
  // several counts and lookups on the index alone share one lock and one
  // look at its change counter. Nothing may write on the bag meanwhile.
  class ReadSpan {
   public:
    ReadSpan() = default;
    explicit ReadSpan(cdx::Bag& bag) : lock_(std::make_unique<cdx::BagReadLock>(bag)) {}

   private:
    std::unique_ptr<cdx::BagReadLock> lock_;
  };
  ReadSpan readSpan();
  // The records of those keys, in key order, read from the index alone.
  Status recordsInScope(std::vector<std::uint32_t>& out);
  // A record filter's records by place: those the walk stops at as far as
  // the index tells (members of the filter within the scopes, passing the
  // key test), counted in their order from the first, read from the
  // index's entries alone (the filter's own list where it is walked as
  // one). Hidden records (deleted, failing the filter condition) are
  // counted like any. The current record's place (1-based; 0 when it is
  // none of them), and the record at place `number` (0 when there is none).
  Result<std::uint32_t> memberNumber();
  Result<std::uint32_t> recordAtMember(std::uint32_t number);
  // Keeps the records (ascending numbers) whose keys in the controlling
  // order lie within its scopes, in ascending numbers. A few records are
  // read for their keys, in record-number order, neighbours in one read;
  // many are matched against the keys within the scopes, read from the
  // index alone. Either way the keys found serve a record filter of the
  // records kept that is set next in this order, so that it reads nothing
  // again (a record write forgets them).
  Status keepWithinScope(std::vector<std::uint32_t>& records);

  // Adds an order to a bag (created when missing; a tag of the same name is
  // replaced), fills it from every record and makes it the controlling
  // order. Needs the table exclusive or file-locked, except a custom order,
  // which starts empty.
  Status createOrder(const QString& tagName, const QString& bagPath, const QString& keyExpression,
                     const OrderOptions& options = {});
  // Adds the current record's key to the custom order `tagName` (ORDKEYADD);
  // nothing when it is there already.
  Status addKey(QStringView tagName);
  bool orderDescending(int number = 0) const;
  // Builds every order of every bag anew from the records.
  Status reindex();
  // Removes the deleted records and adds `orders` as createOrder does, one
  // after the other, in one pass over the records: the pack's (Table::pack)
  // gathers the keys of every order as it meets each record kept, and each
  // order is then built in bulk. `progress` is told the records kept so
  // far every few thousand. The last order made is the controlling one.
  Status packAndCreateOrders(const std::vector<OrderToCreate>& orders,
                             const std::function<void(std::uint32_t kept)>& progress = {});

  void setScope(ScopeEnd end, std::optional<Value> value);
  std::optional<Value> scope(ScopeEnd end) const;
  // A record filter of a few records is walked as a list in the order's
  // key order (their records read once for their keys, in record-number
  // order, neighbours in one read, the file's size never asked); a larger
  // one is picked out of the order's own entries as the walk meets them, no
  // record read for its key, unless keepWithinScope just found the keys of
  // its records. Either way its records show in ascending key order.
  void setRecordFilter(std::vector<std::uint32_t> records);
  void clearRecordFilter();
  bool hasRecordFilter() const { return recordFilterActive_; }
  const std::vector<std::uint32_t>& recordFilter() const { return filterRecords_; }
  // The condition seeks test besides the deleted flag; forwarded to the table.
  void setFilter(Condition filter);
  const Condition& filter() const { return filter_; }
  // A test of the key of order `orderNumber` that navigation in that order
  // applies to each entry before its record is read: an entry that fails
  // is passed over on the index alone. It narrows what the filter condition
  // keeps and never stands in for it (the condition still tests each
  // record); the key counts take no notice of it.
  using KeyTest = std::function<bool(QByteArrayView key)>;
  void setKeyTest(int orderNumber, KeyTest test);
  void clearKeyTest() { setKeyTest(0, {}); }

  // The records that another order of the controlling order's bag keys in
  // runs: order `from`'s keys that begin with `prefix`, then a code of
  // `codeLength` bytes, then at least `tail` (each code's run of keys from
  // `tail` on), read from the index alone and kept as the members of the
  // controlling order's walk: an entry of another record is passed over
  // like one outside the scopes, its record never read. They hold while the
  // bag is as they were read from: after any change to it, here or
  // elsewhere, every entry goes through again (the filter condition decides,
  // as it does for the members too). Fails, keeping none, past `most`
  // records. Any other order, scope or record filter set ends them.
  Status keepRunMembers(int from, const Value& prefix, int codeLength, const Value& tail, std::size_t most);
  // How many members keepRunMembers kept, when the bag is still as they
  // were read from (looked at under the read lock); nullopt otherwise.
  Result<std::optional<std::size_t>> runMembers();

  // Seeks `key` in the controlling order: the first visible record whose key
  // begins with it (last: the last such record). Answers found. Not found:
  // with softSeek the record with the next greater key, else end of file.
  Result<bool> seek(const Value& key, bool softSeek, bool last);

  // RecordOrder
  Result<std::uint32_t> first() override;
  Result<std::uint32_t> last() override;
  Result<std::uint32_t> next(std::uint32_t recordNumber, QByteArrayView record) override;
  Result<std::uint32_t> previous(std::uint32_t recordNumber, QByteArrayView record) override;
  bool holds(std::uint32_t recordNumber, QByteArrayView record) override;
  bool missing(std::uint32_t recordNumber) override;
  // The entries after the last one answered, from the leaf page in memory.
  void upcoming(std::uint32_t recordNumber, int most, std::vector<std::uint32_t>& out) override;
  // During a walk the controlling order's bag stays read-locked from step
  // to step (given up and taken again after some work, so that writers
  // elsewhere wait little: see order_walk.cpp).
  void walkStarted() override;
  void walkEnded() override;
  // Gives up the walk's lock until the next step: before control passes to
  // code that may write through another object on the same bag, and before
  // a long read of the table.
  void pauseWalk() override;

  // RecordListener
  Status beforeRecordWrite(Table& table, std::uint32_t recordNumber, QByteArrayView oldRecord,
                           QByteArrayView newRecord) override;
  Status afterRecordWrite(Table& table, std::uint32_t recordNumber, QByteArrayView oldRecord,
                          QByteArrayView newRecord) override;
  void recordWriteAbandoned(Table& table, std::uint32_t recordNumber) override;
  Status afterRecordsRenumbered(Table& table) override;
  // A run of appends: noted in every journal at once, keyed in one span.
  bool takesAppendRuns() const override { return true; }
  Status beforeRecordsAppended(Table& table, std::uint32_t first,
                               const std::vector<QByteArray>& records) override;
  Status afterRecordsAppended(Table& table, std::uint32_t first,
                              const std::vector<QByteArray>& records) override;
  void recordsAppendAbandoned(Table& table, std::uint32_t first) override;

 private:
  struct Order;
  struct Bag;

  Status openBag(const QString& path, bool create, FileHandle file = {},
                 const std::optional<files::Access>& access = std::nullopt);
  // createOrder's steps before its keys: the order added empty; `number`
  // receives its order number.
  Status addEmptyOrder(const OrderToCreate& order, int& number);
  // reindex's steps once the keys are built: nothing in doubt, no damage.
  Status afterReindex(const Status& built);
  // Set while packAndCreateOrders packs: its keys follow the pack's pass.
  bool gatheringFromPack_ = false;
  std::vector<KeyedOrder> ordersOf(const Bag* bag) const;
  void rebuildOrderList();
  Order* currentOrder() const;
  bool descendingNow() const;
  WalkedOrder walked(const Order& order) const;
  // Whether record `recordNumber` disagrees with its entry (key `entryKey`,
  // read at change counter `counterAtRead`) while no writer moves it, or
  // lies past the table's end (see holds).
  // `asRead`: the record as just read, when it was.
  bool entryDamaged(const Order& order, std::uint32_t recordNumber, const std::string& entryKey,
                    std::uint32_t counterAtRead, QByteArrayView asRead = {});
  Status edge(bool top, std::uint32_t& out);
  // The controlling order (`order`) and its first entry within the scopes
  // (`c`), its bag read-locked while `lock` lives.
  Status startOfScope(std::optional<cdx::BagReadLock>& lock, const Order*& order, cdx::Cursor& c);
  Status step(std::uint32_t recordNumber, QByteArrayView record, bool forward, std::uint32_t& out);
  Status walkList(std::ptrdiff_t index, bool forward, std::uint32_t& out);
  Status seekStart(const Order& order, const std::string& prefix, bool last, std::uint32_t& out);
  void refreshFilterList();
  using KeyedRecords = std::vector<std::pair<std::string, std::uint32_t>>;
  // The keys in `order` of records (ascending numbers) read from the
  // records; one the file no longer holds, or that cannot be read, is left out.
  void readKeys(const Order& order, const std::vector<std::uint32_t>& records, KeyedRecords& out);
  // Whether the walk may stop at an entry of the controlling order as far
  // as the index tells: a member of a record filter that is not walked as
  // a list, and passing the key test.
  bool passes(const std::uint8_t* key, std::uint32_t recordNumber) const;
  // Walks the record filter's records by place (see memberNumber) until
  // `visit` answers false.
  Status forEachMember(const std::function<bool(std::uint32_t recordNumber)>& visit);
  bool visibleNow() const;

  Table& table_;
  std::vector<std::unique_ptr<Bag>> bags_;
  std::vector<std::unique_ptr<Order>> orders_;
  int current_ = 0;
  bool recordFilterActive_ = false;
  std::vector<std::uint32_t> filterRecords_;  // sorted
  KeyedRecords filterList_;                   // the same in the current order
  // Keys that keepWithinScope found, in key order, for the record filter
  // that follows in order `knownKeysOrder_`.
  KeyedRecords knownKeys_;
  int knownKeysOrder_ = 0;
  bool filterListed_ = false;  // the record filter is walked as filterList_
  std::size_t listAt_ = 0;     // its entry answered last, and the walk's way
  bool listForward_ = true;
  std::vector<bool> filterMembers_;  // else its records, by number
  int keyTestOrder_ = 0;
  KeyTest keyTest_;
  // keepRunMembers: the members by record number, of order membersOrder_
  // (0: none), read at the bag's generation membersGeneration_.
  std::vector<bool> members_;
  std::size_t memberCount_ = 0;
  int membersOrder_ = 0;
  std::uint64_t membersGeneration_ = 0;
  const EntryTest entryTest_ = [this](const std::uint8_t* key, std::uint32_t recordNumber) {
    return passes(key, recordNumber);
  };
  Condition filter_;
  Status indexStatus_;
  // The bags whose open met damage, left closed (see unreadableBags); each
  // marked once.
  QStringList unopened_;
  void openMetDamage(const QString& path);
  // A read of `bag` answered `status`: damage met when it is Corrupt.
  Status noteDamage(Bag& bag, Status status);
  // Damage met in `bag`: its orders are out of step, and the bag is marked
  // so for every later opener unless the program's files are read-only (an
  // archive disc): a table opened read-only here (a lookup) marks it too.
  void damageMet(Bag& bag);
  OrderWalk walk_;
  // The orders, their scopes or keys changed: no walk goes on from where
  // the last step ended, and the table's first row is no longer known.
  void forgetWalk() {
    walk_.forget();
    table_.navigationChanged();
    membersOrder_ = 0;
  }
  // The first bag stays locked from the note of a record write to its keys
  // (one lock span); the others are locked for each of the two.
  bool writeSpan_ = false;
  void endWriteSpan();
  // A record appended here whose keys wait for its first write: it stays
  // noted in every bag's journal from its append until then, under its
  // record lock, so that the append and its commit change the orders once.
  // Anything else that changes the orders settles it first: the keys of
  // the record as the append stored it go in.
  std::uint32_t keysWaiting_ = 0;
  QByteArray waitingRecord_;
  Status settleWaitingKeys();
  Status changeKeys(std::uint32_t recordNumber, QByteArrayView oldRecord, QByteArrayView newRecord);
  Status changeKeysIn(Bag& bag, std::uint32_t recordNumber, QByteArrayView oldRecord,
                      QByteArrayView newRecord);
  // Whether every order's key is made of bytes the two records share.
  bool keysKept(QByteArrayView oldRecord, QByteArrayView newRecord) const;
  // The record being rewritten with every key's bytes as they were: its
  // write touches no index (see beforeRecordWrite).
  std::uint32_t keysKeptBy_ = 0;
  // The checks before any write of keys: every bag readable and writable,
  // every key made.
  Status keysWritable() const;
  // Per bag, per record of a run of appends: whether it stood in the
  // journal before the run's note.
  std::vector<std::vector<bool>> runInDoubt_;
};

}  // namespace xbase
