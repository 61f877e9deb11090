#pragma once

// The page files' names and the lock on the counters that number them:
// the document form's page store and OrlixDocPDF's filing name a page the
// same way and wait for the counters the same way.

#include "data/contatori.h"

#include <QString>

namespace archive {

// The page-file name: the number with 8 digits, then the extension as given
// with its dot. Empty when the number is outside 1 .. 99,999,999 or the name
// would be longer than NOMEFILE's 12 characters.
QString pageFileName(qint64 number, const QString& extension);
// NOMEFILE's width.
inline constexpr int kPageNameWidth = 12;

// The counter's record lock through NETLOCK mode 1: tried every half second
// for 5 seconds with its status-bar texts.
data::RecordLocker netLockRecordLocker();

}  // namespace archive
