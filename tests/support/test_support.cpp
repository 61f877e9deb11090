#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace testsupport {

QString fixturesDir() {
  const QByteArray fromEnv = qgetenv("ORLIX_FIXTURES");
  return fromEnv.isEmpty() ? QStringLiteral(ORLIX_SOURCE_DIR "/tests/fixtures")
                           : QString::fromLocal8Bit(fromEnv);
}

CommandResult runCommand(const QString& program, const QStringList& arguments, int timeoutMs,
                         const QByteArray& input) {
  QProcess process;
  process.start(program, arguments);
  CommandResult result;
  if (!process.waitForStarted(timeoutMs)) {
    result.err = QStringLiteral("cannot start ") + program;
    return result;
  }
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    result.err = QStringLiteral("timed out: ") + program;
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

CommandResult runPython(const QString& script, const QStringList& arguments) {
  return runCommand(QString::fromLatin1(kDebianPython),
                    QStringList{QStringLiteral("-c"), script} + arguments);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ScopedEnvironment::ScopedEnvironment(const char* name, const QByteArray& value)
    : name_(name), previous_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name)) {
  qputenv(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (wasSet_) {
    qputenv(name_.constData(), previous_);
  } else {
    qunsetenv(name_.constData());
  }
}

// Each run appends its argument count and its arguments, each ended by a NUL.
// Only shell built-ins, so the stub runs whatever PATH a test sets.
StubProgram::StubProgram(const QString& folder, const QString& name, const QByteArray& extraShell)
    : path_(folder + QLatin1Char('/') + name) {
  const QByteArray script =
      "#!/bin/sh\n"
      "printf '%s\\0' \"$#\" >> '" +
      (path_ + ".runs").toLocal8Bit() +
      "'\n"
      "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done >> '" +
      (path_ + ".runs").toLocal8Bit() + "'\n" + extraShell + "\n" + "code=0\n[ -r '" +
      (path_ + ".exit").toLocal8Bit() + "' ] && read code < '" + (path_ + ".exit").toLocal8Bit() +
      "'\nexit $code\n";
  writeFile(path_, script);
  QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void StubProgram::setExitCode(int code) {
  writeFile(path_ + ".exit", QByteArray::number(code));
}

QList<QStringList> StubProgram::runs() const {
  QList<QStringList> runs;
  const QList<QByteArray> fields = readFile(path_ + ".runs").split('\0');
  for (qsizetype i = 0; i + 1 < fields.size();) {
    const int count = fields[i++].toInt();
    QStringList arguments;
    for (int n = 0; n < count && i < fields.size(); ++n) arguments << QString::fromLocal8Bit(fields[i++]);
    runs << arguments;
  }
  return runs;
}

}  // namespace testsupport
