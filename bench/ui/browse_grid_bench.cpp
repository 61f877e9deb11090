// Time from creating the searchable grid over a 100000-row documents list to
// its first painted rows, offscreen. Run: QT_QPA_PLATFORM=offscreen bench_browse_grid

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/xbase/array_server.h"
#include "platform/xbase/data_server.h"
#include "ui/framework/seek_browse_grid.h"

#include "../paint_watch.h"

namespace {

constexpr int kRows = 100000;
// Seven is odd, so the sorted times have one middle element, times[3], and no averaging is needed
// for the median.
constexpr int kRuns = 7;

// Every value is derived from the row index, so each run sees identical data. Days stay within 1
// to 28 so that they are valid in each month: row 30 gets month 7 and day 3. SOGGETTO repeats
// every 1000 rows, zero-padded to six digits, so row 1234 gets 000234.
std::unique_ptr<xbase::ArrayServer> documents() {
  using xbase::FieldType;
  std::vector<xbase::FieldDef> fields{{"NOMEDOC", FieldType::Character, 60, 0},
                                      {"DATADOC", FieldType::Date, 8, 0},
                                      {"TIPO", FieldType::Character, 3, 0},
                                      {"SOGGETTO", FieldType::Character, 6, 0},
                                      {"NUMERO", FieldType::Numeric, 10, 0}};
  std::vector<xbase::ArrayServer::Row> rows;
  rows.reserve(kRows);
  for (int i = 0; i < kRows; ++i)
    rows.push_back({xbase::Value(QStringLiteral("Documento %1").arg(i)),
                    xbase::Value(xbase::Date::fromYmd(2020, 1 + i % 12, 1 + i % 28)),
                    xbase::Value(QStringLiteral("FAT")),
                    xbase::Value(QStringLiteral("%1").arg(i % 1000, 6, 10, QLatin1Char('0'))),
                    xbase::Value(double(i))});
  return std::make_unique<xbase::ArrayServer>(std::move(fields), std::move(rows));
}

// The same rows in a DBF with a CDX order on the document name, opened as a
// data server in that order (order 1).
bool writeDocumentsTable(const QString& path, xbase::ArrayServer& rows) {
  // Field positions count from 1 here, in fieldPut and in fieldGet alike, so both tables share one
  // structure and values can be copied by position.
  QList<xbase::FieldDef> fields;
  for (int i = 1; i <= rows.fieldCount(); ++i) fields.append(rows.fieldDef(i));
  if (!xbase::Table::create(path, fields).ok()) return false;
  xbase::DataServer table;
  if (!table.open(path, {.shared = false}).ok()) return false;
  table.setConcurrencyControl(xbase::ConcurrencyControl::None);
  (void)rows.goTop();
  while (!rows.eof()) {
    if (!table.append().ok()) return false;
    for (int i = 1; i <= rows.fieldCount(); ++i) (void)table.fieldPut(i, rows.fieldGet(i).value());
    (void)rows.skip(1);
  }
  if (!table.commit().ok()) return false;
  // Chopping the four characters of ".dbf" leaves the bag's path beside the table. The order is
  // made once the rows are in, and as the only one it is the order 1 that main selects.
  if (!table.createOrder("NAME", path.chopped(4), "NOMEDOC").ok()) return false;
  return table.close().ok();
}

// The cursor is moved to the top before the clock starts, so a position left by an earlier run
// costs nothing here. The timed span covers building the grid, binding the server and columns,
// showing it and waiting for the paint. The grid is local, so it is gone before the caller's
// server is.
double firstPaintMs(xbase::Navigator& server) {
  (void)server.goTop();
  QElapsedTimer timer;
  timer.start();
  MYSEEKBBROWSER grid;
  QList<ui::GridColumn> columns;
  for (const char* name : {"NOMEDOC", "DATADOC", "TIPO", "SOGGETTO", "NUMERO"})
    columns.append(ui::GridColumn::field(server, QString::fromLatin1(name)));
  grid.USE(&server, columns);
  benchpaint::PaintWatch watch;
  grid.viewport()->installEventFilter(&watch);
  grid.resize(800, 600);
  grid.show();
  watch.wait(grid.viewport());
  // Still inside the timed span, so events that the first paint left queued are counted too.
  QCoreApplication::processEvents();
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication is constructed, since that is when Qt picks its platform plugin.
  // A value already set by the caller is kept.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  auto server = documents();
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) times.push_back(firstPaintMs(*server));
  std::sort(times.begin(), times.end());
  std::printf("grid over %d-row array server, first painted rows: min %.1f ms, median %.1f ms, max %.1f ms\n",
              kRows, times.front(), times[times.size() / 2], times.back());

  QTemporaryDir dir;
  const QString path = dir.filePath("DOCUMENT.dbf");
  if (!writeDocumentsTable(path, *server)) {
    std::printf("could not write the documents table\n");
    return 1;
  }
  times.clear();
  for (int run = 0; run < kRuns; ++run) {
    // A new table object for each run; opening it and choosing the order happen outside the timed
    // part, which starts inside firstPaintMs.
    xbase::DataServer table;
    if (!table.open(path).ok() || !table.setOrder(1).ok()) return 1;
    times.push_back(firstPaintMs(table));
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "grid over %d-row data server in order 1, first painted rows: min %.1f ms, median %.1f ms, max %.1f "
      "ms\n",
      kRows, times.front(), times[times.size() / 2], times.back());
  return 0;
}
