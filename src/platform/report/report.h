#pragma once

// A report run: the rows a report definition takes from a table object, and
// their pages. The walk follows the table's current order, scopes, filter and
// record filter (whatever its navigation shows) and puts the table back on
// the record it stood on, without telling the table's views about the walk;
// the painting draws text (a PDF holds it as text) on any paged device: a
// QPdfWriter here, the printer of the preview elsewhere.

#include "platform/report/report_file.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QPagedPaintDevice;

namespace xbase {
class Navigator;
}

namespace report {

// A value the caller computes from the current record (a looked-up name...).
using Lookup = std::function<QString(const xbase::Navigator& record)>;
// Lookups by the name a report file gives them (matched in upper case).
using Lookups = std::map<QString, Lookup>;

// What a report prints: captions, widths and the text of every row.
struct ReportRows {
  QString title;
  QStringList captions;
  std::vector<int> widths;  // characters
  std::vector<QStringList> rows;
};

// The text a field value prints as: characters without trailing blanks,
// numbers as STR of the field, dates in the runtime's format, logicals Sì/No.
QString printedText(const xbase::Navigator& record, int position);

// Walks the table's visible records from the top; nothing (and why) when a
// column names a field the table lacks or a lookup not given.
std::optional<ReportRows> collectRows(const ReportDefinition& definition, xbase::Navigator& table,
                                      const Lookups& lookups = {}, QString* error = nullptr);

// The rows that fit on one page of the device.
int rowsPerPage(QPagedPaintDevice& device);
// Paints every page on the device (a new page between pages); false when the
// device could not be painted on.
bool paintReport(const ReportRows& rows, QPagedPaintDevice& device);
// The report as an A4 PDF file.
bool writePdf(const ReportRows& rows, const QString& path);

}  // namespace report
