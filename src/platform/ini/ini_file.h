#pragma once

// One INI file read and written the way the Windows profile functions do it:
// sections in square brackets, one "key=value" line per key, section and key
// names matched without regard to case, values trimmed of blanks (and of one
// pair of enclosing quotes) when read.
//
// Nothing is cached: every call opens the file anew, so a value written by one
// object (or by another program) is seen by the next read at once. A write
// creates the file, the section or the key as needed and keeps every other
// byte of the file as it was (comments, blank lines, unknown keys, line ends).
// Files are UTF-8; a file that is not valid UTF-8 is read as Latin-1, and the
// lines a write makes in it are Latin-1 too.
//
// Not safe against two writers racing on one file (the profile functions are
// not either); a write replaces the file through a temporary copy, so a reader
// never sees half a file.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ini {

class IniFile {
 public:
  explicit IniFile(QString path) : path_(std::move(path)) {}

  const QString& path() const { return path_; }
  bool exists() const;

  // The value of the first matching key of the first matching section;
  // nullopt when the file, the section or the key is missing.
  std::optional<QString> value(const QString& section, const QString& key) const;

  // value() of each key of the section, from one reading of the file.
  std::vector<std::optional<QString>> values(const QString& section, const QStringList& keys) const;

  // value() or defaultValue, cut to its first maxLength characters when
  // maxLength >= 0 (the profile functions read into a fixed buffer).
  QString readString(const QString& section, const QString& key, const QString& defaultValue = QString(),
                     int maxLength = -1) const;

  // The profile integer: the leading decimal digits of the value (an optional
  // sign first), read as an unsigned 32-bit number; defaultValue when the
  // key is missing or holds no digits.
  quint32 readUnsigned(const QString& section, const QString& key, quint32 defaultValue = 0) const;

  // The key names of a section in file order (comment lines are no keys).
  QStringList keys(const QString& section) const;

  // Each returns false when the file could not be written.
  bool writeString(const QString& section, const QString& key, const QString& value) const;
  bool deleteKey(const QString& section, const QString& key) const;
  bool deleteSection(const QString& section) const;

 private:
  QString path_;
};

}  // namespace ini
