#pragma once

// The journal of records in doubt, kept in the reserved bytes of a CDX
// file header (see cdx_bag.h for its use). This file is the only place that
// knows its byte layout:
//
// +0 "OXJ1", +4 flags (LE32; 1: the whole bag is in doubt), +8 record
// numbers (LE32, 0: a free slot) up to the end of the journal. An empty
// journal is all zero bytes, as every other writer leaves them; bytes
// without the mark are another writer's business and read as empty.

#include "platform/xbase/file_handle.h"
#include "platform/xbase/status.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace xbase::cdx {

inline constexpr int kJournalOffset = 256;
inline constexpr int kJournalSize = 128;
inline constexpr int kJournalSlots = (kJournalSize - 8) / 4;

struct Journal {
  bool wholeInDoubt = false;
  std::vector<std::uint32_t> records;  // at most kJournalSlots are kept
  bool empty() const { return !wholeInDoubt && records.empty(); }
};

// Reads kJournalSize bytes.
Journal decodeJournal(const std::uint8_t* data);
// Writes kJournalSize bytes: all zero for an empty journal; records beyond
// kJournalSlots are left out (the whole bag is in doubt then).
void encodeJournal(bool wholeInDoubt, std::span<const std::uint32_t> records, std::uint8_t* out);

// What an opener learns of a bag's file before its table opens, from the
// one read a bag's open starts with (the file header and the pages after
// it; a small bag, a lookup's, whole), without the index lock. Made beside
// that open, in cdx_bag.cpp.
struct FirstLook {
  // Where it is empty no writer left a change unfinished (a dead writer's
  // records stay on the file until a repair takes them) and none was at
  // work as it was read.
  Journal journal;
  // Corrupt when the tag list or a tag's root page that the read brought
  // does not decode, its keys out of order under either fill byte (the
  // key types are the table's to tell). Pages past the read are not judged;
  // a writer at work as it was read may show a page half written, which
  // the table's open, under the lock, judges again.
  Status roots;
};
Result<FirstLook> firstLook(const FileHandle& file);

}  // namespace xbase::cdx
