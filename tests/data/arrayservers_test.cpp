/*
 * Exercises the in-memory lists through the same record calls a table has: append a row, put its
 * fields, then move or search by position. Each test builds its own list, so no rows carry over
 * between them. Character fields come back padded with blanks to their width, which is why the
 * expected values and search arguments carry trailing spaces.
 */
#include "data/arrayservers.h"

#include <gtest/gtest.h>

namespace {

TEST(ArrayServersTest, IsEmptyKeepsThePositionIncludingEndOfFile) {
  data::MYBARRAYSERVER list({{QStringLiteral("UTENTE"), xbase::FieldType::Character, 3, 0},
                             {QStringLiteral("GRUPPO"), xbase::FieldType::Character, 3, 0}});
  EXPECT_TRUE(list.ISEMPTY());
  for (const char* user : {"AA", "BB", "CC"}) {
    ASSERT_TRUE(list.append().ok());
    ASSERT_TRUE(list.fieldPut(u"UTENTE", QString::fromLatin1(user)).ok());
  }
  ASSERT_TRUE(list.goTo(2).ok());
  EXPECT_FALSE(list.ISEMPTY());
  EXPECT_EQ(list.recNo(), 2u);
  // Skipping past the last of three rows puts the list at end of file, where an emptiness test
  // based on position would wrongly answer true.
  ASSERT_TRUE(list.goBottom().ok());
  ASSERT_TRUE(list.skip().ok());
  ASSERT_TRUE(list.eof());
  EXPECT_FALSE(list.ISEMPTY());
  EXPECT_TRUE(list.eof());

  // The deletion acts on the current row, so the list must first leave end of file; the deleted
  // row's values then stay readable through ADELETED.
  ASSERT_TRUE(list.goTop().ok());
  ASSERT_TRUE(list.delete_().ok());
  ASSERT_EQ(list.ADELETED().size(), 1u);
  EXPECT_EQ(list.ADELETED()[0][0].toString(), QStringLiteral("AA "));
  ASSERT_TRUE(list.zap().ok());
  EXPECT_TRUE(list.ISEMPTY());
}

TEST(ArrayServersTest, PageListHasItsOwnFieldOrderAndFindsAPageByBoundNames) {
  data::TEMPIMMAGINI pages;
  EXPECT_TRUE(pages.ISEMPTY());
  ASSERT_EQ(pages.fieldCount(), 4);
  EXPECT_EQ(pages.fieldName(2), QStringLiteral("NOMEDOC"));
  EXPECT_EQ(pages.fieldName(3), QStringLiteral("NOMEFILE"));
  struct Page {
    const char* file;
    const char* name;
  };
  for (const Page& page :
       {Page{"00000001.JPG", "fronte"}, Page{"00000002.JPG", "it's ' == x"}, Page{"00000003.TIF", ""}}) {
    ASSERT_TRUE(pages.append().ok());
    ASSERT_TRUE(pages.CODICE(QStringLiteral("0000000007")).ok());
    ASSERT_TRUE(pages.NOMEFILE(QString::fromLatin1(page.file)).ok());
    ASSERT_TRUE(pages.fieldPut(u"NOMEDOC", QString::fromLatin1(page.name)).ok());
    ASSERT_TRUE(pages.NUMPAGINA(QStringLiteral("1")).ok());
  }
  EXPECT_EQ(pages.NUMPAGINA().toString(), QStringLiteral("1  "));

  // Names with quotes are data, not expression text.
  const auto found = pages.locatePage(QStringLiteral("00000002.JPG"), QStringLiteral("it's ' == x    "));
  ASSERT_TRUE(found.ok()) << found.status().message().toStdString();
  EXPECT_TRUE(found.value());
  EXPECT_EQ(pages.recNo(), 2u);
  // Both values exist, but in different rows: the file in row 2, the name in row 1. A match needs
  // both in one row, and a failed search ends at end of file.
  const auto missing = pages.locatePage(QStringLiteral("00000002.JPG"), QStringLiteral("fronte         "));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value());
  EXPECT_TRUE(pages.eof());
}

TEST(ArrayServersTest, EditListRowsAreFoundByBoundValueAndAFailedAppendLeavesNoRow) {
  data::MYBARRAYSERVER list({{QStringLiteral("GRUPPO"), xbase::FieldType::Character, 3, 0},
                             {QStringLiteral("UTENTE"), xbase::FieldType::Character, 3, 0}});
  for (const char* user : {"AA", "B'B"})
    ASSERT_TRUE(data::appendListRow(list, "GRUPPO", "G1", "UTENTE", QString::fromLatin1(user)).ok());
  EXPECT_EQ(data::listValues(list, u"UTENTE"), (QStringList{"AA ", "B'B"}));
  EXPECT_TRUE(data::listHolds(list, "UTENTE", "B'B"));
  EXPECT_EQ(list.recNo(), 2u);
  EXPECT_FALSE(data::listHolds(list, "UTENTE", "CC "));

  // A row that does not take its item is taken back and the failure answered.
  EXPECT_FALSE(data::appendListRow(list, "GRUPPO", "G1", "NESSUNO", "CC").ok());
  EXPECT_EQ(data::listValues(list, u"UTENTE"), (QStringList{"AA ", "B'B"}));
}

}  // namespace
