/*
 * Turns a key constant into section and name strings and passes them to the INI functions. The
 * tests at the end judge a value already read and touch no file.
 */
#include "services/orlix_ini.h"

#include "services/ini_access.h"

#include <QDir>

namespace orlixini {

QString path(const QString& programFolder) {
  return QDir(programFolder).filePath(QString::fromLatin1(kFileName));
}

QString read(const OrlixIniKey& key, const QString& file) {
  const QString section = QString::fromLatin1(key.section);
  const QString name = QString::fromLatin1(key.key);
  // namesPath picks the reader, so a new key holding a folder or file must set it.
  return key.namesPath ? pathFromIni(section, name, file) : SETFROMINI(section, name, file);
}

bool write(const OrlixIniKey& key, const QString& value, const QString& file) {
  return WRITETOINI(QString::fromLatin1(key.section), QString::fromLatin1(key.key), value, file);
}

QString readOr(const OrlixIniKey& key, const QString& file, const char* defaultValue) {
  const QString value = read(key, file);
  // A missing key and an empty value look alike here; both give the default.
  return value.isEmpty() ? QString::fromLatin1(defaultValue) : value;
}

bool isYes(const QString& value) {
  return value == QLatin1String("Yes");
}
bool beginsWithSI(const QString& value) {
  return value.startsWith(QLatin1String("SI"));
}
bool isAmericanDates(const QString& value) {
  return value.startsWith(QLatin1String("AMERICAN"));
}
bool hidesTipOfDay(const QString& value) {
  // "No" and "None" hide the tip; "NO" and an empty value do not.
  return value.startsWith(QLatin1String("No"));
}
bool showsScannerDialog(const QString& value) {
  return value == QLatin1String("1");
}
bool isWiaDriver(const QString& value) {
  return value == QLatin1String("2");
}

}  // namespace orlixini
