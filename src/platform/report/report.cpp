/*
 * Turns a table's records into rows of text and paints those rows as pages. collectRows resolves
 * every column first, then walks the table under a guard that restores its position. paintReport
 * needs only the finished rows: it measures the device, fits the columns to its width and repeats
 * title and captions on each page. writePdf is the same painting on a PDF writer.
 */
#include "platform/report/report.h"

#include "platform/xbase/data_server.h"
#include "platform/xbase/date_text.h"
#include "platform/xbase/expression.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace report {

namespace {

// Holds a data server's notifications for the walk and puts the record back.
class WalkGuard {
 public:
  // The position is read before any move. A table that is no DataServer has no notifications to
  // hold, so only its position is kept.
  explicit WalkGuard(xbase::Navigator& table)
      : table_(table),
        server_(dynamic_cast<xbase::DataServer*>(&table)),
        record_(table.recNo()),
        atEnd_(table.eof()) {
    if (server_) server_->suspendNotification();
  }
  // End of file is no record to go to, so it is reached again by stepping one past the last
  // record.
  ~WalkGuard() {
    // A table that cannot be moved back stays where the walk left it; there
    // is nothing better to do in a destructor.
    if (atEnd_) {
      (void)table_.goBottom();
      (void)table_.skip(1);
    } else {
      (void)table_.goTo(record_);
    }
    // Notifications resume only after the move back, so the table's views never see the walk's
    // position.
    if (server_) server_->resetNotification();
  }
  // A copy would move the table back and resume notifications a second time.
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;

 private:
  xbase::Navigator& table_;
  xbase::DataServer* server_;
  std::uint32_t record_;
  bool atEnd_;
};

// One cell source: a field position or a lookup.
struct Cell {
  int position = 0;
  // Points into the caller's map, which outlives the cells; null means the cell reads the field at
  // position.
  const Lookup* lookup = nullptr;
};

QFont bodyFont(qreal scale = 1.0) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(8.5 * scale);
  return font;
}

QFont boldFont(qreal scale = 1.0) {
  QFont font = bodyFont(scale);
  font.setBold(true);
  return font;
}

// Page geometry in device units for one device.
struct Geometry {
  qreal fontScale;  // below 1 when the columns fit the page only in a smaller font
  qreal titleHeight;
  qreal headerHeight;
  qreal rowHeight;
  std::vector<qreal> columnX;
  std::vector<qreal> columnWidth;
  int rowsPerPage;
};

// Works out columns at full size first, then scales widths, gaps and font together. With a unit of
// 10, a gap of 5 and widths 10 and 29, the total is 105 + 295 = 400; on a page 300 wide the scale
// is 0.75, the columns start at 0 and 78.75, and the last gap ends at 300.
Geometry measure(QPagedPaintDevice& device, const std::vector<int>& widths) {
  Geometry geometry;
  // A column of n characters holds n digits (wider than the average
  // character), so codes print whole. Columns wider together than the page
  // shrink with their font rather than cut their texts.
  const QFontMetricsF full(bodyFont(), &device);
  // A twentieth more for the rounding of a smaller font's glyphs.
  const qreal unit = 1.05 * std::max(full.averageCharWidth(), full.horizontalAdvance(QLatin1Char('0')));
  const qreal gap = full.averageCharWidth();
  qreal total = 0;
  for (int width : widths) total += width * unit + gap;
  const qreal scale = total > device.width() ? device.width() / total : 1.0;
  geometry.fontScale = scale;
  qreal x = 0;
  for (int width : widths) {
    geometry.columnX.push_back(x);
    geometry.columnWidth.push_back(width * unit * scale);
    x += (width * unit + gap) * scale;
  }
  const QFontMetricsF body(bodyFont(scale), &device);
  const QFontMetricsF title(boldFont(1.4), &device);
  geometry.titleHeight = title.lineSpacing() * 1.6;
  geometry.headerHeight = body.lineSpacing() * 1.6;
  geometry.rowHeight = body.lineSpacing() * 1.15;
  const qreal rowsArea = device.height() - geometry.titleHeight - geometry.headerHeight;
  // At least one row per page, even on a very low page, or paintReport's loop would never advance.
  geometry.rowsPerPage = std::max(1, static_cast<int>(rowsArea / geometry.rowHeight));
  return geometry;
}

// Uses the font already set on the painter, both to draw and to shorten, so the caller sets it
// first. Text too wide for its column ends in an ellipsis, and columns without a text stay blank.
void paintLine(QPainter& painter, const Geometry& geometry, qreal top, qreal height,
               const QStringList& texts) {
  for (std::size_t column = 0; column < geometry.columnX.size() && column < std::size_t(texts.size());
       ++column) {
    const QRectF cell(geometry.columnX[column], top, geometry.columnWidth[column], height);
    const QString text =
        painter.fontMetrics().elidedText(texts[int(column)], Qt::ElideRight, int(cell.width()));
    painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, text);
  }
}

}  // namespace

QString printedText(const xbase::Navigator& record, int position) {
  const xbase::FieldDef def = record.fieldDef(position);
  const auto value = record.fieldGet(position);
  // A field that cannot be read prints as an empty cell and does not stop the report.
  if (!value.ok()) return {};
  const xbase::Value& v = value.value();
  switch (v.kind()) {
    case xbase::Value::Kind::String:
      return xbase::text::trimRight(v.toString());
    case xbase::Value::Kind::Number:
      // STR pads to the field's length: 12.5 in a field of length 8 with 2 decimals gives three
      // blanks and 12.50, and the trim leaves 12.50.
      return xbase::text::trimBoth(xbase::text::str(v.toNumber(), def.length, def.decimals));
    case xbase::Value::Kind::Date:
      return v.toDate().isEmpty() ? QString() : xbase::dtoc(v.toDate());
    case xbase::Value::Kind::Logical:
      return v.toLogical() ? QStringLiteral("Sì") : QStringLiteral("No");
  }
  return {};
}

std::optional<ReportRows> collectRows(const ReportDefinition& definition, xbase::Navigator& table,
                                      const Lookups& lookups, QString* error) {
  ReportRows rows;
  rows.title = definition.title;
  std::vector<Cell> cells;
  for (const ReportColumn& column : definition.columns) {
    Cell cell;
    if (!column.field.isEmpty()) {
      cell.position = table.fieldPos(column.field);
      if (cell.position == 0) {
        if (error) *error = QStringLiteral("no field %1").arg(column.field);
        return std::nullopt;
      }
    } else {
      // Only the report's name is raised to upper case, so the map's keys must already be in upper
      // case.
      const auto found = lookups.find(column.lookup.toUpper());
      if (found == lookups.end()) {
        if (error) *error = QStringLiteral("no lookup %1").arg(column.lookup);
        return std::nullopt;
      }
      cell.lookup = &found->second;
    }
    cells.push_back(cell);
    rows.captions.append(column.caption);
    rows.widths.push_back(column.width);
  }
  // Made after the columns are resolved, so a refused definition never moves the table. It
  // restores the record on every return below.
  WalkGuard guard(table);
  // A table that cannot go to its top gives a report with captions and no rows.
  if (!table.goTop().ok()) return rows;
  while (!table.eof()) {
    QStringList texts;
    for (const Cell& cell : cells)
      texts.append(cell.lookup ? (*cell.lookup)(table) : printedText(table, cell.position));
    rows.rows.push_back(std::move(texts));
    if (!table.skip(1).ok()) break;
  }
  return rows;
}

int rowsPerPage(QPagedPaintDevice& device) {
  // One column of a single character needs no shrinking on an ordinary page, so this counts rows
  // at the full font size.
  return measure(device, {1}).rowsPerPage;
}

bool paintReport(const ReportRows& rows, QPagedPaintDevice& device) {
  QPainter painter;
  if (!painter.begin(&device)) return false;
  const Geometry geometry = measure(device, rows.widths);
  const std::size_t total = rows.rows.size();
  std::size_t next = 0;
  // The body runs before the test, so a report without rows still gets one page with title and
  // captions. With 45 rows and 20 to a page, the pages hold 20, 20 and 5; with 40 rows, no empty
  // third page follows.
  do {
    if (next > 0) device.newPage();
    painter.setFont(boldFont(1.4));
    painter.drawText(QRectF(0, 0, device.width(), geometry.titleHeight), Qt::AlignLeft | Qt::AlignTop,
                     rows.title);
    painter.setFont(boldFont(geometry.fontScale));
    paintLine(painter, geometry, geometry.titleHeight, geometry.headerHeight, rows.captions);
    const qreal ruleY = geometry.titleHeight + geometry.headerHeight;
    painter.drawLine(QPointF(0, ruleY), QPointF(device.width(), ruleY));
    painter.setFont(bodyFont(geometry.fontScale));
    qreal top = ruleY;
    for (int line = 0; line < geometry.rowsPerPage && next < total; ++line, ++next) {
      paintLine(painter, geometry, top, geometry.rowHeight, rows.rows[next]);
      top += geometry.rowHeight;
    }
  } while (next < total);
  return painter.end();
}

bool writePdf(const ReportRows& rows, const QString& path) {
  QPdfWriter writer(path);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                   QPageLayout::Millimeter));
  // Set before painting, since measure() works in device units: the 180 mm between the margins
  // become about 2126 units at 300 dpi.
  writer.setResolution(300);
  writer.setCreator(QStringLiteral("OrlixDoc"));
  writer.setTitle(rows.title);
  return paintReport(rows, writer);
}

}  // namespace report
