#pragma once

// The folder of plain working copies: decrypted pages and files a window
// shows or opens live there until their window or the program closes.

#include <QString>

// The program's temporary folder for decrypted working copies: a private
// subfolder (mode 0700) made inside the configured folder, or inside the
// system's temporary folder when none is configured. Answers it with its
// closing "/", or an empty string when it could not be made.
QString makeWorkingCopyFolder(const QString& configuredFolder);
// Empties and removes the working-copy folder made above (nothing else).
void removeWorkingCopyFolder(const QString& folder);
