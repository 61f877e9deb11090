#pragma once

// Reading and writing single settings of an INI file the way every window of
// the program does it (SETFROMINI, WRITETOINI), and the two small INI classes
// under them. Each call opens the file anew; nothing is cached. A write that
// fails (a read-only file or folder, a full disc) leaves the file as it was
// and is told in the box "Errore di scrittura: " + the file; an object whose
// write failed tries no further writes, so a run of writes shows one box.

#include <QList>
#include <QPair>
#include <QString>

// SETFROMINI: the value trimmed of blanks, at most 79 characters; empty when
// the key or the file is missing.
QString SETFROMINI(const QString& section, const QString& key, const QString& file);
// pathFromIni: SETFROMINI for a value that names a folder or a file, read up
// to 1,023 characters as INIFILESPEC reads: a path deep in a share cut to its
// first 79 characters would name another folder, or none.
QString pathFromIni(const QString& section, const QString& key, const QString& file);
// WRITETOINI: writes the value, creating file, section or key as needed;
// false (after the box) when the file could not be written.
bool WRITETOINI(const QString& section, const QString& key, const QString& value, const QString& file);

// FILEINI: an INI file named by the caller; a name without "." gets ".INI".
// An empty name is reported in a stop box and leaves the object without file.
class FILEINI {
 public:
  explicit FILEINI(const QString& fileName);

  bool hasFile() const { return !fullPath_.isEmpty(); }
  const QString& FULLPATH() const { return fullPath_; }

  // The value (profile default ""), at most 79 characters.
  QString GETSTRING(const QString& section, const QString& key) const;
  // The value (profile default ""), at most 1,023 characters.
  QString longString(const QString& section, const QString& key) const;
  // The profile integer (default 0), read as unsigned: 2^31 and above stay positive.
  double GETNUMBER(const QString& section, const QString& key) const;
  FILEINI& WRITESTRING(const QString& section, const QString& key, const QString& value);
  // False once a write has failed.
  bool written() const { return written_; }

 private:
  QString fullPath_;
  bool written_ = true;
};

// INIFILESPEC: an INI file whose name without folder lies in the current folder.
class INIFILESPEC {
 public:
  explicit INIFILESPEC(const QString& fileName);

  const QString& FULLPATH() const { return fullPath_; }

  // The value (at most 1,023 characters) without trailing blanks; "" when missing.
  QString GETSTRING(const QString& section, const QString& key) const;
  // GETSTRING of each key of the section, from one reading of the file.
  QStringList GETSTRINGS(const QString& section, const QStringList& keys) const;
  // Every {key, value} of the section in file order.
  QList<QPair<QString, QString>> GETSECTION(const QString& section) const;
  INIFILESPEC& WRITESTRING(const QString& section, const QString& key, const QString& value);
  INIFILESPEC& DELETESECTION(const QString& section);

  QString GETSTRINGUPPER(const QString& section, const QString& key) const;
  double GETINT(const QString& section, const QString& key) const;
  INIFILESPEC& WRITEINT(const QString& section, const QString& key, qint64 number);
  // Empties the value; the key stays.
  INIFILESPEC& DELETEENTRY(const QString& section, const QString& key);
  // True when the file exists (or is the system's "WIN" file).
  bool EXIST() const;
  // False once a write has failed.
  bool written() const { return written_; }

 private:
  QString fullPath_;
  bool written_ = true;
};
