#pragma once

// An archive folder shared by the office: every folder under it (and it)
// 0770, every file 0660, all of `owner` and the office's group, as an
// office keeps one for its users (see office_user.h). Folders are not
// setgid: a file made there takes its maker's group unless given another.

#include "support/office_user.h"

#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

inline bool shareWithOffice(const QString& root, uid_t owner = 0) {
  bool done = ::chown(QFile::encodeName(root).constData(), owner, kOfficeGroup) == 0 &&
              ::chmod(QFile::encodeName(root).constData(), 0770) == 0;
  for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
       it.hasNext();) {
    const QByteArray path = QFile::encodeName(it.next());
    done = ::chown(path.constData(), owner, kOfficeGroup) == 0 &&
           ::chmod(path.constData(), it.fileInfo().isDir() ? 0770 : 0660) == 0 && done;
  }
  return done;
}

// A file's owner, group and permission bits as "uid:gid:mode" (octal).
inline QString ownerGroupMode(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("missing");
  return QStringLiteral("%1:%2:%3").arg(info.st_uid).arg(info.st_gid).arg(info.st_mode & 07777, 0, 8);
}

// Who adds a file to an archive of whose: a user of the office under a
// strict umask to an archive of root's, root under the usual one to an
// archive of that user's (an administrator's work under sudo).
struct OfficeMaker {
  const char* who;
  OfficeUser user;
  uid_t archiveOwner;
  // What a file added then is to be: root gives the archive's owner, a
  // user keeps their own; the office's group, 0660.
  QString added() const {
    return QStringLiteral("%1:%2:660").arg(user.uid == 0 ? archiveOwner : user.uid).arg(kOfficeGroup);
  }
};
inline const OfficeMaker kOfficeMakers[] = {
    {"a user under umask 077", {kUserA.uid, kOfficeGroup, 077}, 0},
    {"root under umask 022 in a user's archive", {0, 0, 022}, kUserA.uid},
};

}  // namespace testsupport
