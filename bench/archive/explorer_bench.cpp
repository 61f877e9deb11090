// The document explorer over an archive of 100,000 documents, offscreen:
// 8 categories, 40 groups, 160 subgroups, document dates over ten years, one
// category holding a tenth of the documents. With the sort "1" (protocol)
// and "2" (document date) and a date filter that keeps half of the
// category, the time from selecting the category in the tree to the grid's
// first painted rows, and from changing the date to the next paint.
//
// Baseline in the same run: SQLite with the same rows and the equivalent
// indexes, one query for the grid's first screen of rows (the subject's name
// joined in, as the grid's fourth column shows it) and one for their count,
// which the grid's scroll bar needs. Both sides are checked to give the same
// rows and count.
//
// Run: build/bench/explorer_bench [documents] [runs]

#include "archive/core/document_listing.h"
#include "archive/explorer_window.h"
#include "data/documenti.h"
#include "data/fielddesc.h"
#include "data/index_rebuild.h"
#include "data/maintenance.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "shell/services/lookups.h"
#include "shell/services/program_state.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/seek_browse_grid.h"

#include "../fulltext/generated_documents.h"
#include "../paint_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kCategories = 8;
constexpr int kGroupsPerCategory = 5;  // 40 groups
constexpr int kSubgroupsPerGroup = 4;  // 160 subgroups
constexpr char kSelected[] = "C03";    // the category holding a tenth
constexpr char kAway[] = "C05";        // selected between the timed runs

struct Document {
  QString code, tipodoc, title, subject, reference, fileName, fileName1, webUrl;
  QDate date, due;
  bool done = false;
};

void fail(const char* what, const QString& why = {}) {
  std::fprintf(stderr, "%s %s\n", what, qPrintable(why));
  std::exit(1);
}
void check(const xbase::Status& status, const char* what) {
  if (!status.ok()) fail(what, status.message());
}
xbase::Date toDate(const QDate& date) {
  return date.isValid() ? xbase::Date::fromYmd(date.year(), date.month(), date.day()) : xbase::Date();
}
QString code3(int n, char letter) {
  return QStringLiteral("%1%2").arg(QLatin1Char(letter)).arg(n, 2, 10, QLatin1Char('0'));
}

// The documents: a tenth in the selected category, the rest spread over the
// other seven; each filed under its category, one of its groups or one of
// their subgroups.
std::vector<Document> makeDocuments(int count) {
  const auto generated = benchdata::generateDocuments(count);
  QRandomGenerator random(77);
  std::vector<Document> documents;
  documents.reserve(generated.size());
  for (int i = 0; i < count; ++i) {
    const auto& g = generated[static_cast<std::size_t>(i)];
    int category = 3;
    if (random.bounded(10) != 0) {
      category = 1 + int(random.bounded(kCategories - 1));
      if (category >= 3) ++category;
    }
    QString tipodoc = code3(category, 'C');
    const quint32 depth = random.bounded(10);
    if (depth >= 2) tipodoc += code3(1 + int(random.bounded(kGroupsPerCategory)), 'G');
    if (depth >= 5) tipodoc += code3(1 + int(random.bounded(kSubgroupsPerGroup)), 'S');
    Document d;
    d.code = QStringLiteral("%1").arg(i + 1, 10, 10, QLatin1Char('0'));
    d.tipodoc = tipodoc.leftJustified(9);
    d.title = g.title;
    d.subject = g.subjectCode;
    d.reference = g.reference.left(15);
    d.fileName = g.fileName;
    d.fileName1 = QStringLiteral("%1.pdf").arg(i + 1, 8, 10, QLatin1Char('0'));
    d.webUrl = g.webUrl;
    d.date = g.date;
    d.due = g.dueDate;
    d.done = g.dueDate.isValid() && random.bounded(2) == 0;
    documents.push_back(std::move(d));
  }
  return documents;
}

class SilentFeedback : public data::MaintenanceFeedback {
 public:
  data::FailureReply askAbortRetryIgnore(const QString& caption, const QString& text) override {
    fail("index rebuild:", caption + " " + text);
    return data::FailureReply::Abort;
  }
};

void fillTable(const QString& file, const std::vector<std::map<QString, xbase::Value>>& rows) {
  xbase::Table table;
  check(table.open(file, {.shared = false}), "open");
  for (const auto& row : rows) {
    check(table.append(), "append");
    for (const auto& [field, value] : row) check(table.fieldPut(field, value), "fieldPut");
  }
  check(table.commit(), "commit");
  check(table.close(), "close");
}

// Every table of the archive, the category tables, the subjects and the
// documents filled, every order built.
void makeArchive(const QString& folder, const std::vector<Document>& documents) {
  for (const auto& table : data::tableDescriptions())
    check(xbase::Table::create(folder + QString::fromLatin1(table.fileName), data::structureOf(table), true),
          "create");
  auto file = [&](const char* className) {
    return folder + QString::fromLatin1(data::findTableDescription(QString::fromLatin1(className))->fileName);
  };
  std::vector<std::map<QString, xbase::Value>> categories, groups, subgroups;
  for (int c = 1; c <= kCategories; ++c) {
    categories.push_back({{"CODICE", code3(c, 'C')}, {"DENOM", QStringLiteral("Categoria %1").arg(c)}});
    for (int g = 1; g <= kGroupsPerCategory; ++g) {
      groups.push_back({{"GRUPPO", code3(c, 'C')},
                        {"CODICE", code3(g, 'G')},
                        {"DESCRIZ", QStringLiteral("Gruppo %1.%2").arg(c).arg(g)}});
      for (int s = 1; s <= kSubgroupsPerGroup; ++s)
        subgroups.push_back({{"GRUPPO", code3(c, 'C')},
                             {"GRUPPO1", code3(g, 'G')},
                             {"CODICE", code3(s, 'S')},
                             {"DESCRIZ", QStringLiteral("Sottogruppo %1.%2.%3").arg(c).arg(g).arg(s)}});
    }
  }
  fillTable(file("DBGRUPPI"), categories);
  fillTable(file("DBGRUPPI1"), groups);
  fillTable(file("DBGRUPPI2"), subgroups);

  QMap<QString, QString> subjects;
  for (const auto& g : benchdata::generateDocuments(2000)) subjects.insert(g.subjectCode, g.subjectName);
  std::vector<std::map<QString, xbase::Value>> subjectRows;
  for (auto it = subjects.cbegin(); it != subjects.cend(); ++it)
    subjectRows.push_back({{"SUBCODIC", it.key()}, {"DESCRIZ_SU", it.value()}});
  fillTable(file("DBSOGGETTI"), subjectRows);

  xbase::Table table;
  check(table.open(file("DOCUMENTI"), {.shared = false}), "open documents");
  for (const Document& d : documents) {
    check(table.append(), "append");
    check(table.fieldPut(u"CODICE", d.code), "CODICE");
    check(table.fieldPut(u"DATADOC", toDate(d.date)), "DATADOC");
    check(table.fieldPut(u"OGGETTO", d.title), "OGGETTO");
    check(table.fieldPut(u"TIPODOC", d.tipodoc), "TIPODOC");
    check(table.fieldPut(u"FILENAME", d.fileName), "FILENAME");
    check(table.fieldPut(u"FILENAME1", d.fileName1), "FILENAME1");
    check(table.fieldPut(u"SCADENZA", toDate(d.due)), "SCADENZA");
    check(table.fieldPut(u"ESEGUITA", d.done), "ESEGUITA");
    check(table.fieldPut(u"SOGGETTO", d.subject), "SOGGETTO");
    check(table.fieldPut(u"WEBURL", d.webUrl), "WEBURL");
    check(table.fieldPut(u"NSRIFERIM", d.reference), "NSRIFERIM");
    check(table.fieldPut(u"SECURITY", QStringLiteral("1")), "SECURITY");
    check(table.fieldPut(u"UTENTE", QStringLiteral("ROS")), "UTENTE");
    check(table.fieldPut(u"DATAINS", toDate(d.date)), "DATAINS");
  }
  check(table.commit(), "commit documents");
  check(table.close(), "close documents");

  SilentFeedback feedback;
  for (const auto& list : data::rebuildLists())
    if (!data::CREAINDICICDX(feedback, list, folder).ok()) fail("index rebuild failed");
}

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
};

// The first screen of `rows` rows in the category's scope, on or after the
// date, in the sort's order, and how many rows the scope and filter hold.
Screen sqliteScreen(sqlite3* db, const QString& sort, const QDate& from, int rows) {
  const char* order = sort == u"1" ? "d.tipodoc, d.codice" : "d.tipodoc, d.datadoc, d.rowid";
  const QByteArray first =
      QByteArray(
          "SELECT d.codice, d.datadoc, d.oggetto, s.descriz_su, d.nsriferim, d.filename, d.filename1, "
          "d.weburl, d.scadenza, d.eseguita FROM documenti d LEFT JOIN soggetti s ON s.subcodic = "
          "d.soggetto WHERE d.tipodoc >= ?1 AND d.tipodoc < ?2 AND d.datadoc >= ?3 ORDER BY ") +
      order + " LIMIT ?4";
  const char* counting =
      "SELECT count(*) FROM documenti WHERE tipodoc >= ?1 AND tipodoc < ?2 AND datadoc >= ?3";
  const QByteArray low = kSelected;
  const QByteArray high = QByteArray(kSelected).append(char(0x7F));
  const QByteArray date = from.toString("yyyyMMdd").toLatin1();
  Screen screen;
  for (const QByteArray& text : {first, QByteArray(counting)}) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), -1, &statement, nullptr) != SQLITE_OK)
      fail("sqlite prepare");
    sqlite3_bind_text(statement, 1, low.constData(), int(low.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, high.constData(), int(high.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 3, date.constData(), int(date.size()), SQLITE_STATIC);
    if (text == first) {
      sqlite3_bind_int(statement, 4, rows);
      while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < 10; ++column) (void)sqlite3_column_text(statement, column);
        screen.codes << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
      }
    } else if (sqlite3_step(statement) == SQLITE_ROW) {
      screen.count = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  return screen;
}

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

// Where a listing's time goes, on table objects of its own: the walk that
// counts the rows of the category's scope through the date filter, as the
// grid's row count does it, on a documents object alone and on one with the
// explorer's selective relation to the pages table.
struct WalkFigures {
  double bare = 0, related = 0;
  int rows = 0;
};

WalkFigures countingWalks(const QString& sort, const QDate& from) {
  archive::ListingChoices choices;
  choices.sort = sort;
  choices.fromDate = toDate(from);
  auto walk = [&](data::DOCUMENTI& documents, int& rows) {
    QElapsedTimer timer;
    timer.start();
    check(documents.setOrder(archive::listingOrder(true, sort)), "order");
    documents.setScopeTop(xbase::Value(QString::fromLatin1(kSelected)));
    documents.setScopeBottom(xbase::Value(QString::fromLatin1(kSelected)));
    documents.setFilter(archive::filterCondition(choices));
    rows = 0;
    for (auto status = documents.goTop(); status.ok() && !documents.eof(); status = documents.skip(1)) ++rows;
    return timer.nsecsElapsed() / 1e6;
  };
  WalkFigures figures;
  auto bare = data::TableClass::make<data::DOCUMENTI>();
  figures.bare = walk(*bare, figures.rows);
  auto related = data::TableClass::make<data::DOCUMENTI>();
  auto pages = data::TableClass::make<data::IMMAGINI>();
  check(related->setSelectiveRelation(*pages, QStringLiteral("_FIELD->CODICE")), "relation");
  int rows = 0;
  figures.related = walk(*related, rows);
  related->clearRelation();
  return figures;
}

struct Samples {
  std::vector<double> select, redate, sqliteSelect, sqliteRedate;
};

void printFigures(const char* what, std::vector<double> ours, std::vector<double> baseline) {
  const double median = benchdata::median(ours);
  const double base = benchdata::median(baseline);
  std::sort(ours.begin(), ours.end());
  std::printf("  %-34s median %7.1f ms  max %7.1f ms | SQLite median %6.2f ms | ratio %6.1fx%s\n", what,
              median, ours.back(), base, median / base,
              median < 300 && median <= 10 * base ? ""
              : median < 300                      ? "  [over 10x]"
                                                  : "  [over 300 ms]");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication application(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;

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

  // Dates that keep half, then three quarters, of the selected category.
  std::vector<QDate> dates;
  for (const Document& d : documents)
    if (d.tipodoc.startsWith(QLatin1String(kSelected))) dates.push_back(d.date);
  std::sort(dates.begin(), dates.end());
  const QDate half = dates[dates.size() / 2];
  const QDate threeQuarters = dates[dates.size() / 4];

  setup.restart();
  auto* explorer = new DOCUMENTIEXPLORER();
  if (!explorer->USED()) fail("the explorer did not open its tables");
  explorer->resize(1280, 800);
  explorer->show();
  QApplication::processEvents();
  const double openMs = setup.nsecsElapsed() / 1e6;
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  RICERCAWINDOW* pane = explorer->searchPane();
  QTreeWidgetItem* selected = explorer->TREEVIEW()->item(QStringLiteral("CATEG_") + kSelected);
  QTreeWidgetItem* away = explorer->TREEVIEW()->item(QStringLiteral("CATEG_") + kAway);

  std::printf("documents %d in %d categories, %d groups, %d subgroups; category %s holds %zu\n", count,
              kCategories, kCategories * kGroupsPerCategory,
              kCategories * kGroupsPerCategory * kSubgroupsPerGroup, kSelected, dates.size());
  std::printf("setup: archive written and indexed %.1f s, SQLite %.1f s; explorer opened in %.0f ms\n",
              archiveSeconds, sqliteSeconds, openMs);

  bool same = true;
  for (const QString sort : {QStringLiteral("1"), QStringLiteral("2")}) {
    (sort == u"1" ? pane->OCCPROTOCOLLO : pane->OCCMYDATA)->click();
    Samples samples;
    for (int run = 0; run < runs; ++run) {
      pane->ODCMDATADOC->setDate(toDate(half));
      benchpaint::untilPainted(grid->viewport(), [&] { explorer->TREEVIEW()->setCurrentItem(away); });
      samples.select.push_back(benchpaint::untilPainted(
          grid->viewport(), [&] { explorer->TREEVIEW()->setCurrentItem(selected); }));
      const Screen shown = gridScreen(grid);
      QElapsedTimer timer;
      timer.start();
      const Screen baseline = sqliteScreen(db, sort, half, int(shown.codes.size()));
      samples.sqliteSelect.push_back(timer.nsecsElapsed() / 1e6);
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
      timer.restart();
      const Screen redatedBaseline = sqliteScreen(db, sort, threeQuarters, int(redated.codes.size()));
      samples.sqliteRedate.push_back(timer.nsecsElapsed() / 1e6);
      same = same && redated.codes == redatedBaseline.codes && redated.count == redatedBaseline.count;
      if (run == 0)
        std::printf("sort \"%s\": from %s %d rows listed (SQLite %d), first screen %s\n", qPrintable(sort),
                    qPrintable(threeQuarters.toString(Qt::ISODate)), redated.count, redatedBaseline.count,
                    redated.codes == redatedBaseline.codes ? "the same" : "DIFFERENT");
    }
    std::vector<double> bare, related;
    int walked = 0;
    for (int run = 0; run < runs; ++run) {
      const WalkFigures walk = countingWalks(sort, half);
      bare.push_back(walk.bare);
      related.push_back(walk.related);
      walked = walk.rows;
    }
    std::printf("sort \"%s\", %d runs (goal: under 300 ms and within 10x of SQLite)\n", qPrintable(sort),
                runs);
    std::printf(
        "  counting walk of the scope (%zu keys, %d through the filter), engine alone: median %.1f ms; with "
        "the pages relation: median %.1f ms\n",
        dates.size(), walked, benchdata::median(bare), benchdata::median(related));
    printFigures("category selected, to first paint", samples.select, samples.sqliteSelect);
    printFigures("date changed, to first paint", samples.redate, samples.sqliteRedate);
  }
  std::printf("grid and SQLite agree on every screen and count: %s\n", same ? "yes" : "NO");

  delete explorer;
  CLOSESOGGETTILK();
  CLOSELOOKUPS();
  sqlite3_close(db);
  return same ? 0 : 1;
}
