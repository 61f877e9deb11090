#include "platform/fulltext/index.h"
#include "platform/fulltext/result_code.h"
#include "platform/fulltext/share_files.h"
#include "platform/fulltext/words.h"

#include "platform/xbase/checkpoint.h"
#include "support/late_failure.h"
#include "support/office_user.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <vector>

using namespace fulltext;

namespace {

std::vector<int> hits(Index& index, const QString& target) {
  std::vector<int> found;
  if (index.setTarget(target) != code::kDone) return {-1};
  while (const int hit = index.nextHit()) found.push_back(hit);
  return found;
}

// SQLite's own check of a file, opened without the program's layer.
std::string integrityCheck(const QString& path) {
  sqlite3* db = nullptr;
  std::string answer = "not opened";
  if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    answer = "not checked";
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW)
      answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    sqlite3_finalize(check);
  }
  sqlite3_close(db);
  return answer;
}

// A writer of `file` that dies in the middle of a change, its connection
// set as the program sets it (no wait for the disc), with a few pages in
// memory: the change spills to the database file before any commit, as a
// long change does.
void killWriterInTheMiddleOfAChange(const QString& file) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SqliteConnection writer;
    const bool begun =
        writer.open(file, false) == SQLITE_OK && writer.applyDurability() == SQLITE_OK &&
        writer.execute("PRAGMA cache_size = 4") == SQLITE_OK &&
        writer.execute("BEGIN IMMEDIATE") == SQLITE_OK &&
        writer.execute("UPDATE entries SET text = 'preventivo bianchi ' || number") == SQLITE_OK;
    _exit(begun ? 0 : 1);  // killed: no commit, no rollback; its locks go with it
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class IndexTest : public ::testing::Test {
 protected:
  QString path() const { return folder.filePath("Document.IA"); }
  // Creates the index with the texts as entries 1, 2, ... and keeps it open.
  void build(const QStringList& texts) {
    ASSERT_EQ(index.create(path()), code::kDone);
    for (int i = 0; i < texts.size(); ++i) ASSERT_EQ(index.add(i + 1, texts.at(i)), i + 1);
    ASSERT_EQ(index.close(), code::kDone);
    ASSERT_EQ(index.open(path()), code::kDone);
  }
  QTemporaryDir folder;
  Index index;
};

TEST_F(IndexTest, EntriesAreNumberedLikeTheirRecordsWhateverTheOrderOfAdding) {
  ASSERT_EQ(index.create(path()), code::kDone);
  EXPECT_EQ(index.add(7, "fattura Rossi"), 7);
  EXPECT_EQ(index.add(3, "fattura Bianchi"), 3);
  EXPECT_EQ(index.addNext("fattura Verdi"), 8);
  EXPECT_EQ(index.add(0, "nothing"), code::kEntryOutOfBounds);
  EXPECT_EQ(index.entryCount(), 3);
  EXPECT_EQ(hits(index, "fattura"), (std::vector<int>{3, 7, 8}));
  EXPECT_EQ(hits(index, "rossi"), (std::vector<int>{7}));
  // Adding at a number that has an entry replaces it and clears its mark.
  EXPECT_EQ(index.markDeleted(7), code::kDone);
  EXPECT_EQ(index.add(7, "contratto Neri"), 7);
  EXPECT_EQ(hits(index, "neri"), (std::vector<int>{7}));
  EXPECT_EQ(hits(index, "rossi"), (std::vector<int>{}));
  EXPECT_EQ(index.close(), code::kDone);
  EXPECT_EQ(index.close(), code::kInvalidHandle);
}

TEST_F(IndexTest, DeletedEntriesKeepTheirPlaceAndAreLeftOutOfSearches) {
  build({"lettera Comune di Milano", "lettera Comune di Torino", "lettera Regione"});
  EXPECT_EQ(index.isDeleted(2), 0);
  EXPECT_EQ(index.markDeleted(2), code::kDone);
  EXPECT_EQ(index.markDeleted(2), code::kAlreadyDeleted);
  EXPECT_EQ(index.isDeleted(2), 1);
  EXPECT_EQ(hits(index, "comune"), (std::vector<int>{1}));
  EXPECT_EQ(hits(index, "di"), (std::vector<int>{1}));
  EXPECT_EQ(index.entryCount(), 3);
  // A deleted entry still takes a new text, and shows it once undeleted.
  EXPECT_EQ(index.replace(2, "lettera Comune di Genova"), code::kDone);
  EXPECT_EQ(hits(index, "genova"), (std::vector<int>{}));
  EXPECT_EQ(index.undelete(2), code::kDone);
  EXPECT_EQ(index.undelete(2), code::kNotDeleted);
  EXPECT_EQ(hits(index, "genova"), (std::vector<int>{2}));
  EXPECT_EQ(hits(index, "torino"), (std::vector<int>{}));
  for (const int number : {0, 4, 99}) {
    EXPECT_EQ(index.isDeleted(number), code::kEntryOutOfBounds);
    EXPECT_EQ(index.markDeleted(number), code::kEntryOutOfBounds);
    EXPECT_EQ(index.undelete(number), code::kEntryOutOfBounds);
    EXPECT_EQ(index.replace(number, "x"), code::kEntryOutOfBounds);
  }
}

TEST_F(IndexTest, WordSearchCases) {
  build({
      /*1*/ "Fattura n. 12 ditta Rossi~20230115",
      /*2*/ "Contratto di locazione~Rossi Mario",
      /*3*/ "PERCHÉ la città è qui~Niccolò",
      /*4*/ "Verbale \"assemblea\" soci*~AND NEAR(x) OR y",
      /*5*/ "straße ~ Ölfass",
      /*6*/ "prefatturazione",
      /*7*/ "ab cd~de",
  });
  struct Case {
    const char* target;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"fattura  rossi", {1}},     // two blanks between words
      {"  fattura rossi  ", {1}},  // blanks at either end
      {"fattura", {1, 6}},         // a word inside a longer word
      {"n. 12", {1}},              // two-letter words only
      {"di rossi", {1, 2}},        // a short word, also inside "ditta"
      {"ab de", {7}},              // short words across separators
      {"perché città", {3}},       // accented words, any case
      {"NICCOLÒ", {3}},
      {"STRASSE", {5}},  // folds like the record check does
      {"ölfass", {5}},
      {"20230115", {1}},       // a date only
      {"\"assemblea\"", {4}},  // query syntax is searched as characters
      {"soci*", {4}},
      {"AND", {4}},
      {"NEAR(x)", {4}},
      {"OR y", {4}},
      {"\"", {4}},
      {"*", {4}},
      {"~and", {4}},
      {"rossi mario verdi", {}},
      {"zzz", {}},
      {"", {1, 2, 3, 4, 5, 6, 7}},  // no words: every entry is a candidate
  };
  for (const Case& c : cases) EXPECT_EQ(hits(index, QString::fromUtf8(c.target)), c.expected) << c.target;
}

// Whatever the texts and words, the index answers every entry that the
// check of a candidate accepts, and says of each candidate exactly whether
// its stored text passes that check.
TEST_F(IndexTest, CandidatesHoldEveryTrueMatch) {
  const QStringList pieces = {"a", "À",  "é", "E", "ß",  "SS", "s", "~",
                              " ", "\"", "*", "(", "ab", "Òr", "😀", "x"};
  QRandomGenerator random(42);
  auto randomText = [&](int maxPieces) {
    QString text;
    const int count = static_cast<int>(random.bounded(maxPieces + 1));
    for (int i = 0; i < count; ++i) text += pieces.at(static_cast<int>(random.bounded(pieces.size())));
    return text;
  };
  QStringList texts;
  for (int i = 0; i < 300; ++i) texts.append(randomText(12));
  build(texts);
  for (int q = 0; q < 300; ++q) {
    const QString target = randomText(5);
    const QStringList words = searchWords(foldCase(target));
    std::set<int> candidates;
    ASSERT_EQ(index.setTarget(target), code::kDone);
    while (const int hit = index.nextHit()) {
      candidates.insert(hit);
      EXPECT_EQ(index.hitTextHoldsWords(), containsAllWords(foldCase(texts.at(hit - 1)), words))
          << target.toStdString() << " / " << texts.at(hit - 1).toStdString();
    }
    for (int i = 0; i < texts.size(); ++i) {
      if (containsAllWords(foldCase(texts.at(i)), words)) {
        EXPECT_TRUE(candidates.count(i + 1)) << target.toStdString() << " / " << texts.at(i).toStdString();
      }
    }
  }
}

// The entries a search answers as holding the words (hitTextHoldsWords),
// and how many other candidates it gave.
std::pair<std::vector<int>, int> answered(Index& index, const QString& target) {
  std::pair<std::vector<int>, int> result;
  if (index.setTarget(target) != code::kDone) return {{-1}, 0};
  while (const int hit = index.nextHit()) {
    if (index.hitTextHoldsWords())
      result.first.push_back(hit);
    else
      ++result.second;
  }
  return result;
}

// Whether the file's word lists hold every change of its entries' texts.
bool listsInStep(const QString& path) {
  sqlite3* db = nullptr;
  bool inStep = false;
  if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT changes = followed FROM word_lists_state", -1, &query, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW)
      inStep = sqlite3_column_int(query, 0) != 0;
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return inStep;
}

void runSql(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Entries changed every way a writer changes them, by this program and by
// one that knows nothing of the word lists, in a file made with the lists
// and in one made before them: every search answers exactly the entries
// whose text holds the words, and the lists answer it alone, with no other
// candidate, while they have followed every change.
TEST_F(IndexTest, SearchesStayExactWhateverChangedTheEntries) {
  const QStringList pieces = {"fattura", "FATTURAZIONE", "rossi", "già", "GIÀ", "città", "scan_000777.pdf",
                              "000777",  "pdf",          "ß",     "ss",  " ",   "~",     "-",
                              "ab",      "😀x",           "Perché"};
  const QStringList targets = {"fattura",    "fattura rossi", "già città", "SCAN_000777", "000777 pdf", "pdf",
                               "ab fattura", "strasse",       "~rossi",    "perché x",    "città-già",  "😀x",
                               "zzz rossi"};
  QRandomGenerator random(7);
  auto randomText = [&] {
    QString text;
    for (int i = 0, count = int(random.bounded(8u)); i < count; ++i)
      text += pieces.at(int(random.bounded(quint32(pieces.size()))));
    return text;
  };
  struct Model {
    QString text;
    bool deleted = false;
  };
  std::map<int, Model> model;
  auto checkSearches = [&](const char* when, bool listsAnswer) {
    for (const QString& target : targets) {
      std::vector<int> expected;
      for (const auto& [number, entry] : model)
        if (!entry.deleted && containsAllWords(foldCase(entry.text), searchWords(foldCase(target))))
          expected.push_back(number);
      const auto [holding, others] = answered(index, target);
      EXPECT_EQ(holding, expected) << when << ": " << target.toStdString();
      if (listsAnswer) {
        EXPECT_EQ(others, 0) << when << ": " << target.toStdString();
      }
    }
  };
  // Changes through the index, each kind in turn, on random entries.
  auto changeEntries = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      const int number = 1 + int(random.bounded(40u));
      const QString text = randomText();
      switch (i % 7) {
        case 0:
          ASSERT_EQ(index.add(number, text), number);
          model[number] = {text, false};
          break;
        case 1:
          if (model.count(number) && index.replace(number, text) == code::kDone) model[number].text = text;
          break;
        case 2: {
          const bool deleted = random.bounded(2u) == 0;
          ASSERT_EQ(index.store(number, text, deleted), code::kDone);
          model[number] = {text, deleted};
          break;
        }
        case 3:
          if (model.count(number) && index.markDeleted(number) == code::kDone) model[number].deleted = true;
          break;
        case 5:
        case 6: {
          // Stored ahead of a record's change; every other one put back.
          const bool deleted = random.bounded(2u) == 0;
          Index::Before before;
          std::vector<Index::Settled> settled;
          for (const int other : {number, number + 1})
            if (model.count(other)) settled.push_back({other, model[other].text, model[other].deleted});
          ASSERT_EQ(index.storeAhead(number, text, deleted, settled, before), code::kDone);
          if (i % 7 == 6 && before.existed) {
            ASSERT_EQ(index.putBack(number, before), code::kDone);
            ASSERT_EQ(before.text, foldCase(model[number].text));
          } else {
            model[number] = {text, deleted};
          }
          ASSERT_EQ(index.dropPending({number}), code::kDone);
          break;
        }
        default:
          if (model.count(number) && index.undelete(number) == code::kDone) model[number].deleted = false;
      }
    }
  };
  // A change made past the lists, as an older program makes it.
  auto changePastTheLists = [&](int number) {
    const QString text = QStringLiteral("fattura rossi scan_000777.pdf");
    index.close();
    runSql(path(), QStringLiteral("UPDATE entries SET text = '%1' WHERE number = %2")
                       .arg(foldCase(text))
                       .arg(number)
                       .toUtf8()
                       .constData());
    ASSERT_EQ(index.open(path()), code::kDone);
    model[number].text = text;
  };
  auto rebuild = [&] {
    ASSERT_EQ(index.create(path()), code::kDone);
    for (const auto& [number, entry] : model) {
      ASSERT_EQ(index.add(number, entry.text), number);
      if (entry.deleted) {
        ASSERT_EQ(index.markDeleted(number), code::kDone);
      }
    }
    ASSERT_EQ(index.close(), code::kDone);
    ASSERT_EQ(index.open(path()), code::kDone);
  };

  QStringList texts;
  for (int i = 0; i < 30; ++i) texts.append(randomText());
  build(texts);
  for (int i = 0; i < texts.size(); ++i) model[i + 1] = {texts.at(i), false};
  checkSearches("built", true);
  changeEntries(120);
  ASSERT_TRUE(listsInStep(path()));
  checkSearches("changed through the index", true);

  changePastTheLists(model.begin()->first);
  EXPECT_FALSE(listsInStep(path()));
  checkSearches("changed past the lists", false);
  changeEntries(40);
  EXPECT_FALSE(listsInStep(path()));
  checkSearches("changed through the index after", false);
  rebuild();
  EXPECT_TRUE(listsInStep(path()));
  checkSearches("rebuilt", true);

  // A file made before the word lists: searched and changed all the same,
  // and given its lists by the next rebuild.
  index.close();
  runSql(path(),
         "DROP TRIGGER entries_counted_in; DROP TRIGGER entries_counted_change;"
         " DROP TRIGGER entries_counted_out; DROP TABLE word_trigram_counts; DROP TABLE word_trigrams;"
         " DROP TABLE word_entries; DROP TABLE words; DROP TABLE word_lists_state; PRAGMA user_version = 1");
  ASSERT_EQ(index.open(path()), code::kDone);
  checkSearches("a file without lists", false);
  changeEntries(40);
  checkSearches("a file without lists, changed", false);
  rebuild();
  EXPECT_TRUE(listsInStep(path()));
  checkSearches("a file without lists, rebuilt", true);
}

// A change stored ahead of its record: the entry and the note in one
// transaction, the settled notes dropped with it; put back, the entry holds
// what it held and the note stays for an opener.
TEST_F(IndexTest, AChangeStoredAheadKeepsItsNoteUntilDroppedAndIsPutBackWhole) {
  build({"fattura rossi", "contratto bianchi"});
  const auto noted = [&] {
    std::vector<int> numbers;
    EXPECT_EQ(index.pendingEntries(numbers), code::kDone);
    return numbers;
  };
  Index::Before before;
  ASSERT_EQ(index.storeAhead(1, "fattura verdi", false, {}, before), code::kDone);
  EXPECT_TRUE(before.existed);
  EXPECT_EQ(before.text, foldCase("fattura rossi"));
  EXPECT_EQ(noted(), std::vector<int>{1});
  EXPECT_EQ(index.holds(1, "fattura verdi", false), 1);
  EXPECT_EQ(hits(index, "verdi"), std::vector<int>{1});

  ASSERT_EQ(index.putBack(1, before), code::kDone);
  EXPECT_EQ(index.holds(1, "fattura rossi", false), 1);
  EXPECT_EQ(hits(index, "verdi"), std::vector<int>{});
  EXPECT_EQ(noted(), std::vector<int>{1});

  // A settled note whose entry holds another text than its writer stored
  // (another writer's change stored since) stays; one that holds it goes
  // with the next change. A new entry is made deleted.
  ASSERT_EQ(index.storeAhead(3, "verbale neri", true, {{1, "fattura verdi", false}}, before), code::kDone);
  EXPECT_FALSE(before.existed);
  EXPECT_EQ(noted(), (std::vector<int>{1, 3}));
  EXPECT_EQ(index.isDeleted(3), 1);
  ASSERT_EQ(index.dropPending({{1, "fattura rossi", true}}), code::kDone);
  EXPECT_EQ(noted(), (std::vector<int>{1, 3}));
  ASSERT_EQ(index.dropPending({{1, "Fattura Rossi", false}, {3, "verbale neri", true}}), code::kDone);
  EXPECT_EQ(noted(), std::vector<int>{});
  EXPECT_EQ(hits(index, "neri"), std::vector<int>{});
}

TEST_F(IndexTest, SetupOnAnEmptyIndexIsRefused) {
  ASSERT_EQ(index.create(path()), code::kDone);
  EXPECT_EQ(index.setTarget("x"), code::kSetupOnEmptyIndex);
  EXPECT_EQ(index.nextHit(), 0);
}

// A rebuild whose new file the folder refuses (another user of the office,
// who may not write there) tells the refusal as the failing call met it,
// with the step and the file: the system's layer tries the file again
// read-only, and that second call's "No such file or directory" is not the
// reason.
TEST_F(IndexTest, ARebuildRefusedByItsFolderTellsTheRefusalOfTheFailingCall) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "needs root for another user";
  const QString closed = folder.path() + QStringLiteral("/closed");
  ASSERT_TRUE(QDir().mkpath(closed));
  ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
  const QString path = closed + QStringLiteral("/Document.IA");
  const int code = testsupport::runAsOfficeUser(testsupport::kUserA, [&] {
    Index refused;
    if (refused.create(path) == code::kDone) return 1;
    if (refused.failureReason() != QString::fromLocal8Bit(std::strerror(EACCES))) {
      std::fprintf(stderr, "told: %s\n", refused.failureReason().toLocal8Bit().constData());
      return 2;
    }
    const xbase::FileFailure& failure = refused.failure();
    if (failure.step != xbase::FileStep::Create || failure.error != EACCES) return 3;
    return failure.path.startsWith(path) ? 0 : 4;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(IndexTest, CreateReplacesAnExistingIndex) {
  build({"vecchio testo", "altro"});
  Index reader;
  ASSERT_EQ(reader.open(path()), code::kDone);
  ASSERT_EQ(index.close(), code::kDone);
  ASSERT_EQ(index.create(path()), code::kDone);
  ASSERT_EQ(index.add(1, "nuovo testo"), 1);
  // Until the rebuild is closed, other openers keep the old index, whole.
  EXPECT_EQ(hits(reader, "vecchio"), (std::vector<int>{1}));
  Index another;
  ASSERT_EQ(another.open(path()), code::kDone);
  EXPECT_EQ(another.entryCount(), 2);
  another.close();
  ASSERT_EQ(index.close(), code::kDone);
  // Then the new one stands under the name, alone; an opener that kept the
  // old one open sees it replaced and opens it anew.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(path()).fileName()});
  EXPECT_FALSE(reader.fileInPlace());
  ASSERT_EQ(reader.open(path()), code::kDone);
  EXPECT_EQ(hits(reader, "vecchio"), (std::vector<int>{}));
  EXPECT_EQ(hits(reader, "testo"), (std::vector<int>{1}));
  EXPECT_EQ(reader.entryCount(), 1);
}

// A rebuild cut short (its process killed before the commit) leaves the old
// index as it was, with no journal to play back, and its own file, which
// the next rebuild erases before it writes.
TEST_F(IndexTest, ARebuildKilledBeforeItsCommitLeavesTheOldIndexAsItWas) {
  build({"vecchio testo", "altro"});
  ASSERT_EQ(index.close(), code::kDone);
  const QByteArray before = testsupport::readFile(path());
  const pid_t child = ::fork();
  if (child == 0) {
    Index rebuild;
    if (rebuild.create(path()) != code::kDone) ::_exit(2);
    for (int n = 1; n <= 2000; ++n) (void)rebuild.add(n, QStringLiteral("nuovo %1").arg(n));
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(testsupport::readFile(path()), before);
  EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-journal")));
  Index reader;
  ASSERT_EQ(reader.open(path()), code::kDone);
  EXPECT_EQ(hits(reader, "vecchio"), (std::vector<int>{1}));
  reader.close();

  ASSERT_EQ(index.create(path()), code::kDone);
  ASSERT_EQ(index.add(1, "nuovo testo"), 1);
  ASSERT_EQ(index.close(), code::kDone);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(path()).fileName()});
}

// A share that takes every write and tells a full disc or an I/O error only
// at the sync or the close of the index or its journal: a change, and a
// rebuild's close, each failing so at one point after another, are not
// done: the failing file and the error are told, the writes are in doubt;
// a rebuild's file never takes the name, the old index staying as it was.
// Every point where the share confirms writes is met: the index's sync
// after each change and the rebuild's file's sync; the closes of the
// change's journal, of the rebuild's file and of the index written through.
TEST_F(IndexTest, AFailureToldAtTheSyncOrTheCloseIsTheChangesOrTheRebuildsFailure) {
  for (const testsupport::LateCall& c : testsupport::kLateCalls) {
    QStringList failedFiles;
    for (int at = 1; at < 20; ++at) {
      SCOPED_TRACE(testing::Message() << c.call << " " << std::strerror(c.error) << " at " << at);
      build({"vecchio testo", "altro"});
      testsupport::gLateFailure = {c.call, c.error, at, path(), 0, {}};
      xbase::setFileCallFailure(testsupport::failLate);
      const int stored = index.store(1, "nuovo testo", false);
      const bool storedInDoubt = index.writesInDoubt();
      const xbase::FileFailure storedFailure = index.failure();
      const int closed = index.close();
      const bool closedInDoubt = index.writesInDoubt();
      const xbase::FileFailure closedFailure = index.failure();
      Index rebuild;
      const int created = rebuild.create(path());
      const int added = rebuild.add(1, "rifatto");
      const int rebuilt = rebuild.close();
      xbase::setFileCallFailure(nullptr);
      ASSERT_EQ(created, code::kDone);
      ASSERT_EQ(added, 1);
      const QString failed = testsupport::gLateFailure.failed;
      if (failed.isEmpty()) {
        EXPECT_EQ(stored, code::kDone);
        EXPECT_EQ(closed, code::kDone);
        EXPECT_EQ(rebuilt, code::kDone);
        EXPECT_FALSE(storedInDoubt || closedInDoubt || rebuild.writesInDoubt());
        break;
      }
      failedFiles << QFileInfo(failed).fileName();
      // The one call that failed is told by the step it stood for.
      const int failures = (stored != code::kDone) + (closed != code::kDone) + (rebuilt != code::kDone);
      EXPECT_EQ(failures, 1);
      const xbase::FileFailure& told =
          stored != code::kDone ? storedFailure : closed != code::kDone ? closedFailure : rebuild.failure();
      const int answered = stored != code::kDone ? stored : closed != code::kDone ? closed : rebuilt;
      EXPECT_EQ(answered, code::kWrite);
      EXPECT_EQ(told.path, failed);
      EXPECT_EQ(told.error, c.error);
      EXPECT_EQ(told.step, std::string_view(c.call) == "file: synced" ? xbase::FileStep::Sync
                                                                       : xbase::FileStep::Write);
      EXPECT_TRUE(stored == code::kDone || storedInDoubt);
      EXPECT_TRUE(closed == code::kDone || closedInDoubt);
      if (rebuilt != code::kDone) {
        EXPECT_TRUE(rebuild.writesInDoubt());
        // The rebuild's file is gone; the old index stands as it was left.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(path()).fileName()});
        ASSERT_EQ(index.open(path()), code::kDone);
        EXPECT_EQ(hits(index, "rifatto"), (std::vector<int>{}));
        EXPECT_EQ(hits(index, "altro"), (std::vector<int>{2}));
        index.close();
      } else {
        ASSERT_EQ(index.open(path()), code::kDone);
        EXPECT_EQ(hits(index, "rifatto"), (std::vector<int>{1}));
        index.close();
      }
      if (HasFailure()) return;
    }
    failedFiles.removeDuplicates();
    const QStringList expected = std::string_view(c.call) == "file: synced"
                                     ? QStringList{"Document.IA", "Document.IA.new"}
                                     : QStringList{"Document.IA-journal", "Document.IA", "Document.IA.new"};
    EXPECT_EQ(failedFiles, expected) << c.call << " " << std::strerror(c.error);
  }
}

TEST_F(IndexTest, MissingDamagedOrForeignFilesDoNotOpenAndARebuildRestoresThem) {
  // Make a real index and damage it past its header.
  build({"uno", "due"});
  index.close();
  QByteArray damaged = testsupport::readFile(path());
  ASSERT_GT(damaged.size(), 4096);
  for (qsizetype i = 100; i < damaged.size(); ++i) damaged[i] = static_cast<char>(i * 7);

  sqlite3* foreignDb = nullptr;
  const QString foreignPath = folder.filePath("foreign.db");
  ASSERT_EQ(sqlite3_open(foreignPath.toUtf8().constData(), &foreignDb), SQLITE_OK);
  sqlite3_exec(foreignDb, "CREATE TABLE entries(x); INSERT INTO entries VALUES (1)", nullptr, nullptr,
               nullptr);
  sqlite3_close(foreignDb);

  const std::pair<const char*, QByteArray> files[] = {
      {"garbage", QByteArray(5000, 'x')},
      {"empty", QByteArray()},
      {"damaged", damaged},
      {"foreign SQLite", testsupport::readFile(foreignPath)},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(testsupport::writeFile(path(), bytes));
    Index opened;
    EXPECT_EQ(opened.open(path()), code::kCannotOpen);
    EXPECT_FALSE(opened.isOpen());
    ASSERT_EQ(index.create(path()), code::kDone);
    ASSERT_EQ(index.add(1, "ripristinato"), 1);
    ASSERT_EQ(index.close(), code::kDone);
    ASSERT_EQ(opened.open(path()), code::kDone);
    EXPECT_EQ(hits(opened, "ripristinato"), (std::vector<int>{1}));
  }
  QFile::remove(path());
  EXPECT_EQ(index.open(path()), code::kCannotOpen);
}

// The notes of changes in progress read by the open, in its transaction:
// the numbers a read of them afterwards gives, none for a file without them.
TEST_F(IndexTest, OpenReadsTheNotesInProgressWhenAsked) {
  build({QStringLiteral("uno"), QStringLiteral("due"), QStringLiteral("tre")});
  {
    Index writer;
    ASSERT_EQ(writer.open(path()), code::kDone);
    ASSERT_EQ(writer.markPending(3), code::kDone);
    ASSERT_EQ(writer.markPending(1), code::kDone);
  }
  Index opened;
  std::vector<int> noted{99};
  ASSERT_EQ(opened.open(path(), false, &noted), code::kDone);
  EXPECT_EQ(noted, (std::vector<int>{1, 3}));
  std::vector<int> read;
  ASSERT_EQ(opened.pendingEntries(read), code::kDone);
  EXPECT_EQ(read, noted);
  ASSERT_EQ(opened.dropPending(1), code::kDone);
  ASSERT_EQ(opened.dropPending(3), code::kDone);
  ASSERT_EQ(opened.open(path(), true, &noted), code::kDone);
  EXPECT_TRUE(noted.empty());
}

TEST_F(IndexTest, FileNamesMatchWithoutRegardToCase) {
  ASSERT_EQ(index.create(folder.filePath("document.ia")), code::kDone);
  ASSERT_EQ(index.add(1, "archivio"), 1);
  ASSERT_EQ(index.close(), code::kDone);
  ASSERT_EQ(index.open(path()), code::kDone);
  EXPECT_EQ(hits(index, "archivio"), (std::vector<int>{1}));
  index.close();
  ASSERT_EQ(index.create(path()), code::kDone);
  index.close();
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"document.ia"});
}

TEST_F(IndexTest, VerifyChecksEveryWord) {
  EXPECT_EQ(Index::verify("Fattura Rossi", "rossi  fatt"), 1);
  EXPECT_EQ(Index::verify("Fattura Rossi", "rossi verdi"), 0);
  EXPECT_FALSE(Index::version().isEmpty());
}

// Two processes add entries while a third searches: each sees every
// committed entry once, and the numbers are the ones given.
TEST_F(IndexTest, ConcurrentWritersAndASearcher) {
  build({"inizio"});
  index.close();
  constexpr int kPerWriter = 60;
  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Index mine;
      int failures = 0;
      for (int i = 0; i < kPerWriter; ++i) {
        const int number = 2 + 2 * i + writer;
        if (mine.open(path()) != code::kDone ||
            mine.add(number, QStringLiteral("documento%1 comune").arg(number)) != number)
          ++failures;
        mine.close();
      }
      _exit(failures == 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  Index searcher;
  int finished = 0;
  while (finished < 2) {
    ASSERT_EQ(searcher.open(path()), code::kDone);
    const int committedBefore = searcher.entryCount() - 1;
    const std::vector<int> found = hits(searcher, "comune");
    searcher.close();
    EXPECT_EQ(std::set<int>(found.begin(), found.end()).size(), found.size());
    EXPECT_GE(static_cast<int>(found.size()), committedBefore);
    for (pid_t& pid : writers) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = 0;
        ++finished;
      }
    }
  }
  ASSERT_EQ(searcher.open(path()), code::kDone);
  std::vector<int> expected;
  for (int number = 2; number < 2 + 2 * kPerWriter; ++number) expected.push_back(number);
  EXPECT_EQ(hits(searcher, "comune"), expected);
  for (int number = 2; number < 2 + 2 * kPerWriter; ++number) {
    const std::vector<int> found = hits(searcher, QStringLiteral("documento%1").arg(number));
    EXPECT_NE(std::find(found.begin(), found.end(), number), found.end()) << number;
  }
}

}  // namespace

namespace {

// An archive disc's index: searched, never written, not even its journal.
TEST_F(IndexTest, ReadOnlyOpenSearchesAndRefusesChanges) {
  build({"alpha beta", "gamma"});
  ASSERT_EQ(index.close(), code::kDone);
  const QByteArray before = testsupport::readFile(path());
  for (const bool writable : {true, false}) {
    QFile::setPermissions(path(), writable ? QFile::ReadOwner | QFile::WriteOwner : QFile::ReadOwner);
    Index reader;
    ASSERT_EQ(reader.open(path(), true), code::kDone) << writable;
    EXPECT_EQ(hits(reader, "alpha"), (std::vector<int>{1})) << writable;
    EXPECT_LT(reader.add(3, "delta"), 0) << writable;
    EXPECT_LT(reader.markDeleted(1), 0) << writable;
    reader.close();
  }
  QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_TRUE(testsupport::readFile(path()) == before) << "the file is not as before the change";
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"Document.IA"});
}

}  // namespace

namespace {

// On a share every file call is a round trip. A change's journal records
// and pages reach the files as runs of few writes; a rebuild whose commit
// writes more than the system takes in one write is whole; and a
// connection kept open between searches sees every change another process
// made since its last one, although a search reads pages in blocks.
// A writer killed in the middle of a change, its connection set as the
// program sets it (no wait for the disc): its journal reached the file
// before any page of the database did, so the next opener rolls the change
// back and finds the index whole and as it was. So too for a writer that
// reached the file through a link, to the file or to its folder: its
// journal lies beside the file, where an opener by the file's name looks.
TEST_F(IndexTest, AWriterKilledInTheMiddleOfAChangeIsRolledBackByTheNextOpener) {
  QStringList texts;
  for (int i = 1; i <= 2000; ++i) texts << QStringLiteral("fattura numero %1 ditta rossi").arg(i);
  build(texts);
  ASSERT_EQ(index.close(), code::kDone);
  const QByteArray before = testsupport::readFile(path());
  QTemporaryDir elsewhere;
  const QString fileLink = elsewhere.filePath("Document.IA");
  ASSERT_TRUE(QFile::link(path(), fileLink));
  ASSERT_TRUE(QFile::link(folder.path(), elsewhere.filePath("archive")));
  for (const QString& through : {path(), fileLink, elsewhere.filePath("archive/Document.IA")}) {
    SCOPED_TRACE(through.toStdString());
    killWriterInTheMiddleOfAChange(through);
    ASSERT_TRUE(QFile::exists(path() + "-journal"));
    EXPECT_FALSE(QFile::exists(fileLink + "-journal"));
    ASSERT_TRUE(testsupport::readFile(path()) != before) << "the change did not reach the database file";

    ASSERT_EQ(index.open(path()), code::kDone);
    EXPECT_EQ(hits(index, "fattura").size(), 2000u);
    EXPECT_TRUE(hits(index, "preventivo").empty());
    ASSERT_EQ(index.close(), code::kDone);
    EXPECT_TRUE(testsupport::readFile(path()) == before) << "the file is not as before the change";
    EXPECT_EQ(integrityCheck(path()), "ok");
  }
}

// A writer of another user, with umask 022 and a group of its own, that
// dies in the middle of a change leaves its journal with the word index's
// access: every station that may change the index can roll it back.
TEST_F(IndexTest, AJournalLeftByAWriterHasTheAccessOfItsIndex) {
  build({"fattura numero uno", "fattura numero due"});
  ASSERT_EQ(index.close(), code::kDone);
  const QByteArray file = QFile::encodeName(path());
  for (const auto& [bits, group] : {std::pair{0666u, 0u}, std::pair{0660u, 4242u}}) {
    SCOPED_TRACE(bits);
    ASSERT_EQ(::chown(file.constData(), 0, group), 0);
    ASSERT_EQ(::chmod(file.constData(), bits), 0);
    const mode_t before = ::umask(022);
    killWriterInTheMiddleOfAChange(path());
    ::umask(before);
    struct stat journal {};
    ASSERT_EQ(::stat(QFile::encodeName(path() + "-journal").constData(), &journal), 0);
    EXPECT_EQ(journal.st_mode & 0777, bits);
    EXPECT_EQ(journal.st_gid, group);
    ASSERT_EQ(index.open(path()), code::kDone);  // rolls it back
    ASSERT_EQ(index.close(), code::kDone);
    EXPECT_FALSE(QFile::exists(path() + "-journal"));
  }
}

// The same, rolled back by a connection that stayed open meanwhile and
// kept blocks read before another process committed a change: the played
// back header shows the counter of that change, so nothing the connection
// read before it may serve afterwards.
TEST_F(IndexTest, AConnectionThatRollsBackADeadWritersChangeServesNothingReadBeforeIt) {
  QStringList texts;
  for (int i = 1; i <= 2000; ++i) texts << QStringLiteral("fattura numero %1 ditta rossi").arg(i);
  build(texts);
  {
    // Free pages, so that the dead writer's change does not grow the file
    // (the playback would then cut it, and that alone drops every block).
    SqliteConnection filler;
    ASSERT_EQ(filler.open(path(), false), SQLITE_OK);
    ASSERT_EQ(filler.execute("CREATE TABLE filler(x); INSERT INTO filler SELECT randomblob(3000) FROM entries;"
                             " DROP TABLE filler"),
              SQLITE_OK);
  }
  EXPECT_EQ(hits(index, "fattura").size(), 2000u);  // the blocks this connection keeps
  const auto inChild = [](const std::function<bool()>& work) {
    const pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  ASSERT_TRUE(inChild([&] {
    Index other;
    return other.open(path()) == code::kDone && other.store(7, "zafferano cambiato", false) == code::kDone;
  }));
  const QByteArray committed = testsupport::readFile(path());
  // Killed in the middle of its change: no commit, no rollback.
  ASSERT_TRUE(inChild([&] {
    SqliteConnection writer;
    _exit(writer.open(path(), false) == SQLITE_OK && writer.applyDurability() == SQLITE_OK &&
                  writer.execute("PRAGMA cache_size = 4") == SQLITE_OK &&
                  writer.execute("BEGIN IMMEDIATE") == SQLITE_OK &&
                  writer.execute("UPDATE entries SET text = upper(text)") == SQLITE_OK
              ? 0
              : 1);
    return false;
  }));
  ASSERT_TRUE(testsupport::readFile(path()) != committed) << "the change did not reach the database file";
  ASSERT_TRUE(QFile::exists(path() + "-journal"));

  EXPECT_EQ(hits(index, "zafferano"), (std::vector<int>{7}));
  EXPECT_EQ(hits(index, "fattura").size(), 1999u);
  EXPECT_TRUE(hits(index, "preventivo").empty());
  ASSERT_EQ(index.close(), code::kDone);
  EXPECT_EQ(integrityCheck(path()), "ok");
}

// A file left open by a close serves the next open of it here: no second
// descriptor, and what other processes changed meanwhile is seen; a file
// put in its place meanwhile is opened anew, and a plain close lets go.
TEST_F(IndexTest, AFileLeftOpenServesTheNextOpenOfItAndSeesWhatChanged) {
  const auto descriptors = [this] { return testsupport::descriptorsOpenOn(path()).size(); };
  const auto inChild = [](const std::function<bool()>& work) {
    const pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  build({"fattura rossi", "contratto bianchi"});
  ASSERT_EQ(index.closeLeavingFile(), code::kDone);
  EXPECT_EQ(descriptors(), 1);
  // Another station's change, made by a child that must not use the connection left here.
  ASSERT_TRUE(inChild([&] {
    Index other;
    return other.open(path()) == code::kDone && other.store(2, "zafferano verdi", false) == code::kDone &&
           other.close() == code::kDone;
  }));
  Index next;
  std::vector<int> pending;
  ASSERT_EQ(next.open(path(), false, &pending), code::kDone);
  EXPECT_EQ(descriptors(), 1);
  EXPECT_EQ(hits(next, "zafferano"), (std::vector<int>{2}));
  ASSERT_EQ(next.closeLeavingFile(), code::kDone);
  // Made anew under the name by another program: the file left open is not it.
  const QString kept = path() + ".kept";
  ASSERT_TRUE(QFile::rename(path(), kept));
  ASSERT_TRUE(inChild([&] {
    Index other;
    return other.create(path()) == code::kDone && other.add(1, "preventivo neri") == 1 &&
           other.close() == code::kDone;
  }));
  ASSERT_EQ(next.open(path()), code::kDone);
  EXPECT_EQ(hits(next, "preventivo"), (std::vector<int>{1}));
  EXPECT_TRUE(hits(next, "fattura").empty());
  ASSERT_EQ(next.close(), code::kDone);
  EXPECT_EQ(descriptors(), 0);
}

// The share layer answers SQLite's look for a WAL from the header it reads
// under the lock; a file that another program put in WAL mode is still read
// with what its WAL holds, each time the file is read anew.
TEST_F(IndexTest, TheShareLayerReadsAFileInWalModeWithItsWal) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &other), SQLITE_OK);
  const auto run = [other](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr); };
  ASSERT_EQ(run("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(x)"), SQLITE_OK);
  SqliteConnection layered;
  ASSERT_EQ(layered.open(path(), false), SQLITE_OK);
  for (int rows = 1; rows <= 3; ++rows) {
    ASSERT_EQ(run("INSERT INTO t VALUES (1)"), SQLITE_OK);
    auto count = layered.statement("SELECT count(*) FROM t");
    ASSERT_EQ(count->step(), SQLITE_ROW);
    EXPECT_EQ(count->columnInt(0), rows);
  }
  ASSERT_TRUE(QFile::exists(path() + "-wal"));
  layered.close();
  sqlite3_close(other);
}

TEST_F(IndexTest, TheShareLayerWritesInRunsAndSeesOtherProcessesChanges) {
  QStringList texts;
  for (int i = 1; i <= 3000; ++i)
    texts << QStringLiteral("fattura numero %1 ditta rossi %2 consegna %3").arg(i).arg(i * 7).arg(i % 97);
  build(texts);
  EXPECT_EQ(integrityCheck(path()), "ok");
  EXPECT_EQ(hits(index, "fattura").size(), 3000u);
  const ShareFileCalls before = shareFileCalls();
  ASSERT_EQ(index.markPending(5), code::kDone);
  ASSERT_EQ(index.store(5, "preventivo numero 5 ditta bianchi zafferano", false), code::kDone);
  const ShareFileCalls after = shareFileCalls();
  EXPECT_LE(after.writes - before.writes, 20u) << "writes of a note and a stored entry";
  EXPECT_EQ(hits(index, "zafferano"), (std::vector<int>{5}));
  for (int round = 0; round < 3; ++round) {
    const int number = 100 + round;
    const QString word = QStringLiteral("zebra%1").arg(round);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Index other;
      const bool stored = other.open(path()) == code::kDone &&
                          other.store(number, word + QStringLiteral(" cambiato"), false) == code::kDone &&
                          other.markDeleted(number + 1) == code::kDone;
      _exit(stored ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(hits(index, word), (std::vector<int>{number})) << round;
    const std::vector<int> shown = hits(index, "fattura");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), number + 1), 0) << round;
  }
}

// --- the word index's merging, apart from the changes ---------------------------

// What the share layer wrote and read between two of its counts.
struct Traffic {
  std::uint64_t written = 0;
  std::uint64_t read = 0;
};

Traffic since(const ShareFileCalls& before) {
  const ShareFileCalls now = shareFileCalls();
  return {now.bytesWritten - before.bytesWritten, now.bytesRead - before.bytesRead};
}

void keepLargest(Traffic& largest, const Traffic& seen) {
  largest.written = std::max(largest.written, seen.written);
  largest.read = std::max(largest.read, seen.read);
}

// Texts of an archive's documents, from a vocabulary of 3,000 words none of
// which holds another, so that a word's hits are the texts holding it, and
// each in a few texts, as most words of an archive are.
const QStringList kVocabulary = [] {
  QStringList words;
  for (const char* stem : {"fattura", "bolla", "contratto", "verbale", "offerta", "ricevuta", "preventivo",
                           "estratto", "delibera", "perizia", "mandato", "progetto"})
    for (int n = 0; n < 250; ++n) words << QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(n, 4, 10, QLatin1Char('0'));
  return words;
}();

QString documentText(QRandomGenerator& random, int number) {
  QStringList words;
  for (int w = 0; w < 8; ++w) words << kVocabulary.at(random.bounded(int(kVocabulary.size())));
  return QStringLiteral("%1 protocollo %2 %3").arg(words.join(u' ')).arg(number).arg(random.bounded(100000));
}

// The entries holding `word`, as the texts say.
std::vector<int> holding(const std::map<int, QString>& texts, const QString& word) {
  std::vector<int> numbers;
  for (const auto& [number, text] : texts)
    if (Index::verify(text, word) == 1) numbers.push_back(number);
  return numbers;
}

class IndexMergeTest : public IndexTest {
 protected:
  // The index of `count` documents, made by a rebuild, and its texts.
  void buildDocuments(int count, std::uint32_t seed) {
    QRandomGenerator random(seed);
    QStringList list;
    texts.clear();
    for (int number = 1; number <= count; ++number) {
      list << documentText(random, number);
      texts[number] = list.back();
    }
    build(list);
  }
  // A document's text changed as a save changes it.
  void change(QRandomGenerator& random, int count) {
    const int number = random.bounded(1, count + 1);
    texts[number] = documentText(random, number) + QStringLiteral(" rivisto%1").arg(random.bounded(40));
    Index::Before before;
    ASSERT_EQ(index.storeAhead(number, texts[number], false, {}, before), code::kDone);
  }
  // Merge steps until none is left; the largest step's traffic is kept.
  void mergeAll(Traffic* largest = nullptr, int* steps = nullptr) { mergeAll(index, largest, steps); }
  static void mergeAll(Index& merged, Traffic* largest = nullptr, int* steps = nullptr) {
    for (int step = 0;; ++step) {
      ASSERT_LT(step, 2000) << "the merging never ends";
      const ShareFileCalls before = shareFileCalls();
      const int result = merged.mergeStep();
      ASSERT_GE(result, 0) << merged.failureReason().toStdString();
      if (largest) keepLargest(*largest, since(before));
      if (result == 0) return;
      if (steps) ++*steps;
    }
  }
  // Every word of the vocabulary, and a changed document's own, answers the texts' entries.
  void expectAnswersOfTheTexts(Index& searched) {
    if (answersOf_ != texts) {
      answersOf_ = texts;
      answers_.clear();
      QStringList words;
      for (int w = 0; w < int(kVocabulary.size()); w += 97) words << kVocabulary.at(w);
      words << QStringLiteral("rivisto7") << QStringLiteral("contratto01");
      for (const QString& word : words) answers_[word] = holding(texts, word);
    }
    for (const auto& [word, numbers] : answers_) EXPECT_EQ(hits(searched, word), numbers) << word.toStdString();
  }
  // The index as the file holds it: opened, it answers as the texts say,
  // its merging goes to its end, and SQLite finds nothing wrong in it.
  void expectUsable() {
    Index opened;
    ASSERT_EQ(opened.open(path()), code::kDone);
    expectAnswersOfTheTexts(opened);
    mergeAll(opened);
    expectAnswersOfTheTexts(opened);
    ASSERT_EQ(opened.close(), code::kDone);
    EXPECT_EQ(integrityCheck(path()), "ok");
  }
  std::map<int, QString> texts;

 private:
  std::map<int, QString> answersOf_;  // the texts answers_ were worked out from
  std::map<QString, std::vector<int>> answers_;
};

int gKillAt = 0;
int gChangesSeen = 0;
void killAtChange(const char*) {
  if (++gChangesSeen == gKillAt) ::raise(SIGKILL);
}

// A change writes about what it changed, at 2,000 documents as at 8,000 and
// after many changes as after the first: the trigram indexes' segments are
// merged by steps of their own, never inside a change, each bounded
// whatever the index's size; the answers stay those of the texts.
TEST_F(IndexMergeTest, AChangeWritesWhatItChangesAndTheMergingGoesInBoundedStepsOfItsOwn) {
  struct Case {
    int documents;
    std::vector<std::uint64_t> changes;  // the bytes each change wrote
    Traffic step;                        // the largest merge step's
    int steps = 0;
    std::uint64_t largest() const { return *std::max_element(changes.begin(), changes.end()); }
    std::uint64_t median() const {
      std::vector<std::uint64_t> sorted = changes;
      std::sort(sorted.begin(), sorted.end());
      return sorted[sorted.size() / 2];
    }
  };
  std::vector<Case> cases{{2000, {}, {}}, {20000, {}, {}}};
  constexpr int kChanges = 150;
  for (Case& c : cases) {
    SCOPED_TRACE(c.documents);
    buildDocuments(c.documents, 5);
    QRandomGenerator random(9);
    for (int n = 0; n < kChanges; ++n) {
      const ShareFileCalls before = shareFileCalls();
      change(random, c.documents);
      c.changes.push_back(since(before).written);
      mergeAll(&c.step, &c.steps);
      if (HasFatalFailure()) return;
    }
    expectAnswersOfTheTexts(index);
    ASSERT_EQ(index.close(), code::kDone);
    EXPECT_EQ(integrityCheck(path()), "ok");
    std::printf("%d documents: changes wrote %llu bytes at most, %llu the median; the largest of %d merge steps "
                "wrote %llu and read %llu\n",
                c.documents, static_cast<unsigned long long>(c.largest()),
                static_cast<unsigned long long>(c.median()), c.steps,
                static_cast<unsigned long long>(c.step.written), static_cast<unsigned long long>(c.step.read));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.documents);
    EXPECT_LE(c.largest(), 2 * c.median());
    EXPECT_GT(c.steps, 0);
  }
  EXPECT_LE(cases[1].largest(), cases[0].largest() * 3 / 2);
  // A step merges kMergeStepLeaves leaves of pages, each read in a block of
  // 32 KB at worst, and writes them with the pages they leave, journalled.
  constexpr std::uint64_t kStepBound = 1024 * 1024;
  for (const Case& c : cases) {
    EXPECT_LE(c.step.written, kStepBound) << c.documents;
    EXPECT_LE(c.step.read, kStepBound) << c.documents;
  }
}

// A merge step refused at any call of its own (a write refused, a sync or a
// close that tells a full disc or an I/O error only then), or its program
// killed before any of its file changes, leaves an index that answers as
// its texts say: the step's transaction goes whole, rolled back by the step
// or by the next opener, and the merging ends later all the same. A step
// refused late says its writes are in doubt, for the caller to mark the
// index as any change's.
TEST_F(IndexMergeTest, AMergeStepRefusedOrKilledAtAnyCallLeavesTheIndexAnsweringItsTexts) {
  constexpr int kDocuments = 1500;
  buildDocuments(kDocuments, 3);
  QRandomGenerator random(4);
  // Changes enough to leave merging to do.
  for (int n = 0; n < 12; ++n) change(random, kDocuments);
  ASSERT_EQ(index.close(), code::kDone);
  const QByteArray left = testsupport::readFile(path());
  const auto restore = [&] {
    QFile::remove(path() + "-journal");
    ASSERT_TRUE(testsupport::writeFile(path(), left));
  };
  struct Refusal {
    const char* call;
    int error;
  };
  std::vector<Refusal> refusals{{"file: a write", ENOSPC}, {"file: a write", EIO}};
  for (const testsupport::LateCall& late : testsupport::kLateCalls) refusals.push_back({late.call, late.error});
  for (const Refusal& r : refusals) {
    int failedAt = 0;
    for (int at = 1;; ++at) {
      SCOPED_TRACE(testing::Message() << r.call << " " << std::strerror(r.error) << " at " << at);
      ASSERT_LT(at, 500);
      restore();
      ASSERT_EQ(index.open(path()), code::kDone);
      testsupport::gLateFailure = {r.call, r.error, at, path(), 0, {}};
      xbase::setFileCallFailure(testsupport::failLate);
      int result = code::kDone;
      for (int step = 0; step < 2000 && result == code::kDone; ++step) result = index.mergeStep();
      const bool inDoubt = index.writesInDoubt();
      const int closed = index.close();
      xbase::setFileCallFailure(nullptr);
      if (testsupport::gLateFailure.failed.isEmpty()) {
        EXPECT_EQ(result, 0);
        break;
      }
      ++failedAt;
      // Refused at the close of the connection, after the steps: told there.
      EXPECT_TRUE(result < 0 || closed == code::kWrite) << result << " " << closed;
      if (std::string_view(r.call) != "file: a write") {
        EXPECT_TRUE(inDoubt || closed == code::kWrite);
      }
      expectUsable();
      if (HasFailure()) return;
    }
    EXPECT_GT(failedAt, 0) << r.call;
  }
  int killedAt = 0;
  for (gKillAt = 1;; ++gKillAt) {
    SCOPED_TRACE(testing::Message() << "killed at the file change " << gKillAt);
    ASSERT_LT(gKillAt, 2000);
    restore();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Index merging;
      if (merging.open(path()) != code::kDone) _exit(1);
      gChangesSeen = 0;
      xbase::setFileChangeCheckpoint(killAtChange);
      int result = code::kDone;
      while (result == code::kDone) result = merging.mergeStep();
      _exit(result == 0 ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++killedAt;
    expectUsable();
    if (HasFailure()) return;
  }
  EXPECT_GT(killedAt, 4);
}

}  // namespace
