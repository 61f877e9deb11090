// The viewer's explorer over a read-only archive disc of 100,000 documents
// (the generated office catalogue), from its creation to its first painted
// rows, against the bare grid over the same documents table opened shared,
// in the same run. Goal: at most 300 ms and at most 1.5 times the bare grid.
//
//   QT_QPA_PLATFORM=offscreen build/bench/viewer_explorer_bench [documents]

#include "../fulltext/generated_documents.h"
#include "../paint_watch.h"

#include "../bench_fixture.h"
#include "data/documenti.h"
#include "data/fielddesc.h"
#include "data/tabledescriptions.h"
#include "pages/disc_image.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "services/program_state.h"
#include "ui/framework/seek_browse_grid.h"
#include "viewer/viewer_explorer.h"
#include "viewer/viewer_main_window.h"
#include "viewer/viewer_startup.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

using benchfixture::makeTable;
using benchfixture::SilentSink;

// The grid's viewport is made by the timed work, so it is watched from then.
double untilPainted(QWidget* viewport, const QElapsedTimer& timer) {
  benchpaint::PaintWatch watch;
  viewport->installEventFilter(&watch);
  watch.wait(viewport);
  // The watch is a local object, so it is detached before it goes out of scope while the viewport
  // lives on. The time returned counts from the caller's start of the timer, not from this call.
  viewport->removeEventFilter(&watch);
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

// Runs in three stages: build an archive in a temporary folder, export it as a disc image made
// read-only, then start the viewer on that disc and time explorer and bare grid in turn. Only the
// last stage is measured.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  SilentSink sink;
  QTemporaryDir dir;
  const QString base = dir.path() + QLatin1Char('/');
  const QString archive = base + QStringLiteral("archive/");
  const QString program = base + QStringLiteral("program/");
  for (const QString& folder : {archive + QStringLiteral("imm/"), archive + QStringLiteral("file/"), program})
    QDir().mkpath(folder);

  std::fprintf(stderr, "preparing %d documents...\n", count);
  const auto documents = benchdata::generateDocuments(count);
  // The callback gets a row index from 0, while codes start at 1: index 0 is stored as 0000000001.
  // From here on ok gathers the outcome, and each later step is skipped once one has failed.
  bool ok = makeTable(archive, "DOCUMENTI", count, [&](xbase::Table& table, int i) {
    const auto& d = documents[std::size_t(i)];
    (void)table.fieldPut(u"CODICE", QStringLiteral("%1").arg(i + 1, 10, 10, QLatin1Char('0')));
    (void)table.fieldPut(u"OGGETTO", d.title);
    (void)table.fieldPut(u"DATADOC",
                         xbase::Value(xbase::Date::fromYmd(d.date.year(), d.date.month(), d.date.day())));
    (void)table.fieldPut(u"NSRIFERIM", d.reference);
    (void)table.fieldPut(u"SOGGETTO", d.subjectCode);
    (void)table.fieldPut(u"FILENAME", d.fileName);
    (void)table.fieldPut(u"WEBURL", d.webUrl);
  });
  // A count of 0 makes the table with no rows, so the empty callback has nothing to fill.
  ok = ok && makeTable(archive, "IMMAGINI", 0, {});
  for (const char* other : {"DBSOGGETTI", "DBGRUPPI", "DBGRUPPI1", "DBGRUPPI2"})
    ok = ok && makeTable(archive, other, 0, {});
  // These folders have to be set before DiscImageSources::fromProgramState() below, which takes
  // the sources of the image from this state.
  ProgramState& state = programState();
  state.setCWORKDIR(program);
  state.setCDBFDIRECTORY(archive);
  state.setCTIFDIRECTORY(archive + QStringLiteral("imm/"));
  state.setCFILEDIRECTORY(archive + QStringLiteral("file/"));
  state.setCARCHIVEPASSWORD(QStringLiteral("segreto1"));
  xbase::settings().defaultFolder = archive;
  const QString disc = base + QStringLiteral("export/CDROOT/");
  QDir().mkpath(base + QStringLiteral("export"));
  {
    // The sink is in force for this block only; a second scope further down covers the viewer's
    // part of the run.
    messages::ScopedMessageSink scoped(&sink);
    ok = ok && writeDiscImage(disc, DiscImageSources::fromProgramState()) == DiscImageOutcome::Written;
  }
  if (!ok) {
    std::fprintf(stderr, "cannot make the disc\n");
    return 1;
  }
  // Takes the write permission off each file in the image, to stand for a read-only disc. It has
  // to follow the export, which still needs to write them.
  QDirIterator files(disc, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) QFile::setPermissions(files.next(), QFile::ReadOwner | QFile::ReadGroup);
  // Drops the archive folders set above, so that the viewer does not start with them in the
  // program state.
  programState().reset();

  // The run holds the window that every explorer below is opened in, so it has to outlive the
  // rounds.
  viewer::ViewerRun run = viewer::startViewer(disc, 0);
  if (!run.window) return 1;
  messages::ScopedMessageSink scoped(&sink);
  run.window->resize(1200, 800);

  std::vector<double> explorerMs, gridMs;
  // Explorer and grid alternate within each round, so a slow spell of the machine tends to touch
  // both sides of the ratio. The printed text names 5 rounds, so it has to change along with this
  // count.
  for (int round = 0; round < 5; ++round) {
    {
      QElapsedTimer timer;
      timer.start();
      viewer::DOCUMENTIEXPLORER* explorer = viewer::openDocumentExplorer(run.window.get());
      if (!explorer) return 1;
      explorerMs.push_back(untilPainted(explorer->BBROWSER1()->viewport(), timer));
      // Closing the explorer and handling the pending events here, after its time is taken, keeps
      // that work out of the grid's time below.
      explorer->close();
      QApplication::processEvents();
    }
    {
      QElapsedTimer timer;
      timer.start();
      // The table is opened after the timer starts, so the grid's figure includes the opening as
      // the explorer's does. It is declared before the grid and so destroyed after it, which
      // matters because the grid uses it through a plain pointer.
      auto table = data::TableClass::make<data::DOCUMENTI>();
      MYSEEKBBROWSER grid;
      QList<ui::GridColumn> columns;
      for (const char* field : {"CODICE", "DATADOC", "OGGETTO", "NSRIFERIM", "FILENAME", "FILENAME1",
                                "WEBURL", "SCADENZA", "ESEGUITA"})
        columns << ui::GridColumn::field(*table, QString::fromLatin1(field));
      grid.USE(table.get(), columns);
      grid.resize(800, 600);
      grid.show();
      gridMs.push_back(untilPainted(grid.viewport(), timer));
    }
  }
  const double explorer = benchdata::median(explorerMs);
  const double grid = benchdata::median(gridMs);
  std::printf("viewer explorer to first rows: %.1f ms (median of 5)\n", explorer);
  std::printf("bare grid over the same table: %.1f ms\n", grid);
  // Both limits must hold. An explorer at 240 ms against a grid at 200 ms gives 1.20 and is met;
  // 290 ms against 180 ms gives 1.61 and is not met, although it is under 300 ms.
  std::printf("ratio %.2f (goal <= 1.5), explorer goal <= 300 ms: %s\n", explorer / grid,
              explorer <= 300 && explorer <= 1.5 * grid ? "met" : "NOT met");
  run.window->close();
  return 0;
}
