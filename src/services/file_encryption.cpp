/*
 * Puts the user's side around crypto::cipherArchiveFile: busy state, step texts and the error box.
 * Every call reaches the cipher through cipherFileQuietly(); run() adds the busy state and the
 * box, and the functions that go through it differ in direction, in which failures show a box and
 * in how much of the result they hand back.
 */
#include "services/file_encryption.h"

#include "platform/crypto/archive_file_cipher.h"
#include "platform/messages/message_sink.h"
#include "services/shell_messages.h"

namespace {

// Which failures show the box: all of them, or only those where destinationFailed is not set.
enum class Report { Every, SourceOnly };

crypto::FileCipherResult run(crypto::CipherDirection direction, const QString& source,
                             const QString& destination, const QString& password, Report report) {
  // There may be no sink; the work then runs without the busy state.
  messages::MessageSink* sink = messages::messageSink();
  if (sink) sink->setBusy(true);
  const crypto::FileCipherResult result = cipherFileQuietly(direction, source, destination, password);
  if (!result.ok && (report == Report::Every || !result.destinationFailed))
    showMessageBox(messages::BoxKind::Plain, QStringLiteral("Error"),
                   cipherFailureText(result, source, destination));
  if (sink) sink->setBusy(false);
  return result;
}

}  // namespace

bool ENCRYPTFILE(const QString& source, const QString& destination, const QString& password) {
  return run(crypto::CipherDirection::Encrypt, source, destination, password, Report::Every).ok;
}

bool DECRYPTFILE(const QString& source, const QString& destination, const QString& password) {
  return run(crypto::CipherDirection::Decrypt, source, destination, password, Report::Every).ok;
}

crypto::FileCipherResult cipherFileQuietly(crypto::CipherDirection direction, const QString& source,
                                           const QString& destination, const QString& password,
                                           const std::optional<xbase::files::Access>& access) {
  // The steps' texts tell the work under way; they go once it has ended.
  return crypto::cipherArchiveFile(direction, source, destination, password, INFOMESSAGEWHILEBUSY, access);
}

QString cipherFailureText(const crypto::FileCipherResult& result, const QString& source,
                          const QString& destination) {
  // A failure not marked as the destination's names the source, so a wrong key is shown with the
  // file being read.
  return result.error + QStringLiteral("\n") + (result.destinationFailed ? destination : source);
}

// When destinationFailed is set no box has appeared, so the caller must look at the result and
// tell the user itself.
crypto::FileCipherResult decryptReportingSourceFailures(const QString& source, const QString& destination,
                                                        const QString& password) {
  return run(crypto::CipherDirection::Decrypt, source, destination, password, Report::SourceOnly);
}
