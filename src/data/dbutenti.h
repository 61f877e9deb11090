#pragma once

// DBUTENTI: the users table UTENTI.dbf. The personal password is stored as a
// salted slow hash (Argon2id) of the user code and the password, never in a
// form that gives the password back: the stored text reveals nothing of it,
// and a hash copied onto another user's row does not let that user in. The
// password counts as the logon always took it: its first 10 characters,
// trailing blanks aside.

#include "data/tableclass.h"
#include "platform/crypto/password_hash.h"

namespace data {

class DBUTENTI : public TableClass {
 public:
  DBUTENTI() : TableClass(*findTableDescription(u"DBUTENTI")) {}
};

// Writes PASSWORD of the current record: the hash of its CODICE and `password`.
// The caller holds the record lock and commits.
xbase::Status storeUserPassword(
    xbase::Navigator& users, const QString& password,
    crypto::PasswordHashLimits limits = crypto::PasswordHashLimits::interactive());
// True when `password` is the password of the user on the current record.
bool verifyUserPassword(const xbase::Navigator& users, const QString& password);

}  // namespace data
