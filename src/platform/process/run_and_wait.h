#pragma once

// Starts an outside program (xdg-email, OrlixDocPDF...) with an argument
// list — never through a shell, so no argument can become a command — and
// waits for its end on QProcess::finished while the calling thread's events
// keep being processed: the caller's windows stay painted (it disables
// them), timers and watches keep running.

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
