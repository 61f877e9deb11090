#pragma once

// Whether a file taken from a watched folder holds its whole content, and
// the stamp that tells later whether it is still the file that was taken.
// The completion check only says that nobody seems to write the file any
// more; where no lease can be had that is a guess from a pause, so a file is
// erased only after its content has been read to its end here.

#include <QString>

#include <optional>

namespace watch {

// A PDF whose trailer ends the file ("%%EOF" in its last kilobyte, blank
// lines after it aside) and that poppler opens and reads to its last page
// without a complaint (a protected one: that it opens as far as its
// structure, its pages being closed without the password); an image
// (JPG, TIF, any other type Qt reads) whose every frame decodes without an
// error, a JPG also ending with its end-of-image marker. Anything else, an
// unreadable or unknown file included, is not whole.
bool isWhole(const QString& path);

// Size, modification time and file number of a regular file (no link
// followed); none when it is not one.
struct FileStamp {
  qint64 size = 0;
  qint64 modifiedNs = 0;
  quint64 inode = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stampOf(const QString& path);

}  // namespace watch
