#include "platform/xbase/file_access.h"

#include "platform/xbase/file_handle.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/io_counts.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace xbase::files {

namespace {

constexpr unsigned kPermissionBits = 0777;

// A refusal that leaves the file as the system made it and is no failure:
// the user may not give that group, or the file system keeps no such
// attribute (a share without POSIX permissions).
bool refusedQuietly(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

Access accessOf(const struct stat& info) {
  return {static_cast<unsigned>(info.st_mode) & kPermissionBits, static_cast<unsigned>(info.st_gid)};
}

std::optional<Access> accessOf(const QString& path) {
  struct stat info;
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return accessOf(info);
}

std::optional<Access> accessOf(int fd) {
  struct stat info;
  io::noteStat(fd);
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return accessOf(info);
}

std::optional<Access> usualAccess(const QString& path) {
  const QFileInfo info(path);
  const QString table = sibling(path, QStringLiteral(".dbf"));
  if (!table.isEmpty() && QFileInfo(table).fileName().compare(info.fileName(), Qt::CaseInsensitive) != 0)
    if (const auto access = accessOf(table)) return access;
  for (const QString& other : matching(info.path(), QStringLiteral("*.dbf"))) {
    if (QFileInfo(other).completeBaseName().compare(info.completeBaseName(), Qt::CaseInsensitive) == 0)
      continue;
    if (const auto access = accessOf(info.path() + QLatin1Char('/') + other)) return access;
  }
  return std::nullopt;
}

std::optional<Access> accessToKeep(const QString& path) {
  if (const auto access = accessOf(path)) return access;
  return usualAccess(path);
}

Status giveAccess(int fd, const Access& access, const QString& path, const std::optional<Access>& made) {
  // The group first: a change of group may clear bits the mode sets.
  if ((!made || made->group != access.group) &&
      ::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(access.group)) != 0 && !refusedQuietly(errno))
    return systemError(QStringLiteral("cannot give the group to"), path);
  if ((!made || made->permissions != access.permissions) &&
      ::fchmod(fd, static_cast<mode_t>(access.permissions)) != 0 && !refusedQuietly(errno))
    return systemError(QStringLiteral("cannot give the permissions to"), path);
  return {};
}

Status giveAccess(const QString& path, const Access& access) {
  const QByteArray native = QFile::encodeName(path);
  if (::chown(native.constData(), static_cast<uid_t>(-1), static_cast<gid_t>(access.group)) != 0 &&
      !refusedQuietly(errno))
    return systemError(QStringLiteral("cannot give the group to"), path);
  if (::chmod(native.constData(), static_cast<mode_t>(access.permissions)) != 0 && !refusedQuietly(errno))
    return systemError(QStringLiteral("cannot give the permissions to"), path);
  return {};
}

}  // namespace xbase::files
