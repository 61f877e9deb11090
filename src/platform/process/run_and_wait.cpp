#include "platform/process/run_and_wait.h"

#include <QEventLoop>
#include <QProcess>

#include <signal.h>

namespace process {

RunResult runAndWait(const QString& program, const QStringList& arguments) {
  QProcess child;
  child.setProgram(program);
  child.setArguments(arguments);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  // In the child between fork and exec: one thread, only async-signal-safe calls.
  child.setChildProcessModifier([] {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  });
  QEventLoop loop;
  QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
  child.start();
  RunResult result;
  if (!child.waitForStarted(-1)) return result;
  result.started = true;
  // Only events move the state on, so a program that already ended was seen here.
  if (child.state() != QProcess::NotRunning) loop.exec();
  result.crashed = child.exitStatus() != QProcess::NormalExit;
  result.exitCode = result.crashed ? -1 : child.exitCode();
  return result;
}

}  // namespace process
