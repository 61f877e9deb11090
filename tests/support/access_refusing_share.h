#pragma once

// A share that refuses every change of owner, group or permission bits,
// each with one error number, while an AccessRefusingShare lives: sshfs
// answers a server's refusal with EACCES, servers with ACLs do the same,
// shares without POSIX permissions answer ENOSYS, EINVAL or EOPNOTSUPP.
// The files keep the access the share made them with. kRefusals lists the
// answers a test runs its operation under, one case each.

#include "platform/xbase/checkpoint.h"
#include "support/office_user.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

namespace testsupport {

struct AccessRefusal {
  const char* name;
  int error;
};
inline constexpr AccessRefusal kAccessRefusals[] = {
    {"EACCES", EACCES}, {"ENOSYS", ENOSYS}, {"EINVAL", EINVAL}};

class AccessRefusingShare {
 public:
  // Files are made under umask 022 meanwhile, as a share makes them 0644.
  explicit AccessRefusingShare(int error) : umask_(::umask(022)) {
    error_ = error;
    refused_ = 0;
    xbase::setFileCallFailure(&answer);
  }
  ~AccessRefusingShare() {
    xbase::setFileCallFailure(nullptr);
    ::umask(umask_);
  }
  AccessRefusingShare(const AccessRefusingShare&) = delete;
  AccessRefusingShare& operator=(const AccessRefusingShare&) = delete;

  // The changes refused so far: none means the operation asked for none,
  // and the case proves nothing.
  int refused() const { return refused_; }

 private:
  mode_t umask_;
  static int answer(const char* call, const QString&) {
    if (std::string_view(call) != "file: owner or group given" &&
        std::string_view(call) != "file: permissions given")
      return 0;
    ++refused_;
    return error_;
  }
  static inline std::atomic<int> error_{0};
  static inline std::atomic<int> refused_{0};
};

// Gives every file directly in `folder` 0660, and the office's group where
// this process may give it: an access no file this process makes under
// umask 022 is made with, so that each file the archive makes asks for a
// change of access.
inline bool giveFilesTheOfficesAccess(const QString& folder) {
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files)) {
    const QByteArray file = QFile::encodeName(dir.filePath(name));
    if (officeUsersAvailable() && ::chown(file.constData(), static_cast<uid_t>(-1), kOfficeGroup) != 0)
      return false;
    if (::chmod(file.constData(), 0660) != 0) return false;
  }
  return true;
}

}  // namespace testsupport
