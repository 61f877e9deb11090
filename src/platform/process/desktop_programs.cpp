#include "platform/process/desktop_programs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

namespace process {

namespace {

// The entry xdg-mime names for the type, whether it can run or not.
QString xdgMimeEntry(const QString& mimeType) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (program.isEmpty()) return {};
  QProcess query;
  query.start(program, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
  if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
    return {};
  return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

// The entry xdg-mime names for the type, when it can run.
QString xdgMimeDefault(const QString& mimeType) {
  const QString entry = xdgMimeEntry(mimeType);
  return desktopEntryRuns(entry) ? entry : QString();
}

DesktopProgramLookup& lookup() {
  static DesktopProgramLookup programFor = xdgMimeDefault;
  return programFor;
}

// Whether the lookup is xdg-mime's, not one a test put in its place.
bool& lookupIsXdgMime() {
  static bool xdgMime = true;
  return xdgMime;
}

// The entry's file in one applications folder: its name as it stands, or
// with its dashes read as subfolders ("vendor-app.desktop" in "vendor/").
QString entryFile(const QString& folder, const QString& name) {
  QString candidate = name;
  for (;;) {
    const QFileInfo file(QDir(folder).filePath(candidate));
    if (file.isFile() && file.isReadable()) return file.filePath();
    const qsizetype dash = candidate.indexOf(QLatin1Char('-'));
    if (dash < 0) return {};
    candidate[dash] = QLatin1Char('/');
  }
}

// The "Desktop Entry" group's keys of an entry file.
QHash<QString, QString> entryKeys(const QString& path) {
  QHash<QString, QString> keys;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  bool inEntry = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (!inEntry || line.startsWith(QLatin1Char('#')) || equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    if (!keys.contains(key)) keys.insert(key, line.mid(equals + 1).trimmed());
  }
  return keys;
}

// The program of an Exec line: its first word, quoted or not.
QString firstWord(const QString& exec) {
  if (exec.startsWith(QLatin1Char('"'))) {
    const qsizetype end = exec.indexOf(QLatin1Char('"'), 1);
    return end < 0 ? QString() : exec.mid(1, end - 1);
  }
  return exec.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

bool programRuns(const QString& program) {
  if (program.isEmpty()) return false;
  if (QDir::isAbsolutePath(program)) {
    const QFileInfo file(program);
    return file.isFile() && file.isExecutable();
  }
  return !QStandardPaths::findExecutable(program).isEmpty();
}

// The terminal xdg-open starts a program of a Terminal=true entry in: the
// program $TERMINAL names (its first word), else x-terminal-emulator. The
// desktop's opener is started in a session of its own, with no terminal of
// its own to run the program in.
bool terminalInstalled() {
  const QString named = qEnvironmentVariable("TERMINAL").trimmed();
  return programRuns(named.isEmpty() ? QStringLiteral("x-terminal-emulator") : firstWord(named));
}

// The type a file (by its contents, else its name) or a web address (by
// its scheme) is looked up under.
QString typeOf(const QUrl& address) {
  if (address.isLocalFile()) return QMimeDatabase().mimeTypeForFile(address.toLocalFile()).name();
  return QStringLiteral("x-scheme-handler/") + address.scheme().toLower();
}

enum class EntryState { Runs, CannotRun, WantsTerminal };

EntryState entryState(const QString& entryName) {
  if (entryName.isEmpty() || !entryName.endsWith(QLatin1String(".desktop")) || entryName.contains(u'/'))
    return EntryState::CannotRun;
  // The first folder that has the entry decides, the user's before the system's.
  for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
    const QString path = entryFile(folder, entryName);
    if (path.isEmpty()) continue;
    const QHash<QString, QString> keys = entryKeys(path);
    if (keys.value(QStringLiteral("Hidden")) == u"true") return EntryState::CannotRun;
    const QString tryExec = keys.value(QStringLiteral("TryExec"));
    if (!tryExec.isEmpty() && !programRuns(tryExec)) return EntryState::CannotRun;
    const QString exec = keys.value(QStringLiteral("Exec"));
    if (exec.isEmpty())
      return keys.value(QStringLiteral("DBusActivatable")) == u"true" ? EntryState::Runs : EntryState::CannotRun;
    if (!programRuns(firstWord(exec))) return EntryState::CannotRun;
    if (keys.value(QStringLiteral("Terminal")) == u"true" && !terminalInstalled()) return EntryState::WantsTerminal;
    return EntryState::Runs;
  }
  return EntryState::CannotRun;
}

}  // namespace

void setDesktopProgramLookup(DesktopProgramLookup programFor) {
  lookupIsXdgMime() = !programFor;
  lookup() = programFor ? std::move(programFor) : xdgMimeDefault;
}

QString desktopProgramFor(const QString& mimeType) {
  return lookup()(mimeType);
}

QString desktopProgramForFile(const QString& path) {
  return desktopProgramFor(QMimeDatabase().mimeTypeForFile(path).name());
}

QString desktopProgramForAddress(const QUrl& address) {
  return desktopProgramFor(typeOf(address));
}

bool noProgramByName(const QString& path) {
  const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QFileInfo(path).fileName());
  return !types.isEmpty() && desktopProgramFor(types.first().name()).isEmpty();
}

bool desktopEntryRuns(const QString& entryName) {
  return entryState(entryName) == EntryState::Runs;
}

bool wantsMissingTerminal(const QString& mimeType) {
  return lookupIsXdgMime() && entryState(xdgMimeEntry(mimeType)) == EntryState::WantsTerminal;
}

bool wantsMissingTerminalFor(const QUrl& address) {
  return wantsMissingTerminal(typeOf(address));
}

}  // namespace process
