/*
 * Keeps records in a list and serves them through the xbase::Navigator calls, so grids can be
 * driven from memory. The position is one pair, current_ and eof_: record numbers count from 1,
 * and 0 with eof_ set means no record. Every move except goTo asks nextVisible for an undeleted
 * record, and field reads and writes then go to the record at current_ - 1. bof_ is raised only by
 * a backward skip that finds nothing, and the next move or addRecord clears it.
 */
#pragma once

// A small in-memory server for the grid tests: natural order, deleted
// records hidden, and counters of what the grids read.

#include <QList>

#include "platform/xbase/navigator.h"

class MemoryNavigator : public xbase::Navigator {
 public:
  using Navigator::fieldGet;
  using Navigator::fieldPut;

  explicit MemoryNavigator(QList<xbase::FieldDef> fields) : fields_(std::move(fields)) {}

  // The new record becomes the current one, so code that fills a table calls goTop afterwards to
  // start at the first record.
  void addRecord(QList<xbase::Value> values) {
    records_.append({std::move(values), false});
    current_ = quint32(records_.size());
    eof_ = bof_ = false;
  }

  // How often a field was read, how often the server was put on a record by
  // goTop or goTo, and the record whose skip fails (0: none).
  mutable int fieldReads = 0;
  // A backward skip that runs off the start goes through goTop and is counted here too.
  int jumps = 0;
  std::uint32_t failSkipOn = 0;

  int fieldCount() const override { return int(fields_.size()); }
  xbase::FieldDef fieldDef(int position) const override {
    return position >= 1 && position <= fields_.size() ? fields_.at(position - 1) : xbase::FieldDef();
  }
  int fieldPos(QAnyStringView name) const override {
    for (int i = 0; i < fields_.size(); ++i)
      if (QAnyStringView::compare(name, fields_.at(i).name, Qt::CaseInsensitive) == 0) return i + 1;
    return 0;
  }
  xbase::Result<xbase::Value> fieldGet(int position) const override {
    ++fieldReads;
    if (position < 1 || position > fields_.size())
      return xbase::Status(xbase::StatusCode::NotFound, QStringLiteral("no field"));
    // At eof a read succeeds with the blank value of the field's type; a bad position is an error.
    // Both have already been counted in fieldReads.
    if (eof_) return empty(position);
    return records_.at(current_ - 1).values.value(position - 1, empty(position));
  }
  xbase::Status fieldPut(int position, const xbase::Value& value) override {
    if (eof_ || position < 1 || position > fields_.size())
      return xbase::Status(xbase::StatusCode::NotFound, QStringLiteral("no record"));
    // append adds a record with no values, so the list is first filled up to the field count;
    // otherwise values[position - 1] would lie outside it.
    auto& values = records_[current_ - 1].values;
    while (values.size() < fields_.size()) values.append(empty(int(values.size()) + 1));
    values[position - 1] = value;
    return {};
  }
  xbase::Status goTop() override {
    ++jumps;
    bof_ = false;
    const std::uint32_t first = nextVisible(0, +1);
    setCurrent(first);
    return {};
  }
  xbase::Status goBottom() override {
    bof_ = false;
    setCurrent(nextVisible(std::uint32_t(records_.size() + 1), -1));
    return {};
  }
  xbase::Status goTo(std::uint32_t record) override {
    ++jumps;
    bof_ = false;
    // A number out of range leaves the server at eof. Deleted records can be reached here, unlike
    // by goTop or skip.
    setCurrent(record >= 1 && record <= std::uint32_t(records_.size()) ? record : 0);
    return {};
  }
  xbase::Status skip(std::int64_t count) override {
    bof_ = false;
    const int step = count < 0 ? -1 : 1;
    for (std::int64_t i = 0; i < (count < 0 ? -count : count); ++i) {
      if (failSkipOn != 0 && current_ == failSkipOn)
        return xbase::Status(xbase::StatusCode::IoError, QStringLiteral("read failed"));
      // Eof counts as one past the last record: with 3 records and eof, skip(-1) starts from 4 and
      // lands on 3 if that is not deleted.
      const std::uint32_t from = eof_ ? std::uint32_t(records_.size() + 1) : current_;
      const std::uint32_t next = nextVisible(from, step);
      if (next == 0 && step < 0) {
        (void)goTop();
        // goTop clears bof_, so the flag is set after it.
        bof_ = true;
        return {};
      }
      setCurrent(next);
      if (eof_) return {};
    }
    return {};
  }
  bool eof() const override { return eof_; }
  bool bof() const override { return bof_; }
  std::uint32_t recNo() const override { return eof_ ? std::uint32_t(records_.size() + 1) : current_; }
  xbase::Result<std::uint32_t> recCount() const override { return std::uint32_t(records_.size()); }
  // Tests the current record before moving, so a caller that wants the next match must skip one
  // first.
  xbase::Result<bool> locate(const xbase::Condition& condition) override {
    while (!eof_) {
      if (condition(*this)) return true;
      (void)skip(1);
    }
    return false;
  }
  xbase::Status append() override {
    addRecord({});
    return {};
  }
  xbase::Status delete_() override {
    if (!eof_) records_[current_ - 1].deleted = true;
    return {};
  }
  xbase::Status recall() override {
    if (!eof_) records_[current_ - 1].deleted = false;
    return {};
  }
  bool deleted() const override { return !eof_ && records_.at(current_ - 1).deleted; }
  xbase::Status commit() override { return {}; }
  xbase::Status zap() override {
    records_.clear();
    setCurrent(0);
    return {};
  }

 private:
  struct Record {
    QList<xbase::Value> values;
    bool deleted;
  };
  xbase::Value empty(int position) const {
    switch (fields_.at(position - 1).type) {
      case xbase::FieldType::Numeric:
        return xbase::Value(0.0);
      case xbase::FieldType::Date:
        return xbase::Value(xbase::Date());
      case xbase::FieldType::Logical:
        return xbase::Value(false);
      default:
        return xbase::Value(QString());
    }
  }
  // The next record not deleted from `from` in direction step, 0 when none.
  std::uint32_t nextVisible(std::uint32_t from, int step) const {
    // The record at from is not tested, so 0 and the record count plus 1 can serve as starting
    // points outside the list.
    for (std::int64_t r = std::int64_t(from) + step; r >= 1 && r <= records_.size(); r += step)
      if (!records_.at(r - 1).deleted) return std::uint32_t(r);
    return 0;
  }
  void setCurrent(std::uint32_t record) {
    eof_ = record == 0;
    current_ = record;
  }

  QList<xbase::FieldDef> fields_;
  QList<Record> records_;
  std::uint32_t current_ = 0;
  bool eof_ = true;
  bool bof_ = false;
};
