#include "platform/xbase/table_image.h"

#include "platform/xbase/settings.h"

#include <algorithm>

namespace xbase {

Result<TableImage> TableImage::read(const FileHandle& file) {
  QByteArray bytes(static_cast<qsizetype>(kFirstRead), '\0');
  auto got = file.readSome(0, bytes.data(), kFirstRead, dbf::kHeaderSize);
  if (!got.ok()) return got.status();
  std::size_t read = got.value();
  // A read that came short ended at the end of the file: it holds it all.
  if (read == kFirstRead) {
    const dbf::Header header = dbf::Header::decode(bytes.constData());
    const std::size_t needed =
        header.headerLength + static_cast<std::size_t>(header.recordCount) * header.recordLength;
    if (needed > read) {
      bytes.resize(static_cast<qsizetype>(needed));
      auto rest = file.readSome(static_cast<std::int64_t>(read), bytes.data() + read, needed - read);
      if (!rest.ok()) return rest.status();
      read += rest.value();
    }
  }
  bytes.truncate(static_cast<qsizetype>(read));
  // The parse checks the count against the bytes read: a count past them
  // is damage (or a file cut since its count was read).
  auto parsed = DbfFile::parse(bytes, static_cast<std::int64_t>(read));
  if (!parsed.ok())
    return Status(parsed.status().code(), parsed.status().message() + QStringLiteral(": ") + file.path());
  TableImage image;
  image.dbf_ = std::move(parsed).value();
  image.count_ = image.dbf_.openedCount();
  image.bytes_ = std::move(bytes);
  return image;
}

bool TableImage::shown(std::uint32_t number) const {
  return !(settings().deletedHidden && deleted(number));
}

Value TableImage::field(std::uint32_t number, int position) const {
  const dbf::Field& field = dbf_.fields()[position - 1];
  if (field.def.type == FieldType::Memo) return Value();
  return dbf::decodeField(field, record(number).data());
}

}  // namespace xbase
