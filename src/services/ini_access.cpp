/*
 * Reads and writes single INI values through an ini::IniFile made for the one operation, so an
 * object keeps only its path and a flag for its writes. The free functions at the top build a
 * temporary FILEINI, run one read or write on it and drop it. Writes of both classes go through
 * writeOnce, and the object returns itself, so calls can be chained and checked once at the end
 * with written(). FILEINI tests hasFile() before touching the disk, because its constructor can
 * leave it without a path.
 */
#include "services/ini_access.h"

#include "platform/ini/ini_file.h"
#include "services/shell_messages.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace {

// What the fixed buffers of the profile reads hold, terminator excluded.
constexpr int kShortValue = 79;
constexpr int kLongValue = 1023;

// Takes off blanks at the end only: leading blanks and tabs stay, unlike with QString::trimmed. "
// ab  " becomes "  ab"; a text of blanks alone stops at end 0 and comes out empty.
QString trimmedRight(QString text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == u' ') --end;
  text.truncate(end);
  return text;
}

void reportBadName(const QString& text) {
  showMessageBox(messages::BoxKind::Stop, QStringLiteral("FILEINI"), text);
}

// Runs one write of an object whose writes have all succeeded so far, and
// tells the user when it fails.
void writeOnce(bool& written, const QString& path, const std::function<bool()>& write) {
  // Nothing sets the flag back to true, so after one failure the object stays closed to writes for
  // its lifetime.
  if (!written) return;
  written = write();
  if (!written) tellWriteFailure(path);
}

}  // namespace

QString SETFROMINI(const QString& section, const QString& key, const QString& file) {
  return FILEINI(file).GETSTRING(section, key).trimmed();
}

QString pathFromIni(const QString& section, const QString& key, const QString& file) {
  return FILEINI(file).longString(section, key).trimmed();
}

bool WRITETOINI(const QString& section, const QString& key, const QString& value, const QString& file) {
  return FILEINI(file).WRITESTRING(section, key, value).written();
}

FILEINI::FILEINI(const QString& fileName) {
  if (fileName.isEmpty()) {
    reportBadName(QStringLiteral("Manca il nome del file"));
    // The path stays empty, which is what hasFile() tests: later reads answer empty or 0 and reach
    // no file.
    return;
  }
  // The name's own extension, not a dot in a folder's name (/home/mario.rossi/ORLIX).
  fullPath_ = QFileInfo(fileName).fileName().contains(u'.') ? fileName : fileName + QStringLiteral(".INI");
}

QString FILEINI::GETSTRING(const QString& section, const QString& key) const {
  if (!hasFile()) return QString();
  return ini::IniFile(fullPath_).readString(section, key, QString(), kShortValue);
}

QString FILEINI::longString(const QString& section, const QString& key) const {
  if (!hasFile()) return QString();
  return ini::IniFile(fullPath_).readString(section, key, QString(), kLongValue);
}

double FILEINI::GETNUMBER(const QString& section, const QString& key) const {
  return hasFile() ? double(ini::IniFile(fullPath_).readUnsigned(section, key)) : 0.0;
}

FILEINI& FILEINI::WRITESTRING(const QString& section, const QString& key, const QString& value) {
  if (hasFile())
    writeOnce(written_, fullPath_, [&] { return ini::IniFile(fullPath_).writeString(section, key, value); });
  return *this;
}

// A name with a slash is kept as given. A bare one is bound to the current folder now, so a later
// change of folder does not move it: "A.INI" made in /data stays /data/A.INI.
INIFILESPEC::INIFILESPEC(const QString& fileName)
    : fullPath_(fileName.contains(u'/') ? fileName : QDir::current().absoluteFilePath(fileName)) {}

QString INIFILESPEC::GETSTRING(const QString& section, const QString& key) const {
  return trimmedRight(ini::IniFile(fullPath_).readString(section, key, QStringLiteral(" "), kLongValue));
}

// A key without a value stands as a blank, trimmed to "", so it keeps its place in the list.
QStringList INIFILESPEC::GETSTRINGS(const QString& section, const QStringList& keys) const {
  QStringList texts;
  for (const std::optional<QString>& value : ini::IniFile(fullPath_).values(section, keys))
    texts << trimmedRight(value.value_or(QStringLiteral(" ")).left(kLongValue));
  return texts;
}

QList<QPair<QString, QString>> INIFILESPEC::GETSECTION(const QString& section) const {
  QList<QPair<QString, QString>> pairs;
  for (const QString& key : ini::IniFile(fullPath_).keys(section))
    pairs.append({key, GETSTRING(section, key)});
  return pairs;
}

INIFILESPEC& INIFILESPEC::WRITESTRING(const QString& section, const QString& key, const QString& value) {
  writeOnce(written_, fullPath_, [&] { return ini::IniFile(fullPath_).writeString(section, key, value); });
  return *this;
}

// Shares the flag with WRITESTRING: after a failed value write the section is not deleted either.
INIFILESPEC& INIFILESPEC::DELETESECTION(const QString& section) {
  writeOnce(written_, fullPath_, [&] { return ini::IniFile(fullPath_).deleteSection(section); });
  return *this;
}

QString INIFILESPEC::GETSTRINGUPPER(const QString& section, const QString& key) const {
  return GETSTRING(section, key).toUpper();
}

double INIFILESPEC::GETINT(const QString& section, const QString& key) const {
  return double(ini::IniFile(fullPath_).readUnsigned(section, key));
}

INIFILESPEC& INIFILESPEC::WRITEINT(const QString& section, const QString& key, qint64 number) {
  return WRITESTRING(section, key, QString::number(number));
}

INIFILESPEC& INIFILESPEC::DELETEENTRY(const QString& section, const QString& key) {
  return WRITESTRING(section, key, QString());
}

// The name "WIN" is matched in capitals on the last part of the path and answers true without a
// look at the disk; a folder of any other name answers false.
bool INIFILESPEC::EXIST() const {
  return QFileInfo(fullPath_).fileName() == QLatin1String("WIN") || QFileInfo(fullPath_).isFile();
}
