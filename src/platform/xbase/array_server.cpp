/*
 * Keeps a table's rows in a vector and moves one cursor, a 0-based index, over them. Callers see
 * fields and records numbered from 1, so the public methods convert at their edges. Values given
 * by callers pass through stored(), which checks the type and fits the width, while blankRow()
 * supplies the starting content, so a row has one value per field. Most moves end in settle(),
 * which keeps the cursor within 0..rows_.size() and resets the beginning-of-file flag.
 */
#include "platform/xbase/array_server.h"

#include "platform/xbase/expression.h"

namespace xbase {

namespace {

Value blankValue(const FieldDef& field) {
  switch (field.type) {
    case FieldType::Character:
      return Value(QString(field.length, QLatin1Char(' ')));
    case FieldType::Numeric:
      return Value(0.0);
    case FieldType::Date:
      return Value(Date());
    case FieldType::Logical:
      return Value(false);
    case FieldType::Memo:
      return Value(QString());
  }
  return Value();
}

// The match is strict and nothing is converted: a number offered to a character field is refused,
// not turned into text.
bool holds(FieldType type, const Value& value) {
  switch (type) {
    case FieldType::Character:
    case FieldType::Memo:
      return value.isString();
    case FieldType::Numeric:
      return value.isNumber();
    case FieldType::Date:
      return value.isDate();
    case FieldType::Logical:
      return value.isLogical();
  }
  return false;
}

Status noCurrentRow() {
  return Status(StatusCode::InvalidArgument, QStringLiteral("no current row (end of file)"));
}

}  // namespace

ArrayServer::ArrayServer(std::vector<FieldDef> structure, std::vector<Row> rows)
    : structure_(std::move(structure)) {
  rows_.reserve(rows.size());
  for (const Row& given : rows) {
    // Starting from a blank row lets a short input row keep blanks in its remaining fields, while
    // values beyond the structure are ignored. A value of the wrong type also leaves its field
    // blank, as a constructor has no status to return.
    Row row = blankRow();
    for (std::size_t i = 0; i < std::min(given.size(), row.size()); ++i) {
      auto value = stored(i, given[i]);
      if (value.ok()) row[i] = std::move(value).value();
    }
    rows_.push_back(std::move(row));
  }
  settle(0);
}

int ArrayServer::fieldCount() const {
  return static_cast<int>(structure_.size());
}

FieldDef ArrayServer::fieldDef(int position) const {
  if (position < 1 || position > fieldCount()) return FieldDef();
  return structure_[static_cast<std::size_t>(position - 1)];
}

// Returns a 1-based position, the first match if names repeat. The 0 for an unknown name is a
// position that fieldGet() and fieldPut() answer with NotFound.
int ArrayServer::fieldPos(QAnyStringView name) const {
  for (std::size_t i = 0; i < structure_.size(); ++i) {
    if (QAnyStringView::compare(name, structure_[i].name, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i) + 1;
  }
  return 0;
}

Result<Value> ArrayServer::fieldGet(int position) const {
  if (position < 1 || position > fieldCount()) {
    return Status(StatusCode::NotFound, QStringLiteral("no field at position %1").arg(position));
  }
  const auto index = static_cast<std::size_t>(position - 1);
  // At end of file position_ is no valid index into rows_, so this test must precede the access.
  // Reading there yields a blank, whereas fieldPut() reports an error.
  if (eof()) return blankValue(structure_[index]);
  return rows_[position_][index];
}

Status ArrayServer::fieldPut(int position, const Value& value) {
  if (position < 1 || position > fieldCount()) {
    return Status(StatusCode::NotFound, QStringLiteral("no field at position %1").arg(position));
  }
  if (eof()) return noCurrentRow();
  auto converted = stored(static_cast<std::size_t>(position - 1), value);
  if (!converted.ok()) return converted.status();
  rows_[position_][static_cast<std::size_t>(position - 1)] = std::move(converted).value();
  return {};
}

Result<Value> ArrayServer::stored(std::size_t index, const Value& value) const {
  const FieldDef& field = structure_[index];
  if (!holds(field.type, value)) {
    return Status(StatusCode::InvalidArgument, QStringLiteral("field %1 of type %2 cannot hold this value")
                                                   .arg(field.name, QChar(static_cast<char>(field.type))));
  }
  // With a width of 5, "AB" is held as "AB" and three blanks, so comparisons on what is read back
  // must allow for the padding.
  if (field.type == FieldType::Character) return Value(text::padRight(value.toString(), field.length));
  return value;
}

ArrayServer::Row ArrayServer::blankRow() const {
  Row row;
  row.reserve(structure_.size());
  for (const FieldDef& field : structure_) row.push_back(blankValue(field));
  return row;
}

// Moves to `position` (clamped to end of file); an empty array is at both ends.
void ArrayServer::settle(std::size_t position) {
  position_ = std::min(position, rows_.size());
  bof_ = rows_.empty();
}

Status ArrayServer::goTop() {
  settle(0);
  return {};
}

Status ArrayServer::goBottom() {
  settle(rows_.empty() ? 0 : rows_.size() - 1);
  return {};
}

Status ArrayServer::goTo(std::uint32_t recordNumber) {
  // Record 0 and numbers past the last row both lead to end of file and still return success.
  settle(recordNumber >= 1 && recordNumber <= rows_.size() ? recordNumber - 1 : rows_.size());
  return {};
}

Status ArrayServer::skip(std::int64_t count) {
  if (count == 0 || rows_.empty()) {
    if (rows_.empty()) settle(0);
    return {};
  }
  const auto size = static_cast<std::int64_t>(rows_.size());
  // With 5 rows and the cursor on record 3 (index 2), skip(-3) gives -1 and stops on record 1 with
  // bof() true, skip(-2) reaches record 1 with bof() false, and skip(10) is cut to 5, end of file,
  // where recNo() is 6.
  const std::int64_t target = static_cast<std::int64_t>(position_) + count;
  if (target < 0) {
    // settle() clears the flag when there are rows, so it has to run before the flag is set.
    settle(0);
    bof_ = true;  // on the first row, at the beginning of file
  } else {
    settle(static_cast<std::size_t>(std::min(target, size)));
  }
  return {};
}

bool ArrayServer::eof() const {
  return position_ >= rows_.size();
}

bool ArrayServer::bof() const {
  return bof_;
}

std::uint32_t ArrayServer::recNo() const {
  return static_cast<std::uint32_t>(position_ + 1);
}

Result<std::uint32_t> ArrayServer::recCount() const {
  return static_cast<std::uint32_t>(rows_.size());
}

Result<bool> ArrayServer::locate(const Condition& condition) {
  if (!condition.error().isEmpty()) return Status(StatusCode::InvalidArgument, condition.error());
  bof_ = false;
  for (; position_ < rows_.size(); ++position_) {
    // The condition reads its fields through this object, so position_ itself must be the loop
    // variable. A match leaves the cursor on its row, and a repeated call finds the same row again
    // unless the caller skips first; no match leaves it at end of file.
    if (condition.matches(*this)) return true;
  }
  return false;
}

Status ArrayServer::append() {
  rows_.push_back(blankRow());
  settle(rows_.size() - 1);
  return {};
}

Status ArrayServer::delete_() {
  if (eof()) return noCurrentRow();
  // The row is moved out before erase() closes the gap. With rows A, B, C and the cursor on B,
  // index 1 then holds C; with it on C, the cursor steps back to B.
  deletedRows_.push_back(std::move(rows_[position_]));
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(position_));
  settle(position_ < rows_.size() ? position_ : (rows_.empty() ? 0 : rows_.size() - 1));
  return {};
}

Status ArrayServer::recall() {
  return {};
}

bool ArrayServer::deleted() const {
  return false;
}

Status ArrayServer::commit() {
  return {};
}

Status ArrayServer::zap() {
  // Rows cleared here are not added to deletedRows_, and those delete_() put there earlier stay.
  rows_.clear();
  settle(0);
  return {};
}

}  // namespace xbase
