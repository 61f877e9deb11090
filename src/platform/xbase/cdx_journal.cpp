/*
 * Translates between the journal's fixed block of bytes and its flag and record numbers. Both
 * directions use the same mark and offsets, so a change to one must be made in the other.
 */
#include "platform/xbase/cdx_journal.h"

#include "platform/xbase/cdx_page.h"

#include <algorithm>
#include <cstring>

namespace xbase::cdx {

namespace {

constexpr char kMark[4] = {'O', 'X', 'J', '1'};
constexpr int kFlagsOffset = 4;
constexpr int kSlotsOffset = 8;
constexpr std::uint32_t kWholeInDoubt = 1;

}  // namespace

Journal decodeJournal(const std::uint8_t* data) {
  Journal journal;
  if (std::memcmp(data, kMark, sizeof kMark) != 0) return journal;
  journal.wholeInDoubt = (readLe32(data + kFlagsOffset) & kWholeInDoubt) != 0;
  // Looks at every slot, as a free one may lie between used ones.
  for (int i = 0; i < kJournalSlots; ++i)
    if (const std::uint32_t recno = readLe32(data + kSlotsOffset + 4 * i); recno != 0)
      journal.records.push_back(recno);
  return journal;
}

void encodeJournal(bool wholeInDoubt, std::span<const std::uint32_t> records, std::uint8_t* out) {
  // Clearing first leaves the unused slots zero, which decodeJournal skips.
  std::memset(out, 0, kJournalSize);
  if (!wholeInDoubt && records.empty()) return;
  std::memcpy(out, kMark, sizeof kMark);
  writeLe32(out + kFlagsOffset, wholeInDoubt ? kWholeInDoubt : 0);
  // There are (128 - 8) / 4 = 30 slots, so 35 records would keep their first 30.
  const std::size_t filled = std::min<std::size_t>(records.size(), kJournalSlots);
  for (std::size_t i = 0; i < filled; ++i) writeLe32(out + kSlotsOffset + 4 * i, records[i]);
}

}  // namespace xbase::cdx
