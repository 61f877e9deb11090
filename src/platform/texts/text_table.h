#pragma once

// The table of user texts: each text number (1001 to 1425) with the Italian
// wording that stands when no language file is loaded.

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
