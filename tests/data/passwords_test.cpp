/*
 * Checks the two ways passwords are kept: a user's password as a one-way argon2id hash that holds
 * only for its own row, and the archive passwords enciphered under a key so that they can be read
 * back. Both tests write through one table object and verify through another, and also look at the
 * stored value itself for the plain text.
 */
#include "data/contatori.h"
#include "data/dbutenti.h"
#include "data/table_fixture.h"
#include "platform/crypto/string_cipher.h"

#include <QFile>

namespace {

class PasswordsTest : public datatest::DataFolderTest {};

TEST_F(PasswordsTest, UserPasswordHashVerifiesOnlyTheRightPasswordOfTheRightUser) {
  createTable("DBUTENTI");
  const auto limits = crypto::PasswordHashLimits::minimal();
  {
    // The block ends this writer before the reader below opens the table.
    auto users = data::TableClass::make<data::DBUTENTI>();
    const struct {
      const char* code;
      const char* password;
    } rows[] = {{"AB", "segreto12"}, {"SUP", "segreto12"}};
    for (const auto& row : rows) {
      ASSERT_TRUE(users->append().ok());
      // The code goes in before the password because the hash is tied to the user it is stored
      // for.
      ASSERT_TRUE(users->FIELDPUT(u"CODICE", QString::fromLatin1(row.code)).ok());
      ASSERT_TRUE(data::storeUserPassword(*users, QString::fromLatin1(row.password), limits).ok());
      ASSERT_TRUE(users->commit().ok());
    }
    ASSERT_TRUE(users->unlockAll().ok());
  }
  auto users = data::TableClass::make<data::DBUTENTI>();
  ASSERT_TRUE(users->goTo(1).ok());
  EXPECT_TRUE(data::verifyUserPassword(*users, QStringLiteral("segreto12")));
  EXPECT_TRUE(
      data::verifyUserPassword(*users, QStringLiteral("segreto12 ")));  // trailing blanks never counted
  EXPECT_FALSE(data::verifyUserPassword(*users, QStringLiteral("segreto13")));
  EXPECT_FALSE(data::verifyUserPassword(*users, QString()));
  const QString stored = users->FIELDGET(u"PASSWORD").toString();
  EXPECT_FALSE(stored.contains(QStringLiteral("segreto")));
  EXPECT_TRUE(stored.startsWith(QStringLiteral("$argon2id$")));

  // Another user's row with the same password has another hash; copied onto
  // this row it refuses.
  ASSERT_TRUE(users->goTo(2).ok());
  const QString otherHash = users->FIELDGET(u"PASSWORD").toString();
  // Both rows were given "segreto12", so equal passwords cannot be recognised by comparing the
  // stored fields.
  EXPECT_NE(otherHash, stored);
  ASSERT_TRUE(users->goTo(1).ok());
  ASSERT_TRUE(users->lockRecord(1).ok());
  ASSERT_TRUE(users->FIELDPUT(u"PASSWORD", otherHash).ok());
  // The copied hash is checked before any commit, on the row as just edited: the password is
  // right, but the hash was made for SUP and this row is AB.
  EXPECT_FALSE(data::verifyUserPassword(*users, QStringLiteral("segreto12")));
  ASSERT_TRUE(users->unlockAll().ok());

  // Nothing of the password is in the data file.
  QFile file(folder() + QStringLiteral("UTENTI.dbf"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Searches the raw bytes, so text outside the current field values would be found too.
  EXPECT_FALSE(file.readAll().contains("segreto"));
}

TEST_F(PasswordsTest, ArchivePasswordsRoundTripEncipheredAndTrimmed) {
  createTable("CONTATORI");
  const QString key = QStringLiteral("QZVW");
  auto counters = data::TableClass::make<data::CONTATORI>();
  ASSERT_TRUE(counters->append().ok());
  ASSERT_TRUE(data::writeArchivePassword(*counters, u"PASSADMIN", QStringLiteral("amminist"), key).ok());
  // Written as "pass2" and read below as "PASS2": the field name's case does not matter.
  ASSERT_TRUE(data::writeArchivePassword(*counters, u"pass2", QStringLiteral("2livello"), key).ok());
  ASSERT_TRUE(counters->commit().ok());
  ASSERT_TRUE(counters->unlockAll().ok());

  auto reader = data::TableClass::make<data::CONTATORI>();
  // The raw field must differ from the password, or a round trip that enciphers nothing would
  // pass.
  EXPECT_NE(reader->FIELDGET(u"PASSADMIN").toString().trimmed(), QStringLiteral("amminist"));
  EXPECT_EQ(data::readArchivePassword(*reader, u"PASSADMIN", key), QStringLiteral("amminist"));
  EXPECT_EQ(data::readArchivePassword(*reader, u"PASS2", key), QStringLiteral("2livello"));
  EXPECT_EQ(data::readArchivePassword(*reader, u"pass1", key),
            QString());  // blank stays blank
}

}  // namespace
