#include "platform/fulltext/index.h"

#include "platform/fulltext/result_code.h"
#include "platform/fulltext/words.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace fulltext {

namespace {

// Marks a SQLite file as ours ("ORIA" in the database header).
constexpr int kApplicationId = 0x4F524941;
constexpr int kFormatVersion = 1;

// The entries hold the folded text; the trigram index reads it from there
// (external content) and triggers keep the two in step.
constexpr const char* kSchema = R"sql(
CREATE TABLE entries(number INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0, text TEXT NOT NULL);
CREATE VIRTUAL TABLE entry_words USING fts5(text, content='entries', content_rowid='number',
                                            tokenize='trigram case_sensitive 1');
CREATE TRIGGER entries_added AFTER INSERT ON entries BEGIN
  INSERT INTO entry_words(rowid, text) VALUES (new.number, new.text);
END;
CREATE TRIGGER entries_removed AFTER DELETE ON entries BEGIN
  INSERT INTO entry_words(entry_words, rowid, text) VALUES ('delete', old.number, old.text);
END;
CREATE TRIGGER entries_changed AFTER UPDATE OF text ON entries BEGIN
  INSERT INTO entry_words(entry_words, rowid, text) VALUES ('delete', old.number, old.text);
  INSERT INTO entry_words(rowid, text) VALUES (new.number, new.text);
END;
)sql";

// Names in the archive folder are matched without regard to case: an
// archive copied from another system holds "document.IA" as well.
QString existingFile(const QString& path) {
  const QFileInfo info(path);
  if (info.exists()) return path;
  const QDir folder = info.absoluteDir();
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0) return folder.filePath(name);
  }
  return {};
}

void removeWithCompanions(const QString& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

// A word of the search as a quoted FTS5 string: its characters are searched
// for as they are, whatever query syntax they look like.
QString quotedPhrase(const QString& word) {
  QString quoted = word;
  quoted.replace(u'"', QStringLiteral("\"\""));
  return u'"' + quoted + u'"';
}

}  // namespace

int Index::create(const QString& path) {
  close();
  const QString existing = existingFile(path);
  const QString file = existing.isEmpty() ? path : existing;
  if (!existing.isEmpty()) {
    const int reset = resetInPlace(file);
    if (reset == code::kDone || reset == code::kCannotLock) return reset;
    // Damaged or foreign: nothing in it is worth keeping.
    connection_.close();
    removeWithCompanions(file);
  }
  if (connection_.open(file, true) != SQLITE_OK) return code::kFileCreation;
  if (connection_.execute("BEGIN IMMEDIATE") != SQLITE_OK || makeSchema() != code::kDone) {
    connection_.close();
    return code::kFileCreation;
  }
  building_ = true;
  return code::kDone;
}

int Index::resetInPlace(const QString& path) {
  if (connection_.open(path, false) != SQLITE_OK) return code::kCannotOpen;
  {
    SqliteStatement id(connection_, "PRAGMA application_id");
    if (id.step() != SQLITE_ROW || id.columnInt(0) != kApplicationId) return code::kCannotOpen;
  }
  const int begin = connection_.execute("BEGIN IMMEDIATE");
  if (begin != SQLITE_OK) return engineCode(begin);
  if (connection_.execute("DROP TABLE IF EXISTS entry_words; DROP TABLE IF EXISTS entries") != SQLITE_OK ||
      makeSchema() != code::kDone) {
    connection_.execute("ROLLBACK");
    return code::kCannotOpen;
  }
  building_ = true;
  return code::kDone;
}

int Index::makeSchema() {
  if (connection_.execute(kSchema) != SQLITE_OK) return code::kFileCreation;
  const QByteArray pragmas = QByteArray("PRAGMA application_id = ") + QByteArray::number(kApplicationId) +
                             "; PRAGMA user_version = " + QByteArray::number(kFormatVersion);
  return connection_.execute(pragmas.constData()) == SQLITE_OK ? code::kDone : code::kFileCreation;
}

int Index::open(const QString& path) {
  close();
  const QString file = existingFile(path);
  if (file.isEmpty() || connection_.open(file, false) != SQLITE_OK) return code::kCannotOpen;
  SqliteStatement check(connection_,
                        "SELECT (SELECT application_id FROM pragma_application_id),"
                        " (SELECT count(*) FROM sqlite_schema WHERE name IN ('entries', 'entry_words'))");
  const int stepped = check.step();
  if (stepped != SQLITE_ROW) {
    connection_.close();
    return engineCode(stepped, true);
  }
  if (check.columnInt(0) != kApplicationId || check.columnInt(1) != 2) {
    connection_.close();
    return code::kCannotOpen;
  }
  return code::kDone;
}

int Index::close() {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  int result = code::kDone;
  if (building_) {
    building_ = false;
    // A failed write may already have rolled the rebuild back.
    if (sqlite3_get_autocommit(connection_.get()) != 0) {
      result = code::kWrite;
    } else {
      const int committed = connection_.execute("COMMIT");
      if (committed != SQLITE_OK) result = engineCode(committed);
    }
  }
  candidates_.clear();
  nextCandidate_ = 0;
  connection_.close();
  return result;
}

int Index::add(int number, const QString& text) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  if (number <= 0) return code::kEntryOutOfBounds;
  SqliteStatement insert(connection_,
                         "INSERT INTO entries(number, deleted, text) VALUES (?1, 0, ?2)"
                         " ON CONFLICT(number) DO UPDATE SET deleted = 0, text = excluded.text");
  insert.bind(1, number);
  insert.bind(2, foldCase(text));
  const int result = insert.step();
  return result == SQLITE_DONE ? number : engineCode(result);
}

int Index::addNext(const QString& text) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  SqliteStatement insert(connection_,
                         "INSERT INTO entries(number, deleted, text)"
                         " VALUES ((SELECT ifnull(max(number), 0) + 1 FROM entries), 0, ?1)");
  insert.bind(1, foldCase(text));
  const int result = insert.step();
  return result == SQLITE_DONE ? static_cast<int>(sqlite3_last_insert_rowid(connection_.get()))
                               : engineCode(result);
}

int Index::changeEntry(const char* sql, int number, const QString* text, int codeWhenUnchanged) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  SqliteStatement change(connection_, sql);
  change.bind(1, number);
  if (text != nullptr) change.bind(2, foldCase(*text));
  const int result = change.step();
  if (result != SQLITE_DONE) return engineCode(result);
  if (sqlite3_changes(connection_.get()) > 0) return code::kDone;
  const int deleted = isDeleted(number);
  return deleted < 0 ? deleted : codeWhenUnchanged;
}

int Index::replace(int number, const QString& text) {
  return changeEntry("UPDATE entries SET text = ?2 WHERE number = ?1", number, &text, code::kDone);
}

int Index::markDeleted(int number) {
  return changeEntry("UPDATE entries SET deleted = 1 WHERE number = ?1 AND deleted = 0", number, nullptr,
                     code::kAlreadyDeleted);
}

int Index::undelete(int number) {
  return changeEntry("UPDATE entries SET deleted = 0 WHERE number = ?1 AND deleted <> 0", number, nullptr,
                     code::kNotDeleted);
}

int Index::isDeleted(int number) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  SqliteStatement query(connection_, "SELECT deleted FROM entries WHERE number = ?1");
  query.bind(1, number);
  const int result = query.step();
  if (result == SQLITE_DONE) return code::kEntryOutOfBounds;
  if (result != SQLITE_ROW) return engineCode(result);
  return query.columnInt(0) != 0 ? 1 : 0;
}

int Index::setTarget(const QString& target) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  candidates_.clear();
  nextCandidate_ = 0;
  const int entries = entryCount();
  if (entries < 0) return entries;
  if (entries == 0) return code::kSetupOnEmptyIndex;

  QStringList indexedWords;
  QStringList shortWords;
  for (const QString& word : searchWords(foldCase(target))) {
    (characterCount(word) >= kIndexedWordLength ? indexedWords : shortWords).append(word);
  }
  // The statement's text depends only on how many words there are; the
  // words themselves are bound.
  QByteArray sql =
      indexedWords.isEmpty()
          ? QByteArray("SELECT number FROM entries AS e WHERE e.deleted = 0")
          : QByteArray(
                "SELECT e.number FROM entry_words JOIN entries AS e ON e.number = entry_words.rowid"
                " WHERE entry_words MATCH ?1 AND e.deleted = 0");
  const int firstShort = indexedWords.isEmpty() ? 1 : 2;
  for (int i = 0; i < shortWords.size(); ++i) {
    sql += " AND instr(e.text, ?" + QByteArray::number(firstShort + i) + ") > 0";
  }
  sql += " ORDER BY e.number";

  SqliteStatement query(connection_, sql.constData());
  if (!indexedWords.isEmpty()) {
    QStringList phrases;
    for (const QString& word : indexedWords) phrases.append(quotedPhrase(word));
    query.bind(1, phrases.join(QStringLiteral(" AND ")));
  }
  for (int i = 0; i < shortWords.size(); ++i) query.bind(firstShort + i, shortWords.at(i));
  int result;
  while ((result = query.step()) == SQLITE_ROW) candidates_.push_back(static_cast<int>(query.columnInt(0)));
  if (result != SQLITE_DONE) {
    candidates_.clear();
    return engineCode(result);
  }
  return code::kDone;
}

int Index::nextHit() {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  return nextCandidate_ < candidates_.size() ? candidates_[nextCandidate_++] : 0;
}

int Index::entryCount() {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  SqliteStatement query(connection_, "SELECT count(*) FROM entries");
  const int result = query.step();
  return result == SQLITE_ROW ? static_cast<int>(query.columnInt(0)) : engineCode(result);
}

int Index::verify(const QString& source, const QString& target) {
  return containsAllWords(foldCase(source), searchWords(foldCase(target))) ? 1 : 0;
}

QString Index::version() {
  return QStringLiteral("OrlixDoc full-text engine 1.0 (SQLite FTS5 %1)")
      .arg(QLatin1String(sqlite3_libversion()));
}

}  // namespace fulltext
