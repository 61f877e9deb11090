/*
 * Checks and completes folder paths, looks after the staging folder for discs, and does small sums
 * on numbers, lists and dates. CDBURNPATH() finds or makes the staging folder, and the hold, empty
 * and release calls get it from there. The hold is put on its parent, the data folder, which is
 * where sweepDiscStaging() looks for one before it empties anything.
 */
#include "services/utilities.h"

#include "platform/process/held_folders.h"

#include "services/shell_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

bool DIREXISTS(const QString& path) {
  if (path.isEmpty()) return false;
  // A folder found by its name alone (no look at its attributes, a round
  // trip on a share), then whether it can be entered.
  const QByteArray native = QFile::encodeName(path);
  // O_PATH needs no read permission on the folder itself, and O_DIRECTORY makes the open fail for
  // a plain file.
  const int folder = ::open(native.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  ::close(folder);
  return ::access(native.constData(), X_OK) == 0;
}

QString PATHAGGIUSTA(const QString& path) {
  const QString trimmed = path.trimmed();
  return trimmed.endsWith(u'/') ? trimmed : trimmed + u'/';
}

QString NETDRIVE2UNC(const QString&) {
  return QString();
}

QString GETREGSTRING(const QString&, const QString&, const QString&) {
  return QString();
}

QString CDBURNPATH() {
  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (dataFolder.isEmpty()) return QString();
  const QString staging = dataFolder + QStringLiteral("/CD Burning");
  // A folder already there is returned as it is, its permissions unchanged.
  if (QFileInfo(staging).isDir()) return staging;
  // The staging folder receives plain copies of the archive: nobody else may read it.
  if (!QDir().mkpath(staging) ||
      !QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    return QString();
  return staging;
}

bool holdDiscStaging() {
  const QString staging = CDBURNPATH();
  return !staging.isEmpty() && process::holdFolder(QFileInfo(staging).path());
}

bool emptyDiscStaging() {
  const QString staging = CDBURNPATH();
  return staging.isEmpty() || process::emptyFolder(staging);
}

void releaseDiscStaging() {
  const QString staging = CDBURNPATH();
  if (!staging.isEmpty()) process::releaseFolder(QFileInfo(staging).path());
}

void sweepDiscStaging() {
  const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // Put together here rather than by CDBURNPATH(), which would make a missing folder just to sweep
  // it.
  const QString staging = dataFolder + QStringLiteral("/CD Burning");
  if (dataFolder.isEmpty() || !QFileInfo(staging).isDir() || process::isHeld(dataFolder)) return;
  process::emptyFolder(staging);
}

std::vector<xbase::Value> WILDSEEKBUILDRECORDARRAY(const xbase::Navigator& table, const QStringList& fields) {
  std::vector<xbase::Value> values;
  for (const QString& field : fields) values.push_back(table.fieldGet(field).value());
  values.emplace_back(double(table.recNo()));
  return values;
}

bool FLOATEQUAL(double a, double b, int n) {
  // With n = 2 the limit is 0.01: 1.004 and 1 count as equal, 1.02 and 1 do not.
  return std::fabs(a - b) < 1.0 / std::pow(10.0, n);
}

bool FLOATMAGGIORE(double a, double b, int n) {
  return a - b > 1.0 / std::pow(10.0, n);
}

QString ARRAY2STRING(const QVariantList& values, const QString& separator) {
  QString text;
  for (const QVariant& value : values) text += value.toString() + separator;
  // The values 1 and 2 with ";" give "1;2;" and then "1;2"; an empty list has nothing to drop.
  text.chop(text.isEmpty() ? 0 : 1);
  return text;
}

QStringList STRING2ARRAY(const QString& text, const QString& separator) {
  return text.split(separator, Qt::KeepEmptyParts, Qt::CaseInsensitive);
}

QDate ENDOFMONTH(const QDate& date) {
  if (!date.isValid() || date < QDate(1000, 1, 1)) return QDate();
  return QDate(date.year(), date.month(), date.daysInMonth());
}

QDate FIRSTDAYOFMONTH(const QDate& date) {
  return date.isValid() ? QDate(date.year(), date.month(), 1) : QDate();
}

int FINQUARTER(const QDate& date) {
  if (!date.isValid()) {
    MESSAGGIO(QStringLiteral("Data non inserita"), QString());
    return 0;
  }
  // Whole-number division groups the months by three: May gives 4 / 3 + 1 = 2.
  return (date.month() - 1) / 3 + 1;
}

QDate ENDOFQUARTER(const QDate& date) {
  // Returning here keeps FINQUARTER() from showing its warning box.
  if (!date.isValid()) return date;
  // Day 1 exists in every month, so the date is valid before the month's length is known: May
  // gives quarter 2, month 6, and so 30 June.
  const QDate lastMonth(date.year(), FINQUARTER(date) * 3, 1);
  return QDate(lastMonth.year(), lastMonth.month(), lastMonth.daysInMonth());
}
