#pragma once

// The navigation interface shared by the engine's tables (xbase::Table) and
// the in-memory array server: structure, field access by name and position,
// record movement in the active order, append, delete/recall, zap, locate.
//
// Implementations that override fieldGet/fieldPut by position add
// `using Navigator::fieldGet; using Navigator::fieldPut;` to keep the by-name
// forms visible.
//
// Field positions are 1-based as in xBase (fieldPos() answers 0 for a name
// that is not there). Field names compare without regard to letter case.
// Record numbers are 1-based; recNo() at end of file is recCount() + 1.
//
// Usage:
//   nav.goTop();
//   while (!nav.eof()) {
//     auto code = nav.fieldGet(u"CODICE");
//     ...
//     if (!nav.skip().ok()) break;
//   }

#include "platform/xbase/condition.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/status.h"
#include "platform/xbase/value.h"

#include <QAnyStringView>
#include <QString>

#include <cstdint>
#include <functional>

namespace xbase {

// One column of a table: name (at most 10 characters in a DBF), type,
// width and decimals as in the DBF field descriptor.
struct FieldDef {
  QString name;
  FieldType type = FieldType::Character;
  int length = 0;
  int decimals = 0;

  bool operator==(const FieldDef&) const = default;
};

// A navigator is also the record source of the expression evaluator
// (FieldSource); filters and LOCATE take an xbase::Condition (condition.h):
// values typed by a user are bound into it, never pasted into expression text.
class Navigator : public FieldSource {
 public:
  ~Navigator() override = default;

  // --- structure ---
  virtual int fieldCount() const = 0;
  // position 1..fieldCount(); a default FieldDef for any other position.
  virtual FieldDef fieldDef(int position) const = 0;
  QString fieldName(int position) const { return fieldDef(position).name; }
  // 1-based position of the field, 0 when there is none.
  virtual int fieldPos(QAnyStringView name) const = 0;
  // The heading a window shows over the field (the caption of the field spec
  // a table class attaches); empty when the navigator gives none.
  virtual QString fieldCaption(int position) const { return {}; }

  // --- fields of the current record ---
  // At end of file the fields read as empty values of their types.
  virtual Result<Value> fieldGet(int position) const = 0;
  Result<Value> fieldGet(QAnyStringView name) const {
    const int position = fieldPos(name);
    if (position == 0)
      return Status(StatusCode::NotFound, QStringLiteral("no field %1").arg(name.toString()));
    return fieldGet(position);
  }
  // The field's value as text (character fields blank-padded as stored);
  // empty when the record has no such field.
  QString fieldText(QAnyStringView name) const { return fieldGet(name).valueOr(Value()).toString(); }
  // Character values longer than the field are cut; numbers that do not fit
  // fill the field with '*'.
  virtual Status fieldPut(int position, const Value& value) = 0;
  Status fieldPut(QAnyStringView name, const Value& value) {
    const int position = fieldPos(name);
    if (position == 0)
      return Status(StatusCode::NotFound, QStringLiteral("no field %1").arg(name.toString()));
    return fieldPut(position, value);
  }

  // --- movement in the active order (natural order when there is none) ---
  virtual Status goTop() = 0;
  virtual Status goBottom() = 0;
  virtual Status goTo(std::uint32_t recordNumber) = 0;
  virtual Status skip(std::int64_t count = 1) = 0;
  virtual bool eof() const = 0;
  virtual bool bof() const = 0;
  virtual std::uint32_t recNo() const = 0;
  virtual Result<std::uint32_t> recCount() const = 0;
  // Moves forward from the current record (inclusive) to the first record
  // that satisfies the condition; true when found, else at end of file.
  virtual Result<bool> locate(const Condition& condition) = 0;

  // --- changes ---
  // Appends a blank record and makes it current.
  virtual Status append() = 0;
  virtual Status delete_() = 0;
  virtual Status recall() = 0;
  virtual bool deleted() const = 0;
  // Writes pending changes of the current record.
  virtual Status commit() = 0;
  // Removes every record.
  virtual Status zap() = 0;

  // --- FieldSource, for the expression evaluator ---
  std::optional<Value> fieldValue(QStringView name) const override {
    auto value = fieldGet(name);
    if (!value.ok()) return std::nullopt;
    return std::move(value).value();
  }
  std::uint32_t recordNumber() const override { return recNo(); }
  int fieldPosition(QStringView name) const override { return fieldPos(name); }
  std::optional<Value> fieldValueAt(int position) const override {
    auto value = fieldGet(position);
    if (!value.ok()) return std::nullopt;
    return std::move(value).value();
  }
};

}  // namespace xbase
