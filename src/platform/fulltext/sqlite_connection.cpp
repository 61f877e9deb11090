/*
 * Wraps a SQLite connection, opened through the share's file layer, with its prepared statements
 * cached by SQL text. An opening first tries to take over the connection that closeKeepingFile()
 * left in a process-wide slot, and makes a new one when that does not fit. Damage met by a step or
 * by execute() sets one flag of the connection, and a flagged connection is closed instead of
 * kept. SQLite's own connection mutex is off, so two threads must not use a connection at the same
 * time.
 */
#include "platform/fulltext/sqlite_connection.h"

#include "platform/fulltext/result_code.h"
#include "platform/fulltext/share_files.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace fulltext {

namespace {
// Other workstations hold the file only for one short write; a rebuild
// elsewhere may hold it longer, and then the caller is told the file is locked.
constexpr int kBusyTimeoutMs = 5000;

// The connection closeKeepingFile() left. Never destroyed: a connection
// still kept as the process ends goes with it (no transaction is open).
struct KeptConnection {
  // Null while the slot is empty; the other fields are then leftovers.
  sqlite3* db = nullptr;
  QByteArray name;
  int flags = 0;
  std::thread::id thread;
  pid_t process = 0;  // a child made by fork() must not use its parent's
};
std::mutex keptMutex;
KeptConnection& keptConnection() {
  static auto* kept = new KeptConnection;
  return *kept;
}
}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, const QByteArray& sql, bool* damageSeen)
    : damageSeen_(damageSeen) {
  // A failed prepare is kept, not reported: step() returns its code, so a caller need check only
  // the step.
  prepared_ = sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &statement_, nullptr);
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

void SqliteStatement::bind(int position, qint64 value) {
  sqlite3_bind_int64(statement_, position, value);
}

void SqliteStatement::bind(int position, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is gone when this returns.
  sqlite3_bind_text(statement_, position, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindBlob(int position, QByteArrayView bytes) {
  sqlite3_bind_blob(statement_, position, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

int SqliteStatement::step() {
  const int result = prepared_ == SQLITE_OK ? sqlite3_step(statement_) : prepared_;
  if (isDamage(result)) *damageSeen_ = true;
  return result;
}

qint64 SqliteStatement::columnInt(int column) const {
  return sqlite3_column_int64(statement_, column);
}

QString SqliteStatement::columnText(int column) const {
  // The text must be fetched before its length: this call may convert the value to UTF-8, and the
  // byte count then fits the converted form.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return QString::fromUtf8(text, sqlite3_column_bytes(statement_, column));
}

// The view points into SQLite's memory and ends with the next step, reset or finalize of the
// statement.
QByteArrayView SqliteStatement::columnBlob(int column) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  return QByteArrayView(bytes, sqlite3_column_bytes(statement_, column));
}

void SqliteStatement::reset() {
  if (statement_ == nullptr) return;
  sqlite3_reset(statement_);
  // A reset alone keeps the bound values, which would leak into the next use.
  sqlite3_clear_bindings(statement_);
}

SqliteConnection::~SqliteConnection() {
  close();
}

int SqliteConnection::open(const QString& path, bool create) {
  return openWith(path.toUtf8(), SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
}

int SqliteConnection::openMade(const QString& path) {
  return openWith(path.toUtf8(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
}

int SqliteConnection::openReadOnly(const QString& path) {
  QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  // With immutable=1 SQLite takes no locks and looks for no changes by others.
  if (!QFileInfo(path).isWritable()) uri.setQuery(QStringLiteral("immutable=1"));
  return openWith(uri.toEncoded(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

void SqliteConnection::waitForLocks(bool wait) {
  if (db_ != nullptr) sqlite3_busy_timeout(db_, wait ? kBusyTimeoutMs : 0);
}

bool SqliteConnection::fileMoved() const {
  if (db_ == nullptr) return false;
  int moved = 0;
  // A failed query counts as moved, so takeKept() drops a connection it cannot check.
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return true;
  return moved != 0;
}

int SqliteConnection::openWith(const QByteArray& name, int flags) {
  close();
  damageSeen_ = false;
  name_ = name;
  flags_ = flags;
  if (takeKept(name, flags)) return SQLITE_OK;
  const int result = sqlite3_open_v2(name.constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, shareFilesName());
  if (result != SQLITE_OK) {
    // SQLite usually leaves a handle even when opening fails, and it must be closed.
    close();
    return result;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  return SQLITE_OK;
}

int SqliteConnection::applyDurability() {
  // The setting belongs to the connection, not the file, so a newly opened one needs it again.
  return execute(indexDurability().waitForDisc ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
}

IndexDurability& indexDurability() {
  static IndexDurability durability;
  return durability;
}

void SqliteConnection::close() {
  // Statements go first: sqlite3_close_v2() would otherwise keep the connection alive until the
  // last one is finalized.
  statements_.clear();
  if (db_ == nullptr) return;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void SqliteConnection::closeKeepingFile() {
  statements_.clear();
  if (db_ == nullptr) return;
  // Autocommit is 0 inside a transaction; keeping that connection could hold its locks, while
  // closing rolls it back.
  if (damageSeen_ || sqlite3_get_autocommit(db_) == 0) return close();
  sqlite3* left = nullptr;
  {
    const std::lock_guard guard(keptMutex);
    KeptConnection& kept = keptConnection();
    if (kept.process == ::getpid()) left = kept.db;  // a parent's is not this process's to close
    kept = {db_, name_, flags_, std::this_thread::get_id(), ::getpid()};
  }
  // The slot owns the connection now. The one it displaced is closed after the mutex is released.
  db_ = nullptr;
  if (left) sqlite3_close_v2(left);
}

bool SqliteConnection::takeKept(const QByteArray& name, int flags) {
  {
    const std::lock_guard guard(keptMutex);
    KeptConnection& kept = keptConnection();
    // A mismatch leaves the slot untouched. For example, a connection kept with READWRITE (2) does
    // not serve a request for READWRITE with CREATE (6).
    if (kept.db == nullptr || kept.name != name || kept.flags != flags ||
        kept.thread != std::this_thread::get_id() || kept.process != ::getpid())
      return false;
    db_ = kept.db;
    kept.db = nullptr;
  }
  // Another program may have put a new file in its place (a rebuild).
  if (fileMoved()) {
    close();
    return false;
  }
  return true;
}

int SqliteConnection::execute(const char* sql) {
  const int result = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (isDamage(result)) damageSeen_ = true;
  return result;
}

StatementUse SqliteConnection::statement(const QByteArray& sql) {
  auto& cached = statements_[sql];
  // The statement holds a pointer to damageSeen_, so this object must stay at its address while
  // statements live.
  if (!cached) cached = std::make_unique<SqliteStatement>(db_, sql, &damageSeen_);
  return StatementUse(*cached);
}

bool isDamage(int sqliteResult) {
  // The low byte is the primary code: SQLITE_CORRUPT_VTAB, 267, gives 11, SQLITE_CORRUPT.
  return (sqliteResult & 0xff) == SQLITE_CORRUPT || (sqliteResult & 0xff) == SQLITE_NOTADB;
}

// For failures only: SQLITE_OK, SQLITE_ROW and SQLITE_DONE would fall to kInternal.
int engineCode(int sqliteResult, bool opening) {
  switch (sqliteResult & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return code::kCannotLock;
    case SQLITE_NOMEM:
      return code::kOutOfMemory;
    case SQLITE_CANTOPEN:
      return code::kCannotOpen;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:
    case SQLITE_SCHEMA:
      return opening ? code::kCannotOpen : code::kRead;
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
      return opening ? code::kCannotOpen : code::kWrite;
    default:
      return code::kInternal;
  }
}

}  // namespace fulltext
