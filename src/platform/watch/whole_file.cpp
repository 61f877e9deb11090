#include "platform/watch/whole_file.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QIODevice>
#include <QImageReader>
#include <QRegularExpression>
#include <QtEndian>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace watch {

namespace {

// Readers look for the header this far into the file.
constexpr qsizetype kHeaderWindow = 1024;

// A linearized file names its length in its first object: one shorter than
// that was cut, though its first-page trailer and pages may still open.
bool shorterThanItSays(QByteArrayView pdf) {
  const QByteArrayView start = pdf.first(std::min(pdf.size(), kHeaderWindow));
  const qsizetype linearized = start.indexOf("/Linearized");
  if (linearized < 0) return false;
  const qsizetype end = start.indexOf(">>", linearized);
  static const QRegularExpression length(QStringLiteral("/L\\s+(\\d+)"));
  const QRegularExpressionMatch said = length.match(
      QString::fromLatin1(start.sliced(linearized, (end < 0 ? start.size() : end) - linearized)));
  return said.hasMatch() && said.captured(1).toLongLong() > pdf.size();
}

Content pdfContent(const QByteArray& bytes, qsizetype header) {
  const QByteArrayView pdf = QByteArrayView(bytes).sliced(header);
  // A file cut short lacks the end of its last revision, `startxref` then
  // `%%EOF`; poppler would still mend some of them by scanning for objects.
  // A writer that leaves out `startxref` still ends with its trailer and
  // `%%EOF`: whether readers find the objects is then poppler's to say.
  qsizetype end = pdf.lastIndexOf("startxref");
  if (end < 0) end = pdf.lastIndexOf("trailer");
  if (end < 0 || pdf.indexOf("%%EOF", end) < 0 || shorterThanItSays(pdf)) return Content::UnreadablePdf;
  // The verdict says what poppler would complain of.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.constData(), static_cast<int>(bytes.size())));
  if (!document) return Content::UnreadablePdf;
  if (document->is_locked()) return Content::Whole;
  const int pages = document->pages();
  if (pages <= 0) return Content::UnreadablePdf;
  for (int index = 0; index < pages; ++index) {
    const std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page || page->page_rect().is_empty()) return Content::UnreadablePdf;
  }
  return Content::Whole;
}

// libjpeg fills a cut JPG with grey and calls that a success. Its markers
// tell the whole file: segments by their lengths, each scan's coded data up
// to the next marker (0xFF stuffed with 0x00 and restart markers belong to
// the data), until the end-of-image marker.
bool reachesEndOfImage(const QByteArray& bytes) {
  const qsizetype size = bytes.size();
  const auto at = [&bytes](qsizetype i) { return quint8(bytes.at(i)); };
  const auto inData = [](quint8 next) { return next == 0x00 || (next >= 0xD0 && next <= 0xD7); };
  if (size < 2 || at(0) != 0xFF || at(1) != 0xD8) return false;
  qsizetype i = 2;
  while (i + 1 < size) {
    if (at(i) != 0xFF) return false;
    const quint8 marker = at(i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD9) return true;
    i += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (i + 1 >= size) return false;
    const qsizetype length = (qsizetype(at(i)) << 8) | at(i + 1);
    if (length < 2) return false;
    i += length;
    if (marker == 0xDA)
      while (i + 1 < size && !(at(i) == 0xFF && !inData(at(i + 1)))) ++i;
  }
  return false;
}

}  // namespace

bool pngReachesItsEnd(const QByteArray& bytes) {
  // The signature's 8 bytes, then chunks: length (4 bytes, big-endian),
  // type (4), data, checksum (4).
  const auto word = [&bytes](qsizetype at) { return qFromBigEndian<quint32>(bytes.constData() + at); };
  if (!bytes.startsWith("\x89PNG\r\n\x1a\n")) return false;
  qsizetype at = 8;
  while (at + 12 <= bytes.size()) {
    const qint64 next = qint64(at) + 12 + word(at);
    if (next > bytes.size()) return false;
    if (QByteArrayView(bytes).sliced(at + 4, 4) == "IEND") return true;
    at = qsizetype(next);
  }
  return false;
}

bool tiffReachesItsEnd(const QByteArray& bytes) {
  const qint64 size = bytes.size();
  if (size < 8 || !(bytes.startsWith("II*") || bytes.startsWith("MM\0*"))) return false;
  const bool little = bytes.at(0) == 'I';
  const auto number = [&](qint64 at, int width) {
    const char* from = bytes.constData() + at;
    if (width == 2) return qint64(little ? qFromLittleEndian<quint16>(from) : qFromBigEndian<quint16>(from));
    return qint64(little ? qFromLittleEndian<quint32>(from) : qFromBigEndian<quint32>(from));
  };
  // A field's values: SHORT (3) or LONG (4), in the entry when they fit.
  const auto values = [&](qint64 entry, QList<qint64>& out) {
    const qint64 type = number(entry + 2, 2), count = number(entry + 4, 4);
    const int width = type == 3 ? 2 : type == 4 ? 4 : 0;
    if (width == 0 || count > size) return false;
    const qint64 at = count * width <= 4 ? entry + 8 : number(entry + 8, 4);
    if (at + count * width > size) return false;
    for (qint64 i = 0; i < count; ++i) out << number(at + i * width, width);
    return true;
  };
  qint64 directory = number(4, 4);
  for (int directories = 0; directory != 0; ++directories) {
    if (directories > 10000 || directory + 2 > size) return false;
    const qint64 entries = number(directory, 2);
    if (directory + 2 + entries * 12 + 4 > size) return false;
    QList<qint64> offsets, lengths;
    for (qint64 i = 0; i < entries; ++i) {
      const qint64 entry = directory + 2 + i * 12;
      const qint64 tag = number(entry, 2), type = number(entry + 2, 2);
      // Every field's values lie in the file: those of more than 4 bytes
      // where the entry points.
      static constexpr int kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
      const qint64 bytesOf = type < 13 ? kTypeBytes[type] * number(entry + 4, 4) : 0;
      if (bytesOf > 4 && number(entry + 8, 4) + bytesOf > size) return false;
      if ((tag == 273 && !values(entry, offsets)) || (tag == 279 && !values(entry, lengths))) return false;
    }
    if (offsets.size() != lengths.size()) return false;
    for (qsizetype i = 0; i < offsets.size(); ++i)
      if (offsets[i] + lengths[i] > size) return false;
    directory = number(directory + 2 + entries * 12, 4);
  }
  return true;
}

bool pictureReachesItsEnd(const QByteArray& bytes, const QByteArray& format) {
  if (format == "jpeg") return reachesEndOfImage(bytes);
  if (format == "png") return pngReachesItsEnd(bytes);
  if (format == "tiff") return tiffReachesItsEnd(bytes);
  return true;
}

bool pictureFileReachesItsEnd(const QString& path, const QByteArray& format) {
  if (pictureReachesItsEnd(QByteArray(), format)) return true;  // no marks to look for
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && pictureReachesItsEnd(file.readAll(), format);
}

namespace {

// The bytes read, as a device a reader may seek past the end of, as it may
// in a file: a cut file's reader looking for a part beyond its end then
// reads nothing (QBuffer refuses such a seek with a warning on stderr).
class ReadBytes : public QIODevice {
 public:
  explicit ReadBytes(const QByteArray& bytes) : bytes_(bytes) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
  qint64 size() const override { return bytes_.size(); }

 protected:
  qint64 readData(char* data, qint64 most) override {
    const qint64 left = bytes_.size() - pos();
    if (left <= 0) return 0;
    const qint64 count = std::min(most, left);
    std::memcpy(data, bytes_.constData() + pos(), size_t(count));
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const QByteArray& bytes_;
};

Content imageContent(const QByteArray& bytes) {
  // Decoded from the bytes already read: the file is not read a second time.
  ReadBytes buffer(bytes);
  QImageReader reader(&buffer);
  if (!pictureReachesItsEnd(bytes, reader.format())) return Content::UnreadableImage;
  const int frames = qMax(1, reader.imageCount());
  for (int frame = 0; frame < frames; ++frame) {
    if (frame > 0 && !reader.jumpToNextImage()) return Content::UnreadableImage;
    const QImage image = reader.read();
    if (image.isNull()) return Content::UnreadableImage;
  }
  return Content::Whole;
}

}  // namespace

Content examine(const QString& path) {
  const std::optional<FileStamp> stamp = stampOf(path);
  if (!stamp) return Content::Missing;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Content::Missing;
  if (stamp->size == 0) return Content::Empty;
  // The kind is asked of the first bytes, so that a large file of another
  // kind is not read in.
  if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
    const qsizetype header = file.peek(kHeaderWindow + 4).indexOf("%PDF-");
    if (header < 0) return Content::NotAPdf;
    return pdfContent(file.readAll(), header);
  }
  if (!QImageReader(&file).canRead() || !file.seek(0)) return Content::UnreadableImage;
  return imageContent(file.readAll());
}

std::optional<FileStamp> stampOf(const QString& path) {
  struct stat status {};
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return FileStamp{qint64(status.st_size),
                   qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                   quint64(status.st_ino)};
}

}  // namespace watch
