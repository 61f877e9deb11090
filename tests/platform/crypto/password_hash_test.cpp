/*
 * Checks that a hash made by hashPassword is accepted by verifyPassword only for the same user
 * code and password, and that unusable hashes are refused.
 */
#include "platform/crypto/password_hash.h"

#include <gtest/gtest.h>

namespace {

using crypto::hashPassword;
using crypto::PasswordHashLimits;
using crypto::verifyPassword;

TEST(PasswordHash, VerifiesOnlyTheRightUserAndPassword) {
  const QString hash = hashPassword("ABC", "segreto", PasswordHashLimits::minimal());
  ASSERT_FALSE(hash.isEmpty());
  EXPECT_TRUE(hash.startsWith("$argon2id$"));
  EXPECT_TRUE(verifyPassword(hash, "ABC", "segreto"));
  EXPECT_FALSE(verifyPassword(hash, "ABC", "Segreto"));
  EXPECT_FALSE(verifyPassword(hash, "ABC", "segreto "));
  EXPECT_FALSE(verifyPassword(hash, "XYZ", "segreto"));  // another user's record
  // Both pairs join to "ABCsegreto", so hashing the plain concatenation would wrongly accept this
  // one.
  EXPECT_FALSE(verifyPassword(hash, "AB", "Csegreto"));  // the boundary between code and password counts
  EXPECT_FALSE(verifyPassword(QString(), "ABC", "segreto"));
  EXPECT_FALSE(verifyPassword("not a hash", "ABC", "segreto"));
}

TEST(PasswordHash, SaltedAndAccented) {
  const QString first = hashPassword("ABC", "perché", PasswordHashLimits::minimal());
  const QString second = hashPassword("ABC", "perché", PasswordHashLimits::minimal());
  // Equal inputs give different strings because of the salt, so a stored hash can be checked only
  // through verifyPassword, not by hashing again and comparing.
  EXPECT_NE(first, second);
  EXPECT_TRUE(verifyPassword(second, "ABC", "perché"));
  EXPECT_FALSE(verifyPassword(second, "ABC", "perche"));
}

}  // namespace
