#include "platform/xbase/order_set.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>

namespace xbase {

namespace {

// A record filter of more records than this is not walked as a list: its
// records are picked out of the order's entries (see setRecordFilter).
constexpr std::size_t kListedFilterMost = 24;
// Records whose keys are read share a read when they lie this close in the
// file (the records between are read for nothing), up to this many bytes.
constexpr std::uint32_t kNearRecords = 8;
constexpr std::size_t kKeyReadBytes = 64 * 1024;
// keepWithinScope reads the keys of this many records at most; more are
// matched against the keys within the scopes.
constexpr std::size_t kScopeReadMost = 24;

// The file of that name in its folder, letter case aside; empty when none.
QString existingFile(const QString& path) {
  const QFileInfo info(path);
  const QString name = files::findInFolder(info.absolutePath(), info.fileName());
  return name.isEmpty() ? QString() : QDir(info.absolutePath()).filePath(name);
}

const std::uint8_t* bytesOf(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

int comparePrefix(const std::uint8_t* key, const std::string& prefix) {
  return std::memcmp(key, prefix.data(), prefix.size());
}

// `records` as flags by record number, up to `highest` (none above it).
std::vector<bool> flagsByNumber(const std::vector<std::uint32_t>& records, std::uint32_t highest) {
  std::vector<bool> flags(records.empty() ? 0 : std::size_t(highest) + 1, false);
  for (const std::uint32_t number : records) flags[number] = true;
  return flags;
}

}  // namespace

struct OrderSet::Bag {
  QString path;
  std::unique_ptr<cdx::Bag> file;
  // The record of the write under way stood in the journal before its note.
  bool writtenInDoubt = false;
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

Status OrderSet::openStructural() {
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
  return openBag(found, false);
}

Status OrderSet::openBag(const QString& path, bool create) {
  const Table& table = table_;
  auto keyTypeOf = [&table](const std::string& expression) {
    auto shape = shapeOf(Expression::compile(QString::fromStdString(expression)), table);
    return shape.ok() ? shape.value().type : cdx::KeyType::Character;
  };
  if (Status s = settleWaitingKeys(); !s.ok()) return s;  // the bags to come never heard of it
  auto bag = std::make_unique<Bag>();
  bag->path = path;
  const std::string native = QFile::encodeName(path).toStdString();
  Status status = create ? cdx::Bag::create(native, keyTypeOf, bag->file)
                         : cdx::Bag::open(native, table_.readOnly(), keyTypeOf, bag->file);
  if (!status.ok()) {
    indexStatus_ = status;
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
    // Writers keep the first bag locked from a record's note to its keys.
    if (!repairInDoubt(table_, *opened.file, ordersOf(&opened), bags_.size() == 1)) inStep_ = false;
    (void)noteDamage(opened.file->rootsRead());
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

Status OrderSet::closeBags() {
  walk_.pause();
  Status result = sync();
  orders_.clear();
  bags_.clear();
  current_ = 0;
  forgetWalk();
  refreshFilterList();
  return result;
}

Status OrderSet::closeBag(const QString& path) {
  const QString file = QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".CDX") : path;
  const auto found = std::find_if(bags_.begin(), bags_.end(), [&](const std::unique_ptr<Bag>& bag) {
    return QFileInfo(bag->path) == QFileInfo(file) || bag->path.compare(file, Qt::CaseInsensitive) == 0;
  });
  if (found == bags_.end())
    return Status(StatusCode::NotFound, QStringLiteral("no index file %1 open").arg(path));
  walk_.pause();
  if (Status s = settleWaitingKeys(); !s.ok()) return s;
  const Order* current = currentOrder();
  const cdx::Tag* controlling = current && current->bag != found->get() ? current->tag : nullptr;
  // Its pages are written before it closes; a failed write is told, and the
  // bag closes all the same (its mark on disk stands for what was not written).
  const Status written = (*found)->file->sync();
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

// ------------------------------------------------------ key counts and positions

Result<std::uint32_t> OrderSet::keyCount() {
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  cdx::Tag& tag = *order->tag;
  // A whole tag that keys every record once has as many keys as the table
  // has records: the count in the table's header answers without a page.
  if (!order->scope.top && !order->scope.bottom && tag.forExpression().empty() && !tag.unique() &&
      !tag.custom())
    return table_.recCount();
  Bag& bag = *order->bag;
  cdx::BagReadLock lock(*bag.file);
  if (!lock.status().ok()) return lock.status();
  const auto top = order->scope.top ? std::optional(order->scope.topKey) : std::nullopt;
  const auto bottom = order->scope.bottom ? std::optional(order->scope.bottomKey) : std::nullopt;
  if (const auto& counted = order->counted; counted && counted->generation == bag.file->generation() &&
                                            counted->top == top && counted->bottom == bottom)
    return counted->keys;
  cdx::Cursor begin, end;
  if (Status s = order->scope.start(tag, begin); !s.ok()) return s;
  if (Status s = order->scope.end(tag, end); !s.ok()) return s;
  std::uint64_t count = 0;
  if (Status s = tag.countBetween(begin, end, count); !s.ok()) return s;
  order->counted = Order::Counted{bag.file->generation(), top, bottom, static_cast<std::uint32_t>(count)};
  return static_cast<std::uint32_t>(count);
}

Result<std::uint32_t> OrderSet::keyNumber() {
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  if (table_.eof()) return 0u;
  std::string key;
  if (Status s = order->key.make(table_.recordBytes(), table_.recNo(), key); !s.ok()) return s;
  if (!order->scope.insideTop(bytesOf(key)) || !order->scope.insideBottom(bytesOf(key))) return 0u;
  cdx::BagReadLock lock(*order->bag->file);
  if (!lock.status().ok()) return lock.status();
  cdx::Cursor begin, at;
  if (Status s = order->scope.start(*order->tag, begin); !s.ok()) return s;
  if (Status s = order->tag->seek(bytesOf(key), order->tag->keyLength(), table_.recNo(), at); !s.ok())
    return s;
  if (at.atEnd() || at.recno() != table_.recNo()) return 0u;  // the record is not in the order
  std::uint64_t before = 0;
  if (Status s = order->tag->countBetween(begin, at, before); !s.ok()) return s;
  if (order->tag->descending()) {
    cdx::Cursor end;
    if (Status s = order->scope.end(*order->tag, end); !s.ok()) return s;
    std::uint64_t after = 0;
    if (Status s = order->tag->countBetween(at, end, after); !s.ok()) return s;
    return static_cast<std::uint32_t>(after);
  }
  return static_cast<std::uint32_t>(before + 1);
}

OrderSet::ReadSpan OrderSet::readSpan() {
  const Order* order = currentOrder();
  return order ? ReadSpan(*order->bag->file) : ReadSpan();
}

Status OrderSet::startOfScope(std::optional<cdx::BagReadLock>& lock, const Order*& order, cdx::Cursor& c) {
  order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  lock.emplace(*order->bag->file);
  if (!lock->status().ok()) return lock->status();
  return order->scope.start(*order->tag, c);
}

Result<std::optional<Value>> OrderSet::firstKeyInScope() {
  std::optional<cdx::BagReadLock> lock;
  const Order* order = nullptr;
  cdx::Cursor c;
  if (Status s = startOfScope(lock, order, c); !s.ok()) return s;
  if (c.atEnd() || !order->scope.insideBottom(c.key())) return std::optional<Value>();
  const auto* key = reinterpret_cast<const char*>(c.key());
  return std::optional(order->key.decode(std::string(key, std::size_t(order->tag->keyLength()))));
}

Result<std::uint32_t> OrderSet::recordAtKey(std::uint32_t number) {
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  if (number == 0) return 0u;
  if (order->tag->descending()) {
    auto count = keyCount();
    if (!count.ok()) return count.status();
    if (number > count.value()) return 0u;
    number = count.value() - number + 1;
  }
  std::optional<cdx::BagReadLock> lock;
  cdx::Cursor c;
  if (Status s = startOfScope(lock, order, c); !s.ok()) return s;
  if (Status s = order->tag->advance(c, number - 1); !s.ok()) return s;
  if (c.atEnd() || !order->scope.insideBottom(c.key())) return 0u;
  return c.recno();
}

Status OrderSet::recordsInScope(std::vector<std::uint32_t>& out) {
  out.clear();
  std::optional<cdx::BagReadLock> lock;
  const Order* order = nullptr;
  cdx::Cursor c;
  if (Status s = startOfScope(lock, order, c); !s.ok()) return s;
  while (!c.atEnd() && order->scope.insideBottom(c.key())) {
    out.push_back(c.recno());
    if (Status s = order->tag->next(c); !s.ok()) return s;
  }
  return {};
}

Status OrderSet::keepWithinScope(std::vector<std::uint32_t>& records) {
  knownKeys_.clear();
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  KeyedRecords keyed;
  if (records.size() <= kScopeReadMost) {
    readKeys(*order, records, keyed);
    std::erase_if(keyed, [&](const auto& entry) {
      return !order->scope.insideTop(bytesOf(entry.first)) || !order->scope.insideBottom(bytesOf(entry.first));
    });
    std::sort(keyed.begin(), keyed.end());
  } else {
    const std::vector<bool> wanted = flagsByNumber(records, records.empty() ? 0 : records.back());
    cdx::BagReadLock lock(*order->bag->file);
    if (!lock.status().ok()) return lock.status();
    cdx::Cursor c;
    if (Status s = order->scope.start(*order->tag, c); !s.ok()) return s;
    const auto length = static_cast<std::size_t>(order->tag->keyLength());
    keyed.reserve(records.size());
    // A leaf at a time: when its last key lies inside the bottom scope so
    // do all before it, and only the leaf where the scope ends is tested
    // key by key.
    bool past = false;
    while (!c.atEnd() && !past) {
      const cdx::Node& leaf = *c.leaf;
      const int keys = leaf.count();
      const bool wholeLeaf = keys > 0 && order->scope.insideBottom(leaf.key(keys - 1));
      for (; c.index < keys; ++c.index) {
        if (!wholeLeaf && !order->scope.insideBottom(c.key())) {
          past = true;
          break;
        }
        const std::uint32_t number = c.recno();
        if (number < wanted.size() && wanted[number])
          keyed.emplace_back(std::string(reinterpret_cast<const char*>(c.key()), length), number);
      }
      if (past || keys == 0) break;
      // On from the leaf's last entry to the next leaf.
      c.index = keys - 1;
      if (Status s = order->tag->next(c); !s.ok()) return s;
    }
  }
  records.clear();
  records.reserve(keyed.size());
  for (const auto& entry : keyed) records.push_back(entry.second);
  std::sort(records.begin(), records.end());
  knownKeys_ = std::move(keyed);
  knownKeysOrder_ = current_;
  return {};
}

void OrderSet::readKeys(const Order& order, const std::vector<std::uint32_t>& records, KeyedRecords& out) {
  out.clear();
  const auto length = static_cast<std::size_t>(table_.recordLength());
  if (length == 0) return;
  const auto most = static_cast<std::uint32_t>(std::max<std::size_t>(1, kKeyReadBytes / length));
  QByteArray block;
  std::string key;
  for (std::size_t i = 0; i < records.size();) {
    const std::uint32_t first = records[i];
    std::size_t end = i + 1;
    while (end < records.size() && records[end] - records[end - 1] <= kNearRecords &&
           records[end] - first < most)
      ++end;
    const std::uint32_t span = records[end - 1] - first + 1;
    block.resize(qsizetype(span) * qsizetype(length));
    const auto got = first == 0 ? Result<std::uint32_t>(0u) : table_.readRecordsUpTo(first, span, block.data());
    for (; i < end; ++i) {
      const std::uint32_t number = records[i];
      if (!got.ok() || number - first >= got.value()) continue;
      const QByteArrayView record(block.constData() + std::size_t(number - first) * length, qsizetype(length));
      if (order.key.make(record, number, key).ok()) out.emplace_back(key, number);
    }
  }
}

// ------------------------------------------------------------- building keys

Status OrderSet::createOrder(const QString& tagName, const QString& bagPath, const QString& keyExpression,
                             const OrderOptions& options) {
  if (table_.readOnly()) return Status(StatusCode::ReadOnly, QStringLiteral("table opened read-only"));
  if (!options.custom) {
    if (Status s = needWholeTable(table_); !s.ok()) return s;
  }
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
    if (Status s = openBag(existing.isEmpty() ? path : existing, existing.isEmpty()); !s.ok()) return s;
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
  int number = 0;
  for (int n = 1; n <= orderCount(); ++n)
    if (orders_[n - 1]->tag == tag) number = n;
  if (!options.custom) {
    const Order& order = *orders_[number - 1];
    const Status built = buildOrders(table_, {{order.bag->file.get(), order.tag, &order.key}});
    forgetWalk();
    if (!built.ok()) return built;
  }
  return setOrder(number);
}

Status OrderSet::addKey(QStringView tagName) {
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
  if (Status s = needWholeTable(table_); !s.ok()) return s;
  const Status built = buildOrders(table_, ordersOf(nullptr));
  keysWaiting_ = 0;  // every key now comes from the records
  waitingRecord_.clear();
  forgetWalk();
  if (!built.ok()) return built;
  // Every key now comes from the records: nothing is in doubt any more.
  for (auto& bag : bags_) {
    cdx::BagWriteLock lock(*bag->file);
    if (!lock.status().ok()) return lock.status();
    bag->file->clearJournal();
    if (Status s = lock.finish(); !s.ok()) return s;
  }
  inStep_ = true;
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
  const bool members = (recordFilterActive_ && !filterListed_) || (membersOrder_ != 0 && membersOrder_ == current_);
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
  return noteDamage(walk_.edge(walked(*order), top, out));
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
  return noteDamage(walk_.step(walked(*order), key, recordNumber, forward, out));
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
  inStep_ = false;
  return true;
}

// Keys go in only after their record's bytes: an entry past the table's
// end is damage.
bool OrderSet::missing(std::uint32_t recordNumber) {
  const Order* order = currentOrder();
  if (filterListed_ || !order || !walk_.at(*order->tag, recordNumber)) return false;
  inStep_ = false;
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
    // Read under the bag's lock, which sees the counter anew.
    const auto held = OrderWalk::holdsEntry(walked(order), key, recordNumber);
    damaged = held.ok() && (order.bag->file->changeCounter() == counterAtRead || !held.value());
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
    inStep_ = false;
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
  return noteDamage(walk_.seek(walked(order), prefix, last, out));
}

// A read of an order that meets a damaged page (one that does not decode,
// or whose keys are out of order) puts the orders out of step, whether a
// seek, a scope's edge or a step met it.
Status OrderSet::noteDamage(Status status) {
  if (status.code() == StatusCode::Corrupt) {
    indexStatus_ = status;
    inStep_ = false;
  }
  return status;
}

// ------------------------------------------------------------ key upkeep

Status OrderSet::keysWritable() const {
  for (auto& bag : bags_)
    if (bag->file->readOnly())
      return Status(StatusCode::ReadOnly, QStringLiteral("index %1 is read-only").arg(bag->path));
  for (auto& order : orders_)
    if (!order->key.isValid())
      return Status(StatusCode::Unsupported,
                    QStringLiteral("cannot keep order %1: %2")
                        .arg(QString::fromStdString(order->tag->name()), order->key.error()));
  return {};
}

bool OrderSet::keysKept(QByteArrayView oldRecord, QByteArrayView newRecord) const {
  return std::all_of(orders_.begin(), orders_.end(),
                     [&](const auto& order) { return order->key.madeOfSameBytes(oldRecord, newRecord); });
}

Status OrderSet::beforeRecordWrite(Table&, std::uint32_t recordNumber, QByteArrayView oldRecord,
                                   QByteArrayView newRecord) {
  if (Status s = keysWritable(); !s.ok()) return s;
  endWriteSpan();
  // A rewrite that leaves the bytes of every key as they were changes no
  // index page: no lock, no note in the journal, no new change counter.
  // Cut short, it leaves a mix of old and new bytes, every key the same.
  keysKeptBy_ = 0;
  if (!oldRecord.isEmpty() && keysWaiting_ == 0 && keysKept(oldRecord, newRecord)) {
    keysKeptBy_ = recordNumber;
    return {};
  }
  if (keysWaiting_ != recordNumber) {
    if (Status s = settleWaitingKeys(); !s.ok()) return s;
  }
  // A record whose keys wait since its append is noted in every bag: only
  // the holder of its lock takes it out again.
  const bool noted = keysWaiting_ == recordNumber;
  for (std::size_t i = 0; i < bags_.size(); ++i) {
    cdx::Bag& bag = *bags_[i]->file;
    bool& already = bags_[i]->writtenInDoubt;
    if (i > 0) {
      if (noted) {
        already = false;  // noted by its own append
        continue;
      }
      if (Status s = bag.noteInDoubt(recordNumber, &already); !s.ok()) {
        endWriteSpan();
        return s;
      }
      continue;
    }
    if (Status s = bag.lockExclusive(); !s.ok()) return s;
    writeSpan_ = true;
    // Writes the journal only when it lacks the record.
    if (Status s = bag.noteInDoubtHeld(recordNumber, &already); !s.ok()) {
      endWriteSpan();
      return s;
    }
    if (noted) already = false;  // its own append's note, no dead writer's
  }
  return {};
}

void OrderSet::endWriteSpan() {
  if (!writeSpan_) return;
  writeSpan_ = false;
  if (!bags_.empty()) (void)bags_.front()->file->unlockExclusive();
}

// The record stays in doubt in the journal that the span's end writes.
void OrderSet::recordWriteAbandoned(Table&, std::uint32_t) {
  keysKeptBy_ = 0;
  endWriteSpan();
}

Status OrderSet::afterRecordWrite(Table& table, std::uint32_t recordNumber, QByteArrayView oldRecord,
                                  QByteArrayView newRecord) {
  // Whatever happens below, the span ends with this write.
  struct SpanEnd {
    OrderSet& set;
    ~SpanEnd() { set.endWriteSpan(); }
  } spanEnd{*this};
  if (bags_.empty()) return {};
  if (std::exchange(keysKeptBy_, 0) == recordNumber && recordNumber != 0) return {};
  // An append: the record, stored deleted, is noted in every journal; its
  // keys go in with its first write, which is usually the next call. A
  // number that a dead writer left in doubt has its keys made anew at once,
  // and so does a record appended with its fields.
  const bool leftInDoubt =
      std::any_of(bags_.begin(), bags_.end(), [](const auto& bag) { return bag->writtenInDoubt; });
  if (oldRecord.isEmpty() && !leftInDoubt && !table.appendingWithFields()) {
    keysWaiting_ = recordNumber;
    waitingRecord_ = newRecord.toByteArray();
    return {};
  }
  if (recordNumber == keysWaiting_) {
    keysWaiting_ = 0;
    waitingRecord_.clear();
    oldRecord = {};  // no key of the record is in the orders yet
  }
  knownKeys_.clear();
  if (Status s = changeKeys(recordNumber, oldRecord, newRecord); !s.ok()) return s;
  const Order* order = currentOrder();
  if (filterListed_ && order &&
      std::binary_search(filterRecords_.begin(), filterRecords_.end(), recordNumber)) {
    for (auto& entry : filterList_)
      if (entry.second == recordNumber && order->key.make(newRecord, recordNumber, entry.first).ok()) break;
    std::sort(filterList_.begin(), filterList_.end());
  }
  return {};
}

// The run's records are noted in every journal before their bytes are
// written: the first bag's under the lock the span keeps until their keys
// are in, the others' each in one lock of its own.
Status OrderSet::beforeRecordsAppended(Table&, std::uint32_t first, const std::vector<QByteArray>& records) {
  if (Status s = keysWritable(); !s.ok()) return s;
  endWriteSpan();
  if (Status s = settleWaitingKeys(); !s.ok()) return s;
  std::vector<std::uint32_t> numbers(records.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = first + static_cast<std::uint32_t>(i);
  runInDoubt_.assign(bags_.size(), {});
  for (std::size_t i = 0; i < bags_.size(); ++i) {
    cdx::Bag& bag = *bags_[i]->file;
    if (i == 0) {
      if (Status s = bag.lockExclusive(); !s.ok()) return s;
      writeSpan_ = true;
      if (Status s = bag.noteInDoubtHeld(numbers, runInDoubt_[i]); !s.ok()) {
        endWriteSpan();
        return s;
      }
      continue;
    }
    cdx::BagWriteLock lock(bag);
    Status s = lock.status();
    if (s.ok()) s = bag.noteInDoubtHeld(numbers, runInDoubt_[i]);
    if (Status finished = lock.finish(); s.ok()) s = finished;
    if (!s.ok()) {
      endWriteSpan();
      return s;
    }
  }
  return {};
}

// The records stay in doubt in the journal that the span's end writes.
void OrderSet::recordsAppendAbandoned(Table&, std::uint32_t) {
  runInDoubt_.clear();
  endWriteSpan();
}

// Every bag stays locked while the run's keys go in, so that each changed
// page is written once, with the journal cleared of the run, as the locks go.
Status OrderSet::afterRecordsAppended(Table&, std::uint32_t first, const std::vector<QByteArray>& records) {
  struct SpanEnd {
    OrderSet& set;
    ~SpanEnd() {
      set.runInDoubt_.clear();
      set.endWriteSpan();
    }
  } spanEnd{*this};
  if (bags_.empty()) return {};
  std::vector<std::unique_ptr<cdx::BagWriteLock>> held;
  for (auto& bag : bags_) {
    held.push_back(std::make_unique<cdx::BagWriteLock>(*bag->file));
    if (!held.back()->status().ok()) return held.back()->status();
  }
  // changeKeys leaves the span's lock to the end of the run.
  const bool span = std::exchange(writeSpan_, false);
  knownKeys_.clear();
  Status status;
  for (std::size_t r = 0; r < records.size() && status.ok(); ++r) {
    for (std::size_t b = 0; b < bags_.size(); ++b)
      bags_[b]->writtenInDoubt = b < runInDoubt_.size() && r < runInDoubt_[b].size() && runInDoubt_[b][r];
    status = changeKeys(first + static_cast<std::uint32_t>(r), {}, records[r]);
  }
  for (auto& lock : held)
    if (Status finished = lock->finish(); status.ok()) status = finished;
  writeSpan_ = span;
  return status;
}

// Moves the record's keys from those of `oldRecord` (none when it is empty)
// to those of `newRecord` in every bag, and takes it out of the journals.
Status OrderSet::changeKeys(std::uint32_t recordNumber, QByteArrayView oldRecord, QByteArrayView newRecord) {
  std::string oldKey, newKey;
  for (auto& bag : bags_) {
    // Inside the span the lock is held already: this one nests.
    cdx::BagWriteLock lock(*bag->file);
    if (!lock.status().ok()) return lock.status();
    // A record that a dead writer (or a write of ours that failed) left in
    // doubt has keys that its old bytes no longer tell: they are all made
    // anew, or clearing its note below would hide them for good.
    const bool inDoubt = std::exchange(bag->writtenInDoubt, false);
    if (inDoubt) {
      writeCheckpoint("index: before the keys of a record in doubt");
      if (Status s = rekeyRecord(ordersOf(bag.get()), newRecord, recordNumber); !s.ok()) return s;
    }
    for (auto& order : orders_) {
      if (inDoubt || order->bag != bag.get()) continue;
      writeCheckpoint("index: before a key");
      const bool custom = order->tag->custom();
      if (custom && oldRecord.isEmpty()) continue;  // an append adds no key of its own
      if (Status s = order->key.make(newRecord, recordNumber, newKey); !s.ok()) return s;
      if (!oldRecord.isEmpty()) {
        if (Status s = order->key.make(oldRecord, recordNumber, oldKey); !s.ok()) return s;
        if (oldKey == newKey) continue;
        bool held = true;
        if (Status s = order->tag->remove(bytesOf(oldKey), recordNumber, &held); !s.ok()) return s;
        if (custom && !held) continue;
      }
      if (Status s = order->tag->insert(bytesOf(newKey), recordNumber); !s.ok()) return s;
      writeCheckpoint("index: after a key");
    }
    bag->file->clearInDoubt(recordNumber);
    if (Status s = lock.finish(); !s.ok()) return s;
    if (bag == bags_.front() && writeSpan_) {
      writeSpan_ = false;
      if (Status s = bag->file->unlockExclusive(); !s.ok()) return s;
    }
  }
  return {};
}

// The keys of a record appended here that no write followed yet: those of
// the record as its append stored it (deleted, blank).
Status OrderSet::settleWaitingKeys() {
  if (keysWaiting_ == 0) return {};
  const std::uint32_t recordNumber = keysWaiting_;
  const QByteArray record = std::move(waitingRecord_);
  keysWaiting_ = 0;
  waitingRecord_.clear();
  if (bags_.empty()) return {};
  return changeKeys(recordNumber, {}, record);
}

Status OrderSet::afterRecordsRenumbered(Table&) {
  return reindex();
}

}  // namespace xbase
