#pragma once

// Who of the office may open a file of the archive: its permission bits and
// its group. A file made in place of another (a table packed into a new
// file, an index made anew, a table rebuilt to a new structure) takes the
// access of the one it replaces, whoever of the office makes it: made with
// the maker's umask and group, it could shut out every other station.

#include "platform/xbase/status.h"

#include <QString>

#include <sys/stat.h>

#include <optional>

namespace xbase::files {

struct Access {
  unsigned permissions = 0;  // the permission bits (0666, 0660, ...)
  unsigned group = 0;
};

// The access of the file at `path` (one look), or of the open file `fd`;
// nullopt when there is none.
std::optional<Access> accessOf(const QString& path);
std::optional<Access> accessOf(int fd);
// The access a look at a file found.
Access accessOf(const struct stat& info);

// The access a file made at `path` with none before it takes: that of its
// table (the data file of the same base name, in any letter case, when
// `path` is not that file), else that of the folder's first table of
// another base name. nullopt in a folder without other tables: it keeps
// the access it was made with.
std::optional<Access> usualAccess(const QString& path);

// accessOf(path), else usualAccess(path): what a file about to be made in
// place of `path` is to take.
std::optional<Access> accessToKeep(const QString& path);

// Gives the open file `fd` (made by this process at `path`) the access: the
// group first, where this user may give it (a group the user is no member
// of is refused and the file keeps the user's), then the permission bits.
// A file system that keeps no permissions may refuse both: no failure. Two
// calls, whatever the file's size; with `made`, the access the file was
// made with, only what differs from it is given (none, one or two calls).
Status giveAccess(int fd, const Access& access, const QString& path,
                  const std::optional<Access>& made = std::nullopt);
// The same by the file's name, for a file that another layer made.
Status giveAccess(const QString& path, const Access& access);

}  // namespace xbase::files
