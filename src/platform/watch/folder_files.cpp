#include "platform/watch/folder_files.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace watch {

QList<FolderFile> firstFiles(const QString& folder, const QStringList& extensions,
                             const QSet<QString>& setAside) {
  const QFileInfoList listing = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                                                           QDir::Name | QDir::IgnoreCase);
  QList<FolderFile> found;
  for (const QString& extension : extensions) {
    for (const QFileInfo& file : listing) {
      const QString path = QDir(folder).filePath(file.fileName());
      if (file.isSymLink() || setAside.contains(path)) continue;
      if (!file.fileName().endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive)) continue;
      found.append({extension, file.fileName(), path});
      break;
    }
  }
  return found;
}

FileState CompletionCheck::check(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int descriptor = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (descriptor < 0) {
    if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
      forget(path);
      return FileState::Gone;
    }
    return steady(path, status.st_size, qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec);
  }
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    forget(path);
    return FileState::Gone;
  }
  if (useLeases_ && ::fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(descriptor, F_SETLEASE, F_UNLCK);
    ::close(descriptor);
    forget(path);
    return FileState::Complete;
  }
  const int error = useLeases_ ? errno : 0;
  ::close(descriptor);
  if (error == EAGAIN) return FileState::Busy;  // open for writing somewhere
  return steady(path, status.st_size, qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec);
}

FileState CompletionCheck::steady(const QString& path, qint64 size, qint64 modifiedNs) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const auto previous = looks_.constFind(path);
  if (previous != looks_.constEnd() && previous->size == size && previous->modifiedNs == modifiedNs) {
    if (previous->at.msecsTo(now) >= kSteadyMs) {
      forget(path);
      return FileState::Complete;
    }
    return FileState::Busy;  // the same so far; keep the first look's time
  }
  looks_.insert(path, {size, modifiedNs, now});
  return FileState::Busy;
}

}  // namespace watch
