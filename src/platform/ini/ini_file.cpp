#include "platform/ini/ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <utility>
#include <vector>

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

// The file's lines as read, each with its own bytes and line end, so that a
// write changes the bytes of the lines it touches and no other byte. A file
// that is not valid UTF-8 (written on a system with a one-byte code page)
// is read as Latin-1, and the lines a write makes are written so too.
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
    const QString whole = decoder.decode(bytes);
    document.utf8_ = !decoder.hasError();
    const qsizetype firstBreak = bytes.indexOf('\n');
    if (firstBreak >= 0 && (firstBreak == 0 || bytes.at(firstBreak - 1) != '\r')) document.lineEnd_ = "\n";
    for (qsizetype from = 0; from < bytes.size();) {
      qsizetype next = bytes.indexOf('\n', from);
      next = next < 0 ? bytes.size() : next + 1;
      qsizetype textEnd = next;
      if (textEnd > from && bytes.at(textEnd - 1) == '\n') --textEnd;
      if (textEnd > from && bytes.at(textEnd - 1) == '\r') --textEnd;
      const QByteArray raw = bytes.mid(from, textEnd - from);
      document.lines_.push_back({document.decoded(raw), raw, bytes.mid(textEnd, next - textEnd)});
      from = next;
    }
    return document;
  }

  bool exists() const { return exists_; }

  bool save(const QString& path) const {
    QByteArray bytes = byteOrderMark_ ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (const Text& line : lines_) bytes += line.raw + line.end;
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    // Unbuffered: a write the disc cuts short shows in its count, and the
    // earlier file stays (a buffered one is lost at the commit).
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size() &&
           file.commit();
  }

  // Index of the header line of the first section of that name, or -1.
  qsizetype findSection(const QString& section) const {
    for (qsizetype i = 0; i < size(); ++i) {
      const Line parsed = parseLine(line(i));
      if (parsed.kind == Line::Section && sameName(parsed.name, section)) return i;
    }
    return -1;
  }

  // Index one past the last line of the section whose header is at `header`.
  qsizetype sectionEnd(qsizetype header) const {
    qsizetype i = header + 1;
    while (i < size() && parseLine(line(i)).kind != Line::Section) ++i;
    return i;
  }

  // Index of the first entry of that key in the section, or -1.
  qsizetype findKey(qsizetype header, const QString& key) const {
    for (qsizetype i = header + 1, end = sectionEnd(header); i < end; ++i) {
      const Line parsed = parseLine(line(i));
      if (parsed.kind == Line::Entry && sameName(parsed.name, key)) return i;
    }
    return -1;
  }

  const QString& line(qsizetype i) const { return lines_[size_t(i)].text; }

  void setEntry(const QString& section, const QString& key, const QString& value) {
    qsizetype header = findSection(section);
    if (header < 0) {
      insert(size(), QLatin1Char('[') + section + QLatin1Char(']'));
      header = size() - 1;
    }
    if (const qsizetype at = findKey(header, key); at >= 0) {
      // The name keeps the spelling the file has.
      Text& entry = lines_[size_t(at)];
      entry.text = parseLine(entry.text).name + QLatin1Char('=') + value;
      entry.raw = encoded(entry.text);
      return;
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    qsizetype at = sectionEnd(header);
    while (at > header + 1 && line(at - 1).trimmed().isEmpty()) --at;
    insert(at, key + QLatin1Char('=') + value);
  }

  void removeLine(qsizetype i) { removeLines(i, i + 1); }
  void removeLines(qsizetype from, qsizetype to) { lines_.erase(lines_.begin() + from, lines_.begin() + to); }

 private:
  struct Text {
    QString text;    // as read, without the line end
    QByteArray raw;  // its bytes in the file
    QByteArray end;  // "\r\n", "\n", or nothing on a last line without one
  };

  qsizetype size() const { return qsizetype(lines_.size()); }

  QString decoded(const QByteArray& raw) const { return utf8_ ? QString::fromUtf8(raw) : QString::fromLatin1(raw); }
  QByteArray encoded(const QString& text) const { return utf8_ ? text.toUtf8() : text.toLatin1(); }

  // A new line takes the file's line end; one added after a last line that
  // has none gives that line the end and goes without one itself.
  void insert(qsizetype at, const QString& text) {
    QByteArray end = lineEnd_;
    if (at == size() && at > 0 && lines_.back().end.isEmpty()) std::swap(end, lines_.back().end);
    lines_.insert(lines_.begin() + at, Text{text, encoded(text), end});
  }

  std::vector<Text> lines_;
  QByteArray lineEnd_ = "\r\n";
  bool utf8_ = true;
  bool byteOrderMark_ = false;
  bool exists_ = false;
};

}  // namespace

bool IniFile::exists() const {
  return QFileInfo(path_).isFile();
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
  return values(section, {key}).front();
}

std::vector<std::optional<QString>> IniFile::values(const QString& section, const QStringList& keys) const {
  const Document document = Document::load(path_);
  const qsizetype header = document.findSection(section);
  std::vector<std::optional<QString>> found;
  for (const QString& key : keys) {
    const qsizetype at = header < 0 ? -1 : document.findKey(header, key);
    found.push_back(at < 0 ? std::nullopt : std::optional(parseLine(document.line(at)).value));
  }
  return found;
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
