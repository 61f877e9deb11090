#pragma once

// What a record window's save does, under the record's lock, about what
// another station did since the window read the record (data/record_since_read.h):
// a record as read is written; one deleted meanwhile is told and nothing is
// written; one changed meanwhile is told with the question whether to
// overwrite (only the fields changed here are written) or to read it again.

#include "data/record_since_read.h"

enum class SaveOverRead {
  Write,      // as read, or the user chose to overwrite
  ReadAgain,  // changed elsewhere and the user chose to read it again: nothing written
  Deleted,    // deleted elsewhere, told: nothing written
};

SaveOverRead askSaveOverRead(const data::SinceRead& since, const data::RecordNaming& record);
