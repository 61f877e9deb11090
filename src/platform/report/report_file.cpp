/*
 * Reads a report definition from an INI file and checks each column as it goes. The first problem
 * ends the load through refuse(), so a caller gets a complete definition or none.
 */
#include "platform/report/report_file.h"

#include "platform/ini/ini_file.h"

#include <QFileInfo>

namespace report {

namespace {

std::optional<ReportDefinition> refuse(QString* error, const QString& why) {
  if (error) *error = why;
  return std::nullopt;
}

}  // namespace

std::optional<ReportDefinition> ReportDefinition::load(const QString& path, QString* error) {
  if (!QFileInfo(path).isFile()) return refuse(error, QStringLiteral("no report file %1").arg(path));
  const ini::IniFile file(path);
  ReportDefinition definition;
  definition.title = file.readString(QStringLiteral("Report"), QStringLiteral("Title"));
  for (int number = 1;; ++number) {
    const QString section = QStringLiteral("Column%1").arg(number);
    // Numbering must have no gap: with Column1, Column2 and Column4, reading stops at the missing
    // Column3 and Column4 is not read.
    if (file.keys(section).isEmpty()) break;
    ReportColumn column;
    column.field = file.readString(section, QStringLiteral("Field"));
    column.lookup = file.readString(section, QStringLiteral("Lookup"));
    column.caption = file.readString(section, QStringLiteral("Caption"));
    bool numeric = false;
    // Text that is no whole number, or a missing Width, leaves numeric false and is refused below.
    column.width = file.readString(section, QStringLiteral("Width")).toInt(&numeric);
    // Equal emptiness means both names are given or neither is; both cases are refused.
    if (column.field.isEmpty() == column.lookup.isEmpty())
      return refuse(error, QStringLiteral("%1: give either Field or Lookup").arg(section));
    if (!numeric || column.width <= 0)
      return refuse(error, QStringLiteral("%1: Width must be a positive number").arg(section));
    definition.columns.push_back(std::move(column));
  }
  if (definition.columns.empty()) return refuse(error, QStringLiteral("%1 has no column").arg(path));
  return definition;
}

}  // namespace report
