#pragma once

// DBUTENTI: the users table UTENTI.dbf. The personal password is stored as a
// salted slow hash (Argon2id) of the user code and the password, never in a
// form that gives the password back: the stored text reveals nothing of it,
// and a hash copied onto another user's row does not let that user in. The
// password counts as the logon always took it: its first 10 characters,
// trailing blanks aside.

#include "data/tableclass.h"
#include "platform/crypto/password_hash.h"
#include "platform/xbase/table_image.h"

#include <QStringList>

namespace data {

class DBUTENTI : public TableClass {
 public:
  DBUTENTI() : TableClass(*findTableDescription(u"DBUTENTI")) {}
};

// A user or user-group code as the tables key it: cut or blank-filled to 3.
QString code3(QStringView code);

// Writes PASSWORD of the current record: the hash of its CODICE and `password`.
// The caller holds the record lock and commits.
xbase::Status storeUserPassword(
    xbase::Navigator& users, const QString& password,
    crypto::PasswordHashLimits limits = crypto::PasswordHashLimits::interactive());
// True when `password` is the password of the user on the current record.
// A record that still holds the older enciphered form (below) is compared
// in that form when `encipheredKey` is given, so users log on while their
// table waits for its upgrade.
bool verifyUserPassword(const xbase::Navigator& users, const QString& password,
                        const QString& encipheredKey = {});
// The same for a user's CODICE and stored PASSWORD field as they stand.
bool verifyUserPassword(const QString& code, const QString& stored, const QString& password,
                        const QString& encipheredKey = {});

// The users table as older archives keep it: PASSWORD of 13 characters, the
// string cipher of the 3-character CODICE followed by the password padded
// to 10. The cipher gives the password back, so the upgrade below can hash
// every password without its user.
inline constexpr int kEncipheredPasswordWidth = 13;

struct UserPasswordUpgrade {
  bool widened = false;    // PASSWORD was widened to hold a hash
  int converted = 0;       // enciphered passwords replaced by their hash
  QStringList unreadable;  // user codes whose stored text is not their own password
                           // under this key (another cipher wrote it): to be set anew
  QString failure;         // why the table was not upgraded; empty when it was or needed nothing
  bool ok() const { return failure.isEmpty() && unreadable.isEmpty(); }
};

// Brings the users table of `folder` to the hashed form: a PASSWORD field
// narrower than a hash is widened by rebuilding the table to its declared
// structure (the table held exclusively, its index made anew), then each
// enciphered password (deciphered with `encipheredKey`) is replaced by its
// hash. Nothing when the table is missing or already in that form.
// Whether upgradeUserPasswords has anything to do on the users table read
// whole: a PASSWORD narrower than a hash, or a password still enciphered.
bool usersNeedUpgrade(const xbase::TableImage& users);

UserPasswordUpgrade upgradeUserPasswords(
    const QString& folder, const QString& encipheredKey,
    crypto::PasswordHashLimits limits = crypto::PasswordHashLimits::interactive());

}  // namespace data
