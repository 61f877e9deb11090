// CDX orders against SQLite indexes on the documents table's shape, both
// sides in one run, repetitions interleaved (ours, then SQLite's, then the
// next repetition), medians printed with the goal beside each figure (a
// first repetition warms up, not counted):
//
//   P1  random exact seeks by CODICE, the table shared, each seek reading
//       its row: goal >= 2.0x SQLite in rollback-journal mode (the mode a
//       network share forces); WAL mode printed for the record. Each
//       table's seeks start with none of its index pages in memory, as after
//       another user's change (SQLite's connection keeps its cache).
//   P2  appends with the seven orders kept. Shared, one commit per
//       document: goal >= 2.0x SQLite with one transaction per row.
//       Exclusive: goal >= 1.2x SQLite with the same rows in one
//       transaction, on a connection of its own holding the file
//       exclusively.
//   P3a the seven orders created over the existing rows: goal >= 2.0x
//       SQLite's seven CREATE INDEX.
//
// SQLite runs at its best for each case, and the output says how: prepared
// statements, synchronous=OFF everywhere (the engine never forces the
// disk), a page cache as large as the engine's (its index page budget for
// the shared cases; more than the engine's exclusive bag holds for the
// others), memory mapping where it is safe (not for the shared cases, which
// stand for a network share).
//
// It also prints the calls made on the engine's files (each a round trip on
// a network share) per shared seek, per shared append and per document saved
// with its three page rows, against their goals. Speed ratios are SQLite's
// time over ours (above 1: we are faster). The growth with size (goal: a
// shared seek and a shared append at most 1.3x dearer at ten times the
// rows) is measured side by side too: with "growth" a second table of a
// tenth of the rows takes the same seeks and appends next to the large
// one's in each repetition (after them, and before them in every other
// one, so that their number is then made even; untimed appends keep it a
// tenth of the large one as both grow), and the median of the repetitions'
// ratios is printed. Not a test; run by hand:
//   build/bench/cdx_bench [rows] [repetitions] [growth]
//   (e.g. 1000000 5 growth: 1M against 100k)

#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/io_counts.h"

#include "../bench_fixture.h"
#include "document_layout.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace xbase;

namespace {

using benchlayout::kOrders;
using benchlayout::OrderDef;

// The goals.
constexpr double kSeekGoal = 2.0;
constexpr double kSharedAppendGoal = 2.0;
constexpr double kExclusiveAppendGoal = 1.2;
constexpr double kCreateOrdersGoal = 2.0;
// A shared seek and a shared append at ten times the rows.
constexpr double kGrowthGoal = 1.3;
// File calls (each a round trip on a network share): a shared seek at most
// 2.5 at any size, a shared append of one document at most 22, a document
// saved with its three page rows at most half the 129 it once took.
constexpr double kCallsPerSeekGoal = 2.5;
constexpr double kCallsPerAppendGoal = 22;
constexpr double kCallsPerDocumentGoal = 129 / 2.0;
// An exclusive append: its record in one write; a note (one row in ten)
// adds the memo's allocation (lock, header read and write, unlock) and
// its block.
constexpr double kTableCallsPerExclusiveAppendGoal = 1 + 5 / 10.0;

// SQLite's settings (see above). The engine's index page budget is its
// default setting; its exclusive bag keeps every page it changes until the
// close, well under the larger cache at these sizes.
constexpr int kSharedCacheMb = 32;
constexpr int kLargeCacheMb = 512;
constexpr int kMmapMb = 2048;

bool check(const Status& status, const char* what) {
  if (status.ok()) return true;
  std::fprintf(stderr, "%s: %s\n", what, status.message().toLocal8Bit().constData());
  std::exit(1);
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Bytes this process had read from storage (not from the OS cache) so far.
long long storageReadBytes() {
  QFile io(QStringLiteral("/proc/self/io"));
  if (!io.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("read_bytes:")) return line.mid(11).trimmed().toLongLong();
  return 0;
}

// secondsOf, adding the bytes the work read from storage to `storageRead`.
double secondsReading(long long& storageRead, const std::function<void()>& work) {
  const long long before = storageReadBytes();
  const double seconds = secondsOf(work);
  storageRead += storageReadBytes() - before;
  return seconds;
}

// Reads the files whole, untimed, before a timed phase that uses them: a
// virtual machine's memory reclaim may have let go of pages a phase before
// left untouched for a few seconds, and a phase should meet the files in the
// OS cache as the one before it left them, whichever side it measures.
void readIntoCache(const QStringList& files) {
  static std::vector<char> chunk(std::size_t(1) << 20);
  for (const QString& name : files) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) continue;
    while (file.read(chunk.data(), qint64(chunk.size())) > 0) {
    }
  }
}

// --------------------------------------------------------------- our side

void putRow(DataServer& server, int n) {
  const QList<Value> row = benchlayout::documentRow(n);
  for (int f = 0; f < row.size(); ++f) check(server.fieldPut(f + 1, row[f]), "fieldPut");
}

// Each row as the program saves a new one: appended on its commit, so
// that the record, its memo and its keys reach the files in one index lock span.
void appendOurs(DataServer& server, int first, int count, bool shared) {
  for (int n = first; n < first + count; ++n) {
    check(server.appendOnCommit(), "append");
    putRow(server, n);
    check(server.commit(), "commit");
    if (shared) check(server.unlockAll(), "unlock");
  }
}

void createOrders(DataServer& server, const QString& bag) {
  for (const OrderDef& order : kOrders) check(server.createOrder(order.tag, bag, order.key), "createOrder");
}

QString codeOf(int n) {
  return QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
}

// --------------------------------------------------------------- SQLite

void exec(sqlite3* db, const QString& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error);
    sqlite3_free(error);
    std::exit(1);
  }
}

sqlite3* openSqlite(const QString& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) std::exit(1);
  return db;
}

// A connection's settings, applied, and said unless `what` is null.
void setUp(sqlite3* db, const char* what, const QString& journal, int cacheMb, int mmapMb,
           bool exclusive = false) {
  QString said = "journal_mode=" + journal + QStringLiteral(" synchronous=OFF cache_size=-%1 (%2 MB)")
                                                 .arg(cacheMb * 1024)
                                                 .arg(cacheMb);
  exec(db, "PRAGMA journal_mode=" + journal);
  exec(db, "PRAGMA synchronous=OFF");
  exec(db, QStringLiteral("PRAGMA cache_size=-%1").arg(cacheMb * 1024));
  if (mmapMb > 0) {
    exec(db, QStringLiteral("PRAGMA mmap_size=%1").arg(qint64(mmapMb) << 20));
    said += QStringLiteral(" mmap_size=%1 MB").arg(mmapMb);
  }
  if (exclusive) {
    exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    said += " locking_mode=EXCLUSIVE";
  }
  exec(db, "PRAGMA temp_store=MEMORY");
  said += " temp_store=MEMORY, statements prepared";
  if (what) std::printf("sqlite %-26s %s\n", what, said.toUtf8().constData());
}

void createSqliteTable(sqlite3* db) {
  QString columns;
  for (const FieldDef& field : benchlayout::documentFields())
    columns += (columns.isEmpty() ? "" : ",") + field.name;
  exec(db, "CREATE TABLE documents(" + columns + ")");
}

void createSqliteIndexes(sqlite3* db) {
  int n = 0;
  for (const OrderDef& order : kOrders)
    exec(db, QStringLiteral("CREATE INDEX i%1 ON documents (%2)").arg(++n).arg(order.sqlColumns));
}

void dropSqliteIndexes(sqlite3* db) {
  for (int n = 1; n <= int(std::size(kOrders)); ++n) exec(db, QStringLiteral("DROP INDEX i%1").arg(n));
}

// Inserts rows [first, first + count); with `eachAlone` each in its own
// transaction, else all in one.
void insertSqlite(sqlite3* db, int first, int count, bool eachAlone) {
  QString marks;
  for (int f = 0; f < benchlayout::documentFields().size(); ++f) marks += marks.isEmpty() ? "?" : ",?";
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, ("INSERT INTO documents VALUES(" + marks + ")").toUtf8().constData(), -1, &insert,
                     nullptr);
  if (!eachAlone) exec(db, "BEGIN");
  for (int n = first; n < first + count; ++n) {
    benchlayout::bindDocumentRow(insert, n);
    if (sqlite3_step(insert) != SQLITE_DONE) std::exit(2);
    sqlite3_reset(insert);
  }
  if (!eachAlone) exec(db, "COMMIT");
  sqlite3_finalize(insert);
}

// Seeks each code and reads its row's title; answers the hits.
int seekSqlite(sqlite3* db, const std::vector<int>& wanted) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM documents WHERE CODICE = ?", -1, &select, nullptr);
  int hits = 0;
  for (int n : wanted) {
    const QByteArray code = codeOf(n).toUtf8();
    sqlite3_bind_text(select, 1, code.constData(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(select) == SQLITE_ROW)
      hits +=
          QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 2))).isEmpty() ? 0 : 1;
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  return hits;
}

int seekOurs(DataServer& server, const std::vector<int>& wanted) {
  int hits = 0;
  for (int n : wanted)
    if (server.seek(Value(codeOf(n))).valueOr(false))
      hits += server.fieldGet(3).value().toString().isEmpty() ? 0 : 1;
  return hits;
}

// --------------------------------------------------------------- report

struct Figure {
  std::vector<double> ours, theirs;
};

void report(const char* what, const Figure& figure, double goal, const char* unit, double perUnit) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < figure.ours.size(); ++i) ratios.push_back(figure.theirs[i] / figure.ours[i]);
  const double ratio = median(ratios);
  std::printf(
      "%-52s ours %9.2f us/%s  sqlite %9.2f us/%s  speed %5.2fx (runs %.2f-%.2f)  goal >= %.1fx  %s\n", what,
      median(figure.ours) / perUnit * 1e6, unit, median(figure.theirs) / perUnit * 1e6, unit, ratio,
      *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()), goal,
      ratio >= goal ? "met" : "NOT MET");
}

void reportCalls(const char* what, double calls, const IoCounts& counts, double units, double goal) {
  std::printf(
      "%-52s %7.2f calls (read %.2f, write %.2f, lock %.2f, unlock %.2f, stat %.2f)  goal <= %.1f  %s\n",
      what, calls, counts.readCalls / units, counts.writeCalls / units, counts.lockCalls / units,
      counts.unlockCalls / units, counts.statCalls / units, goal, calls <= goal ? "met" : "NOT MET");
}

// The growth of each cost from the small table to the large one: the
// median of the repetitions' ratios, beside the medians of each side, and
// each repetition's ratio in turn (the small table went first in the
// second, fourth...).
void reportGrowth(const char* what, int smallRows, const std::vector<double>& small,
                  const std::vector<double>& large, double perUnit) {
  std::vector<double> ratios;
  QString runs;
  for (std::size_t i = 0; i < small.size(); ++i) {
    ratios.push_back(large[i] / small[i]);
    runs += QStringLiteral(" %1").arg(ratios.back(), 0, 'f', 2);
  }
  const double growth = median(ratios);
  std::printf("growth of a %-13s from %d rows: %7.2f -> %7.2f us  x%.2f (runs%s)  goal <= %.1fx  %s\n", what,
              smallRows, median(small) / perUnit * 1e6, median(large) / perUnit * 1e6, growth,
              runs.toUtf8().constData(), kGrowthGoal, growth <= kGrowthGoal ? "met" : "NOT MET");
}

const QList<FieldDef> kPageFields = {
    {"CODICE", FieldType::Character, 10, 0},
    {"PAGINA", FieldType::Numeric, 5, 0},
    {"FILENAME", FieldType::Character, 100, 0},
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const bool growth = argc > 3 && std::strcmp(argv[3], "growth") == 0;
  // With the growth, an even number: each table goes first as often as the other.
  const int asked = std::max(5, argc > 2 ? std::atoi(argv[2]) : 5);
  const int repetitions = growth ? (asked + 1) / 2 * 2 : asked;
  const int seeks = std::min(rows, 20000);
  const int sharedAppends = 1000;
  const int exclusiveAppends = std::max(1000, rows / 10);
  const int smallRows = rows / 10;
  // The rows the small table takes besides its shared appends in each
  // repetition, so that it keeps a tenth of the large one's (the large one
  // takes the shared appends, a document and the exclusive appends). Below
  // 100,000 rows the shared appends alone are more than a tenth.
  const int smallKeptUp = std::max(0, (sharedAppends + 1 + exclusiveAppends) / 10 - sharedAppends);
  QTemporaryDir dir;
  const QString table = dir.filePath("Document.dbf");
  const QString bag = dir.filePath("Document");
  const QString copy = dir.filePath("Copia.dbf");
  const QString copyBag = dir.filePath("Copia");
  std::printf(
      "cdx_bench: %d rows, %d repetitions interleaved after a warm-up, load average %.1f at the start\n",
      rows, repetitions, benchfixture::loadAverage());

  // The tables: ours with its seven orders, a copy without orders for P3a,
  // SQLite's in rollback-journal and in WAL mode with the same indexes.
  // With the growth, the table of a tenth of the rows beside it.
  const QString smallBag = dir.filePath("Piccola");
  const QString smallTable = smallBag + ".dbf";
  const auto fill = [](const QString& file, int count) {
    check(Table::create(file, benchlayout::documentFields()), "create");
    DataServer server;
    check(server.open(file, {.shared = false}), "open");
    appendOurs(server, 1, count, false);
  };
  const auto order = [](const QString& file, const QString& itsBag) {
    DataServer server;
    check(server.open(file, {.shared = false}), "open");
    createOrders(server, itsBag);
  };
  fill(table, rows);
  QFile::copy(table, copy);
  QFile::copy(dir.filePath("Document.fpt"), dir.filePath("Copia.fpt"));
  order(table, bag);
  if (growth) {
    fill(smallTable, smallRows);
    order(smallTable, smallBag);
  }
  const QString rollbackPath = dir.filePath("rollback.sqlite");
  sqlite3* rollback = openSqlite(rollbackPath);
  sqlite3* wal = openSqlite(dir.filePath("wal.sqlite"));
  sqlite3* bulk = openSqlite(dir.filePath("p3.sqlite"));
  setUp(rollback, "P1, P2 shared:", "DELETE", kSharedCacheMb, 0);
  setUp(wal, "P1 for the record:", "WAL", kSharedCacheMb, 0);
  setUp(bulk, "P3a:", "DELETE", kLargeCacheMb, kMmapMb);
  for (sqlite3* db : {rollback, wal, bulk}) {
    createSqliteTable(db);
    insertSqlite(db, 1, rows, false);
  }
  createSqliteIndexes(rollback);
  createSqliteIndexes(wal);
  const QString pages = dir.filePath("Pagine.dbf");
  check(Table::create(pages, kPageFields), "create pages");
  {
    DataServer server;
    check(server.open(pages, {.shared = false}), "open pages");
    check(server.createOrder("CODPAG", dir.filePath("Pagine"), "CODICE+str(PAGINA,5)"), "page order");
  }

  // What each timed phase reads, read into the OS cache before it: a
  // table's records, memos and orders by its name without suffix.
  const auto filesOf = [](const QString& base) {
    return QStringList{base + ".dbf", base + ".fpt", base + ".CDX"};
  };
  const QStringList rollbackFiles = {rollbackPath};
  const QStringList walFiles = {dir.filePath("wal.sqlite"), dir.filePath("wal.sqlite-wal")};
  // Bytes read from storage during the large and the small table's timed
  // phases, all the same.
  long long largeStorage = 0, smallStorage = 0;

  std::mt19937 random(7);
  Figure seekRollback, seekWal, appendShared, appendExclusive, createOrder;
  IoCounts seekCounts, appendCounts, documentCounts, exclusiveCounts;
  std::vector<double> smallSeeks, smallAppends;
  int hits = 0, next = rows + 1, smallNext = smallRows + 1;
  // One table's timed seeks, on a shared open, without the pages its bag
  // kept past its last close: whether those were still kept depended on
  // what the phases before had kept since (after the builds, the small
  // table's were and the large one's were not). The calls made go into
  // `counts` when given.
  const auto timedSeeks = [&](const QString& base, const std::vector<int>& codes, long long& storage,
                              IoCounts* counts) {
    readIntoCache(filesOf(base));
    cdx::Bag::dropKeptPages((base + ".CDX").toStdString());
    DataServer server;
    check(server.open(base + ".dbf", {.shared = true}), "open shared");
    check(server.setOrder(1), "order 1");
    const IoCounts before = io::processCounts();
    const double seconds = secondsReading(storage, [&] { hits += seekOurs(server, codes); });
    if (counts) *counts += io::processCounts() - before;
    return seconds;
  };
  // One table's timed shared appends from row `nextRow` on, on `server`,
  // which it opens; the same for the calls.
  const auto timedAppends = [&](DataServer& server, const QString& base, int& nextRow, long long& storage,
                                IoCounts* counts) {
    readIntoCache(filesOf(base));
    check(server.open(base + ".dbf", {.shared = true}), "open shared");
    const IoCounts before = io::processCounts();
    const double seconds = secondsReading(storage, [&] { appendOurs(server, nextRow, sharedAppends, true); });
    if (counts) *counts += io::processCounts() - before;
    nextRow += sharedAppends;
    return seconds;
  };
  // Repetition -1 warms up and is not counted: its phases are the first to
  // take the process's memory for pages (its large seeks alone made some
  // 4,600 page faults at 1M rows, those of later repetitions none), a cost
  // of the process's start, not of a seek or an append.
  for (int repetition = -1; repetition < repetitions; ++repetition) {
    if (repetition == 0) {
      seekRollback = seekWal = appendShared = appendExclusive = createOrder = {};
      seekCounts = appendCounts = documentCounts = exclusiveCounts = {};
      smallSeeks.clear();
      smallAppends.clear();
      hits = 0;
      largeStorage = smallStorage = 0;
    }
    std::vector<int> wanted, smallWanted;
    for (int i = 0; i < seeks; ++i) wanted.push_back(1 + int(random() % unsigned(rows)));
    if (growth)
      for (int i = 0; i < seeks; ++i) smallWanted.push_back(1 + int(random() % unsigned(smallRows)));

    // With the growth, the small table takes its turn before the large one
    // in every other repetition: the side that goes first meets the caches
    // as the work before it left them, and that must not be one side always.
    const bool smallFirst = growth && repetition % 2 == 1;
    const auto smallSeek = [&] {
      smallSeeks.push_back(timedSeeks(smallBag, smallWanted, smallStorage, nullptr));
    };
    const auto smallAppend = [&] {
      DataServer server;
      smallAppends.push_back(timedAppends(server, smallBag, smallNext, smallStorage, nullptr));
    };

    // P1
    if (smallFirst) smallSeek();
    seekRollback.ours.push_back(timedSeeks(bag, wanted, largeStorage, &seekCounts));
    if (growth && !smallFirst) smallSeek();
    readIntoCache(rollbackFiles);
    seekRollback.theirs.push_back(secondsOf([&] { hits += seekSqlite(rollback, wanted); }));
    seekWal.ours.push_back(seekRollback.ours.back());
    readIntoCache(walFiles);
    seekWal.theirs.push_back(secondsOf([&] { hits += seekSqlite(wal, wanted); }));

    // P2 shared, one commit per document; then a document saved with its pages.
    if (smallFirst) smallAppend();
    {
      DataServer server;
      appendShared.ours.push_back(timedAppends(server, bag, next, largeStorage, &appendCounts));
      DataServer pageServer;
      check(pageServer.open(pages, {.shared = true}), "open pages shared");
      const IoCounts saved = io::processCounts();
      appendOurs(server, next++, 1, true);
      for (int page = 1; page <= 3; ++page) {
        check(pageServer.appendOnCommit(), "page append");
        check(pageServer.fieldPut(1, Value(codeOf(next - 1))), "page code");
        check(pageServer.fieldPut(2, Value(double(page))), "page number");
        check(pageServer.fieldPut(3, QStringLiteral("pagina_%1.pdf").arg(page)), "page file");
        check(pageServer.commit(), "page commit");
        check(pageServer.unlockAll(), "page unlock");
      }
      documentCounts += io::processCounts() - saved;
    }
    if (growth && !smallFirst) smallAppend();
    readIntoCache(rollbackFiles);
    appendShared.theirs.push_back(secondsOf([&] { insertSqlite(rollback, next, sharedAppends, true); }));

    // P2 exclusive: the rows and the close that writes them out.
    readIntoCache(filesOf(bag));
    appendExclusive.ours.push_back(secondsOf([&] {
      DataServer server;
      check(server.open(table, {.shared = false}), "open exclusive");
      const IoCounts before = server.ioCounts();
      appendOurs(server, next, exclusiveAppends, false);
      exclusiveCounts += server.ioCounts() - before;
      check(server.close(), "close");
    }));
    readIntoCache(rollbackFiles);
    appendExclusive.theirs.push_back(secondsOf([&] {
      sqlite3* exclusive = openSqlite(rollbackPath);
      setUp(exclusive, repetition == 0 ? "P2 exclusive:" : nullptr, "DELETE", kLargeCacheMb, kMmapMb, true);
      insertSqlite(exclusive, next, exclusiveAppends, false);
      sqlite3_close(exclusive);
    }));
    next += exclusiveAppends;
    if (growth && smallKeptUp > 0) {
      // Untimed: the small table keeps a tenth of the rows of the large one,
      // which each repetition's appends grow by a tenth.
      DataServer server;
      check(server.open(smallTable, {.shared = false}), "open small exclusive");
      appendOurs(server, smallNext, smallKeptUp, false);
      check(server.close(), "close small");
      smallNext += smallKeptUp;
    }

    // P3a, on the copy that has no orders, and on SQLite's copy without indexes.
    QFile::remove(copyBag + ".CDX");
    createOrder.ours.push_back(secondsOf([&] {
      DataServer server;
      check(server.open(copy, {.shared = false}), "open copy");
      createOrders(server, copyBag);
      check(server.close(), "close copy");
    }));
    createOrder.theirs.push_back(secondsOf([&] { createSqliteIndexes(bulk); }));
    dropSqliteIndexes(bulk);
  }
  sqlite3_close(rollback);
  sqlite3_close(wal);
  sqlite3_close(bulk);

  std::printf("medians of %d repetitions, load average %.1f at the end\n", repetitions,
              benchfixture::loadAverage());
  report("P1 seek by CODICE, shared vs SQLite rollback journal", seekRollback, kSeekGoal, "seek", seeks);
  report("P1 (the same vs SQLite WAL, for the record)", seekWal, kSeekGoal, "seek", seeks);
  report("P2 append, 7 orders, shared, commit per row", appendShared, kSharedAppendGoal, "row",
         sharedAppends);
  report("P2 append, 7 orders, exclusive, one transaction", appendExclusive, kExclusiveAppendGoal, "row",
         exclusiveAppends);
  report("P3a create 7 orders over the rows", createOrder, kCreateOrdersGoal, "run", 1);
  const double seekUnits = double(seeks) * repetitions, appendUnits = double(sharedAppends) * repetitions;
  reportCalls("file calls per shared seek", seekCounts.calls() / seekUnits, seekCounts, seekUnits,
              kCallsPerSeekGoal);
  reportCalls("file calls per shared append (7 orders)", appendCounts.calls() / appendUnits, appendCounts,
              appendUnits, kCallsPerAppendGoal);
  const double exclusiveUnits = double(exclusiveAppends) * repetitions;
  reportCalls("DBF and memo calls per exclusive append", exclusiveCounts.calls() / exclusiveUnits,
              exclusiveCounts, exclusiveUnits, kTableCallsPerExclusiveAppendGoal);
  reportCalls("file calls per document saved with 3 page rows", documentCounts.calls() / double(repetitions),
              documentCounts, repetitions, kCallsPerDocumentGoal);
  if (growth) {
    reportGrowth("shared seek", smallRows, smallSeeks, seekRollback.ours, seeks);
    reportGrowth("shared append", smallRows, smallAppends, appendShared.ours, sharedAppends);
    std::printf(
        "read from storage during the timed seeks and appends (files read into the OS cache before each): "
        "large table %.1f MB, small table %.1f MB\n",
        largeStorage / 1e6, smallStorage / 1e6);
  }
  std::printf("hits %d\n", hits);
  return 0;
}
