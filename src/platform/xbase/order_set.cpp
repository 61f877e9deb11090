#include "platform/xbase/order_set.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/order_set_parts.h"

#include "platform/xbase/file_names.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>

namespace xbase {

using orderset::bytesOf;
using orderset::flagsByNumber;

namespace {

// A record filter of more records than this is not walked as a list: its
// records are picked out of the order's entries (see setRecordFilter).
constexpr std::size_t kListedFilterMost = 24;

// The file of that name in its folder, letter case aside; empty when none.
QString existingFile(const QString& path) {
  const QFileInfo info(path);
  const QString name = files::findInFolder(info.absolutePath(), info.fileName());
  return name.isEmpty() ? QString() : QDir(info.absolutePath()).filePath(name);
}

using orderset::comparePrefix;

}  // namespace

IoCounts OrderSet::ioCounts() const {
  IoCounts counts;
  for (const auto& bag : bags_) counts += bag->file->ioCounts();
  return counts;
}

std::size_t OrderSet::cacheBytes() const {
  std::size_t bytes = 0;
  for (const auto& bag : bags_) bytes += bag->file->cacheBytes();
  return bytes;
}

OrderSet::OrderSet(Table& table) : table_(table) {
  table_.addRecordListener(this);
}

OrderSet::~OrderSet() {
  walk_.pause();
  (void)settleWaitingKeys();  // none wait: the data server's close settled them and answered how
  table_.removeRecordListener(this);
  if (table_.order() == this) table_.setOrder(nullptr);
}

// --------------------------------------------------------------- bags, orders

Status OrderSet::openStructural(FileHandle file) {
  if (file.isOpen()) {
    const QString path = file.path();
    return openBag(path, false, std::move(file));
  }
  // The open is the look for the index: no look at its name before it. A
  // table without one is told by the open that finds none in any case.
  const Status before = indexStatus_;
  const Status status = files::openInAnyCase(files::siblingToCreate(table_.path(), QStringLiteral(".cdx")),
                                             [this](const QString& path) { return openBag(path, false); });
  if (status.code() != StatusCode::NotFound) return status;
  indexStatus_ = before;
  return {};
}

Status OrderSet::addBag(const QString& path) {
  QString file = path;
  if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".CDX");
  const QString found = existingFile(file);
  if (found.isEmpty()) return Status(StatusCode::NotFound, QStringLiteral("no index file %1").arg(file));
  // Open already (the structural bag, one holding no order yet): one file is one bag.
  for (const auto& bag : bags_)
    if (bag->path.compare(found, Qt::CaseInsensitive) == 0) return {};
  return openBag(found, false);
}

Status OrderSet::openBag(const QString& path, bool create, FileHandle file,
                         const std::optional<files::Access>& access) {
  const Table& table = table_;
  auto keyTypeOf = [&table](const std::string& expression) {
    auto shape = shapeOf(Expression::compile(QString::fromStdString(expression)), table);
    return shape.ok() ? shape.value().type : cdx::KeyType::Character;
  };
  if (Status s = settleWaitingKeys(); !s.ok()) return s;  // the bags to come never heard of it
  auto bag = std::make_unique<Bag>();
  bag->path = path;
  const std::string native = QFile::encodeName(path).toStdString();
  Status status = create          ? cdx::Bag::create(native, keyTypeOf, bag->file, access)
                  : file.isOpen() ? cdx::Bag::open(std::move(file), keyTypeOf, bag->file)
                                  : cdx::Bag::open(native, table_.readOnly(), keyTypeOf, bag->file);
  if (!status.ok()) {
    indexStatus_ = status;
    if (!create && status.code() == StatusCode::Corrupt) openMetDamage(path);
    return status;
  }
  if (Status s = bag->file->setExclusiveUse(!table_.shared()); !s.ok()) {
    indexStatus_ = s;
    return s;
  }
  bags_.push_back(std::move(bag));
  rebuildOrderList();
  if (!create) {
    Bag& opened = *bags_.back();
    const locks::WriteScope repairing;
    // Writers keep the first bag locked from a record's note to its keys.
    if (!repairInDoubt(table_, *opened.file, ordersOf(&opened), bags_.size() == 1)) opened.inDoubt = true;
    if (damage::marked(path)) opened.damaged = opened.marked = true;
    // A table whose header counts records its file lost: its index may
    // name them, and is out of step until the rebuild.
    if (table_.countPastEnd()) damageMet(opened);
    opened.rootsUnreadable = opened.file->rootsRead().code() == StatusCode::Corrupt;
    (void)noteDamage(opened, opened.file->rootsRead());
    forgetWalk();
  }
  return {};
}

// The orders of `bag` (every order when null) with their bags and keys.
std::vector<KeyedOrder> OrderSet::ordersOf(const Bag* bag) const {
  std::vector<KeyedOrder> out;
  for (const auto& order : orders_)
    if (!bag || order->bag == bag) out.push_back({order->bag->file.get(), order->tag, &order->key});
  return out;
}

Status OrderSet::sync() {
  Status result = settleWaitingKeys();
  for (auto& bag : bags_)
    if (Status s = bag->file->sync(); !s.ok()) result = s;
  return result;
}

Status OrderSet::syncToDisc() {
  Status result = settleWaitingKeys();
  for (auto& bag : bags_)
    if (Status s = bag->file->syncToDisc(); !s.ok() && result.ok()) result = s;
  return result;
}

namespace {
// `bag` was synced and closed without a word of failure: the mark of
// damage a reindex cured goes (see OrderSet::afterReindex).
template <class Bag>
void curedAtClose(Bag& bag) {
  if (std::exchange(bag.curedAtClose, false)) (void)damage::unmark(bag.path);
}
}  // namespace

Status OrderSet::closeBags() {
  walk_.pause();
  Status result = settleWaitingKeys();
  const bool keysSettled = result.ok();
  for (auto& bag : bags_) {
    Status written = bag->file->sync();
    if (Status closed = bag->file->close(); written.ok()) written = closed;
    if (keysSettled && written.ok()) curedAtClose(*bag);
    if (!written.ok() && result.ok()) result = written;
  }
  orders_.clear();
  bags_.clear();
  unopened_.clear();
  current_ = 0;
  forgetWalk();
  refreshFilterList();
  return result;
}

Status OrderSet::closeBag(const QString& path) {
  const QString file = QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".CDX") : path;
  const auto named = [&file](const QString& bag) {
    return QFileInfo(bag) == QFileInfo(file) || bag.compare(file, Qt::CaseInsensitive) == 0;
  };
  const auto found = std::find_if(bags_.begin(), bags_.end(),
                                  [&](const std::unique_ptr<Bag>& bag) { return named(bag->path); });
  if (found == bags_.end()) {
    // One whose open met damage closes with nothing to write.
    const auto unopened = std::find_if(unopened_.begin(), unopened_.end(), named);
    if (unopened == unopened_.end())
      return Status(StatusCode::NotFound, QStringLiteral("no index file %1 open").arg(path));
    unopened_.erase(unopened);
    return {};
  }
  walk_.pause();
  if (Status s = settleWaitingKeys(); !s.ok()) return s;
  const Order* current = currentOrder();
  const cdx::Tag* controlling = current && current->bag != found->get() ? current->tag : nullptr;
  // Its pages are written before it closes; a failed write is told, and the
  // bag closes all the same (its mark on disk stands for what was not written).
  Status written = (*found)->file->sync();
  if (Status closed = (*found)->file->close(); written.ok()) written = closed;
  if (written.ok()) curedAtClose(**found);
  bags_.erase(found);
  rebuildOrderList();
  current_ = 0;
  for (int n = 1; n <= orderCount(); ++n)
    if (orders_[n - 1]->tag == controlling) current_ = n;
  forgetWalk();
  refreshFilterList();
  return written;
}

void OrderSet::rebuildOrderList() {
  std::vector<std::unique_ptr<Order>> orders;
  for (auto& bag : bags_) {
    for (int n = 1; n <= bag->file->tagCount(); ++n) {
      auto order = std::make_unique<Order>();
      order->bag = bag.get();
      order->tag = bag->file->tag(n);
      order->key = OrderKey(table_, *order->tag);
      // Scopes stay with an order that is still there.
      for (auto& old : orders_)
        if (old->tag == order->tag) order->scope = old->scope;
      orders.push_back(std::move(order));
    }
  }
  orders_ = std::move(orders);
  if (current_ > orderCount()) current_ = 0;
  forgetWalk();
}

OrderSet::Order* OrderSet::currentOrder() const {
  return current_ > 0 && current_ <= orderCount() ? orders_[current_ - 1].get() : nullptr;
}

Status OrderSet::setOrder(int number) {
  if (number < 0 || number > orderCount())
    return Status(StatusCode::NotFound, QStringLiteral("no order %1").arg(number));
  current_ = number;
  forgetWalk();
  refreshFilterList();
  return {};
}

Status OrderSet::setOrder(QStringView tagName) {
  for (int n = 1; n <= orderCount(); ++n)
    if (QString::fromStdString(orders_[n - 1]->tag->name()).compare(tagName, Qt::CaseInsensitive) == 0)
      return setOrder(n);
  return Status(StatusCode::NotFound, QStringLiteral("no order %1").arg(tagName));
}

QString OrderSet::orderName(int number) const {
  if (number == 0) number = current_;
  if (number < 1 || number > orderCount()) return {};
  return QString::fromStdString(orders_[number - 1]->tag->name());
}

QString OrderSet::orderKeyExpression(int number) const {
  if (number == 0) number = current_;
  if (number < 1 || number > orderCount()) return {};
  return QString::fromStdString(orders_[number - 1]->tag->keyExpression());
}

QString OrderSet::orderBagPath(int number) const {
  if (number == 0) number = current_;
  if (number < 1 || number > orderCount()) return {};
  return orders_[number - 1]->bag->path;
}

Result<Value> OrderSet::keyValue() const {
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  if (table_.eof()) return Status(StatusCode::NotFound, QStringLiteral("no current record"));
  std::string key;
  if (Status s = order->key.make(table_.recordBytes(), table_.recNo(), key); !s.ok()) return s;
  return order->key.decode(key);
}

// ------------------------------------------------------------- building keys

Status OrderSet::createOrder(const QString& tagName, const QString& bagPath, const QString& keyExpression,
                             const OrderOptions& options) {
  const locks::WriteScope writing;
  if (table_.readOnly()) return Status(StatusCode::ReadOnly, QStringLiteral("table opened read-only"));
  if (!options.custom) {
    if (Status s = needWholeTable(table_); !s.ok()) return s;
  }
  int number = 0;
  if (Status s = addEmptyOrder({tagName, bagPath, keyExpression, options}, number); !s.ok()) return s;
  if (!options.custom) {
    const Order& order = *orders_[number - 1];
    const Status built = buildOrders(table_, {{order.bag->file.get(), order.tag, &order.key}});
    forgetWalk();
    if (!built.ok()) return built;
  }
  return setOrder(number);
}

Status OrderSet::packAndCreateOrders(const std::vector<OrderToCreate>& orders,
                                     const std::function<void(std::uint32_t kept)>& progress) {
  const locks::WriteScope writing;
  if (Status s = needWholeTable(table_); !s.ok()) return s;
  int number = 0;
  for (const OrderToCreate& order : orders)
    if (Status s = addEmptyOrder(order, number); !s.ok()) return s;
  auto count = table_.recCountOnFile();
  if (!count.ok()) return count.status();
  // Every order, the ones there before as well: the pack renumbers the records.
  const std::vector<KeyedOrder> keyed = ordersOf(nullptr);
  KeyGathering keys(keyed, count.value());
  constexpr std::uint32_t kProgressRecords = 2000;
  gatheringFromPack_ = true;
  const Status packed = table_.Table::pack([&](QByteArrayView record, std::uint32_t kept) {
    if (progress && kept % kProgressRecords == 0) progress(kept);
    return keys.add(record, kept);
  });
  gatheringFromPack_ = false;
  keysWaiting_ = 0;
  waitingRecord_.clear();
  forgetWalk();
  if (!packed.ok()) return packed;
  if (Status s = afterReindex(keys.build()); !s.ok()) return s;
  return number ? setOrder(number) : Status();
}

Status OrderSet::addEmptyOrder(const OrderToCreate& order, int& number) {
  const auto& [tagName, bagPath, keyExpression, options] = order;
  auto shape = shapeOf(Expression::compile(keyExpression), table_);
  if (!shape.ok()) return shape.status();
  if (Status s = settleWaitingKeys(); !s.ok()) return s;
  QString path = bagPath;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".CDX");
  const QString existing = existingFile(path);
  Bag* bag = nullptr;
  for (auto& b : bags_)
    if (!existing.isEmpty() && QFileInfo(b->path) == QFileInfo(existing)) bag = b.get();
  if (!bag) {
    if (Status s = openBag(existing.isEmpty() ? path : existing, existing.isEmpty(), {}, options.access);
        !s.ok())
      return s;
    bag = bags_.back().get();
  }
  cdx::Tag* tag = nullptr;
  {
    cdx::BagWriteLock lock(*bag->file);
    if (!lock.status().ok()) return lock.status();
    if (Status s =
            bag->file->addTag(tagName.toStdString(), keyExpression.toStdString(), "", shape.value().length,
                              shape.value().type, tag, options.descending, options.custom);
        !s.ok())
      return s;
    if (Status s = lock.finish(); !s.ok()) return s;
  }
  rebuildOrderList();
  number = 0;
  for (int n = 1; n <= orderCount(); ++n)
    if (orders_[n - 1]->tag == tag) number = n;
  return {};
}

Status OrderSet::addKey(QStringView tagName) {
  const locks::WriteScope writing;
  Order* order = nullptr;
  for (auto& o : orders_)
    if (QString::fromStdString(o->tag->name()).compare(tagName, Qt::CaseInsensitive) == 0) order = o.get();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no order %1").arg(tagName));
  if (!order->tag->custom())
    return Status(StatusCode::InvalidArgument, QStringLiteral("order %1 is not custom").arg(tagName));
  if (Status s = settleWaitingKeys(); !s.ok()) return s;
  if (table_.eof()) return Status(StatusCode::NotFound, QStringLiteral("no current record"));
  const std::uint32_t recordNumber = table_.recNo();
  std::string key;
  if (Status s = order->key.make(table_.recordBytes(), recordNumber, key); !s.ok()) return s;
  cdx::BagWriteLock lock(*order->bag->file);
  if (!lock.status().ok()) return lock.status();
  cdx::Cursor at;
  if (Status s = order->tag->seek(bytesOf(key), order->tag->keyLength(), recordNumber, at); !s.ok()) return s;
  const bool present =
      !at.atEnd() && at.recno() == recordNumber && std::memcmp(at.key(), key.data(), key.size()) == 0;
  if (!present) {
    if (Status s = order->tag->insert(bytesOf(key), recordNumber); !s.ok()) return s;
  }
  forgetWalk();
  return lock.finish();
}

bool OrderSet::orderDescending(int number) const {
  if (number == 0) number = current_;
  return number >= 1 && number <= orderCount() && orders_[number - 1]->tag->descending();
}

bool OrderSet::descendingNow() const {
  const Order* order = currentOrder();
  return order && !recordFilterActive_ && order->tag->descending();
}

Status OrderSet::reindex() {
  const locks::WriteScope writing;
  if (Status s = needWholeTable(table_); !s.ok()) return s;
  const Status built = buildOrders(table_, ordersOf(nullptr));
  keysWaiting_ = 0;  // every key now comes from the records
  waitingRecord_.clear();
  forgetWalk();
  return afterReindex(built);
}

Status OrderSet::afterReindex(const Status& built) {
  if (!built.ok()) return built;
  // Every key now comes from the records: nothing is in doubt any more.
  for (auto& bag : bags_) {
    cdx::BagWriteLock lock(*bag->file);
    if (!lock.status().ok()) return lock.status();
    bag->file->clearJournal();
    if (Status s = lock.finish(); !s.ok()) return s;
  }
  for (auto& bag : bags_) {
    // A bag held exclusively keeps its pages until it is written: they
    // reach the disc before its mark goes, or a process that dies between
    // the two leaves a bag half written and unmarked. A share that caches
    // writes may yet tell at the close that it could not store them: the
    // mark goes only once the close said nothing (curedAtClose).
    if (bag->marked || damage::marked(bag->path)) {
      if (Status s = bag->file->syncToDisc(); !s.ok()) return s;
      bag->curedAtClose = true;
    }
    bag->inDoubt = bag->damaged = bag->marked = bag->rootsUnreadable = false;
  }
  refreshFilterList();
  return {};
}

// ------------------------------------------------------- scopes and filters

void OrderSet::setScope(ScopeEnd end, std::optional<Value> value) {
  Order* order = currentOrder();
  if (!order) return;
  KeyScope& scope = order->scope;
  std::optional<Value>& slot = end == ScopeEnd::Top ? scope.top : scope.bottom;
  std::string& key = end == ScopeEnd::Top ? scope.topKey : scope.bottomKey;
  slot = std::move(value);
  key = slot ? order->key.seekBytes(*slot) : std::string();
  forgetWalk();
  refreshFilterList();
}

std::optional<Value> OrderSet::scope(ScopeEnd end) const {
  const Order* order = currentOrder();
  if (!order) return std::nullopt;
  return end == ScopeEnd::Top ? order->scope.top : order->scope.bottom;
}

void OrderSet::setRecordFilter(std::vector<std::uint32_t> records) {
  // A search hands its hits in ascending order already: no sort of them all.
  if (std::adjacent_find(records.begin(), records.end(), std::greater_equal<>()) != records.end()) {
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
  }
  filterRecords_ = std::move(records);
  recordFilterActive_ = true;
  refreshFilterList();
}

void OrderSet::clearRecordFilter() {
  table_.navigationChanged();
  recordFilterActive_ = false;
  filterListed_ = false;
  filterRecords_.clear();
  filterList_.clear();
  filterMembers_.clear();
  table_.setOrder(currentOrder() ? this : nullptr);
}

// The record filter's records in the controlling order; also attaches this
// set as the table's order whenever it has something to say.
void OrderSet::refreshFilterList() {
  table_.navigationChanged();
  KeyedRecords known = std::move(knownKeys_);
  knownKeys_.clear();
  const Order* order = currentOrder();
  table_.setOrder(order || recordFilterActive_ ? this : nullptr);
  filterList_.clear();
  filterMembers_.clear();
  filterListed_ = false;
  if (!recordFilterActive_) return;
  if (!order) {
    for (std::uint32_t r : filterRecords_) filterList_.emplace_back(std::string(), r);
    filterListed_ = true;
    return;
  }
  // The keys keepWithinScope just found for exactly these records.
  if (knownKeysOrder_ == current_ && known.size() == filterRecords_.size() &&
      std::all_of(known.begin(), known.end(), [&](const auto& entry) {
        return std::binary_search(filterRecords_.begin(), filterRecords_.end(), entry.second);
      })) {
    filterList_ = std::move(known);
    filterListed_ = true;
    return;
  }
  // Many records: picked out of the order's own entries as the walk meets
  // them, none read to learn its key.
  if (filterRecords_.size() > kListedFilterMost) {
    filterMembers_ = flagsByNumber(filterRecords_, filterRecords_.back());
    return;
  }
  filterListed_ = true;
  readKeys(*order, filterRecords_, filterList_);
  std::sort(filterList_.begin(), filterList_.end());
}

void OrderSet::setFilter(Condition filter) {
  filter_ = filter;
  table_.setFilter(std::move(filter));
}

void OrderSet::setKeyTest(int orderNumber, KeyTest test) {
  keyTestOrder_ = test ? orderNumber : 0;
  keyTest_ = std::move(test);
  forgetWalk();
}

Status OrderSet::keepRunMembers(int from, const Value& prefix, int codeLength, const Value& tail,
                                std::size_t most) {
  membersOrder_ = 0;
  members_.clear();
  memberCount_ = 0;
  const Order* listed = currentOrder();
  if (!listed || from < 1 || from > orderCount() || orders_[from - 1]->bag != listed->bag || codeLength < 0)
    return Status(StatusCode::InvalidArgument, QStringLiteral("no order to keep members of"));
  const Order& order = *orders_[from - 1];
  cdx::Tag& tag = *order.tag;
  cdx::Bag& bag = *order.bag->file;
  cdx::BagReadLock lock(bag);
  if (!lock.status().ok()) return lock.status();
  const std::string start = order.key.seekBytes(prefix);
  const std::string after = order.key.seekBytes(tail);
  std::vector<std::uint32_t> records;
  cdx::Cursor c;
  if (Status s = tag.seek(bytesOf(start), int(start.size()), 0, c); !s.ok()) return s;
  const auto length = std::size_t(tag.keyLength());
  while (!c.atEnd() && std::memcmp(c.key(), start.data(), start.size()) == 0) {
    if (start.size() + std::size_t(codeLength) > length) break;
    const std::string code(reinterpret_cast<const char*>(c.key()), start.size() + std::size_t(codeLength));
    const std::string first = code + after;
    cdx::Cursor begin, end;
    if (Status s = tag.seek(bytesOf(first), int(first.size()), 0, begin); !s.ok()) return s;
    if (Status s = tag.seekPast(bytesOf(code), int(code.size()), end); !s.ok()) return s;
    // The count reads the run's leaves in long reads; the walk then finds them held.
    std::uint64_t keys = 0;
    if (Status s = tag.countBetween(begin, end, keys); !s.ok()) return s;
    if (records.size() + keys > most)
      return Status(StatusCode::InvalidArgument, QStringLiteral("too many members"));
    c = begin;
    while (!c.atEnd() && std::memcmp(c.key(), code.data(), code.size()) == 0) {
      records.push_back(c.recno());
      if (Status s = tag.next(c); !s.ok()) return s;
    }
  }
  members_ = flagsByNumber(records, records.empty() ? 0 : *std::max_element(records.begin(), records.end()));
  memberCount_ = records.size();
  membersOrder_ = current_;
  membersGeneration_ = bag.generation();
  walk_.forget();
  return {};
}

Result<std::optional<std::size_t>> OrderSet::runMembers() {
  const Order* order = currentOrder();
  if (membersOrder_ == 0 || membersOrder_ != current_ || !order) return std::optional<std::size_t>();
  cdx::BagReadLock lock(*order->bag->file);
  if (!lock.status().ok()) return lock.status();
  if (order->bag->file->generation() != membersGeneration_) return std::optional<std::size_t>();
  return std::optional(memberCount_);
}

bool OrderSet::visibleNow() const {
  if (table_.eof()) return false;
  if (settings().deletedHidden && table_.deleted()) return false;
  return !static_cast<bool>(filter_) || filter_(table_);  // Condition::operator! negates, it does not test
}

// ------------------------------------------------------------------ navigation

void OrderSet::walkStarted() {
  walk_.walkStarted();
}

void OrderSet::walkEnded() {
  walk_.walkEnded();
}

void OrderSet::pauseWalk() {
  walk_.pause();
}

WalkedOrder OrderSet::walked(const Order& order) const {
  const bool members =
      (recordFilterActive_ && !filterListed_) || (membersOrder_ != 0 && membersOrder_ == current_);
  const bool keyTested = keyTest_ && keyTestOrder_ == current_;
  return {*order.bag->file, *order.tag, order.scope, members || keyTested ? &entryTest_ : nullptr};
}

bool OrderSet::passes(const std::uint8_t* key, std::uint32_t recordNumber) const {
  if (recordFilterActive_ && !filterListed_ &&
      (recordNumber >= filterMembers_.size() || !filterMembers_[recordNumber]))
    return false;
  const Order* order = currentOrder();
  if (membersOrder_ != 0 && membersOrder_ == current_ && order &&
      order->bag->file->generation() == membersGeneration_ &&
      (recordNumber >= members_.size() || !members_[recordNumber]))
    return false;
  return !keyTest_ || keyTestOrder_ != current_ || !order ||
         keyTest_(QByteArrayView(key, order->tag->keyLength()));
}

// A descending order is its tag walked backwards.
Result<std::uint32_t> OrderSet::first() {
  std::uint32_t out = 0;
  if (Status s = edge(!descendingNow(), out); !s.ok()) return s;
  return out;
}

Result<std::uint32_t> OrderSet::last() {
  std::uint32_t out = 0;
  if (Status s = edge(descendingNow(), out); !s.ok()) return s;
  return out;
}

Result<std::uint32_t> OrderSet::next(std::uint32_t recordNumber, QByteArrayView record) {
  std::uint32_t out = 0;
  if (Status s = step(recordNumber, record, !descendingNow(), out); !s.ok()) return s;
  return out;
}

Result<std::uint32_t> OrderSet::previous(std::uint32_t recordNumber, QByteArrayView record) {
  std::uint32_t out = 0;
  if (Status s = step(recordNumber, record, descendingNow(), out); !s.ok()) return s;
  return out;
}

// The first (top) or last record inside the scopes.
Status OrderSet::edge(bool top, std::uint32_t& out) {
  out = 0;
  if (filterListed_) return walkList(top ? 0 : std::ptrdiff_t(filterList_.size()) - 1, top, out);
  const Order* order = currentOrder();
  if (!order) return {};
  return noteDamage(*order->bag, walk_.edge(walked(*order), top, out));
}

// The neighbour of a record (see OrderWalk::step). A record that navigation
// passed over because a writer was moving it (see holds) continues from the
// entry it was met at.
Status OrderSet::step(std::uint32_t recordNumber, QByteArrayView record, bool forward, std::uint32_t& out) {
  out = 0;
  const Order* order = currentOrder();
  std::string key;
  if (filterListed_) {
    if (order) {
      if (Status s = order->key.make(record, recordNumber, key); !s.ok()) return s;
    }
    const auto entry = std::make_pair(key, recordNumber);
    auto it = std::lower_bound(filterList_.begin(), filterList_.end(), entry);
    std::ptrdiff_t index = it - filterList_.begin();
    if (forward)
      index += it != filterList_.end() && *it == entry ? 1 : 0;
    else
      --index;
    return walkList(index, forward, out);
  }
  if (!order) return {};
  if (walk_.at(*order->tag, recordNumber) && walk_.passedOver()) {
    key = walk_.key();
  } else if (Status s = order->key.make(record, recordNumber, key); !s.ok()) {
    return s;
  }
  return noteDamage(*order->bag, walk_.step(walked(*order), key, recordNumber, forward, out));
}

// A writer puts a record's new bytes in the table before it moves the
// record's keys under the bag's lock (an appended record has none until its
// first write puts its fields and keys in). A record read in between no
// longer has the key it was found under: it is not there yet, and the walk
// passes over it. Such a writer holds the record's lock the whole time, and
// the change counter moves when it is done; a record that disagrees with
// its entry while nobody holds its lock is damage when the counter has not
// moved since the entry was read, or when the order does not hold the
// record's own key either: the order is out of step (as when an opener
// finds what it cannot repair) and the walk yields the record where its
// entry put it, going on from that entry.
bool OrderSet::holds(std::uint32_t recordNumber, QByteArrayView record) {
  const Order* order = currentOrder();
  if (filterListed_ || !order || !walk_.at(*order->tag, recordNumber)) return true;
  std::string key;
  if (!order->key.make(record, recordNumber, key).ok()) return true;
  if (walk_.keeps(key)) return true;
  if (!entryDamaged(*order, recordNumber, walk_.key(), walk_.counterAtRead(), record)) return false;
  damageMet(*order->bag);
  return true;
}

// Keys go in only after their record's bytes: an entry past the table's
// end is damage.
bool OrderSet::missing(std::uint32_t recordNumber) {
  const Order* order = currentOrder();
  if (filterListed_ || !order || !walk_.at(*order->tag, recordNumber)) return false;
  damageMet(*order->bag);
  walk_.passOver();
  return true;
}

bool OrderSet::entryDamaged(const Order& order, std::uint32_t recordNumber, const std::string& entryKey,
                            std::uint32_t counterAtRead, QByteArrayView asRead) {
  QByteArray record(table_.recordLength(), '\0');
  if (asRead.isEmpty()) {
    const auto read = table_.readRecordsUpTo(recordNumber, 1, record.data());
    if (!read.ok()) return false;
    if (read.value() == 0) return true;  // past the table's end
    asRead = record;
  }
  std::string key;
  if (!order.key.make(asRead, recordNumber, key).ok() || key == entryKey) return false;
  const bool lockedHere = table_.isRecordLocked(recordNumber);
  if (!lockedHere) {
    const Status locked = table_.lockRecord(recordNumber, false);
    if (!locked.ok()) return false;  // held elsewhere, or no telling: no claim of damage
  }
  bool damaged = false;
  if (table_.readRecords(recordNumber, 1, record.data()).ok() &&
      order.key.make(record, recordNumber, key).ok() && key != entryKey) {
    // Read under the bag's lock, which sees the counter anew; a damaged
    // page on the way to the record's own entry is damage all the same.
    const auto held = OrderWalk::holdsEntry(walked(order), key, recordNumber);
    damaged = held.ok() ? order.bag->file->changeCounter() == counterAtRead || !held.value()
                        : noteDamage(*order.bag, held.status()).code() == StatusCode::Corrupt;
  }
  if (!lockedHere) (void)table_.unlock(recordNumber);
  return damaged;
}

void OrderSet::upcoming(std::uint32_t recordNumber, int most, std::vector<std::uint32_t>& out) {
  out.clear();
  const Order* order = currentOrder();
  if (filterListed_) {
    // The list's next entries, within the scopes.
    if (listAt_ >= filterList_.size() || filterList_[listAt_].second != recordNumber) return;
    const std::ptrdiff_t step = listForward_ ? 1 : -1;
    for (auto i = std::ptrdiff_t(listAt_) + step;
         i >= 0 && i < std::ptrdiff_t(filterList_.size()) && int(out.size()) < most; i += step) {
      const auto& [key, number] = filterList_[std::size_t(i)];
      if (order && (!order->scope.insideTop(bytesOf(key)) || !order->scope.insideBottom(bytesOf(key)))) break;
      out.push_back(number);
    }
    return;
  }
  if (!order) return;
  walk_.upcoming(walked(*order), recordNumber, most, out);
}

// The same over the record filter's list.
Status OrderSet::walkList(std::ptrdiff_t index, bool forward, std::uint32_t& out) {
  out = 0;
  const Order* order = currentOrder();
  while (index >= 0 && index < std::ptrdiff_t(filterList_.size())) {
    const auto& [key, recordNumber] = filterList_[std::size_t(index)];
    if (order) {
      const KeyScope& scope = order->scope;
      const std::uint8_t* k = bytesOf(key);
      if (forward ? !scope.insideTop(k) : !scope.insideBottom(k)) {
        index += forward ? 1 : -1;
        continue;
      }
      if (forward ? !scope.insideBottom(k) : !scope.insideTop(k)) return {};
    }
    out = recordNumber;
    listAt_ = std::size_t(index);
    listForward_ = forward;
    return {};
  }
  return {};
}

// ------------------------------------------------------------------------ seek

Result<bool> OrderSet::seek(const Value& key, bool softSeek, bool last) {
  if (Status s = table_.Table::commit(); !s.ok()) return s;
  const Order* order = currentOrder();
  if (!order) {
    (void)table_.Table::goTo(0);
    return false;
  }
  const std::string prefix = order->key.seekBytes(key);
  // Each step reads the index from its cache when nobody changed it (one
  // call), and the record found alone.
  std::uint32_t r = 0;
  if (Status s = seekStart(*order, prefix, last != descendingNow(), r); !s.ok()) return s;
  // The first visible record in the seek's direction.
  while (r != 0) {
    if (Status s = table_.goToAnswered(r); !s.ok()) return s;
    // A record that disagrees with its entry, and that no writer is moving,
    // is damage, as on a step (see holds); a moving one is passed over. So
    // is an entry past the table's end, the seek going on from it.
    if (table_.eof()) (void)missing(r);
    if (!table_.eof() && holds(r, table_.recordBytes()) && visibleNow()) break;
    auto n = last ? previous(r, table_.recordBytes()) : next(r, table_.recordBytes());
    if (!n.ok()) return n.status();
    r = n.value();
  }
  if (r != 0) {
    std::string found;
    if (Status s = order->key.make(table_.recordBytes(), r, found); !s.ok()) return s;
    if (found.compare(0, prefix.size(), prefix) == 0) return true;
  }
  // Not found: the entry where the key would stand must agree with its
  // record, else the key may be there under damaged bytes (one read).
  if (!filterListed_ && walk_.besideRecno() != 0 &&
      entryDamaged(*order, walk_.besideRecno(), walk_.besideKey(), walk_.counterAtRead()))
    damageMet(*order->bag);
  if (r != 0 && softSeek && !last) return false;
  if (softSeek && last) return seek(key, true, false);
  (void)table_.Table::goTo(0);
  return false;
}

Status OrderSet::seekStart(const Order& order, const std::string& prefix, bool last, std::uint32_t& out) {
  if (filterListed_) {
    auto it = std::partition_point(filterList_.begin(), filterList_.end(), [&](const auto& entry) {
      const int c = comparePrefix(bytesOf(entry.first), prefix);
      return last ? c <= 0 : c < 0;
    });
    std::ptrdiff_t index = it - filterList_.begin();
    return walkList(last ? index - 1 : index, !last, out);
  }
  return noteDamage(*order.bag, walk_.seek(walked(order), prefix, last, out));
}

// A read of an order that meets a damaged page (one that does not decode,
// or whose keys are out of order), or that goes past damage (an entry
// naming no record, interior keys leading a seek astray), puts the orders
// out of step, whether a seek, a scope's edge or a step met it.
Status OrderSet::noteDamage(Bag& bag, Status status) {
  if (status.code() == StatusCode::Corrupt) {
    indexStatus_ = status;
    damageMet(bag);
  }
  if (walk_.damageMet()) damageMet(bag);
  return status;
}

void OrderSet::damageMet(Bag& bag) {
  bag.damaged = true;
  if (bag.marked || settings().readOnlyFiles) return;
  bag.marked = true;  // tried once: a mark the folder refuses is not asked for at each step
  (void)damage::mark(bag.path);
}

void OrderSet::openMetDamage(const QString& path) {
  if (unopened_.contains(path)) return;
  unopened_ << path;
  if (!settings().readOnlyFiles && !damage::marked(path)) (void)damage::mark(path);
}

bool OrderSet::indexInStep() const {
  return unopened_.isEmpty() && std::none_of(bags_.begin(), bags_.end(),
                                             [](const auto& bag) { return bag->inDoubt || bag->damaged; });
}

QStringList OrderSet::damagedBags() const {
  QStringList paths;
  for (const auto& bag : bags_)
    if (bag->damaged) paths << bag->path;
  return paths << unopened_;
}

QStringList OrderSet::unreadableBags() const {
  QStringList paths;
  for (const auto& bag : bags_)
    if (bag->rootsUnreadable) paths << bag->path;
  return paths << unopened_;
}

QStringList OrderSet::bagsInDoubt() const {
  QStringList paths;
  for (const auto& bag : bags_)
    if (bag->inDoubt) paths << bag->path;
  return paths;
}

}  // namespace xbase
