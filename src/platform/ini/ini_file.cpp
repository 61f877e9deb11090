#include "platform/ini/ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace ini {
namespace {

// What one line of the file is to the profile functions.
struct Line {
  enum Kind { Other, Section, Entry };
  Kind kind = Other;
  QString name;   // section or key name, trimmed
  QString value;  // entry value, trimmed and unquoted
};

QString unquoted(const QString& value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    return value.mid(1, value.size() - 2);
  return value;
}

Line parseLine(const QString& text) {
  const QString trimmed = text.trimmed();
  Line line;
  if (trimmed.startsWith(u'[')) {
    const qsizetype close = trimmed.lastIndexOf(u']');
    line.kind = Line::Section;
    line.name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
    return line;
  }
  const qsizetype equals = trimmed.indexOf(u'=');
  if (trimmed.startsWith(u';') || equals <= 0) return line;
  line.kind = Line::Entry;
  line.name = trimmed.left(equals).trimmed();
  line.value = unquoted(trimmed.mid(equals + 1).trimmed());
  return line;
}

bool sameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The file's lines as read, with what is needed to write it back unchanged
// apart from the lines that a write touches.
class Document {
 public:
  static Document load(const QString& path) {
    Document document;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return document;
    document.exists_ = true;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
      document.byteOrderMark_ = true;
      bytes.remove(0, 3);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) text = QString::fromLatin1(bytes);
    if (text.isEmpty()) return document;
    const qsizetype firstBreak = text.indexOf(u'\n');
    if (firstBreak >= 0 && (firstBreak == 0 || text.at(firstBreak - 1) != u'\r'))
      document.lineEnd_ = QStringLiteral("\n");
    document.endsWithLineEnd_ = text.endsWith(u'\n');
    if (document.endsWithLineEnd_) text.chop(1);
    document.lines_ = text.split(u'\n');
    for (QString& line : document.lines_)
      if (line.endsWith(u'\r')) line.chop(1);
    return document;
  }

  bool exists() const { return exists_; }

  bool save(const QString& path) const {
    QByteArray bytes = byteOrderMark_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += lines_.join(lineEnd_).toUtf8();
    if (endsWithLineEnd_ && !lines_.isEmpty()) bytes += lineEnd_.toUtf8();
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    // Unbuffered: a write the disc cuts short shows in its count, and the
    // earlier file stays (a buffered one is lost at the commit).
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() &&
           file.commit();
  }

  // Index of the header line of the first section of that name, or -1.
  qsizetype findSection(const QString& section) const {
    for (qsizetype i = 0; i < lines_.size(); ++i) {
      const Line line = parseLine(lines_[i]);
      if (line.kind == Line::Section && sameName(line.name, section)) return i;
    }
    return -1;
  }

  // Index one past the last line of the section whose header is at `header`.
  qsizetype sectionEnd(qsizetype header) const {
    qsizetype i = header + 1;
    while (i < lines_.size() && parseLine(lines_[i]).kind != Line::Section) ++i;
    return i;
  }

  // Index of the first entry of that key in the section, or -1.
  qsizetype findKey(qsizetype header, const QString& key) const {
    for (qsizetype i = header + 1, end = sectionEnd(header); i < end; ++i) {
      const Line line = parseLine(lines_[i]);
      if (line.kind == Line::Entry && sameName(line.name, key)) return i;
    }
    return -1;
  }

  const QString& line(qsizetype i) const { return lines_[i]; }

  void setEntry(const QString& section, const QString& key, const QString& value) {
    qsizetype header = findSection(section);
    if (header < 0) {
      lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
      header = lines_.size() - 1;
    }
    if (const qsizetype at = findKey(header, key); at >= 0) {
      // The name keeps the spelling the file has.
      lines_[at] = parseLine(lines_[at]).name + QLatin1Char('=') + value;
      return;
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    qsizetype at = sectionEnd(header);
    while (at > header + 1 && lines_[at - 1].trimmed().isEmpty()) --at;
    lines_.insert(at, key + QLatin1Char('=') + value);
  }

  void removeLine(qsizetype i) { lines_.removeAt(i); }
  void removeLines(qsizetype from, qsizetype to) { lines_.remove(from, to - from); }

 private:
  QStringList lines_;
  QString lineEnd_ = QStringLiteral("\r\n");
  bool endsWithLineEnd_ = true;
  bool byteOrderMark_ = false;
  bool exists_ = false;
};

}  // namespace

bool IniFile::exists() const {
  return QFileInfo(path_).isFile();
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
  const Document document = Document::load(path_);
  const qsizetype header = document.findSection(section);
  if (header < 0) return std::nullopt;
  const qsizetype at = document.findKey(header, key);
  if (at < 0) return std::nullopt;
  return parseLine(document.line(at)).value;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue,
                            int maxLength) const {
  const QString text = value(section, key).value_or(defaultValue);
  return maxLength >= 0 ? text.left(maxLength) : text;
}

quint32 IniFile::readUnsigned(const QString& section, const QString& key, quint32 defaultValue) const {
  const std::optional<QString> text = value(section, key);
  if (!text) return defaultValue;
  qsizetype i = 0;
  const bool negative = i < text->size() && text->at(i) == u'-';
  if (i < text->size() && (text->at(i) == u'-' || text->at(i) == u'+')) ++i;
  const qsizetype firstDigit = i;
  quint32 number = 0;
  for (; i < text->size() && text->at(i).isDigit() && text->at(i).unicode() < 128; ++i)
    number = number * 10 + quint32(text->at(i).unicode() - u'0');
  if (i == firstDigit) return defaultValue;
  return negative ? quint32(0) - number : number;
}

QStringList IniFile::keys(const QString& section) const {
  const Document document = Document::load(path_);
  QStringList names;
  const qsizetype header = document.findSection(section);
  if (header < 0) return names;
  for (qsizetype i = header + 1, end = document.sectionEnd(header); i < end; ++i) {
    const Line line = parseLine(document.line(i));
    if (line.kind == Line::Entry) names.append(line.name);
  }
  return names;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) const {
  Document document = Document::load(path_);
  document.setEntry(section, key, value);
  return document.save(path_);
}

bool IniFile::deleteKey(const QString& section, const QString& key) const {
  Document document = Document::load(path_);
  const qsizetype header = document.findSection(section);
  const qsizetype at = header < 0 ? -1 : document.findKey(header, key);
  if (at < 0) return true;
  document.removeLine(at);
  return document.save(path_);
}

bool IniFile::deleteSection(const QString& section) const {
  Document document = Document::load(path_);
  qsizetype header = document.findSection(section);
  if (header < 0) return true;
  // Every section of that name goes, so a rewritten section is the only one.
  for (; header >= 0; header = document.findSection(section))
    document.removeLines(header, document.sectionEnd(header));
  return document.save(path_);
}

}  // namespace ini
