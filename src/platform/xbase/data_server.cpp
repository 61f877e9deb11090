/*
 * Puts orders, held field writes, client notifications and parent-to-child relations around
 * Table's record handling. A navigation call goes through one template, move(), which commits the
 * held writes, asks the clients, runs Table's own move, tells the clients and then rescopes the
 * children. Under optimistic control on a shared table, field writes wait in held_ beside a copy
 * of the record's bytes, and commitHeld() writes them only if the record still matches that copy.
 * The counters moving_, suspended_ and relationsHeld_ keep inner moves and counting walks from
 * being announced or passed on to the children. Calls that change orders or pack commit the held
 * writes first, because those belong to the current record.
 */
#include "platform/xbase/data_server.h"

#include "platform/xbase/file_stamp.h"
#include "platform/xbase/settings.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

namespace xbase {

DataServer::DataServer() : orders_(std::make_unique<OrderSet>(*this)) {}

// The loop ends because unregisterClient() takes the server out of servers_. That relies on the
// two lists agreeing: a server stands in servers_ exactly while this client stands in its
// clients_.
ServerClient::~ServerClient() {
  while (!servers_.empty()) servers_.back()->unregisterClient(this);
}

DataServer::~DataServer() {
  // Relations go first, so no child keeps a parent_ pointing here. close() then still finds the
  // clients registered and can tell them Close.
  clearRelation();
  if (parent_) parent_->forgetChild(this);
  // A write is committed and checked where it is made: a destructor has no one left to tell.
  (void)close();
  // Without this a client that outlives the server would call unregisterClient() on a destroyed
  // object from its own destructor.
  for (ServerClient* client : clients_) std::erase(client->servers_, this);
}

Status DataServer::open(const QString& name, OpenOptions options) {
  (void)close();  // a table still open here was its owner's to close and check
  auto reserved = Table::reserve(name, options);
  if (!reserved.ok()) {
    // close() returns early when no table was open, so scopes or a filter set on the unused server
    // could still be in the old set. A new one starts empty.
    orders_ = std::make_unique<OrderSet>(*this);
    return refuseOpen(reserved.status());
  }
  return openReserved(std::move(reserved).value());
}

Status DataServer::openReserved(Reservation reservation) {
  (void)close();  // a table still open here was its owner's to close and check
  // What is needed later is read out now, since the reservation is moved into openFile() below.
  const bool positioned = reservation.options().positioned;
  const bool noIndex = reservation.noIndex();
  FileHandle index = reservation.takeIndex();
  Status status = Table::openFile(std::move(reservation));
  orders_ = std::make_unique<OrderSet>(*this);
  if (!status.ok()) return status;
  // A damaged bag leaves the table usable in record order; indexStatus() says why.
  if (!noIndex) (void)orders_->openStructural(std::move(index));
  // Table's own goTop(), not the override: opening is no announced move, so no client is asked or
  // told and no relation follows.
  status = positioned ? Table::goTop() : Status();
  openEnded();
  if (!status.ok()) return refuseOpen(status);
  return {};
}

// Each step runs even when an earlier one failed, and the first error is the one returned. In the
// "if" lines below the call in the initialiser is made regardless; the condition decides only
// whether its status is kept.
Status DataServer::close() {
  if (!used()) return {};
  Status status = commitHeld();
  // A pending change (a new record) is written while the orders still
  // listen, or its keys would never follow.
  if (Status committed = Table::commit(); status.ok()) status = committed;
  if (Status synced = orders_->sync(); status.ok()) status = synced;
  // Told before the bags and the table close, so a client can still read the current record.
  notify(Notification::Close);
  if (Status bagsClosed = orders_->closeBags(); status.ok()) status = bagsClosed;
  // A plain assignment would build the new set first and destroy the old one after, with both
  // attached to the table for a moment.
  orders_.reset();  // detaches from the table while it is still open
  orders_ = std::make_unique<OrderSet>(*this);
  Status closed = Table::close();
  return status.ok() ? closed : status;
}

// The table goes before its orders, and its failure stops the call. Held field writes are not
// included: they stay in held_ until a commit or a move.
Status DataServer::syncToDisc() {
  if (Status status = Table::syncToDisc(); !status.ok()) return status;
  return orders_->syncToDisc();
}

// ----------------------------------------------------------------- orders

Status DataServer::setIndex(const QString& bagPath) {
  if (Status s = orders_->addBag(bagPath); !s.ok()) return s;
  notify(Notification::FileChange);
  return {};
}

Status DataServer::clearIndex() {
  if (Status s = commitHeld(); !s.ok()) return s;
  // Clients are told even when closing fails, since some bags may be closed by then. setOrder()
  // differs: a refused order tells nobody.
  Status status = orders_->closeBags();
  notify(Notification::FileChange);
  return status;
}

Status DataServer::setOrder(int number) {
  if (Status s = commitHeld(); !s.ok()) return s;
  if (Status s = orders_->setOrder(number); !s.ok()) return s;
  notify(Notification::FileChange);
  return {};
}

Status DataServer::setOrder(QStringView tagName) {
  if (Status s = commitHeld(); !s.ok()) return s;
  if (Status s = orders_->setOrder(tagName); !s.ok()) return s;
  notify(Notification::FileChange);
  return {};
}

Status DataServer::createOrder(const QString& tagName, const QString& bagPath, const QString& keyExpression,
                               const OrderOptions& options) {
  // Keys are computed from the table's records, which lack the held values until these are
  // committed. The same holds for addKey() and reindex().
  if (Status s = commitHeld(); !s.ok()) return s;
  Status status = orders_->createOrder(tagName, bagPath, keyExpression, options);
  notify(Notification::FileChange);
  return status;
}

Status DataServer::closeBag(const QString& bagPath) {
  if (Status s = commitHeld(); !s.ok()) return s;
  Status status = orders_->closeBag(bagPath);
  notify(Notification::FileChange);
  return status;
}

Status DataServer::addKey(QStringView tagName) {
  if (Status s = commitHeld(); !s.ok()) return s;
  return orders_->addKey(tagName);
}

Status DataServer::reindex() {
  if (Status s = commitHeld(); !s.ok()) return s;
  Status status = orders_->reindex();
  notify(Notification::FileChange);
  return status;
}

// ------------------------------------------------------ seek, scopes, filters

Result<bool> DataServer::seek(const Value& key, bool softSeek, bool last) {
  // move() returns only a Status, so the answer comes out through this captured variable. It stays
  // false when a client vetoes the move: seek() then returns false with no error, and found() is
  // false as well.
  Result<bool> result = false;
  Status status = move(Notification::RecordChange, [&] {
    result = orders_->seek(key, softSeek, last);
    return result.status();
  });
  found_ = result.ok() && result.value();
  if (!status.ok()) return status;
  return found_;
}

void DataServer::setScopeTop(std::optional<Value> value) {
  orders_->setScope(ScopeEnd::Top, std::move(value));
  notify(Notification::FileChange);
}

void DataServer::setScopeBottom(std::optional<Value> value) {
  orders_->setScope(ScopeEnd::Bottom, std::move(value));
  notify(Notification::FileChange);
}

void DataServer::clearScope() {
  orders_->setScope(ScopeEnd::Top, std::nullopt);
  orders_->setScope(ScopeEnd::Bottom, std::nullopt);
  notify(Notification::FileChange);
}

// A condition built in C++ has no text, so the text of an earlier filter must not outlive it.
void DataServer::setFilter(Condition condition) {
  filterText_.clear();
  orders_->setFilter(std::move(condition));
  notify(Notification::FileChange);
}

Status DataServer::setFilterText(const QString& fixedText) {
  Condition condition = Condition::fixedText(fixedText);
  // Returning here leaves the previous filter and its text in force.
  if (!condition.error().isEmpty()) return Status(StatusCode::InvalidArgument, condition.error());
  orders_->setFilter(std::move(condition));
  filterText_ = fixedText;
  notify(Notification::FileChange);
  return {};
}

void DataServer::clearFilter() {
  setFilter(Condition());
}

void DataServer::setRecordFilter(std::vector<std::uint32_t> records) {
  orders_->setRecordFilter(std::move(records));
  notify(Notification::FileChange);
}

void DataServer::clearRecordFilter() {
  orders_->clearRecordFilter();
  notify(Notification::FileChange);
}

// ----------------------------------------------------- fields and concurrency

Result<Value> DataServer::fieldGet(int position) const {
  // heldIndex() gives the place where a write would go, which may be the end or another field's
  // entry, so both are checked. With fields 2 and 5 held, position 3 gives index 1, where field 5
  // stands, and the table answers. The record number is compared because held values belong to one
  // record only.
  if (const std::size_t i = heldIndex(position);
      heldRecord_ == recNo() && i < held_.size() && held_[i].first == position)
    return held_[i].second;
  return Table::fieldGet(position);
}

Status DataServer::fieldPut(int position, const Value& value) {
  if (position < 1 || position > fieldCount())
    return Status(StatusCode::InvalidArgument, QStringLiteral("no field at position %1").arg(position));
  // Without sharing there is no other user to check against, so the write goes straight to Table's
  // buffer even under optimistic control.
  if (concurrency_ == ConcurrencyControl::None || !shared()) {
    if (Status s = Table::fieldPut(position, value); !s.ok()) return s;
  } else {
    // Table::fieldPut() is not reached until the commit, so these refusals are made here, while
    // the caller can still react. Whatever else Table::fieldPut() refuses shows only at the
    // commit.
    if (readOnly()) return Status(StatusCode::ReadOnly, QStringLiteral("table opened read-only"));
    if (eof()) return Status(StatusCode::InvalidArgument, QStringLiteral("no current record"));
    // Only the first held write takes the copy. Later writes to the same record keep it, so the
    // commit compares with the state before any of them.
    if (held_.empty()) {
      // In the room of the last record's copy.
      const QByteArrayView record = recordBytes();
      heldBase_.resize(record.size());
      std::memcpy(heldBase_.data(), record.data(), record.size());
      heldRecord_ = recNo();
    }
    // Keeps held_ sorted with one entry per field, as the binary search needs. With fields 2 and 5
    // held, a write to 5 replaces the entry at index 1, and a write to 3 is inserted there.
    if (const std::size_t i = heldIndex(position); i < held_.size() && held_[i].first == position)
      held_[i].second = value;
    else
      held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(i), {position, value});
  }
  notify(Notification::FieldChange, fieldName(position));
  return {};
}

// Writes the held field values: lock, read anew, check unchanged, write,
// commit, unlock what was locked here.
Status DataServer::commitHeld() {
  if (held_.empty()) return {};
  std::vector<std::pair<int, Value>> held;
  // From here held_ is empty, so a call that comes back in finds nothing to commit and fieldGet()
  // reads the table. It also means the writes are dropped whatever the outcome: a failed commit is
  // not tried again by the next move.
  held.swap(held_);
  // The room goes back for the next record's writes.
  auto keepRoom = qScopeGuard([&] {
    // Writes held meanwhile are left alone. Otherwise clear() keeps the vector's capacity and the
    // swap hands it back.
    if (!held_.empty()) return;
    held.clear();
    held_.swap(held);
  });
  const std::uint32_t record = heldRecord_;
  if (eof() || recNo() != record)
    return Status(StatusCode::InvalidArgument, QStringLiteral("held writes lost their record"));
  const locks::WriteScope writing;  // from the record's lock to its release
  const bool lockedBefore = isRecordLocked(record) || isFileLocked();
  // Under a lock held since the record was read nobody else can have
  // changed it; taking the lock anew would also write a pending change (a
  // new record) on its own, ahead of the held writes.
  if (!lockedBefore) {
    if (Status s = lockRecord(record); !s.ok()) return s;
  }
  Status status;
  // Example: a field read "A" when the first write was held, and another station has since stored
  // "B". The bytes read under the lock differ from heldBase_, nothing is written and the caller
  // gets Locked.
  if (recordBytes() != QByteArrayView(heldBase_)) {
    status = Status(StatusCode::Locked, QStringLiteral("record %1 was changed by another user").arg(record));
  } else {
    for (auto& [position, value] : held) {
      // After the first failure the remaining values and the commit are skipped, but the loop
      // still leads on to the unlock below.
      if (status.ok()) status = Table::fieldPut(position, value);
    }
    if (status.ok()) status = Table::commit();
  }
  if (!lockedBefore) {
    // A lock taken here is released after a failure too, and an error from the write takes
    // precedence over one from the unlock.
    Status unlocked = unlock(record);
    if (status.ok()) status = unlocked;
  }
  return status;
}

Status DataServer::commit() {
  if (Status s = commitHeld(); !s.ok()) return s;
  if (Status s = Table::commit(); !s.ok()) return s;
  notify(Notification::Completion);
  return {};
}

Status DataServer::unlockAll() {
  // The held writes go while the caller's locks still stand, so commitHeld() can use them. The
  // locks are released even if that commit fails, and its error is the one returned.
  Status status = commitHeld();
  Status unlocked = Table::unlockAll();
  return status.ok() ? unlocked : status;
}

// ------------------------------------------------------------------- moves

// Every move: held writes first, the clients' veto, the move itself, the
// notification, the relations. Moves that the table makes inside another
// move (a skip past the top goes top) are not announced again.
template <typename Move>
Status DataServer::move(Notification after, Move&& doMove) {
  // Table's moves may call the overridden goTop() or skip(), which lead back here. Only the
  // outermost call commits, asks and tells; inner ones just run.
  if (moving_ > 0) return doMove();
  if (Status s = commitHeld(); !s.ok()) return s;
  // A veto is no error: the answer is ok and the position unchanged, so a caller who must know
  // compares the position. The held writes have been committed by this point.
  if (!notify(Notification::IntentToMove)) return {};
  ++moving_;
  Status status = doMove();
  --moving_;
  // A failed move is neither announced nor passed on to the children.
  if (!status.ok()) return status;
  notify(after);
  // Only a note is made; withRelationsHeld() brings the children up to date once at its end.
  if (relationsHeld_ > 0) {
    relationsBehind_ = true;
    return {};
  }
  return updateRelations();
}

template <typename Steps>
Status DataServer::withRelationsHeld(Steps&& steps) {
  ++relationsHeld_;
  Status status = steps();
  // The decrement happens first, so in nested use only the outermost call goes on: the inner one
  // takes the count from 2 to 1 and returns, the outer from 1 to 0 and updates once. Steps that
  // made no move leave the children untouched.
  if (--relationsHeld_ > 0 || !relationsBehind_) return status;
  relationsBehind_ = false;
  Status related = updateRelations();
  return status.ok() ? related : status;
}

Status DataServer::goTop() {
  // The qualified call matters here and in the moves below: plain goTop() would re-enter move(),
  // run this lambda again and never end.
  return move(Notification::GoTop, [this] { return Table::goTop(); });
}

Status DataServer::goBottom() {
  return move(Notification::GoBottom, [this] { return Table::goBottom(); });
}

Status DataServer::goTo(std::uint32_t recordNumber) {
  return move(Notification::RecordChange, [&] { return Table::goTo(recordNumber); });
}

Status DataServer::skip(std::int64_t count) {
  return move(Notification::RecordChange, [&] { return Table::skip(count); });
}

// The file's stamp and the header's record count.
std::optional<DataServer::ChangeStamp> DataServer::settledChangeStamp() const {
  const auto count = recCount();
  if (!count.ok()) return std::nullopt;
  struct stat info {};
  if (::stat(QFile::encodeName(path()).constData(), &info) != 0) return std::nullopt;
  const FileStamp file = stampOf(info);
  // A file changed too recently gives no stamp, because a further change might leave the same
  // times behind.
  if (!settled(file)) return std::nullopt;
  // The file's values fill the array from the front and must leave the last place free for the
  // record count.
  ChangeStamp stamp{};
  std::copy(file.begin(), file.end(), stamp.begin());
  stamp.back() = std::int64_t(count.value());
  return stamp;
}

Result<std::uint32_t> DataServer::indexKeyCount() {
  // In record order every record is an entry: the numbers are the entries.
  return orderNumber() == 0 ? recCount() : orders_->keyCount();
}

Result<std::uint32_t> DataServer::indexKeyNumber() {
  if (eof()) return 0u;
  // Tested before the order number, since a record filter counts places in record order too. With
  // records 3 and 8 in the filter, standing on record 8 asks for its place among those two, not
  // for the number 8.
  if (keysOnRecordFilter()) return orders_->memberNumber();
  return orderNumber() == 0 ? Result<std::uint32_t>(recNo()) : orders_->keyNumber();
}

Status DataServer::indexKeyGoto(std::uint32_t number) {
  // End of file is reached by stepping past the last row. When goBottom() already ends there, as
  // with no rows, no step is made.
  auto toEnd = [this] {
    Status s = goBottom();
    return !s.ok() || eof() ? s : skip(1);
  };
  if (number == 0) return toEnd();
  if (keysOnRecordFilter()) {
    auto record = orders_->recordAtMember(number);
    if (!record.ok()) return record.status();
    return record.value() ? goTo(record.value()) : toEnd();
  }
  if (orderNumber() == 0) {
    auto count = recCount();
    if (!count.ok()) return count.status();
    // With 10 records, number 10 goes to record 10 and number 11 to end of file.
    return number <= count.value() ? goTo(number) : toEnd();
  }
  auto record = orders_->recordAtKey(number);
  if (!record.ok()) return record.status();
  return record.value() ? goTo(record.value()) : toEnd();
}

Result<std::uint32_t> DataServer::keyCount() {
  // In record order every record is a row: the numbers are the rows.
  if (keysCountable()) return indexKeyCount();
  // Record numbers start at 1, so 0 can stand for "was at end of file".
  const std::uint32_t saved = eof() ? 0 : recNo();
  std::uint32_t rows = 0;
  Status s;
  const Status back = withRelationsHeld([&] {
    Walk walk(*this, true);
    // No client hears of the walk or can veto a step of it. The held writes are still committed by
    // the first goTop(), and a failure there ends the walk with that error.
    suspendNotification();
    for (s = goTop(); s.ok() && !eof(); s = skip(1)) ++rows;
    // The way back is taken even when the walk failed. From end of file it leads over the last row
    // and one step on.
    Status back = saved ? goTo(saved) : goBottom();
    if (back.ok() && !saved && !eof()) (void)skip(1);
    resetNotification();
    return back;
  });
  // The walk's own error comes before one met on the way back, and a count is given only when both
  // went well.
  if (!s.ok()) return s;
  if (!back.ok()) return back;
  return rows;
}

Result<std::uint32_t> DataServer::keyNumber() {
  if (eof()) return 0u;
  if (keysCountable()) return indexKeyNumber();
  const std::uint32_t saved = recNo();
  // Counts the current row as 1 and adds one for each step back that does not hit the top. From
  // the third row two steps succeed and the next sets bof(), which gives 3.
  std::uint32_t row = 1;
  Status s;
  const Status back = withRelationsHeld([&] {
    Walk walk(*this, true);
    suspendNotification();
    while ((s = skip(-1)).ok() && !bof()) ++row;
    Status back = goTo(saved);
    resetNotification();
    return back;
  });
  if (!s.ok()) return s;
  if (!back.ok()) return back;
  return row;
}

Status DataServer::keyGoto(std::uint32_t number) {
  // Row 0 is taken out here, so number - 1 below cannot wrap around.
  if (keysCountable() || number == 0) return indexKeyGoto(number);
  Walk walk(*this, true);
  if (Status s = goTop(); !s.ok()) return s;
  // Row 4 is three steps from the top, and row 1 is the top itself. Both moves are ordinary ones,
  // announced to the clients and followed by the children, unlike the counting walks.
  return number > 1 && !eof() ? skip(number - 1) : Status();
}

Result<bool> DataServer::locate(const Condition& condition) {
  Result<bool> result = false;
  Status status = move(Notification::RecordChange, [&] {
    result = Table::locate(condition);
    return result.status();
  });
  if (!status.ok()) return status;
  return result;
}

Status DataServer::append(bool releaseOtherLocks) {
  return move(Notification::Append, [&] { return Table::append(releaseOtherLocks); });
}

Status DataServer::appendOnCommit(bool releaseOtherLocks) {
  return move(Notification::Append, [&] { return Table::appendOnCommit(releaseOtherLocks); });
}

Status DataServer::delete_() {
  if (Status s = commitHeld(); !s.ok()) return s;
  // In this mode a deletion is not held like a field write: it is locked, written and committed at
  // once. Otherwise it stays with Table until a commit or move, under locks the caller takes.
  if (concurrency_ == ConcurrencyControl::Optimistic && shared() && !eof()) {
    const locks::WriteScope writing;  // from the record's lock to its release
    const std::uint32_t record = recNo();
    const bool lockedBefore = isRecordLocked(record) || isFileLocked();
    if (!lockedBefore) {
      if (Status s = lockRecord(record); !s.ok()) return s;
    }
    Status status = Table::delete_();
    if (status.ok()) status = Table::commit();
    if (!lockedBefore) (void)unlock(record);
    if (!status.ok()) return status;
  } else if (Status s = Table::delete_(); !s.ok()) {
    return s;
  }
  notify(Notification::Delete);
  return {};
}

Status DataServer::recall() {
  if (Status s = commitHeld(); !s.ok()) return s;
  if (Status s = Table::recall(); !s.ok()) return s;
  // The notification codes have none for a recalled record, so it is told as a changed one.
  notify(Notification::RecordChange);
  return {};
}

Status DataServer::zap() {
  // Dropped rather than committed, since the record they belong to is about to go.
  held_.clear();
  if (Status s = Table::zap(); !s.ok()) return s;
  notify(Notification::FileChange);
  return updateRelations();
}

Status DataServer::pack() {
  return packWith([this] { return Table::pack(); });
}

Status DataServer::packAndCreateOrders(const std::vector<OrderToCreate>& orders,
                                       const std::function<void(std::uint32_t kept)>& progress) {
  return packWith([&] { return orders_->packAndCreateOrders(orders, progress); });
}

Status DataServer::packWith(const std::function<Status()>& packing) {
  if (Status s = commitHeld(); !s.ok()) return s;
  // Moves made by the packing itself run bare while this is raised: no veto, no notifications, no
  // relations. The clients get one FileChange at the end, and only on success.
  ++moving_;
  Status status = packing();
  --moving_;
  if (!status.ok()) return status;
  notify(Notification::FileChange);
  return updateRelations();
}

// ----------------------------------------------------------------- clients

void DataServer::registerClient(ServerClient* client) {
  // Null and a second registration are ignored. Both lists are changed together here and in
  // unregisterClient(), which the destructors of both classes rely on.
  if (client && std::find(clients_.begin(), clients_.end(), client) == clients_.end()) {
    clients_.push_back(client);
    client->servers_.push_back(this);
  }
}

void DataServer::unregisterClient(ServerClient* client) {
  if (!client || std::erase(clients_, client) == 0) return;
  std::erase(client->servers_, this);
}

bool DataServer::notify(Notification kind, const QString& description) {
  if (suspended_ > 0) return true;
  // Clients may write through other objects on this table's index.
  if (!clients_.empty()) orders_->pauseWalk();
  bool allowed = true;
  // A client may unregister, or go away, while told: the ones still registered are told.
  const std::vector<ServerClient*> clients = clients_;
  for (ServerClient* client : clients) {
    // Only the pointer is compared before it is used, so a client destroyed by an earlier one's
    // reaction is skipped. One registered during the loop is not told this time.
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) continue;
    // A veto does not end the loop: the remaining clients are still asked.
    if (!client->notify(*this, kind, description)) allowed = false;
  }
  return kind != Notification::IntentToMove || allowed;
}

// --------------------------------------------------------------- relations

Status DataServer::setSelectiveRelation(DataServer& child, const QString& expression) {
  if (&child == this)
    return Status(StatusCode::InvalidArgument, QStringLiteral("a server cannot follow itself"));
  // Walks up from this server. If A leads B and B leads C, asking C to lead A meets A on the way
  // and is refused; otherwise updateRelations() would go round without end.
  for (DataServer* up = parent_; up; up = up->parent_)
    if (up == &child) return Status(StatusCode::InvalidArgument, QStringLiteral("relation cycle"));
  // Compiled before any link is touched, so a bad expression leaves the existing relations as they
  // were.
  Expression compiled = Expression::compile(expression);
  if (!compiled.isValid()) return Status(StatusCode::InvalidArgument, compiled.error());
  // A child has one parent at most, so it leaves an earlier one. Removing it from this server as
  // well makes a second call replace the expression instead of adding a second entry.
  if (child.parent_ && child.parent_ != this) child.parent_->forgetChild(&child);
  forgetChild(&child);
  child.parent_ = this;
  relations_.push_back({&child, std::move(compiled)});
  return updateRelations();
}

// Drops only the parent's entry. The child's parent_ is left as it is, so a caller whose child
// lives on must set it.
void DataServer::forgetChild(DataServer* child) {
  relations_.erase(std::remove_if(relations_.begin(), relations_.end(),
                                  [child](const Relation& r) { return r.child == child; }),
                   relations_.end());
}

void DataServer::clearRelation() {
  std::vector<Relation> relations;
  // The list is emptied first, so a client that changes relations when told does not disturb this
  // loop.
  relations.swap(relations_);
  for (Relation& relation : relations) {
    DataServer& child = *relation.child;
    child.parent_ = nullptr;
    // The relation used both ends of the scope, so both are cleared. The child is not moved: it
    // stays on its record with more rows open to it.
    child.orders_->setScope(ScopeEnd::Top, std::nullopt);
    child.orders_->setScope(ScopeEnd::Bottom, std::nullopt);
    child.notify(Notification::ClearRelation);
  }
}

bool DataServer::childrenHeard() const {
  // Goes down the whole tree, since a child's move carries on to its own children. It ends because
  // setSelectiveRelation() refuses cycles.
  return std::any_of(relations_.begin(), relations_.end(), [](const Relation& relation) {
    return !relation.child->clients_.empty() || relation.child->childrenHeard();
  });
}

Status DataServer::updateRelations() {
  // The children's clients, told of the move, may write through other
  // objects on this table's index; with none the walk keeps its lock.
  if (childrenHeard()) orders_->pauseWalk();
  for (Relation& relation : relations_) {
    DataServer& child = *relation.child;
    // A closed child keeps its place in the list and follows again at the first update after it is
    // opened.
    if (!child.used()) continue;
    const Evaluation value = relation.expression.evaluate(*this);
    // An error here or in a child's goTop() ends the update: children later in the list keep their
    // previous scope and record.
    if (!value.ok()) return Status(StatusCode::InvalidArgument, value.error);
    // The same value at both ends leaves only the matching keys: when the expression gives 42, the
    // child shows its rows with key 42.
    child.orders_->setScope(ScopeEnd::Top, value.value);
    child.orders_->setScope(ScopeEnd::Bottom, value.value);
    // A full move of the child: its held writes are committed, its clients can veto, and its own
    // children follow.
    if (Status s = child.goTop(); !s.ok()) return s;
    child.notify(Notification::RelationChange);
  }
  return {};
}

}  // namespace xbase
