#pragma once

// A small table read whole: its header, field layout and every record the
// header counts, in one read from the start of the file (a second one only
// when the table outgrows the first). A reader that wants every record of a
// table of a few hundred rows (the category lists) takes them so, in record
// order, instead of walking an index page by page: on a network share each
// of those reads, and each lock around them, is a round trip.
//
// The image is the file as that read found it: the records counted by the
// header read in the same call, so an append elsewhere (its record written
// before its count, and stored deleted until its first write) is either
// wholly in it or not at all. Nothing is kept: each image is read anew.

#include "platform/xbase/dbf_file.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/status.h"
#include "platform/xbase/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <cstddef>
#include <cstdint>

namespace xbase {

class TableImage {
 public:
  // What the first read asks for: the header and the records of a small
  // table (a larger one reads the rest after).
  static constexpr std::size_t kFirstRead = 16 * 1024;

  // Reads the table whole through `file`, a DBF open for reading. Damage
  // (a header that does not parse, a count past the end) is a Corrupt status.
  static Result<TableImage> read(const FileHandle& file);

  std::uint32_t recordCount() const { return count_; }
  int recordLength() const { return dbf_.recordLength(); }
  // The position (1-based) of a field by name, letter case aside; 0 when none.
  int fieldPos(QStringView name) const { return dbf_.fieldPos(name); }
  // Where field `position` lies in a record (the flag byte is 0) and how wide.
  int fieldOffset(int position) const { return dbf_.fields()[position - 1].offset; }
  int fieldLength(int position) const { return dbf_.fields()[position - 1].def.length; }
  // Record `number` (1..recordCount()) as stored, flag byte first.
  QByteArrayView record(std::uint32_t number) const {
    return QByteArrayView(bytes_.constData() + dbf_.headerLength() +
                              static_cast<qsizetype>(number - 1) * dbf_.recordLength(),
                          dbf_.recordLength());
  }
  bool deleted(std::uint32_t number) const { return record(number)[0] == dbf::kDeletedFlag; }
  // Whether a walk of the table shows record `number` (deleted ones hidden or not).
  bool shown(std::uint32_t number) const;
  // A field of a record decoded as the table decodes it; memo fields (their
  // text lies in another file) answer an empty value.
  Value field(std::uint32_t number, int position) const;

 private:
  DbfFile dbf_;  // the layout only: it holds no file
  QByteArray bytes_;
  std::uint32_t count_ = 0;
};

}  // namespace xbase
