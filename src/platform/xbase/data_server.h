#pragma once

// xbase::DataServer: the table server that windows and table classes use. A
// Table with its orders (structural CDX opened with it), seek, scopes,
// filters and record filter, plus what views need: clients told of every
// change with the platform's notification codes, concurrency control, and
// selective relations to child servers.
//
// Concurrency control. None: field writes go to the table's record buffer
// and reach the file on commit or move; the caller takes record locks.
// Optimistic (the default): field writes are held by the server; on commit
// or move it locks the record (unless this object holds the lock already),
// reads it anew, checks that nobody changed it since it was read, writes,
// commits and releases the lock it took. A record changed meanwhile is not
// overwritten: the commit fails with StatusCode::Locked and the held writes
// are dropped. Table's own commit and unlock, reached through a Table
// pointer, do not see writes held here: use the server through its type.
//
// Notifications reach every registered client; while suspended
// (suspendNotification, counted) none is sent and no move is vetoed.
//
// Selective relations: after every move of the parent each child gets the
// parent's relation expression, evaluated on the parent's current record, as
// top and bottom scope of its controlling order, goes to its top (moving its
// own children in turn) and tells its clients RelationChange. The server's
// own counting walks (keyCount, keyNumber) pass over records nobody sees:
// the children follow once, where such a walk leaves the parent.
//
// One thread, like Table.

#include "platform/xbase/order_set.h"
#include "platform/xbase/table.h"

#include <QString>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace xbase {

// The platform's notification codes.
enum class Notification : int {
  FieldChange = -1,  // description: the field's name
  Close = 0,
  Completion = 1,
  IntentToMove = 2,  // a client answering false vetoes the move
  RecordChange = 3,
  GoBottom = 4,
  GoTop = 5,
  Delete = 6,
  Append = 7,
  FileChange = 10,
  RelationChange = 20,
  ClearRelation = 25,
};

enum class ConcurrencyControl { None = 0, Optimistic = 1 };

class DataServer;

// A client is told of its servers' changes until it unregisters; one that
// goes away unregisters itself from every server it is still registered with.
class ServerClient {
 public:
  ServerClient() = default;
  // A copy is registered nowhere.
  ServerClient(const ServerClient&) {}
  ServerClient& operator=(const ServerClient&) { return *this; }
  virtual ~ServerClient();
  // The answer counts only for IntentToMove: false vetoes the move.
  virtual bool notify(DataServer& server, Notification kind, const QString& description) = 0;

 protected:
  // The servers this client is registered with, while they live.
  const std::vector<DataServer*>& servers() const { return servers_; }

 private:
  friend class DataServer;
  std::vector<DataServer*> servers_;
};

class DataServer : public Table {
 public:
  DataServer();
  ~DataServer() override;

  // Opens the table, then its structural CDX when there is one (a missing
  // one is no error; a damaged one leaves the table open in record order
  // with indexStatus() telling why, its orders out of step, and no record
  // written until it is rebuilt: OrderSet::unreadableBags).
  Status open(const QString& name, OpenOptions options = {}) override;
  Status openReserved(Reservation reservation) override;
  virtual Status close();
  Status syncToDisc() override;
  const Status& indexStatus() const { return orders_->indexStatus(); }
  // False when the orders may disagree with the records (OrderSet::indexInStep).
  bool ordersInStep() const { return orders_->indexInStep(); }
  OrderSet& orders() { return *orders_; }
  const OrderSet& orders() const { return *orders_; }

  // --- orders ---
  Status setIndex(const QString& bagPath);
  Status clearIndex();
  // Closes one order bag (the file stays).
  Status closeBag(const QString& bagPath);
  Status setOrder(int number);
  Status setOrder(QStringView tagName);
  int orderNumber() const { return orders_->orderNumber(); }
  QString orderName() const { return orders_->orderName(); }
  QString orderKeyExpression() const { return orders_->orderKeyExpression(); }
  QString orderBagPath() const { return orders_->orderBagPath(); }
  Result<Value> keyValue() const { return orders_->keyValue(); }
  Status createOrder(const QString& tagName, const QString& bagPath, const QString& keyExpression,
                     const OrderOptions& options = {});
  // ORDKEYADD: the current record's key into the custom order `tagName`.
  Status addKey(QStringView tagName);
  bool orderDescending() const { return orders_->orderDescending(); }
  Status reindex();
  // OrderSet::packAndCreateOrders, as pack() tells the table's clients.
  Status packAndCreateOrders(const std::vector<OrderToCreate>& orders,
                             const std::function<void(std::uint32_t kept)>& progress = {});

  // --- seek, scopes, filters ---
  Result<bool> seek(const Value& key, bool softSeek = false, bool last = false);
  bool found() const { return found_; }
  void setScopeTop(std::optional<Value> value);
  void setScopeBottom(std::optional<Value> value);
  void clearScope();
  std::optional<Value> scopeTop() const { return orders_->scope(ScopeEnd::Top); }
  std::optional<Value> scopeBottom() const { return orders_->scope(ScopeEnd::Bottom); }
  // A condition in C++ (bound values); filterText() becomes empty.
  void setFilter(Condition condition);
  // One of the program's fixed filter texts, through the evaluator.
  Status setFilterText(const QString& fixedText);
  void clearFilter();
  QString filterText() const { return filterText_; }
  // The filter in force (a default Condition when none is set).
  const Condition& filter() const { return orders_->filter(); }
  void setRecordFilter(std::vector<std::uint32_t> records);
  void clearRecordFilter();
  bool hasRecordFilter() const { return orders_->hasRecordFilter(); }

  // --- key counts and positions (ORDKEYCOUNT, ORDKEYNO, ORDKEYGOTO) ---
  // Rows are the visible records in the controlling order and scopes. The
  // index's entries (in record order, the record numbers) are those records
  // when no filter condition or record filter is set (keysOnIndex), but for
  // deleted records while they are hidden: no one can tell whether a table
  // holds any without reading all of it. keysCountable: the entries are the
  // rows, counted and reached on the index; otherwise keyCount, keyNumber
  // and keyGoto walk the records, as navigation sees them.
  bool keysOnIndex() const { return !hasRecordFilter() && !static_cast<bool>(filter()); }
  bool keysCountable() const { return keysOnIndex() && !settings().deletedHidden; }
  // Where a record filter limits the rows, its records within the scopes
  // stand in the order by places the index's entries tell alone
  // (OrderSet::memberNumber), hidden records (deleted, failing the filter
  // condition) counted like any.
  bool keysOnRecordFilter() const { return hasRecordFilter(); }
  // The index's own answers where keysOnIndex holds, deleted records
  // counted like any: the entries in scope (an upper bound of the rows), an
  // entry's position, and the record at a position even when it is deleted.
  // Where keysOnRecordFilter holds, the position and the record at a
  // position are the record filter's places.
  Result<std::uint32_t> indexKeyCount();
  Result<std::uint32_t> indexKeyNumber();
  Status indexKeyGoto(std::uint32_t number);
  // What any change of the records changes, by this or another table
  // object, here or on another station: the data file's identity, size and
  // times and the header's record count. nullopt when it cannot be read, or
  // while a change could still hide in the file system's time resolution
  // (the last change is too recent to tell the next one from it).
  using ChangeStamp = std::array<std::int64_t, 8>;
  std::optional<ChangeStamp> settledChangeStamp() const;
  Result<std::uint32_t> keyCount();
  // The current record's row (1-based); 0 at end of file.
  Result<std::uint32_t> keyNumber();
  // Moves to row `number` (1-based); end of file when there is none.
  Status keyGoto(std::uint32_t number);

  // --- Navigator, with notifications and concurrency control ---
  using Navigator::fieldGet;
  using Navigator::fieldPut;
  Result<Value> fieldGet(int position) const override;
  Status fieldPut(int position, const Value& value) override;
  Status goTop() override;
  Status goBottom() override;
  Status goTo(std::uint32_t recordNumber) override;
  Status skip(std::int64_t count = 1) override;
  Result<bool> locate(const Condition& condition) override;
  Status append() override { return append(false); }
  Status append(bool releaseOtherLocks) override;
  Status appendOnCommit(bool releaseOtherLocks = false) override;
  Status delete_() override;
  Status recall() override;
  Status commit() override;
  Status zap() override;
  Status pack() override;
  Status unlockAll() override;

  // Forgets the field writes held under optimistic control (a cancelled edit)
  // and the record's changes a failed write left pending (dropChanges), so
  // no later move, unlock or close writes them.
  void dropHeldWrites() {
    held_.clear();
    dropChanges();
  }
  // Field writes held under optimistic control, not committed yet.
  bool writesHeld() const { return !held_.empty(); }
  void setConcurrencyControl(ConcurrencyControl control) { concurrency_ = control; }
  ConcurrencyControl concurrencyControl() const { return concurrency_; }

  // --- clients ---
  void registerClient(ServerClient* client);
  void unregisterClient(ServerClient* client);
  // Tells every client; false when one of them vetoed (IntentToMove).
  bool notify(Notification kind, const QString& description = {});
  void suspendNotification() { ++suspended_; }
  void resetNotification() {
    if (suspended_ > 0) --suspended_;
  }
  int notificationSuspended() const { return suspended_; }

  // --- relations ---
  // The child follows this server: scoped to `expression`'s value on this
  // server's current record.
  Status setSelectiveRelation(DataServer& child, const QString& expression);
  void clearRelation();

 private:
  struct Relation {
    DataServer* child;
    Expression expression;
  };
  template <typename Move>
  Status move(Notification after, Move&& move);
  Status commitHeld();
  // A pack made by `packing`, the records held committed before and the
  // clients told after.
  Status packWith(const std::function<Status()>& packing);
  Status updateRelations();
  // Whether a child down this server's relations has clients.
  bool childrenHeard() const;
  // Moves inside `steps` leave the children where they are; they follow
  // once afterwards, when any move was made. Answers the steps' status.
  template <typename Steps>
  Status withRelationsHeld(Steps&& steps);
  void forgetChild(DataServer* child);

  std::unique_ptr<OrderSet> orders_;
  ConcurrencyControl concurrency_ = ConcurrencyControl::Optimistic;
  // Field writes held under optimistic control, by field position (a few
  // per record: a sorted vector, kept with its room from one record to the next).
  std::vector<std::pair<int, Value>> held_;
  // Where the write of field `position` is held, or would go.
  std::size_t heldIndex(int position) const {
    return std::lower_bound(held_.begin(), held_.end(), position,
                            [](const auto& entry, int p) { return entry.first < p; }) -
           held_.begin();
  }
  QByteArray heldBase_;  // the record as it was when the first write was held
  std::uint32_t heldRecord_ = 0;
  bool found_ = false;
  QString filterText_;
  std::vector<ServerClient*> clients_;
  int suspended_ = 0;
  int moving_ = 0;
  std::vector<Relation> relations_;
  int relationsHeld_ = 0;
  bool relationsBehind_ = false;  // a move was made while they were held
  DataServer* parent_ = nullptr;
};

}  // namespace xbase
