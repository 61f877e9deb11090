#pragma once

// The desktop's program for a file's type or a web address's kind, asked
// before anything is handed to the desktop (or decrypted for it): the
// desktop entry xdg-mime names counts only when it is installed and its
// program can run. An entry named but missing, or whose program is not
// there, would have the desktop's opener try every browser it knows, each
// failure on the program's stderr, and show the user nothing.

#include <QString>
#include <QUrl>

#include <functional>

namespace process {

// The program for a MIME type: a desktop entry's name ("viewer.desktop"),
// empty when there is none that can run. Tests put their own lookup here
// (an empty function puts xdg-mime's back).
using DesktopProgramLookup = std::function<QString(const QString& mimeType)>;
void setDesktopProgramLookup(DesktopProgramLookup lookup);
QString desktopProgramFor(const QString& mimeType);

// The program for a file, by its type (its name, else its contents), or
// for a web address's scheme (type "x-scheme-handler/<scheme>").
QString desktopProgramForFile(const QString& path);
QString desktopProgramForAddress(const QUrl& address);

// For a file that is not there yet (a working copy about to be
// decrypted): true when its name alone tells its type and the desktop has
// no program for that type. A name that tells no type waits for the
// file's contents (false).
bool noProgramByName(const QString& path);

// Whether a desktop entry's name (as xdg-mime answers it) names an entry
// installed in the applications folders of the desktop (the user's, then
// the system's) that is not hidden and whose program (TryExec, else the
// first word of Exec) is found and may be run; a program that runs in a
// terminal (Terminal=true) only where a terminal is installed for it: the
// one $TERMINAL names, else x-terminal-emulator, as xdg-open starts it.
bool desktopEntryRuns(const QString& entryName);

// Why no program was found, for the telling: whether the entry xdg-mime
// names for the type would run but for a terminal to run in. Always false
// while a test's own lookup stands.
bool wantsMissingTerminal(const QString& mimeType);
// The same for a file (by its type, or its name alone when it is not
// there yet) or a web address's scheme.
bool wantsMissingTerminalFor(const QUrl& address);

}  // namespace process
