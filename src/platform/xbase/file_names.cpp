#include "platform/xbase/file_names.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <mutex>

namespace xbase::files {

namespace {

bool exists(const QString& path) {
  struct stat info;
  return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// Every entry of the folder but "." and "..", sorted by name. Read with the
// folder's descriptor alone: a listing through QDir or opendir() looks at
// the folder's attributes first, one round trip more on a share.
QStringList entries(const QString& folder) {
  QStringList names;
  const QByteArray native = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
  int fd;
  do fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return names;
  alignas(dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names << QFile::decodeName(entry->d_name);
    }
  }
  ::close(fd);
  names.sort();
  return names;
}

QString joined(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The last listing of each folder that a lookup read: a hint for the next
// lookup, answered only once that name is found on the disc (a name not in
// it, or gone since, lists the folder anew). On a network share a listing
// costs several round trips, a look at one name one.
std::mutex listingsMutex;
QHash<QString, QStringList> listings;
QHash<QString, std::uint64_t> listedAt;  // by folder: the listing's count
std::uint64_t listingCount = 0;

// Base name and extension split at the last dot ("a.b.dbf" -> "a.b", ".dbf").
std::pair<QString, QString> splitExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

}  // namespace

QString nameAsLastListed(const QString& folder, const QString& name) {
  return nameInListing(asLastListed(folder), name);
}

QStringList asLastListed(const QString& folder) {
  const std::lock_guard guard(listingsMutex);
  return listings.value(folder);
}

std::uint64_t listingsMade() {
  const std::lock_guard guard(listingsMutex);
  return listingCount;
}

std::uint64_t lastListedAt(const QString& folder) {
  const std::lock_guard guard(listingsMutex);
  return listedAt.value(folder);
}

// The entry as written when listed so, else the first without regard to case.
QString nameInListing(const QStringList& listing, const QString& name) {
  if (listing.contains(name)) return name;
  for (const QString& entry : listing) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
  }
  return {};
}

QStringList listedAnew(const QString& folder) {
  const QStringList listing = entries(folder);
  const std::lock_guard guard(listingsMutex);
  listings.insert(folder, listing);
  listedAt.insert(folder, ++listingCount);
  return listing;
}

namespace {

// `name`'s entry in a fresh listing of the folder, kept for the next lookups.
QString nameListedAnew(const QString& folder, const QString& name) {
  return nameInListing(listedAnew(folder), name);
}

}  // namespace

QString findInFolder(const QString& folder, const QString& name) {
  // The name as listed first: an archive copied from another system writes
  // its names in any case, and the name as asked would be one look in vain.
  const QString hint = nameAsLastListed(folder, name);
  if (!hint.isEmpty() && exists(joined(folder, hint))) return hint;
  if (hint != name && exists(joined(folder, name))) return name;
  return nameListedAnew(folder, name);
}

QString likelyPath(const QString& path) {
  const QFileInfo info(path);
  const QString hint = nameAsLastListed(info.path(), info.fileName());
  return hint.isEmpty() ? path : joined(info.path(), hint);
}

QString pathListedAnew(const QString& path) {
  const QFileInfo info(path);
  const QString found = nameListedAnew(info.path(), info.fileName());
  return found.isEmpty() ? QString() : joined(info.path(), found);
}

QString resolveAsGiven(const QString& name, const QString& extension) {
  QString path = name;
  if (QFileInfo(path).isRelative() && !settings().defaultFolder.isEmpty()) {
    path = joined(settings().defaultFolder, path);
  }
  const QFileInfo info(path);
  QString fileName = info.fileName();
  if (!fileName.contains(QLatin1Char('.'))) fileName += extension;
  return joined(info.path(), fileName);
}

QString resolve(const QString& name, const QString& extension) {
  const QFileInfo info(resolveAsGiven(name, extension));
  const QString folder = info.path();
  const QString found = findInFolder(folder, info.fileName());
  return joined(folder, found.isEmpty() ? info.fileName() : found);
}

QString sibling(const QString& path, const QString& extension) {
  const QFileInfo info(path);
  const QString found = findInFolder(info.path(), splitExtension(info.fileName()).first + extension);
  return found.isEmpty() ? QString() : joined(info.path(), found);
}

QString siblingToCreate(const QString& path, const QString& extension) {
  const QFileInfo info(path);
  const auto [base, ownExtension] = splitExtension(info.fileName());
  const bool upper = !ownExtension.isEmpty() && ownExtension == ownExtension.toUpper();
  return joined(info.path(), base + (upper ? extension.toUpper() : extension.toLower()));
}

QStringList matching(const QString& folder, const QString& pattern) {
  const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
  QStringList found;
  for (const QString& entry : entries(folder)) {
    if (wildcard.match(entry).hasMatch()) found << entry;
  }
  return found;
}

Status erase(const QString& folder, const QString& pattern) {
  for (const QString& entry : matching(folder, pattern)) {
    const QString path = joined(folder, entry);
    fileChangeCheckpoint("file: erased");
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
      const int error = errno;
      return Status(StatusCode::IoError, QStringLiteral("cannot erase %1").arg(path),
                    FileFailure{FileStep::Erase, path, {}, error, {}});
    }
  }
  return {};
}

Status eraseFile(const QString& path) {
  fileChangeCheckpoint("file: erased");
  if (const int error = fileCallFailure("file: erased", path)) return systemError(FileStep::Erase, path, error);
  if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
    return systemError(FileStep::Erase, path);
  return {};
}

Status renameFile(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  fileChangeCheckpoint("file: renamed");
  if (const int error = fileCallFailure("file: renamed", from))
    return systemError(FileStep::Rename, from, error, to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return systemError(FileStep::Rename, from, errno, to);
  // A file system that cannot be asked to keep the target (a share): a
  // look at it first.
  struct stat info;
  if (::lstat(target.constData(), &info) == 0) return systemError(FileStep::Rename, from, EEXIST, to);
  if (::rename(source.constData(), target.constData()) != 0) return systemError(FileStep::Rename, from, errno, to);
  return {};
}

Status renameBase(const QString& folder, const QString& fromBase, const QString& toBase) {
  QList<std::pair<QString, QString>> moves;
  for (const QString& entry : entries(folder)) {
    const auto [base, extension] = splitExtension(entry);
    if (base.compare(fromBase, Qt::CaseInsensitive) != 0) continue;
    const QString target = toBase + extension;
    const QString clash = findInFolder(folder, target);
    if (!clash.isEmpty() && clash != entry) {
      return Status(StatusCode::InvalidArgument, QStringLiteral("%1 exists").arg(joined(folder, clash)));
    }
    moves.append({entry, target});
  }
  for (const auto& [from, to] : moves) {
    fileChangeCheckpoint("file: renamed");
    if (!QFile::rename(joined(folder, from), joined(folder, to))) {
      const int error = errno;
      return Status(StatusCode::IoError, QStringLiteral("cannot rename %1 to %2").arg(from, to),
                    FileFailure{FileStep::Rename, joined(folder, from), joined(folder, to), error, {}});
    }
  }
  return {};
}

}  // namespace xbase::files
