#include "platform/xbase/order_set.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/codepage.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace xbase {

namespace {

// The fields of a record given as bytes, for the key evaluator.
class RecordFields : public FieldSource {
 public:
  RecordFields(const Table& table, QByteArrayView record, std::uint32_t recordNumber)
      : table_(table), record_(record), recordNumber_(recordNumber) {}
  std::optional<Value> fieldValue(QStringView name) const override {
    const int position = table_.fieldPos(name);
    return position ? fieldValueAt(position) : std::nullopt;
  }
  std::uint32_t recordNumber() const override { return recordNumber_; }
  int fieldPosition(QStringView name) const override { return table_.fieldPos(name); }
  std::optional<Value> fieldValueAt(int position) const override {
    auto value = table_.fieldFromRecord(record_, position);
    if (!value.ok()) return std::nullopt;
    return value.value();
  }

 private:
  const Table& table_;
  QByteArrayView record_;
  std::uint32_t recordNumber_;
};

struct KeyShape {
  cdx::KeyType type = cdx::KeyType::Character;
  int length = 0;
};

// Type and width of a key expression, from its value on a blank record.
Result<KeyShape> shapeOf(const Expression& expression, const Table& table) {
  if (!expression.isValid()) return Status(StatusCode::InvalidArgument, expression.error());
  const QByteArray blank(table.recordLength(), ' ');
  const Evaluation result = expression.evaluate(RecordFields(table, blank, 0));
  if (!result.ok()) return Status(StatusCode::InvalidArgument, result.error);
  switch (result.value.kind()) {
    case Value::Kind::String: {
      const int length = static_cast<int>(codepage::toCp850(result.value.toString()).size());
      if (length < 1 || length > cdx::kMaxKeyLength)
        return Status(
            StatusCode::InvalidArgument,
            QStringLiteral("key expression %1 gives %2 characters").arg(expression.text()).arg(length));
      return KeyShape{cdx::KeyType::Character, length};
    }
    case Value::Kind::Number:
      return KeyShape{cdx::KeyType::Numeric, cdx::kNumericKeyLength};
    case Value::Kind::Date:
      return KeyShape{cdx::KeyType::Date, cdx::kNumericKeyLength};
    case Value::Kind::Logical:
      return KeyShape{cdx::KeyType::Logical, 1};
  }
  return Status(StatusCode::InvalidArgument, QStringLiteral("key expression of unknown type"));
}

void encodeValue(cdx::KeyType type, int keyLength, const Value& value, std::string& out) {
  out.assign(static_cast<std::size_t>(keyLength), static_cast<char>(cdx::fillByte(type)));
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  switch (type) {
    case cdx::KeyType::Character:
      codepage::toCp850(value.toString(), out.data(), keyLength, ' ');
      break;
    case cdx::KeyType::Numeric:
      cdx::encodeNumberKey(value.toNumber(), bytes);
      break;
    case cdx::KeyType::Date:
      cdx::encodeNumberKey(value.toDate().julian(), bytes);
      break;
    case cdx::KeyType::Logical:
      out[0] = value.toLogical() ? 'T' : 'F';
      break;
  }
}

// The file of that name in its folder, letter case aside; empty when none.
QString existingFile(const QString& path) {
  const QFileInfo info(path);
  const QString name = files::findInFolder(info.absolutePath(), info.fileName());
  return name.isEmpty() ? QString() : QDir(info.absolutePath()).filePath(name);
}

// A key that is a run of character fields and dtos() of date fields is the
// concatenation of their stored bytes (cp850, blank-padded; dates as
// YYYYMMDD or blanks), taken straight from the record.
struct RawPart {
  int offset;
  int length;
  bool date;
};

// Where each field lies in a record: after the deletion flag, one after another.
std::vector<int> fieldOffsets(const Table& table) {
  std::vector<int> offsets(static_cast<std::size_t>(table.fieldCount()) + 1, 0);
  int offset = 1;
  for (int position = 1; position <= table.fieldCount(); ++position) {
    offsets[static_cast<std::size_t>(position)] = offset;
    offset += table.fieldDef(position).length;
  }
  return offsets;
}

std::vector<RawPart> rawParts(const QString& expression, const Table& table, int keyLength) {
  static const QRegularExpression field(QStringLiteral("^\\s*(?:_FIELD->)?(\\w+)\\s*$"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression dtos(QStringLiteral("^\\s*dtos\\(\\s*(?:_FIELD->)?(\\w+)\\s*\\)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  const std::vector<int> offsets = fieldOffsets(table);
  std::vector<RawPart> parts;
  int total = 0;
  for (const QString& part : expression.split(QLatin1Char('+'))) {
    const auto asDate = dtos.match(part);
    const auto asField = asDate.hasMatch() ? asDate : field.match(part);
    if (!asField.hasMatch()) return {};
    const int position = table.fieldPos(asField.captured(1));
    if (position == 0) return {};
    const FieldDef def = table.fieldDef(position);
    const bool date = asDate.hasMatch();
    if (date ? def.type != FieldType::Date : def.type != FieldType::Character) return {};
    parts.push_back({offsets[static_cast<std::size_t>(position)], def.length, date});
    total += def.length;
  }
  return total == keyLength ? parts : std::vector<RawPart>();
}

bool storedDate(const char* bytes) {
  const bool blank = std::all_of(bytes, bytes + 8, [](char c) { return c == ' '; });
  return blank || std::all_of(bytes, bytes + 8, [](char c) { return c >= '0' && c <= '9'; });
}

const std::uint8_t* bytesOf(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

int comparePrefix(const std::uint8_t* key, const std::string& prefix) {
  return std::memcmp(key, prefix.data(), prefix.size());
}

}  // namespace

struct OrderSet::Bag {
  QString path;
  std::unique_ptr<cdx::Bag> file;
};

struct OrderSet::Order {
  Bag* bag = nullptr;
  cdx::Tag* tag = nullptr;
  Expression key;            // bound to the table's layout
  std::vector<RawPart> raw;  // non-empty when the key is stored bytes only
  std::optional<Value> top, bottom;
  std::string topKey, bottomKey;  // the scopes as key prefixes
};

IoCounts OrderSet::ioCounts() const {
  IoCounts counts;
  for (const auto& bag : bags_) counts += bag->file->ioCounts();
  return counts;
}

OrderSet::OrderSet(Table& table) : table_(table) {
  table_.addRecordListener(this);
}

OrderSet::~OrderSet() {
  pauseWalk();
  table_.removeRecordListener(this);
  if (table_.order() == this) table_.setOrder(nullptr);
}

// --------------------------------------------------------------- bags, orders

Status OrderSet::openStructural() {
  const QString path = files::sibling(table_.path(), QStringLiteral(".cdx"));
  if (path.isEmpty()) return {};
  return openBag(path, false);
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
  auto bag = std::make_unique<Bag>();
  bag->path = path;
  const std::string native = QFile::encodeName(path).toStdString();
  Status status = create ? cdx::Bag::create(native, keyTypeOf, bag->file)
                         : cdx::Bag::open(native, table_.readOnly(), keyTypeOf, bag->file);
  if (!status.ok()) {
    indexStatus_ = status;
    return status;
  }
  bag->file->setExclusiveUse(!table_.shared());
  bags_.push_back(std::move(bag));
  rebuildOrderList();
  if (!create) repairInDoubt(*bags_.back());
  return {};
}

// Records that a writer left in doubt get their keys computed anew, each
// under its record lock: a writer still at work holds that lock, and its
// record is none of the opener's business.
void OrderSet::repairInDoubt(Bag& bag) {
  if (bag.file->wholeInDoubt()) {
    inStep_ = false;
    return;
  }
  const std::vector<std::uint32_t> inDoubt = bag.file->recordsInDoubt();
  for (std::uint32_t recordNumber : inDoubt) {
    const bool lockedBefore = table_.isRecordLocked(recordNumber);
    if (Status s = table_.lockRecord(recordNumber); !s.ok()) {
      if (s.code() != StatusCode::Locked) inStep_ = false;
      continue;
    }
    if (table_.readOnly() || bag.file->readOnly() || !repairRecord(bag, recordNumber).ok()) inStep_ = false;
    if (!lockedBefore) (void)table_.unlock(recordNumber);
  }
}

// Under the record's lock: drops every entry of the record whose key is not
// the one its bytes give, and adds that one where it is missing.
Status OrderSet::repairRecord(Bag& bag, std::uint32_t recordNumber) {
  cdx::BagWriteLock lock(*bag.file);
  if (!lock.status().ok()) return lock.status();
  const auto& inDoubt = bag.file->recordsInDoubt();
  if (std::find(inDoubt.begin(), inDoubt.end(), recordNumber) == inDoubt.end())
    return lock.finish();  // its writer finished meanwhile
  auto count = table_.recCount();
  if (!count.ok()) return count.status();
  QByteArray record;
  if (recordNumber <= count.value()) {
    record.resize(table_.recordLength());
    if (Status s = table_.readRecords(recordNumber, 1, record.data()); !s.ok()) return s;
  }
  std::string key;
  for (auto& order : orders_) {
    if (order->bag != &bag) continue;
    if (!record.isEmpty()) {
      if (Status s = keyOf(*order, record, recordNumber, key); !s.ok()) return s;
    }
    std::vector<std::string> stale;
    bool present = false;
    cdx::Cursor c;
    Status s = order->tag->first(c);
    for (; s.ok() && !c.atEnd(); s = order->tag->next(c)) {
      if (c.recno() != recordNumber) continue;
      std::string found(reinterpret_cast<const char*>(c.key()),
                        static_cast<std::size_t>(order->tag->keyLength()));
      if (!record.isEmpty() && found == key)
        present = true;
      else
        stale.push_back(std::move(found));
    }
    if (!s.ok()) return s;
    for (const std::string& old : stale)
      if (Status r = order->tag->remove(bytesOf(old), recordNumber); !r.ok()) return r;
    // A custom order gets the record's key back only when it held one.
    if (!record.isEmpty() && !present && (!order->tag->custom() || !stale.empty())) {
      if (Status r = order->tag->insert(bytesOf(key), recordNumber); !r.ok()) return r;
    }
  }
  bag.file->clearInDoubt(recordNumber);
  cursorRecno_ = 0;
  return lock.finish();
}

Status OrderSet::sync() {
  Status result;
  for (auto& bag : bags_)
    if (Status s = bag->file->sync(); !s.ok()) result = s;
  return result;
}

void OrderSet::closeBags() {
  pauseWalk();
  orders_.clear();
  bags_.clear();
  current_ = 0;
  cursorRecno_ = 0;
  refreshFilterList();
}

Status OrderSet::closeBag(const QString& path) {
  const QString file = QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".CDX") : path;
  const auto found = std::find_if(bags_.begin(), bags_.end(), [&](const std::unique_ptr<Bag>& bag) {
    return QFileInfo(bag->path) == QFileInfo(file) || bag->path.compare(file, Qt::CaseInsensitive) == 0;
  });
  if (found == bags_.end())
    return Status(StatusCode::NotFound, QStringLiteral("no index file %1 open").arg(path));
  pauseWalk();
  const Order* current = currentOrder();
  const cdx::Tag* controlling = current && current->bag != found->get() ? current->tag : nullptr;
  bags_.erase(found);  // its pages are written as it closes
  rebuildOrderList();
  current_ = 0;
  for (int n = 1; n <= orderCount(); ++n)
    if (orders_[n - 1]->tag == controlling) current_ = n;
  cursorRecno_ = 0;
  refreshFilterList();
  return {};
}

void OrderSet::rebuildOrderList() {
  std::vector<std::unique_ptr<Order>> orders;
  const QByteArray blank(table_.recordLength(), ' ');
  const RecordFields layout(table_, blank, 0);
  for (auto& bag : bags_) {
    for (int n = 1; n <= bag->file->tagCount(); ++n) {
      auto order = std::make_unique<Order>();
      order->bag = bag.get();
      order->tag = bag->file->tag(n);
      const QString text = QString::fromStdString(order->tag->keyExpression());
      order->key = Expression::compile(text).bind(layout);
      if (order->tag->keyType() == cdx::KeyType::Character)
        order->raw = rawParts(text, table_, order->tag->keyLength());
      // Scopes stay with an order that is still there.
      for (auto& old : orders_)
        if (old->tag == order->tag) {
          order->top = old->top;
          order->bottom = old->bottom;
          order->topKey = old->topKey;
          order->bottomKey = old->bottomKey;
        }
      orders.push_back(std::move(order));
    }
  }
  orders_ = std::move(orders);
  if (current_ > orderCount()) current_ = 0;
  cursorRecno_ = 0;
}

OrderSet::Order* OrderSet::currentOrder() const {
  return current_ > 0 && current_ <= orderCount() ? orders_[current_ - 1].get() : nullptr;
}

Status OrderSet::setOrder(int number) {
  if (number < 0 || number > orderCount())
    return Status(StatusCode::NotFound, QStringLiteral("no order %1").arg(number));
  current_ = number;
  cursorRecno_ = 0;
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

Status OrderSet::keyOf(const Order& order, QByteArrayView record, std::uint32_t recordNumber,
                       std::string& key) const {
  if (!order.raw.empty() && record.size() == table_.recordLength()) {
    key.resize(static_cast<std::size_t>(order.tag->keyLength()));
    char* out = key.data();
    bool plain = true;
    for (const RawPart& part : order.raw) {
      const char* from = record.data() + part.offset;
      if (part.date && !storedDate(from)) plain = false;
      std::memcpy(out, from, static_cast<std::size_t>(part.length));
      out += part.length;
    }
    if (plain) return {};
  }
  const Evaluation result = order.key.evaluate(RecordFields(table_, record, recordNumber));
  if (!result.ok())
    return Status(
        StatusCode::InvalidArgument,
        QStringLiteral("key of order %1: %2").arg(QString::fromStdString(order.tag->name()), result.error));
  encodeValue(order.tag->keyType(), order.tag->keyLength(), result.value, key);
  return {};
}

Result<Value> OrderSet::keyValue() const {
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  if (table_.eof()) return Status(StatusCode::NotFound, QStringLiteral("no current record"));
  std::string key;
  if (Status s = keyOf(*order, table_.recordBytes(), table_.recNo(), key); !s.ok()) return s;
  const auto* bytes = bytesOf(key);
  switch (order->tag->keyType()) {
    case cdx::KeyType::Character:
      return Value(codepage::fromCp850(QByteArrayView(key.data(), static_cast<qsizetype>(key.size()))));
    case cdx::KeyType::Numeric:
      return Value(cdx::decodeNumberKey(bytes));
    case cdx::KeyType::Date:
      return Value(Date::fromJulian(static_cast<std::int32_t>(cdx::decodeNumberKey(bytes))));
    case cdx::KeyType::Logical:
      return Value(key[0] == 'T');
  }
  return Value();
}

std::string OrderSet::seekBytes(const Order& order, const Value& value) const {
  if (order.tag->keyType() == cdx::KeyType::Character) {
    QByteArray bytes = codepage::toCp850(value.toString());
    bytes.truncate(order.tag->keyLength());
    return bytes.toStdString();
  }
  std::string key;
  encodeValue(order.tag->keyType(), order.tag->keyLength(), value, key);
  return key;
}

// ------------------------------------------------------ key counts and positions

Status OrderSet::scopeStart(const Order& order, cdx::Cursor& begin) {
  return order.top ? order.tag->seek(bytesOf(order.topKey), int(order.topKey.size()), 0, begin)
                   : order.tag->first(begin);
}

Status OrderSet::scopeEnd(const Order& order, cdx::Cursor& end) {
  end = cdx::Cursor();
  return order.bottom ? order.tag->seekPast(bytesOf(order.bottomKey), int(order.bottomKey.size()), end)
                      : Status();
}

Result<std::uint32_t> OrderSet::keyCount() {
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  cdx::BagReadLock lock(*order->bag->file);
  if (!lock.status().ok()) return lock.status();
  cdx::Cursor begin, end;
  if (Status s = scopeStart(*order, begin); !s.ok()) return s;
  if (Status s = scopeEnd(*order, end); !s.ok()) return s;
  std::uint64_t count = 0;
  if (Status s = order->tag->countBetween(begin, end, count); !s.ok()) return s;
  return static_cast<std::uint32_t>(count);
}

Result<std::uint32_t> OrderSet::keyNumber() {
  const Order* order = currentOrder();
  if (!order) return Status(StatusCode::NotFound, QStringLiteral("no controlling order"));
  if (table_.eof()) return 0u;
  std::string key;
  if (Status s = keyOf(*order, table_.recordBytes(), table_.recNo(), key); !s.ok()) return s;
  if (!insideTop(*order, bytesOf(key)) || !insideBottom(*order, bytesOf(key))) return 0u;
  cdx::BagReadLock lock(*order->bag->file);
  if (!lock.status().ok()) return lock.status();
  cdx::Cursor begin, at;
  if (Status s = scopeStart(*order, begin); !s.ok()) return s;
  if (Status s = order->tag->seek(bytesOf(key), order->tag->keyLength(), table_.recNo(), at); !s.ok())
    return s;
  if (at.atEnd() || at.recno() != table_.recNo()) return 0u;  // the record is not in the order
  std::uint64_t before = 0;
  if (Status s = order->tag->countBetween(begin, at, before); !s.ok()) return s;
  if (order->tag->descending()) {
    cdx::Cursor end;
    if (Status s = scopeEnd(*order, end); !s.ok()) return s;
    std::uint64_t after = 0;
    if (Status s = order->tag->countBetween(at, end, after); !s.ok()) return s;
    return static_cast<std::uint32_t>(after);
  }
  return static_cast<std::uint32_t>(before + 1);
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
  cdx::BagReadLock lock(*order->bag->file);
  if (!lock.status().ok()) return lock.status();
  cdx::Cursor c;
  if (Status s = scopeStart(*order, c); !s.ok()) return s;
  if (Status s = order->tag->advance(c, number - 1); !s.ok()) return s;
  if (c.atEnd() || !insideBottom(*order, c.key())) return 0u;
  return c.recno();
}

// ------------------------------------------------------------- building keys

Status OrderSet::needWholeTable() const {
  if (table_.readOnly()) return Status(StatusCode::ReadOnly, QStringLiteral("table opened read-only"));
  if (table_.shared() && !table_.isFileLocked())
    return Status(StatusCode::Locked, QStringLiteral("the orders need the table exclusive or file-locked"));
  return {};
}

Status OrderSet::createOrder(const QString& tagName, const QString& bagPath, const QString& keyExpression,
                             const OrderOptions& options) {
  if (table_.readOnly()) return Status(StatusCode::ReadOnly, QStringLiteral("table opened read-only"));
  if (!options.custom) {
    if (Status s = needWholeTable(); !s.ok()) return s;
  }
  const Expression expression = Expression::compile(keyExpression);
  auto shape = shapeOf(expression, table_);
  if (!shape.ok()) return shape.status();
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
    if (Status s = buildOrders({orders_[number - 1].get()}); !s.ok()) return s;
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
  if (table_.eof()) return Status(StatusCode::NotFound, QStringLiteral("no current record"));
  const std::uint32_t recordNumber = table_.recNo();
  std::string key;
  if (Status s = keyOf(*order, table_.recordBytes(), recordNumber, key); !s.ok()) return s;
  cdx::BagWriteLock lock(*order->bag->file);
  if (!lock.status().ok()) return lock.status();
  cdx::Cursor at;
  if (Status s = order->tag->seek(bytesOf(key), order->tag->keyLength(), recordNumber, at); !s.ok()) return s;
  const bool present =
      !at.atEnd() && at.recno() == recordNumber && std::memcmp(at.key(), key.data(), key.size()) == 0;
  if (!present) {
    if (Status s = order->tag->insert(bytesOf(key), recordNumber); !s.ok()) return s;
  }
  cursorRecno_ = 0;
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
  if (Status s = needWholeTable(); !s.ok()) return s;
  std::vector<Order*> all;
  for (auto& order : orders_) all.push_back(order.get());
  if (Status s = buildOrders(all); !s.ok()) return s;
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

// Fills orders from every record: the records read in batches once, each
// order's keys computed, sorted and built in bulk.
Status OrderSet::buildOrders(const std::vector<Order*>& orders) {
  if (Status s = table_.Table::commit(); !s.ok()) return s;  // the records as they stand
  auto count = table_.recCount();
  if (!count.ok()) return count.status();
  const std::size_t n = count.value();
  const int length = table_.recordLength();
  std::vector<std::string> keys(orders.size());
  for (std::size_t i = 0; i < orders.size(); ++i)
    keys[i].resize(n * static_cast<std::size_t>(orders[i]->tag->keyLength()));
  const std::uint32_t batch = std::max(1, (1 << 20) / length);
  QByteArray buffer(static_cast<qsizetype>(batch) * length, Qt::Uninitialized);
  std::string key;
  for (std::uint32_t first = 1; first <= n; first += batch) {
    const std::uint32_t read = std::min<std::uint32_t>(batch, static_cast<std::uint32_t>(n) - first + 1);
    if (Status s = table_.readRecords(first, read, buffer.data()); !s.ok()) return s;
    for (std::uint32_t i = 0; i < read; ++i) {
      const QByteArrayView record(buffer.constData() + static_cast<qsizetype>(i) * length, length);
      for (std::size_t o = 0; o < orders.size(); ++o) {
        if (Status s = keyOf(*orders[o], record, first + i, key); !s.ok()) return s;
        const std::size_t kl = key.size();
        std::memcpy(keys[o].data() + (first + i - 1) * kl, key.data(), kl);
      }
    }
  }
  for (std::size_t o = 0; o < orders.size(); ++o) {
    const std::size_t kl = static_cast<std::size_t>(orders[o]->tag->keyLength());
    const char* all = keys[o].data();
    if (orders[o]->tag->custom()) {  // only keys added one by one belong there
      cdx::BagWriteLock lock(*orders[o]->bag->file);
      if (!lock.status().ok()) return lock.status();
      if (Status s = orders[o]->tag->build(nullptr, nullptr, 0); !s.ok()) return s;
      if (Status s = lock.finish(); !s.ok()) return s;
      continue;
    }
    std::vector<std::uint32_t> recnos(n);
    std::iota(recnos.begin(), recnos.end(), 1u);
    std::stable_sort(recnos.begin(), recnos.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::memcmp(all + (a - 1) * kl, all + (b - 1) * kl, kl) < 0;
    });
    std::string sorted(keys[o].size(), '\0');
    for (std::size_t i = 0; i < n; ++i) std::memcpy(sorted.data() + i * kl, all + (recnos[i] - 1) * kl, kl);
    keys[o].clear();
    cdx::BagWriteLock lock(*orders[o]->bag->file);
    if (!lock.status().ok()) return lock.status();
    if (Status s = orders[o]->tag->build(bytesOf(sorted), recnos.data(), n); !s.ok()) return s;
    if (Status s = lock.finish(); !s.ok()) return s;
  }
  cursorRecno_ = 0;
  return {};
}

// ------------------------------------------------------- scopes and filters

void OrderSet::setScope(ScopeEnd end, std::optional<Value> value) {
  Order* order = currentOrder();
  if (!order) return;
  std::optional<Value>& slot = end == ScopeEnd::Top ? order->top : order->bottom;
  std::string& key = end == ScopeEnd::Top ? order->topKey : order->bottomKey;
  slot = std::move(value);
  key = slot ? seekBytes(*order, *slot) : std::string();
  cursorRecno_ = 0;
  refreshFilterList();
}

std::optional<Value> OrderSet::scope(ScopeEnd end) const {
  const Order* order = currentOrder();
  if (!order) return std::nullopt;
  return end == ScopeEnd::Top ? order->top : order->bottom;
}

bool OrderSet::insideTop(const Order& order, const std::uint8_t* key) const {
  return !order.top || comparePrefix(key, order.topKey) >= 0;
}

bool OrderSet::insideBottom(const Order& order, const std::uint8_t* key) const {
  return !order.bottom || comparePrefix(key, order.bottomKey) <= 0;
}

void OrderSet::setRecordFilter(std::vector<std::uint32_t> records) {
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  filterRecords_ = std::move(records);
  recordFilterActive_ = true;
  refreshFilterList();
}

void OrderSet::clearRecordFilter() {
  recordFilterActive_ = false;
  filterRecords_.clear();
  filterList_.clear();
  table_.setOrder(currentOrder() ? this : nullptr);
}

// The record filter's records in the controlling order; also attaches this
// set as the table's order whenever it has something to say.
void OrderSet::refreshFilterList() {
  const Order* order = currentOrder();
  table_.setOrder(order || recordFilterActive_ ? this : nullptr);
  filterList_.clear();
  if (!recordFilterActive_) return;
  if (!order) {
    for (std::uint32_t r : filterRecords_) filterList_.emplace_back(std::string(), r);
    return;
  }
  const std::uint32_t savedRecord = table_.recNo();
  const bool savedEof = table_.eof();
  RecordOrder* savedOrder = table_.order();
  table_.setOrder(nullptr);
  std::string key;
  for (std::uint32_t r : filterRecords_) {
    if (!table_.Table::goTo(r).ok() || table_.eof()) continue;
    if (keyOf(*order, table_.recordBytes(), r, key).ok()) filterList_.emplace_back(key, r);
  }
  std::sort(filterList_.begin(), filterList_.end());
  table_.setOrder(savedOrder);
  (void)table_.Table::goTo(savedEof ? 0 : savedRecord);
}

void OrderSet::setFilter(Condition filter) {
  filter_ = filter;
  table_.setFilter(std::move(filter));
}

bool OrderSet::visibleNow() const {
  if (table_.eof()) return false;
  if (settings().deletedHidden && table_.deleted()) return false;
  return !static_cast<bool>(filter_) || filter_(table_);  // Condition::operator! negates, it does not test
}

// ------------------------------------------------------------------ navigation

namespace {
// Steps of a walk under one hold of the index lock.
constexpr int kStepsPerHold = 256;
}  // namespace

void OrderSet::walkStarted() {
  ++walks_;
}

void OrderSet::walkEnded() {
  if (walks_ > 0 && --walks_ == 0) pauseWalk();
}

void OrderSet::pauseWalk() {
  if (walkBag_) walkBag_->releaseHold();
  walkBag_ = nullptr;
}

void OrderSet::holdForWalk(const Order& order) {
  if (walks_ == 0) return;
  cdx::Bag* bag = order.bag->file.get();
  if (walkBag_ == bag && bag->holding() && ++walkSteps_ < kStepsPerHold) return;
  pauseWalk();
  // A failed hold leaves the step to take the lock itself and report.
  if (bag->holdShared().ok()) walkBag_ = bag;
  walkSteps_ = 0;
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
  if (recordFilterActive_) return walkList(top ? 0 : std::ptrdiff_t(filterList_.size()) - 1, top, out);
  const Order* order = currentOrder();
  if (!order) return {};
  holdForWalk(*order);
  cdx::BagReadLock lock(*order->bag->file);
  if (!lock.status().ok()) return lock.status();
  cdx::Tag& tag = *order->tag;
  cdx::Cursor c;
  Status s;
  if (top) {
    s = order->top ? tag.seek(bytesOf(order->topKey), int(order->topKey.size()), 0, c) : tag.first(c);
  } else if (order->bottom) {
    s = tag.seekPast(bytesOf(order->bottomKey), int(order->bottomKey.size()), c);
    if (s.ok()) s = c.atEnd() ? tag.last(c) : tag.previous(c);
  } else {
    s = tag.last(c);
  }
  if (!s.ok()) return s;
  return settle(*order, c, top, out);
}

// The neighbour of a record. A walk stands where the last step ended, on
// the record's entry; the cursor saved there serves while the bag is
// unchanged and the record still has that entry's key. Otherwise the walk
// goes on from the record's own (key, number): a record that was changed
// since, here or elsewhere, continues the walk from where it now lies. A
// record that navigation passed over because a writer was moving it (see
// holds) continues from the entry it was met at.
Status OrderSet::step(std::uint32_t recordNumber, QByteArrayView record, bool forward, std::uint32_t& out) {
  out = 0;
  const Order* order = currentOrder();
  std::string key;
  if (recordFilterActive_) {
    if (order) {
      if (Status s = keyOf(*order, record, recordNumber, key); !s.ok()) return s;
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
  const bool atCursor = cursorRecno_ == recordNumber && cursorOrder_ == order;
  if (atCursor && cursorPassedOver_) {
    key = cursorKey_;
  } else if (Status s = keyOf(*order, record, recordNumber, key); !s.ok()) {
    return s;
  }
  holdForWalk(*order);
  cdx::BagReadLock lock(*order->bag->file);
  if (!lock.status().ok()) return lock.status();
  cdx::Tag& tag = *order->tag;
  cdx::Cursor c;
  Status s;
  if (atCursor && key == cursorKey_ && cursorGeneration_ == order->bag->file->generation()) {
    c = cursor_;
    s = forward ? tag.next(c) : tag.previous(c);
  } else {
    s = tag.seek(bytesOf(key), tag.keyLength(), recordNumber, c);
    if (s.ok()) {
      const bool exact =
          !c.atEnd() && c.recno() == recordNumber && std::memcmp(c.key(), key.data(), key.size()) == 0;
      if (forward)
        s = exact ? tag.next(c) : Status();
      else
        s = c.atEnd() ? tag.last(c) : tag.previous(c);
    }
  }
  if (!s.ok()) return s;
  return settle(*order, c, forward, out);
}

// A writer puts a record's new bytes in the table before it moves the
// record's keys under the bag's lock, and an append puts blank keys in the
// orders before its fields reach the table. A record read in between no
// longer has the key it was found under: it is not there yet.
bool OrderSet::holds(std::uint32_t recordNumber, QByteArrayView record) {
  const Order* order = currentOrder();
  if (recordFilterActive_ || !order || cursorOrder_ != order || cursorRecno_ != recordNumber) return true;
  std::string key;
  if (!keyOf(*order, record, recordNumber, key).ok()) return true;
  cursorPassedOver_ = key != cursorKey_;
  return !cursorPassedOver_;
}

// From a cursor, walks in the direction of travel past keys before the scope
// and stops at keys beyond it; remembers where it ended.
Status OrderSet::settle(const Order& order, cdx::Cursor& c, bool forward, std::uint32_t& out) {
  out = 0;
  cursorRecno_ = 0;
  while (!c.atEnd()) {
    const bool before = forward ? !insideTop(order, c.key()) : !insideBottom(order, c.key());
    if (before) {
      if (Status s = forward ? order.tag->next(c) : order.tag->previous(c); !s.ok()) return s;
      continue;
    }
    if (forward ? !insideBottom(order, c.key()) : !insideTop(order, c.key())) return {};
    out = c.recno();
    cursor_ = c;
    cursorKey_.assign(reinterpret_cast<const char*>(c.key()),
                      static_cast<std::size_t>(order.tag->keyLength()));
    cursorPassedOver_ = false;
    cursorOrder_ = &order;
    cursorRecno_ = out;
    cursorGeneration_ = order.bag->file->generation();
    cursorForward_ = forward;
    return {};
  }
  return {};
}

void OrderSet::upcoming(std::uint32_t recordNumber, int most, std::vector<std::uint32_t>& out) {
  out.clear();
  const Order* order = currentOrder();
  // The cursor's leaf lives in the bag's page cache only while the bag is unchanged.
  if (recordFilterActive_ || !order || cursorOrder_ != order || cursorRecno_ != recordNumber ||
      cursor_.atEnd() || cursorGeneration_ != order->bag->file->generation())
    return;
  const cdx::Node& leaf = *cursor_.leaf;
  const int entries = static_cast<int>(leaf.recnos.size());
  const int step = cursorForward_ ? 1 : -1;
  for (int i = cursor_.index + step; i >= 0 && i < entries && int(out.size()) < most; i += step)
    out.push_back(leaf.recnos[std::size_t(i)]);
}

// The same over the record filter's list.
Status OrderSet::walkList(std::ptrdiff_t index, bool forward, std::uint32_t& out) {
  out = 0;
  const Order* order = currentOrder();
  while (index >= 0 && index < std::ptrdiff_t(filterList_.size())) {
    const auto& [key, recordNumber] = filterList_[std::size_t(index)];
    if (order) {
      const std::uint8_t* k = bytesOf(key);
      if (forward ? !insideTop(*order, k) : !insideBottom(*order, k)) {
        index += forward ? 1 : -1;
        continue;
      }
      if (forward ? !insideBottom(*order, k) : !insideTop(*order, k)) return {};
    }
    out = recordNumber;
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
  const std::string prefix = seekBytes(*order, key);
  Table::Walk walk(table_, true);
  std::uint32_t r = 0;
  if (Status s = seekStart(*order, prefix, last != descendingNow(), r); !s.ok()) return s;
  // The first visible record in the seek's direction.
  while (r != 0) {
    if (Status s = table_.Table::goTo(r); !s.ok()) return s;
    if (visibleNow()) break;
    auto n = last ? previous(r, table_.recordBytes()) : next(r, table_.recordBytes());
    if (!n.ok()) return n.status();
    r = n.value();
  }
  if (r != 0) {
    std::string found;
    if (Status s = keyOf(*order, table_.recordBytes(), r, found); !s.ok()) return s;
    if (found.compare(0, prefix.size(), prefix) == 0) return true;
    if (softSeek && !last) return false;
  }
  if (softSeek && last) return seek(key, true, false);
  (void)table_.Table::goTo(0);
  return false;
}

Status OrderSet::seekStart(const Order& order, const std::string& prefix, bool last, std::uint32_t& out) {
  const int length = int(prefix.size());
  if (recordFilterActive_) {
    auto it = std::partition_point(filterList_.begin(), filterList_.end(), [&](const auto& entry) {
      const int c = comparePrefix(bytesOf(entry.first), prefix);
      return last ? c <= 0 : c < 0;
    });
    std::ptrdiff_t index = it - filterList_.begin();
    return walkList(last ? index - 1 : index, !last, out);
  }
  holdForWalk(order);
  cdx::BagReadLock lock(*order.bag->file);
  if (!lock.status().ok()) return lock.status();
  cdx::Tag& tag = *order.tag;
  cdx::Cursor c;
  Status s;
  if (!last) {
    s = tag.seek(bytesOf(prefix), length, 0, c);
  } else {
    s = tag.seekPast(bytesOf(prefix), length, c);
    if (s.ok()) s = c.atEnd() ? tag.last(c) : tag.previous(c);
  }
  if (!s.ok()) return s;
  return settle(order, c, !last, out);
}

// ------------------------------------------------------------ key upkeep

Status OrderSet::beforeRecordWrite(Table&, std::uint32_t recordNumber, QByteArrayView, QByteArrayView) {
  for (auto& bag : bags_)
    if (bag->file->readOnly())
      return Status(StatusCode::ReadOnly, QStringLiteral("index %1 is read-only").arg(bag->path));
  for (auto& order : orders_)
    if (!order->key.isValid())
      return Status(StatusCode::Unsupported,
                    QStringLiteral("cannot keep order %1: %2")
                        .arg(QString::fromStdString(order->tag->name()), order->key.error()));
  for (auto& bag : bags_)
    if (Status s = bag->file->noteInDoubt(recordNumber); !s.ok()) return s;
  return {};
}

Status OrderSet::afterRecordWrite(Table&, std::uint32_t recordNumber, QByteArrayView oldRecord,
                                  QByteArrayView newRecord) {
  std::string oldKey, newKey;
  for (auto& bag : bags_) {
    cdx::BagWriteLock lock(*bag->file);
    if (!lock.status().ok()) return lock.status();
    for (auto& order : orders_) {
      if (order->bag != bag.get()) continue;
      writeCheckpoint("index: before a key");
      const bool custom = order->tag->custom();
      if (custom && oldRecord.isEmpty()) continue;  // an append adds no key of its own
      if (Status s = keyOf(*order, newRecord, recordNumber, newKey); !s.ok()) return s;
      if (!oldRecord.isEmpty()) {
        if (Status s = keyOf(*order, oldRecord, recordNumber, oldKey); !s.ok()) return s;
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
  }
  const Order* order = currentOrder();
  if (recordFilterActive_ && order &&
      std::binary_search(filterRecords_.begin(), filterRecords_.end(), recordNumber)) {
    for (auto& entry : filterList_)
      if (entry.second == recordNumber && keyOf(*order, newRecord, recordNumber, entry.first).ok()) break;
    std::sort(filterList_.begin(), filterList_.end());
  }
  return {};
}

Status OrderSet::afterRecordsRenumbered(Table&) {
  return reindex();
}

}  // namespace xbase
