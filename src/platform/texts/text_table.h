#pragma once

// The table of user texts: each text number with the Italian wording that
// stands when no language file is loaded: 1001 to 1426, the original
// table's, and from 2001 the program's own (the maintenance's reasons).

#include <span>

namespace texts {

struct TextEntry {
  int id;
  const char* italian;  // UTF-8
};

// Sorted by number, one entry per number.
std::span<const TextEntry> textTable();
// Other wordings that a few windows pass for a number already in the table
// (the disc viewer's titles, for instance); a language file translates each.
std::span<const TextEntry> textVariants();

}  // namespace texts
