#include "users/new_record.h"

#include "data/write_refusal.h"
#include "platform/messages/write_failure.h"
#include "services/netlock.h"
#include "services/shell_messages.h"

namespace users {

bool SaveFailure::refused(const xbase::Table& table, const xbase::Status& status) {
  if (status.ok() || status.code() == xbase::StatusCode::Locked) return false;
  file_ = table.path();
  reason_ = data::writeRefusalReason(table, status);
  return true;
}

QString SaveFailure::text() const {
  return messages::writeFailureText(file_, reason_);
}

void tellGivenUp(const QString& failureText, bool takenBack, const xbase::Table& table) {
  QStringList lines;
  if (!failureText.isEmpty()) lines << failureText;
  if (!takenBack) lines << messages::writeFailureText(table.path(), {}, false);
  if (!lines.isEmpty()) MESSAGGIO(QStringLiteral("Errore"), lines.join(QStringLiteral("\n")));
}

bool lockInSequence(xbase::DataServer& table, int mode) {
  try {
    return NETLOCKSEQUENCE(table, mode);
  } catch (const NETLOCKBREAK&) {
    return false;
  }
}

bool NewRecord::lock(SaveFailure& failure) {
  if (record_ != 0) return table_.goTo(record_).ok() && lockInSequence(table_, kRecordLock);
  // A refused append (a full disc, a read-only file) is told at once; a lock
  // held elsewhere is waited for.
  xbase::Status appended;
  try {
    appended = NETAPPENDSEQUENCE(table_);
  } catch (const NETLOCKBREAK&) {
    return false;
  }
  if (!appended.ok()) {
    failure.refused(table_, appended);
    return false;
  }
  record_ = table_.recNo();
  return true;
}

bool NewRecord::abandon() {
  if (record_ == 0) return true;
  // Until its first write reaches the file an appended record is stored
  // marked deleted: one read back deleted needs no further write.
  bool deleted = table_.goTo(record_).ok() && table_.lockRecord(record_).ok() &&
                 (table_.deleted() || (table_.delete_().ok() && table_.commit().ok()));
  if (!table_.unlockAll().ok()) deleted = false;
  record_ = 0;
  return deleted;
}

}  // namespace users
