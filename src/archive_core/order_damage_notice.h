#pragma once

// What the user is told when reading a table's orders met damage (a page
// that does not decode, an entry that names the wrong record or none), or
// when an opener before met it and marked the index (damage_mark.h): the
// index file is named with the command that makes it anew, as the word
// index's damage is (word_index_notice.h). The work goes on: the walk
// yields what it found, which may lack rows or show one twice.

#include "archive_core/notice.h"
#include "platform/xbase/data_server.h"

#include <optional>

namespace archive {

// The notice of damage in `table`'s orders, once a session for each index
// file: nothing when its orders met none, or when it was told already.
// `effect` says what the damage costs the user until the rebuild; empty,
// what it costs a list over the table (rows missing or shown twice).
std::optional<Notice> orderDamageNotice(const xbase::DataServer& table, const QString& effect = {});

// What is told of `table`'s index when it cannot be read
// (xbase::OrderSet::unreadableBags): the index, that nothing is written into
// the table until it is rebuilt, and the cure; empty when it can be read.
QString unreadableIndexText(const xbase::DataServer& table);
// When `status` is a write's refusal because another station held the
// allocation of `table`'s memo file: the lines that name the file and say
// so, with the advice to try again; else empty.
QString memoFileBusyText(const xbase::DataServer& table, const xbase::Status& status);
// The reason told when a write to `table` failed with `status`: the memo
// file held elsewhere as above, the text above when that index refused
// it, the damaged index and the cure when the write's keys met a damaged
// page of it, else the engine's own reason.
QString writeRefusalReason(const xbase::DataServer& table, const xbase::Status& status);

// What is told when a write to `table` is refused before it starts because
// its index is known damaged (met by a reader here or marked by one
// elsewhere) or unreadable: the index, that the changes touching it are not
// written, and the cure, as a write that meets the damage tells it; empty
// when none is known.
QString knownDamageText(const xbase::DataServer& table);

// The line that names the cure of a damaged index: the rebuild command by
// its menu name.
QString indexRebuildCureText();

}  // namespace archive
