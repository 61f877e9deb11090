#include "platform/process/file_users.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

namespace process {

namespace {

// The names a file may go by in a process: as given made absolute, and
// with its links resolved; a file URL of either on a command line.
struct Names {
  QString absolute, canonical;
  bool named(const QString& text) const { return text == absolute || (!canonical.isEmpty() && text == canonical); }
};

// Marks in `found` the files one of the command line's arguments (NUL-separated) names.
void namedOn(const QByteArray& commandLine, const QList<Names>& files, QList<bool>& found) {
  for (const QByteArray& argument : commandLine.split('\0')) {
    if (argument.isEmpty()) continue;
    QString text = QFile::decodeName(argument);
    if (text.startsWith(QLatin1String("file:"))) text = QUrl(text).toLocalFile();
    for (qsizetype i = 0; i < files.size(); ++i)
      if (files[i].named(text)) found[i] = true;
  }
}

// Marks in `found` the files one of the process's open descriptors leads to.
void openIn(const QString& process, const QList<Names>& files, QList<bool>& found) {
  const QDir descriptors(process + QStringLiteral("/fd"));
  for (const QString& fd : descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    const QString target = QFile::symLinkTarget(descriptors.filePath(fd));
    for (qsizetype i = 0; i < files.size(); ++i)
      if (files[i].named(target)) found[i] = true;
  }
}

}  // namespace

QStringList filesInUse(const QStringList& paths) {
  QList<Names> files;
  for (const QString& path : paths) files.append({QFileInfo(path).absoluteFilePath(), QFileInfo(path).canonicalFilePath()});
  QList<bool> found(paths.size(), false);
  const QString self = QString::number(::getpid());
  const QDir processes(QStringLiteral("/proc"));
  for (const QString& pid : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (paths.isEmpty() || pid == self || pid.front() < u'0' || pid.front() > u'9') continue;
    const QString process = processes.filePath(pid);
    QFile commandLine(process + QStringLiteral("/cmdline"));
    if (commandLine.open(QIODevice::ReadOnly)) namedOn(commandLine.readAll(), files, found);
    openIn(process, files, found);
  }
  QStringList inUse;
  for (qsizetype i = 0; i < paths.size(); ++i)
    if (found[i]) inUse << paths[i];
  return inUse;
}

}  // namespace process
