/*
 * Picks the candidate files of a folder and judges whether one is written to its end.
 * CompletionCheck asks the kernel for a read lease first and otherwise compares size and
 * modification time with an earlier look kept in looks_. That fallback needs repeated check()
 * calls on the same object, with the path spelled the same way.
 */
#include "platform/watch/folder_files.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace watch {

namespace {

void ignoreLeaseBreak(int) {}

// A handler, not SIG_IGN: an ignored signal would stay ignored in the
// programs this one starts, a handler goes back to the default on exec.
void handleLeaseBreaks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    // A handler the program installed, or a signal it chose to ignore, is left alone.
    if (::sigaction(SIGIO, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = ignoreLeaseBreak;
    // System calls the signal interrupts are resumed where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGIO, &action, nullptr);
  });
}

qint64 modifiedNs(const struct stat& status) {
  return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

}  // namespace

QList<FolderFile> firstFiles(const QString& folder, const QStringList& extensions,
                             const QSet<QString>& setAside) {
  const QFileInfoList listing = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                                                           QDir::Name | QDir::IgnoreCase);
  QList<FolderFile> found;
  // The extensions lead, so the answer follows their order: for TIF, PDF and the files b.pdf,
  // A.pdf, c.tif it is c.tif, then A.pdf.
  for (const QString& extension : extensions) {
    for (const QFileInfo& file : listing) {
      // Built from the folder as given; paths set aside must be spelled the same to match.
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
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a pipe of that name from blocking the
  // open.
  const int descriptor = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (descriptor < 0) {
    if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
      forget(path);
      return FileState::Gone;
    }
    // A regular file that cannot be opened is judged by its steadiness, so Complete does not
    // promise that it can be read.
    return steady(path, status.st_size, modifiedNs(status));
  }
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    forget(path);
    return FileState::Gone;
  }
  if (useLeases_) handleLeaseBreaks();
  if (useLeases_ && ::fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) {
    // A writer that opened the file meanwhile is breaking the lease.
    const bool broken = ::fcntl(descriptor, F_GETLEASE) != F_RDLCK;
    ::fcntl(descriptor, F_SETLEASE, F_UNLCK);
    ::close(descriptor);
    forget(path);
    return broken ? FileState::Busy : FileState::Complete;
  }
  // Read before close(), which may change errno.
  const int error = useLeases_ ? errno : 0;
  ::close(descriptor);
  if (error == EAGAIN) return FileState::Busy;  // open for writing somewhere
  return steady(path, status.st_size, modifiedNs(status));
}

FileState CompletionCheck::steady(const QString& path, qint64 size, qint64 modifiedNs) {
  const QDateTime now = clock_();
  const auto previous = looks_.constFind(path);
  if (previous != looks_.constEnd() && previous->size == size && previous->modifiedNs == modifiedNs) {
    // With 5000 ms and looks every 300 ms from 0, the look at 4800 is Busy and the one at 5100
    // Complete; a change seen at 3000 moves that to 8100.
    if (previous->at.msecsTo(now) >= steadyMs_) {
      forget(path);
      return FileState::Complete;
    }
    return FileState::Busy;  // the same so far; keep the first look's time
  }
  looks_.insert(path, {size, modifiedNs, now});
  return FileState::Busy;
}

}  // namespace watch
