#pragma once

// The one wording of a write a file refused, for a box or a notice.

#include <QString>

namespace messages {

// "Errore di scrittura: <file>", or "Scritto solo in parte: <file>" when what
// was begun could not be taken back; the reason, if any, on a line of its own.
QString writeFailureText(const QString& file, const QString& reason = {}, bool takenBack = true);

}  // namespace messages
