/*
 * Makes a uniquely named private folder for working copies and deletes it with its contents.
 */
#include "shell/services/working_copies.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

QString makeWorkingCopyFolder(const QString& configuredFolder) {
  const QString parent = configuredFolder.trimmed().isEmpty() ? QDir::tempPath() : configuredFolder.trimmed();
  QDir().mkpath(parent);
  QTemporaryDir folder(QDir(parent).filePath(QStringLiteral("OrlixDoc-XXXXXX")));
  if (!folder.isValid()) return QString();
  // Otherwise the folder would be deleted when `folder` goes out of scope.
  folder.setAutoRemove(false);
  QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QString path = folder.path();
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

void removeWorkingCopyFolder(const QString& folder) {
  // An empty path, the answer of a failed make, would mean the current directory to QDir and
  // delete that.
  if (folder.isEmpty()) return;
  QDir(folder).removeRecursively();
}
