#include "platform/process/held_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace process {

namespace {

// The open markers of the folders this process holds, by folder.
QHash<QString, int>& heldMarkers() {
  // Never destroyed: a program's last steps may still let folders go.
  static auto* markers = new QHash<QString, int>;
  return *markers;
}

QString key(const QString& folder) {
  return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString markerOf(const QString& folder) {
  return QDir(folder).filePath(QString::fromLatin1(kHolderMarker));
}

// The marker's open descriptor, or -1; never through a symbolic link.
int openMarker(const QString& folder) {
  const QByteArray path = QFile::encodeName(markerOf(folder));
  return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace

bool holdFolder(const QString& folder) {
  QHash<QString, int>& markers = heldMarkers();
  if (markers.contains(key(folder))) return true;
  // Made and locked under a name of its own, then put in place: a sweeper
  // never sees the marker unlocked while this process holds the folder.
  const QByteArray partial = QFile::encodeName(markerOf(folder) + QStringLiteral(".%1").arg(::getpid()));
  const int fd = ::open(partial.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::rename(partial.constData(), QFile::encodeName(markerOf(folder)).constData()) != 0) {
    ::unlink(partial.constData());
    ::close(fd);
    return false;
  }
  markers.insert(key(folder), fd);
  return true;
}

void releaseFolder(const QString& folder) {
  if (const int fd = heldMarkers().take(key(folder)); fd > 0) ::close(fd);
}

bool isHeld(const QString& folder) {
  if (heldMarkers().contains(key(folder))) return true;
  const int fd = openMarker(folder);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // closing gives a lock just taken up again
  return !free;
}

bool emptyFolder(const QString& folder) {
  bool all = true;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (entry.fileName() == QLatin1String(kHolderMarker)) continue;  // the hold stays as it is
    // A link goes itself; what it points at is never touched.
    if (entry.isDir() && !entry.isSymLink())
      all = QDir(entry.absoluteFilePath()).removeRecursively() && all;
    else
      all = QFile::remove(entry.absoluteFilePath()) && all;
  }
  return all;
}

int sweepStaleFolders(const QString& parent, const QString& pattern) {
  int removed = 0;
  const QFileInfoList folders = QDir(parent).entryInfoList(
      {pattern}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QFileInfo& folder : folders) {
    const QString path = folder.absoluteFilePath();
    // Only a folder that carries our marker and that nobody holds is stale:
    // one without a marker is not known to be ours.
    if (!QFileInfo(markerOf(path)).isFile() || isHeld(path)) continue;
    if (QDir(path).removeRecursively()) ++removed;
  }
  return removed;
}

}  // namespace process
