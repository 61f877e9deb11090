/*
 * Runs the cipher in either direction through one local helper, which turns a failed result into
 * the plain "Error" notice and keeps the destination flag and the system's reason beside it. The
 * page variant goes through the ordinary encryption and rewrites only the notice, from those two
 * kept values.
 */
#include "archive_core/file_cipher.h"

#include "archive_core/added_files.h"
#include "platform/messages/write_failure.h"
#include "services/file_encryption.h"

namespace archive {

namespace {

CipherAnswer answer(crypto::CipherDirection direction, const QString& source, const QString& destination,
                    const QString& password,
                    const std::optional<xbase::files::Access>& access = std::nullopt) {
  const crypto::FileCipherResult result = cipherFileQuietly(direction, source, destination, password, access);
  if (result.ok) return {true, {}};
  return {false,
          {QStringLiteral("Error"), cipherFailureText(result, source, destination), messages::BoxKind::Plain},
          result.destinationFailed,
          result.reason};
}

}  // namespace

CipherAnswer encryptFile(const QString& source, const QString& destination, const QString& password) {
  // Only encryption hands over an access for the new file; decryption leaves it unset.
  return answer(crypto::CipherDirection::Encrypt, source, destination, password, addedFileAccess());
}

CipherAnswer encryptPage(const QString& source, const QString& destination, const QString& password) {
  CipherAnswer answer = encryptFile(source, destination, password);
  // Success, or a failure not put down to the destination, goes back as it came, so a source's
  // failure keeps its "Error" box.
  if (answer || !answer.destinationFailed) return answer;
  // The page's file refused: its name and the system's reason, in the
  // program's words.
  answer.notice = writeFailure(messages::writeFailureText(destination), answer.reason);
  return answer;
}

CipherAnswer decryptFile(const QString& source, const QString& destination, const QString& password) {
  return answer(crypto::CipherDirection::Decrypt, source, destination, password);
}

}  // namespace archive
