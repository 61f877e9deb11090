#pragma once

// The one wording of why a table refused a write, in Italian, for every
// window and service that tells it: a damaged index is named with what holds
// until its rebuild and the cure («Ricostruzione Indici»), a memo file held
// by another station is named with the advice to try again, a table held by
// another station is told as "RECORD NON BLOCCATO" with the table, and only
// a reason of none of these kinds is the engine's own. The access log's writes at the
// logon are told with it as the windows' saves are.

#include "platform/xbase/data_server.h"

#include <QString>
#include <QStringList>

namespace data {

// "The index … is damaged: until it is rebuilt, <effect>." and the cure.
QString damagedIndexText(const QStringList& indexFiles, const QString& effect);
// The line that names the cure of a damaged index: the rebuild command by
// its menu name. `mend`: the verb with the pronoun of what it mends.
QString indexRebuildCureText(const QString& mend = QStringLiteral("ripararlo"));

// What is told of `table`'s index when it cannot be read
// (xbase::OrderSet::unreadableBags): the index, that nothing is written into
// the table until it is rebuilt, and the cure; empty when it can be read.
QString unreadableIndexText(const xbase::DataServer& table);
// When `status` is a write's refusal because another station held the
// allocation of `table`'s memo file: the lines that name the file and say
// so, with the advice to try again; else empty.
QString memoFileBusyText(const xbase::Table& table, const xbase::Status& status);
// A write refused because another station holds `table` (a lock of its
// records or of the whole file): "RECORD NON BLOCCATO" and the table.
QString tableHeldText(const xbase::Table& table);
// The same for the table at `path` (one that could not be opened).
QString tableHeldText(const QString& path);
// The reason told when a write to `table` failed with `status`: the memo
// file held elsewhere as above, "RECORD NON BLOCCATO" when another station
// holds what the write needed (or changed it since it was read), the text
// above when that index refused it, the damaged index and the cure when the
// write's keys met a damaged page of it, else the file step that failed
// with the system's reason (failureReason below).
QString writeRefusalReason(const xbase::Table& table, const xbase::Status& status);

// What is told of a write to `table` refused with `status`: "RECORD NON
// BLOCCATO" and the table for another station's lock, else the write's
// failure naming the table, with the reason above ("Errore di scrittura:
// …/DOCUMENT.DBF" and "impossibile scrivere …/DOCUMENT.CDX: spazio su disco
// esaurito (No space left on device)").
QString writeRefusedText(const xbase::Table& table, const xbase::Status& status);

// Why a step on the archive's files failed, as the maintenance's boxes tell
// it: "in uso da un'altra postazione" for another station's hold, else the
// file step that failed in the program's words (the language table) with
// the file and the system's reason in the program's words, its own after
// it (texts::systemReason: "impossibile scrivere …/NOMI.CDX: spazio su
// disco esaurito (No space left on device)"); a failure that is no file step
// is told by the engine's own message.
QString failureReason(const xbase::Status& status);
// The line that tells why the maintenance left a table as it was: its file,
// then the reason above ("SOGGETTI.DBF: in uso da un'altra postazione").
QString tableLeftLine(const QString& file, const xbase::Status& why);

// What is told when a write to `table` is refused before it starts because
// its index is known damaged (met by a reader here or marked by one
// elsewhere) or unreadable: the index, that the changes touching it are not
// written, and the cure, as a write that meets the damage tells it; empty
// when none is known.
QString knownDamageText(const xbase::DataServer& table);

// What is told of `table` when its header counts records past the end of
// its file (xbase::Table::countPastEnd): the table, what it counts and what
// it holds, that it takes no new record, the index files out of step with
// it (`indexFiles`, with what that costs, `effect`) and the cure, the
// rebuild; empty when its count is whole.
QString countPastEndText(const xbase::Table& table, const QStringList& indexFiles = {},
                         const QString& effect = {});

}  // namespace data
