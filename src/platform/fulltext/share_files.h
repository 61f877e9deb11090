#pragma once

// The file layer under the index's SQLite connections, made for a network
// share, where every read, write and sync is a round trip to the server.
// It stands between SQLite and the system's own layer and changes how many
// calls reach the files, never what they hold or when they are safe:
//
// - Reads of the database file: a page missed is read with the pages around
//   it, in one aligned block of 32 KB (the lists' overflow pages and the word
//   index's segments lie together), and no further than the file's end once
//   its size was asked under the lock. The blocks serve while the connection
//   holds its lock on the file (no writer can change it then), and a write
//   through the connection puts its bytes into them. After the lock is
//   released they serve again only once the header, read anew under the
//   next lock, shows the change counter they knew (as SQLite keeps its own
//   page cache; a file in WAL mode keeps none).
// - Writes: a run of writes each following the last (a journal's page
//   records, the pages a commit writes in ascending order) reaches the file
//   as one write, before any other call on that file (a sync, a read, a
//   size, a lock), before any write to a database file and before any file
//   is deleted, so the journal is complete on the file before the database
//   changes, and the database before its journal goes, as SQLite orders them.
//   A gap of up to a block between two pages of a commit is filled with the
//   bytes the kept blocks show there, so the two go in one write.
// - The look for a WAL at the start of each transaction is answered without
//   a call when the header just read under the lock says rollback mode.
// - A journal is opened here, made with the database file's permission bits
//   and group after one look at that file (the system's layer looks twice
//   and takes its owner too); SQLite's look that the database file has not
//   moved, as the journal opens, is answered by the index's own look made
//   just before the step, while no lock was given up since.
//
// - A share may take every write and tell a full disc or an I/O error only
//   at the sync or the close of the file (NFS and SMB clients do). A sync's
//   failure is SQLite's answer as well; a close's SQLite never hears: both
//   are kept here as late failures (takeLateFailure) for the index to take
//   as its change's. The close of a file written since it was opened counts.
//
// A process that dies loses only what it had not synced, as with the
// system's own layer; locks, journals and the file format are SQLite's own.

#include "platform/xbase/status.h"

#include <cstdint>

struct sqlite3;

namespace fulltext {

// The name of the layer, to open a connection through it.
const char* shareFilesName();

// The error number of the last call on the files that failed in this
// thread, as that call failed (0: none yet): an open the system's layer
// tried again read-only, a write or sync refused, a journal not made.
int lastFailedCallError();
// The same call as its step, its file and its error number (step None:
// none since the last forgetFailedCall()); forgetFailedCall() starts a
// piece of work whose own failure is wanted.
xbase::FileFailure lastFailedCall();
void forgetFailedCall();
// This thread's first sync or close of a written file that failed since
// the last call (step None: none): the step (a close's is told as the
// writes it could not store), the file and its error number.
xbase::FileFailure takeLateFailure();
// Syncs the database file of `db` when it was written since its last sync:
// SQLITE_OK, or the sync's failure (kept as a late one as well).
int syncWrites(sqlite3* db);

// The calls the layer passed on to the files since the process started.
struct ShareFileCalls {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t bytesRead = 0;
  std::uint64_t bytesWritten = 0;
};
ShareFileCalls shareFileCalls();

}  // namespace fulltext
