// The journal of records in doubt in a CDX file header: its bytes as other
// readers see them, and what comes back from them.

#include "platform/xbase/cdx_journal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using xbase::cdx::decodeJournal;
using xbase::cdx::encodeJournal;
using xbase::cdx::kJournalSize;
using xbase::cdx::kJournalSlots;
using Bytes = std::array<std::uint8_t, kJournalSize>;

Bytes encoded(bool whole, const std::vector<std::uint32_t>& records) {
  Bytes bytes;
  bytes.fill(0xAA);
  encodeJournal(whole, records, bytes.data());
  return bytes;
}

TEST(CdxJournalTest, RoundTripsAndLaysItsBytesOut) {
  struct Case {
    const char* name;
    bool whole;
    std::vector<std::uint32_t> records;
  };
  std::vector<std::uint32_t> full;
  for (std::uint32_t r = 1; r <= std::uint32_t(kJournalSlots); ++r) full.push_back(r * 1000003u);
  const Case cases[] = {
      {"records", false, {7, 0x01020304, 4000000000u}},
      {"whole bag", true, {}},
      {"whole bag with records", true, {42}},
      {"every slot", false, full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = encoded(c.whole, c.records);
    EXPECT_EQ(std::memcmp(bytes.data(), "OXJ1", 4), 0);
    EXPECT_EQ(bytes[4], c.whole ? 1 : 0);
    if (!c.records.empty()) {
      // Little-endian record numbers from byte 8.
      EXPECT_EQ(bytes[8], c.records[0] & 0xFF);
      EXPECT_EQ(bytes[11], c.records[0] >> 24);
    }
    const auto journal = decodeJournal(bytes.data());
    EXPECT_EQ(journal.wholeInDoubt, c.whole);
    EXPECT_EQ(journal.records, c.records);
  }
}

TEST(CdxJournalTest, EmptyIsZeroAndForeignBytesReadAsEmpty) {
  const Bytes empty = encoded(false, {});
  EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(decodeJournal(empty.data()).empty());

  // Another writer's bytes in the reserved area: no mark, nothing in doubt.
  Bytes foreign;
  foreign.fill(0x11);
  EXPECT_TRUE(decodeJournal(foreign.data()).empty());

  // More records than slots: the slots hold the first ones.
  std::vector<std::uint32_t> many(kJournalSlots + 3, 9);
  EXPECT_EQ(decodeJournal(encoded(true, many).data()).records.size(), std::size_t(kJournalSlots));
}

}  // namespace
