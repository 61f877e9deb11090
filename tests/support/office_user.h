#pragma once

// Another user of the office, in a process of its own: a forked child that
// drops to another uid, one group and its umask before it runs `body`, as a
// colleague's station on the same shared folder would. Tests that check who
// of the office may open, mend or change a file run one step as each user.
// Only root can give a child another uid: officeUsersAvailable() tells, and
// such a test skips where it is false.

#include "support/child_process.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

struct OfficeUser {
  uid_t uid;
  gid_t group;
  mode_t umask = 022;
};

// Two users of one office group, and a group neither belongs to.
inline constexpr gid_t kOfficeGroup = 4242;
inline constexpr gid_t kOtherGroup = 4343;
inline constexpr OfficeUser kUserA{4201, kOfficeGroup};
inline constexpr OfficeUser kUserB{4202, kOfficeGroup};

inline bool officeUsersAvailable() { return ::geteuid() == 0; }

// Drops this process to `user` (its group as the only one); false when it
// could not.
inline bool becomeOfficeUser(const OfficeUser& user) {
  const gid_t groups[] = {user.group};
  if (::setgroups(1, groups) != 0 || ::setresgid(user.group, user.group, user.group) != 0 ||
      ::setresuid(user.uid, user.uid, user.uid) != 0)
    return false;
  ::umask(user.umask);
  return true;
}

// Runs `body` as `user` in a forked process and answers its exit code
// (-1 when it did not end normally, 125 when it could not become the user).
inline int runAsOfficeUser(const OfficeUser& user, const std::function<int()>& body) {
  Child child([&](Child&) { return becomeOfficeUser(user) ? body() : 125; });
  return child.wait();
}

}  // namespace testsupport
