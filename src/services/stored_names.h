#pragma once

// File names that come out of the archive's tables (a page's NOMEFILE, an
// attached file's FILENAME1) become paths only through these functions. A
// stored name is trusted only when it is a plain base name; anything else
// (a separator, "." or "..", nothing) is treated as a missing file, so a
// damaged or forged row can neither read nor write outside its folder.

#include <QString>

// The stored name without the blanks its field pads it with; empty when the
// name is not a plain base name: empty after trimming, holding "/" or "\",
// or "." or "..".
QString plainStoredName(const QString& storedName);

// True when plainStoredName() gives a name.
bool isPlainStoredName(const QString& storedName);

// The existing file of `folder` that the stored name stands for, found
// without regard to letter case (an exact match wins); empty when the name is
// not plain or no such file exists. Only a regular file counts: a symbolic
// link (which could lead anywhere), a folder, a pipe or a device is no
// stored file, so nothing outside the folder is ever read through a name.
QString existingStoredFile(const QString& folder, const QString& storedName);

// True when `folder` holds anything of that name in any letter case (a file,
// a link, a folder): the name cannot be given to a new file.
bool storedNameTaken(const QString& folder, const QString& storedName);

// The path a stored name is written to in `folder`: the existing file of any
// letter case when there is one, else the name as stored; empty when the name
// is not plain.
QString storedFileTarget(const QString& folder, const QString& storedName);
