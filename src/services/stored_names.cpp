/*
 * Turns a name read from a table into a path in a given folder. The name first goes through
 * plainStoredName(), and an empty result ends the work before the folder is looked at.
 * xbase::files::findInFolder() then gives the name as the disk spells it, and the paths are built
 * from that.
 */
#include "services/stored_names.h"

#include "platform/xbase/file_names.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// Only trailing blanks go; leading ones count as part of the name.
QString trimmedRight(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == QLatin1Char(' ')) --end;
  return text.left(end);
}

QString inFolder(const QString& folder, const QString& name) {
  return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder + name
                                                               : folder + QLatin1Char('/') + name;
}

}  // namespace

QString plainStoredName(const QString& storedName) {
  const QString name = trimmedRight(storedName);
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
  if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) return {};
  return name;
}

bool isPlainStoredName(const QString& storedName) {
  return !plainStoredName(storedName).isEmpty();
}

QString existingStoredFile(const QString& folder, const QString& storedName) {
  const QString name = plainStoredName(storedName);
  if (name.isEmpty()) return {};
  const QString found = xbase::files::findInFolder(folder, name);
  if (found.isEmpty()) return {};
  const QString path = inFolder(folder, found);
  struct stat status {};
  // lstat looks at a link itself where stat would follow it, so even a link to a regular file
  // fails S_ISREG.
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return path;
}

bool storedNameTaken(const QString& folder, const QString& storedName) {
  const QString name = plainStoredName(storedName);
  return !name.isEmpty() && !xbase::files::findInFolder(folder, name).isEmpty();
}

QString storedFileTarget(const QString& folder, const QString& storedName) {
  const QString name = plainStoredName(storedName);
  if (name.isEmpty()) return {};
  const QString found = xbase::files::findInFolder(folder, name);
  // A stored "PAGE.TIF" with "Page.tif" on disk gives the latter, so no second file differing only
  // in case appears.
  return inFolder(folder, found.isEmpty() ? name : found);
}
