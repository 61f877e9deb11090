#pragma once

// The shared lookup work areas of an open archive, the small lookups by key
// that read them, the access-log writer and the document permission check.

#include "data/category_lists.h"
#include "platform/xbase/file_stamp.h"

#include <QString>

#include <optional>

namespace xbase {
class Table;
}

// The twelve work areas in their order: file name and alias.
struct LookupArea {
  const char* file;
  const char* alias;
  bool readOnly;
};
const LookupArea (&LOOKUPAREAS())[12];

// OPENLOOKUPS: opens the twelve work areas of the archive in the default
// folder. On a failure it shows "Errore file Lookup non aperti", leaves the
// later areas closed and answers false, so the caller can refuse to go on.
bool OPENLOOKUPS();
// CLOSELOOKUPS: closes each of the twelve that is open.
void CLOSELOOKUPS();
// The open work area of an alias; null when it is not open.
xbase::Table* LOOKUPAREA(const char* alias);

// The three category levels, each table read whole in one call through the
// lookups' GRUPP, GRUPP1 and GRUPP2 areas (their indexes left unread); a
// level whose area is not open is read through its table opened for the call.
data::CategoryLists lookupCategoryLists();
// The stamp of a category level's table (1 to 3) in its lookup area: one
// look at its file (xbase::Table::settledFileStamp), or, with `lastLook`,
// the last look's at no cost. nullopt when the area is not open or the
// stamp cannot tell.
std::optional<xbase::FileStamp> lookupCategoryStamp(int level, bool lastLook = false);
// Whether the three category levels' lookup areas are in use.
bool categoryLookupsOpen();

// SOGGETTILK, the subjects table opened beside the lookups (shared, read-only).
bool OPENSOGGETTILK();
void CLOSESOGGETTILK();

// What became of an access-log row for the logged-on user.
struct AccessLogRow {
  enum class Fate {
    Written,
    Missing,  // another station held the log for the whole lock wait: the
              // row is simply not written (the status bar shows the lock's
              // failure text); nothing more is told
    Refused,  // the file refused it (a full disc, a read-only file)
    NotOpen,  // the log is not open: the lookups' opening told that
  };
  Fate fate = Fate::NotOpen;
  QString file;     // the log's file, when open
  QString failure;  // Refused: the write-failure text naming the log
};
[[nodiscard]] AccessLogRow writeAccessLogRow(const QString& code, const QString& text);

// AGGIUNGILOG: appends an access-log row for the logged-on user (the first
// argument is not used); true when the row was written, and when it is
// missing because the log stayed held past the lock wait; false when the
// file refused it or the log is not open.
[[nodiscard]] bool AGGIUNGILOG(const QString& user, const QString& code, const QString& text);
// The same row; what to tell of one the open log refused: the write-failure
// text naming its file. Empty when written or missing.
[[nodiscard]] QString logAccessFailure(const QString& code, const QString& text);
// The row as a window writes it: a refusal told in the "Errore" box.
void logAccess(const QString& code, const QString& text);
