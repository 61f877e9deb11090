// Appends 100,000 records of the documents table's layout (no index) and
// scans them, against SQLite inserting the same rows in one transaction and
// scanning them, in the same run. Prints rates and ratios.
//
//   build/bench/table_bench [records]

#include "platform/xbase/table.h"

#include "document_layout.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace xbase;

namespace {

const QList<FieldDef> kDocumentFields = benchlayout::documentFields();

using benchlayout::Timing;

// Comes back only on success; a failure ends the program. Callers can therefore ignore the result,
// and no timing is printed after a failed step.
bool check(const Status& status, const char* what) {
  if (status.ok()) return true;
  std::fprintf(stderr, "%s: %s\n", what, qPrintable(status.message()));
  std::exit(1);
}

// Each mode creates a file of its own, so the second run does not start from the first one's
// records. Creating and opening are done before the clock starts.
Timing runEngine(const QString& folder, int records, bool shared) {
  const QString name = folder + (shared ? "/shared.dbf" : "/exclusive.dbf");
  check(Table::create(name, kDocumentFields), "create");
  Table table;
  check(table.open(name, {.shared = shared}), "open");
  Timing timing;
  QElapsedTimer timer;
  timer.start();
  for (int n = 1; n <= records; ++n) {
    check(table.append(), "append");
    const QList<Value> row = benchlayout::documentRow(n);
    // Field positions count from 1, list indexes from 0.
    for (int f = 0; f < row.size(); ++f) check(table.fieldPut(f + 1, row[f]), "fieldPut");
    // Unlocking after each record puts the price of taking and giving back locks into the shared
    // figure, record by record.
    check(table.unlockAll(), "unlock");
  }
  timing.appendSeconds = timer.nsecsElapsed() / 1e9;

  timer.restart();
  long long checksum = 0;
  check(table.goTop(), "goTop");
  while (!table.eof()) {
    // Reading two texts and a date makes the scan decode values instead of just moving on. The
    // remainder keeps the date's share between 0 and 6.
    checksum += table.fieldGet(1).value().toString().size() + table.fieldGet(3).value().toString().size() +
                table.fieldGet(2).value().toDate().julian() % 7;
    check(table.skip(), "skip");
  }
  timing.scanSeconds = timer.nsecsElapsed() / 1e9;
  if (checksum == 0) std::fprintf(stderr, "empty scan\n");
  return timing;
}

// Ratios divide SQLite's seconds by the engine's: 2 s against 1 s prints 2.00x.
void report(const char* what, const Timing& timing, const Timing& sqlite, int records) {
  std::printf("%-22s append %9.0f rec/s (%.2fx SQLite)   scan %9.0f rec/s (%.2fx SQLite)\n", what,
              records / timing.appendSeconds, sqlite.appendSeconds / timing.appendSeconds,
              records / timing.scanSeconds, sqlite.scanSeconds / timing.scanSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;
  // Runs first because both reports below need its timing as their measure.
  const Timing sqlite = benchlayout::runSqlite(dir.path(), records);
  const Timing exclusive = runEngine(dir.path(), records, false);
  const Timing shared = runEngine(dir.path(), records, true);
  std::printf("%d records of the documents table's layout; ratios above 1 mean faster than SQLite\n",
              records);
  std::printf("%-22s append %9.0f rec/s                  scan %9.0f rec/s\n", "SQLite (1 transaction)",
              records / sqlite.appendSeconds, records / sqlite.scanSeconds);
  report("DBF exclusive", exclusive, sqlite, records);
  report("DBF shared (locks)", shared, sqlite, records);
  return 0;
}
