#pragma once

// The folder of plain working copies: decrypted pages and files a window
// shows or opens live there until their window or the program closes.

#include <QString>

// The program's temporary folder for decrypted working copies: a private
// subfolder (mode 0700) made inside the configured folder, or inside the
// system's temporary folder when none is configured, held by this process
// (process::holdFolder) for as long as it runs. The working-copy folders
// that runs which crashed left there (ours, held by nobody) are removed
// first; another running program's folder stays. Answers it with its
// closing "/", or an empty string when it could not be made.
QString makeWorkingCopyFolder(const QString& configuredFolder);
// The session's end: empties and removes the working-copy folder made
// above, and the mail folders this run staged.
void removeWorkingCopyFolder(const QString& folder);
