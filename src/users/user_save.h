#pragma once

// The write of the users window: one user record and its group links, under
// the retrying lock, with the rights checked on the locked record itself
// rather than trusted to the window's disabled controls:
// - only the administrator "SUP" creates users, names them and sets links;
// - anyone else writes only the password of his own record.
// A password is never read back: the edit copy carries an empty password
// unless one was typed, and a typed one is stored as its hash after CODICE.

#include "data/record_since_read.h"
#include "platform/xbase/data_server.h"
#include "users/new_record.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace users {

inline constexpr char kAdministrator[] = "SUP";
// The logon's code is the administrator's exactly ("SUP", blanks aside).
bool isAdministrator(const QString& userCode);

// The users window's edit copy of one user.
struct UserCopy {
  QString code;
  QString name;
  QString password;  // empty: the stored password stays
  // The memberships list; nullopt leaves the links as they are.
  std::optional<QStringList> groups;
};

enum class UserWrite {
  Written,
  NotAllowed,  // the logon may not make this change: nothing written
  Busy,        // the lock was not obtained: ask to retry
  CodeTaken,   // another record took the new code meanwhile: ours removed
  NotWritten,  // a file refused a write: failure() names it
  Deleted,     // another station deleted the record: nothing written
  Changed,     // another station changed the record since it was read: nothing written, ask
};

// Writes through the window's two table objects: `users` (no concurrency
// control of its own: the writer locks) and `links` (UTENTIGR, order UTENTIGR).
class UserWriter {
 public:
  UserWriter(xbase::DataServer& users, xbase::DataServer& links, QString currentUser)
      : users_(users), links_(links), currentUser_(std::move(currentUser)), newRecord_(users) {}

  // Mode "NEW" appends a user (reusing the record of a previous try),
  // "EDIT" rewrites the users table's current record.
  UserWrite write(const QString& mode, const UserCopy& copy);
  // A new user given up after failed tries: the record appended for it goes.
  // False when its delete did not reach the file.
  bool abandonNew();
  std::uint32_t newRecord() const { return newRecord_.record(); }
  // The file and reason of the last NotWritten.
  const SaveFailure& failure() const { return failure_; }
  // The record as the window read it: an edit of a record another station
  // deleted writes nothing (Deleted); one it changed writes nothing
  // (Changed) until overwrite(), and then only the fields changed here.
  void readAs(data::RecordAsRead read) { read_ = std::move(read); }
  void overwrite() { overwrite_ = true; }
  // What the last edit found of the record since it was read.
  const data::SinceRead& sinceRead() const { return since_; }

 private:
  UserWrite writeNew(const UserCopy& copy);
  UserWrite writeEdit(const UserCopy& copy);
  xbase::Status fill(const UserCopy& copy, bool administrator, bool name = true);
  // Busy for a lock not had, NotWritten (kept in failure_) for a refused write.
  UserWrite failed(xbase::Table& table, const xbase::Status& status);

  xbase::DataServer& users_;
  xbase::DataServer& links_;
  QString currentUser_;
  NewRecord newRecord_;
  SaveFailure failure_;
  data::RecordAsRead read_;
  bool overwrite_ = false;
  data::SinceRead since_;
};

}  // namespace users
