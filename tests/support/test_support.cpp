#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace testsupport {

QString fixturesDir() {
  const QByteArray fromEnv = qgetenv("ORLIX_FIXTURES");
  return fromEnv.isEmpty() ? QStringLiteral(ORLIX_SOURCE_DIR "/tests/fixtures") : QString::fromLocal8Bit(fromEnv);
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
  return runCommand(QString::fromLatin1(kDebianPython), QStringList{QStringLiteral("-c"), script} + arguments);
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

}  // namespace testsupport
