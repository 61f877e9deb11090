#include "users/new_record.h"

#include "shell/services/netlock.h"

namespace users {

bool lockInSequence(xbase::DataServer& table, int mode) {
  try {
    return NETLOCKSEQUENCE(table, mode);
  } catch (const NETLOCKBREAK&) {
    return false;
  }
}

bool NewRecord::lock() {
  if (record_ != 0) return table_.goTo(record_).ok() && lockInSequence(table_, kRecordLock);
  if (!lockInSequence(table_, kAppendRecord)) return false;
  record_ = table_.recNo();
  return true;
}

void NewRecord::abandon() {
  if (record_ == 0) return;
  if (table_.goTo(record_).ok() && table_.lockRecord(record_).ok()) {
    (void)table_.delete_();
    (void)table_.commit();
  }
  (void)table_.unlockAll();
  record_ = 0;
}

}  // namespace users
