// What a user on a network share waits for: every file call the program
// makes through latfs (a FUSE folder that counts each call and delays it,
// built beside this program) from its start to the logged-on main window,
// for the explorer's opening, for each action of the explorer, the word
// search, the document form and the engine's shared seek and append.
//
// The generated archive of the explorer's benchmark (8 categories, one
// holding a tenth of the documents, every order and the word index built)
// is written on the folder behind the mount, where it costs nothing, then
// the whole program runs offscreen over the mount from its own start-up
// (APPSTART, its folder local and naming the mount as its archive, the
// logon answered with the administrator's password), once per delay. Each
// action runs at a delay of 0, 0.2 ms and 1 ms per call, then at 1 ms
// behind a link of 100 Mbit/s (an office share over Wi-Fi or a common
// LAN); it prints the round trips by kind and by kind of file and the bytes
// read of the first run (later runs are warmer: their round trips follow
// when they differ), the time at each delay, the round trips, bytes read and
// time of the run at 1 ms and 100 Mbit/s, and the goal beside them; at the
// end, a table of every action's run at 1 ms and 100 Mbit/s. Round trips are
// exact on every machine; the times through FUSE are not, so the verdict
// goes by round trips.
//
// Needs root and /dev/fuse. Without them it says so and ends with 2.
//
//   build/bench/share_bench [--rows 100000] [--cache DIR] [--work DIR]
//
// --cache keeps each generated archive in DIR/<rows> and copies it behind
// the mount on later runs (generating 1,000,000 documents takes minutes);
// --work is where the folder behind the mount and the mount itself go
// (default a temporary folder under /tmp); --part open|search|listing|form|
// still|engine runs one group of actions only; --part marked, run only when
// asked, deletes every 50th document and packs them before the start, then
// searches in step and again with the word index left as it stood before
// the pack, marked, as an index rebuild cut short after the pack leaves it. LATFS_TRACE=FILE has latfs write
// each call to FILE, with a line where each counted part begins.
// --mbit N has the bytes read and written of the runs at 0, 0.2 and 1 ms
// cross one link of N Mbit/s, as latfs's -o mbit=N; default no limit (the
// run at 1 ms and 100 Mbit/s is made in any case).
// --stations 2 has another station (this program again, in a session of
// its own) logged on over the mount before the first start and until the
// end: the logon beside it is counted as alone. It stands idle at its main
// window; latfs counts its calls too, and it makes none meanwhile.
// --saves N saves the document form N times more at 1 ms and 100 Mbit/s
// (part form), one document after another, and prints each save, the
// second after it (the program at its events) and the slowest;
// --saves-subject 1 makes them in a subject's listing, walked again after
// each save (this station's own change) off the window's thread.

#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "archive_core/document_listing.h"
#include "data/documenti.h"
#include "data/tableclass.h"
#include "data/index_rebuild.h"
#include "data/tabledescriptions.h"
#include "platform/fulltext/index.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/local_lock_wait.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/window_turn.h"
#include "services/lookup_functions.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "shell/main_window.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/seek_browse_grid.h"

#include "../archive/generated_archive.h"
#include "../fulltext/generated_documents.h"
#include "../archive/program_run.h"
#include "../bench_fixture.h"
#include "../paint_watch.h"
#include "latfs_mount.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace bencharchive;
using latfs::Calls;
using latfs::difference;
using latfs::kinds;
using latfs::Mount;

// What each action is run under: the delay of every call and the link the
// bytes cross. The first three take the link of --mbit (default none); the
// last is an office share: 1 ms a call and 100 Mbit/s, whatever --mbit says.
struct Condition {
  unsigned delayUs = 0;
  unsigned mbit = 0;  // 0: the link of --mbit
};
constexpr std::array<Condition, 4> kConditions{{{0, 0}, {200, 0}, {1000, 0}, {1000, 100}}};
constexpr std::size_t kOffice = kConditions.size() - 1;
constexpr int kCannotMount = 2;

Mount* theMount = nullptr;
unsigned linkMbit = 0;  // --mbit

// The mount as a run under `condition` finds it.
void setCondition(const Condition& condition) {
  theMount->setDelay(condition.delayUs);
  theMount->setLinkSpeed(condition.mbit ? condition.mbit : linkMbit);
}

// The mount between runs: no delay and no link, so that what is set up
// around the counted work costs no time.
void setIdle() {
  theMount->setDelay(0);
  theMount->setLinkSpeed(0);
}

QString conditionName(const Condition& condition) {
  const unsigned mbit = condition.mbit ? condition.mbit : linkMbit;
  return QStringLiteral("%1 us%2")
      .arg(condition.delayUs)
      .arg(mbit ? QStringLiteral(", %1 Mbit/s").arg(mbit) : QString());
}

// --- measuring ------------------------------------------------------------------

struct Run {
  Calls calls;
  double ms = 0;
  // The longest the window's thread left its events waiting meanwhile (a
  // timer of 10 ms late by as much); below 0: not measured.
  double stillMs = -1;
};

// With LATFS_TRACE naming latfs's trace, a line there where each counted
// part begins, so that its calls can be told apart.
void traceMark(const QString& part) {
  const QByteArray trace = qgetenv("LATFS_TRACE");
  if (trace.isEmpty()) return;
  QFile file(QString::fromLocal8Bit(trace));
  if (file.open(QIODevice::Append)) file.write("## " + part.toUtf8() + '\n');
}

Run measure(const std::function<void()>& work) {
  QApplication::processEvents();
  const latfs_counts before = theMount->snapshot();
  QElapsedTimer timer;
  timer.start();
  qint64 lastTick = 0, longest = 0;
  QTimer ping;
  ping.setInterval(10);
  ping.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ping, &QTimer::timeout, [&] {
    const qint64 now = timer.nsecsElapsed();
    longest = std::max(longest, now - lastTick);
    lastTick = now;
  });
  ping.start();
  work();
  Run run;
  run.ms = timer.nsecsElapsed() / 1e6;
  run.calls = difference(before, theMount->snapshot());
  run.stillMs = std::max(longest, timer.nsecsElapsed() - lastTick) / 1e6;
  return run;
}

// What an action is held to: round trips per unit (a seek, an append) and,
// for the explorer's open, bytes read.
struct Goal {
  double trips = 0;
  double megabytes = 0;  // 0: no goal on bytes
};

struct Row {
  QString action;
  std::vector<Run> runs;  // one per delay
  double units = 1;       // the runs' round trips are divided by this
  Goal goal;
  QString note;
  std::size_t firstRun = 0;  // the run made first, whose round trips are the row's
};

std::vector<Row> rows;
bool allMet = true;
QString onlyPart;  // empty: every part
int savesAsked = 0;  // --saves
bool savesInSubject = false;  // --saves-subject 1

bool wanted(const char* part) {
  return onlyPart.isEmpty() || onlyPart == QLatin1String(part);
}

// A part that runs only when asked for by name.
bool asked(const char* part) {
  return onlyPart == QLatin1String(part);
}

// The folder behind the mount.
QString theBack;

// The documents "another station" deleted, by record number (the generated
// documents' codes are their record numbers): the seeks look for others.
std::set<std::uint32_t> deletedElsewhere;

// A run's longest stillness in `form`, where measured for an action as a whole.
QString stillText(const Row& row, const Run& run, const QString& form) {
  return row.units == 1 && run.stillMs >= 0 ? form.arg(run.stillMs, 0, 'f', 0) : QString();
}

void printRow(const Row& row) {
  const Run& first = row.runs[row.firstRun];
  const double trips = first.calls.trips() / row.units;
  const double mb = first.calls.used.n[K_READ_BYTES] / row.units / 1e6;
  const bool met = trips <= row.goal.trips && (row.goal.megabytes == 0 || mb <= row.goal.megabytes);
  allMet = allMet && met;
  QString later;
  for (std::size_t i = 0; i < row.runs.size(); ++i)
    if (i != row.firstRun && row.runs[i].calls.trips() != first.calls.trips())
      later +=
          QStringLiteral(" %1").arg(row.runs[i].calls.trips() / row.units, 0, 'f', row.units > 1 ? 1 : 0);
  const Run& office = row.runs[kOffice];
  std::printf(
      "%-52s %9.1f trips (goal <= %.1f)%s  read %8.3f MB%s  "
      "| %8.1f ms at 0, %8.1f at 0.2 ms, %8.1f at 1 ms%s  "
      "| at 1 ms + 100 Mbit/s: %.1f trips, %.3f MB read, %.1f ms%s  %s\n",
      qPrintable(row.action), trips, row.goal.trips,
      later.isEmpty() ? "" : qPrintable(QStringLiteral(" [later runs:%1]").arg(later)), mb,
      row.goal.megabytes > 0 ? qPrintable(QStringLiteral(" (goal <= %1 MB)").arg(row.goal.megabytes)) : "",
      row.runs[0].ms / row.units, row.runs[1].ms / row.units, row.runs[2].ms / row.units,
      linkMbit ? qPrintable(QStringLiteral(" (%1 Mbit/s)").arg(linkMbit)) : "",
      office.calls.trips() / row.units, office.calls.used.n[K_READ_BYTES] / row.units / 1e6,
      office.ms / row.units,
      qPrintable(stillText(row, office, QStringLiteral(", the window still at most %1 ms"))),
      met ? "met" : "NOT MET");
  std::printf("    %s%s\n", qPrintable(kinds(first.calls, row.units)),
              row.note.isEmpty() ? "" : qPrintable(QStringLiteral("\n    ") + row.note));
  std::fflush(stdout);
}

// Every action's run at 1 ms and 100 Mbit/s, as a table.
void printOfficeTable() {
  std::printf(
      "\nAt 1 ms a call and 100 Mbit/s:\n"
      "| action | round trips | MB read | ms | the window still at most (ms) |\n|---|---:|---:|---:|---:|\n");
  for (const Row& row : rows) {
    const Run& office = row.runs[kOffice];
    std::printf("| %s | %.1f | %.3f | %.1f | %s |\n", qPrintable(row.action),
                office.calls.trips() / row.units, office.calls.used.n[K_READ_BYTES] / row.units / 1e6,
                office.ms / row.units, qPrintable(stillText(row, office, QStringLiteral("%1"))));
  }
  std::fflush(stdout);
}

// The order of an action's runs: at 0 first, or at 1 ms and 100 Mbit/s
// first, for an action whose first run in the program costs more than later
// ones (the index's pages it reads are kept) and whose time the user waits
// for then.
enum class Runs { FastestFirst, SlowestFirst };

// Runs `action` once under each condition (`prepare` before each, outside
// the count, given the run's condition's place) and prints its row: the
// round trips of the run made first.
void action(const QString& name, Goal goal, const std::function<void(int)>& prepare,
            const std::function<void(int)>& work, double units = 1,
            const std::function<QString()>& note = {}, Runs order = Runs::FastestFirst) {
  Row row{name, std::vector<Run>(kConditions.size()), units, goal, {}};
  for (std::size_t n = 0; n < kConditions.size(); ++n) {
    const std::size_t i = order == Runs::FastestFirst ? n : kConditions.size() - 1 - n;
    if (n == 0) row.firstRun = i;
    setIdle();
    if (prepare) prepare(int(i));
    setCondition(kConditions[i]);
    traceMark(QStringLiteral("%1, at %2").arg(name, conditionName(kConditions[i])));
    row.runs[i] = measure([&] { work(int(i)); });
    traceMark(QStringLiteral("end"));
  }
  setIdle();
  if (note) row.note = note();
  printRow(row);
  rows.push_back(row);
}

// Lets events run until a widget whose window passes `isTarget` paints (a
// grid's viewport with every row it shows, see benchpaint::rowsLacking).
class PaintSeen : public QObject {
 public:
  explicit PaintSeen(std::function<bool(QWidget*)> isTarget) : isTarget_(std::move(isTarget)) {
    qApp->installEventFilter(this);
  }
  ~PaintSeen() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        isTarget_(static_cast<QWidget*>(watched)))
      painted_ = static_cast<QWidget*>(watched);
    return false;
  }
  void wait(const char* what) {
    QElapsedTimer timer;
    timer.start();
    while (!painted_ || benchpaint::rowsLacking(painted_)) {
      painted_ = nullptr;
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      if (timer.elapsed() > 120000) fail("nothing painted after", QString::fromLatin1(what));
    }
  }

 private:
  std::function<bool(QWidget*)> isTarget_;
  QPointer<QWidget> painted_;
};

// Runs `work` and waits for `widget` to paint.
void untilPainted(QWidget* widget, const std::function<void()>& work, const char* what) {
  PaintSeen seen([widget](QWidget* painted) { return painted == widget; });
  work();
  seen.wait(what);
}

// ctrl+End in `grid`, until it paints.
void pressCtrlEnd(QAbstractItemView* grid) {
  untilPainted(
      grid->viewport(),
      [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(grid, &press);
      },
      "ctrl+End");
}

ARCHEDITWINDOW* openForm() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<ARCHEDITWINDOW*>(window); form && form->isVisible()) return form;
  return nullptr;
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// --- the actions -------------------------------------------------------------

// The explorer opened from the main window, as its menu does, until its
// first screen is painted.
DOCUMENTIEXPLORER* openExplorer(MAINWINDOW* main) {
  PaintSeen seen([](QWidget* painted) {
    for (QWidget* above = painted; above; above = above->parentWidget())
      if (auto* explorer = dynamic_cast<DOCUMENTIEXPLORER*>(above))
        return painted == explorer->BBROWSER1()->viewport();
    return false;
  });
  DOCUMENTIEXPLORER* explorer = archive::openDocumentExplorer(main);
  if (!explorer) fail("the explorer did not open its tables");
  seen.wait("explorer open");
  return explorer;
}

void explorerActions(DOCUMENTIEXPLORER* explorer);
void engineActions(const QString& mnt, int count);

// The program's own start-up and logon to the logged-on main window, then
// the explorer to its first screen, counted in two parts and together, once
// at each delay: each run is the program started anew over the mount. The
// last run goes on with the explorer's actions.
void runAll(QApplication& application, const QString& program, const QString& mnt, int count) {
  Row logon{QStringLiteral("start-up + logon to the main window"), {}, 1, {1e9}, {}};
  Row open{QStringLiteral("explorer opened + first screen painted"), {}, 1, {1e9}, {}};
  Row both{QStringLiteral("start-up + logon + explorer's first screen"), {}, 1, {150, 2}, {}};
  const bool counted = wanted("open");
  const std::size_t runs = counted ? kConditions.size() : 1;
  const bool acting =
      wanted("search") || wanted("listing") || wanted("still") || wanted("form") || asked("marked");
  for (std::size_t i = 0; i < runs; ++i) {
    if (counted)
      setCondition(kConditions[i]);
    else
      setIdle();
    QElapsedTimer timer;
    timer.start();
    traceMark(logon.action);
    const latfs_counts started = theMount->snapshot();
    const bool last = i + 1 == runs;
    runProgram(application, program, [&](MAINWINDOW* main) {
      Run first;
      first.calls = difference(started, theMount->snapshot());
      first.ms = timer.nsecsElapsed() / 1e6;
      main->resize(1280, 900);
      DOCUMENTIEXPLORER* explorer = nullptr;
      traceMark(open.action);
      const Run second = measure([&] { explorer = openExplorer(main); });
      setIdle();
      traceMark(QStringLiteral("end"));
      logon.runs.push_back(first);
      open.runs.push_back(second);
      Run sum = first;
      sum.calls += second.calls;
      sum.ms += second.ms;
      both.runs.push_back(sum);
      if (last && acting) explorerActions(explorer);
      explorer->close();
      settle();
      main->close();
    });
    setIdle();
  }
  if (counted)
    for (Row* row : {&logon, &open, &both}) {
      printRow(*row);
      rows.push_back(*row);
    }
  if (wanted("engine")) engineActions(mnt, count);
}

// --- the word index behind the documents ----------------------------------------

class QuietFeedback : public data::MaintenanceFeedback {
 public:
  data::FailureReply askAbortRetryIgnore(const QString& caption, const QString& text) override {
    fail("index rebuild:", caption + QLatin1Char(' ') + text);
  }
};

QString beforePack(const QString& words) {
  return words + QStringLiteral(".before-pack");
}

// On the folder behind the mount, before the start: every 50th document
// deleted, their words' entries marked deleted with them; the word index
// kept aside as it stands then; the documents packed, most of them moved
// to lower numbers, and their orders and word index made anew, in step.
void packWithDeletedDocuments(const QString& back) {
  const QString folder = back + QLatin1Char('/');
  const QString words = data::wordIndexPath(folder);
  std::vector<std::uint32_t> deleting;
  {
    xbase::Table table;
    check(table.open(folder + QString::fromLatin1(data::findTableDescription(u"DOCUMENTI")->fileName),
                     {.shared = false}),
          "open documents");
    const std::uint32_t count = table.recCount().valueOr(0);
    for (std::uint32_t number = 7; number <= count; number += 50) {
      check(table.goTo(number), "go to");
      check(table.delete_(), "delete");
      check(table.commit(), "commit");
      deleting.push_back(number);
    }
    check(table.close(), "close documents");
  }
  {
    fulltext::Index index;
    if (index.open(words) != 1) fail("word index", words);
    for (const std::uint32_t number : deleting)
      if (index.markDeleted(static_cast<int>(number)) != 1) fail("word index entry", words);
    index.close();
  }
  QFile::remove(beforePack(words));
  if (!QFile::copy(words, beforePack(words))) fail("word index copy", words);
  // The rebuild's tables and word index are the class's own, in the data
  // folder; the documents' texts name their subjects, as the program's do.
  xbase::settings().defaultFolder = folder;
  programState().setCDBFDIRECTORY(folder);
  data::setDefaultSubjectLookup([](const QString& code) { return LOOKUPSOGGETTI(code); },
                                [] { return subjectNamesByCode(); });
  if (!OPENSOGGETTILK()) fail("subjects", folder);
  QuietFeedback feedback;
  if (!data::CREAINDICICDX(feedback, data::rebuildLists().back(), folder).ok()) fail("documents' pack");
  if (!data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = false})->S_BUILD())
    fail("word index", words);
  CLOSESOGGETTILK();
  data::setDefaultSubjectLookup({});
  std::printf("%zu documents deleted and packed\n", deleting.size());
}

// The word index of before the pack in place of the one in step, and the
// mark beside it, behind the mount; then a wait for the mount's names to
// show them.
void putBackIndexBeforePack() {
  const QString words = data::wordIndexPath(theBack + QLatin1Char('/'));
  if (::rename(QFile::encodeName(beforePack(words)).constData(), QFile::encodeName(words).constData()) != 0)
    fail("word index put back", words);
  if (!xbase::damage::mark(words).ok()) fail("word index mark", words);
  QThread::msleep(1500);
}

void explorerActions(DOCUMENTIEXPLORER* explorer) {
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  RICERCAWINDOW* pane = explorer->searchPane();
  auto* tree = explorer->TREEVIEW();
  // The tree's items by name: a look at the other stations' writes may
  // build the tree anew, and the items held before it are gone.
  const QString root = QString::fromLatin1(archive::kRootItemName);
  const QString selected = QStringLiteral("CATEG_") + kSelected;
  const QString away = QStringLiteral("CATEG_") + kAway;
  if (!tree->item(root) || !tree->item(selected) || !tree->item(away)) fail("tree items missing");
  auto select = [&](const QString& name) {
    QTreeWidgetItem* item = tree->item(name);
    if (!item) fail("tree items missing");
    if (tree->currentItem() == item) return;
    untilPainted(
        grid->viewport(), [&] { tree->setCurrentItem(item); }, "selection");
  };

  // Word searches over the whole archive.
  struct Query {
    const char* label;
    QString text;
  };
  if (wanted("search"))
    for (const Query& query : {Query{"word search (usual)", QStringLiteral("fattura rossi")},
                               Query{"word search (rare)", QStringLiteral("perugia parcella")},
                               Query{"word search (common)", QStringLiteral("pagamento fattura")}}) {
      action(
          QStringLiteral("%1 \"%2\", to first screen").arg(QLatin1String(query.label), query.text), {120},
          [&](int) {
            select(selected);
            select(root);
            pane->ODCMOGGETTO->setText(query.text);
          },
          [&](int) {
            untilPainted(
                grid->viewport(), [&] { pane->OCCBUTTONCERCA->click(); }, "search");
          },
          1, [&] { return QStringLiteral("%1 hits shown").arg(grid->gridModel()->rowCount()); });
    }
  // The same and rarer words in step, then with the word index behind the
  // packed documents and marked (see packWithDeletedDocuments).
  if (asked("marked")) {
    // Common, two words, a note's alone, nowhere, one document's own.
    const QString words[] = {QStringLiteral("rossi"), QStringLiteral("pagamento fattura"),
                             QStringLiteral("visura"), QStringLiteral("sostituito"),
                             QStringLiteral("scan_054321")};
    const auto search = [&](const char* label, const QString& text, Goal goal) {
      action(
          QStringLiteral("%1 \"%2\", to first screen").arg(QLatin1String(label), text), goal,
          [&](int) {
            select(selected);
            select(root);
            pane->ODCMOGGETTO->setText(text);
          },
          [&](int) {
            untilPainted(
                grid->viewport(), [&] { pane->OCCBUTTONCERCA->click(); }, "search");
          },
          1, [&] { return QStringLiteral("%1 hits shown").arg(grid->gridModel()->rowCount()); });
    };
    for (const QString& text : words) search("word search in step", text, {120});
    putBackIndexBeforePack();
    for (const QString& text : words) search("word search, word index marked", text, {1500});
  }
  pane->ODCMOGGETTO->setText(QString());

  // Another station's change: a document deleted and another's title
  // saved, through a documents' table of its own. The grid's own looks wait
  // meanwhile: the one counted is the first after the change, as the
  // following's timer makes it.
  int changed = 0;
  const auto anotherStationsChange = [&] {
    grid->setFollowsOtherStations(false);
    auto other = data::TableClass::make<data::DOCUMENTI>();
    if (!other->USED()) fail("documents opened as another station");
    // Records spread over the table, the same ones at every size from 91,000.
    const std::uint32_t span = std::min<std::uint32_t>(90000, other->recCount().valueOr(2000) - 1000);
    for (const bool deleting : {true, false}) {
      const auto record = std::uint32_t(1000 + 7919 * ++changed % span);
      check(other->goTo(record), "goto");
      if (deleting) deletedElsewhere.insert(record);
      check(other->lockRecord(), "lock");
      check(deleting ? other->delete_() : other->FIELDPUT(u"OGGETTO", QStringLiteral("Cambiato altrove")),
            "change");
      check(other->commit(), "commit");
      check(other->unlockAll(), "unlock");
    }
    // Past the file system's time resolution, as a look some seconds later.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 1100) QApplication::processEvents(QEventLoop::AllEvents, 50);
  };
  const auto look = [&] {
    grid->setFollowsOtherStations(true);
    if (!grid->followOtherStations()) fail("the grid did not read the change", QStringLiteral("look"));
    untilPainted(
        grid->viewport(), [&] { grid->viewport()->update(); }, "look");
  };
  // A look at another station's change with the listing `show` brings on screen.
  const auto lookAction = [&](const QString& shown, Goal goal, const std::function<void()>& show,
                              const std::function<QString()>& note = {}) {
    action(
        QStringLiteral("look at another station's change (%1)").arg(shown), goal,
        [&](int) {
          show();
          anotherStationsChange();
        },
        [&](int) { look(); }, 1, note);
  };
  // Events run while `busy` holds (a listing walked off the window's thread).
  const auto runEventsWhile = [&](const std::function<bool()>& busy, const char* what) {
    QElapsedTimer timer;
    timer.start();
    while (busy()) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::usleep(200);
      if (timer.elapsed() > 600000) fail("still under way after 10 minutes:", QString::fromLatin1(what));
    }
  };
  // The listing of the subject `code` (none: the whole listing), until its
  // first screen is shown (the screen's rows found, or the walk over), or
  // to its end; another listing's walk under way stops first.
  enum class Until { FirstScreen, End };
  const auto listSubject = [&](const QString& code, Until until) {
    pane->ODCMSOGGETTO->setText(code);
    untilPainted(
        grid->viewport(), [&] { explorer->REFRESHTEXT(); }, "subject");
    const int screen = grid->viewport()->height() / std::max(1, grid->verticalHeader()->defaultSectionSize());
    runEventsWhile(
        [&] {
          return explorer->listingUnderWay() &&
                 (until == Until::End || grid->gridModel()->rowCount() < screen);
        },
        "a subject's listing");
    untilPainted(
        grid->viewport(), [&] { grid->viewport()->update(); }, "subject");
  };
  const auto subjectCode = [](int subject) {
    return QStringLiteral("%1").arg(subject, 6, 10, QLatin1Char('0'));
  };

  if (wanted("listing")) {
    action(
        QStringLiteral("category selected, first screen"), {60},
        [&](int) {
          select(root);
          select(away);
        },
        [&](int) { select(selected); }, 1,
        [&] { return QStringLiteral("%1 rows listed").arg(grid->gridModel()->rowCount()); });

    const QDate dates[] = {QDate(2019, 6, 1), QDate(2020, 6, 1), QDate(2021, 6, 1), QDate(2022, 6, 1)};
    static_assert(std::size(dates) == kConditions.size());
    action(
        QStringLiteral("date changed, first screen"), {60},
        [&](int i) {
          select(selected);
          pane->ODCMDATADOC->setDate(toDate(dates[i].addYears(-1)));
          untilPainted(
              grid->viewport(), [&] { explorer->REFRESHTEXT(); }, "date");
        },
        [&](int i) {
          untilPainted(
              grid->viewport(),
              [&] {
                pane->ODCMDATADOC->setDate(toDate(dates[i]));
                explorer->REFRESHTEXT();
              },
              "date");
        },
        1, [&] { return QStringLiteral("%1 rows listed").arg(grid->gridModel()->rowCount()); });
    pane->ODCMDATADOC->setDate({});
    untilPainted(
        grid->viewport(), [&] { explorer->REFRESHTEXT(); }, "date");

    action(
        QStringLiteral("sort changed (to document date), first screen"), {60},
        [&](int) {
          select(selected);
          untilPainted(
              grid->viewport(), [&] { pane->OCCPROTOCOLLO->click(); }, "sort");
        },
        // The sort's buttons refresh the listing themselves.
        [&](int) {
          untilPainted(
              grid->viewport(), [&] { pane->OCCMYDATA->click(); }, "sort");
        });
    untilPainted(
        grid->viewport(), [&] { pane->OCCPROTOCOLLO->click(); }, "sort");

    // What each look of the grid and of the tree at the other stations'
    // writes costs when nobody wrote: one round trip each.
    action(
        QStringLiteral("refresh, nothing changed (grid)"), {1},
        [&](int) {
          select(selected);
          settle();
          (void)grid->followOtherStations();  // the first look may read the rows anew
        },
        [&](int) {
          if (grid->followOtherStations())
            fail("the grid read its rows anew", QStringLiteral("nothing changed"));
        });
    action(
        QStringLiteral("refresh, nothing changed (category tree, one level)"), {1},
        [&](int) {
          for (int level = 0; level < 3; ++level) (void)explorer->followCategories(false);
        },
        [&](int) {
          if (explorer->followCategories(false))
            fail("the tree was built anew", QStringLiteral("nothing changed"));
        });

    action(
        QStringLiteral("one screen scrolled"), {60}, [&](int) { select(selected); },
        [&](int) {
          QScrollBar* bar = grid->verticalScrollBar();
          untilPainted(
              grid->viewport(), [&] { bar->setValue(bar->value() + bar->pageStep()); }, "scroll");
        });

    // A word found in most of the archive (70,631 of 100,000 documents):
    // ctrl+End to the last screen of its result, and the look at another
    // station's change (a document deleted, another's title saved) while
    // the result is shown, beside the same look on the whole listing.
    const auto search = [&] {
      select(root);
      pane->ODCMOGGETTO->setText(QStringLiteral("di"));
      untilPainted(
          grid->viewport(), [&] { pane->OCCBUTTONCERCA->click(); }, "search");
    };
    action(
        QStringLiteral("ctrl+End in a word's result (\"di\"), last screen"), {60}, [&](int) { search(); },
        [&](int) { pressCtrlEnd(grid); }, 1,
        [&] { return QStringLiteral("%1 hits, the last shown").arg(grid->gridModel()->rowCount()); });
    lookAction(QStringLiteral("word's result"), {250}, search);
    // The same look with the result shown half way down, a row there
    // highlighted: read from where it stood, not walked to from either end.
    lookAction(
        QStringLiteral("word's result, half way down"), {60},
        [&] {
          search();
          QScrollBar* bar = grid->verticalScrollBar();
          untilPainted(
              grid->viewport(), [&] { bar->setValue(bar->maximum() / 2); }, "scroll");
          grid->setCurrentIndex(grid->gridModel()->index(grid->rowAt(0) + 3, 0));
          untilPainted(
              grid->viewport(), [&] { grid->viewport()->update(); }, "highlight");
        },
        [&] { return QStringLiteral("row %1 highlighted").arg(grid->currentIndex().row()); });
    pane->ODCMOGGETTO->setText(QString());
    // A listing of one subject's documents, counted by walking them: the
    // look takes the count it had as a guess, never walking them again.
    // The look is the window's: it starts the listing's walk again off the
    // window's thread (a document may have been given the subject), which
    // waits for the window's turn to end (held here through the look) and
    // is measured on its own: to its end, its rows taken in at a look.
    const auto showSubject = [&] {
      select(selected);
      select(root);
      listSubject(benchdata::generateDocuments(1).front().subjectCode, Until::End);
    };
    const auto rowsShown = [&] { return QStringLiteral("%1 rows").arg(grid->gridModel()->rowCount()); };
    action(
        QStringLiteral("look at another station's change (a subject's listing)"), {60},
        [&](int) {
          showSubject();
          anotherStationsChange();
        },
        [&](int) {
          const xbase::windowturn::Held windowsTurn;
          look();
        },
        1, rowsShown);
    std::optional<xbase::windowturn::Held> windowsTurn;
    action(
        QStringLiteral("a subject's listing walked again off the window's thread after that look, to its end"),
        {200},
        [&](int) {
          showSubject();
          anotherStationsChange();
          windowsTurn.emplace();
          look();
        },
        [&](int) {
          windowsTurn.reset();
          runEventsWhile([&] { return explorer->listingUnderWay(); }, "the listing walked again");
        },
        1, rowsShown);
    pane->ODCMSOGGETTO->setText(QString());
    lookAction(QStringLiteral("whole listing"), {250}, [&] {
      select(selected);
      select(root);
    });
  }

  // What kept the window still longest at 100,000 documents, each the
  // first time (the run at 1 ms and 100 Mbit/s made first): ctrl+End in a
  // result whose last hit lies far before the order's end, the scroll bar
  // dragged to the middle of a long word's result, and a subject's listing
  // to its first screen and to its end (another subject each run; its rows
  // walked to find them) and asked again. Then the scroll bar dragged to
  // the middle of a word's result of a third of the archive, and the look
  // at another station's change while it is shown so, the current record
  // far above the screen, beside the same look after a row of the screen
  // was clicked. The time to the paint is the time the window is still: at
  // most 0.5 s at 1 ms and 100 Mbit/s.
  if (wanted("still")) {
    const auto searchFor = [&](const QString& text) {
      select(selected);
      select(root);
      pane->ODCMOGGETTO->setText(text);
      untilPainted(
          grid->viewport(), [&] { pane->OCCBUTTONCERCA->click(); }, "search");
    };
    const auto lastShown = [&] {
      ui::NavigatorTableModel* model = grid->gridModel();
      return model->data(model->index(model->rowCount() - 1, 0)).toString();
    };
    action(
        QStringLiteral("ctrl+End in a result ending far before the order's end (\"scan_01\")"), {60},
        [&](int) { searchFor(QStringLiteral("scan_01")); }, [&](int) { pressCtrlEnd(grid); }, 1,
        [&] {
          return QStringLiteral("%1 hits, the last shown: %2").arg(grid->gridModel()->rowCount()).arg(lastShown());
        },
        Runs::SlowestFirst);
    action(
        QStringLiteral("scroll bar dragged to the middle of a word's result (\"con\")"), {120},
        [&](int) { searchFor(QStringLiteral("con")); },
        [&](int) {
          QScrollBar* bar = grid->verticalScrollBar();
          untilPainted(
              grid->viewport(), [&] { bar->setValue(bar->maximum() / 2); }, "drag");
        },
        1,
        [&] {
          return QStringLiteral("%1 hits, row %2 at the top").arg(grid->gridModel()->rowCount()).arg(grid->rowAt(0));
        },
        Runs::SlowestFirst);
    pane->ODCMOGGETTO->setText(QString());
    // Each listing from the whole listing, whose own walk (none) is over.
    const auto fromTheWholeListing = [&] {
      select(selected);
      select(root);
      listSubject(QString(), Until::End);
    };
    int listed = 0;  // the rows shown at the end of the last run
    // The listing of another subject each run, from `first` on; `again`:
    // listed to its end before, then another listing (the table unchanged).
    const auto subjectAction = [&](const QString& name, int first, Until until, bool again) {
      action(
          name, {200},
          [&](int i) {
            fromTheWholeListing();
            if (!again) return;
            listSubject(subjectCode(i + first), Until::End);
            listSubject(QString(), Until::End);
          },
          [&](int i) {
            listSubject(subjectCode(i + first), until);
            listed = grid->gridModel()->rowCount();
          },
          1, [&] { return QStringLiteral("%1 rows listed").arg(listed); }, Runs::SlowestFirst);
    };
    subjectAction(QStringLiteral("a subject's listing, first screen"), 2, Until::FirstScreen, false);
    subjectAction(QStringLiteral("a subject's listing, to its end"), 10, Until::End, false);
    subjectAction(QStringLiteral("the same subject's listing asked again, to its end"), 20, Until::End, true);
    listSubject(QString(), Until::End);

    // A word found in about a third of the documents (the piece "razione"
    // of amministrazione, dichiarazione, ristrutturazione: 31,541 of the
    // 100,000 generated), its result dragged in one move to its middle, a
    // quarter and its bottom; the current record stays its first hit, far
    // above the screen.
    const QString third = QStringLiteral("razione");
    const auto dragTo = [&](int quarters) {
      QScrollBar* bar = grid->verticalScrollBar();
      untilPainted(
          grid->viewport(), [&] { bar->setValue(int(std::int64_t(bar->maximum()) * quarters / 4)); }, "drag");
    };
    const auto dragToTheMiddle = [&] { dragTo(2); };
    const auto whereShown = [&] {
      return QStringLiteral("%1 hits, row %2 at the top, row %3 current")
          .arg(grid->gridModel()->rowCount())
          .arg(grid->rowAt(0))
          .arg(grid->currentIndex().row());
    };
    for (const auto& [where, quarters] :
         {std::pair{"the middle", 2}, std::pair{"a quarter", 1}, std::pair{"the bottom", 4}})
      action(
          QStringLiteral("scroll bar dragged to %1 of a word's result (\"%2\")")
              .arg(QLatin1String(where), third),
          {120}, [&](int) { searchFor(third); }, [&](int) { dragTo(quarters); }, 1, whereShown,
          Runs::SlowestFirst);
    lookAction(
        QStringLiteral("\"%1\" dragged to the middle, the current record far above").arg(third), {60},
        [&] {
          searchFor(third);
          dragToTheMiddle();
        },
        whereShown);
    // The same with the current record its last hit, far below the screen.
    lookAction(
        QStringLiteral("\"%1\" dragged to the middle, the current record far below").arg(third), {60},
        [&] {
          searchFor(third);
          pressCtrlEnd(grid);
          dragToTheMiddle();
        },
        whereShown);
    // The same after a click on a row of the screen: the current record is there.
    lookAction(
        QStringLiteral("\"%1\" dragged to the middle, a row of the screen clicked").arg(third), {60},
        [&] {
          searchFor(third);
          dragToTheMiddle();
          const QRect cell =
              grid->visualRect(grid->gridModel()->index(grid->rowAt(0) + 3,
                                                        grid->GETCOLUMN(QStringLiteral("OGGETTO"))))
                  .intersected(grid->viewport()->rect());
          for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(
                type, cell.center(), grid->viewport()->mapToGlobal(cell.center()), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid->viewport(), &click);
          }
          settle();
          if (grid->currentIndex().row() != grid->rowAt(0) + 3)
            fail("the click did not make its row current");
        },
        whereShown);
    pane->ODCMOGGETTO->setText(QString());
  }

  // The document form opened from the list, then saved with 3 page rows.
  if (wanted("form")) {
    QTemporaryDir pages;
    QStringList pageFiles;
    for (int p = 0; p < 3; ++p) {
      const QString file = pages.path() + QStringLiteral("/page%1.png").arg(p);
      QFile out(file);
      if (!out.open(QIODevice::WriteOnly)) fail("page file");
      out.write(QByteArray(3000, char('a' + p)));
      pageFiles << file;
    }
    ARCHEDITWINDOW* form = nullptr;
    // One form at a time, as the explorer (disabled while its form is
    // open) allows: the previous run's form is left first.
    const auto leaveForm = [&] {
      if (ARCHEDITWINDOW* open = openForm()) {
        open->ENDWINDOW();
        settle();
      }
    };
    action(
        QStringLiteral("document form opened from the list"), {60},
        [&](int i) {
          leaveForm();
          select(selected);
          grid->setCurrentIndex(grid->gridModel()->index(i, 0));
          settle();
        },
        [&](int) {
          PaintSeen seen(
              [](QWidget* painted) { return dynamic_cast<ARCHEDITWINDOW*>(painted->window()) != nullptr; });
          explorer->BUTTONMOD();
          seen.wait("form");
          form = openForm();
          if (!form) fail("the form did not open");
        });
    // The third run's form is open: it is the one saved first; the others
    // are opened again for their own run.
    action(
        QStringLiteral("document form saved with 3 page rows"), {45},
        [&](int i) {
          if (i > 0) leaveForm();
          if (!openForm()) {
            select(selected);
            grid->setCurrentIndex(grid->gridModel()->index(i, 0));
            explorer->BUTTONMOD();
            settle();
          }
          form = openForm();
          if (!form) fail("the form did not open");
          for (const QString& file : pageFiles)
            if (!form->IMPORTFILEESTERNODASCANNER(file).ok()) fail("page import");
          form->MOGGETTO->setPlainText(form->MOGGETTO->toPlainText() + QStringLiteral(" rivisto"));
        },
        [&](int) {
          if (!form->BUTTONOK()) fail("the form did not save");
          settle();
        });
    if (savesAsked > 0) {
      // One save after another from the whole listing, each of another
      // document of its first screen, its title changed, at 1 ms and
      // 100 Mbit/s: the slowest of them is what a user meets now and then.
      std::printf("\n%d saves of the form from %s, a title changed, at %s:\n", savesAsked,
                  savesInSubject ? "a subject's listing (walked again after each save)" : "the whole listing",
                  qPrintable(conditionName(kConditions[kOffice])));
      const QString subject = benchdata::generateDocuments(1).front().subjectCode;
      Run slowest;
      double restStill = 0;
      std::uint64_t mostTrips = 0, mostRead = 0, mostWritten = 0;
      for (int i = 0; i < savesAsked; ++i) {
        setIdle();
        leaveForm();
        select(root);
        if (savesInSubject) listSubject(subject, Until::End);
        grid->setCurrentIndex(grid->gridModel()->index(i % 20, 0));
        explorer->BUTTONMOD();
        settle();
        form = openForm();
        if (!form) fail("the form did not open");
        form->MOGGETTO->setPlainText(form->MOGGETTO->toPlainText() + QStringLiteral(" rivisto"));
        setCondition(kConditions[kOffice]);
        traceMark(QStringLiteral("save %1").arg(i + 1));
        const Run run = measure([&] {
          if (!form->BUTTONOK()) fail("the form did not save");
          settle();
        });
        traceMark(QStringLiteral("end"));
        // The second after it, the program at its events: the word index's
        // merge steps that follow a save run then.
        traceMark(QStringLiteral("after save %1").arg(i + 1));
        const Run rest = measure([] {
          QElapsedTimer second;
          second.start();
          while (second.elapsed() < 1000) {
            QEventLoop events;
            QTimer::singleShot(20, &events, &QEventLoop::quit);
            events.exec();
          }
        });
        traceMark(QStringLiteral("end"));
        setIdle();
        restStill = std::max(restStill, rest.stillMs);
        if (run.stillMs > slowest.stillMs) slowest = run;
        mostTrips = std::max(mostTrips, run.calls.trips());
        mostRead = std::max(mostRead, run.calls.used.n[K_READ_BYTES]);
        mostWritten = std::max(mostWritten, run.calls.used.n[K_WRITE_BYTES]);
        std::printf("save %3d: %4llu trips, %7.3f MB read, %7.3f MB written, %6.1f ms, still at most %5.0f ms | %s\n"
                    "          the second after: %4llu trips, %7.3f MB read, %7.3f MB written, still at most %5.0f ms\n",
                    i + 1, static_cast<unsigned long long>(run.calls.trips()),
                    run.calls.used.n[K_READ_BYTES] / 1e6, run.calls.used.n[K_WRITE_BYTES] / 1e6, run.ms,
                    run.stillMs, qPrintable(kinds(run.calls, 1)), static_cast<unsigned long long>(rest.calls.trips()),
                    rest.calls.used.n[K_READ_BYTES] / 1e6, rest.calls.used.n[K_WRITE_BYTES] / 1e6, rest.stillMs);
        std::fflush(stdout);
      }
      std::printf(
          "of %d saves: the window still at most %.0f ms (that save: %llu trips, %.3f MB read, %.3f MB "
          "written); at most %llu trips, %.3f MB read, %.3f MB written in one save; the window still at most "
          "%.0f ms in the seconds after them\n",
          savesAsked, slowest.stillMs, static_cast<unsigned long long>(slowest.calls.trips()),
          slowest.calls.used.n[K_READ_BYTES] / 1e6, slowest.calls.used.n[K_WRITE_BYTES] / 1e6,
          static_cast<unsigned long long>(mostTrips), mostRead / 1e6, mostWritten / 1e6, restStill);
      std::fflush(stdout);
      if (savesInSubject) {
        leaveForm();
        pane->ODCMSOGGETTO->setText(QString());
      }
    }
  }
}

// The engine: seeks and appends on the documents table opened shared.
// Each append is a new document as the program saves one: the record
// reaches the file with its fields and keys on the commit, and its lock
// goes right after.
void engineActions(const QString& mnt, int count) {
  const QString documentsFile =
      mnt + QLatin1Char('/') +
      QString::fromLatin1(data::findTableDescription(QStringLiteral("DOCUMENTI"))->fileName);
  xbase::DataServer server;
  check(server.open(documentsFile, {.shared = true}), "open documents");
  check(server.setOrder(1), "order");
  QRandomGenerator random(11);
  constexpr int kSeeks = 200;
  action(
      QStringLiteral("shared seek (per seek)"), {2.5}, {},
      [&](int) {
        for (int s = 0; s < kSeeks; ++s) {
          int number = 0;
          do number = 1 + int(random.bounded(count));
          while (deletedElsewhere.count(std::uint32_t(number)));
          const QString code = QStringLiteral("%1").arg(number, 10, 10, QLatin1Char('0'));
          const auto found = server.seek(xbase::Value(code));
          if (!found.ok() || !found.value()) fail("seek", code);
        }
      },
      kSeeks);
  constexpr int kAppends = 7;
  int appended = 0;
  action(
      QStringLiteral("shared append, 7 orders (per append)"), {22}, {},
      [&](int) {
        for (int a = 0; a < kAppends; ++a) {
          check(server.appendOnCommit(), "append");
          check(server.fieldPut(u"CODICE", QStringLiteral("X%1").arg(++appended, 9, 10, QLatin1Char('0'))),
                "CODICE");
          check(server.fieldPut(u"TIPODOC", QString::fromLatin1(kSelected)), "TIPODOC");
          check(server.fieldPut(u"OGGETTO", QStringLiteral("Aggiunto in rete")), "OGGETTO");
          check(server.commit(), "commit");
          check(server.unlockAll(), "unlock");
        }
      },
      kAppends);
  check(server.close(), "close documents");
}

// --- another station --------------------------------------------------------------

// The other station's side: the program run over `program` (whose folder
// names the mount), logged on, "on" written in that folder once it stands
// at its main window, and left when "off" is written there or this
// benchmark is gone.
int holdStation(QApplication& application, const QString& program) {
  registerProgramWindows(application);
  benchfixture::SilentSink quiet;
  messages::setMessageSink(&quiet);
  const pid_t parent = ::getppid();
  runProgram(application, program, [&](MAINWINDOW* main) {
    settle();
    (void)QFile(program + QStringLiteral("on")).open(QIODevice::WriteOnly);
    while (!QFile::exists(program + QStringLiteral("off")) && ::getppid() == parent) {
      QApplication::processEvents();
      QThread::msleep(50);
    }
    main->close();
  });
  messages::setMessageSink(nullptr);
  return 0;
}

// Another station logged on over `mnt`, from its own program folder under
// `work` and a session of its own (the single-instance guard is the
// session's); it leaves when `station` is destroyed.
class OtherStation {
 public:
  OtherStation(const QString& work, const QString& mnt) : program_(work + QStringLiteral("/station/")) {
    writeProgramFolder(program_, mnt);
    QFile::remove(program_ + QStringLiteral("on"));
    QFile::remove(program_ + QStringLiteral("off"));
    QFile::setPermissions(program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), program_);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--station"), program_});
    while (!QFile::exists(program_ + QStringLiteral("on"))) {
      if (process_.waitForFinished(100) || process_.state() == QProcess::NotRunning)
        fail("the other station did not log on");
    }
  }
  ~OtherStation() {
    (void)QFile(program_ + QStringLiteral("off")).open(QIODevice::WriteOnly);
    process_.waitForFinished(30000);
  }
  OtherStation(const OtherStation&) = delete;
  OtherStation& operator=(const OtherStation&) = delete;

 private:
  QString program_;
  QProcess process_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  xbase::locks::claimLockWaitSignal();  // as the programs' mains do
  QApplication application(argc, argv);
  if (const QString station = benchfixture::optionText(argc, argv, "station"); !station.isEmpty())
    return holdStation(application, station);
  const int count = benchfixture::option(argc, argv, "rows", 100000);
  const QString cache = benchfixture::optionText(argc, argv, "cache");
  onlyPart = benchfixture::optionText(argc, argv, "part");
  savesAsked = benchfixture::option(argc, argv, "saves", 0);
  savesInSubject = benchfixture::option(argc, argv, "saves-subject", 0) != 0;
  QString work = benchfixture::optionText(argc, argv, "work");
  QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/share_bench.XXXXXX"));
  if (work.isEmpty()) work = temporary.path();
  const QString back = work + QStringLiteral("/back");
  const QString mnt = work + QStringLiteral("/mnt");
  QDir(back).removeRecursively();
  if (!QDir().mkpath(back) || !QDir().mkpath(mnt)) fail("work folders", work);

  Mount mount;
  if (const QString why =
          mount.mount(QCoreApplication::applicationDirPath() + QStringLiteral("/latfs"), back, mnt);
      !why.isEmpty()) {
    std::fprintf(stderr, "share_bench: cannot mount latfs: %s. Nothing measured.\n", qPrintable(why));
    return kCannotMount;
  }
  theMount = &mount;
  std::atexit([] {
    if (theMount) theMount->unmount();
  });

  benchfixture::SilentSink sink;
  messages::setMessageSink(&sink);
  prepareArchive(back, cache, count);
  theBack = back;
  if (asked("marked")) packWithDeletedDocuments(back);
  setAdministratorPassword(back);
  // The program's folder is local, as on an office PC; its archive is the mount.
  const QString program = work + QStringLiteral("/program/");
  writeProgramFolder(program, mnt);
  registerProgramWindows(application);

  std::optional<OtherStation> other;
  if (benchfixture::option(argc, argv, "stations", 1) > 1) other.emplace(work, mnt);
  linkMbit = unsigned(std::max(benchfixture::option(argc, argv, "mbit", 0), 0));
  setIdle();
  std::printf(
      "%d documents on latfs (every file call a round trip; delays 0, 0.2 ms, 1 ms with %s, "
      "then 1 ms and a link of 100 Mbit/s)%s\n",
      count, linkMbit > 0 ? qPrintable(QStringLiteral("a link of %1 Mbit/s").arg(linkMbit)) : "no link limit",
      other ? ", another station logged on" : "");
  runAll(application, program, mnt, count);
  other.reset();
  printOfficeTable();
  std::printf("round-trip goals: %s\n", allMet ? "all met" : "NOT all met");

  messages::setMessageSink(nullptr);
  theMount = nullptr;
  mount.unmount();
  return 0;
}
