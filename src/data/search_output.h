#pragma once

// The temporary output of a word search (see SEARCHSERVER::S_TMPINDEXCREATE
// and S_TMPDATABASE): the bags that receive the hits and the table they are
// copied into, their names, their holds and their removal.

#include "platform/xbase/file_handle.h"
#include "platform/xbase/locks.h"

#include <QString>

namespace data {

// A temporary bag's holder keeps a shared lock on this byte of the bag file
// while the bag lives; a sweep erases only bags it can lock exclusively.
// The CDX's own index lock is the byte below it.
inline constexpr std::int64_t kTmpBagHoldOffset = 0x7FFFFFFF;

// A temporary bag of this process, held while it lives.
struct TmpBagHold {
  QString stem;
  xbase::FileHandle handle;
  xbase::locks::HeldLock hold;
};

// Numbers of this process's temporary files: the process id, then a counter.
QString nextTmpNumber();
// Erases a table and its memo file.
void eraseWithMemo(const QString& dbf);

}  // namespace data
