// A word index (Document.IA) with garbage on one of its deep pages, as a
// power cut in the middle of a commit can leave it: every road that stores
// a new document is refused with a notice that names the index and its
// cure, the damage is remembered for every later opener, and the rebuild
// makes every document findable again. Only damage does that: an index
// another station holds is told as in use, and leaves no verdict behind.

#include "archive_core/document_filing.h"
#include "archive_core/document_store.h"
#include "archive_core/word_index_notice.h"
#include "data/index_rebuild.h"
#include "data/maintenance_fixture.h"
#include "pages/page_store.h"
#include "pdfimport/pdfimport_fixture.h"

#include <QDir>
#include <QProcess>

#include <map>

#include <gtest/gtest.h>

namespace {

constexpr int kDocuments = 400;

// A word of its own for each document: "voce" and three letters.
QString wordOf(int n) {
  QString word = QStringLiteral("voce");
  for (int place : {676, 26, 1}) word += QChar(u'a' + (n / place) % 26);
  return word;
}

// Another station in the middle of a long commit: a second process holds
// the file under SQLite's exclusive lock until it is let go.
class IndexHolder {
 public:
  explicit IndexHolder(const QString& file) {
    holder_.start(QString::fromLatin1(testsupport::kDebianPython), {QStringLiteral("-c"), QStringLiteral(R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute('BEGIN EXCLUSIVE')
print('held', flush=True)
sys.stdin.readline()
db.execute('ROLLBACK')
)"),
                                                                    file});
    while (!holder_.canReadLine() && holder_.waitForReadyRead(-1)) {
    }
    held_ = holder_.readLine().trimmed() == "held";
  }
  ~IndexHolder() { letGo(); }
  IndexHolder(const IndexHolder&) = delete;
  IndexHolder& operator=(const IndexHolder&) = delete;
  bool held() const { return held_; }
  void letGo() {
    if (holder_.state() == QProcess::NotRunning) return;
    holder_.write("\n");
    holder_.closeWriteChannel();
    holder_.waitForFinished(-1);
  }

 private:
  QProcess holder_;
  bool held_ = false;
};

// The damage mark as another reader of the file sees it; nullopt when it
// cannot read the file as a database at all.
std::optional<bool> markedDamaged(const QString& file) {
  const auto read = testsupport::runPython(QStringLiteral(R"(
import sqlite3, sys
try:
    db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)
    print(db.execute('PRAGMA user_version').fetchone()[0])
except sqlite3.Error:
    print('unreadable')
)"),
                                           {file});
  bool number = false;
  const qint64 version = read.out.trimmed().toLongLong(&number);
  if (!number) return std::nullopt;
  return (version & 0x40000000) != 0;
}

class WordIndexDamageTest : public pdfimporttest::PdfImportTest {
 protected:
  void SetUp() override {
    PdfImportTest::SetUp();
    // The records first, the index from them in one rebuild.
    ASSERT_TRUE(QFile::remove(path("Document.IA")));
    {
      auto documents = data::TableClass::make<data::DOCUMENTI>();
      for (int n = 1; n <= kDocuments; ++n) {
        ASSERT_TRUE(documents->append().ok());
        ASSERT_TRUE(documents->fieldPut(u"CODICE", data::protocolCode(n)).ok());
        ASSERT_TRUE(
            documents->fieldPut(u"OGGETTO", QStringLiteral("Pratica %1 di fornitura").arg(wordOf(n))).ok());
        ASSERT_TRUE(documents->commit().ok());
        ASSERT_TRUE(documents->unlockAll().ok());
      }
      ASSERT_TRUE(documents->S_BUILD());
    }
    good = testsupport::readFile(path("Document.IA"));
  }

  // The index with 200 bytes of garbage at the head of the root page of
  // `table`, which the data's growth made a page of its own, past the header.
  QByteArray damagedAt(const char* table) {
    const auto root = testsupport::runPython(QStringLiteral(R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
size = db.execute('PRAGMA page_size').fetchone()[0]
root = db.execute('SELECT rootpage FROM sqlite_schema WHERE name = ?', (sys.argv[2],)).fetchone()[0]
print(size * (root - 1))
)"),
                                             {path("Document.IA"), QString::fromLatin1(table)});
    EXPECT_EQ(root.exitCode, 0) << root.err.toStdString();
    const qsizetype at = root.out.trimmed().toLongLong();
    EXPECT_GT(at, 0);
    EXPECT_EQ(good.at(at), '\x05') << table << ": the root should be an interior table page";
    QByteArray bytes = good;
    bytes.replace(at, 200, QByteArray(200, '\xA5'));
    return bytes;
  }

  bool inStepForANewOpener() { return data::TableClass::make<data::DOCUMENTI>()->fullTextInStep(); }
  std::uint32_t records() { return data::TableClass::make<data::DOCUMENTI>()->recCount().valueOr(0); }

  archive::DocumentValues card(const QString& title) const {
    archive::DocumentValues values;
    values.OGGETTO = title;
    values.SOGGETTO = "CLI001";
    values.DATADOC = xbase::Date::fromYmd(2026, 3, 14);
    return values;
  }

  // The two roads a new document takes: the form's store and the filing of
  // a file; each answers its notices (none when stored).
  struct Road {
    const char* name;
    std::function<std::vector<archive::Notice>(const QString& title)> store;
  };
  std::vector<Road> roads() {
    return {
        {"document form",
         [this](const QString& title) {
           auto documents = data::TableClass::make<data::DOCUMENTI>();
           data::TEMPIMMAGINI pages;
           archive::DocumentStore store(*documents, pages,
                                        {folder(), imageFolder(), pdfimporttest::kPassword, "ABC", false});
           archive::StoreOutcome outcome = store.AGGIUNGIDOCUMENTO(data::protocolCode(++stored), card(title));
           EXPECT_EQ(outcome.stored, outcome.notices.empty());
           return outcome.notices;
         }},
        {"file filing",
         [this](const QString& title) {
           archive::FilingOutcome outcome = archive::fileNewDocument(
               card(title),
               {source("f.pdf", "%PDF-1.4\n"), "PDF", imageFolder(), "ABC", data::retryingRecordLock(1)});
           EXPECT_EQ(outcome.ok(), outcome.notices.empty());
           return outcome.notices;
         }},
    };
  }

  QByteArray good;
  int stored = 1000;  // protocol numbers of the form's documents
};

TEST_F(WordIndexDamageTest, ARefusedSaveNamesTheIndexAndItsCureAndEveryOpenerKnowsUntilTheRebuild) {
  const QByteArray damaged = damagedAt("entry_words_data");
  for (const Road& road : roads()) {
    SCOPED_TRACE(road.name);
    ASSERT_TRUE(testsupport::writeFile(path("Document.IA"), damaged));
    ASSERT_TRUE(inStepForANewOpener()) << "damage nothing has met yet is not known";
    const std::uint32_t before = records();

    const std::vector<archive::Notice> notices = road.store(QStringLiteral("Nuova pratica"));

    ASSERT_EQ(notices.size(), 1u);
    const QString text = notices[0].text;
    EXPECT_EQ(notices[0].caption, "Errore");
    EXPECT_TRUE(text.contains(path("Document.IA"))) << text.toStdString();
    EXPECT_TRUE(text.contains("Error No. [-5] - Read error.")) << text.toStdString();
    EXPECT_TRUE(text.contains("«Ricostruzione Indici» dal menu «Utilità e servizi»")) << text.toStdString();
    EXPECT_FALSE(text.contains("RECORD NON BLOCCATO")) << text.toStdString();
    EXPECT_FALSE(text.contains("Document.dbf", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_EQ(records(), before) << "nothing of the document is written";
    EXPECT_FALSE(inStepForANewOpener());
    EXPECT_FALSE(inStepForANewOpener()) << "the mark stays until the rebuild";
  }

  const auto rebuilt = rebuildIndexes();
  ASSERT_TRUE(rebuilt && rebuilt->ok());
  EXPECT_TRUE(inStepForANewOpener());

  for (const Road& road : roads()) {
    SCOPED_TRACE(road.name);
    EXPECT_TRUE(road.store(QStringLiteral("Pratica %1 dopo la ricostruzione").arg(road.name)).empty());
  }
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  for (int n = 1; n <= kDocuments; ++n)
    ASSERT_EQ(documents->S_FIND(wordOf(n)), std::vector<std::uint32_t>{std::uint32_t(n)}) << n;
  EXPECT_EQ(documents->S_FIND("ricostruzione form").size(), 1u);
  EXPECT_EQ(documents->S_FIND("ricostruzione filing").size(), 1u);
  EXPECT_TRUE(documents->fullTextInStep());
}

// A save the damaged index refuses, a new document's or a change's with a
// changed note (to new blocks or in place), leaves the documents' data,
// memo and index files as they were, byte for byte.
TEST_F(WordIndexDamageTest, ARefusedSaveWithANoteLeavesTheDocumentsFilesAsTheyWere) {
  constexpr std::uint32_t kNoted = 5;
  {
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(documents->goTo(kNoted).ok());
    ASSERT_TRUE(documents->lockRecord(kNoted).ok());
    ASSERT_TRUE(documents->fieldPut(u"MYNOTA", QStringLiteral("Nota di prima\r\nsu due righe")).ok());
    ASSERT_TRUE(documents->commit().ok());
    ASSERT_TRUE(documents->unlockAll().ok());
  }
  ASSERT_TRUE(testsupport::writeFile(path("Document.IA"), damagedAt("entry_words_data")));
  const QStringList files =
      QDir(folder()).entryList({"document.dbf", "document.fpt", "document.cdx"}, QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 3);
  std::map<QString, QByteArray> before;
  for (const QString& file : files) before[file] = testsupport::readFile(path(file));
  const auto expectUnchanged = [&] {
    for (const auto& [file, bytes] : before)
      EXPECT_EQ(testsupport::readFile(path(file)), bytes) << file.toStdString();
  };

  auto documents = data::TableClass::make<data::DOCUMENTI>();
  data::TEMPIMMAGINI pages;
  archive::DocumentStore store(*documents, pages,
                               {folder(), imageFolder(), pdfimporttest::kPassword, "ABC", false});
  archive::DocumentValues values = card(QStringLiteral("Nuova pratica"));
  values.MYNOTA = QStringLiteral("Una nota\nsu due righe");
  EXPECT_FALSE(store.AGGIUNGIDOCUMENTO(data::protocolCode(++stored), values).stored);
  expectUnchanged();

  for (const QString& note : {QStringLiteral("Una nota cambiata, più lunga di quella di prima: ").repeated(3),
                              QStringLiteral("Nota corta")}) {
    SCOPED_TRACE(note.size());
    ASSERT_TRUE(documents->goTo(kNoted).ok());
    ASSERT_TRUE(documents->lockRecord(kNoted).ok());
    values = archive::readDocument(*documents);
    values.MYNOTA = note;
    values.OGGETTO += QStringLiteral(" rivista");
    EXPECT_FALSE(store.MODIFICADOCUMENTO(values).stored);
    expectUnchanged();
    ASSERT_TRUE(documents->unlockAll().ok());
  }
}

TEST_F(WordIndexDamageTest, ASearchThatMeetsTheDamageIsRememberedToo) {
  ASSERT_TRUE(testsupport::writeFile(path("Document.IA"), damagedAt("word_trigrams_data")));
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->fullTextInStep());
  (void)documents->S_FIND(wordOf(7));
  EXPECT_EQ(documents->searchErrorText(), "Error No. [-5] - Read error.");
  EXPECT_TRUE(documents->fullTextDamaged());
  EXPECT_FALSE(inStepForANewOpener());
}

}  // namespace

namespace {

// The verdicts on the word index in each state it may be in when a
// document is saved: held by another station past the wait, damaged where
// only writes go, missing, not a database, another program's database.
// Only damage takes the index out of step and offers the rebuild; a held
// index is told as in use, and its moment leaves nothing behind.
TEST_F(WordIndexDamageTest, OnlyDamageIsOutOfStepAndAnIndexHeldElsewhereIsToldAsInUse) {
  enum class State { Held, Damaged, Missing, NotADatabase, AnotherProgramsDatabase };
  struct Row {
    const char* name;
    State state;
    bool damagedAtOpen;  // the table object's verdict as it opens (out of step the same)
    bool saved;
    QStringList boxHas;          // the refused save's box text holds these
    bool damagedAfter;           // the verdict after the save, and a new opener's
    std::optional<bool> marked;  // nullopt: no database to hold a mark
  };
  const QString index = path("Document.IA");
  const QString damageCure = QStringLiteral("«Ricostruzione Indici» dal menu «Utilità e servizi»");
  const QString inUse = QStringLiteral("Indice delle parole in uso da un'altra postazione:\n") + index;
  const std::vector<Row> rows = {
      {"held", State::Held, false, false, {inUse, "Riprovare tra qualche istante."}, false, false},
      {"damaged",
       State::Damaged,
       false,
       false,
       {index, "Error No. [-5] - Read error.", damageCure},
       true,
       true},
      {"missing", State::Missing, false, true, {}, false, std::nullopt},
      {"not a database",
       State::NotADatabase,
       true,
       false,
       {index, "Error No. [-10] - Unable to open ZEFTS file.", damageCure},
       true,
       std::nullopt},
      {"another program's database",
       State::AnotherProgramsDatabase,
       true,
       false,
       {index, "Error No. [-10] - Unable to open ZEFTS file.", damageCure},
       true,
       false},
  };
  const QByteArray damaged = damagedAt("entry_words_data");
  const QString table = path("Document.dbf");
  int change = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(testsupport::writeFile(index, good));
    std::optional<IndexHolder> holder;
    switch (row.state) {
      case State::Held:
        holder.emplace(index);
        ASSERT_TRUE(holder->held());
        break;
      case State::Damaged:
        ASSERT_TRUE(testsupport::writeFile(index, damaged));
        break;
      case State::Missing:
        ASSERT_TRUE(QFile::remove(index));
        break;
      case State::NotADatabase:
        ASSERT_TRUE(testsupport::writeFile(index, QByteArray(8192, '\xA5')));
        break;
      case State::AnotherProgramsDatabase:
        ASSERT_TRUE(QFile::remove(index));
        ASSERT_EQ(
            testsupport::runPython(
                "import sqlite3, sys; sqlite3.connect(sys.argv[1]).execute('CREATE TABLE t(x)')", {index})
                .exitCode,
            0);
        break;
    }
    const bool damagedFile = row.damagedAfter;

    // The start-up check, then the table object as a window opens it.
    EXPECT_EQ(data::SEARCHSERVER::wordIndexSettled(folder(), table), !row.damagedAtOpen);
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    EXPECT_EQ(documents->fullTextDamaged(), row.damagedAtOpen);
    EXPECT_EQ(documents->fullTextInStep(), !row.damagedAtOpen);

    // A change of the first document, its record held as its form holds it.
    ASSERT_TRUE(documents->goTo(1).ok());
    ASSERT_TRUE(documents->lockRecord(1).ok());
    QStringList questions;
    data::TEMPIMMAGINI pages;
    archive::DocumentStore store(*documents, pages,
                                 {folder(), imageFolder(), pdfimporttest::kPassword, "ABC", false},
                                 [&](const QString& question) {
                                   questions << question;
                                   return false;
                                 });
    archive::DocumentValues values = archive::readDocument(*documents);
    values.OGGETTO = QStringLiteral("Pratica cambiata %1").arg(++change);
    const archive::StoreOutcome outcome = store.MODIFICADOCUMENTO(values);
    EXPECT_EQ(outcome.stored, row.saved);
    if (row.saved) {
      EXPECT_TRUE(outcome.notices.empty());
    } else {
      ASSERT_EQ(outcome.notices.size(), 1u);
      const QString text = outcome.notices[0].text;
      EXPECT_TRUE(text.startsWith(QStringLiteral("Documento 0000000001 non salvato.\n")))
          << text.toStdString();
      for (const QString& part : row.boxHas) EXPECT_TRUE(text.contains(part)) << text.toStdString();
      EXPECT_EQ(text.contains("danneggiato"), damagedFile) << text.toStdString();
      EXPECT_EQ(text.contains("Ricostruzione"), damagedFile) << text.toStdString();
      EXPECT_EQ(text.contains("in uso"), row.state == State::Held) << text.toStdString();
    }
    // Asked to try again while the index is held, as for a table in use.
    EXPECT_EQ(questions, row.state == State::Held ? QStringList{inUse + "\nRiprovo?"} : QStringList{});
    EXPECT_EQ(documents->fullTextDamaged(), row.damagedAfter);
    EXPECT_EQ(documents->fullTextInStep(), !row.damagedAfter);

    if (row.state == State::Held) {
      // A new document the same: asked once, with no wait of the
      // retrying append on top of the index's own.
      questions.clear();
      sink.statusTexts.clear();
      const archive::StoreOutcome added =
          store.AGGIUNGIDOCUMENTO(data::protocolCode(++stored), card("Nuova"));
      EXPECT_FALSE(added.stored);
      ASSERT_EQ(added.notices.size(), 1u);
      EXPECT_TRUE(added.notices[0].text.endsWith(inUse + "\nRiprovare tra qualche istante."))
          << added.notices[0].text.toStdString();
      EXPECT_EQ(questions, QStringList{inUse + "\nRiprovo?"});
      EXPECT_FALSE(sink.statusTexts.join(u'\n').contains("attendere"))
          << sink.statusTexts.join(u'\n').toStdString();
    }

    // A search: told as in use while held, as damage only when damaged.
    (void)documents->S_FIND(wordOf(2));
    const QString failure = archive::wordIndexSearchFailure(*documents);
    EXPECT_EQ(failure.contains(inUse), row.state == State::Held) << failure.toStdString();
    EXPECT_FALSE(failure.contains("danneggiato") && !damagedFile) << failure.toStdString();
    EXPECT_EQ(documents->fullTextDamaged(), row.damagedAfter);

    // Another reader of the file, a new opener and the start-up check, the holder gone.
    if (holder) holder->letGo();
    EXPECT_EQ(markedDamaged(index), row.marked);
    EXPECT_EQ(inStepForANewOpener(), !row.damagedAfter);
    EXPECT_EQ(data::SEARCHSERVER::wordIndexSettled(folder(), table), !row.damagedAfter);
    if (row.damagedAfter) continue;

    // The same object, the moment past: it saves and searches as ever.
    ASSERT_TRUE(documents->goTo(1).ok());
    ++change;
    values.OGGETTO = QStringLiteral("Pratica cambiata %1 %2").arg(change).arg(wordOf(kDocuments + change));
    const archive::StoreOutcome again = store.MODIFICADOCUMENTO(values);
    EXPECT_TRUE(again.ok());
    EXPECT_TRUE(again.notices.empty());
    EXPECT_TRUE(documents->fullTextInStep());
    EXPECT_FALSE(documents->fullTextDamaged());
    if (row.state == State::Missing) continue;
    EXPECT_EQ(documents->S_FIND(wordOf(kDocuments + change)), std::vector<std::uint32_t>{1u});
    EXPECT_EQ(documents->S_FIND(wordOf(3)), std::vector<std::uint32_t>{3u});
    EXPECT_TRUE(documents->searchComplete()) << documents->searchErrorText().toStdString();
  }
}

}  // namespace
