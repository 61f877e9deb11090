/*
 * Generates one deterministic set of document rows and feeds it both to the engine's benchmarks
 * and to a timed SQLite run, so the two are measured on equal data. Fields and row values are
 * matched by position alone: documentRow must give its values in the sequence of documentFields,
 * and bindDocumentRow carries that sequence into the INSERT. runSqlite joins them: it builds the
 * table from the field list, inserts rows 1 to `records`, scans them and returns both times.
 */
#pragma once

// The documents table's 19 fields, as the archive creates them, rows of
// made-up documents, and the same rows in SQLite, for the engine's
// benchmarks.

#include "platform/xbase/navigator.h"

#include <QElapsedTimer>
#include <QList>

#include <sqlite3.h>

#include <cstdlib>

namespace benchlayout {

// Callers also read by position, counting from 1 (3 is OGGETTO, 11 is MYNOTA), so a field moved
// here must move in documentRow and in those calls too.
inline QList<xbase::FieldDef> documentFields() {
  using xbase::FieldType;
  return {
      {"CODICE", FieldType::Character, 10, 0},     {"DATADOC", FieldType::Date, 8, 0},
      {"OGGETTO", FieldType::Character, 200, 0},   {"TIPODOC", FieldType::Character, 9, 0},
      {"PATHDBF", FieldType::Memo, 10, 0},         {"FILENAME", FieldType::Character, 100, 0},
      {"FILENAME1", FieldType::Character, 100, 0}, {"SCADENZA", FieldType::Date, 8, 0},
      {"ESEGUITA", FieldType::Logical, 1, 0},      {"SOGGETTO", FieldType::Character, 6, 0},
      {"MYNOTA", FieldType::Memo, 10, 0},          {"WEBURL", FieldType::Character, 200, 0},
      {"NSRIFERIM", FieldType::Character, 15, 0},  {"SECURITY", FieldType::Character, 1, 0},
      {"UTENTE", FieldType::Character, 3, 0},      {"NUMERODOC", FieldType::Character, 15, 0},
      {"DATAINS", FieldType::Date, 8, 0},          {"COLLEGAM", FieldType::Character, 10, 0},
      {"MULTIPAG", FieldType::Logical, 1, 0},
  };
}

// The values of record n, in field order; every tenth record has a note.
// The documents table's seven orders, with the SQLite columns of the same
// indexes.
struct OrderDef {
  const char* tag;
  const char* key;
  const char* sqlColumns;
};
// The benchmark creates the orders in this sequence and then selects them by number: 1 is CODICE,
// 4 is TIPODOC+CODICE.
inline constexpr OrderDef kOrders[] = {
    {"Name", "CODICE", "CODICE"},
    {"MyDATA", "dtos(_FIELD->DATADOC)", "DATADOC"},
    {"SCADENZA", "dtos(_FIELD->SCADENZA)", "SCADENZA"},
    {"TIPO", "_FIELD->TIPODOC+_FIELD->CODICE", "TIPODOC, CODICE"},
    {"TIPO1", "_FIELD->TIPODOC+dtos(_FIELD->DATADOC)", "TIPODOC, DATADOC"},
    {"TIPO2", "_FIELD->TIPODOC+dtos(_FIELD->SCADENZA)", "TIPODOC, SCADENZA"},
    {"TIPO3", "padl(alltrim(_FIELD->COLLEGAM),10,'0')", "COLLEGAM"},
};

// Everything derives from n, so each run builds the same rows. Zero padding makes text order equal
// numeric order: 42 gives "0000000042". TIPODOC repeats every 1,000 records, so 7, 1007 and 2007
// share "001002007", which is 100 rows in 100,000.
inline QList<xbase::Value> documentRow(int n) {
  using xbase::Date;
  using xbase::Value;
  // Dates cycle through 9,000 days: record 1 gets 2 January 2000, record 9000 is back at 1
  // January.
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

// Binds record n's values to the columns of an INSERT of every field.
inline void bindDocumentRow(sqlite3_stmt* insert, int n) {
  const QList<xbase::Value> row = documentRow(n);
  for (int f = 0; f < row.size(); ++f) {
    const xbase::Value& value = row[f];
    if (value.isString() || value.isDate()) {
      // Dates go in as their dtos text, the form runSqlite's scan parses back with fromDtos.
      const QByteArray text = (value.isDate() ? value.toDate().dtos() : value.toString()).toUtf8();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, since `text` is gone before the statement is
      // stepped. Parameters count from 1, hence f + 1.
      sqlite3_bind_text(insert, f + 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } else if (value.isLogical()) {
      sqlite3_bind_int(insert, f + 1, value.toLogical());
    } else {
      sqlite3_bind_double(insert, f + 1, value.toNumber());
    }
  }
}

// SQLite inserting `records` rows in one transaction, then scanning them
// reading the same three columns as the engine's scans.
struct Timing {
  // Runs from BEGIN to COMMIT, with the building of each row's values but without the creation of
  // the table.
  double appendSeconds = 0;
  double scanSeconds = 0;
};

inline Timing runSqlite(const QString& folder, int records) {
  using xbase::Date;
  using xbase::FieldDef;
  using xbase::Value;
  const QList<FieldDef> fields = documentFields();
  sqlite3* db = nullptr;
  sqlite3_open((folder + "/bench.sqlite").toUtf8().constData(), &db);
  QString columns, marks;
  for (const FieldDef& field : fields) {
    columns += (columns.isEmpty() ? "" : ",") + field.name;
    marks += marks.isEmpty() ? "?" : ",?";
  }
  // The columns have no declared type, so SQLite keeps each value as it was bound. No index is
  // made, so the scan compares with the engine's natural order.
  sqlite3_exec(db, ("CREATE TABLE documents(" + columns + ")").toUtf8().constData(), nullptr, nullptr,
               nullptr);
  Timing timing;
  QElapsedTimer timer;
  timer.start();
  // Without an explicit transaction every INSERT would commit by itself, and the time would mostly
  // measure those commits.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, ("INSERT INTO documents VALUES(" + marks + ")").toUtf8().constData(), -1, &insert,
                     nullptr);
  for (int n = 1; n <= records; ++n) {
    bindDocumentRow(insert, n);
    if (sqlite3_step(insert) != SQLITE_DONE) std::exit(2);
    // A stepped statement must be reset before new values can be bound to it.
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
    // SQLite's text pointer holds only until the next step, so the string is copied here, as the
    // engine's scan also builds its strings.
    const QString code = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    const QString title = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 2)));
    const Date date = Date::fromDtos(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
    // Using all three values keeps their decoding from being optimised away. Every title has text,
    // so a zero sum means that no row was read.
    checksum += code.size() + title.size() + date.julian() % 7;
  }
  sqlite3_finalize(select);
  timing.scanSeconds = timer.nsecsElapsed() / 1e9;
  sqlite3_close(db);
  if (checksum == 0) std::fprintf(stderr, "empty scan\n");
  return timing;
}

}  // namespace benchlayout
