#include "platform/fulltext/index.h"

#include "platform/fulltext/result_code.h"
#include "platform/fulltext/share_files.h"
#include "platform/fulltext/word_lists.h"
#include "platform/fulltext/words.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace fulltext {

namespace {

// Marks a SQLite file as ours ("ORIA" in the database header).
constexpr int kApplicationId = 0x4F524941;
// 2: the word lists beside the trigram index (a file of 1 is searched
// through its trigram index alone until a rebuild makes it anew).
constexpr int kFormatVersion = 2;
// Set in the header's user version beside the format (markDamaged).
constexpr int kDamagedMark = 0x40000000;
// A search word whose lookup would visit more listed words than this, or
// than the entries found so far, is checked on those entries' texts instead.
constexpr std::int64_t kListedWordsAtLeast = 256;

// The entries hold the folded texts. The trigram index reads them from there
// (external content) and keeps no positions: a word is looked up as the set
// of its trigrams, which answers every text holding the word and a few more.
constexpr const char* kTables = R"sql(
CREATE TABLE entries(number INTEGER PRIMARY KEY, text TEXT NOT NULL);
CREATE TABLE deleted_entries(number INTEGER PRIMARY KEY);
CREATE TABLE pending_entries(number INTEGER PRIMARY KEY);
CREATE VIRTUAL TABLE entry_words USING fts5(text, content='entries', content_rowid='number',
                                            tokenize='trigram case_sensitive 1', detail=none);
)sql";

// Made when the word index is complete; from then on they keep it in step.
// Its segments are merged by merge steps of their own (Index::mergeStep).
constexpr const char* kWordIndexUpkeep = R"sql(
INSERT INTO entry_words(entry_words) VALUES ('rebuild');
INSERT INTO entry_words(entry_words, rank) VALUES ('automerge', 0);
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

constexpr const char* kSchemaCheck =
    "SELECT (SELECT application_id FROM pragma_application_id),"
    " (SELECT count(*) FROM sqlite_schema"
    "  WHERE name IN ('entries', 'deleted_entries', 'entry_words', 'entries_added')),"
    " (SELECT count(*) FROM sqlite_schema WHERE name = 'pending_entries'),"
    " (SELECT user_version FROM pragma_user_version)";
// Files made before the notes of changes in progress get their table at the first open.
constexpr const char* kPendingTable =
    "CREATE TABLE IF NOT EXISTS pending_entries(number INTEGER PRIMARY KEY)";
constexpr int kSchemaObjects = 4;

// A rebuild's pages stay in memory until its commit (a smaller cache spills
// them to the file, each spill journalled page by page); the commit then
// writes them in ascending order, which the file layer sends in long runs.
// The connection's cache is the default one again after it.
constexpr const char* kBuildCache = "PRAGMA cache_size = -524288";  // 512 MB at most
constexpr const char* kUsualCache = "PRAGMA cache_size = -2000; PRAGMA shrink_memory";
// A rebuild's file has no other opener until it takes the index's name, and
// one cut short is erased: no journal is kept.
constexpr const char* kBuildJournal = "PRAGMA journal_mode = OFF";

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

// Makes the empty file `path` that SQLite then opens as a new database,
// with `access` given through the open file: SQLite would make it its
// maker's alone, and access given later through its name would follow a
// link that another user of the folder swapped in. No link is followed and
// no file there already is taken. What failed, if anything.
xbase::FileFailure makeEmptyFile(const QString& path, const std::optional<xbase::files::Access>& access) {
  const auto made = xbase::files::makeNewFile(path, access);
  return made.ok() ? xbase::FileFailure{} : made.status().failure();
}

void removeWithCompanions(const QString& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

// What failed, from an engine's failed answer `sqliteResult` on `path`: a
// full disc as the system's error, a failed call of the files with the
// error number of that very call (kept by the file layer, later calls
// leave it), any other answer in the engine's words.
xbase::FileFailure failureOf(xbase::FileStep step, const QString& path, int sqliteResult) {
  xbase::FileFailure failure{step, path, {}, 0, {}};
  const int primary = sqliteResult & 0xff;
  if (primary == SQLITE_FULL)
    failure.error = ENOSPC;
  else if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && lastFailedCallError() != 0)
    failure.error = lastFailedCallError();
  else
    failure.reason = QString::fromUtf8(sqlite3_errstr(sqliteResult));
  return failure;
}

// What failed in a change the engine answered `sqliteResult` for, on the
// index at `path`: the call on its files that failed (its step, its file,
// a journal's as well, one not made among them, and its error number)
// where the layer below knows it, else a write of the index in the
// engine's words.
xbase::FileFailure changeFailure(const QString& path, int sqliteResult) {
  const int primary = sqliteResult & 0xff;
  if (primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN) {
    xbase::FileFailure call = lastFailedCall();
    if (call.step != xbase::FileStep::None && call.error != 0) return call;
  }
  return failureOf(xbase::FileStep::Write, path, sqliteResult);
}

}  // namespace

int Index::create(const QString& path) {
  close();
  notAnIndex_ = false;
  writesInDoubt_ = false;
  // Whatever stands under the name (our index, a damaged or a foreign file)
  // keeps it until the new one is whole: the new file is written beside it
  // and takes its name at the commit.
  const QString existing = existingFile(path);
  replacing_ = existing.isEmpty() ? path : existing;
  const QString building = buildingFile(replacing_);
  // A rebuild cut short left it: nothing in it is worth keeping.
  removeWithCompanions(building);
  // Every station opens the new file as it opened the old one.
  failure_ = makeEmptyFile(building, xbase::files::accessToKeep(replacing_));
  if (failure_.step == xbase::FileStep::None)
    if (const int opened = connection_.openMade(building); opened != SQLITE_OK)
      failure_ = failureOf(xbase::FileStep::Create, building, opened);
  if (failure_.step != xbase::FileStep::None || connection_.applyDurability() != SQLITE_OK ||
      connection_.execute(kBuildJournal) != SQLITE_OK || connection_.execute(kBuildCache) != SQLITE_OK ||
      connection_.execute("BEGIN IMMEDIATE") != SQLITE_OK || makeSchema() != code::kDone) {
    if (failure_.step == xbase::FileStep::None)
      failure_ = failureOf(xbase::FileStep::Write, building, sqlite3_errcode(connection_.get()));
    connection_.close();
    (void)takeLateFailure();  // the file goes: what it lacks does not matter
    removeWithCompanions(building);
    replacing_.clear();
    return code::kFileCreation;
  }
  return code::kDone;
}

QString Index::failureReason() const {
  return failure_.error != 0 ? QString::fromLocal8Bit(std::strerror(failure_.error)) : failure_.reason;
}

QString Index::buildingFile(const QString& path) {
  return path + QStringLiteral(".new");
}

int Index::putInPlace(const QString& building, const QString& path) {
  // A journal that the old file's last writer left (a rebuild in place of
  // an older version, cut short) would be played back into the new file.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const QString companion = path + QLatin1String(suffix);
    xbase::fileChangeCheckpoint("file: erased");
    if (::unlink(QFile::encodeName(companion).constData()) != 0 && errno != ENOENT) {
      failure_ = {xbase::FileStep::Erase, companion, {}, errno, {}};
      return code::kWrite;
    }
  }
  // One step: every opener finds the old index or the new one under the name.
  xbase::fileChangeCheckpoint("file: renamed");
  if (const int error = xbase::fileCallFailure("file: renamed", building)) {
    failure_ = {xbase::FileStep::Rename, building, path, error, {}};
    return code::kWrite;
  }
  if (std::rename(QFile::encodeName(building).constData(), QFile::encodeName(path).constData()) != 0) {
    failure_ = {xbase::FileStep::Rename, building, path, errno, {}};
    return code::kWrite;
  }
  return code::kDone;
}

int Index::makeSchema() {
  if (connection_.execute(kTables) != SQLITE_OK || connection_.execute(WordLists::schema()) != SQLITE_OK)
    return code::kFileCreation;
  wordLists_ = true;
  const QByteArray pragmas = QByteArray("PRAGMA application_id = ") + QByteArray::number(kApplicationId) +
                             "; PRAGMA user_version = " + QByteArray::number(kFormatVersion);
  if (connection_.execute(pragmas.constData()) != SQLITE_OK) return code::kFileCreation;
  building_ = true;
  wordIndexPending_ = true;
  return code::kDone;
}

// The shares of a rebuild's close, in thousandths, as they end: the
// entries' word index, their word lists; the commit takes the rest.
constexpr int kWordIndexWritten = 500;
constexpr int kWordListsWritten = 920;
// The entries' word index is made by one statement, whose progress is told
// by the steps it makes: about one call of the handler, made every
// kStepsPerCall steps, for every kEntriesPerCall entries.
constexpr int kStepsPerCall = 1000;
constexpr std::int64_t kEntriesPerCall = 48;

void Index::tellClose(int thousandths) const {
  if (closeProgress_) closeProgress_(thousandths);
}

int Index::completeWordIndex() {
  if (!wordIndexPending_) return code::kDone;
  tellClose(0);
  struct Steps {
    const Index* index;
    std::int64_t calls = 0, expected = 1;
    int told = 0;
  } steps{this};
  if (closeProgress_) {
    auto highest = connection_.statement("SELECT ifnull(max(number), 0) FROM entries");
    if (highest->step() == SQLITE_ROW)
      steps.expected = std::max<std::int64_t>(1, highest->columnInt(0) / kEntriesPerCall);
    const auto counted = [](void* context) {
      auto& steps = *static_cast<Steps*>(context);
      const auto share =
          static_cast<int>(kWordIndexWritten * std::min(++steps.calls, steps.expected) / steps.expected);
      if (share > steps.told) steps.index->tellClose(steps.told = share);
      return 0;
    };
    sqlite3_progress_handler(connection_.get(), kStepsPerCall, counted, &steps);
  }
  const int result = connection_.execute(kWordIndexUpkeep);
  sqlite3_progress_handler(connection_.get(), 0, nullptr, nullptr);
  if (result != SQLITE_OK) return engineCode(result);
  tellClose(kWordIndexWritten);
  const auto listsWritten = [this](int thousandths) {
    tellClose(kWordIndexWritten + (kWordListsWritten - kWordIndexWritten) * thousandths / 1000);
  };
  if (const int built = WordLists(connection_).build(listsWritten); built != code::kDone) return built;
  tellClose(kWordListsWritten);
  wordIndexPending_ = false;
  return code::kDone;
}

int Index::markDamaged(const QString& path) {
  const QString file = existingFile(path);
  SqliteConnection connection;
  if (file.isEmpty() || connection.open(file, false) != SQLITE_OK) return code::kCannotOpen;
  // The header alone: no other page is read or written.
  int result = connection.execute("BEGIN IMMEDIATE");
  if (result == SQLITE_OK) {
    qint64 version = 0;
    {
      auto read = connection.statement("PRAGMA user_version");
      result = read->step();
      if (result == SQLITE_ROW) version = read->columnInt(0);
    }
    if (result == SQLITE_ROW) {
      const QByteArray mark = "PRAGMA user_version = " + QByteArray::number(version | kDamagedMark);
      result = connection.execute(mark.constData());
    }
    if (result == SQLITE_OK) result = connection.execute("COMMIT");
    if (result != SQLITE_OK) connection.execute("ROLLBACK");  // when one is open; nothing stays
  }
  return result == SQLITE_OK ? code::kDone : engineCode(result);
}

int Index::open(const QString& path, bool readOnly, std::vector<int>* pending) {
  close();
  failure_ = {};
  markedDamaged_ = false;
  notAnIndex_ = false;
  writesInDoubt_ = false;
  // The open is the look for the file: the name as given first, the
  // folder's listing only when it is not there.
  const auto openAs = [this, readOnly](const QString& file) {
    return (readOnly ? connection_.openReadOnly(file) : connection_.open(file, false)) == SQLITE_OK;
  };
  bool opened = openAs(path);
  if (!opened) {
    const QString file = existingFile(path);
    opened = !file.isEmpty() && openAs(file);
  }
  if (!opened) return code::kCannotOpen;
  // The checks in one read transaction, the schema read in it too (a header
  // value needs no schema: it begins the transaction before the first
  // statement that does): on a share each transaction is several round
  // trips (SQLite's locks taken and given back, the look for a hot journal,
  // the change counter).
  // Another station holding the file past the wait answers code::kCannotLock:
  // the file may be sound, and nothing is known of it.
  if (const int begun = connection_.execute("BEGIN; PRAGMA schema_version"); begun != SQLITE_OK) {
    connection_.close();
    return engineCode(begun, true);
  }
  int result = code::kDone;
  bool pendingTableMissing = false;
  {
    auto check = connection_.statement(kSchemaCheck);
    const int stepped = check->step();
    if (stepped != SQLITE_ROW) {
      result = engineCode(stepped, true);
    } else if (check->columnInt(0) != kApplicationId || check->columnInt(1) != kSchemaObjects) {
      result = code::kCannotOpen;
      notAnIndex_ = true;
    } else {
      pendingTableMissing = check->columnInt(2) == 0;
      markedDamaged_ = (check->columnInt(3) & kDamagedMark) != 0;
    }
  }
  if (result == code::kDone) {
    const int present = WordLists(connection_).present();
    if (present < 0) result = present;
    wordLists_ = present == 1;
  }
  if (pending) {
    pending->clear();
    // A file without the notes' table has none.
    if (result == code::kDone && !pendingTableMissing) result = pendingEntries(*pending);
  }
  if (const int committed = connection_.execute("COMMIT"); committed != SQLITE_OK && result == code::kDone)
    result = engineCode(committed, true);
  // Now, with the schema just read: no more round trips for it.
  if (result == code::kDone && !readOnly && connection_.applyDurability() != SQLITE_OK)
    result = code::kCannotOpen;
  // A read-only file stays without it: it takes no changes either. Not made
  // (the file busy or refusing writes), the first change that notes an entry
  // in it fails on its own and is told as that change's failure.
  if (result == code::kDone && pendingTableMissing && !readOnly) (void)connection_.execute(kPendingTable);
  if (result != code::kDone) connection_.close();
  return result;
}

int Index::close() {
  return closeAs(false);
}

int Index::closeLeavingFile() {
  return closeAs(true);
}

int Index::closeAs(bool leaveFile) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  int result = code::kDone;
  const QString replacing = std::exchange(replacing_, QString());
  if (building_) {
    building_ = false;
    // A failed write may already have rolled the rebuild back.
    if (sqlite3_get_autocommit(connection_.get()) != 0) {
      result = code::kWrite;
    } else if ((result = completeWordIndex()) == code::kDone) {
      const int committed = connection_.execute("COMMIT");
      if (committed != SQLITE_OK) result = engineCode(committed);
    }
    if (result != code::kDone)
      failure_ = failureOf(xbase::FileStep::Write, replacing.isEmpty() ? replacing : buildingFile(replacing),
                           sqlite3_errcode(connection_.get()));
    // Synced before it takes the name: a file the share did not store whole never does.
    else
      result = settleWrites(result);
    (void)connection_.execute(kUsualCache);
  }
  wordIndexPending_ = false;
  wordLists_ = false;
  candidates_.clear();
  textHolds_.clear();
  nextCandidate_ = 0;
  notedKnown_ = false;
  if (leaveFile && result == code::kDone && replacing.isEmpty())
    connection_.closeKeepingFile();
  else
    connection_.close();
  result = settleClose(result);
  if (!replacing.isEmpty()) {
    const QString building = buildingFile(replacing);
    if (result == code::kDone) result = putInPlace(building, replacing);
    if (result != code::kDone) removeWithCompanions(building);
  }
  return result;
}

int Index::runChange(const QByteArray& sql, int number, const QString* text) {
  auto change = connection_.statement(sql);
  change->bind(1, number);
  if (text != nullptr) change->bind(2, foldCase(*text));
  const int result = change->step();
  if (result != SQLITE_DONE) return engineCode(result);
  return sqlite3_changes(connection_.get()) > 0 ? 1 : 0;
}

int Index::changeText(const QByteArray& sql, int number, const QString& text) {
  // The lists follow only while they hold every change before this one.
  WordLists lists(connection_);
  WordLists::Counts before;
  bool following = wordLists_ && !wordIndexPending_;
  if (following) {
    const int counted = lists.counts(before);
    if (counted != code::kDone) return counted;
    following = before.changes == before.followed;
  }
  std::optional<QString> old;
  if (following) {
    auto query = connection_.statement("SELECT text FROM entries WHERE number = ?1");
    query->bind(1, number);
    const int stepped = query->step();
    if (stepped == SQLITE_ROW)
      old = query->columnText(0);
    else if (stepped != SQLITE_DONE)
      return engineCode(stepped);
  }
  const int changed = runChange(sql, number, &text);
  if (changed < 0 || !following) return changed;
  WordLists::Counts after;
  int result = lists.counts(after);
  if (result == code::kDone && after.changes != before.changes) {
    result = lists.follow(number, old, foldCase(text));
    if (result == code::kDone) result = lists.markFollowed(after.changes);
  }
  return result == code::kDone ? changed : result;
}

int Index::runInTransaction(const std::function<int()>& change, bool waitForLock) {
  // Outside a rebuild the change takes the write lock before it reads, so two
  // writers queue on the busy timeout instead of deadlocking.
  const bool nested = sqlite3_get_autocommit(connection_.get()) == 0;
  // A change of its own tells its own failure (a rebuild's, the first).
  if (!nested) {
    failure_ = {};
    forgetFailedCall();
    writesInDoubt_ = false;
    (void)takeLateFailure();  // another connection's, closed before this change
  }
  if (!waitForLock) connection_.waitForLocks(false);
  const int begun = connection_.execute(nested ? "SAVEPOINT entry_change" : "BEGIN IMMEDIATE");
  // Had, the commit waits for readers as any change's does.
  if (!waitForLock) connection_.waitForLocks(true);
  if (begun != SQLITE_OK) return noteWriteFailure(engineCode(begun));
  int result = noteWriteFailure(change());
  if (nested) {
    if (result < 0) connection_.execute("ROLLBACK TO entry_change");
    connection_.execute("RELEASE entry_change");
  } else if (result < 0) {
    connection_.execute("ROLLBACK");
  } else if (const int committed = connection_.execute("COMMIT"); committed != SQLITE_OK) {
    result = noteWriteFailure(engineCode(committed));
    connection_.execute("ROLLBACK");
  }
  // A rollback writes the pages back: those too are synced.
  return nested ? result : settleWrites(result);
}

int Index::mergeStep() {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  // A rebuild's file is merged as it is made.
  if (building_) return 0;
  return runInTransaction(
      [&] {
        int merged = mergeLeaves("entry_words");
        if (merged >= 0 && wordLists_) {
          const int words = mergeLeaves("word_trigrams");
          merged = words < 0 ? words : std::max(merged, words);
        }
        return merged;
      },
      false);
}

int Index::mergeLeaves(const char* table) {
  const QByteArray name(table);
  // Merging inside the changes goes (every writer reads the setting from the file).
  bool merging = true;
  {
    auto setting = connection_.statement("SELECT v FROM " + name + "_config WHERE k = 'automerge'");
    const int read = setting->step();
    if (read != SQLITE_ROW && read != SQLITE_DONE) return engineCode(read);
    merging = read == SQLITE_DONE || setting->columnInt(0) != 0;
  }
  if (merging) {
    const QByteArray off = "INSERT INTO " + name + "(" + name + ", rank) VALUES ('automerge', 0)";
    if (const int result = connection_.execute(off.constData()); result != SQLITE_OK) return engineCode(result);
  }
  auto merge = connection_.statement("INSERT INTO " + name + "(" + name + ", rank) VALUES ('merge', ?1)");
  merge->bind(1, qint64{kMergeStepLeaves});
  const sqlite3_int64 before = sqlite3_total_changes64(connection_.get());
  if (const int result = merge->step(); result != SQLITE_DONE) return engineCode(result);
  // The command itself counts one change; a merge that did work, more.
  return sqlite3_total_changes64(connection_.get()) - before >= 2 ? 1 : 0;
}

int Index::settleWrites(int result) {
  const int synced = syncWrites(connection_.get());
  xbase::FileFailure late = takeLateFailure();
  if (synced == SQLITE_OK && late.step == xbase::FileStep::None) return result;
  writesInDoubt_ = true;
  if (result < 0) return result;  // failed already: its own failure is told
  if (late.step == xbase::FileStep::None)
    late = failureOf(xbase::FileStep::Sync, QString::fromUtf8(sqlite3_db_filename(connection_.get(), "main")),
                     synced);
  failure_ = late;
  return code::kWrite;
}

int Index::settleClose(int result) {
  const xbase::FileFailure late = takeLateFailure();
  if (late.step == xbase::FileStep::None) return result;
  writesInDoubt_ = true;
  if (result < 0) return result;
  failure_ = late;
  return code::kWrite;
}

int Index::noteWriteFailure(int result) {
  // A change whose journal could not be made answers code::kCannotOpen.
  if ((result == code::kWrite || result == code::kCannotOpen) && failure_.step == xbase::FileStep::None)
    failure_ = changeFailure(QString::fromUtf8(sqlite3_db_filename(connection_.get(), "main")),
                             sqlite3_extended_errcode(connection_.get()));
  return result;
}

int Index::entryExists(int number) {
  auto query = connection_.statement("SELECT 1 FROM entries WHERE number = ?1");
  query->bind(1, number);
  const int result = query->step();
  if (result == SQLITE_ROW) return 1;
  return result == SQLITE_DONE ? 0 : engineCode(result);
}

int Index::add(int number, const QString& text) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  if (number <= 0) return code::kEntryOutOfBounds;
  return runInTransaction([&] {
    int result = changeText(
        "INSERT INTO entries(number, text) VALUES (?1, ?2) ON CONFLICT(number) DO UPDATE SET text = "
        "excluded.text",
        number, text);
    if (result >= 0) result = runChange("DELETE FROM deleted_entries WHERE number = ?1", number);
    return result >= 0 ? number : result;
  });
}

int Index::addNext(const QString& text) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  return runInTransaction([&] {
    auto highest = connection_.statement("SELECT ifnull(max(number), 0) FROM entries");
    const int stepped = highest->step();
    if (stepped != SQLITE_ROW) return engineCode(stepped);
    return add(static_cast<int>(highest->columnInt(0)) + 1, text);
  });
}

int Index::replace(int number, const QString& text) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  return runInTransaction([&] {
    const int changed = changeText("UPDATE entries SET text = ?2 WHERE number = ?1", number, text);
    if (changed < 0) return changed;
    return changed == 1 ? int(code::kDone) : int(code::kEntryOutOfBounds);
  });
}

int Index::changeMark(const QByteArray& sql, int number, int codeWhenUnchanged) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  return runInTransaction([&] {
    const int exists = entryExists(number);
    if (exists <= 0) return exists < 0 ? exists : code::kEntryOutOfBounds;
    const int changed = runChange(sql, number);
    if (changed < 0) return changed;
    return changed == 1 ? code::kDone : codeWhenUnchanged;
  });
}

int Index::markDeleted(int number) {
  return changeMark("INSERT OR IGNORE INTO deleted_entries(number) VALUES (?1)", number,
                    code::kAlreadyDeleted);
}

int Index::undelete(int number) {
  return changeMark("DELETE FROM deleted_entries WHERE number = ?1", number, code::kNotDeleted);
}

int Index::isDeleted(int number) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  auto query = connection_.statement(
      "SELECT EXISTS (SELECT 1 FROM deleted_entries WHERE number = ?1)"
      " FROM entries WHERE number = ?1");
  query->bind(1, number);
  const int result = query->step();
  if (result == SQLITE_DONE) return code::kEntryOutOfBounds;
  if (result != SQLITE_ROW) return engineCode(result);
  return static_cast<int>(query->columnInt(0));
}

int Index::markPending(int number) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  if (number <= 0) return code::kEntryOutOfBounds;
  return runInTransaction([&] {
    const int result = runChange("INSERT OR IGNORE INTO pending_entries(number) VALUES (?1)", number);
    return result >= 0 ? code::kDone : result;
  });
}

int Index::dropPending(int number) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  return runInTransaction([&] { return dropNotes({number}); });
}

int Index::dropPending(const std::vector<Settled>& settled) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  if (settled.empty()) return code::kDone;
  return runInTransaction([&] { return dropSettledNotes(settled); });
}

int Index::dropSettledNotes(const std::vector<Settled>& settled) {
  for (const Settled& note : settled) {
    auto drop = connection_.statement(
        "DELETE FROM pending_entries WHERE number = ?1 AND EXISTS (SELECT 1 FROM entries WHERE number = ?1"
        " AND text = ?2 AND EXISTS (SELECT 1 FROM deleted_entries WHERE number = ?1) = ?3)");
    drop->bind(1, note.number);
    drop->bind(2, foldCase(note.text));
    drop->bind(3, qint64{note.deleted ? 1 : 0});
    if (const int result = drop->step(); result != SQLITE_DONE) return engineCode(result);
  }
  return code::kDone;
}

int Index::dropNotes(const std::vector<int>& numbers) {
  for (const int number : numbers)
    if (const int result = runChange("DELETE FROM pending_entries WHERE number = ?1", number); result < 0)
      return result;
  return code::kDone;
}

int Index::storeEntry(int number, const QString& text, bool deleted) {
  // An unchanged text leaves the word index alone.
  int result = changeText(
      "INSERT INTO entries(number, text) VALUES (?1, ?2) ON CONFLICT(number) DO UPDATE SET text = "
      "excluded.text WHERE text IS NOT excluded.text",
      number, text);
  if (result >= 0)
    result = runChange(deleted ? "INSERT OR IGNORE INTO deleted_entries(number) VALUES (?1)"
                               : "DELETE FROM deleted_entries WHERE number = ?1",
                       number);
  return result >= 0 ? int(code::kDone) : result;
}

int Index::storeAhead(int number, const QString& text, bool deleted, const std::vector<Settled>& settled,
                      Before& before) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  if (number <= 0) return code::kEntryOutOfBounds;
  before = {};
  return runInTransaction([&] {
    if (const int dropped = dropSettledNotes(settled); dropped < 0) return dropped;
    {
      auto query = connection_.statement(
          "SELECT e.text, EXISTS (SELECT 1 FROM deleted_entries WHERE number = ?1)"
          " FROM entries AS e WHERE e.number = ?1");
      query->bind(1, number);
      const int stepped = query->step();
      if (stepped == SQLITE_ROW) {
        before.existed = true;
        before.text = query->columnText(0);
        before.deleted = query->columnInt(1) != 0;
      } else if (stepped != SQLITE_DONE) {
        return engineCode(stepped);
      }
    }
    const int result = runChange("INSERT OR IGNORE INTO pending_entries(number) VALUES (?1)", number);
    return result >= 0 ? storeEntry(number, text, deleted) : result;
  });
}

int Index::putBack(int number, const Before& before) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  if (!before.existed) return code::kDone;
  return runInTransaction([&] { return storeEntry(number, before.text, before.deleted); });
}

int Index::pendingEntries(std::vector<int>& out) {
  out.clear();
  if (!connection_.isOpen()) return code::kInvalidHandle;
  auto query = connection_.statement("SELECT number FROM pending_entries ORDER BY number");
  int result;
  while ((result = query->step()) == SQLITE_ROW) out.push_back(static_cast<int>(query->columnInt(0)));
  return result == SQLITE_DONE ? code::kDone : engineCode(result);
}

int Index::store(int number, const QString& text, bool deleted) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  if (number <= 0) return code::kEntryOutOfBounds;
  return runInTransaction([&] {
    const int result = storeEntry(number, text, deleted);
    return result >= 0 ? dropNotes({number}) : result;
  });
}

int Index::holds(int number, const QString& text, bool deleted) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  auto query = connection_.statement(
      "SELECT text = ?2 AND EXISTS (SELECT 1 FROM deleted_entries WHERE number = ?1) = ?3"
      " FROM entries WHERE number = ?1");
  query->bind(1, number);
  query->bind(2, foldCase(text));
  query->bind(3, qint64{deleted ? 1 : 0});
  const int result = query->step();
  if (result == SQLITE_DONE) return 0;
  if (result != SQLITE_ROW) return engineCode(result);
  return static_cast<int>(query->columnInt(0));
}

int Index::setTarget(const QString& target) {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  candidates_.clear();
  textHolds_.clear();
  nextCandidate_ = 0;
  notedKnown_ = false;
  const int ready = completeWordIndex();
  if (ready != code::kDone) return ready;
  // Every read of the search comes from one state of the file (no change
  // lands between the lists' state and the lists read) and pays the file's
  // lock and change check once.
  const bool ownTransaction = sqlite3_get_autocommit(connection_.get()) != 0;
  if (ownTransaction) {
    const int begun = connection_.execute("BEGIN");
    if (begun != SQLITE_OK) return engineCode(begun);
  }
  const int result = searchTarget(target);
  notedKnown_ = result == code::kDone && pendingEntries(notedAtTarget_) == code::kDone;
  if (ownTransaction) connection_.execute("COMMIT");
  return result;
}

bool Index::notedAtTarget(std::vector<int>& out) const {
  if (!notedKnown_) return false;
  out = notedAtTarget_;
  return true;
}

int Index::searchTarget(const QString& target) {
  {
    auto any = connection_.statement("SELECT EXISTS (SELECT 1 FROM entries)");
    const int stepped = any->step();
    if (stepped != SQLITE_ROW) return engineCode(stepped);
    if (any->columnInt(0) == 0) return code::kSetupOnEmptyIndex;
  }

  if (wordLists_) {
    int answered = WordLists(connection_).inStep();
    if (answered == 1) answered = searchWordLists(searchWords(foldCase(target)));
    if (answered < 0) {
      candidates_.clear();
      textHolds_.clear();
      return answered;
    }
    if (answered == 1) return code::kDone;
  }

  QStringList indexedTrigrams;
  QStringList shortWords;
  // Words of more than one trigram: their trigrams may lie apart in a text.
  QStringList longWords;
  for (const QString& word : searchWords(foldCase(target))) {
    const int length = characterCount(word);
    if (length >= kIndexedWordLength) {
      for (const QString& trigram : coveringTrigrams(word)) {
        if (!indexedTrigrams.contains(trigram)) indexedTrigrams.append(trigram);
      }
      if (length > kIndexedWordLength && !longWords.contains(word)) longWords.append(word);
    } else {
      shortWords.append(word);
    }
  }
  // The statement's text depends only on how many words there are of each
  // kind; the words themselves are bound. The second column tells whether
  // the stored text holds the long words as well; a text that does not is
  // a candidate all the same (its record may say otherwise).
  auto instr = [](int parameter) {
    return QByteArray("instr(e.text, ?") + QByteArray::number(parameter) + ") > 0";
  };
  const int firstShort = indexedTrigrams.isEmpty() ? 1 : 2;
  const int firstLong = firstShort + static_cast<int>(shortWords.size());
  QByteArray holds = "1";
  for (int i = 0; i < longWords.size(); ++i) holds += " AND " + instr(firstLong + i);
  const bool joined = indexedTrigrams.isEmpty() || !shortWords.isEmpty() || !longWords.isEmpty();
  QByteArray sql = indexedTrigrams.isEmpty()
                       ? QByteArray("SELECT e.number, " + holds + " FROM entries AS e WHERE 1")
                       : QByteArray("SELECT entry_words.rowid, " + holds + " FROM entry_words")
                             .append(joined ? " JOIN entries AS e ON e.number = entry_words.rowid" : "")
                             .append(" WHERE entry_words MATCH ?1");
  for (int i = 0; i < shortWords.size(); ++i) sql += " AND " + instr(firstShort + i);
  sql += " AND +" + QByteArray(indexedTrigrams.isEmpty() ? "e.number" : "entry_words.rowid") +
         " NOT IN (SELECT number FROM deleted_entries) ORDER BY 1";

  auto query = connection_.statement(sql);
  if (!indexedTrigrams.isEmpty()) {
    query->bind(1, trigramQuery(indexedTrigrams));
  }
  for (int i = 0; i < shortWords.size(); ++i) query->bind(firstShort + i, shortWords.at(i));
  for (int i = 0; i < longWords.size(); ++i) query->bind(firstLong + i, longWords.at(i));
  int result;
  while ((result = query->step()) == SQLITE_ROW) {
    candidates_.push_back(static_cast<int>(query->columnInt(0)));
    textHolds_.push_back(query->columnInt(1) != 0);
  }
  if (result != SQLITE_DONE) {
    candidates_.clear();
    textHolds_.clear();
    return engineCode(result);
  }
  return code::kDone;
}

int Index::searchWordLists(const QStringList& words) {
  WordLists lists(connection_);
  // Pieces looked up in the lists: the runs of word characters of three or
  // more in each word. A word that is not one such run as a whole is
  // checked on the texts of the entries its pieces let through.
  QStringList pieces;
  QStringList checked;
  for (const QString& word : words) {
    const QStringList runs = listedWords(word);
    for (const QString& run : runs)
      if (characterCount(run) >= kIndexedWordLength && !pieces.contains(run)) pieces.append(run);
    const bool whole = runs.size() == 1 && runs.first() == word && characterCount(word) >= kIndexedWordLength;
    if (!whole && !checked.contains(word)) checked.append(word);
  }
  if (pieces.isEmpty()) return 0;
  // The piece of the fewest words first; one of many words after others
  // is cheaper checked on the few texts they found.
  std::vector<std::pair<std::int64_t, QString>> ordered;
  for (const QString& piece : pieces) {
    std::int64_t estimate = 0;
    if (const int result = lists.wordsEstimate(coveringTrigrams(piece), estimate); result != code::kDone)
      return result;
    if (estimate == 0) return 1;  // no listed word holds it: no entry does
    ordered.emplace_back(estimate, piece);
  }
  std::sort(ordered.begin(), ordered.end());
  int highest = 0;
  {
    auto query = connection_.statement("SELECT ifnull(max(number), 0) FROM entries");
    const int stepped = query->step();
    if (stepped != SQLITE_ROW) return engineCode(stepped);
    highest = static_cast<int>(query->columnInt(0));
  }
  std::optional<EntrySet> found;
  for (const auto& [estimate, piece] : ordered) {
    if (found &&
        estimate > std::max<std::int64_t>(kListedWordsAtLeast, static_cast<std::int64_t>(found->count()))) {
      checked.append(piece);
      continue;
    }
    EntrySet holding(highest);
    if (const int result = lists.addEntriesHolding(piece, holding); result != code::kDone) return result;
    if (found)
      found->intersect(holding);
    else
      found.emplace(std::move(holding));
  }
  {
    auto deleted = connection_.statement("SELECT number FROM deleted_entries");
    int stepped;
    while ((stepped = deleted->step()) == SQLITE_ROW) found->erase(static_cast<int>(deleted->columnInt(0)));
    if (stepped != SQLITE_DONE) return engineCode(stepped);
  }
  std::vector<int> members = found->members();
  if (!checked.isEmpty()) {
    auto text = connection_.statement("SELECT text FROM entries WHERE number = ?1");
    std::vector<int> kept;
    for (const int number : members) {
      text->bind(1, number);
      const int stepped = text->step();
      if (stepped == SQLITE_ROW && containsAllWords(text->columnText(0), checked)) kept.push_back(number);
      text->reset();
      if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) return engineCode(stepped);
    }
    members = std::move(kept);
  }
  candidates_ = std::move(members);
  textHolds_.assign(candidates_.size(), true);
  return 1;
}

int Index::nextHit() {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  return nextCandidate_ < candidates_.size() ? candidates_[nextCandidate_++] : 0;
}

bool Index::hitTextHoldsWords() const {
  return nextCandidate_ > 0 && nextCandidate_ <= textHolds_.size() && textHolds_[nextCandidate_ - 1];
}

int Index::entryCount() {
  if (!connection_.isOpen()) return code::kInvalidHandle;
  auto query = connection_.statement("SELECT count(*) FROM entries");
  const int result = query->step();
  return result == SQLITE_ROW ? static_cast<int>(query->columnInt(0)) : engineCode(result);
}

int Index::verify(const QString& source, const QString& target) {
  return containsAllWords(foldCase(source), searchWords(foldCase(target))) ? 1 : 0;
}

QString Index::version() {
  return QStringLiteral("OrlixDoc full-text engine 1.0 (SQLite FTS5 %1)")
      .arg(QLatin1String(sqlite3_libversion()));
}

}  // namespace fulltext
