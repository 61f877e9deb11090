#pragma once

// One-way hashes of personal passwords (Argon2id through libsodium's
// crypto_pwhash_str). The hash binds the user code to the password, so a hash
// copied onto another user's record does not let that user in. The result is
// an ASCII text of at most 127 characters that carries its own salt and cost
// settings; verification reads them from it.

#include <QString>

#include <cstddef>

namespace crypto {

struct PasswordHashLimits {
  unsigned long long operations;
  std::size_t memoryBytes;
  // libsodium's interactive limits: the cost for a logon.
  static PasswordHashLimits interactive();
  // The smallest limits libsodium accepts: for tests only.
  static PasswordHashLimits minimal();
};

// The hash text, or an empty string when hashing failed (out of memory).
QString hashPassword(const QString& userCode, const QString& password,
                     PasswordHashLimits limits = PasswordHashLimits::interactive());

// True when the hash was made from this user code and password.
bool verifyPassword(const QString& hash, const QString& userCode, const QString& password);

}  // namespace crypto
