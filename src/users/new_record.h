#pragma once

// What the users and the user-groups saves share around the record they
// write: the table's notifications held for the write, and the record of a
// new entry, appended under the retrying lock at the first try and kept
// (locked again) on every retry, so a save retried any number of times still
// leaves one record.

#include "platform/xbase/data_server.h"

#include <cstdint>

namespace users {

// Holds the table's notifications for the write and tells its clients once
// at the end, so a list shows the written record.
class NotificationPause {
 public:
  explicit NotificationPause(xbase::DataServer& table) : table_(table) { table_.suspendNotification(); }
  ~NotificationPause() {
    table_.resetNotification();
    table_.notify(xbase::Notification::FileChange);
  }
  NotificationPause(const NotificationPause&) = delete;
  NotificationPause& operator=(const NotificationPause&) = delete;

 private:
  xbase::DataServer& table_;
};

// A step of a save that failed: a lock not had (the caller asks to retry)
// or a write the file refused, kept with the file for the box.
class SaveFailure {
 public:
  // Keeps `status` when it is a refused write on `table`'s file; true then.
  bool refused(const xbase::Table& table, const xbase::Status& status);
  bool any() const { return !file_.isEmpty(); }
  // "Errore di scrittura: <file>" and the reason, for the box.
  QString text() const;
  void clear() { file_.clear(); }

 private:
  QString file_, reason_;
};

// The box after a save given up: the refused write's text (may be empty),
// and when the new record could not be taken back, that it stands in `table`.
// No box when there is nothing to say.
void tellGivenUp(const QString& failureText, bool takenBack, const xbase::Table& table);

// NETLOCKSEQUENCE on the current record (kRecordLock) or for an append;
// false when the lock was not had in time.
bool lockInSequence(xbase::DataServer& table, int mode);

class NewRecord {
 public:
  explicit NewRecord(xbase::DataServer& table) : table_(table) {}
  // The kept record, current and locked again, or a new blank one appended
  // and locked; false when the lock was not had or, noted in `failure`, the
  // file refused the append.
  bool lock(SaveFailure& failure);
  // The entry is stored: the next lock() appends a new record.
  void keep() { record_ = 0; }
  // The entry is given up: its record, if one was appended, is deleted;
  // false when that delete did not reach the file.
  bool abandon();
  std::uint32_t record() const { return record_; }

 private:
  xbase::DataServer& table_;
  std::uint32_t record_ = 0;
};

}  // namespace users
