#pragma once

// The archive passwords as the logon compares them, for the logon and for
// the options dialog, which stores the level passwords the logon is to take.

#include <QString>

// An archive password as the logon compares it: its letters in upper case
// (the logon's edit turns them as they are typed), without blanks around
// it; and the fewest characters the logon accepts.
inline QString archivePasswordAsTyped(const QString& text) {
  return text.toUpper().trimmed();
}
inline constexpr int kShortestArchivePassword = 6;
