#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// Folder of the checked-in fixtures (tests/fixtures).
QString fixturesDir();

// Debian's own Python, which has the python3-dbf / dbfread / pycryptodome
// packages even when another python3 comes first on PATH.
inline constexpr const char* kDebianPython = "/usr/bin/python3";

struct CommandResult {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs a program without a shell and waits for it (up to timeoutMs).
CommandResult runCommand(const QString& program, const QStringList& arguments,
                         int timeoutMs = 60000, const QByteArray& input = {});

// Runs a Python snippet with Debian's python3; arguments reach it as sys.argv[1:].
CommandResult runPython(const QString& script, const QStringList& arguments = {});

// Writes bytes to a file, creating folders as needed; returns false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

}  // namespace testsupport
