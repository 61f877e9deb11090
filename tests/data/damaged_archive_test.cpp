// A documents table whose files were damaged, or written by another xBase
// program: each case gives the status or the error text the user is told,
// never an empty or shortened answer passed off as the truth.

#include "data/documenti.h"
#include "data/table_fixture.h"
#include "platform/fulltext/index.h"
#include "platform/fulltext/result_code.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/damage_mark.h"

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
    // A record a writer left in doubt, so that the search reads it: a hit
    // on an index in step is answered without reading its record.
    std::uint32_t inDoubt = 0;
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
       "Record 2: memo block 99999 lies past the end",
       2},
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
       "unknown type 0xffffffff",
       2},
      {"memo file cut short",
       [&] {
         const qsizetype at = secondNoteInMemoFile();
         patch("Document.fpt", [at](QByteArray& b) { b.truncate(at + 10); });
       },
       nullptr,
       "rinnovo",
       {2},
       "Record 2: memo at block",
       2},
      {"memo block size 0xFFFF",
       [&] { patch("Document.fpt", [](QByteArray& b) { b[6] = b[7] = static_cast<char>(0xFF); }); },
       nullptr,
       "annuale",
       {2},
       "Record 2: memo block",
       2},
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
    if (c.inDoubt) {
      EXPECT_EQ(table->S_FIND(QString::fromLatin1(c.words)), c.found);
      EXPECT_TRUE(table->searchComplete()) << "a record in step was read";
      fulltext::Index index;
      ASSERT_EQ(index.open(folder() + "Document.IA"), fulltext::code::kDone);
      ASSERT_EQ(index.markPending(int(c.inDoubt)), fulltext::code::kDone);
    }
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

// A record whose key disagrees with the entry the walk met it under, while
// nobody holds its lock, is damage, not a writer at work: every walk of
// every order either yields every row or its order reports out of step.
// Damage: bytes of the data file changed after the orders were built (a
// date that is none, a number that is none), or an entry of the bag whose
// key is not its record's. Beside them, a writer's moment: the record's new
// bytes are there and its lock is held, and the walk passes over it without
// calling anything damaged.
TEST_F(DamagedArchiveTest, AKeyThatDisagreesWithItsRecordIsDamageUnlessAWriterHoldsIt) {
  auto fieldOfSecondRecord = [&](const char16_t* field) {
    auto table = data::TableClass::make<data::DOCUMENTI>();
    qsizetype offset = 1;
    for (int position = 1; position < table->fieldPos(QStringView(field)); ++position)
      offset += table->fieldDef(position).length;
    return 32 + 32 * qsizetype(table->fieldCount()) + 1 + table->recordLength() + offset;
  };
  auto patchSecond = [&](const char16_t* field, const QByteArray& bytes) {
    const qsizetype at = fieldOfSecondRecord(field);
    patch("Document.dbf", [&](QByteArray& file) { file.replace(at, bytes.size(), bytes); });
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool damage;
  } const cases[] = {
      {"a date that is none", [&] { patchSecond(u"DATADOC", "2023AB99"); }, true},
      {"a number that is none", [&] { patchSecond(u"COLLEGAM", "12AB      "); }, true},
      {"an entry of the bag with another key",
       [&] {
         std::unique_ptr<xbase::cdx::Bag> bag;
         ASSERT_TRUE(xbase::cdx::Bag::open(
                         QFile::encodeName(file("dOCUMENT.CDX")).toStdString(), false,
                         [](const std::string&) { return xbase::cdx::KeyType::Character; }, bag)
                         .ok());
         xbase::cdx::Tag* name = bag->tag(bag->orderOf("NAME"));
         ASSERT_NE(name, nullptr);
         xbase::cdx::BagWriteLock lock(*bag);
         ASSERT_TRUE(lock.status().ok());
         bool found = false;
         ASSERT_TRUE(name->remove(reinterpret_cast<const std::uint8_t*>("0000000002"), 2, &found).ok());
         ASSERT_TRUE(found);
         ASSERT_TRUE(name->insert(reinterpret_cast<const std::uint8_t*>("0000000009"), 2).ok());
         ASSERT_TRUE(lock.finish().ok());
       },
       true},
      {"a writer between the bytes and the keys", [&] { patchSecond(u"DATADOC", "20240601"); }, false},
  };
  const QByteArray data = testsupport::readFile(file("Document.dbf"));
  const QByteArray bag = testsupport::readFile(file("dOCUMENT.CDX"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testsupport::writeFile(file("Document.dbf"), data));
    ASSERT_TRUE(testsupport::writeFile(file("dOCUMENT.CDX"), bag));
    ASSERT_TRUE(xbase::damage::unmark(file("dOCUMENT.CDX")).ok());  // the last case's mark with it
    c.change();
    // The writer's lock, held by another table object as another workstation would.
    auto writer = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(writer->USED());
    if (!c.damage) {
      ASSERT_TRUE(writer->lockRecord(2).ok());
    }

    auto table = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(table->USED());
    ASSERT_TRUE(table->ordersInStep());  // nothing for the opener to see
    bool everyRow = true;
    for (int order = 1; order <= table->orders().orderCount(); ++order) {
      ASSERT_TRUE(table->setOrder(order).ok());
      int rows = 0;
      for (auto status = table->goTop(); status.ok() && !table->eof(); status = table->skip(1)) ++rows;
      int backwards = 0;
      for (auto status = table->goBottom(); status.ok() && !table->bof(); status = table->skip(-1))
        ++backwards;
      if (rows != 3 || backwards != 3) everyRow = false;
      // The writer's record may be passed over; damage never silently.
      EXPECT_TRUE((rows == 3 && backwards == 3) || !c.damage || !table->ordersInStep())
          << table->orderName().toStdString() << ": " << rows << " rows, " << backwards << " backwards";
      EXPECT_GE(rows, 2);
      EXPECT_LE(rows, 3);
    }
    EXPECT_EQ(table->ordersInStep(), !c.damage);
    if (!c.damage) {  // the writer's record was passed over
      EXPECT_FALSE(everyRow);
    }
  }
}

}  // namespace
