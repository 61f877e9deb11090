// A documents table whose files were damaged, or written by another xBase
// program: each case gives the status or the error text the user is told,
// never an empty or shortened answer passed off as the truth.

#include "data/documenti.h"
#include "data/table_fixture.h"
#include "platform/messages/message_sink.h"

#include "support/test_support.h"

#include <QFile>

#include <functional>

namespace {

using Numbers = std::vector<std::uint32_t>;

void putBe32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

class DamagedArchiveTest : public datatest::DataFolderTest {
 protected:
  // Three documents with a note each, their orders and their full-text index.
  void SetUp() override {
    datatest::DataFolderTest::SetUp();
    createTable("DOCUMENTI");
    auto table = data::TableClass::make<data::DOCUMENTI>({.shared = false});
    ASSERT_TRUE(table->USED());
    ASSERT_TRUE(table->createOrders().ok());
    const char* const documents[][2] = {{"Fattura Rossi", "pagata in contanti"},
                                        {"Contratto Bianchi", "rinnovo annuale automatico"},
                                        {"Lettera Verdi", "risposta al reclamo"}};
    for (const auto& [title, note] : documents) {
      ASSERT_TRUE(table->append().ok());
      ASSERT_TRUE(
          table->fieldPut(u"CODICE", QStringLiteral("%1").arg(table->recNo(), 10, 10, QLatin1Char('0')))
              .ok());
      ASSERT_TRUE(table->fieldPut(u"OGGETTO", QString::fromLatin1(title)).ok());
      ASSERT_TRUE(table->fieldPut(u"DATADOC", xbase::Date::fromYmd(2024, 5, 2)).ok());
      ASSERT_TRUE(table->fieldPut(u"MYNOTA", QString::fromLatin1(note)).ok());
      ASSERT_TRUE(table->commit().ok());
    }
    ASSERT_TRUE(table->S_BUILD());
    ASSERT_TRUE(table->close().ok());
  }

  QString file(const char* name) const { return folder() + QString::fromLatin1(name); }

  void patch(const char* name, const std::function<void(QByteArray&)>& change) {
    QByteArray bytes = testsupport::readFile(file(name));
    ASSERT_FALSE(bytes.isEmpty()) << name;
    change(bytes);
    ASSERT_TRUE(testsupport::writeFile(file(name), bytes));
  }

  // Where record 2's note pointer lies in the data file, and the block it names.
  std::pair<qsizetype, std::uint32_t> secondNote() {
    auto table = data::TableClass::make<data::DOCUMENTI>();
    int offset = 1;
    for (int position = 1; position < table->fieldPos(u"MYNOTA"); ++position)
      offset += table->fieldDef(position).length;
    const qsizetype at = 32 + 32 * table->fieldCount() + 1 + table->recordLength() + offset;
    const std::uint32_t block = testsupport::readFile(file("Document.dbf")).mid(at, 10).trimmed().toUInt();
    return {at, block};
  }
  qsizetype secondNoteInMemoFile() { return static_cast<qsizetype>(secondNote().second) * 64; }
};

TEST_F(DamagedArchiveTest, EachDamageGivesItsStatusOrErrorText) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    // Open refused: a fragment of the status. Else the search, what it
    // answers, and a fragment of its error text ("" when complete).
    const char* refused;
    const char* words;
    Numbers found;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"full-text index with overwritten pages",
       [&] {
         patch("Document.IA", [](QByteArray& b) {
           for (qsizetype i = 2 * 4096; i < b.size(); ++i) b[i] = static_cast<char>(0xA5);
         });
       },
       nullptr,
       "fattura",
       {},
       "Error No. [-5] - Read error."},
      {"note pointing past the end of the memo file",
       [&] {
         const qsizetype at = secondNote().first;
         patch("Document.dbf", [at](QByteArray& b) { b.replace(at, 10, "     99999"); });
       },
       nullptr,
       "rinnovo",
       {2},
       "Record 2: memo block 99999 lies past the end"},
      {"memo block of type 0xFFFFFFFF and length 0",
       [&] {
         const qsizetype at = secondNoteInMemoFile();
         patch("Document.fpt", [at](QByteArray& b) {
           putBe32(b, at, 0xFFFFFFFF);
           putBe32(b, at + 4, 0);
         });
       },
       nullptr,
       "rinnovo",
       {2},
       "unknown type 0xffffffff"},
      {"memo file cut short",
       [&] {
         const qsizetype at = secondNoteInMemoFile();
         patch("Document.fpt", [at](QByteArray& b) { b.truncate(at + 10); });
       },
       nullptr,
       "rinnovo",
       {2},
       "Record 2: memo at block"},
      {"memo block size 0xFFFF",
       [&] { patch("Document.fpt", [](QByteArray& b) { b[6] = b[7] = static_cast<char>(0xFF); }); },
       nullptr,
       "annuale",
       {2},
       "Record 2: memo block"},
      {"a readable document with a damaged memo file is still found by its title",
       [&] { patch("Document.fpt", [](QByteArray& b) { b[6] = b[7] = static_cast<char>(0xFF); }); },
       nullptr,
       "contratto",
       {2},
       ""},
      {"document date stored as a number",
       [&] { patch("Document.dbf", [](QByteArray& b) { b[32 + 32 + 11] = 'N'; }); },
       "Document.dbf: field DATADOC is stored as type N instead of D; order MyDATA cannot use it",
       nullptr,
       {},
       nullptr},
      {"field list ending in a line feed (older writers)",
       [&] { patch("Document.dbf", [](QByteArray& b) { b[32 + 32 * 19] = '\x0A'; }); },
       nullptr,
       "lettera",
       {3},
       ""},
  };
  const QStringList files = {"Document.dbf", "Document.fpt", "Document.IA", "dOCUMENT.CDX"};
  QHash<QString, QByteArray> good;
  for (const QString& name : files) good[name] = testsupport::readFile(folder() + name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const QString& name : files) ASSERT_TRUE(testsupport::writeFile(folder() + name, good[name]));
    c.damage();
    messages::RecordingMessageSink shown;
    const messages::ScopedMessageSink registered(&shown);
    auto table = data::TableClass::make<data::DOCUMENTI>();
    if (c.refused) {
      EXPECT_FALSE(table->USED());
      EXPECT_EQ(table->status().code(), xbase::StatusCode::Corrupt);
      EXPECT_EQ(table->status().message(), QString::fromLatin1(c.refused));
      continue;
    }
    ASSERT_TRUE(table->USED()) << table->status().message().toStdString();
    table->OFTSEARCH->HANDLEERROR(true);
    EXPECT_EQ(table->S_FIND(QString::fromLatin1(c.words)), c.found);
    const QString error = QString::fromLatin1(c.error);
    EXPECT_EQ(table->searchComplete(), error.isEmpty());
    EXPECT_TRUE(error.isEmpty() ? table->searchErrorText().isEmpty()
                                : table->searchErrorText().contains(error))
        << table->searchErrorText().toStdString();
    if (error.startsWith(u"Error No.")) {
      // The engine's failure: the index is out of step and the wrapper's warning box says so.
      EXPECT_FALSE(table->indexInStep());
      EXPECT_EQ(table->indexErrorText(), error);
      ASSERT_EQ(shown.boxes.size(), 1);
      EXPECT_EQ(shown.boxes[0].caption, "WARNING!!");
      EXPECT_EQ(shown.boxes[0].text, error);
    } else {
      EXPECT_TRUE(table->indexInStep());
      EXPECT_TRUE(shown.boxes.isEmpty());
    }
  }
}

}  // namespace
