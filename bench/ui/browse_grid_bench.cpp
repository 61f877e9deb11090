// Time from creating the searchable grid over a 100000-row documents list to
// its first painted rows, offscreen. Run: QT_QPA_PLATFORM=offscreen bench_browse_grid

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/xbase/array_server.h"
#include "ui/framework/seek_browse_grid.h"

namespace {

constexpr int kRows = 100000;
constexpr int kRuns = 7;

class PaintWatch : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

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

double firstPaintMs(xbase::ArrayServer& server) {
  (void)server.goTop();
  QElapsedTimer timer;
  timer.start();
  MYSEEKBBROWSER grid;
  QList<ui::GridColumn> columns;
  for (const char* name : {"NOMEDOC", "DATADOC", "TIPO", "SOGGETTO", "NUMERO"})
    columns.append(ui::GridColumn::field(server, QString::fromLatin1(name)));
  grid.USE(&server, columns);
  PaintWatch watch;
  grid.viewport()->installEventFilter(&watch);
  grid.resize(800, 600);
  grid.show();
  while (!watch.painted) QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  auto server = documents();
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) times.push_back(firstPaintMs(*server));
  std::sort(times.begin(), times.end());
  std::printf("grid over %d-row array server, first painted rows: min %.1f ms, median %.1f ms, max %.1f ms\n",
              kRows, times.front(), times[times.size() / 2], times.back());
  return 0;
}
