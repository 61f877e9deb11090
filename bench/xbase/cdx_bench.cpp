// CDX orders against SQLite indexes on the documents table's shape, in one
// run: P1 random exact seeks by CODICE, P2 appends with the seven orders
// kept, P3a the seven orders created over existing rows. Prints times and
// the ratios (ours against SQLite's). Not a test; run by hand:
//   build/bench/cdx_bench [rows]

#include "platform/xbase/data_server.h"

#include "document_layout.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace xbase;

namespace {

const QList<FieldDef> kFields = benchlayout::documentFields();

using benchlayout::kOrders;
using benchlayout::OrderDef;

struct Row {
  QString code, title, type, subject, file;
  Date date, due;
};

std::vector<Row> makeRows(int count) {
  std::mt19937 random(1);
  std::vector<Row> rows;
  rows.reserve(count);
  for (int i = 1; i <= count; ++i) {
    Row row;
    row.code = QString::number(i).rightJustified(10, '0');
    row.title = QStringLiteral("Documento %1 oggetto di prova").arg(random() % 100000);
    row.type = QStringLiteral("%1%2%3")
                   .arg(random() % 12, 3, 10, QChar('0'))
                   .arg(random() % 8, 3, 10, QChar('0'))
                   .arg(random() % 5, 3, 10, QChar('0'));
    row.subject = QString::number(random() % 900).rightJustified(6, '0');
    row.file = QStringLiteral("file%1.pdf").arg(i);
    row.date = Date::fromJulian(2450000 + random() % 9000);
    row.due = random() % 2 ? Date::fromJulian(2455000 + random() % 3000) : Date();
    rows.push_back(row);
  }
  return rows;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool check(const Status& status, const char* what) {
  if (status.ok()) return true;
  std::fprintf(stderr, "%s: %s\n", what, status.message().toLocal8Bit().constData());
  return false;
}

bool appendRows(DataServer& server, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    if (!check(server.append(), "append")) return false;
    (void)server.fieldPut(1, row.code);
    (void)server.fieldPut(2, row.date);
    (void)server.fieldPut(3, row.title);
    (void)server.fieldPut(4, row.type);
    (void)server.fieldPut(6, row.file);
    (void)server.fieldPut(8, row.due);
    (void)server.fieldPut(10, row.subject);
    (void)server.fieldPut(15, QStringLiteral("ADM"));
    (void)server.fieldPut(17, row.date);
    if (!check(server.commit(), "commit")) return false;
  }
  return true;
}

void exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error);
    sqlite3_free(error);
  }
}

void sqliteInsert(sqlite3* db, const std::vector<Row>& rows) {
  exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO documents (CODICE, DATADOC, OGGETTO, TIPODOC, FILENAME, SCADENZA, SOGGETTO, "
      "UTENTE, DATAINS) VALUES (?,?,?,?,?,?,?,?,?)",
      -1, &insert, nullptr);
  for (const Row& row : rows) {
    const QByteArray code = row.code.toUtf8(), title = row.title.toUtf8(), type = row.type.toUtf8(),
                     file = row.file.toUtf8(), subject = row.subject.toUtf8();
    const QByteArray date = row.date.dtos().toUtf8(), due = row.due.dtos().toUtf8();
    sqlite3_bind_text(insert, 1, code.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, date.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, title.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, type.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, file.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 6, due.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 7, subject.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 8, "ADM", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 9, date.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  exec(db, "COMMIT");
}

sqlite3* sqliteTable(const QString& path, bool withIndexes) {
  sqlite3* db = nullptr;
  sqlite3_open(path.toLocal8Bit().constData(), &db);
  exec(db,
       "CREATE TABLE documents (CODICE TEXT, DATADOC TEXT, OGGETTO TEXT, TIPODOC TEXT, PATHDBF TEXT, "
       "FILENAME TEXT, FILENAME1 TEXT, SCADENZA TEXT, ESEGUITA INTEGER, SOGGETTO TEXT, MYNOTA TEXT, "
       "WEBURL TEXT, NSRIFERIM TEXT, SECURITY TEXT, UTENTE TEXT, NUMERODOC TEXT, DATAINS TEXT, "
       "COLLEGAM TEXT, MULTIPAG INTEGER)");
  if (withIndexes) {
    int n = 0;
    for (const OrderDef& order : kOrders) {
      exec(db, QStringLiteral("CREATE INDEX i%1 ON documents (%2)").arg(++n).arg(order.sqlColumns).toUtf8());
    }
  }
  return db;
}

void report(const char* what, double ours, double theirs, const char* goal) {
  std::printf("%-44s ours %8.3f s  sqlite %8.3f s  speed ratio (sqlite/ours) %5.2f  goal %s\n", what, ours,
              theirs, theirs / ours, goal);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir dir;
  const std::vector<Row> rows = makeRows(count);
  const QString table = dir.filePath("Document.dbf");
  const QString bag = dir.filePath("dOCUMENT");

  // P2: appends with the seven orders kept, the table open exclusively.
  if (!check(Table::create(table, kFields), "create")) return 1;
  double ours, theirs;
  {
    DataServer server;
    if (!check(server.open(table, {.shared = false}), "open")) return 1;
    for (const OrderDef& order : kOrders)
      if (!check(server.createOrder(order.tag, bag, order.key), "createOrder")) return 1;
    const auto start = std::chrono::steady_clock::now();
    if (!appendRows(server, rows)) return 1;
    ours = seconds(start);
  }
  {
    sqlite3* db = sqliteTable(dir.filePath("p2.sqlite"), true);
    const auto start = std::chrono::steady_clock::now();
    sqliteInsert(db, rows);
    theirs = seconds(start);
    sqlite3_close(db);
  }
  report("P2 append rows, 7 orders kept (exclusive)", ours, theirs, ">= 0.5");

  // P3a: the seven orders created over the existing rows.
  {
    QFile::remove(bag + ".CDX");
    DataServer server;
    if (!check(server.open(table, {.shared = false}), "open")) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (const OrderDef& order : kOrders)
      if (!check(server.createOrder(order.tag, bag, order.key), "createOrder")) return 1;
    ours = seconds(start);
  }
  {
    sqlite3* db = sqliteTable(dir.filePath("p3.sqlite"), false);
    sqliteInsert(db, rows);
    const auto start = std::chrono::steady_clock::now();
    int n = 0;
    for (const OrderDef& order : kOrders)
      exec(db, QStringLiteral("CREATE INDEX i%1 ON documents (%2)").arg(++n).arg(order.sqlColumns).toUtf8());
    theirs = seconds(start);
    sqlite3_close(db);
  }
  report("P3a create 7 orders on existing rows", ours, theirs, "time <= 2x sqlite (ratio >= 0.5)");

  // P1: random exact seeks by CODICE, the table shared as the program opens it.
  std::mt19937 random(7);
  std::vector<QString> wanted;
  for (int i = 0; i < count; ++i) wanted.push_back(rows[random() % rows.size()].code);
  int hits = 0;
  {
    DataServer server;
    if (!check(server.open(table, {.shared = true}), "open")) return 1;
    (void)server.setOrder(1);
    const auto start = std::chrono::steady_clock::now();
    for (const QString& code : wanted) hits += server.seek(code).valueOr(false) ? 1 : 0;
    ours = seconds(start);
  }
  {
    sqlite3* db = nullptr;
    sqlite3_open(dir.filePath("p3.sqlite").toLocal8Bit().constData(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM documents WHERE CODICE = ?", -1, &select, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (const QString& code : wanted) {
      const QByteArray bytes = code.toUtf8();
      sqlite3_bind_text(select, 1, bytes.constData(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(select) == SQLITE_ROW) hits += sqlite3_column_bytes(select, 2) > 0 ? 1 : 0;
      sqlite3_reset(select);
    }
    theirs = seconds(start);
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
  report("P1 random exact seeks by CODICE (shared)", ours, theirs, ">= 1.0");
  std::printf("rows %d, hits %d of %d\n", count, hits, 2 * count);
  return 0;
}
