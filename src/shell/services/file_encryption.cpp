/*
 * Runs both directions through one helper that marks the program busy, ciphers the file and
 * reports a failure.
 */
#include "shell/services/file_encryption.h"

#include "platform/crypto/archive_file_cipher.h"
#include "platform/messages/message_sink.h"
#include "shell/services/shell_messages.h"

namespace {

// The sink is fetched once, so the one set busy is also the one released; without a sink the
// cipher still runs. MYINFOMESSAGE is handed over to receive the step texts.
bool run(crypto::CipherDirection direction, const QString& source, const QString& destination,
         const QString& password) {
  messages::MessageSink* sink = messages::messageSink();
  if (sink) sink->setBusy(true);
  const crypto::FileCipherResult result =
      crypto::cipherArchiveFile(direction, source, destination, password, MYINFOMESSAGE);
  if (!result.ok) showMessageBox(messages::BoxKind::Plain, QStringLiteral("Error"), result.error);
  if (sink) sink->setBusy(false);
  return result.ok;
}

}  // namespace

bool ENCRYPTFILE(const QString& source, const QString& destination, const QString& password) {
  return run(crypto::CipherDirection::Encrypt, source, destination, password);
}

bool DECRYPTFILE(const QString& source, const QString& destination, const QString& password) {
  return run(crypto::CipherDirection::Decrypt, source, destination, password);
}
