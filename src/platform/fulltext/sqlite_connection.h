#pragma once

// Thin RAII owners of a SQLite connection and of a prepared statement, and
// the one place where SQLite's result codes become the engine's answers.
// Every value from outside reaches SQL through bind(): statement texts are
// fixed.

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace fulltext {

class SqliteConnection {
 public:
  SqliteConnection() = default;
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Opens the file; with create false a missing file fails. Answers a
  // SQLite result code.
  int open(const QString& path, bool create);
  // Closes the connection; an open transaction is rolled back.
  void close();
  bool isOpen() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }

  // Runs statements without parameters; answers a SQLite result code.
  int execute(const char* sql);

 private:
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement(const SqliteConnection& connection, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // SQLite result code of the preparation.
  int prepared() const { return prepared_; }
  void bind(int position, qint64 value);
  void bind(int position, const QString& text);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  qint64 columnInt(int column) const;
  QString columnText(int column) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
  int prepared_ = 0;
};

// The engine's answer for a failed SQLite call. While opening, damage and
// foreign files mean the file cannot be opened; later they are read errors.
int engineCode(int sqliteResult, bool opening = false);

}  // namespace fulltext
