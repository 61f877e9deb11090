/*
 * Makes a self-contained hash text from a user code and password, and checks a password against
 * such a text. Both ways build their input with the same helper, so they hash identical bytes, and
 * both give up early when libsodium cannot be initialised.
 */
#include "platform/crypto/password_hash.h"

#include <sodium.h>

namespace crypto {
namespace {

bool sodiumReady() {
  // sodium_init() gives 1 when the library was initialised before, so only a negative result is a
  // failure; the static keeps the first answer.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The user code and the password, kept apart by a separator no code holds.
QByteArray secret(const QString& userCode, const QString& password) {
  // Changing the separator or the encoding would make existing hashes fail to verify.
  return (userCode + QChar(0x1F) + password).toUtf8();
}

}  // namespace

PasswordHashLimits PasswordHashLimits::interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHashLimits PasswordHashLimits::minimal() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

QString hashPassword(const QString& userCode, const QString& password, PasswordHashLimits limits) {
  if (!sodiumReady()) return QString();
  const QByteArray bytes = secret(userCode, password);
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                        limits.operations, limits.memoryBytes) != 0)
    return QString();
  return QString::fromLatin1(hash);
}

bool verifyPassword(const QString& hash, const QString& userCode, const QString& password) {
  if (!sodiumReady() || hash.isEmpty()) return false;
  const QByteArray stored = hash.toLatin1();
  const QByteArray bytes = secret(userCode, password);
  return crypto_pwhash_str_verify(stored.constData(), bytes.constData(),
                                  static_cast<unsigned long long>(bytes.size())) == 0;
}

}  // namespace crypto
