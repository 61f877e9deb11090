#pragma once

// Starts an outside program (xdg-email, OrlixDocPDF...) with an argument
// list — never through a shell, so no argument can become a command — and
// waits for its end on QProcess::finished while the calling thread's events
// keep being processed: the caller's windows stay painted (it disables
// them), timers and watches keep running. The program starts with no
// signal blocked, whatever the starting thread blocked at that moment (a
// lock wait blocks its timer's signal while it lasts): a mask is inherited
// across exec, the handlers are not.

#include <QString>
#include <QStringList>

namespace process {

struct RunResult {
  bool started = false;  // false: the program could not be started
  bool crashed = false;
  int exitCode = -1;  // when it ended normally

  bool succeeded() const { return started && !crashed && exitCode == 0; }
};

RunResult runAndWait(const QString& program, const QStringList& arguments);

}  // namespace process
