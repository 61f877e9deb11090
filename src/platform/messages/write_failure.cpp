/*
 * Builds the Italian text for a failed write; showing it is the caller's part.
 */
#include "platform/messages/write_failure.h"

namespace messages {

QString writeFailureText(const QString& file, const QString& reason, bool takenBack) {
  QString text =
      (takenBack ? QStringLiteral("Errore di scrittura: ") : QStringLiteral("Scritto solo in parte: ")) +
      file;
  // An empty reason adds no trailing line break.
  if (!reason.isEmpty()) text += QStringLiteral("\n") + reason;
  return text;
}

}  // namespace messages
