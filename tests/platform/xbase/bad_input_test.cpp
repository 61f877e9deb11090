// Damaged and truncated files give an error status, never a crash or a
// silently wrong value.

#include "platform/xbase/fpt_file.h"
#include "platform/xbase/table.h"

#include "support/test_support.h"
#include "xbase_test_tables.h"

#include <QFile>

#include <functional>

using namespace xbase;

namespace {

// Each test starts from a fresh pair of files, bad.dbf and bad.fpt, which SetUp writes through
// Table itself. A test then edits the raw bytes at fixed offsets, writes the file back and opens
// it with a new Table. Damage to the DBF's structure or the memo file's header must show at open,
// while a bad memo pointer or block must show only when NOTE is read. The offsets hold only for
// the sample field list and for a first memo block that starts at byte 512.
class BadInputTest : public xbasetest::TableFolder {
 protected:
  // A two-record sample table whose first record has a memo.
  void SetUp() override {
    xbasetest::TableFolder::SetUp();
    XB_ASSERT_OK(Table::create("bad", xbasetest::sampleFields()));
    Table table;
    XB_ASSERT_OK(table.open("bad"));
    XB_ASSERT_OK(table.append());
    XB_ASSERT_OK(table.fieldPut(u"NOTE", QString(200, 'm')));
    XB_ASSERT_OK(table.append());
  }

  // Works on the file as it now stands, so successive patches add up unless the change replaces
  // everything. A failed ASSERT here leaves only this helper, and the calling test goes on.
  void patch(const QString& name, const std::function<void(QByteArray&)>& change) {
    QByteArray bytes = testsupport::readFile(path(name));
    change(bytes);
    ASSERT_TRUE(testsupport::writeFile(path(name), bytes));
  }
};

// Writes the low byte first: 60000 (0xEA60) with size 2 gives 0x60, 0xEA. The size may be at most
// 4, as a wider shift of a 32-bit value is undefined.
void putLe(QByteArray& bytes, int at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// 32 bytes of file header, six descriptors of 32 and the terminator make 225, so the terminator is
// byte 224 and record 1 starts at byte 225.
constexpr int kHeaderLength = 32 + 32 * 6 + 1;
// The deletion flag and the five fields before NOTE take 230 bytes; with NOTE's own 10 a record is
// 240 bytes long.
constexpr int kNoteOffset = 1 + 10 + 200 + 10 + 8 + 1;  // NOTE in record 1

// A count past the end opens with the records there are (see table_test).
TEST_F(BadInputTest, DamagedDbfFailsToOpen) {
  struct Case {
    const char* what;
    std::function<void(QByteArray&)> change;
    StatusCode expected;
    // Opened, a count past the end: the records the file holds whole.
    std::uint32_t wholeRecords = 0;
  };
  // Bytes 4, 8 and 10 hold the record count, header length and record length. A cut at 225 + 300
  // leaves one whole record of 240 bytes and 60 bytes of the second, hence the expected 1.
  const std::vector<Case> cases = {
      {"header length shorter than the descriptors", [](QByteArray& b) { putLe(b, 8, 100, 2); },
       StatusCode::Corrupt},
      {"header length past the end", [](QByteArray& b) { putLe(b, 8, 60000, 2); }, StatusCode::Corrupt},
      {"header length below 33", [](QByteArray& b) { putLe(b, 8, 5, 2); }, StatusCode::Corrupt},
      {"record count past the end", [](QByteArray& b) { putLe(b, 4, 3, 4); }, StatusCode::Ok, 2},
      {"huge record count", [](QByteArray& b) { putLe(b, 4, 0xFFFFFFFF, 4); }, StatusCode::Ok, 2},
      {"record length shorter than the fields", [](QByteArray& b) { putLe(b, 10, 20, 2); },
       StatusCode::Corrupt},
      {"no terminator", [](QByteArray& b) { b[kHeaderLength - 1] = 'X'; }, StatusCode::Corrupt},
      {"file cut inside the header", [](QByteArray& b) { b.truncate(20); }, StatusCode::Corrupt},
      {"file cut inside the descriptors", [](QByteArray& b) { b.truncate(100); }, StatusCode::Corrupt},
      {"file cut inside the records", [](QByteArray& b) { b.truncate(kHeaderLength + 300); }, StatusCode::Ok,
       1},
      {"empty file", [](QByteArray& b) { b.clear(); }, StatusCode::Corrupt},
      {"unknown version", [](QByteArray& b) { b[0] = char(0x8B); }, StatusCode::Unsupported},
      {"unknown field type", [](QByteArray& b) { b[32 + 11] = 'Q'; }, StatusCode::Unsupported},
      {"zero-width field", [](QByteArray& b) { b[32 + 16] = 0; }, StatusCode::Corrupt},
  };
  const QByteArray good = testsupport::readFile(path("bad.dbf"));
  for (const Case& c : cases) {
    QByteArray bytes = good;
    c.change(bytes);
    ASSERT_TRUE(testsupport::writeFile(path("bad.dbf"), bytes));
    Table table;
    EXPECT_EQ(table.open("bad").code(), c.expected) << c.what;
    EXPECT_EQ(table.used(), c.expected == StatusCode::Ok) << c.what;
    if (!table.used()) continue;
    EXPECT_EQ(table.recCount().value(), c.wholeRecords) << c.what;
    // Holds for every case that opens, since each states more records than the file has: 3 or
    // 0xFFFFFFFF against 2, or 2 against 1.
    EXPECT_TRUE(table.countPastEnd()) << c.what;
  }
}

TEST_F(BadInputTest, BadMemoPointerIsAnErrorOnRead) {
  struct Case {
    const char* what;
    QByteArray pointer;
  };
  const std::vector<Case> cases = {
      {"past the end", "     99999"},
      {"inside the header", "         2"},
      {"not a number", "  12ab    "},
  };
  const QByteArray good = testsupport::readFile(path("bad.dbf"));
  for (const Case& c : cases) {
    QByteArray bytes = good;
    // The pointer is text at byte 225 + 230 = 455. Each replacement is exactly 10 characters, so
    // nothing after it shifts.
    bytes.replace(kHeaderLength + kNoteOffset, 10, c.pointer);
    ASSERT_TRUE(testsupport::writeFile(path("bad.dbf"), bytes));
    Table table;
    XB_ASSERT_OK(table.open("bad"));
    const auto note = table.fieldGet(u"NOTE");
    EXPECT_EQ(note.status().code(), StatusCode::Corrupt) << c.what;
    // The damage stays with the one field: the rest of the record still reads.
    EXPECT_TRUE(table.fieldGet(u"CODE").ok()) << c.what;
  }
}

TEST_F(BadInputTest, MemoLengthPastTheEndIsAnError) {
  // The length is big-endian, so this sets its highest byte: 200 becomes 0x7F0000C8, far past the
  // end of the file.
  patch("bad.fpt", [](QByteArray& b) { b[512 + 4] = char(0x7F); });
  Table table;
  XB_ASSERT_OK(table.open("bad"));
  EXPECT_EQ(table.fieldGet(u"NOTE").status().code(), StatusCode::Corrupt);
}

TEST_F(BadInputTest, MemoBlockOfAnUnknownTypeIsAnError) {
  struct Case {
    std::uint32_t type;
    std::uint32_t length;
    StatusCode expected;
  };
  const std::vector<Case> cases = {
      {0xFFFFFFFF, 0, StatusCode::Corrupt},   {3, 200, StatusCode::Corrupt},
      {0x01000000, 200, StatusCode::Corrupt}, {fpt::kPictureType, 200, StatusCode::Ok},
      {fpt::kTextType, 200, StatusCode::Ok},  {fpt::kObjectType, 0, StatusCode::Ok},
  };
  const QByteArray good = testsupport::readFile(path("bad.fpt"));
  for (const Case& c : cases) {
    QByteArray bytes = good;
    for (int i = 0; i < 4; ++i) {
      // Type and length are stored high byte first, at 512 and 516; length 200 becomes 00 00 00
      // C8. It matches the memo from SetUp, so a refusal can't come from the length.
      bytes[512 + i] = static_cast<char>(c.type >> (24 - 8 * i));
      bytes[516 + i] = static_cast<char>(c.length >> (24 - 8 * i));
    }
    ASSERT_TRUE(testsupport::writeFile(path("bad.fpt"), bytes));
    Table table;
    XB_ASSERT_OK(table.open("bad"));
    const auto note = table.fieldGet(u"NOTE");
    EXPECT_EQ(note.status().code(), c.expected) << std::hex << c.type;
    // The message tells a refused type from other damage that also gives Corrupt.
    if (c.expected == StatusCode::Corrupt)
      EXPECT_TRUE(note.status().message().contains("unknown type")) << note.status().message().toStdString();
    else
      EXPECT_EQ(note.value().toString().size(), c.length);
  }
}

TEST_F(BadInputTest, DamagedOrMissingMemoFileFailsToOpen) {
  patch("bad.fpt", [](QByteArray& b) { b.truncate(100); });
  // The temporary Table is gone at the end of the statement, before the next step replaces or
  // removes the file.
  EXPECT_EQ(Table().open("bad").code(), StatusCode::Corrupt);
  patch("bad.fpt", [](QByteArray& b) { b = fpt::encodeHeader(8, 0); });
  EXPECT_EQ(Table().open("bad").code(), StatusCode::Corrupt);
  ASSERT_TRUE(QFile::remove(path("bad.fpt")));
  EXPECT_EQ(Table().open("bad").code(), StatusCode::NotFound);
}

}  // namespace
