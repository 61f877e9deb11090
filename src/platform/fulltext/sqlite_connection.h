#pragma once

// Thin RAII owners of a SQLite connection and of its prepared statements,
// and the one place where SQLite's result codes become the engine's answers.
// Every value from outside reaches SQL through bind(): statement texts are
// fixed by the engine.

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace fulltext {

class SqliteStatement {
 public:
  // `damageSeen` is set when a step finds the file damaged.
  SqliteStatement(sqlite3* db, const QByteArray& sql, bool* damageSeen);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void bind(int position, qint64 value);
  void bind(int position, const QString& text);
  void bindBlob(int position, QByteArrayView bytes);
  // SQLITE_ROW, SQLITE_DONE or an error code (also a failed preparation).
  int step();
  qint64 columnInt(int column) const;
  QString columnText(int column) const;
  // The bytes stay valid until the next step or reset.
  QByteArrayView columnBlob(int column) const;
  // Ends the statement's run (and so its read lock) and clears its parameters.
  void reset();

 private:
  sqlite3_stmt* statement_ = nullptr;
  int prepared_ = 0;
  bool* damageSeen_;
};

// One use of a cached statement; resetting it when the use ends, so a
// statement never keeps the file read-locked between engine calls.
class StatementUse {
 public:
  explicit StatementUse(SqliteStatement& statement) : statement_(statement) {}
  ~StatementUse() { statement_.reset(); }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  SqliteStatement* operator->() const { return &statement_; }

 private:
  SqliteStatement& statement_;
};

class SqliteConnection {
 public:
  SqliteConnection() = default;
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Opens the file; with create false a missing file fails. Answers a
  // SQLite result code.
  int open(const QString& path, bool create);
  // Opens the file the caller just made (a file of no bytes is an empty
  // database), refused where a link stands under its name by now. Answers
  // a SQLite result code.
  int openMade(const QString& path);
  // Opens an existing file for reading only; a file that cannot be written
  // is opened immutable (no locks, no journal looked for: a read-only
  // medium). Answers a SQLite result code.
  int openReadOnly(const QString& path);
  // Closes the connection; an open transaction is rolled back.
  void close();
  // Closes it for its owner but keeps the file open for the next open of
  // the same name, in the same way, by this thread: that open then costs
  // one look that the file still stands under its name, and SQLite's pages
  // and the share layer's blocks serve its first transaction once the
  // change counter shows nothing moved. One connection is kept for the
  // process, the last one left; one in a transaction, or that found
  // damage, is closed.
  void closeKeepingFile();
  bool isOpen() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }
  // Whether the open file no longer stands under its name (removed or
  // replaced by another program): one look at the name.
  bool fileMoved() const;

  // Whether a call since the last open found the file damaged (not a
  // database, or a page that does not read as one); kept past close().
  bool damageSeen() const { return damageSeen_; }

  // Whether a lock another connection holds is waited for (a few seconds,
  // the default) or refused at once.
  void waitForLocks(bool wait);
  // Runs statements without parameters; answers a SQLite result code.
  int execute(const char* sql);
  // Sets how far this connection's commits go (indexDurability()). Outside
  // a transaction; with the schema read already it reads nothing.
  int applyDurability();
  // The statement of this text, prepared on first use.
  [[nodiscard]] StatementUse statement(const QByteArray& sql);

 private:
  int openWith(const QByteArray& name, int flags);
  // Takes the connection kept for `name` and `flags`, when there is one
  // and its file still stands under the name.
  bool takeKept(const QByteArray& name, int flags);

  sqlite3* db_ = nullptr;
  QByteArray name_;
  int flags_ = 0;
  bool damageSeen_ = false;
  std::map<QByteArray, std::unique_ptr<SqliteStatement>> statements_;
};

// How far a commit of the index goes before it answers. By default the
// journal and the pages reach the file system in SQLite's order (the journal
// whole before any page of the database, the database whole before the
// journal goes), with no wait for the disc: a program that dies at any
// moment, on this workstation or another, leaves the file as before or
// after its change, the next opener rolling a left journal back. Only the
// loss of the machine (or of the server) in the middle of a commit can leave
// the file damaged, as it can leave the tables beside it half written; the
// index is made again from the records by the rebuild. Waiting for the disc
// (SQLite's synchronous FULL) costs a journal sync, a folder sync and a
// database sync per commit: on a share, seven round trips more. Either way
// the index syncs the file once after each commit that wrote (syncWrites),
// so that a change counts done only once the share confirmed its writes.
struct IndexDurability {
  bool waitForDisc = false;
};
IndexDurability& indexDurability();

// Whether a SQLite result says the file is damaged.
bool isDamage(int sqliteResult);

// The engine's answer for a failed SQLite call. While opening, damage and
// foreign files mean the file cannot be opened; later they are read errors.
int engineCode(int sqliteResult, bool opening = false);

}  // namespace fulltext
