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

#include "platform/xbase/status.h"

#include <QString>
#include <QStringList>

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
// Leaves the mark beside the index file, at markPath(); one already there
// stays.
Status mark(const QString& indexPath);
// Takes the mark away, in any letter case; none there is no error.
Status unmark(const QString& indexPath);

}  // namespace xbase::damage
