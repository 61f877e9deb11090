#pragma once

// The start of the main program and the working-copy folder of its run.
//
// APPSTART prepares the settings file, the archive folders and the runtime
// conventions, reads the background choice, makes the main window, refuses
// a second copy of the program, lets the user choose an archive and log on,
// and runs the event loop; it ends early when any of those steps fails.

#include "shell/archive_entry.h"
#include "services/working_copies.h"

#include <QString>

class QApplication;
class QLockFile;

#include <memory>

// ISALREADYRUNNING: the single-instance guard, a lock file named after the
// main window's caption, held for the whole run; null when another process
// of the same user session runs under that caption (programs with other
// captions, and other users' programs, run beside it).
std::unique_ptr<QLockFile> ISALREADYRUNNING(const QString& caption);
// Where the guard's lock files lie: $XDG_RUNTIME_DIR, else the user's own
// folder "OrlixDoc-<uid>" (0700) in the temporary folder; empty when neither
// can be had safely.
QString instanceGuardFolder();

// Steps of the start-up that need no window, in their order: ORLIX.INI made
// when missing, folders read, the archive folder and its TEMP subfolder made
// (TEMP emptied of files), the language file loaded, default folder, fixed
// texts and runtime conventions set. `programFolder` is the executable's.
void prepareProgram(const QString& programFolder);

// Background colour: reads COLORI.DBF, creating it with "BLU SFUMATO" when
// missing; false when it could not be created.
bool prepareBackground();

// At exit: the working copies erased, the "LOGOUT" row written, the subjects
// work area and the lookups closed.
void leaveArchive(const QString& workingCopies);

// Runs the whole start-up and the event loop; the process's exit code.
// `programFolder` is the executable's folder.
int APPSTART(QApplication& application, const QString& programFolder);
