#pragma once

// The access a file the program adds to the archive takes (a page, an
// attached file's copy, a page journal): that of the archive's documents'
// table, whoever of the office adds it and whatever their umask. A page
// made with its maker's umask and group could be read by no other station.

#include "platform/xbase/file_access.h"

#include <optional>

namespace archive {

// The documents' table's owner, permission bits and group, the owner only
// where this process may give one (root may); nullopt when the table is
// not there (the file keeps what it was made with). One look at the table.
std::optional<xbase::files::Access> addedFileAccess();

}  // namespace archive
