#pragma once

// The retrying locks every writer of a shared table goes through: a record
// lock, a file lock or the append of a new record, tried again every half
// second until the wait is used up, which ends within its seconds and one
// try whatever lock a try meets: a try whose write would wait for an index
// that another station holds past the seconds gives up before writing.
// While they wait and when they give up they write a fixed text to the
// status bar, and the windows go on painting; they never open a box.

#include <exception>
#include <functional>

#include "platform/xbase/status.h"

namespace xbase {
class Table;
}

// Lock modes.
inline constexpr int kRecordLock = 1;
inline constexpr int kFileLock = 2;
inline constexpr int kAppendRecord = 3;

// NETLOCK: on a table object; mode 1 locks the current record (with `flag`
// the current record as it is at each try), 2 the table, 3 appends a blank
// record that stays current and locked. False when the wait ran out or the
// mode is none of these.
bool NETLOCK(xbase::Table& table, int mode, bool flag = false, double wait = 5);

// NETLOCK's record lock (mode 1) that answers why it was not had: Locked
// when another station held the record past the wait (told as NETLOCK
// tells it); a refusal no wait mends (the record's reading anew failing on
// a share's I/O error) at once, with its file step and reason, untold.
xbase::Status lockRecordWaiting(xbase::Table& table, double wait = 5);

// NETLOCKDOS: the same on the selected work area; in mode 3 `flag` releases
// the other record locks this program holds.
bool NETLOCKDOS(int mode, bool flag = false, double wait = 5);

// NETCOMMITAPPEND: writes a record begun with appendOnCommit (its fields
// and keys in one write), trying again every half second while the append
// or the new record's lock is in use elsewhere, with NETLOCK's texts. The
// write's status; a record still not written when it fails stays pending.
xbase::Status NETCOMMITAPPEND(xbase::Table& table, double wait = 5);
// NETCOMMITAPPENDDOS: the same on the selected work area, with NETLOCKDOS's texts.
xbase::Status NETCOMMITAPPENDDOS(double wait = 5);

// The break of NETLOCKSEQUENCE: the caller's recovery handler catches it.
struct NETLOCKBREAK : std::exception {
  const char* what() const noexcept override { return "lock not obtained"; }
};

// NETLOCKSEQUENCE: NETLOCK with a 3-second wait that throws NETLOCKBREAK
// instead of answering false.
bool NETLOCKSEQUENCE(xbase::Table& table, int mode, bool flag = false, double wait = 3);

// The append of NETLOCKSEQUENCE, but an append the file refuses (a full
// disc, a file made read-only) answers at once with its status, as no wait
// mends it. Ok when the record was appended; throws NETLOCKBREAK when the
// append lock was not had in time.
xbase::Status NETAPPENDSEQUENCE(xbase::Table& table, double wait = 3);

// The pause after a failed try, until the next is due half a second after
// the one before, told and keeping the windows painting; tests replace it
// (an empty function puts the real pause back).
void setNetLockPause(std::function<void()> pause);
