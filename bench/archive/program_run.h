#pragma once

// The whole program run inside a benchmark, from its own start-up (APPSTART:
// settings file, main window, archive choice, logon dialog) to the closing
// of its main window: the program folder that names the archive, the
// administrator's password the logon is answered with, and the driver that
// answers the dialogs of the start-up.

#include <QString>

#include <functional>

class MAINWINDOW;
class QApplication;

namespace bencharchive {

inline constexpr char kAdministratorPassword[] = "AMMINISTRA";

// The administrator's password stored in the counters of `archive` when it
// has none yet: a first run's logon would set it and then rebuild every
// order, which is not what a benchmark measures.
void setAdministratorPassword(const QString& archive);

// The program's folder: ORLIX.INI naming the archive, the last archive
// taken without asking, no tip of the day.
void writeProgramFolder(const QString& program, const QString& archive);

// The program's windows registered and its dialog fonts set, as its main()
// does; once per process.
void registerProgramWindows(QApplication& application);

// Runs APPSTART over `program`: the logon is answered with the
// administrator's password, a box that comes up meanwhile is told on stderr
// and closed, and once the main window stands logged on `session` is called
// with it (out of the start-up's own calls); `session` closes the main
// window to end the run. Answers APPSTART's code; fails when the logon never
// came.
int runProgram(QApplication& application, const QString& program,
               const std::function<void(MAINWINDOW*)>& session);

}  // namespace bencharchive
