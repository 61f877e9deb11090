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

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace xbase;

namespace {

const QList<FieldDef> kDocumentFields = benchlayout::documentFields();

// The values of record n, in field order; every tenth record has a note.
QList<Value> documentRow(int n) {
  const Date date = Date::fromJulian(Date::fromYmd(2000, 1, 1).julian() + n % 9000);
  return {QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0')),
          date,
          QStringLiteral("Documento di prova numero %1 – fattura città").arg(n),
          QStringLiteral("001002%1").arg(n % 1000, 3, 10, QLatin1Char('0')),
          QString(),
          QStringLiteral("scansione_%1.pdf").arg(n),
          QStringLiteral("%1.ENC").arg(n, 8, 10, QLatin1Char('0')),
          n % 3 == 0 ? Value(date) : Value(Date()),
          n % 2 == 0,
          QStringLiteral("%1").arg(n % 500, 6),
          n % 10 == 0 ? QStringLiteral("Nota del documento %1 per la ricerca").arg(n) : QString(),
          QString(),
          QStringLiteral("RIF-%1").arg(n),
          QStringLiteral(" "),
          QStringLiteral("ABC"),
          QStringLiteral("N.%1").arg(n),
          date,
          QString(),
          false};
}

struct Timing {
  double appendSeconds = 0;
  double scanSeconds = 0;
};

bool check(const Status& status, const char* what) {
  if (status.ok()) return true;
  std::fprintf(stderr, "%s: %s\n", what, qPrintable(status.message()));
  std::exit(1);
}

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
    const QList<Value> row = documentRow(n);
    for (int f = 0; f < row.size(); ++f) check(table.fieldPut(f + 1, row[f]), "fieldPut");
    check(table.unlockAll(), "unlock");
  }
  timing.appendSeconds = timer.nsecsElapsed() / 1e9;

  timer.restart();
  long long checksum = 0;
  check(table.goTop(), "goTop");
  while (!table.eof()) {
    checksum += table.fieldGet(1).value().toString().size() + table.fieldGet(3).value().toString().size() +
                table.fieldGet(2).value().toDate().julian() % 7;
    check(table.skip(), "skip");
  }
  timing.scanSeconds = timer.nsecsElapsed() / 1e9;
  if (checksum == 0) std::fprintf(stderr, "empty scan\n");
  return timing;
}

Timing runSqlite(const QString& folder, int records) {
  sqlite3* db = nullptr;
  sqlite3_open((folder + "/bench.sqlite").toUtf8().constData(), &db);
  QString columns, marks;
  for (const FieldDef& field : kDocumentFields) {
    columns += (columns.isEmpty() ? "" : ",") + field.name;
    marks += marks.isEmpty() ? "?" : ",?";
  }
  sqlite3_exec(db, ("CREATE TABLE documents(" + columns + ")").toUtf8().constData(), nullptr, nullptr,
               nullptr);
  Timing timing;
  QElapsedTimer timer;
  timer.start();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, ("INSERT INTO documents VALUES(" + marks + ")").toUtf8().constData(), -1, &insert,
                     nullptr);
  for (int n = 1; n <= records; ++n) {
    const QList<Value> row = documentRow(n);
    for (int f = 0; f < row.size(); ++f) {
      const Value& value = row[f];
      if (value.isString()) {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(insert, f + 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      } else if (value.isDate()) {
        const QByteArray text = value.toDate().dtos().toUtf8();
        sqlite3_bind_text(insert, f + 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      } else if (value.isLogical()) {
        sqlite3_bind_int(insert, f + 1, value.toLogical());
      } else {
        sqlite3_bind_double(insert, f + 1, value.toNumber());
      }
    }
    if (sqlite3_step(insert) != SQLITE_DONE) std::exit(2);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  timing.appendSeconds = timer.nsecsElapsed() / 1e9;

  timer.restart();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM documents", -1, &select, nullptr);
  long long checksum = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    const QString code = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    const QString title = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
    const Date date = Date::fromDtos(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
    checksum += code.size() + title.size() + date.julian() % 7;
  }
  sqlite3_finalize(select);
  timing.scanSeconds = timer.nsecsElapsed() / 1e9;
  sqlite3_close(db);
  if (checksum == 0) std::fprintf(stderr, "empty scan\n");
  return timing;
}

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
  const Timing sqlite = runSqlite(dir.path(), records);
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
