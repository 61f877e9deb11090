#pragma once

// Whether a file taken from a watched folder holds its whole content, and
// the stamp that tells later whether it is still the file that was taken.
// The completion check only says that nobody seems to write the file any
// more; where no lease can be had that is a guess from a pause, so a file is
// erased only after its content has been read to its end here.

#include <QByteArray>
#include <QString>

#include <optional>

namespace watch {

// What a file's content is against what its name promises: a name ending
// in ".pdf" (any case) promises a PDF, any other name a picture, because
// the archive shows a page by its extension.
enum class Content {
  Whole,
  Missing,          // no regular file there, or not readable
  Empty,            // no byte at all
  NotAPdf,          // named as a PDF, holding something else
  UnreadablePdf,    // a PDF that cannot be read to its last page
  UnreadableImage,  // named as a picture, not one that decodes to its end
};

// A PDF is whole when its header stands in its first kilobyte, a revision
// ends in it ("startxref" and "%%EOF"; what follows is no matter, as for
// readers), a linearized one is as long as it says, and poppler opens it,
// repairs included, and finds every page it counts (a protected one: that it
// opens as far as its structure, its pages being closed without the
// password). A picture (JPG, TIF, any other type Qt reads) is whole when
// every frame decodes, a JPG's markers also reaching its end-of-image
// marker (bytes after it are no matter), a PNG's chunks its end chunk, a
// TIFF's directories and strips lying within the file.
Content examine(const QString& path);
inline bool isWhole(const QString& path) {
  return examine(path) == Content::Whole;
}

// Whether a PNG's chunks, each by its length, run to its end chunk: a file
// cut short does not, and its decoder would print its complaint on the
// error output, so it is refused before the decoder sees it.
bool pngReachesItsEnd(const QByteArray& bytes);
// Likewise whether a TIFF's directories, and the strips they name, all lie
// within its bytes.
bool tiffReachesItsEnd(const QByteArray& bytes);
// Whether a picture in `format` (as QImageReader names it) reaches its end
// by its own marks: a JPG its end-of-image marker (its decoder fills a cut
// one with grey and calls it done), a PNG and a TIFF as above; a format
// without such marks passes. The file at `path` is read only for a format
// with them.
bool pictureReachesItsEnd(const QByteArray& bytes, const QByteArray& format);
bool pictureFileReachesItsEnd(const QString& path, const QByteArray& format);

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
