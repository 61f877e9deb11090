/*
 * Turns records and values into the bytes that index tags are ordered by, and keys back into
 * values. An OrderKey compiles its tag's expression once against the table layout and, for
 * character tags, tries to reduce it to a list of byte ranges. Making a key copies those ranges
 * when the list exists and the bytes qualify; otherwise it evaluates the expression and encodes
 * the value. Both routes must give identical bytes, since keys made by either are compared with
 * each other and with seek prefixes.
 */
#include "platform/xbase/order_key.h"

#include "platform/xbase/codepage.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace xbase {

namespace {

// Accepts exactly two forms over 8 bytes, all blanks or all digits; a mixture such as "2024 101"
// fails. It checks characters only, not whether the digits name a real day.
bool storedDate(const char* bytes) {
  const bool blank = std::all_of(bytes, bytes + 8, [](char c) { return c == ' '; });
  return blank || std::all_of(bytes, bytes + 8, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Position 0 means the table has no such field, so positions count from 1. An unknown name and a
// failed read both come back as nullopt.
std::optional<Value> RecordFields::fieldValue(QStringView name) const {
  const int position = table_.fieldPos(name);
  return position ? fieldValueAt(position) : std::nullopt;
}

std::optional<Value> RecordFields::fieldValueAt(int position) const {
  auto value = table_.fieldFromRecord(record_, position);
  if (!value.ok()) return std::nullopt;
  return value.value();
}

Result<KeyShape> shapeOf(const Expression& expression, const Table& table) {
  if (!expression.isValid()) return Status(StatusCode::InvalidArgument, expression.error());
  // No record needs to exist: a row of blanks of the record's length stands in, with record number
  // 0.
  const QByteArray blank(table.recordLength(), ' ');
  const Evaluation result = expression.evaluate(RecordFields(table, blank, 0));
  if (!result.ok()) return Status(StatusCode::InvalidArgument, result.error);
  switch (result.value.kind()) {
    case Value::Kind::String: {
      // The length is counted in cp850 bytes, the form the key is stored in. An expression that
      // trims a blank field to nothing gives 0 and is refused below.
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

void encodeKey(cdx::KeyType type, int keyLength, const Value& value, std::string& out) {
  // Sizes the buffer before its pointer is taken, and drops whatever the caller's string held. The
  // encoders below write in place, so keyLength must match the type, as shapeOf pairs them.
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
      // Dates share the numeric encoding through their julian day number, which is why decode goes
      // through decodeNumberKey and fromJulian.
      cdx::encodeNumberKey(value.toDate().julian(), bytes);
      break;
    case cdx::KeyType::Logical:
      out[0] = value.toLogical() ? 'T' : 'F';
      break;
  }
}

// Keeps a pointer to the table, so the table must outlive this key.
OrderKey::OrderKey(const Table& table, const cdx::Tag& tag)
    : table_(&table),
      tagName_(QString::fromStdString(tag.name())),
      type_(tag.keyType()),
      length_(tag.keyLength()) {
  const QString text = QString::fromStdString(tag.keyExpression());
  const QByteArray blank(table.recordLength(), ' ');
  expression_ = Expression::compile(text).bind(RecordFields(table, blank, 0));
  if (type_ == cdx::KeyType::Character) raw_ = rawParts(text, table, length_);
}

// Returns the byte ranges in key order, or an empty list as soon as one part isn't recognised;
// there is no half-raw key. The split at '+' ignores quotes, so a padl with '+' as its fill falls
// apart, matches nothing and is left to the evaluator.
std::vector<OrderKey::RawPart> OrderKey::rawParts(const QString& expression, const Table& table,
                                                  int keyLength) {
  static const QRegularExpression field(QStringLiteral("^\\s*(?:_FIELD->)?(\\w+)\\s*$"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression dtos(QStringLiteral("^\\s*dtos\\(\\s*(?:_FIELD->)?(\\w+)\\s*\\)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression padded(
      QStringLiteral("^\\s*padl\\(\\s*alltrim\\(\\s*(?:_FIELD->)?(\\w+)\\s*\\)\\s*,\\s*(\\d{1,3})\\s*,"
                     "\\s*(?:'([\\x20-\\x7e])'|\"([\\x20-\\x7e])\")\\s*\\)\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  std::vector<RawPart> parts;
  int total = 0;
  for (const QString& part : expression.split(QLatin1Char('+'))) {
    if (const auto asPadded = padded.match(part); asPadded.hasMatch()) {
      const int position = table.fieldPos(asPadded.captured(1));
      if (position == 0 || table.fieldDef(position).type != FieldType::Character) return {};
      const int width = asPadded.captured(2).toInt();
      // A width of 0 can't be stored as a padded part, because padTo 0 marks a plain copy.
      if (width < 1) return {};
      // Only one of the two quote styles can have matched, so the other capture is empty and the
      // sum is the single fill character.
      const QString fill = asPadded.captured(3) + asPadded.captured(4);
      parts.push_back({table.fieldOffset(position), table.fieldDef(position).length, false, width,
                       static_cast<char>(fill.at(0).unicode())});
      total += width;
      continue;
    }
    const auto asDate = dtos.match(part);
    const auto asField = asDate.hasMatch() ? asDate : field.match(part);
    if (!asField.hasMatch()) return {};
    const int position = table.fieldPos(asField.captured(1));
    if (position == 0) return {};
    const FieldDef def = table.fieldDef(position);
    const bool date = asDate.hasMatch();
    if (date ? def.type != FieldType::Date : def.type != FieldType::Character) return {};
    parts.push_back({table.fieldOffset(position), def.length, date});
    total += def.length;
  }
  // The widths must add up to the tag's key length: a 10-byte field and an 8-byte date fit a tag
  // of 18. With any other length make() would write past the key or leave part of it unset.
  return total == keyLength ? parts : std::vector<RawPart>();
}

// A record of unexpected size skips the raw copy, whose offsets hold only for the table's own
// record length. After a failure the contents of key must not be used.
Status OrderKey::make(QByteArrayView record, std::uint32_t recordNumber, std::string& key) const {
  if (!raw_.empty() && record.size() == table_->recordLength()) {
    key.resize(static_cast<std::size_t>(length_));
    char* out = key.data();
    bool plain = true;
    for (const RawPart& part : raw_) {
      const char* from = record.data() + part.offset;
      if (part.padTo > 0) {
        const char* end = from + part.length;
        while (from < end && *from == ' ') ++from;
        while (end > from && end[-1] == ' ') --end;
        // Text too long for the width keeps its left end: with width 5 and fill '0', "  42  "
        // becomes "00042" and "1234567" becomes "12345". An all-blank field keeps 0 bytes and
        // becomes fill alone.
        const int kept = std::min(static_cast<int>(end - from), part.padTo);
        std::memset(out, part.fill, static_cast<std::size_t>(part.padTo - kept));
        std::memcpy(out + (part.padTo - kept), from, static_cast<std::size_t>(kept));
        out += part.padTo;
        continue;
      }
      // A date field holding other bytes may not come out of dtos() as stored, so the copied key
      // is given up and the evaluator's result overwrites it below.
      if (part.date && !storedDate(from)) plain = false;
      std::memcpy(out, from, static_cast<std::size_t>(part.length));
      out += part.length;
    }
    if (plain) return {};
  }
  const Evaluation result = expression_.evaluate(RecordFields(*table_, record, recordNumber));
  if (!result.ok())
    return Status(StatusCode::InvalidArgument,
                  QStringLiteral("key of order %1: %2").arg(tagName_, result.error));
  encodeKey(type_, length_, result.value, key);
  return {};
}

// False means only that equality isn't shown, not that the keys differ. Whole fields are compared,
// so "1 " and " 1" under a padl part answer false although both give the same key.
bool OrderKey::madeOfSameBytes(QByteArrayView one, QByteArrayView other) const {
  if (raw_.empty() || one.size() != table_->recordLength() || other.size() != one.size()) return false;
  return std::all_of(raw_.begin(), raw_.end(), [&](const RawPart& part) {
    return std::memcmp(one.data() + part.offset, other.data() + part.offset, static_cast<std::size_t>(part.length)) ==
           0;
  });
}

std::string OrderKey::seekBytes(const Value& value) const {
  if (type_ == cdx::KeyType::Character) {
    QByteArray bytes = codepage::toCp850(value.toString());
    // Cuts to the key's length without padding, so "AB" stays two bytes and matches every key that
    // begins with them. The other types have no useful prefix and are encoded at full length.
    bytes.truncate(length_);
    return bytes.toStdString();
  }
  std::string key;
  encodeKey(type_, length_, value, key);
  return key;
}

// The key must be a full one of this order's type: the number decoder gets a bare pointer and no
// length.
Value OrderKey::decode(const std::string& key) const {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  switch (type_) {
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

}  // namespace xbase
