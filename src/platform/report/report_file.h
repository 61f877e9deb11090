#pragma once

// A report file: a small INI-form text that says what a report prints. The
// section [Report] holds its Title; sections [Column1], [Column2], ... hold
// the columns in order, each with a Field (a field of the table walked) or a
// Lookup (a value the caller computes from the record, by name), a Caption
// and a Width in characters:
//
//   [Report]
//   Title=Elenco soggetti
//   [Column1]
//   Field=SUBCODIC
//   Caption=Codice
//   Width=8
//
// A file that is missing, has no column, or a column with neither Field nor
// Lookup or without a positive Width is no report: load() answers nothing
// and says why.

#include <QString>

#include <optional>
#include <vector>

namespace report {

struct ReportColumn {
  QString field;   // a field name of the table, or empty
  QString lookup;  // the name of a caller's lookup, or empty
  QString caption;
  int width = 0;  // in characters of the report font
};

struct ReportDefinition {
  QString title;
  std::vector<ReportColumn> columns;

  // The definition in a report file, or nothing (with the reason in `error`).
  static std::optional<ReportDefinition> load(const QString& path, QString* error = nullptr);
};

}  // namespace report
