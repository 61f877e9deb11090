// An archive whose users table keeps the older form (PASSWORD of 13
// characters, the string cipher of code and password): users log on in that
// form, the first opening that has the table to itself widens the field and
// hashes every password it can read, and names the users whose stored text
// it cannot read.

#include "data/dbutenti.h"
#include "data/index_rebuild.h"
#include "maintenance_fixture.h"
#include "platform/crypto/string_cipher.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/expression.h"
#include "support/late_failure.h"

#include <QDir>

namespace {

using maintenancetest::HeldElsewhere;
using maintenancetest::Row;

const QString kKey = QStringLiteral("WAGS");

class UserPasswordUpgradeTest : public maintenancetest::ArchiveFolder {
 protected:
  static QString enciphered(const char* code, const char* password, const QString& key = kKey) {
    return crypto::Crypt(xbase::text::padRight(QString::fromLatin1(code), 3) +
                             xbase::text::padRight(QString::fromLatin1(password), 10),
                         key);
  }
  // UTENTI.dbf in the older layout, with its order on CODICE.
  void makeOldUsers() {
    QList<xbase::FieldDef> fields = data::structureOf(*data::findTableDescription(u"DBUTENTI"));
    for (xbase::FieldDef& field : fields)
      if (field.name == QLatin1String("PASSWORD")) field.length = data::kEncipheredPasswordWidth;
    makeTable(path(QStringLiteral("UTENTI.dbf")), fields,
              {
                  {{"CODICE", xbase::Value("AB")}, {"PASSWORD", xbase::Value(enciphered("AB", "segreto12"))}},
                  {{"CODICE", xbase::Value("SUP")}, {"PASSWORD", xbase::Value(enciphered("SUP", "Capo"))}},
                  // Written under another key: it does not read back.
                  {{"CODICE", xbase::Value("ZZ")},
                   {"PASSWORD", xbase::Value(enciphered("ZZ", "chiave", QStringLiteral("QZVW")))}},
                  {{"CODICE", xbase::Value("XY")}},
              });
    maintenancetest::RecordingFeedback feedback;
    ASSERT_TRUE(
        data::CREAINDICICDX(feedback, {{QStringLiteral("DBUtenti"), QStringLiteral("Utenti")}}, folder())
            .ok());
  }
  // The users table through its class, on the user's record.
  static std::unique_ptr<data::DBUTENTI> usersOn(const char* code) {
    auto users = data::TableClass::make<data::DBUTENTI>();
    EXPECT_TRUE(users->USED());
    EXPECT_TRUE(users->seek(xbase::Value(xbase::text::padRight(QString::fromLatin1(code), 3))).valueOr(false))
        << code;
    return users;
  }
  int passwordWidth() const {
    xbase::Table users;
    if (!users.open(path(QStringLiteral("UTENTI.dbf")), {.shared = true, .readOnly = true}).ok()) return -1;
    return users.fieldDef(users.fieldPos(u"PASSWORD")).length;
  }
  // What the start-up's look at the users lookup, read whole, answers.
  bool needsUpgrade() const {
    auto reserved =
        xbase::Table::reserve(path(QStringLiteral("UTENTI.dbf")), {.shared = true, .readOnly = true});
    if (!reserved.ok()) return false;
    const auto image = reserved.value().readImage();
    return image.ok() && data::usersNeedUpgrade(image.value());
  }
  static data::UserPasswordUpgrade upgrade(const QString& folder) {
    return data::upgradeUserPasswords(folder, kKey, crypto::PasswordHashLimits::minimal());
  }
};

TEST_F(UserPasswordUpgradeTest, OlderTableLogsOnThenIsWidenedAndHashedOnce) {
  makeOldUsers();
  {
    auto users = usersOn("AB");
    EXPECT_TRUE(data::verifyUserPassword(*users, QStringLiteral("segreto12"), kKey));
    EXPECT_FALSE(data::verifyUserPassword(*users, QStringLiteral("segreto13"), kKey));
    EXPECT_FALSE(data::verifyUserPassword(*users, QStringLiteral("segreto12")))
        << "the enciphered form counts only under its key";
  }

  EXPECT_TRUE(needsUpgrade());
  const data::UserPasswordUpgrade first = upgrade(folder());
  EXPECT_TRUE(first.failure.isEmpty()) << first.failure.toStdString();
  EXPECT_TRUE(first.widened);
  EXPECT_EQ(first.converted, 2);
  EXPECT_EQ(first.unreadable, QStringList{QStringLiteral("ZZ")});
  EXPECT_EQ(passwordWidth(), data::kUserPasswordWidth);
  EXPECT_EQ(column(path(QStringLiteral("UTENTI.dbf")), QStringLiteral("CODICE")),
            (QStringList{"AB", "SUP", "ZZ", "XY"}));
  EXPECT_FALSE(bytes(QStringLiteral("UTENTI.dbf")).contains(enciphered("AB", "segreto12").toLatin1()));

  // Through the class and its index: hashes that need no key.
  const std::pair<const char*, const char*> passwords[] = {{"AB", "segreto12"}, {"SUP", "Capo"}};
  for (const auto& [code, password] : passwords) {
    auto users = usersOn(code);
    EXPECT_TRUE(users->FIELDGET(u"PASSWORD").toString().startsWith(QStringLiteral("$argon2id$"))) << code;
    EXPECT_TRUE(data::verifyUserPassword(*users, QString::fromLatin1(password))) << code;
    EXPECT_FALSE(data::verifyUserPassword(*users, QStringLiteral("altro"), kKey)) << code;
  }
  EXPECT_EQ(usersOn("ZZ")->FIELDGET(u"PASSWORD").toString().trimmed(),
            enciphered("ZZ", "chiave", QStringLiteral("QZVW")).trimmed());

  // Already done: nothing more, the unreadable one still named.
  const data::UserPasswordUpgrade again = upgrade(folder());
  EXPECT_FALSE(again.widened);
  EXPECT_EQ(again.converted, 0);
  EXPECT_EQ(again.unreadable, QStringList{QStringLiteral("ZZ")});
  EXPECT_TRUE(needsUpgrade()) << "ZZ's password is still to be set anew";
  {
    auto users = usersOn("ZZ");
    ASSERT_TRUE(users->lockRecord().ok());
    ASSERT_TRUE(users->fieldPut(u"PASSWORD", QString()).ok());
    ASSERT_TRUE(users->commit().ok());
  }
  EXPECT_FALSE(needsUpgrade());
}

TEST_F(UserPasswordUpgradeTest, TableInUseElsewhereStaysAsItWasAndSaysWhy) {
  makeOldUsers();
  const QByteArray before = bytes(QStringLiteral("UTENTI.dbf"));
  {
    HeldElsewhere other(path(QStringLiteral("UTENTI.dbf")));
    ASSERT_TRUE(other.holding());
    const data::UserPasswordUpgrade held = upgrade(folder());
    EXPECT_FALSE(held.failure.isEmpty());
    EXPECT_FALSE(held.widened);
    EXPECT_EQ(held.converted, 0);
    EXPECT_EQ(bytes(QStringLiteral("UTENTI.dbf")), before);
    EXPECT_TRUE(data::verifyUserPassword(*usersOn("AB"), QStringLiteral("segreto12"), kKey));
  }
  // Free again: the next opening does it.
  const data::UserPasswordUpgrade later = upgrade(folder());
  EXPECT_TRUE(later.widened);
  EXPECT_EQ(later.converted, 2);
}

// A read of the users table that the disc fails (an I/O error from each
// read in turn on) while the upgrade looks for or converts the passwords:
// the upgrade says why, or is whole; never done with passwords left in
// the older form, where a walk cut short was taken for the table's end.
TEST_F(UserPasswordUpgradeTest, AWalkTheDiscCutsShortIsNeverTakenForDone) {
  int told = 0;
  for (int from = 1;; ++from) {
    SCOPED_TRACE(from);
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
    makeOldUsers();
    testsupport::gFailingReads = {folder() + "UTENTI.dbf", from, EIO, 0, {}};
    xbase::setFileCallFailure(testsupport::failReads);
    const data::UserPasswordUpgrade result = upgrade(folder());
    xbase::setFileCallFailure(nullptr);
    if (testsupport::gFailingReads.failed.isEmpty()) break;
    if (!result.failure.isEmpty()) {
      ++told;
      continue;
    }
    EXPECT_EQ(result.converted, 2);
    for (const char* code : {"AB", "SUP"})
      EXPECT_TRUE(usersOn(code)->FIELDGET(u"PASSWORD").toString().startsWith(QStringLiteral("$argon2id$")))
          << code;
  }
  EXPECT_GT(told, 0);
}

TEST_F(UserPasswordUpgradeTest, NoUsersTableNothingToDo) {
  const data::UserPasswordUpgrade none = upgrade(folder());
  EXPECT_TRUE(none.ok());
  EXPECT_FALSE(none.widened);
}

}  // namespace
