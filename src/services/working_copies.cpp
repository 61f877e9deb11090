#include "services/working_copies.h"

#include "platform/mail/mail_composer.h"
#include "platform/process/held_folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr char kWorkingCopyFolders[] = "OrlixDoc-*";

}  // namespace

QString makeWorkingCopyFolder(const QString& configuredFolder) {
  const QString parent = configuredFolder.trimmed().isEmpty() ? QDir::tempPath() : configuredFolder.trimmed();
  QDir().mkpath(parent);
  // What a run that crashed left here goes first; a running program's folder stays.
  process::sweepStaleFolders(parent, QString::fromLatin1(kWorkingCopyFolders));
  QTemporaryDir folder(QDir(parent).filePath(QStringLiteral("OrlixDoc-XXXXXX")));
  if (!folder.isValid()) return QString();
  QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (!process::holdFolder(folder.path())) return QString();
  folder.setAutoRemove(false);
  QString path = folder.path();
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

void removeWorkingCopyFolder(const QString& folder) {
  // The session ends: the mails' plain copies go with the working copies.
  mail::removeStagedMails();
  if (folder.isEmpty()) return;
  process::releaseFolder(folder);
  QDir(folder).removeRecursively();
}
