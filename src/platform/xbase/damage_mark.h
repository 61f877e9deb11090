#pragma once

// The mark of a damaged index file: an empty file beside it, named after it
// with ".damaged" added ("dOCUMENT.CDX.damaged"). A reader whose walk, seek
// or scope met damage in an order leaves it, so that every later opener,
// here or on another station, knows the orders out of step until the index
// rebuild of that file commits and takes the mark away. The index file
// itself is never touched: other programs read it as before, and the mark
// is no name they look for.
//
// An opener learns of a mark without a look of its own: from the marks
// this process made or took away, else from the last listing of the folder
// (files::listedAnew), which the program's start-up makes once.

#include "platform/xbase/file_access.h"
#include "platform/xbase/status.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace xbase::damage {

// The mark's path for the index file at `indexPath`: one file has one
// mark, whatever letter case it is named in. Spelt as a mark of it already
// is (made here, or in the folder's last listing), else as the last listing
// spells the file, else as given; nothing is looked at on the disc.
QString markPath(const QString& indexPath);
// Whether the index file at `indexPath` is marked damaged, as far as this
// process knows (see above): nothing is looked at on the disc.
bool marked(const QString& indexPath);
// The name of the file that a folder's entry marks ("dOCUMENT.CDX" for
// "dOCUMENT.CDX.damaged", any letter case); empty when the entry is no mark.
QString markedName(const QString& entry);
// Whether `listing` (a folder's entries) holds the mark of `indexName`, in
// any letter case.
bool markedIn(const QStringList& listing, const QString& indexName);
// The files of `folder` marked damaged, as far as this process knows (see
// above): the marks of its last listing and those made here since, less
// those taken away here. Each by its name as listed (the mark's name less
// ".damaged" when the listing lacks the file itself).
QStringList markedFiles(const QString& folder);
// Leaves the mark beside the index file, at markPath(), with `access`, else
// with the access the index file has or would take (files::accessToKeep:
// one look). A mark already there, whoever of the office left it, is made:
// it is never opened again, and the answer is false; true when this call
// made it. A mark is made with its owner where this user may give it.
Result<bool> mark(const QString& indexPath, const std::optional<files::Access>& access = std::nullopt);
// Takes the mark away, in any letter case; none there is no error. Any user
// who may write the folder may take away a mark another left.
Status unmark(const QString& indexPath);

}  // namespace xbase::damage
