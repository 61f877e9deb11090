#pragma once

// One DBF data file: its 32-byte header, the field descriptors, and records
// read and written by number with pread/pwrite. Also the field codec: how a
// value of each field type is laid out inside a record.
//
// Layout (little-endian):
//   header   0 version, 1..3 last update (YY-1900, MM, DD), 4..7 record
//            count, 8..9 header length, 10..11 record length, 28 flags,
//            29 code-page mark
//   fields   32 bytes each from offset 32: name (NUL-padded, 11 bytes), type,
//            12..15 displacement, 16 length, 17 decimals; then 0x0D
//            (0x0A from some older writers)
//   records  at header length, each a flag byte (' ' or '*') and the fields;
//            0x1A after the last record
//
// Versions read: 0x03, 0x83, 0x30, 0xF5, 0x07, 0x87. Written: 0x03, or 0xF5
// when the table has memo fields (the FPT file beside it), code page cp850.
//
// DbfFile takes no locks and caches nothing that others may change: the
// record count is read from the file on every call. The caller (Table) holds
// the locks that make a read-modify-write safe, and judges a count past the
// file's end (Table::State::judgeCount).

#include "platform/xbase/file_handle.h"
#include "platform/xbase/navigator.h"
#include "platform/xbase/status.h"
#include "platform/xbase/value.h"

#include <QAnyStringView>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace xbase {

namespace dbf {
inline constexpr int kHeaderSize = 32;
inline constexpr int kVersionOffset = 0;
inline constexpr int kDateOffset = 1;
inline constexpr int kCountOffset = 4;
inline constexpr int kHeaderLengthOffset = 8;
inline constexpr int kRecordLengthOffset = 10;
inline constexpr int kFlagsOffset = 28;
inline constexpr int kCodePageOffset = 29;

inline constexpr int kDescriptorSize = 32;
inline constexpr int kNameSize = 11;
inline constexpr int kTypeOffset = 11;
inline constexpr int kDisplacementOffset = 12;
inline constexpr int kLengthOffset = 16;
inline constexpr int kDecimalsOffset = 17;
inline constexpr int kMaxFieldNameLength = 10;

inline constexpr char kTerminator = 0x0D;
// Some older writers end the field list with a line feed; read, never written.
inline constexpr char kLineFeedTerminator = 0x0A;
inline constexpr char kEndOfFile = 0x1A;
inline constexpr char kLiveFlag = ' ';
inline constexpr char kDeletedFlag = '*';

inline constexpr std::uint8_t kVersionPlain = 0x03;
inline constexpr std::uint8_t kVersionWithMemo = 0xF5;

bool isReadableVersion(std::uint8_t version);

// The decoded 32-byte header.
struct Header {
  std::uint8_t version = kVersionPlain;
  int year = 0, month = 0, day = 0;  // last update, full year
  std::uint32_t recordCount = 0;
  std::uint16_t headerLength = 0;
  std::uint16_t recordLength = 0;
  std::uint8_t flags = 0;
  std::uint8_t codePage = 0;

  static Header decode(const char* bytes);
  void encode(char* bytes) const;
};

// A field as laid out in the record.
struct Field {
  FieldDef def;
  int offset = 0;           // from the record's start (the flag byte is 0)
  bool binaryMemo = false;  // 4-byte little-endian memo pointer (Visual FoxPro)
};

// What a header's record count says against the records its file holds
// whole (a last record the file ends inside is not one of them).
struct CountOnFile {
  std::uint32_t header = 0;
  std::uint32_t whole = 0;
  bool pastEnd() const { return header > whole; }
  // The records there are to read.
  std::uint32_t records() const { return header < whole ? header : whole; }
};

// Structure checks for a new table; InvalidArgument naming the fault.
Status checkStructure(const QList<FieldDef>& fields);
// Header, descriptors and terminator of a new, empty table, then 0x1A.
QByteArray encodeNewFile(const QList<FieldDef>& fields, int year, int month, int day);

// --- field codec ---
// Reads a non-memo field. Numbers that do not parse read as 0.
Value decodeField(const Field& field, const char* record);
// Writes a non-memo field: text cut to the width, numbers right-aligned
// (all '*' when too wide), dates YYYYMMDD or blanks, logicals T/F.
// InvalidArgument when the value's kind does not suit the field.
Status encodeField(const Field& field, const Value& value, char* record);
// The memo block number, 0 for none; Corrupt when the pointer is not a number.
Result<std::uint32_t> decodeMemoPointer(const Field& field, const char* record);
void encodeMemoPointer(const Field& field, std::uint32_t block, char* record);
// Writes `number` right-aligned into `width` characters with `decimals`
// decimals, rounding half away from zero; all '*' when it does not fit.
void formatNumber(double number, int width, int decimals, char* out);
}  // namespace dbf

class DbfFile {
 public:
  DbfFile() = default;
  DbfFile(DbfFile&&) = default;
  DbfFile& operator=(DbfFile&&) = default;

  // The same table's bytes in another file (a copy written whole): the
  // header and descriptors as read from this one, nothing read again.
  void replaceFile(FileHandle file);
  // Reads and checks header and descriptors. Damage (short header, wrong
  // header length, record length) is a Corrupt status. A count past the end
  // of the file is no failure: the file opens with the records it holds
  // whole, the count left for its opener to judge (countToJudge()).
  static Result<DbfFile> open(FileHandle file);
  // Checks the header and descriptors held in `bytes` (the start of a file
  // of `fileSize` bytes). Shared by open() and the fuzz target.
  static Result<DbfFile> parse(QByteArrayView bytes, std::int64_t fileSize);

  const FileHandle& file() const { return file_; }
  FileHandle& file() { return file_; }
  std::uint8_t version() const { return version_; }
  int headerLength() const { return headerLength_; }
  int recordLength() const { return recordLength_; }
  const std::vector<dbf::Field>& fields() const { return fields_; }
  // The position (1-based) of a field by name, letter case aside; 0 when none.
  int fieldPos(QAnyStringView name) const;
  bool hasMemoFields() const;

  // The header's count now, and the records the file holds whole (the size
  // not looked at when the count equals `seenFitting`: whole is the count).
  Result<dbf::CountOnFile> lookAtCount(std::optional<std::uint32_t> seenFitting = std::nullopt) const;
  // A count past the end that open() found and nobody judged yet.
  std::optional<dbf::CountOnFile> countToJudge() const { return countJudged_ ? std::nullopt : pastEnd_; }
  // The header's count past the end, judged damage: the table's records are
  // those the file holds whole until the count is written anew.
  std::optional<dbf::CountOnFile> countPastEnd() const { return countJudged_ ? pastEnd_ : std::nullopt; }
  // Takes `look` as the table's count: past the end, as damage.
  void judgeCount(const dbf::CountOnFile& look);
  // Writes the count and today's date into the header.
  Status writeRecordCount(std::uint32_t count);
  // The same into a header held in memory (its first 32 bytes at `header`).
  static void putRecordCount(char* header, std::uint32_t count);
  // The count the header held when the file was opened, checked then
  // against the file's size: past its end, the records it holds whole.
  std::uint32_t openedCount() const { return openedCount_; }
  // The records of a table that came whole in open()'s first read (those
  // it counted), taken once; empty for a larger one.
  QByteArray takeOpeningRecords() { return std::exchange(openingRecords_, QByteArray()); }
  // For a table held exclusively: the count then goes into the header
  // through a mapping of the file's first bytes, a store in place of a
  // call, which the system's file cache keeps like a write (every reader
  // sees it at once, and it outlives the process). Where the file cannot
  // be mapped the count is written as before.
  void mapHeaderForCount();
  std::int64_t recordOffset(std::uint32_t recordNumber) const {
    return headerLength_ + static_cast<std::int64_t>(recordNumber - 1) * recordLength_;
  }
  // Reads `count` consecutive records starting at `first` into `out`.
  Status readRecords(std::uint32_t first, std::uint32_t count, char* out) const;
  // The same records mapped into memory; empty when they cannot be.
  MappedView mapRecords(std::uint32_t first, std::uint32_t count) const {
    return MappedView::map(file_, recordOffset(first), static_cast<std::size_t>(count) * recordLength_);
  }
  // The record writes; `nothingWritten`, when given, tells whether one
  // failed with none of its bytes on the file for sure (FileHandle::writeAll).
  Status writeRecord(std::uint32_t recordNumber, const char* record, bool* nothingWritten = nullptr);
  // Writes a record followed by the 0x1A end marker in one write.
  Status writeLastRecord(std::uint32_t recordNumber, const char* record, bool* nothingWritten = nullptr);
  // `count` records from `first` on, the last of the file, in one write.
  Status writeLastRecords(std::uint32_t first, std::uint32_t count, const char* records,
                          bool* nothingWritten = nullptr);
  // Cuts the file after `count` records and writes the end marker.
  Status truncateTo(std::uint32_t count);
  void blankRecord(char* out) const;

 private:
  // The records a file of `fileSize` bytes holds whole.
  std::uint32_t wholeRecords(std::int64_t fileSize) const;

  FileHandle file_;
  std::uint8_t version_ = 0;
  int headerLength_ = 0;
  std::uint32_t openedCount_ = 0;
  std::optional<dbf::CountOnFile> pastEnd_;
  bool countJudged_ = false;
  QByteArray openingRecords_;
  int recordLength_ = 0;
  std::vector<dbf::Field> fields_;
  std::shared_ptr<char> headerMap_;
};

}  // namespace xbase
