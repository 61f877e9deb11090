/*
 * Reads, checks and writes DBF tables at the byte level. open() reads the start of the file, has
 * parse() check the header and build the field list, and keeps the records when that read already
 * held them. The field list gives each field's offset, which the codec functions use to turn
 * record bytes into values and back, while DbfFile moves whole records by number. Record writes
 * leave the header's count alone, so an append has to write its records first and the count after.
 * A count past the file's end is kept aside for the caller to judge.
 */
#include "platform/xbase/dbf_file.h"

#include "platform/xbase/codepage.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include <sys/mman.h>

namespace xbase {

namespace {

std::uint16_t readLe16(const char* at) {
  // Each byte goes through uint8_t first, because a signed char of 0x80 or more would extend its
  // sign over the higher bits. Bytes 0x61 0x01 give 97 + 256 = 353.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(at[0]) | static_cast<std::uint8_t>(at[1]) << 8);
}

std::uint32_t readLe32(const char* at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[0])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[3])) << 24;
}

void writeLe16(char* at, std::uint16_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>(value >> 8);
}

void writeLe32(char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

Status corrupt(const QString& what) {
  return Status(StatusCode::Corrupt, what);
}

// Field lengths the format fixes for the types that have one.
int fixedLength(FieldType type) {
  switch (type) {
    case FieldType::Date:
      return 8;
    case FieldType::Logical:
      return 1;
    case FieldType::Memo:
      return 10;
    default:
      // 0 tells checkStructure() that the type has no fixed length and that its own range check
      // applies.
      return 0;
  }
}

// Maps a descriptor's type byte to a field type; an unknown code returns false and leaves *type as
// it was. F and N both become Numeric, so the two are handled alike from here on.
bool fieldTypeFromCode(char code, FieldType* type) {
  switch (code) {
    case 'C':
      *type = FieldType::Character;
      return true;
    case 'N':
    case 'F':
      *type = FieldType::Numeric;
      return true;
    case 'D':
      *type = FieldType::Date;
      return true;
    case 'L':
      *type = FieldType::Logical;
      return true;
    case 'M':
      *type = FieldType::Memo;
      return true;
    default:
      return false;
  }
}

// Strips blanks and NULs from both ends without copying. The view points into the record, so it
// must not outlive that buffer; a field of nothing but padding gives an empty view.
std::string_view trimmed(const char* at, int length) {
  int begin = 0, end = length;
  while (begin < end && (at[begin] == ' ' || at[begin] == '\0')) ++begin;
  while (end > begin && (at[end - 1] == ' ' || at[end - 1] == '\0')) --end;
  return std::string_view(at + begin, static_cast<std::size_t>(end - begin));
}

// Today's date as the header's last update (year - 1900, month, day). The
// local date is worked out once a day: every append writes it, and asking
// the time zone each time costs more than the write.
void todayInHeader(char* out) {
  thread_local std::int64_t dayEnds = 0;  // seconds since the epoch
  thread_local char today[3];
  const std::int64_t now = std::time(nullptr);
  // dayEnds starts at 0, so a thread's first call always works the date out. Later calls only copy
  // the three bytes until the clock reaches the next local midnight.
  if (now >= dayEnds) {
    const QDate date = QDate::currentDate();
    // One byte holds the year, which limits it to 1900..2155; the clamp keeps a year outside that
    // from wrapping round.
    today[0] = static_cast<char>(std::clamp(date.year() - 1900, 0, 255));
    today[1] = static_cast<char>(date.month());
    today[2] = static_cast<char>(date.day());
    dayEnds = date.addDays(1).startOfDay().toSecsSinceEpoch();
  }
  std::memcpy(out, today, sizeof today);
}

}  // namespace

namespace dbf {

// Decides which tables parse() accepts. The list is wider than the versions encodeNewFile()
// writes, and an opened table keeps its own version byte, since writeRecordCount() starts at the
// byte after it.
bool isReadableVersion(std::uint8_t version) {
  switch (version) {
    case 0x03:
    case 0x83:
    case 0x30:
    case 0xF5:
    case 0x07:
    case 0x87:
      return true;
    default:
      return false;
  }
}

// Needs at least kHeaderSize readable bytes and checks none of the values; parse() does that. The
// year byte counts from 1900, so 124 gives 2024.
Header Header::decode(const char* bytes) {
  Header header;
  header.version = static_cast<std::uint8_t>(bytes[kVersionOffset]);
  header.year = 1900 + static_cast<std::uint8_t>(bytes[kDateOffset]);
  header.month = static_cast<std::uint8_t>(bytes[kDateOffset + 1]);
  header.day = static_cast<std::uint8_t>(bytes[kDateOffset + 2]);
  header.recordCount = readLe32(bytes + kCountOffset);
  header.headerLength = readLe16(bytes + kHeaderLengthOffset);
  header.recordLength = readLe16(bytes + kRecordLengthOffset);
  header.flags = static_cast<std::uint8_t>(bytes[kFlagsOffset]);
  header.codePage = static_cast<std::uint8_t>(bytes[kCodePageOffset]);
  return header;
}

void Header::encode(char* bytes) const {
  // Clears the bytes that have no member in Header, so encoding over an existing header would wipe
  // whatever it held there.
  std::memset(bytes, 0, kHeaderSize);
  bytes[kVersionOffset] = static_cast<char>(version);
  bytes[kDateOffset] = static_cast<char>(std::clamp(year - 1900, 0, 255));
  bytes[kDateOffset + 1] = static_cast<char>(month);
  bytes[kDateOffset + 2] = static_cast<char>(day);
  writeLe32(bytes + kCountOffset, recordCount);
  writeLe16(bytes + kHeaderLengthOffset, headerLength);
  writeLe16(bytes + kRecordLengthOffset, recordLength);
  bytes[kFlagsOffset] = static_cast<char>(flags);
  bytes[kCodePageOffset] = static_cast<char>(codePage);
}

Status checkStructure(const QList<FieldDef>& fields) {
  static const QRegularExpression kName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,9}$"));
  if (fields.isEmpty()) return Status(StatusCode::InvalidArgument, QStringLiteral("a table needs a field"));
  QSet<QString> seen;
  // The count starts at 1 for the flag byte that precedes the fields in every record.
  int recordLength = 1;
  for (const FieldDef& field : fields) {
    auto bad = [&](const QString& why) {
      return Status(StatusCode::InvalidArgument, QStringLiteral("field %1: %2").arg(field.name, why));
    };
    if (!kName.match(field.name).hasMatch()) return bad(QStringLiteral("not a valid field name"));
    // Names are compared in upper case because encodeNewFile() stores them that way: "Name" and
    // "NAME" would end up as the same field.
    if (seen.contains(field.name.toUpper())) return bad(QStringLiteral("name used twice"));
    seen.insert(field.name.toUpper());
    const int fixed = fixedLength(field.type);
    if (fixed != 0 && field.length != fixed) return bad(QStringLiteral("length must be %1").arg(fixed));
    if (field.type == FieldType::Character && (field.length < 1 || field.length > 254)) {
      return bad(QStringLiteral("length must be 1..254"));
    }
    // Decimals need room for the point and one digit before it, so a length of 5 allows at most 3,
    // as in 1.234. With no decimals, a length of 1 is fine.
    if (field.type == FieldType::Numeric && (field.length < 1 || field.length > 20 || field.decimals < 0 ||
                                             (field.decimals > 0 && field.decimals > field.length - 2))) {
      return bad(QStringLiteral("length 1..20, decimals at most length - 2"));
    }
    if (field.type != FieldType::Numeric && field.decimals != 0)
      return bad(QStringLiteral("decimals must be 0"));
    recordLength += field.length;
  }
  // The header keeps the record length in 16 bits; a longer record would be cut to a wrong length
  // when encodeNewFile() stores it.
  if (recordLength > 0xFFFF) return Status(StatusCode::InvalidArgument, QStringLiteral("record too long"));
  return {};
}

// Expects fields that checkStructure() has accepted: lengths are narrowed to one byte and names
// copied without another check here.
QByteArray encodeNewFile(const QList<FieldDef>& fields, int year, int month, int day) {
  bool memo = false;
  int recordLength = 1;
  for (const FieldDef& field : fields) {
    memo = memo || field.type == FieldType::Memo;
    recordLength += field.length;
  }
  Header header;
  header.version = memo ? kVersionWithMemo : kVersionPlain;
  header.year = year;
  header.month = month;
  header.day = day;
  // The extra byte is the terminator after the last descriptor. Three fields give 32 + 3 * 32 + 1
  // = 129, and the whole new file is 130 bytes with its end marker.
  header.headerLength = static_cast<std::uint16_t>(kHeaderSize + kDescriptorSize * fields.size() + 1);
  header.recordLength = static_cast<std::uint16_t>(recordLength);
  header.codePage = codepage::kCp850Mark;

  QByteArray bytes(header.headerLength + 1, '\0');
  header.encode(bytes.data());
  int displacement = 1;
  for (qsizetype i = 0; i < fields.size(); ++i) {
    char* descriptor = bytes.data() + kHeaderSize + kDescriptorSize * i;
    const QByteArray name = fields[i].name.toUpper().toLatin1();
    // A valid name has at most 10 characters, so the zero fill leaves at least one NUL in the
    // 11-byte name area, where parse() stops reading.
    std::memcpy(descriptor, name.constData(), static_cast<std::size_t>(name.size()));
    descriptor[kTypeOffset] = static_cast<char>(fields[i].type);
    writeLe32(descriptor + kDisplacementOffset, static_cast<std::uint32_t>(displacement));
    descriptor[kLengthOffset] = static_cast<char>(fields[i].length);
    descriptor[kDecimalsOffset] = static_cast<char>(fields[i].decimals);
    displacement += fields[i].length;
  }
  bytes[header.headerLength - 1] = kTerminator;
  bytes[header.headerLength] = kEndOfFile;
  return bytes;
}

// Takes a pointer to the record's start, not to the field. Memo fields come back as an empty
// Value, because their bytes hold a block number that decodeMemoPointer() reads.
Value decodeField(const Field& field, const char* record) {
  const char* at = record + field.offset;
  const int width = field.def.length;
  switch (field.def.type) {
    case FieldType::Character:
      return Value(codepage::fromCp850(QByteArrayView(at, width)));
    case FieldType::Numeric: {
      std::string_view text = trimmed(at, width);
      // std::from_chars does not accept a leading plus sign, so "+12" would read as 0 without this
      // step.
      if (!text.empty() && text.front() == '+') text.remove_prefix(1);
      double number = 0.0;
      // The error result is not looked at: a blank field leaves number at 0.0, and text after a
      // valid start is ignored, so "12x" reads as 12.
      std::from_chars(text.data(), text.data() + text.size(), number);
      return Value(number);
    }
    case FieldType::Date:
      return Value(Date::fromDtos(std::string_view(at, 8)));
    case FieldType::Logical:
      return Value(at[0] == 'T' || at[0] == 't' || at[0] == 'Y' || at[0] == 'y');
    case FieldType::Memo:
      break;
  }
  return Value();
}

void formatNumber(double number, int width, int decimals, char* out) {
  char text[400];
  int length = -1;
  // The bound keeps the text within its buffer: below 1e20 there are at most 21 digits before the
  // point, and decimals taken from a descriptor byte add at most 255. Infinity, NaN and larger
  // numbers leave length at -1 and end up as asterisks.
  if (std::isfinite(number) && std::fabs(number) < 1e20) {
    const double scale = std::pow(10.0, decimals);
    // Rounding comes before printing because snprintf alone would round the exact tie 0.125 to
    // 0.12 at two decimals; std::round turns 12.5 into 13, which prints as 0.13.
    double rounded = std::round(number * scale) / scale;
    // Rounding -0.4 to no decimals gives negative zero, which compares equal to 0.0 and is
    // replaced by the positive one.
    if (rounded == 0.0) rounded = 0.0;  // no "-0"
    length = std::snprintf(text, sizeof text, "%.*f", decimals, rounded);
  }
  if (length < 0 || length > width) {
    std::memset(out, '*', static_cast<std::size_t>(width));
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(width - length));
  std::memcpy(out + (width - length), text, static_cast<std::size_t>(length));
}

// The value's kind is checked before a byte is stored, so a refused value leaves the record as it
// was. Memo fields are refused whatever the value; their block number goes through
// encodeMemoPointer().
Status encodeField(const Field& field, const Value& value, char* record) {
  char* at = record + field.offset;
  const int width = field.def.length;
  auto wrongKind = [&] {
    return Status(StatusCode::InvalidArgument,
                  QStringLiteral("wrong type of value for field %1").arg(field.def.name));
  };
  switch (field.def.type) {
    case FieldType::Character:
      if (!value.isString()) return wrongKind();
      codepage::toCp850(value.toString(), at, width);
      return {};
    case FieldType::Numeric:
      if (!value.isNumber()) return wrongKind();
      formatNumber(value.toNumber(), width, field.def.decimals, at);
      return {};
    case FieldType::Date: {
      if (!value.isDate()) return wrongKind();
      const Date date = value.toDate();
      if (const int year = date.year(); !date.isEmpty() && year >= 0 && year <= 9999) {
        // YYYYMMDD, written in place (this runs for every date of every record written).
        const int digits[3][2] = {{year, 4}, {date.month(), 2}, {date.day(), 2}};
        char* to = at + 8;
        // Digits are taken from the right, so the loop fills the field from its last byte
        // backwards: day, then month, then year. 7 March 2024 ends up as 20240307, with the zeros
        // coming from n having run out.
        for (int part = 2; part >= 0; --part)
          for (int i = 0, n = digits[part][0]; i < digits[part][1]; ++i, n /= 10) *--to = char('0' + n % 10);
        return {};
      }
      // The empty date and years that do not fit four digits take this slower way; the loop below
      // relies on dtos() giving at least 8 characters.
      const QString text = date.dtos();
      for (int i = 0; i < 8; ++i) at[i] = static_cast<char>(text[i].unicode());
      return {};
    }
    case FieldType::Logical:
      if (!value.isLogical()) return wrongKind();
      at[0] = value.toLogical() ? 'T' : 'F';
      return {};
    case FieldType::Memo:
      break;
  }
  return wrongKind();
}

Result<std::uint32_t> decodeMemoPointer(const Field& field, const char* record) {
  const char* at = record + field.offset;
  if (field.binaryMemo) return readLe32(at);
  const std::string_view text = trimmed(at, field.def.length);
  // A blank pointer means that the record has no memo, the counterpart of the blanks
  // encodeMemoPointer() writes for block 0.
  if (text.empty()) return std::uint32_t{0};
  std::uint32_t block = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), block);
  // Stricter than decodeField(): trailing characters, a sign or a number beyond 32 bits are
  // Corrupt, since a partly read pointer would lead to another record's memo text.
  if (error != std::errc() || end != text.data() + text.size()) {
    return corrupt(QStringLiteral("memo pointer of field %1 is not a number").arg(field.def.name));
  }
  return block;
}

void encodeMemoPointer(const Field& field, std::uint32_t block, char* record) {
  char* at = record + field.offset;
  if (field.binaryMemo) {
    writeLe32(at, block);
    return;
  }
  if (block == 0) {
    std::memset(at, ' ', static_cast<std::size_t>(field.def.length));
    return;
  }
  // A double holds every 32-bit block number exactly, and the largest, 4294967295, just fills the
  // usual 10 characters.
  formatNumber(block, field.def.length, 0, at);
}

}  // namespace dbf

Result<DbfFile> DbfFile::parse(QByteArrayView bytes, std::int64_t fileSize) {
  using namespace dbf;
  if (bytes.size() < kHeaderSize) return corrupt(QStringLiteral("the DBF header is cut short"));
  const Header header = Header::decode(bytes.data());
  if (!isReadableVersion(header.version)) {
    return Status(
        StatusCode::Unsupported,
        QStringLiteral("DBF version 0x%1 is not supported").arg(header.version, 2, 16, QLatin1Char('0')));
  }
  // The smallest header has its 32 bytes and a terminator. The second test makes sure that the
  // loop below, which stays under headerLength, never reads past bytes.
  if (header.headerLength < kHeaderSize + 1 || header.headerLength > bytes.size()) {
    return corrupt(QStringLiteral("wrong DBF header length"));
  }
  DbfFile dbf;
  dbf.version_ = header.version;
  dbf.headerLength_ = header.headerLength;
  dbf.recordLength_ = header.recordLength;
  int position = kHeaderSize;
  int offset = 1;
  for (;;) {
    // Reaching the header's end here means that no terminator was found. Each round moves on by
    // one descriptor, so a damaged list cannot loop for ever.
    if (position >= header.headerLength) return corrupt(QStringLiteral("wrong DBF header length"));
    const char* descriptor = bytes.data() + position;
    if (descriptor[0] == kTerminator || descriptor[0] == kLineFeedTerminator) break;
    if (position + kDescriptorSize > header.headerLength)
      return corrupt(QStringLiteral("wrong DBF header length"));
    Field field;
    field.def.name = QString::fromLatin1(descriptor, qstrnlen(descriptor, kNameSize)).trimmed();
    const char code = descriptor[kTypeOffset];
    if (!fieldTypeFromCode(code, &field.def.type)) {
      return Status(StatusCode::Unsupported, QStringLiteral("field %1 has the unsupported type %2")
                                                 .arg(field.def.name, QString::fromLatin1(&code, 1)));
    }
    field.def.length = static_cast<std::uint8_t>(descriptor[kLengthOffset]);
    field.def.decimals = static_cast<std::uint8_t>(descriptor[kDecimalsOffset]);
    if (field.def.type == FieldType::Character && field.def.decimals > 0) {
      // Long character fields keep the high byte of their length in "decimals".
      field.def.length += field.def.decimals * 256;
      field.def.decimals = 0;
    }
    if (field.def.length == 0 || field.def.name.isEmpty()) {
      return corrupt(QStringLiteral("damaged field descriptor %1").arg(dbf.fields_.size() + 1));
    }
    if (field.def.type == FieldType::Date && field.def.length != 8) {
      return corrupt(QStringLiteral("date field %1 is not 8 wide").arg(field.def.name));
    }
    // Only the width tells the two kinds of memo pointer apart: 4 bytes are binary, other widths
    // are text.
    field.binaryMemo = field.def.type == FieldType::Memo && field.def.length == 4;
    // Offsets are summed from the lengths, and the displacement stored in the descriptor is not
    // read. Fields of 10 and 8 lie at 1 and 11, and the sum ends at 19.
    field.offset = offset;
    offset += field.def.length;
    dbf.fields_.push_back(field);
    position += kDescriptorSize;
  }
  if (dbf.fields_.empty()) return corrupt(QStringLiteral("the DBF has no fields"));
  // The record may be longer than its fields but not shorter, or decoding the last field would
  // read into the next record.
  if (offset > dbf.recordLength_) return corrupt(QStringLiteral("wrong DBF record length"));
  // Worked out in 64 bits, as count times length can pass 32. With a header of 97 and 10 records
  // of 20, 297 bytes are needed; a file of 290 holds (290 - 97) / 20 = 9 whole ones.
  const std::int64_t needed =
      header.headerLength + static_cast<std::int64_t>(header.recordCount) * header.recordLength;
  dbf.openedCount_ = header.recordCount;
  if (needed > fileSize) {
    dbf.pastEnd_ = dbf::CountOnFile{header.recordCount, dbf.wholeRecords(fileSize)};
    dbf.openedCount_ = dbf.pastEnd_->whole;
  }
  return dbf;
}

Result<DbfFile> DbfFile::open(FileHandle file) {
  // The header with its field descriptors in one read: they take a few
  // hundred bytes in all but the widest tables, which read the rest after.
  // A small table (a lookup) comes whole in it.
  constexpr int kFirstRead = 8192;
  QByteArray bytes(kFirstRead, '\0');
  // A small table ends within the first read: one call, no second to learn it.
  auto got = file.readSome(0, bytes.data(), kFirstRead, dbf::kHeaderSize);
  if (!got.ok()) return got.status();
  // An exclusive pack empties the file it replaced before letting it go:
  // an open that reached it just before is one made while the table was
  // held.
  if (got.value() == 0 && file.unnamed())
    return Status(StatusCode::Locked, QStringLiteral("%1 is in use").arg(file.path()));
  // Reads the short header again through readExactly() so that the caller gets the status of that
  // call.
  if (got.value() < std::size_t(dbf::kHeaderSize)) {
    char head[dbf::kHeaderSize];
    if (Status status = file.readExactly(0, head, sizeof head, "the DBF header"); !status.ok()) return status;
  }
  const dbf::Header header = dbf::Header::decode(bytes.constData());
  // A stated length below 32 is raised so that parse() still gets a full header and reports the
  // wrong length, not a header cut short.
  const int headerLength = std::max(int(header.headerLength), dbf::kHeaderSize);
  std::size_t read = got.value();
  // Needed from 255 fields on: 254 descriptors with header and terminator take 8161 bytes, one
  // more takes 8193.
  if (read < std::size_t(headerLength)) {
    bytes.resize(std::max(headerLength, kFirstRead));
    auto rest = file.readSome(std::int64_t(read), bytes.data() + read, std::size_t(headerLength) - read);
    if (!rest.ok()) return rest.status();
    read += rest.value();
  }
  const std::int64_t whole = header.headerLength + std::int64_t(header.recordCount) * header.recordLength;
  QByteArray records;
  // Copies the records out before bytes is cut back to the header below. The test also asks for a
  // record length above 0, as parse() has not checked the header yet.
  if (header.recordCount > 0 && header.recordLength > 0 && whole <= std::int64_t(read))
    records = bytes.mid(header.headerLength, whole - header.headerLength);
  // Cuts to what was really read, not to the length the header states, so parse() notices a file
  // that ends inside its own header.
  bytes.truncate(static_cast<qsizetype>(std::min(read, std::size_t(headerLength))));
  // The size after the count: an append elsewhere writes its record before
  // its count. The bytes read after the count are there: a table whose
  // records they hold needs no look at the size.
  std::int64_t size = std::int64_t(read);
  if (whole > size) {
    auto looked = file.size();
    if (!looked.ok()) return looked.status();
    size = looked.value();
  }
  auto parsed = parse(bytes, size);
  if (!parsed.ok()) {
    return Status(parsed.status().code(), parsed.status().message() + QStringLiteral(": ") + file.path());
  }
  DbfFile dbf = std::move(parsed).value();
  // The handle moves in only after parse() has succeeded, because the error message above still
  // needs its path.
  dbf.file_ = std::move(file);
  dbf.openingRecords_ = std::move(records);
  return dbf;
}

// The first match wins if a damaged table repeats a name. The result counts from 1, so subtract 1
// before using it as an index into fields().
int DbfFile::fieldPos(QAnyStringView name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (QAnyStringView::compare(fields_[i].def.name, name, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i + 1);
  }
  return 0;
}

bool DbfFile::hasMemoFields() const {
  for (const auto& field : fields_) {
    if (field.def.type == FieldType::Memo) return true;
  }
  return false;
}

std::uint32_t DbfFile::wholeRecords(std::int64_t fileSize) const {
  // The test on recordLength_ keeps the division below from dividing by zero. A last record that
  // is cut short is dropped by the integer division.
  if (fileSize <= headerLength_ || recordLength_ <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>((fileSize - headerLength_) / recordLength_,
                                                           std::numeric_limits<std::uint32_t>::max()));
}

Result<dbf::CountOnFile> DbfFile::lookAtCount(std::optional<std::uint32_t> seenFitting) const {
  char bytes[4];
  if (Status status = file_.readExactly(dbf::kCountOffset, bytes, 4, "the DBF header"); !status.ok())
    return status;
  const std::uint32_t count = readLe32(bytes);
  // An empty seenFitting equals no count, so the size is then looked at. A match skips that call,
  // which is right only while the file has not been cut since the count was seen to fit.
  if (count == seenFitting) return dbf::CountOnFile{count, count};
  // The size must come after the count. Taken first, it could miss a record appended in between,
  // and the newer count would seem to lie past the end.
  auto size = file_.size();
  if (!size.ok()) return size.status();
  return dbf::CountOnFile{count, wholeRecords(size.value())};
}

void DbfFile::judgeCount(const dbf::CountOnFile& look) {
  // The flag and pastEnd_ change together: a bad count moves from countToJudge() to
  // countPastEnd(), and one that fits clears both.
  countJudged_ = look.pastEnd();
  pastEnd_ = look.pastEnd() ? std::optional(look) : std::nullopt;
  openedCount_ = look.records();
}

void DbfFile::replaceFile(FileHandle file) {
  // The mapping belongs to the old file; if it were kept, later counts would be stored there and
  // not in the new one. The field list and openedCount_ stay, as the new file holds the same
  // table.
  headerMap_.reset();
  pastEnd_.reset();
  countJudged_ = false;
  openingRecords_.clear();
  file_ = std::move(file);
}

void DbfFile::putRecordCount(char* header, std::uint32_t count) {
  todayInHeader(header + dbf::kDateOffset);
  writeLe32(header + dbf::kCountOffset, count);
}

Status DbfFile::writeRecordCount(std::uint32_t count) {
  // Date and count lie side by side in header bytes 1 to 7, so a single write covers both and
  // leaves the version byte alone.
  char bytes[7];
  todayInHeader(bytes);
  writeLe32(bytes + 3, count);
  // The count written is the table's own again.
  auto written = qScopeGuard([this] {
    pastEnd_.reset();
    countJudged_ = false;
  });
  if (headerMap_) {
    std::memcpy(headerMap_.get() + dbf::kDateOffset, bytes, sizeof bytes);
    return {};
  }
  Status status = file_.writeAll(dbf::kDateOffset, bytes, sizeof bytes);
  // After a failed write the old count may still be on the file, so what was judged about it is
  // kept.
  if (!status.ok()) written.dismiss();
  return status;
}

void DbfFile::mapHeaderForCount() {
  // Repeated calls keep the first mapping. A file that is not open or not writable is passed over
  // quietly, and writeRecordCount() goes on using writes.
  if (headerMap_ || !file_.isOpen() || !file_.writable()) return;
  // The date and the count lie in the header's first bytes, which every
  // DBF has (its header is never shorter than 32 bytes).
  constexpr std::size_t kMapped = 32;
  // MAP_SHARED carries the stores through to the file; a private mapping would keep them in this
  // process. The mapping does not depend on the descriptor staying open.
  void* base = ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_SHARED, file_.fd(), 0);
  if (base == MAP_FAILED) return;
  // The deleter unmaps the bytes when the last owner goes, so replaceFile() and destruction need
  // no munmap of their own.
  headerMap_ = std::shared_ptr<char>(static_cast<char*>(base), [](char* p) { ::munmap(p, kMapped); });
}

Status DbfFile::readRecords(std::uint32_t first, std::uint32_t count, char* out) const {
  return file_.readExactly(recordOffset(first), out, static_cast<std::size_t>(count) * recordLength_,
                           "a record");
}

// Overwrites one record in place, with neither end marker nor count; the last record of a growing
// file goes through writeLastRecord().
Status DbfFile::writeRecord(std::uint32_t recordNumber, const char* record, bool* nothingWritten) {
  return file_.writeAll(recordOffset(recordNumber), record, static_cast<std::size_t>(recordLength_),
                        nothingWritten);
}

Status DbfFile::writeLastRecord(std::uint32_t recordNumber, const char* record, bool* nothingWritten) {
  return writeLastRecords(recordNumber, 1, record, nothingWritten);
}

Status DbfFile::writeLastRecords(std::uint32_t first, std::uint32_t count, const char* records,
                                 bool* nothingWritten) {
  const std::size_t length = static_cast<std::size_t>(count) * static_cast<std::size_t>(recordLength_);
  // The buffer is filled with the end marker and all but its last byte is then overwritten by the
  // records, which leaves exactly one marker behind them.
  QByteArray bytes(static_cast<qsizetype>(length) + 1, dbf::kEndOfFile);
  std::memcpy(bytes.data(), records, length);
  return file_.writeAll(recordOffset(first), bytes.constData(), static_cast<std::size_t>(bytes.size()),
                        nothingWritten);
}

Status DbfFile::truncateTo(std::uint32_t count) {
  // The place where the record after the last kept one would start. For a count of 0 that is
  // headerLength_, which leaves a table without records.
  const std::int64_t end = recordOffset(count + 1);
  // Cutting comes first, so the marker written next becomes the file's last byte. The header's
  // count is not touched; the caller writes it separately.
  if (Status status = file_.truncate(end); !status.ok()) return status;
  const char marker = dbf::kEndOfFile;
  return file_.writeAll(end, &marker, 1);
}

void DbfFile::blankRecord(char* out) const {
  // The blank in the first byte is also the live flag, so the new record does not count as
  // deleted. Blank numeric fields read as 0.
  std::memset(out, ' ', static_cast<std::size_t>(recordLength_));
}

}  // namespace xbase
