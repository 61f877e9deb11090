#include "users/user_save.h"

#include "data/dbutenti.h"
#include "platform/xbase/expression.h"
#include "shell/services/netlock.h"
#include "users/code_checks.h"
#include "users/link_difference.h"
#include "users/new_record.h"

namespace users {

namespace {

QString code3(const QString& code) {
  return xbase::text::padRight(code.left(3), 3);
}

}  // namespace

bool isAdministrator(const QString& userCode) {
  return xbase::text::trimRight(userCode) == QLatin1String(kAdministrator);
}

UserWrite UserWriter::write(const QString& mode, const UserCopy& copy) {
  NotificationPause pause(users_);
  const UserWrite result = mode == QLatin1String("NEW") ? writeNew(copy) : writeEdit(copy);
  (void)users_.unlockAll();
  return result;
}

bool UserWriter::fill(const UserCopy& copy, bool administrator) {
  if (administrator && !users_.fieldPut(u"UTENTE", xbase::Value(copy.name)).ok()) return false;
  if (!xbase::text::trimRight(copy.password).isEmpty() &&
      !data::storeUserPassword(users_, copy.password).ok())
    return false;
  return users_.commit().ok();
}

UserWrite UserWriter::writeNew(const UserCopy& copy) {
  if (!isAdministrator(currentUser_)) return UserWrite::NotAllowed;
  if (!newRecord_.lock()) return UserWrite::Busy;
  const QString code = code3(copy.code);
  // The code goes first: the password's hash is made of it.
  if (!users_.fieldPut(u"CODICE", xbase::Value(code)).ok() || !fill(copy, true)) return UserWrite::Busy;
  if (anotherRecordHolds(QStringLiteral("DBUtenti"), QStringLiteral("CODICE"), code, newRecord_.record())) {
    newRecord_.abandon();
    return UserWrite::CodeTaken;
  }
  if (copy.groups && !applyLinkDifference(links_, userGroupLinks(), code, *copy.groups).ok())
    return UserWrite::Busy;
  newRecord_.keep();
  return UserWrite::Written;
}

UserWrite UserWriter::writeEdit(const UserCopy& copy) {
  if (users_.eof()) return UserWrite::NotAllowed;
  if (!lockInSequence(users_, kRecordLock)) return UserWrite::Busy;
  // The record as it is now, under the lock: another station may have changed it.
  if (!users_.goTo(users_.recNo()).ok()) return UserWrite::Busy;
  const QString code = code3(users_.fieldGet(u"CODICE").valueOr(xbase::Value()).toString());
  const bool administrator = isAdministrator(currentUser_);
  if (code != code3(copy.code) || (!administrator && code != code3(currentUser_)))
    return UserWrite::NotAllowed;
  if (!fill(copy, administrator)) return UserWrite::Busy;
  if (administrator && copy.groups && !applyLinkDifference(links_, userGroupLinks(), code, *copy.groups).ok())
    return UserWrite::Busy;
  return UserWrite::Written;
}

void UserWriter::abandonNew() {
  newRecord_.abandon();
}

}  // namespace users
