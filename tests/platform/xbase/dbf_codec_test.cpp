// Byte layouts of the DBF header, field values and cp850 text.

#include "platform/xbase/codepage.h"
#include "platform/xbase/dbf_file.h"
#include "platform/xbase/fpt_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace xbase;

namespace {

// Pins the byte formats that xbase tables store on disk, so that a change to a codec which would
// make existing files unreadable fails here. Most tests encode a value into a plain memory buffer,
// compare the bytes with literals and decode them again; the number and field value tables check
// one direction only. Field buffers mimic a whole record: byte 0 is the deletion flag and the
// field starts at offset 1. No table is opened, so these tests need no files or locks.
TEST(DbfCodecTest, HeaderRoundTrips) {
  dbf::Header header;
  header.version = 0xF5;
  header.year = 2026;
  header.month = 12;
  header.day = 13;
  header.recordCount = 123456;
  header.headerLength = 641;
  header.recordLength = 614;
  header.codePage = 0x02;
  char bytes[dbf::kHeaderSize];
  header.encode(bytes);
  // The year is kept in one byte as an offset from 1900: 2026 - 1900 = 126.
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 126);
  EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0x02);
  const dbf::Header back = dbf::Header::decode(bytes);
  EXPECT_EQ(back.version, header.version);
  EXPECT_EQ(back.year, 2026);
  EXPECT_EQ(back.recordCount, header.recordCount);
  EXPECT_EQ(back.headerLength, header.headerLength);
  EXPECT_EQ(back.recordLength, header.recordLength);
}

TEST(DbfCodecTest, NumbersAreRightAlignedAndOverflowToStars) {
  struct Case {
    double number;
    int width, decimals;
    const char* expected;
  };
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. A value that rounds to zero
  // loses its minus sign, as -0.001 does. Sign, point and decimals count towards the width: 12345
  // with one decimal needs seven places and -9999 needs five, so both become stars.
  const Case cases[] = {
      {-123.456, 10, 2, "   -123.46"},
      {12345, 5, 1, "*****"},
      {2.5, 3, 0, "  3"},
      {-2.5, 3, 0, " -3"},
      {0, 5, 2, " 0.00"},
      {-0.001, 6, 2, "  0.00"},
      {99999, 5, 0, "99999"},
      {100000, 5, 0, "*****"},
      {-9999, 4, 0, "****"},
      {1e300, 20, 0, "********************"},
      {std::numeric_limits<double>::quiet_NaN(), 3, 0, "***"},
  };
  for (const Case& c : cases) {
    // Prefilled with a character no result contains, so a position left unwritten fails the
    // comparison.
    std::string out(static_cast<std::size_t>(c.width), '?');
    dbf::formatNumber(c.number, c.width, c.decimals, out.data());
    EXPECT_EQ(out, c.expected) << c.number;
  }
}

TEST(DbfCodecTest, FieldValuesDecodeAsXbaseReadsThem) {
  struct Case {
    FieldType type;
    const char* bytes;
    Value expected;
  };
  // Blanks and stars both read as zero, so an overflowed number does not come back as an error.
  // 20230229 has the right shape but 2023 is no leap year, hence the empty date.
  const Case cases[] = {
      {FieldType::Numeric, "  -12.50", Value(-12.5)},
      {FieldType::Numeric, "        ", Value(0.0)},
      {FieldType::Numeric, "********", Value(0.0)},
      {FieldType::Numeric, "     +42", Value(42.0)},
      {FieldType::Date, "20240229", Value(Date::fromYmd(2024, 2, 29))},
      {FieldType::Date, "        ", Value(Date())},
      {FieldType::Date, "20230229", Value(Date())},
      {FieldType::Logical, "T", Value(true)},
      {FieldType::Logical, "y", Value(true)},
      {FieldType::Logical, "F", Value(false)},
      {FieldType::Logical, " ", Value(false)},
      {FieldType::Logical, "?", Value(false)},
  };
  for (const Case& c : cases) {
    const int width = static_cast<int>(std::strlen(c.bytes));
    dbf::Field field{{"F", c.type, width, 0}, 1, false};
    const std::string record = std::string(" ") + c.bytes;
    EXPECT_EQ(dbf::decodeField(field, record.data()), c.expected) << c.bytes;
  }
}

// A date field holds what dtos() answers: YYYYMMDD, blanks for no date.
TEST(DbfCodecTest, DatesAreWrittenAsDtos) {
  dbf::Field field{{"D", FieldType::Date, 8, 0}, 1, false};
  const Date dates[] = {Date::fromYmd(2024, 2, 29), Date::fromYmd(1, 1, 1),      Date::fromYmd(999, 12, 31),
                        Date::fromYmd(1900, 3, 1),  Date::fromYmd(9999, 12, 31), Date()};
  for (const Date& date : dates) {
    // The x filling proves that an empty date writes its eight blanks rather than leaving the
    // field as it was.
    std::string record(9, 'x');
    ASSERT_TRUE(dbf::encodeField(field, Value(date), record.data()).ok());
    EXPECT_EQ(QString::fromStdString(record.substr(1)), date.dtos());
    EXPECT_EQ(dbf::decodeField(field, record.data()), Value(date)) << record;
  }
}

TEST(DbfCodecTest, MemoPointersAsTextAndBinary) {
  dbf::Field text{{"M", FieldType::Memo, 10, 0}, 1, false};
  dbf::Field binary{{"M", FieldType::Memo, 4, 0}, 1, true};
  std::string record(11, ' ');
  dbf::encodeMemoPointer(text, 1234, record.data());
  EXPECT_EQ(record, "       1234");
  EXPECT_EQ(dbf::decodeMemoPointer(text, record.data()).value(), 1234u);
  // Pointer 0 means no memo and is stored as blanks, which also must wipe the 1234 written before.
  dbf::encodeMemoPointer(text, 0, record.data());
  EXPECT_EQ(record, std::string(11, ' '));
  EXPECT_EQ(dbf::decodeMemoPointer(text, record.data()).value(), 0u);
  dbf::encodeMemoPointer(binary, 0x01020304, record.data());
  // Binary pointers are little-endian, lowest byte first.
  EXPECT_EQ(record.substr(1, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(dbf::decodeMemoPointer(binary, record.data()).value(), 0x01020304u);
}

TEST(DbfCodecTest, FptHeaderRoundTrips) {
  const QByteArray header = fpt::encodeHeader(8, 64);
  ASSERT_EQ(header.size(), 512);
  // Unlike binary memo pointers in the table, these numbers are big-endian. The explicit length
  // keeps the literal from ending at its first zero byte.
  EXPECT_EQ(header.left(8), QByteArray("\0\0\0\x08\0\0\0\x40", 8));
  EXPECT_EQ(FptFile::parseHeader(header, 512).value(), 64);
  EXPECT_FALSE(FptFile::parseHeader(header.left(100), 100).ok());
}

TEST(CodepageTest, EveryByteRoundTripsThroughUnicode) {
  QByteArray all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  const QString text = codepage::fromCp850(all);
  // Holds only if each of the 256 bytes maps to a character of its own.
  EXPECT_EQ(codepage::toCp850(text), all);
  EXPECT_EQ(codepage::fromCp850("\x8a\x85\x82\x97"), QString("èàéù"));
  EXPECT_EQ(codepage::toCp850(u"città"), QByteArray("citt\x85"));
}

TEST(CodepageTest, MissingCharactersBecomeQuestionMarksAndWidthsHold) {
  // The emoji takes two UTF-16 units but must yield a single question mark.
  EXPECT_EQ(codepage::toCp850(QString("a€b") + QString::fromUtf8("😀") + "c"), QByteArray("a?b?c"));
  char out[6];
  EXPECT_EQ(codepage::toCp850(u"abcdefgh", out, 6), 6);
  EXPECT_EQ(QByteArray(out, 6), QByteArray("abcdef"));
  // The result counts the text's bytes without the padding. The buffer still holds abcdef, so the
  // blanks checked next must have been written by this call.
  EXPECT_EQ(codepage::toCp850(u"ab", out, 6), 2);
  EXPECT_EQ(QByteArray(out, 6), QByteArray("ab    "));
}

}  // namespace
