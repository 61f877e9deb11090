#pragma once

// xbase::ArrayServer: a table held in memory, with the navigation interface of
// the engine's tables. It stands under the program's editable lists (the
// user and group windows' two-column lists, a document form's page list).
//
// Rows are numbered 1..recCount() in the order they were appended. delete_()
// takes the current row out of the array at once (later rows move up one
// number); the removed rows are kept, in deletion order, in deletedRows().
// There are thus never deleted rows to hide, and recall() has nothing to do.
//
// Values are held as a table would hold them: a character field at its width
// (blank-padded, longer text cut), numbers, dates and logicals as given, memo
// text as given. Nothing is written anywhere; commit() only confirms.
//
// Not thread-safe; one owner (a window) uses it.

#include "platform/xbase/navigator.h"

#include <vector>

namespace xbase {

class ArrayServer : public Navigator {
 public:
  using Row = std::vector<Value>;
  using Navigator::fieldGet;
  using Navigator::fieldPut;

  // An array table with this structure and these first rows (each taken as
  // fieldPut would take it; missing values are blank). Positioned on the first row.
  explicit ArrayServer(std::vector<FieldDef> structure, std::vector<Row> rows = {});

  int fieldCount() const override;
  FieldDef fieldDef(int position) const override;
  int fieldPos(QAnyStringView name) const override;

  Result<Value> fieldGet(int position) const override;
  Status fieldPut(int position, const Value& value) override;

  Status goTop() override;
  Status goBottom() override;
  Status goTo(std::uint32_t recordNumber) override;
  Status skip(std::int64_t count = 1) override;
  bool eof() const override;
  bool bof() const override;
  std::uint32_t recNo() const override;
  Result<std::uint32_t> recCount() const override;
  // From the current row forward (inclusive), as for every navigator: call
  // goTop() first to search the whole array.
  Result<bool> locate(const Condition& condition) override;

  Status append() override;
  // Takes the current row out; the row that followed it becomes current
  // (the new last row when it was the last one, end of file when none is left).
  Status delete_() override;
  // Rows are never marked deleted: succeeds and changes nothing.
  Status recall() override;
  bool deleted() const override;
  Status commit() override;
  Status zap() override;

  // The rows delete_() took out, oldest first.
  const std::vector<Row>& deletedRows() const { return deletedRows_; }

 private:
  // What a row holds for `value` in the field at `index` (0-based), or why it cannot hold it.
  Result<Value> stored(std::size_t index, const Value& value) const;
  Row blankRow() const;
  void settle(std::size_t position);

  std::vector<FieldDef> structure_;
  std::vector<Row> rows_;
  std::vector<Row> deletedRows_;
  std::size_t position_ = 0;  // 0-based; rows_.size() is end of file
  bool bof_ = false;
};

}  // namespace xbase
