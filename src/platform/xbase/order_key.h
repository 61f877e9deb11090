#pragma once

// The keys of an order: how a record's bytes become the key an order
// stores, and how a value becomes the prefix a seek or a scope looks for.
//
// Keys are computed by the xBase evaluator from the tag's key expression;
// character keys are cp850, blank-padded to the tag's key length. A key
// that is a run of character fields and dtos() of date fields is the
// concatenation of their stored bytes (cp850, blank-padded; dates as
// YYYYMMDD or blanks), taken straight from the record without the
// evaluator; so is padl(alltrim(field), width, 'c') with a plain ASCII fill.

#include "platform/xbase/cdx_tag.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/table.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xbase {

// The fields of a record given as bytes, for the key evaluator.
class RecordFields : public FieldSource {
 public:
  RecordFields(const Table& table, QByteArrayView record, std::uint32_t recordNumber)
      : table_(table), record_(record), recordNumber_(recordNumber) {}
  std::optional<Value> fieldValue(QStringView name) const override;
  std::uint32_t recordNumber() const override { return recordNumber_; }
  int fieldPosition(QStringView name) const override { return table_.fieldPos(name); }
  std::optional<Value> fieldValueAt(int position) const override;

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
Result<KeyShape> shapeOf(const Expression& expression, const Table& table);

// `value` as a key of that type and length.
void encodeKey(cdx::KeyType type, int keyLength, const Value& value, std::string& out);

// The key of one order of a table.
class OrderKey {
 public:
  OrderKey() = default;
  // The key of `tag`, its expression bound to the table's layout.
  OrderKey(const Table& table, const cdx::Tag& tag);

  bool isValid() const { return expression_.isValid(); }
  QString error() const { return expression_.error(); }

  // The key of a record given as its stored bytes.
  Status make(QByteArrayView record, std::uint32_t recordNumber, std::string& key) const;
  // Whether the key is made of stored field bytes alone and the two records
  // hold the same bytes there: then any mix of their bytes (a write cut
  // short) has the same key too. A key of another expression never is.
  bool madeOfSameBytes(QByteArrayView one, QByteArrayView other) const;
  // Asks the processor to fetch the bytes make() will take from a record
  // read soon (bulk builds walk records far apart in memory).
  void prefetch(const char* record) const {
    for (const RawPart& part : raw_) __builtin_prefetch(record + part.offset);
  }
  // `value` as the key prefix a seek or a scope looks for: text keeps its
  // characters (up to the key's length), not padded.
  std::string seekBytes(const Value& value) const;
  // A key made by make() as a value (text for character keys).
  Value decode(const std::string& key) const;

 private:
  // Where a field of the key lies in the record; `padTo` > 0 when the key
  // takes it without blanks at either end, left-filled with `fill` (or cut)
  // to that width.
  struct RawPart {
    int offset;
    int length;
    bool date;
    int padTo = 0;
    char fill = ' ';
  };
  static std::vector<RawPart> rawParts(const QString& expression, const Table& table, int keyLength);

  const Table* table_ = nullptr;
  QString tagName_;
  cdx::KeyType type_ = cdx::KeyType::Character;
  int length_ = 0;
  Expression expression_;
  std::vector<RawPart> raw_;  // non-empty when the key is stored bytes only
};

}  // namespace xbase
