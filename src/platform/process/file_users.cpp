#include "platform/process/file_users.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

namespace process {

namespace {

// The names a file may go by in a process, as the system spells them: as
// given made absolute, and with its links resolved.
struct Names {
  QByteArray absolute, canonical;
  bool named(const QByteArray& name) const {
    return name == absolute || (!canonical.isEmpty() && name == canonical);
  }
};

// Marks in `found` the files a name (a path, or a file URL) names.
void mark(const QByteArray& name, const QList<Names>& files, QList<bool>& found) {
  const QByteArray path =
      name.startsWith("file:") ? QFile::encodeName(QUrl(QString::fromUtf8(name)).toLocalFile()) : name;
  for (qsizetype i = 0; i < files.size(); ++i)
    if (files[i].named(path)) found[i] = true;
}

// The whole of a small file under an open folder; empty when unreadable.
QByteArray readAllAt(int folder, const char* name) {
  QByteArray all;
  const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return all;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, got);
  ::close(fd);
  return all;
}

// Marks the files the process (its folder under /proc) names on its
// command line or has open.
void lookAtProcess(int process, const QList<Names>& files, QList<bool>& found) {
  for (const QByteArray& argument : readAllAt(process, "cmdline").split('\0'))
    if (!argument.isEmpty()) mark(argument, files, found);
  const int descriptors = ::openat(process, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptors < 0) return;
  DIR* listing = ::fdopendir(descriptors);
  if (!listing) {
    ::close(descriptors);
    return;
  }
  char target[PATH_MAX];
  while (const dirent* entry = ::readdir(listing)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    const ssize_t length = ::readlinkat(descriptors, entry->d_name, target, sizeof target);
    if (length > 0 && target[0] == '/') mark(QByteArray(target, length), files, found);
  }
  ::closedir(listing);
}

}  // namespace

QStringList filesInUse(const QStringList& paths) {
  if (paths.isEmpty()) return {};
  QList<Names> files;
  for (const QString& path : paths)
    files.append({QFile::encodeName(QFileInfo(path).absoluteFilePath()),
                  QFile::encodeName(QFileInfo(path).canonicalFilePath())});
  QList<bool> found(paths.size(), false);
  DIR* processes = ::opendir("/proc");
  // Not known: every one is taken as in use, so that none is erased under a program.
  if (!processes) return paths;
  const uid_t user = ::getuid();
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(processes)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])) || std::atoi(entry->d_name) == self) continue;
    const int process = ::openat(::dirfd(processes), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (process < 0) continue;
    // Only this user's programs: the desktop starts a file's program as the user.
    struct stat owner;
    if (::fstat(process, &owner) == 0 && owner.st_uid == user) lookAtProcess(process, files, found);
    ::close(process);
  }
  ::closedir(processes);
  QStringList inUse;
  for (qsizetype i = 0; i < paths.size(); ++i)
    if (found[i]) inUse << paths[i];
  return inUse;
}

}  // namespace process
