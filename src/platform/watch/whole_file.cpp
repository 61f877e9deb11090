#include "platform/watch/whole_file.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace watch {

namespace {

// The bytes without the blank lines and padding a writer may leave after
// the trailer.
QByteArrayView withoutTrailingBlanks(const QByteArray& bytes) {
  qsizetype end = bytes.size();
  while (end > 0 && (bytes.at(end - 1) == '\0' || QChar::isSpace(uchar(bytes.at(end - 1))))) --end;
  return QByteArrayView(bytes).first(end);
}

bool wholePdf(const QByteArray& bytes) {
  const QByteArrayView content = withoutTrailingBlanks(bytes);
  if (!bytes.startsWith("%PDF-") || !content.last(std::min<qsizetype>(1024, content.size())).contains("%%EOF"))
    return false;
  // poppler mends a broken cross-reference table by scanning the file; a
  // file cut short in the middle then still opens. Every complaint counts.
  int complaints = 0;
  poppler::set_debug_error_function([](const std::string&, void* count) { ++*static_cast<int*>(count); },
                                    &complaints);
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.constData(), static_cast<int>(bytes.size())));
  // A protected file opens without its password only as far as its
  // structure, which with its trailer at the end is then all there is to check.
  const bool locked = document && document->is_locked();
  bool whole = document && (locked || document->pages() > 0);
  if (whole && !locked) {
    std::unique_ptr<poppler::page> last(document->create_page(document->pages() - 1));
    whole = last && !last->page_rect().is_empty();
    if (whole) (void)last->text();  // reads the page's content streams
  }
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  // Opening a protected file complains of the missing password.
  return whole && (locked || complaints == 0);
}

// libjpeg fills a cut JPG with grey and calls that a success; the marker
// that ends the image (trailing padding aside) tells the whole file.
bool endsLikeAJpeg(const QByteArray& bytes) {
  qsizetype end = bytes.size();
  while (end > 0 && (bytes.at(end - 1) == '\0' || bytes.at(end - 1) == '\n' || bytes.at(end - 1) == '\r'))
    --end;
  return end >= 2 && quint8(bytes.at(end - 2)) == 0xFF && quint8(bytes.at(end - 1)) == 0xD9;
}

bool wholeImage(const QString& path, const QByteArray& bytes) {
  QImageReader reader(path);
  if (!reader.canRead()) return false;
  if (reader.format() == "jpeg" && !endsLikeAJpeg(bytes)) return false;
  const int frames = qMax(1, reader.imageCount());
  for (int frame = 0; frame < frames; ++frame) {
    if (frame > 0 && !reader.jumpToNextImage()) return false;
    const QImage image = reader.read();
    if (image.isNull()) return false;
  }
  return true;
}

}  // namespace

bool isWhole(const QString& path) {
  if (!stampOf(path)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // A file that is neither a PDF nor a picture is not read whole.
  const QByteArray head = file.peek(5);
  if (head.isEmpty() || (head != "%PDF-" && !QImageReader(&file).canRead())) return false;
  if (!file.seek(0)) return false;
  const QByteArray bytes = file.readAll();
  if (bytes.startsWith("%PDF-")) return wholePdf(bytes);
  return wholeImage(path, bytes);
}

std::optional<FileStamp> stampOf(const QString& path) {
  struct stat status {};
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return FileStamp{qint64(status.st_size),
                   qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                   quint64(status.st_ino)};
}

}  // namespace watch
