/*
 * Writes one user record and, for the administrator, the user's group links. write() sends the
 * call to writeNew() or writeEdit(), both of which store the fields through fill(), and then
 * releases the locks on the users table. A refused step goes through failed(), which drops the
 * pending changes and sorts the refusal into Busy or NotWritten. The appended record, the
 * overwrite consent and the record as read stay in the object between calls, so a retry must use
 * the same writer.
 */
#include "users/user_save.h"

#include "data/dbutenti.h"
#include "platform/xbase/expression.h"
#include "services/netlock.h"
#include "users/code_checks.h"
#include "users/link_difference.h"
#include "users/new_record.h"

namespace users {

// Only trailing blanks are ignored: "SUP " matches, "sup" and " SUP" do not.
bool isAdministrator(const QString& userCode) {
  return xbase::text::trimRight(userCode) == QLatin1String(kAdministrator);
}

UserWrite UserWriter::write(const QString& mode, const UserCopy& copy) {
  NotificationPause pause(users_);
  failure_.clear();
  UserWrite result = mode == QLatin1String("NEW") ? writeNew(copy) : writeEdit(copy);
  // The locks are released whatever the result was. A failed release replaces only Written, so an
  // earlier refusal keeps its own reason.
  if (xbase::Status released = users_.unlockAll(); result == UserWrite::Written && !released.ok())
    result = failed(users_, released);
  return result;
}

UserWrite UserWriter::failed(xbase::Table& table, const xbase::Status& status) {
  // What did not reach the file is forgotten: no later move writes it.
  table.dropChanges();
  return failure_.refused(table, status) ? UserWrite::NotWritten : UserWrite::Busy;
}

// A password made only of blanks counts as not typed. The first refused field returns before the
// commit, and the callers pass that status to failed().
xbase::Status UserWriter::fill(const UserCopy& copy, bool administrator, bool name) {
  if (administrator && name) {
    if (xbase::Status status = users_.fieldPut(u"UTENTE", xbase::Value(copy.name)); !status.ok())
      return status;
  }
  if (!xbase::text::trimRight(copy.password).isEmpty()) {
    if (xbase::Status status = data::storeUserPassword(users_, copy.password); !status.ok()) return status;
  }
  return users_.commit();
}

UserWrite UserWriter::writeNew(const UserCopy& copy) {
  if (!isAdministrator(currentUser_)) return UserWrite::NotAllowed;
  // write() has just cleared failure_, so anything in it here comes from this attempt: a refused
  // write rather than a lock held elsewhere.
  if (!newRecord_.lock(failure_)) return failure_.any() ? UserWrite::NotWritten : UserWrite::Busy;
  const QString code = data::code3(copy.code);
  // The code goes first: the password's hash is made of it.
  xbase::Status status = users_.fieldPut(u"CODICE", xbase::Value(code));
  if (status.ok()) status = fill(copy, true);
  if (!status.ok()) return failed(users_, status);
  // Looked up after our own record is committed: when two stations add the same code at once, the
  // later one can find the earlier one's record. Our record number is passed so that it is not
  // taken for the other one.
  if (anotherRecordHolds(QStringLiteral("DBUtenti"), QStringLiteral("CODICE"), code, newRecord_.record())) {
    // Ours goes; one that stays would be a second record of the code.
    if (!newRecord_.abandon() &&
        failure_.refused(users_,
                         xbase::Status(xbase::StatusCode::IoError, QStringLiteral("record not taken back"))))
      return UserWrite::NotWritten;
    return UserWrite::CodeTaken;
  }
  if (copy.groups) {
    if (auto linked = applyLinkDifference(links_, userGroupLinks(), code, *copy.groups); !linked.ok())
      return failed(links_, linked.status());
  }
  // Reached only when the record and its links are stored; until then abandonNew() must still be
  // able to remove the record.
  newRecord_.keep();
  return UserWrite::Written;
}

UserWrite UserWriter::writeEdit(const UserCopy& copy) {
  if (users_.eof()) return UserWrite::NotAllowed;
  if (!lockInSequence(users_, kRecordLock)) return UserWrite::Busy;
  // The record as it is now, under the lock: another station may have changed it.
  if (xbase::Status status = users_.goTo(users_.recNo()); !status.ok()) return failed(users_, status);
  const QString code = data::code3(users_.fieldGet(u"CODICE").valueOr(xbase::Value()).toString());
  const bool administrator = isAdministrator(currentUser_);
  since_ = read_.since(users_);
  // Tested before overwrite_, so consent to overwrite does not apply to a deleted record.
  if (since_.state == data::SinceRead::State::Deleted) return UserWrite::Deleted;
  // The code in the locked record must also match the edit copy, so a table that has moved to
  // another user is not written with this user's data.
  if (code != data::code3(copy.code) || (!administrator && code != data::code3(currentUser_)))
    return UserWrite::NotAllowed;
  if (!since_.asRead() && !overwrite_) return UserWrite::Changed;
  // A name left as read keeps the one another station stored meanwhile.
  const bool name = !read_.toWrite(since_, {{QStringLiteral("UTENTE"), xbase::Value(copy.name)}}).empty();
  if (xbase::Status status = fill(copy, administrator, name); !status.ok()) return failed(users_, status);
  // Groups sent by anyone but the administrator are ignored without an error; the rest of the edit
  // is still stored.
  if (administrator && copy.groups) {
    if (auto linked = applyLinkDifference(links_, userGroupLinks(), code, *copy.groups); !linked.ok())
      return failed(links_, linked.status());
  }
  return UserWrite::Written;
}

bool UserWriter::abandonNew() {
  return newRecord_.abandon();
}

}  // namespace users
