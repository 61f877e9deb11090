// The access-log viewer over a 1,000,000-row LOGFILE.dbf, offscreen: time
// from creating DWLOGACCESSI to its first painted rows, then Ctrl+Home, 100
// Page Down and Ctrl+End, each until painted; baseline in the same run: one
// plain sequential read of every row (skip, read the five fields).
// Run: QT_QPA_PLATFORM=offscreen bench_log_viewer [rows]

#include "data/tableclass.h"
#include "platform/xbase/settings.h"
#include "users/log_viewer.h"

#include "../paint_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Writes the rows straight after the header of the empty table the class
// made, then the record count and the end mark: a log of `rows` rows.
bool writeLog(const QString& folder, int rows) {
  const auto* description = data::findTableDescription(u"DBLOGFILE");
  const QString path = folder + QStringLiteral("LOGFILE.dbf");
  if (!xbase::Table::create(path, data::structureOf(*description)).ok()) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return false;
  const QByteArray header = file.read(32);
  const int headerLength = quint8(header[8]) | quint8(header[9]) << 8;
  const int recordLength = quint8(header[10]) | quint8(header[11]) << 8;
  QByteArray records;
  records.reserve(qsizetype(rows) * recordLength + 1);
  for (int i = 0; i < rows; ++i) {
    QByteArray record = " " + QByteArray::number(i).leftJustified(10) + "SUP" + "20260301" + "10:00:00" +
                        QByteArray("Apertura modifica").leftJustified(30);
    records += record.leftJustified(recordLength);
  }
  records += char(0x1A);
  file.seek(headerLength);
  file.write(records);
  file.seek(4);
  const quint32 count = quint32(rows);
  const char bytes[4] = {char(count), char(count >> 8), char(count >> 16), char(count >> 24)};
  file.write(bytes, 4);
  return true;
}

double sequentialReadMs() {
  auto table = data::TableClass::make<data::DBLOGFILE>();
  QElapsedTimer timer;
  timer.start();
  qint64 characters = 0;
  for (bool more = table->goTop().ok(); more && !table->eof(); more = table->skip(1).ok())
    for (int field = 1; field <= 5; ++field) characters += table->fieldGet(field).value().toString().size();
  const double ms = timer.nsecsElapsed() / 1e6;
  std::fprintf(stderr, "(read %lld characters)\n", characters);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  QTemporaryDir dir;
  const QString folder = dir.path() + QLatin1Char('/');
  xbase::settings().defaultFolder = folder;
  if (!writeLog(folder, rows)) {
    std::fprintf(stderr, "could not write the log\n");
    return 1;
  }
  const double baseline = sequentialReadMs();

  DWLOGACCESSI* viewer = nullptr;
  QElapsedTimer timer;
  timer.start();
  viewer = DWLOGACCESSI::open(nullptr);
  benchpaint::PaintWatch watch;
  viewer->BBROWSER1()->viewport()->installEventFilter(&watch);
  viewer->resize(800, 600);
  viewer->show();
  watch.wait(viewer->BBROWSER1()->viewport());
  const double opening = timer.nsecsElapsed() / 1e6;
  viewer->BBROWSER1()->viewport()->removeEventFilter(&watch);

  MYSEEKBBROWSER* grid = viewer->BBROWSER1();
  QWidget* viewport = grid->viewport();
  grid->setFocus();
  double scrolling =
      benchpaint::untilPainted(viewport, [&] { QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier); });
  for (int i = 0; i < 100; ++i)
    scrolling += benchpaint::untilPainted(viewport, [&] { QTest::keyClick(grid, Qt::Key_PageDown); });
  scrolling +=
      benchpaint::untilPainted(viewport, [&] { QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier); });
  const bool atEnd = grid->currentIndex().row() == rows - 1;
  delete viewer;

  std::printf("rows %d\n", rows);
  std::printf("baseline sequential read   %10.1f ms\n", baseline);
  std::printf("opening to first paint     %10.1f ms  (%.3f x baseline, goal <= 0.1)\n", opening,
              opening / baseline);
  std::printf("Ctrl+Home, 100 PgDn, Ctrl+End %7.1f ms  (%.3f x baseline, goal <= 0.1)%s\n", scrolling,
              scrolling / baseline, atEnd ? "" : "  [did not reach the last row]");
  return 0;
}
