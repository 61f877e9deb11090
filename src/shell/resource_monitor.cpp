/*
 * Turns /proc and allocator readings into one snapshot, shows it as rows of labels and keeps it
 * fresh with a timer. One table, kFigures, drives both the rows the constructor builds and the
 * refresh in UPDATEINFO, which finds each label through values_. The button actions that trim the
 * allocator refresh at once instead of waiting for the timer. The server list is separate: it
 * changes only when its button is pressed. Ending the dialog goes through done, which stops the
 * timer.
 */
#include "shell/resource_monitor.h"

#include "platform/xbase/work_areas.h"
#include "services/program_work_areas.h"
#include "services/shell_messages.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

// "Key:   1234 kB" lines of a /proc file, the number of the first matching key.
QMap<QString, long long> procNumbers(const QString& file) {
  // "VmRSS:   1234 kB" gives the key VmRSS and the number 1234; the unit is dropped. A file that
  // can't be opened gives an empty map, so its figures show as 0.
  QMap<QString, long long> numbers;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return numbers;
  for (const QByteArray& line : in.readAll().split('\n')) {
    const int colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QList<QByteArray> words = line.mid(colon + 1).simplified().split(' ');
    bool ok = false;
    const long long value = words.value(0).toLongLong(&ok);
    // Lines whose first word is no whole number, such as "State: S (sleeping)", are left out.
    if (ok) numbers.insert(QString::fromLatin1(line.left(colon)), value);
  }
  return numbers;
}

// Shared by all readers in the process and raised only when figures are read, so a peak between
// two readings is not seen.
std::atomic<long long> largestDynamicSize{0};

// One row: the caption, the name that serves both as object name and as key in values_, and the
// member that holds the number.
struct Figure {
  const char* label;
  const char* name;
  long long ResourceFigures::*value;
};

// The order here is the order of the rows. Names must differ: with a repeated one, values_ would
// keep only the later label and the earlier would stay blank.
constexpr Figure kFigures[] = {
    {"Syst.res.", "SYSTEM", &ResourceFigures::residentKb},
    {"GDI", "GDI", &ResourceFigures::openFiles},
    {"Mem. AXIT", "USER", &ResourceFigures::virtualKb},
    {"Collection", "COLLECTIONS", &ResourceFigures::threads},
    {"Mem Free", "MEMFREE", &ResourceFigures::memFreeKb},
    {"Mem. Max", "MEMMAX", &ResourceFigures::memTotalKb},
    {"Dyn Used", "DYNUSED", &ResourceFigures::dynUsed},
    {"Dyn Max", "DYNMAX", &ResourceFigures::dynMax},
    {"Dyn Size", "DYNSIZE", &ResourceFigures::dynSize},
    {"Dyn Free", "DYNFREE", &ResourceFigures::dynFree},
};

}  // namespace

ResourceFigures readResourceFigures() {
  ResourceFigures figures;
  const auto status = procNumbers(QStringLiteral("/proc/self/status"));
  figures.residentKb = status.value(QStringLiteral("VmRSS"));
  figures.virtualKb = status.value(QStringLiteral("VmSize"));
  figures.threads = status.value(QStringLiteral("Threads"));
  // System is needed besides Files because the links of pipes and sockets name no existing file.
  figures.openFiles = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
  const auto memory = procNumbers(QStringLiteral("/proc/meminfo"));
  figures.memFreeKb = memory.value(QStringLiteral("MemAvailable"));
  figures.memTotalKb = memory.value(QStringLiteral("MemTotal"));
  const struct mallinfo2 info = mallinfo2();
  // Blocks mapped on their own (hblkhd) lie outside the arenas, so they are added to both used and
  // size. With arena 1000, in use 600, free 400 and mapped 500: used 1100, size 1500, free 400.
  figures.dynUsed = static_cast<long long>(info.uordblks + info.hblkhd);
  figures.dynSize = static_cast<long long>(info.arena + info.hblkhd);
  figures.dynFree = static_cast<long long>(info.fordblks);
  long long largest = largestDynamicSize.load();
  // A failed exchange reloads `largest`, so the loop ends once this size is stored or another
  // thread has stored one at least as large.
  while (figures.dynSize > largest && !largestDynamicSize.compare_exchange_weak(largest, figures.dynSize)) {
  }
  // After a successful exchange `largest` still holds the old value: with 100 stored and a size of
  // 150 it stays 100, and the max gives 150.
  figures.dynMax = std::max(largest, figures.dynSize);
  return figures;
}

// areas_ is a reference, so work areas passed in must outlive the window.
FLOATWIN::FLOATWIN(QWidget* owner, const xbase::WorkAreas* areas)
    : QDialog(owner), areas_(areas != nullptr ? *areas : programWorkAreas()) {
  setObjectName(QStringLiteral("_FLOATWIN"));
  setWindowTitle(QStringLiteral("Resource Monitor"));
  setModal(false);
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  for (const Figure& figure : kFigures) {
    grid->addWidget(new QLabel(QString::fromLatin1(figure.label), this), row, 0);
    auto* value = new QLabel(this);
    value->setObjectName(QString::fromLatin1(figure.name));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(value, row, 1);
    values_.insert(QString::fromLatin1(figure.name), value);
    ++row;
  }
  layout->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  const auto addButton = [&](const char* text, void (FLOATWIN::*action)()) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    connect(button, &QPushButton::clicked, this, [this, action] { (this->*action)(); });
    buttons->addWidget(button);
  };
  addButton("Collect", &FLOATWIN::COLLECT);
  addButton("Shrink", &FLOATWIN::SHRINK);
  addButton("Test Dyn Memory", &FLOATWIN::TESTMEMORY);
  layout->addLayout(buttons);
  auto* openServers = new QPushButton(QStringLiteral("Open Servers"), this);
  openServers->setObjectName(QStringLiteral("OPENWAREA"));
  connect(openServers, &QPushButton::clicked, this, [this] { OPENWAREA(); });
  layout->addWidget(openServers);

  serverList_ = new QListWidget(this);
  serverList_->setObjectName(QStringLiteral("SERVERLIST"));
  serverList_->setSortingEnabled(false);
  layout->addWidget(serverList_);

  // During construction the virtual figures() resolves to this class's own version; an override
  // counts from the next refresh on.
  UPDATEINFO();
  timerId_ = startTimer(kRefreshMilliseconds);
}

FLOATWIN::~FLOATWIN() {
  if (timerId_ != 0) killTimer(timerId_);
}

// Null for a name that is not in kFigures.
QLabel* FLOATWIN::figure(const QString& name) const {
  return values_.value(name);
}

// Reads the figures once, so all rows come from the same snapshot. Each lookup relies on the
// constructor having made a label for every entry of kFigures.
void FLOATWIN::UPDATEINFO() {
  const ResourceFigures now = figures();
  for (const Figure& figure : kFigures) {
    values_.value(QString::fromLatin1(figure.name))->setText(QString::number(now.*(figure.value)));
  }
}

// Areas with a blank alias are skipped; the others keep their alias untrimmed.
QStringList FLOATWIN::SYSTEMSERVERS() const {
  QStringList aliases;
  for (int area = xbase::WorkAreas::kLastArea; area >= xbase::WorkAreas::kFirstArea; --area) {
    const QString alias = areas_.aliasOf(area);
    if (!alias.trimmed().isEmpty()) aliases.append(alias);
  }
  return aliases;
}

void FLOATWIN::OPENWAREA() {
  serverList_->clear();
  serverList_->addItems(SYSTEMSERVERS());
}

void FLOATWIN::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timerId_) {
    UPDATEINFO();
    return;
  }
  QDialog::timerEvent(event);
}

void FLOATWIN::ENDDIALOG(int result) {
  done(result);
}

// Accepting, rejecting and ENDDIALOG all end here. The id is zeroed so that the destructor does
// not kill the timer a second time; only the constructor starts one.
void FLOATWIN::done(int result) {
  if (timerId_ != 0) killTimer(timerId_);
  timerId_ = 0;
  QDialog::done(result);
}

// The allocator has no collector: collecting and shrinking both give its
// free memory back to the system.
void FLOATWIN::COLLECT() {
  // The 0 asks for no spare room to be kept at the top of the heap.
  malloc_trim(0);
  UPDATEINFO();
}

void FLOATWIN::SHRINK() {
  malloc_trim(0);
  UPDATEINFO();
}

void FLOATWIN::TESTMEMORY() {
  // The allocator's own walk of its arenas; a failure is reported.
  FILE* sink = std::fopen("/dev/null", "w");
  const int result = sink != nullptr ? malloc_info(0, sink) : -1;
  // Saved before fclose, which may change errno. If /dev/null did not open, this is the error of
  // fopen.
  const int error = errno;
  if (sink != nullptr) std::fclose(sink);
  if (result != 0) {
    showMessageBox(messages::BoxKind::Stop, QString(), QStringLiteral(" Mem Error: %1").arg(error));
    malloc_trim(0);
  }
}
