#pragma once

// File names of an archive are matched without regard to letter case, so an
// archive copied from another system opens as it is: "Document.dbf",
// "DOCUMENT.DBF" and "document.fpt" belong to one table. Erase and rename by
// pattern work on the folder listing directly, without a shell.

#include "platform/xbase/status.h"

#include <QString>
#include <QStringList>

namespace xbase::files {

// The entry of `folder` named `name` without regard to case; an exact match
// wins, else the first in sorted order. Empty when there is none.
QString findInFolder(const QString& folder, const QString& name);

// The path a table name stands for: a relative name lies in
// settings().defaultFolder, a name without extension gets `extension`
// (".dbf"), and an existing file of any letter case is preferred. When none
// exists the path is the name as given, to be created.
QString resolve(const QString& name, const QString& extension);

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

// Renames every file of `folder` whose base name is `fromBase` (any case,
// any extension) to `toBase` with the file's own extension: "DOCDUMMY.DBF"
// becomes "DOCUMENT.DBF". Fails, touching nothing, when a target name exists
// in any letter case.
Status renameBase(const QString& folder, const QString& fromBase, const QString& toBase);

}  // namespace xbase::files
