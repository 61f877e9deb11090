#pragma once

// What the user is told when reading a table's orders met damage (a page
// that does not decode, an entry that names the wrong record or none), or
// when an opener before met it and marked the index (damage_mark.h): the
// index file is named with the command that makes it anew, as the word
// index's damage is (word_index_notice.h). The work goes on: the walk
// yields what it found, which may lack rows or show one twice.

#include "archive_core/notice.h"
#include "data/write_refusal.h"
#include "platform/xbase/data_server.h"

#include <optional>

namespace archive {

// The notice of damage in `table`'s orders, once a session for each index
// file: nothing when its orders met none, or when it was told already. A
// table whose header counts records past its file's end (its index files
// out of step with it) is told with them, once a session for each table.
// `effect` says what the damage costs the user until the rebuild; empty,
// what it costs a list over the table (rows missing or shown twice).
std::optional<Notice> orderDamageNotice(const xbase::DataServer& table, const QString& effect = {});

// The same for the documents' index while the explorer's listing walks the
// table without it (DocumentListing::listedWithoutIndex): every document is
// shown, in the order they were filed, until the rebuild.
std::optional<Notice> listingWithoutIndexNotice(const xbase::DataServer& documents);

// The wording of a refused write, one for the windows and the services
// (data/write_refusal.h).
using data::countPastEndText;
using data::indexRebuildCureText;
using data::knownDamageText;
using data::memoFileBusyText;
using data::unreadableIndexText;
using data::writeRefusalReason;

}  // namespace archive
