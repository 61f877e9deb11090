// What the engine's common operations cost on a network share, where each
// read, write, lock and unlock is a round trip: 100,000 documents of the
// documents table's layout with its seven orders, opened shared. For each
// operation it prints the local time, the calls made on the engine's files
// by kind, and the share model: local time + calls x 0.3 ms.
//
//   build/bench/engine_io_bench [records]
//
// The operations: a walk in order 1 through a filter that matches 1 record
// in 10 (as one call, the row count, and as one skip per row); a scan in
// natural order against SQLite scanning the same rows (a skip per row, and
// the same loop declared as one walk); the explorer's first screen in order
// 4 with a category scope (by hand, and painted by the program's grid);
// one document saved (the row with its seven orders and a memo, three page
// rows with their order; its file calls against their goal, at most half
// of the 186 they were); the verification of 1,000 full-text hits (each
// hit's record and note read; by hand, and through the documents class's
// word search over 10,000 documents, after its full-text build).

#include "data/documenti.h"
#include "data/fielddesc.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/settings.h"
#include "ui/framework/browse_grid.h"

#include "document_layout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace xbase;
using namespace Qt::StringLiterals;

namespace {

constexpr double kShareCallMs = 0.3;

void check(const Status& status, const char* what) {
  if (status.ok()) return;
  std::fprintf(stderr, "%s: %s\n", what, qPrintable(status.message()));
  std::exit(1);
}

// File calls of one document saved before the work on them (a cache still
// cold): the goal is at most half.
constexpr double kCallsPerDocumentBefore = 186;

// Runs `work`, prints what it cost and answers the file calls it made;
// `units` divides the per-unit figures.
IoCounts measure(const char* what, const char* unit, double units, const std::function<void()>& work,
                 double* localSeconds = nullptr) {
  const IoCounts before = io::processCounts();
  QElapsedTimer timer;
  timer.start();
  work();
  const double ms = timer.nsecsElapsed() / 1e6;
  const IoCounts used = io::processCounts() - before;
  if (localSeconds) *localSeconds = ms / 1000;
  std::printf(
      "%-44s local %9.2f ms  share %10.1f ms  calls %7llu (read %llu, write %llu, lock %llu, "
      "unlock %llu, stat %llu)  per %s: reads %.3f, calls %.3f\n",
      what, ms, ms + used.calls() * kShareCallMs, static_cast<unsigned long long>(used.calls()),
      static_cast<unsigned long long>(used.readCalls), static_cast<unsigned long long>(used.writeCalls),
      static_cast<unsigned long long>(used.lockCalls), static_cast<unsigned long long>(used.unlockCalls),
      static_cast<unsigned long long>(used.statCalls), unit, used.readCalls / units, used.calls() / units);
  return used;
}

void buildDocuments(const QString& table, int records) {
  check(Table::create(table, benchlayout::documentFields()), "create");
  DataServer server;
  check(server.open(table, {.shared = false}), "open");
  for (int n = 1; n <= records; ++n) {
    check(server.append(), "append");
    const QList<Value> row = benchlayout::documentRow(n);
    for (int f = 0; f < row.size(); ++f) check(server.fieldPut(f + 1, row[f]), "fieldPut");
  }
  check(server.commit(), "commit");
  const QString bag = table.left(table.size() - 4);
  for (const benchlayout::OrderDef& order : benchlayout::kOrders)
    check(server.createOrder(order.tag, bag, order.key), "createOrder");
}

const QList<FieldDef> kPageFields = {
    {"CODICE", FieldType::Character, 10, 0},
    {"PAGINA", FieldType::Numeric, 5, 0},
    {"FILENAME", FieldType::Character, 100, 0},
};

void buildPages(const QString& table) {
  check(Table::create(table, kPageFields), "create pages");
  DataServer server;
  check(server.open(table, {.shared = false}), "open pages");
  check(server.createOrder("CODPAG", table.left(table.size() - 4), "CODICE+str(PAGINA,5)"), "page order");
}

// Documents 1 to `records` in the documents class's own structure; every
// tenth has a note with the word "ricerca".
void buildSearchDocuments(const QString& table, int records) {
  const auto* description = data::findTableDescription(u"DOCUMENTI");
  check(Table::create(table, data::structureOf(*description)), "create search documents");
  Table server;
  check(server.open(table, {.shared = false}), "open search documents");
  const QList<FieldDef> fields = benchlayout::documentFields();
  for (int n = 1; n <= records; ++n) {
    check(server.append(), "append");
    const QList<Value> row = benchlayout::documentRow(n);
    for (int f = 0; f < row.size(); ++f) check(server.fieldPut(fields[f].name, row[f]), "put");
  }
  check(server.close(), "close search documents");
}

// Reads the fields a list shows.
long long readShown(const Navigator& table) {
  return table.fieldGet(1).value().toString().size() + table.fieldGet(3).value().toString().size() +
         table.fieldGet(2).value().toDate().julian() % 7;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;
  const QString documents = dir.filePath("Document.dbf");
  const QString pages = dir.filePath("Pagine.dbf");
  std::printf("building %d documents with seven orders...\n", records);
  buildDocuments(documents, records);
  buildPages(pages);
  const benchlayout::Timing sqlite = benchlayout::runSqlite(dir.path(), records);

  DataServer server;
  check(server.open(documents, {.shared = true}), "open shared");
  DataServer pageServer;
  check(pageServer.open(pages, {.shared = true}), "open pages shared");
  std::printf("%d documents, shared; share model: local time + calls x %.1f ms\n", records, kShareCallMs);
  long long checksum = 0;

  // 1. Order 1 through a filter matching one record in ten.
  check(server.setOrder(1), "order 1");
  server.setFilter(Condition(
      [](const Navigator& record) { return record.fieldGet(1).value().toString().endsWith(u'7'); }));
  measure("filter walk, order 1, row count (1 call)", "record visited", records,
          [&] { checksum += server.keyCount().value(); });
  measure("filter walk, order 1, skip per row", "record visited", records, [&] {
    for (check(server.goTop(), "goTop"); !server.eof(); check(server.skip(), "skip"))
      checksum += readShown(server);
  });
  server.clearFilter();

  // 2. Natural order, every record.
  check(server.setOrder(0), "order 0");
  double scan = 0;
  measure(
      "full scan, natural order, skip per row", "record", records,
      [&] {
        for (check(server.goTop(), "goTop"); !server.eof(); check(server.skip(), "skip"))
          checksum += readShown(server);
      },
      &scan);
  std::printf("%-44s local %9.2f ms  (engine %.2fx SQLite's speed)\n", "SQLite full scan",
              sqlite.scanSeconds * 1000, sqlite.scanSeconds / scan);
  measure(
      "full scan, natural order, one walk", "record", records,
      [&] {
        Table::Walk walk(server);
        for (check(server.goTop(), "goTop"); !server.eof(); check(server.skip(), "skip"))
          checksum += readShown(server);
      },
      &scan);
  std::printf("%-44s local %9.2f ms  (engine %.2fx SQLite's speed)\n", "SQLite full scan",
              sqlite.scanSeconds * 1000, sqlite.scanSeconds / scan);

  // 3. The explorer's first screen: order 4 scoped to one category.
  check(server.setOrder(4), "order 4");
  server.setScopeTop(Value(QStringLiteral("001002007")));
  server.setScopeBottom(Value(QStringLiteral("001002007")));
  constexpr int kScreenRows = 25;
  measure("explorer first screen, order 4, category", "row", kScreenRows, [&] {
    check(server.goTop(), "goTop");
    for (int row = 0; row < kScreenRows && !server.eof(); ++row) {
      checksum += readShown(server);
      check(server.skip(), "skip");
    }
  });
  measure("explorer first screen as one walk", "row", kScreenRows, [&] {
    Table::Walk walk(server, true);
    check(server.goTop(), "goTop");
    for (int row = 0; row < kScreenRows && !server.eof(); ++row) {
      checksum += readShown(server);
      check(server.skip(), "skip");
    }
  });
  {
    std::unique_ptr<MYBBROWSER> grid;
    measure("the grid over the scope, set up", "row", kScreenRows, [&] {
      grid = std::make_unique<MYBBROWSER>();
      grid->USE(&server,
                {ui::GridColumn::field(server, u"CODICE"_s), ui::GridColumn::field(server, u"DATADOC"_s),
                 ui::GridColumn::field(server, u"OGGETTO"_s), ui::GridColumn::field(server, u"TIPODOC"_s)});
      grid->resize(800, grid->verticalHeader()->defaultSectionSize() * kScreenRows +
                            grid->horizontalHeader()->sizeHint().height() + 4);
    });
    // The paint shows the rows read; those it lacks are read just after it and painted.
    measure("explorer first screen painted by the grid", "row", kScreenRows, [&] {
      (void)grid->grab();
      QCoreApplication::processEvents();
      checksum += grid->grab().width();
    });
  }
  measure("explorer row count, order 4, category", "call", 1, [&] { checksum += server.keyCount().value(); });
  server.clearScope();
  check(server.setOrder(0), "order 0");

  // 4. One document saved: the row with its orders and note, three pages.
  const QList<Value> row = benchlayout::documentRow(records + 1);
  const IoCounts saved = measure("one document saved (row, 7 orders, 3 pages)", "document", 1, [&] {
    check(server.appendOnCommit(), "append");
    for (int f = 0; f < row.size(); ++f) check(server.fieldPut(f + 1, row[f]), "fieldPut");
    check(server.commit(), "commit");
    check(server.unlockAll(), "unlock");
    for (int page = 1; page <= 3; ++page) {
      check(pageServer.appendOnCommit(), "page append");
      check(pageServer.fieldPut(1, row[0]), "page code");
      check(pageServer.fieldPut(2, Value(double(page))), "page number");
      check(pageServer.fieldPut(3, QStringLiteral("pagina_%1.pdf").arg(page)), "page file");
      check(pageServer.commit(), "page commit");
      check(pageServer.unlockAll(), "page unlock");
    }
  });
  std::printf("%-44s %llu calls  before %.0f  goal <= %.0f  %s\n", "file calls per document saved",
              static_cast<unsigned long long>(saved.calls()), kCallsPerDocumentBefore,
              kCallsPerDocumentBefore / 2, saved.calls() <= kCallsPerDocumentBefore / 2 ? "met" : "NOT MET");

  // 5. Verifying 1,000 full-text hits: each hit's title and note read.
  const int step = std::max(1, records / 1000);
  auto verify = [&](int first, int every) {
    for (int hit = first; hit < first + 1000 * every; hit += every) {
      check(server.goTo(static_cast<std::uint32_t>(hit)), "goTo");
      checksum +=
          server.fieldGet(3).value().toString().size() + server.fieldGet(11).value().toString().size();
    }
  };
  measure("full-text verification, 1,000 hits", "hit", 1000, [&] { verify(step, step); });
  measure("the same as one walk", "hit", 1000, [&] {
    Table::Walk walk(server);
    verify(step, step);
  });
  measure("1,000 hits in 3,000 records, one walk", "hit", 1000, [&] {
    Table::Walk walk(server);
    verify(1, 3);
  });

  // 6. The same through the documents class: its full-text build, then a
  // word search whose 1,000 hits are each verified against the record text.
  constexpr int kSearchDocuments = 10000;
  QTemporaryDir searchDir;
  const QString savedFolder = settings().defaultFolder;
  settings().defaultFolder = searchDir.path() + u'/';
  buildSearchDocuments(searchDir.filePath("Document.dbf"), kSearchDocuments);
  {
    auto documents = data::TableClass::make<data::DOCUMENTI>({.shared = true});
    if (!documents->USED()) check(documents->status(), "open the documents class");
    documents->setSubjectLookup([](const QString&) { return QString(); });
    measure("full-text build, 10,000 documents", "document", kSearchDocuments, [&] {
      if (!documents->S_BUILD()) check(Status(StatusCode::Corrupt, u"full-text build failed"_s), "S_BUILD");
    });
    std::size_t hits = 0;
    measure("word search verifying 1,000 hits", "hit", 1000,
            [&] { hits = documents->S_FIND(u"ricerca"_s).size(); });
    if (hits != kSearchDocuments / 10) std::fprintf(stderr, "word search found %zu documents\n", hits);
  }
  settings().defaultFolder = savedFolder;

  if (checksum == 0) std::fprintf(stderr, "nothing read\n");
  return 0;
}
