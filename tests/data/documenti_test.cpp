/*
 * Runs the documents table against a real data folder: it stores a blank record and a filled one,
 * then compares the text built from each with an exact string. The first comes from the table's
 * S_BLOCK, the second from recordText on another table object that reads what was committed. Both
 * objects need their subject lookup set before a text is built.
 */
#include "data/documenti.h"
#include "data/table_fixture.h"

namespace {

class DocumentiTest : public datatest::DataFolderTest {};

TEST_F(DocumentiTest, RecordTextOfStoredDocumentsThroughTheBlock) {
  createTable("DOCUMENTI");
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->USED()) << documents->status().message().toStdString();
  EXPECT_EQ(documents->S_OUTPUTTYPE, 2);
  ASSERT_TRUE(static_cast<bool>(documents->S_BLOCK));
  QStringList askedCodes;
  documents->setSubjectLookup([&](const QString& code) {
    askedCodes << code;
    return code == QStringLiteral("C1    ") ? QStringLiteral("Caffè Società   ") : QString();
  });

  // A blank record: 25 characters.
  ASSERT_TRUE(documents->append().ok());
  ASSERT_TRUE(documents->commit().ok());
  EXPECT_EQ(documents->S_BLOCK(*documents), QStringLiteral("~~        ~        ~~~~~~"));

  // Accented text, a memo with line breaks, a known subject.
  ASSERT_TRUE(documents->append().ok());
  ASSERT_TRUE(documents->FIELDPUT(u"OGGETTO", QStringLiteral(" Perché sì  ")).ok());
  ASSERT_TRUE(documents->FIELDPUT(u"MYNOTA", QStringLiteral("àèéìòù\r\nseconda riga")).ok());
  ASSERT_TRUE(documents->FIELDPUT(u"DATADOC", xbase::Date::fromYmd(2023, 12, 31)).ok());
  ASSERT_TRUE(documents->FIELDPUT(u"SOGGETTO", QStringLiteral("C1")).ok());
  ASSERT_TRUE(documents->commit().ok());
  ASSERT_TRUE(documents->unlockAll().ok());

  // This object has its own lookup, which records nothing, so askedCodes holds just what the first
  // table asked.
  auto reader = data::TableClass::make<data::DOCUMENTI>();
  reader->setSubjectLookup([](const QString& code) {
    return code == QStringLiteral("C1    ") ? QStringLiteral("Caffè Società   ") : QString();
  });
  ASSERT_TRUE(reader->goTo(2).ok());
  // The leading blank and the memo's line break stay, the unset SCADENZA gives eight blanks, and
  // the looked-up name loses its trailing ones.
  EXPECT_EQ(reader->recordText(), QStringLiteral(" Perché sì~~20231231~        ~àèéìòù\r\nseconda "
                                                 "riga~~~~Caffè Società~"));
  EXPECT_EQ(askedCodes.last(),
            QStringLiteral("      "));  // the blank record's code, padded
}

}  // namespace
