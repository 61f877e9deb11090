// The document explorer over a generated archive, offscreen: 8 categories,
// 40 groups, 160 subgroups, document dates over ten years, one category
// holding a tenth of the documents.
//
// Listing: with the sort "1" (protocol), "2" (document date) and "3"
// (expiry) and a date filter that keeps half of the category, the time from
// selecting the category in the tree to the grid's first painted rows, and
// from changing the date to the next paint. Baseline in the same run: SQLite
// with the same rows and the equivalent indexes feeding the same grid class
// the same first screen (one query for the rows, the subject's name joined
// in, one for their count), timed to its paint as well. Both sides are
// checked to give the same rows and count.
// Goal: at most 5 times SQLite at every size, and at most 100 ms at 1M.
//
// Word search: two words typed in the search pane, from the search button
// to the grid's first painted rows, through the real S_FIND on the table,
// over the whole archive and within the category; common and rare words,
// accented ones, every query once per round, in turn. The grid's rows and
// count are checked against a scan of the table. Beside each query, the
// engine's file calls (DBF, FPT, CDX reads, writes, locks and size queries:
// each a round trip on a network share) from the click to the paint.
// Goal: p95 at most 20 ms at 100k documents and 50 ms at 1M, over every
// search of a scope and over both scopes together, with the machine's load
// average printed beside the figures; the time of the click itself (the
// search and the rows handed to the grid) and of what follows it up to the
// paint are printed apart.
//
// Run: build/bench/explorer_bench [--rows N] [--runs R] [--part listing|search]

#include "archive_core/document_listing.h"
#include "archive/explorer_window.h"
#include "data/documenti.h"
#include "data/fielddesc.h"
#include "data/index_rebuild.h"
#include "data/maintenance.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/array_server.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/seek_browse_grid.h"

#include "generated_archive.h"

#include "../bench_fixture.h"
#include "../fulltext/generated_documents.h"
#include "../paint_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace bencharchive;

// --- SQLite ---------------------------------------------------------------

void sql(sqlite3* db, const char* text) {
  char* error = nullptr;
  if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK)
    fail("sqlite:", QString::fromUtf8(error));
}

sqlite3* makeSqlite(const QString& path, const std::vector<Document>& documents) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) fail("sqlite open");
  sql(db,
      "CREATE TABLE documenti(codice TEXT, datadoc TEXT, oggetto TEXT, tipodoc TEXT, filename TEXT, "
      "filename1 TEXT, scadenza TEXT, eseguita INTEGER, soggetto TEXT, weburl TEXT, nsriferim TEXT);"
      "CREATE TABLE soggetti(subcodic TEXT PRIMARY KEY, descriz_su TEXT);"
      "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO documenti(rowid, codice, datadoc, oggetto, tipodoc, filename, "
                     "filename1, scadenza, eseguita, soggetto, weburl, nsriferim) "
                     "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                     -1, &insert, nullptr);
  auto text = [&](int column, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(insert, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
  };
  auto dtos = [](const QDate& date) { return date.isValid() ? date.toString("yyyyMMdd") : QString(8, u' '); };
  int rowid = 0;
  for (const Document& d : documents) {
    sqlite3_bind_int(insert, 1, ++rowid);
    text(2, d.code);
    text(3, dtos(d.date));
    text(4, d.title);
    text(5, d.tipodoc);
    text(6, d.fileName);
    text(7, d.fileName1);
    text(8, dtos(d.due));
    sqlite3_bind_int(insert, 9, d.done);
    text(10, d.subject);
    text(11, d.webUrl);
    text(12, d.reference);
    if (sqlite3_step(insert) != SQLITE_DONE) fail("sqlite insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  QMap<QString, QString> subjects;
  for (const auto& g : benchdata::generateDocuments(2000)) subjects.insert(g.subjectCode, g.subjectName);
  sqlite3_prepare_v2(db, "INSERT INTO soggetti VALUES(?,?)", -1, &insert, nullptr);
  for (auto it = subjects.cbegin(); it != subjects.cend(); ++it) {
    text(1, it.key());
    text(2, it.value());
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  // The archive's orders on the documents table.
  sql(db,
      "COMMIT;"
      "CREATE INDEX name ON documenti(codice);"
      "CREATE INDEX mydata ON documenti(datadoc);"
      "CREATE INDEX scadenza ON documenti(scadenza);"
      "CREATE INDEX tipo ON documenti(tipodoc, codice);"
      "CREATE INDEX tipo1 ON documenti(tipodoc, datadoc);"
      "CREATE INDEX tipo2 ON documenti(tipodoc, scadenza);"
      "ANALYZE");
  return db;
}

struct Screen {
  QStringList codes;
  int count = 0;
  std::vector<xbase::ArrayServer::Row> rows;  // the first screen, as the grid's columns show it
};

const char* sqlDate(const QString& sort) {
  return sort == u"3" ? "scadenza" : "datadoc";
}

// The first screen of `rows` rows in the category's scope, on or after the
// date, in the sort's order, and how many rows the scope and filter hold.
Screen sqliteScreen(sqlite3* db, const QString& sort, const QDate& from, int rows) {
  const QByteArray date = sqlDate(sort);
  const QByteArray order =
      sort == u"1" ? QByteArray("d.tipodoc, d.codice") : "d.tipodoc, d." + date + ", d.rowid";
  const QByteArray first =
      "SELECT d.codice, d.datadoc, d.oggetto, s.descriz_su, d.nsriferim, d.filename, d.filename1, "
      "d.weburl, d.scadenza, d.eseguita FROM documenti d LEFT JOIN soggetti s ON s.subcodic = "
      "d.soggetto WHERE d.tipodoc >= ?1 AND d.tipodoc < ?2 AND d." +
      date + " >= ?3 ORDER BY " + order + " LIMIT ?4";
  const QByteArray counting =
      "SELECT count(*) FROM documenti WHERE tipodoc >= ?1 AND tipodoc < ?2 AND " + date + " >= ?3";
  const QByteArray low = kSelected;
  const QByteArray high = QByteArray(kSelected).append(char(0x7F));
  const QByteArray day = from.toString("yyyyMMdd").toLatin1();
  auto text = [](sqlite3_stmt* statement, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
  };
  auto dateOf = [&](sqlite3_stmt* statement, int column) {
    const QDate d = QDate::fromString(text(statement, column), "yyyyMMdd");
    return xbase::Value(toDate(d));
  };
  Screen screen;
  for (const QByteArray& sql : {first, counting}) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) fail("sqlite prepare");
    sqlite3_bind_text(statement, 1, low.constData(), int(low.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, high.constData(), int(high.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 3, day.constData(), int(day.size()), SQLITE_STATIC);
    if (sql == first) {
      sqlite3_bind_int(statement, 4, rows);
      while (sqlite3_step(statement) == SQLITE_ROW) {
        screen.codes << text(statement, 0);
        screen.rows.push_back({xbase::Value(text(statement, 0)), dateOf(statement, 1),
                               xbase::Value(text(statement, 2)), xbase::Value(text(statement, 3)),
                               xbase::Value(text(statement, 4)), xbase::Value(text(statement, 5)),
                               xbase::Value(text(statement, 6)), xbase::Value(text(statement, 7)),
                               dateOf(statement, 8), xbase::Value(sqlite3_column_int(statement, 9) != 0)});
      }
    } else if (sqlite3_step(statement) == SQLITE_ROW) {
      screen.count = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  return screen;
}

// The SQLite rows in a grid of the program's own class, laid out like the
// explorer's: the query, the rows handed over and the first paint, timed.
class BaselineGrid {
 public:
  explicit BaselineGrid(QSize size) {
    grid_.resize(size);
    grid_.show();
    QApplication::processEvents();
  }
  double show(sqlite3* db, const QString& sort, const QDate& from, int rows, Screen& out) {
    return benchpaint::untilPainted(grid_.viewport(), [&] {
      out = sqliteScreen(db, sort, from, rows);
      using xbase::FieldType;
      std::vector<xbase::FieldDef> fields{
          {"CODICE", FieldType::Character, 10, 0},     {"DATADOC", FieldType::Date, 8, 0},
          {"OGGETTO", FieldType::Character, 200, 0},   {"MYNAME", FieldType::Character, 40, 0},
          {"NSRIFERIM", FieldType::Character, 15, 0},  {"FILENAME", FieldType::Character, 100, 0},
          {"FILENAME1", FieldType::Character, 100, 0}, {"WEBURL", FieldType::Character, 200, 0},
          {"SCADENZA", FieldType::Date, 8, 0},         {"ESEGUITA", FieldType::Logical, 1, 0}};
      // The grid lets go of the previous rows before they go.
      auto next = std::make_unique<xbase::ArrayServer>(std::move(fields), out.rows);
      QList<ui::GridColumn> columns;
      for (int i = 1; i <= next->fieldCount(); ++i)
        columns << ui::GridColumn::field(*next, next->fieldDef(i).name);
      grid_.USE(next.get(), columns);
      server_ = std::move(next);
      grid_.viewport()->update();
    });
  }

 private:
  std::unique_ptr<xbase::ArrayServer> server_;  // outlives the grid over it
  MYSEEKBBROWSER grid_;
};

// --- the explorer -----------------------------------------------------------

// What the grid shows: its first screen of codes and its row count.
Screen gridScreen(MYSEEKBBROWSER* grid) {
  Screen screen;
  auto* model = grid->gridModel();
  screen.count = model->rowCount();
  const int last = grid->rowAt(grid->viewport()->height() - 1);
  const int rows = last < 0 ? screen.count : last + 1;
  for (int row = 0; row < rows; ++row) screen.codes << model->index(row, 0).data().toString().trimmed();
  return screen;
}

struct Samples {
  std::vector<double> select, redate, sqliteSelect, sqliteRedate;
};

void printFigures(const char* what, int count, std::vector<double> ours, std::vector<double> baseline) {
  const double median = benchdata::median(ours);
  const double base = benchdata::median(baseline);
  std::sort(ours.begin(), ours.end());
  const bool million = count >= 1000000;
  const bool met = median <= 5 * base && (!million || median <= 100);
  std::printf(
      "  %-34s median %7.1f ms  max %7.1f ms | SQLite to paint median %6.2f ms | ratio %5.1fx  (goal "
      "<= 5x%s) %s\n",
      what, median, ours.back(), base, median / base, million ? ", <= 100 ms" : "", met ? "met" : "NOT MET");
}

// Dates that keep half, then three quarters, of the selected category under
// the sort's date field.
std::pair<QDate, QDate> filterDates(const std::vector<Document>& documents, const QString& sort) {
  std::vector<QDate> dates;
  for (const Document& d : documents) {
    const QDate date = sort == u"3" ? d.due : d.date;
    if (d.tipodoc.startsWith(QLatin1String(kSelected)) && date.isValid()) dates.push_back(date);
  }
  std::sort(dates.begin(), dates.end());
  return {dates[dates.size() / 2], dates[dates.size() / 4]};
}

bool listingBench(DOCUMENTIEXPLORER* explorer, sqlite3* db, const std::vector<Document>& documents,
                  int runs) {
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  RICERCAWINDOW* pane = explorer->searchPane();
  QTreeWidgetItem* selected = explorer->TREEVIEW()->item(QStringLiteral("CATEG_") + kSelected);
  QTreeWidgetItem* away = explorer->TREEVIEW()->item(QStringLiteral("CATEG_") + kAway);
  BaselineGrid baselineGrid(grid->viewport()->size());
  const int count = int(documents.size());
  bool same = true;
  for (const QString sort : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
    (sort == u"1" ? pane->OCCPROTOCOLLO : sort == u"2" ? pane->OCCMYDATA : pane->OCCSCADENZA)->click();
    const auto [half, threeQuarters] = filterDates(documents, sort);
    Samples samples;
    for (int run = 0; run < runs; ++run) {
      pane->ODCMDATADOC->setDate(toDate(half));
      benchpaint::untilPainted(grid->viewport(), [&] { explorer->TREEVIEW()->setCurrentItem(away); });
      samples.select.push_back(benchpaint::untilPainted(
          grid->viewport(), [&] { explorer->TREEVIEW()->setCurrentItem(selected); }));
      const Screen shown = gridScreen(grid);
      Screen baseline;
      samples.sqliteSelect.push_back(baselineGrid.show(db, sort, half, int(shown.codes.size()), baseline));
      same = same && shown.codes == baseline.codes && shown.count == baseline.count;
      if (run == 0)
        std::printf("sort \"%s\": from %s %d rows listed (SQLite %d), first screen of %lld rows %s\n",
                    qPrintable(sort), qPrintable(half.toString(Qt::ISODate)), shown.count, baseline.count,
                    static_cast<long long>(shown.codes.size()),
                    shown.codes == baseline.codes ? "the same" : "DIFFERENT");

      samples.redate.push_back(benchpaint::untilPainted(grid->viewport(), [&] {
        pane->ODCMDATADOC->setDate(toDate(threeQuarters));
        explorer->REFRESHTEXT();
      }));
      const Screen redated = gridScreen(grid);
      Screen redatedBaseline;
      samples.sqliteRedate.push_back(
          baselineGrid.show(db, sort, threeQuarters, int(redated.codes.size()), redatedBaseline));
      same = same && redated.codes == redatedBaseline.codes && redated.count == redatedBaseline.count;
      if (run == 0)
        std::printf("sort \"%s\": from %s %d rows listed (SQLite %d), first screen %s\n", qPrintable(sort),
                    qPrintable(threeQuarters.toString(Qt::ISODate)), redated.count, redatedBaseline.count,
                    redated.codes == redatedBaseline.codes ? "the same" : "DIFFERENT");
    }
    std::printf("sort \"%s\", %d documents, %d runs:\n", qPrintable(sort), count, runs);
    printFigures("category selected, to first paint", count, samples.select, samples.sqliteSelect);
    printFigures("date changed, to first paint", count, samples.redate, samples.sqliteRedate);
  }
  pane->ODCMDATADOC->setDate({});
  pane->OCCPROTOCOLLO->click();
  return same;
}

// --- the word search ----------------------------------------------------------

struct Query {
  const char* kind;
  QString text;
};

std::vector<Query> searchQueries() {
  return {
      {"common", "pagamento fattura"}, {"common", "bancario bonifico"},      {"common", "giorni pagamento"},
      {"usual", "fattura rossi"},      {"usual", "verbale torino"},          {"rare", "scan_000777 pdf"},
      {"rare", "perugia parcella"},    {"rare", "raccomandata perugia"},     {"accented", "perché visura"},
      {"accented", "già saldato"},     {"accented", "pubblicità quotidiano"}};
}

// The documents holding every word, in the listing's order (protocol, or
// category and protocol), from a scan of the table: each record read and
// its text checked.
struct Expected {
  QStringList all, category;
};

std::vector<Expected> scanForQueries(const std::vector<Query>& queries) {
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  std::vector<std::vector<std::pair<QString, QString>>> found(queries.size());
  const xbase::Table::Walk walk(*documents);
  check(documents->setOrder(0), "order");
  for (auto s = documents->goTop(); s.ok() && !documents->eof(); s = documents->skip()) {
    const QString text = documents->recordText();
    for (std::size_t q = 0; q < queries.size(); ++q) {
      if (documents->S_VERIFYIT(queries[q].text, text))
        found[q].emplace_back(documents->FIELDGET(u"TIPODOC").toString(),
                              documents->FIELDGET(u"CODICE").toString().trimmed());
    }
  }
  std::vector<Expected> expected(queries.size());
  for (std::size_t q = 0; q < queries.size(); ++q) {
    auto rows = found[q];
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& row : rows) expected[q].all << row.second;
    std::sort(rows.begin(), rows.end());
    for (const auto& row : rows)
      if (row.first.startsWith(QLatin1String(kSelected))) expected[q].category << row.second;
  }
  return expected;
}

// Median and p95 of a set of samples, and whether the p95 meets the goal.
void printSearchFigures(const char* what, const std::vector<double>& samples, int count) {
  const double goal = count >= 1000000 ? 50 : 20;
  const double p95 = benchdata::percentile95(samples);
  std::printf("   %-32s median %6.1f ms  p95 %6.1f ms  over %zu searches  (goal at %s: p95 <= %.0f ms) %s\n", what,
              benchdata::median(samples), p95, samples.size(), count >= 1000000 ? "1M" : "100k", goal,
              count < 100000 ? ""
              : p95 <= goal  ? "met"
                             : "NOT MET");
}

bool searchBench(DOCUMENTIEXPLORER* explorer, int count, int rounds) {
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  RICERCAWINDOW* pane = explorer->searchPane();
  QTreeWidgetItem* root = explorer->TREEVIEW()->item(QString::fromLatin1(archive::kRootItemName));
  QTreeWidgetItem* selected = explorer->TREEVIEW()->item(QStringLiteral("CATEG_") + kSelected);
  const std::vector<Query> queries = searchQueries();
  QElapsedTimer timer;
  timer.start();
  const std::vector<Expected> expected = scanForQueries(queries);
  const double scanMs = timer.nsecsElapsed() / 1e6;
  bool same = true;
  std::printf("word search, %d documents (table scan for the check: %.0f ms for %zu queries)\n", count,
              scanMs, queries.size());
  std::vector<double> everySearch;
  const double loadBefore = benchfixture::loadAverage();
  for (const bool inCategory : {false, true}) {
    QTreeWidgetItem* item = inCategory ? selected : root;
    std::map<QString, std::vector<double>> byKind;
    std::vector<double> all, handler, afterHandler;
    std::vector<int> shownCounts(queries.size());
    std::vector<xbase::IoCounts> calls(queries.size());
    const double scopeLoad = benchfixture::loadAverage();
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t q = 0; q < queries.size(); ++q) {
        // The listing as the user left it, then the search.
        explorer->TREEVIEW()->setCurrentItem(inCategory ? root : selected);
        benchpaint::untilPainted(grid->viewport(), [&] { explorer->TREEVIEW()->setCurrentItem(item); });
        pane->ODCMOGGETTO->setText(queries[q].text);
        const xbase::IoCounts before = xbase::io::processCounts();
        double clickMs = 0;
        const double ms =
            benchpaint::untilPainted(grid->viewport(), [&] { pane->OCCBUTTONCERCA->click(); }, &clickMs);
        calls[q] = xbase::io::processCounts() - before;
        all.push_back(ms);
        handler.push_back(clickMs);
        afterHandler.push_back(ms - clickMs);
        byKind[QString::fromLatin1(queries[q].kind)].push_back(ms);
        const Screen shown = gridScreen(grid);
        const QStringList& rows = inCategory ? expected[q].category : expected[q].all;
        const bool matches = shown.count == rows.size() && shown.codes == rows.mid(0, shown.codes.size());
        // Nothing found leaves the listing as it was: its rows are not the search's.
        if (!rows.isEmpty() && !matches) {
          same = false;
          std::printf("  MISMATCH: %s %s: grid %d rows, scan %lld\n", inCategory ? "category" : "archive",
                      qPrintable(queries[q].text), shown.count, static_cast<long long>(rows.size()));
        }
        shownCounts[q] = shown.count;
      }
    }
    std::printf(" %s, %zu queries x %d rounds = %zu searches, load average %.1f -> %.1f:\n",
                inCategory ? "within the category" : "over the whole archive", queries.size(), rounds,
                all.size(), scopeLoad, benchfixture::loadAverage());
    for (std::size_t q = 0; q < queries.size(); ++q)
      std::printf(
          "   %-9s %-24s %7lld hits  %5llu engine file calls (%llu reads, %llu size queries, %llu locks, "
          "%llu unlocks; last round)\n",
          queries[q].kind, qPrintable(queries[q].text),
          static_cast<long long>((inCategory ? expected[q].category : expected[q].all).size()),
          static_cast<unsigned long long>(calls[q].calls()), static_cast<unsigned long long>(calls[q].readCalls),
          static_cast<unsigned long long>(calls[q].statCalls), static_cast<unsigned long long>(calls[q].lockCalls),
          static_cast<unsigned long long>(calls[q].unlockCalls));
    for (const auto& [kind, samples] : byKind)
      std::printf("   %-9s to first paint: median %6.1f ms  p95 %6.1f ms\n", qPrintable(kind),
                  benchdata::median(samples), benchdata::percentile95(samples));
    std::printf("   of which the click (search, rows handed to the grid): median %6.1f ms  p95 %6.1f ms\n",
                benchdata::median(handler), benchdata::percentile95(handler));
    std::printf("   and from there to the painted rows:                  median %6.1f ms  p95 %6.1f ms\n",
                benchdata::median(afterHandler), benchdata::percentile95(afterHandler));
    printSearchFigures("all, to first paint:", all, count);
    everySearch.insert(everySearch.end(), all.begin(), all.end());
  }
  std::printf(" both scopes, load average %.1f -> %.1f (%d cores):\n", loadBefore, benchfixture::loadAverage(),
              QThread::idealThreadCount());
  printSearchFigures("every search, to first paint:", everySearch, count);
  pane->ODCMOGGETTO->setText(QString());
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication application(argc, argv);
  const int count = benchfixture::option(argc, argv, "rows", 100000);
  const int runs = benchfixture::option(argc, argv, "runs", 7);
  QString part;
  for (int i = 1; i + 1 < argc; ++i)
    if (QByteArray(argv[i]) == "--part") part = QString::fromLatin1(argv[i + 1]);
  benchfixture::SilentSink sink;
  messages::setMessageSink(&sink);

  QTemporaryDir dir;
  const QString folder = dir.path() + QLatin1Char('/');
  xbase::settings().defaultFolder = folder;
  xbase::settings().exclusive = false;
  xbase::settings().deletedHidden = true;
  programState().setCDBFDIRECTORY(folder);
  programState().setCCURRENTUSER("ROS");
  programState().setCPROTECTIONLEVEL("3");

  QElapsedTimer setup;
  setup.start();
  const std::vector<Document> documents = makeDocuments(count);
  makeArchive(folder, documents);
  const double archiveSeconds = setup.nsecsElapsed() / 1e9;
  setup.restart();
  sqlite3* db = makeSqlite(folder + "baseline.sqlite", documents);
  const double sqliteSeconds = setup.nsecsElapsed() / 1e9;
  if (!OPENLOOKUPS() || !OPENSOGGETTILK()) fail("lookups");
  setup.restart();
  if (part != u"listing") {
    auto full = data::TableClass::make<data::DOCUMENTI>();
    if (!full->S_BUILD()) fail("full-text build");
  }
  const double fullTextSeconds = setup.nsecsElapsed() / 1e9;

  setup.restart();
  auto* explorer = new DOCUMENTIEXPLORER();
  if (!explorer->USED()) fail("the explorer did not open its tables");
  explorer->resize(1280, 800);
  explorer->show();
  QApplication::processEvents();
  const double openMs = setup.nsecsElapsed() / 1e6;

  std::printf("documents %d in %d categories, %d groups, %d subgroups; category %s holds a tenth\n", count,
              kCategories, kCategories * kGroupsPerCategory,
              kCategories * kGroupsPerCategory * kSubgroupsPerGroup, kSelected);
  std::printf(
      "setup: archive written and indexed %.1f s, full text %.1f s, SQLite %.1f s; explorer opened in "
      "%.0f ms\n",
      archiveSeconds, fullTextSeconds, sqliteSeconds, openMs);

  bool same = true;
  if (part != u"search") same = listingBench(explorer, db, documents, runs) && same;
  if (part != u"listing") same = searchBench(explorer, count, runs) && same;
  std::printf("grid and baseline agree on every screen and count: %s\n", same ? "yes" : "NO");

  delete explorer;
  CLOSESOGGETTILK();
  CLOSELOOKUPS();
  sqlite3_close(db);
  messages::setMessageSink(nullptr);
  return same ? 0 : 1;
}
