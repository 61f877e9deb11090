// OrlixDoc's resident memory over a large archive: the whole program runs in
// this process, offscreen, from its own start-up (APPSTART: settings file,
// main window, archive choice, logon dialog) to the closing of its main
// window, and a user's session is played in it: the logon, "Archiviazione e
// Ricerca" opened, the list scrolled a screen at a time and then to its end,
// two word searches over the whole archive, a category chosen and another,
// the list sorted by date and scrolled to its end, a word search within the
// category, the whole archive listed under each of the three sorts and taken
// to --jumps random places in each (300 unless given: the index pages read
// pile up in the orders' caches), a document's form opened from the list,
// changed, saved and closed, the explorer closed. (The generated documents
// name attached files that are not on this machine: the save tells so in a
// box, which is closed.)
//
// After each step it prints the resident memory (VmRSS, split into anonymous
// memory and mapped files), the heap in use (mallinfo2) and the peak so far
// (VmHWM); at the end the peak with its goal beside it.
// Goal: peak resident memory at most 300 MB on a 1,000,000-document archive.
//
// The archive is the explorer benchmarks' generated one (8 categories, one
// holding a tenth of the documents, every order and the word index built).
// It is never generated in the measured process, whose peak it would raise:
//
//   build/bench/memory_bench --archive DIR
//       runs over the archive in DIR (the run writes to it: the access log,
//       the saved document, and the administrator password when the
//       archive has none, set before the start-up so that the logon is not
//       a first run with its rebuild of every order);
//   build/bench/memory_bench --rows N [--keep DIR]
//       first has a child process generate N documents in a temporary
//       folder (or DIR, kept for later --archive runs), then runs over it;
//   build/bench/memory_bench --generate DIR --rows N
//       only generates (what the child process does).

#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "archive_core/document_listing.h"
#include "data/documenti.h"
#include "platform/xbase/settings.h"
#include "services/program_state.h"
#include "shell/main_window.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/seek_browse_grid.h"

#include "generated_archive.h"
#include "program_run.h"

#include "../bench_fixture.h"
#include "../paint_watch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using namespace bencharchive;

constexpr double kGoalMb = 300;

// --- memory -------------------------------------------------------------------

struct Memory {
  double rss = 0, anon = 0, file = 0, shmem = 0, peak = 0, heap = 0;
};

// The process's figures from /proc/self/status, in MB.
Memory memoryNow() {
  Memory memory;
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      const int colon = line.indexOf(':');
      if (colon < 0) continue;
      const QByteArray key = line.left(colon);
      const double mb = line.mid(colon + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
      if (key == "VmRSS") memory.rss = mb;
      else if (key == "RssAnon") memory.anon = mb;
      else if (key == "RssFile") memory.file = mb;
      else if (key == "RssShmem") memory.shmem = mb;
      else if (key == "VmHWM") memory.peak = mb;
    }
  }
  const struct mallinfo2 heap = mallinfo2();
  memory.heap = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
  return memory;
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

QElapsedTimer sinceStart;
double highest = 0;  // the highest VmHWM read: the kernel's figure may lag a little

// Prints the figures after a step.
void step(const QString& name) {
  settle();
  const Memory m = memoryNow();
  highest = std::max(highest, m.peak);
  std::printf("%-64s RSS %7.1f MB (anon %7.1f, files %6.1f, shmem %5.1f)  heap %7.1f MB  peak %7.1f MB  "
              "[%6.1f s]\n",
              qPrintable(name), m.rss, m.anon, m.file, m.shmem, m.heap, m.peak, sinceStart.nsecsElapsed() / 1e9);
  std::fflush(stdout);
}

// --- driving the windows --------------------------------------------------------

// Lets events run until `widget` paints after `work`.
void untilPainted(QWidget* widget, const std::function<void()>& work, const char* what) {
  benchpaint::PaintWatch watch;
  widget->installEventFilter(&watch);
  work();
  QElapsedTimer timer;
  timer.start();
  while (!watch.painted || benchpaint::rowsLacking(widget)) {
    watch.painted = false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (timer.elapsed() > 300000) fail("nothing painted after", QString::fromLatin1(what));
  }
  widget->removeEventFilter(&watch);
}

// Scrolls the grid a screen at a time, `screens` times or until its end.
void scrollScreens(MYSEEKBBROWSER* grid, int screens) {
  QScrollBar* bar = grid->verticalScrollBar();
  for (int i = 0; i < screens && bar->value() < bar->maximum(); ++i)
    untilPainted(grid->viewport(), [&] { bar->setValue(bar->value() + bar->pageStep()); }, "scroll");
}

// Scrolls the grid to its last screen.
void scrollToEnd(MYSEEKBBROWSER* grid) {
  QScrollBar* bar = grid->verticalScrollBar();
  if (bar->value() < bar->maximum())
    untilPainted(grid->viewport(), [&] { bar->setValue(bar->maximum()); }, "scroll to the end");
}

ARCHEDITWINDOW* openForm() {
  for (ARCHEDITWINDOW* form : MAINWINDOW::SYSOBJECT()->findChildren<ARCHEDITWINDOW*>())
    if (form->isVisible()) return form;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<ARCHEDITWINDOW*>(window); form && form->isVisible()) return form;
  return nullptr;
}

// The session played once the main window stands logged on.
void session(MAINWINDOW* main, int jumps) {
  step(QStringLiteral("logged on, main window"));
  main->resize(1280, 900);
  settle();

  QPointer<DOCUMENTIEXPLORER> explorer = archive::openDocumentExplorer(main);
  if (!explorer) fail("the explorer did not open");
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  untilPainted(grid->viewport(), [] {}, "explorer open");
  step(QStringLiteral("explorer open, first screen (%1 rows)").arg(grid->gridModel()->rowCount()));

  scrollScreens(grid, 20);
  step(QStringLiteral("20 screens scrolled"));
  scrollToEnd(grid);
  step(QStringLiteral("scrolled to the end"));

  RICERCAWINDOW* pane = explorer->searchPane();
  for (const QString& words : {QStringLiteral("fattura rossi"), QStringLiteral("pagamento fattura")}) {
    pane->ODCMOGGETTO->setText(words);
    untilPainted(grid->viewport(), [&] { pane->OCCBUTTONCERCA->click(); }, "search");
    step(QStringLiteral("word search \"%1\" (%2 hits)").arg(words).arg(grid->gridModel()->rowCount()));
    scrollScreens(grid, 5);
  }
  pane->ODCMOGGETTO->setText(QString());
  step(QStringLiteral("hits scrolled"));

  auto* tree = explorer->TREEVIEW();
  for (const char* code : {kSelected, kAway}) {
    QTreeWidgetItem* item = tree->item(QStringLiteral("CATEG_") + QLatin1String(code));
    if (!item) fail("category missing", QLatin1String(code));
    untilPainted(grid->viewport(), [&] { tree->setCurrentItem(item); }, "category");
    step(QStringLiteral("category %1 chosen (%2 rows)").arg(QLatin1String(code)).arg(grid->gridModel()->rowCount()));
  }
  untilPainted(grid->viewport(), [&] { pane->OCCMYDATA->click(); }, "sort");
  scrollToEnd(grid);
  step(QStringLiteral("sorted by document date, scrolled to the end"));
  untilPainted(grid->viewport(), [&] { pane->OCCPROTOCOLLO->click(); }, "sort");
  pane->ODCMOGGETTO->setText(QStringLiteral("fattura"));
  untilPainted(grid->viewport(), [&] { pane->OCCBUTTONCERCA->click(); }, "search");
  scrollToEnd(grid);
  step(QStringLiteral("word search \"fattura\" in the category (%1 hits), at the end").arg(grid->gridModel()->rowCount()));
  pane->ODCMOGGETTO->setText(QString());

  // A long day's reading: the whole archive listed under each sort, the
  // list taken to random places, so that the index pages read pile up to
  // what their caches keep.
  if (jumps > 0) {
    untilPainted(grid->viewport(), [&] { tree->setCurrentItem(tree->item(QString::fromLatin1(archive::kRootItemName))); },
                 "root");
    QRandomGenerator random(5);
    for (QRadioButton* sort : {pane->OCCMYDATA, pane->OCCSCADENZA, pane->OCCPROTOCOLLO}) {
      if (!sort->isChecked()) untilPainted(grid->viewport(), [&] { sort->click(); }, "sort");
      QScrollBar* bar = grid->verticalScrollBar();
      for (int i = 0; i < jumps; ++i) {
        const int to = int(random.bounded(bar->maximum() + 1));
        if (to != bar->value()) untilPainted(grid->viewport(), [&] { bar->setValue(to); }, "jump");
      }
      step(QStringLiteral("whole archive sorted by %1, %2 random places").arg(sort->text()).arg(jumps));
    }
  }

  grid->setCurrentIndex(grid->gridModel()->index(3, 0));
  settle();
  explorer->BUTTONMOD();
  settle();
  ARCHEDITWINDOW* form = openForm();
  if (!form) fail("the form did not open");
  step(QStringLiteral("document form open"));
  form->MOGGETTO->setPlainText(form->MOGGETTO->toPlainText() + QStringLiteral(" rivisto"));
  if (!form->BUTTONOK()) fail("the form did not save");
  settle();
  if (openForm()) openForm()->close();
  step(QStringLiteral("document form saved and closed"));

  explorer->close();
  settle();
  step(QStringLiteral("explorer closed"));
}

}  // namespace

int main(int argc, char** argv) {
  sinceStart.start();
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication application(argc, argv);
  const int count = benchfixture::option(argc, argv, "rows", 100000);
  const int jumps = benchfixture::option(argc, argv, "jumps", 300);
  if (const QString folder = benchfixture::optionText(argc, argv, "generate"); !folder.isEmpty()) {
    const QString slash = QDir(folder).absolutePath() + QLatin1Char('/');
    if (!QDir().mkpath(slash)) fail("folder", slash);
    generateArchive(slash, count);
    return 0;
  }

  QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/memory_bench.XXXXXX"));
  QString archive = benchfixture::optionText(argc, argv, "archive");
  if (archive.isEmpty()) {
    archive = benchfixture::optionText(argc, argv, "keep");
    if (archive.isEmpty()) archive = temporary.path() + QStringLiteral("/archive");
    // Generated by a child process: its memory is not this one's.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--generate"), archive, QStringLiteral("--rows"), QString::number(count)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) fail("the archive's generation failed");
  }
  if (!QFileInfo(archive + QStringLiteral("/Document.dbf")).exists()) fail("no archive in", archive);

  const QString program = temporary.path() + QStringLiteral("/program/");
  writeProgramFolder(program, archive);
  setAdministratorPassword(archive);

  registerProgramWindows(application);
  std::printf("OrlixDoc over %s (goal: peak resident memory <= %.0f MB at 1,000,000 documents)\n",
              qPrintable(QDir(archive).absolutePath()), kGoalMb);
  step(QStringLiteral("program started, before APPSTART"));

  const int code = runProgram(application, program, [jumps](MAINWINDOW* main) {
    session(main, jumps);
    main->close();
  });
  step(QStringLiteral("program ended"));

  const double peak = std::max(highest, memoryNow().peak);
  std::printf("peak resident memory (VmHWM): %.1f MB (goal <= %.0f MB at 1,000,000 documents): %s\n", peak,
              kGoalMb, peak <= kGoalMb ? "met" : "NOT MET");
  return code;
}
