#pragma once

// What the archive's core has to tell the user about a piece of work. The
// core never shows it: it hands it back with the outcome, and the window
// that asked for the work puts it in a box (archive::tell).

#include "platform/messages/message_sink.h"

#include <QString>

#include <vector>

namespace archive {

struct Notice {
  QString caption;  // null: the box's own heading ("Attenzione")
  QString text;     // empty: nothing to tell
  messages::BoxKind kind = messages::BoxKind::Warning;
  bool empty() const { return text.isEmpty(); }
};

// The refusal or failure of a write, naming the file it concerns.
inline Notice writeFailure(const QString& what, const QString& reason) {
  return {QStringLiteral("Errore"), reason.isEmpty() ? what : what + QStringLiteral("\n") + reason};
}

// The access-log row of a piece of work, written; an "Errore" notice naming
// the log is added to `notices` when the open log refused it. The work goes on.
void tellLogFailure(std::vector<Notice>& notices, const QString& code, int logTextId);

}  // namespace archive
