#pragma once

// File names of an archive are matched without regard to letter case, so an
// archive copied from another system opens as it is: "Document.dbf",
// "DOCUMENT.DBF" and "document.fpt" belong to one table. Erase and rename by
// pattern work on the folder listing directly, without a shell.

#include "platform/xbase/status.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace xbase::files {

// The entry of `folder` named `name` without regard to case; an exact match
// wins, else the first in sorted order. Empty when there is none.
QString findInFolder(const QString& folder, const QString& name);

// For a caller about to open the file, where the open is the look: the
// path of `path`'s file as the folder was last listed (else as asked),
// with nothing looked at on the disc. On a share a look at a name and the
// open after it are two round trips, the open alone one.
QString likelyPath(const QString& path);
// The path of `path`'s file from a fresh listing of its folder, any letter
// case; empty when there is none. For an open of likelyPath() that found
// no file.
QString pathListedAnew(const QString& path);
// A fresh listing of `folder`, kept as pathListedAnew() keeps its own, and
// the entry of a listing named `name` in any letter case (empty when none).
QStringList listedAnew(const QString& folder);
QString nameInListing(const QStringList& listing, const QString& name);
// `name`'s entry in the last listing of `folder` that this process made,
// nothing looked at on the disc; empty when it is not there or the folder
// was not listed.
QString nameAsLastListed(const QString& folder, const QString& name);
// That listing whole; empty when the folder was not listed.
QStringList asLastListed(const QString& folder);
// The listings this process has made so far, counted; and the count at
// which `folder` was last listed (0 when never): what was learned of a
// folder since its last listing stands over that listing until the next.
std::uint64_t listingsMade();
std::uint64_t lastListedAt(const QString& folder);

// Opens `path`'s file in any letter case through `open` (a callable taking
// the path and answering a Status or Result whose code is NotFound when no
// such file is there): under its likely name first, and only when that
// finds none under the name a fresh listing gives. A file in no case
// answers the first NotFound.
inline const Status& statusOf(const Status& status) {
  return status;
}
template <typename T>
Status statusOf(const Result<T>& result) {
  return result.status();
}
template <typename Open>
auto openInAnyCase(const QString& path, Open&& open) -> decltype(open(path)) {
  const QString likely = likelyPath(path);
  auto opened = open(likely);
  if (opened.ok() || statusOf(opened).code() != StatusCode::NotFound) return opened;
  const QString listed = pathListedAnew(path);
  if (listed.isEmpty() || listed == likely) return opened;
  return open(listed);
}

// The path a table name stands for: a relative name lies in
// settings().defaultFolder, a name without extension gets `extension`
// (".dbf"), and an existing file of any letter case is preferred. When none
// exists the path is the name as given, to be created.
QString resolve(const QString& name, const QString& extension);
// The same without a look at the disc: the name in its folder with its
// extension, letter case as given. For openInAnyCase.
QString resolveAsGiven(const QString& name, const QString& extension);

// The file beside `path` with the same base name and `extension` (".fpt",
// ".cdx"), in any letter case; empty when there is none.
QString sibling(const QString& path, const QString& extension);
// The same, as it would be created: `path`'s base name with `extension` in
// the letter case of `path`'s own extension.
QString siblingToCreate(const QString& path, const QString& extension);

// Entries of `folder` matching a wildcard pattern (`*`, `?`) without regard
// to case, sorted.
QStringList matching(const QString& folder, const QString& pattern);

// Erases every file of `folder` that matches `pattern` ("DOCUMENT.*").
Status erase(const QString& folder, const QString& pattern);

// Erases the file `path`; one that is not there counts as erased. A
// failure tells the file and the system's reason.
Status eraseFile(const QString& path);

// Renames the file `from` to `to`, which must be free: a file there is
// never replaced (the failure's error number is then EEXIST). A failure
// tells both names and the system's reason.
Status renameFile(const QString& from, const QString& to);

// Renames every file of `folder` whose base name is `fromBase` (any case,
// any extension) to `toBase` with the file's own extension: "DOCDUMMY.DBF"
// becomes "DOCUMENT.DBF". Fails, touching nothing, when a target name exists
// in any letter case.
Status renameBase(const QString& folder, const QString& fromBase, const QString& toBase);

}  // namespace xbase::files
