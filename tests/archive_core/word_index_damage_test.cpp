// A word index (Document.IA) with garbage on one of its deep pages, as a
// power cut in the middle of a commit can leave it: every road that stores
// a new document is refused with a notice that names the index and its
// cure, the damage is remembered for every later opener, and the rebuild
// makes every document findable again.

#include "archive_core/document_filing.h"
#include "archive_core/document_store.h"
#include "data/index_rebuild.h"
#include "data/maintenance_fixture.h"
#include "pages/page_store.h"
#include "pdfimport/pdfimport_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr int kDocuments = 400;

// A word of its own for each document: "voce" and three letters.
QString wordOf(int n) {
  QString word = QStringLiteral("voce");
  for (int place : {676, 26, 1}) word += QChar(u'a' + (n / place) % 26);
  return word;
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

  sink.answers = {true};
  maintenancetest::RecordingFeedback feedback;
  data::IndexRebuildSteps steps;
  steps.lookups.closeSubjects = [] { CLOSESOGGETTILK(); };
  steps.lookups.openSubjects = [] { (void)OPENSOGGETTILK(); };
  steps.rebuildFullText = [] {
    auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = false});
    return documents->USED() && documents->S_BUILD();
  };
  const auto rebuilt = data::rebuildArchiveIndexes(folder(), feedback, steps);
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
