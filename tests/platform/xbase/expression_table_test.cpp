// Expressions and conditions over DBF tables: keys bound to a table's field
// positions, filters and locates with values that look like expression text.

#include "platform/xbase/condition.h"
#include "platform/xbase/date_text.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/table.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using xbase::Comparison;
using xbase::Condition;
using xbase::Date;
using xbase::FieldType;
using xbase::Value;

// Fixture that gives each test a fresh three-record table in its own temporary directory. Records
// 1 to 3 are appended in SetUp order, and the tests rely on those record numbers.
class ExpressionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    path_ = folder_.filePath(QStringLiteral("Utenti.dbf"));
    ASSERT_TRUE(xbase::Table::create(path_, {{QStringLiteral("CODICE"), FieldType::Character, 3, 0},
                                             {QStringLiteral("NOME"), FieldType::Character, 30, 0},
                                             {QStringLiteral("DATAINS"), FieldType::Date, 8, 0},
                                             {QStringLiteral("NUMERO"), FieldType::Numeric, 10, 0},
                                             {QStringLiteral("NOTE"), FieldType::Memo, 10, 0}})
                    .ok());
    ASSERT_TRUE(table_.open(path_, {.shared = false}).ok());
    // Each record covers a different case: record 1 is ordinary, record 2 has quotes and operator
    // text in its fields plus an empty date and record 3 has double quotes, a non-ASCII letter, a
    // 1930 date and a negative number.
    addRow(QStringLiteral("AB"), QStringLiteral("Rossi"), Date::fromYmd(2029, 2, 1), 7);
    addRow(QStringLiteral("X'"), QStringLiteral("' .OR. .T. .OR. '"), Date(), 42);
    addRow(QStringLiteral("ZZ"), QStringLiteral("Bianchi \"il\" più"), Date::fromYmd(1930, 2, 1), -3);
  }

  // A failed ASSERT returns only from this helper, not from SetUp, but googletest still skips the
  // test body once SetUp has recorded a fatal failure. NOTE receives the name twice, which is why
  // the expected texts repeat it.
  void addRow(const QString& code, const QString& name, Date date, int number) {
    ASSERT_TRUE(table_.append().ok());
    ASSERT_TRUE(table_.fieldPut(u"CODICE", Value(code)).ok());
    ASSERT_TRUE(table_.fieldPut(u"NOME", Value(name)).ok());
    ASSERT_TRUE(table_.fieldPut(u"DATAINS", Value(date)).ok());
    ASSERT_TRUE(table_.fieldPut(u"NUMERO", Value(number)).ok());
    ASSERT_TRUE(table_.fieldPut(u"NOTE", Value(name + name)).ok());
    ASSERT_TRUE(table_.commit().ok());
  }

  // Record numbers the table shows from the top.
  std::vector<std::uint32_t> visible() {
    // Walking with goTop and skip, rather than by record number, makes the result reflect the
    // active filter. The walk leaves the table at its end, so callers must reposition before
    // relying on the current record.
    std::vector<std::uint32_t> seen;
    EXPECT_TRUE(table_.goTop().ok());
    while (!table_.eof()) {
      seen.push_back(table_.recNo());
      // Without this break, a skip that fails short of the end would loop forever.
      if (!table_.skip().ok()) break;
    }
    return seen;
  }

  // Declared before table_ so that it is destroyed after it: the table object goes away before the
  // directory is removed.
  QTemporaryDir folder_;
  QString path_;
  xbase::Table table_;
};

// Evaluates each expression by field name and through the bound form on the same record, then
// checks both against fixed results.
TEST_F(ExpressionTableTest, KeysBoundToTheTableGiveTheSameValues) {
  const char* texts[] = {"_FIELD->CODICE+dtos(_FIELD->DATAINS)", "str(_FIELD->NUMERO,10,0)+_FIELD->CODICE",
                         "upper(_FIELD->NOME)", "padl(alltrim(_FIELD->CODICE),5,'0')+trim(_FIELD->NOTE)",
                         "RECNO()"};
  // Rows are records, columns follow texts. Character fields keep their padding, so "AB" in a
  // width of 3 gives "AB " before the date, and "Rossi" fills out to 30 with 25 spaces. The last
  // column is a placeholder, since RECNO() is numeric.
  const QString expected[3][5] = {
      {QStringLiteral("AB 20290201"), QStringLiteral("         7AB "),
       QStringLiteral("ROSSI") + QString(25, ' '), QStringLiteral("000ABRossiRossi"), QString()},
      {QStringLiteral("X'         "), QStringLiteral("        42X' "),
       QStringLiteral("' .OR. .T. .OR. '") + QString(13, ' '),
       QStringLiteral("000X'' .OR. .T. .OR. '' .OR. .T. .OR. '"), QString()},
      {QStringLiteral("ZZ 19300201"), QStringLiteral("        -3ZZ "),
       QStringLiteral("BIANCHI \"IL\" PIÙ") + QString(14, ' '),
       QStringLiteral("000ZZBianchi \"il\" piùBianchi \"il\" più"), QString()},
  };
  for (std::size_t k = 0; k < std::size(texts); ++k) {
    const auto expression = xbase::Expression::compile(QString::fromLatin1(texts[k]));
    ASSERT_TRUE(expression.isValid()) << texts[k];
    const auto bound = expression.bind(table_);
    ASSERT_TRUE(table_.goTop().ok());
    for (int row = 0; row < 3; ++row, (void)table_.skip()) {
      const auto byName = expression.evaluate(table_);
      const auto byPosition = bound.evaluate(table_);
      ASSERT_TRUE(byName.ok()) << texts[k] << ": " << byName.error.toStdString();
      EXPECT_EQ(byPosition.value, byName.value) << texts[k];
      // For RECNO(), the fifth text, the expected value is the number row + 1.
      const Value want = k == 4 ? Value(row + 1) : Value(expected[row][k]);
      EXPECT_EQ(byName.value, want) << texts[k] << " row " << row + 1 << ": "
                                    << byName.value.toString().toStdString();
    }
  }
}

TEST_F(ExpressionTableTest, FiltersAndLocatesTakeTypedValuesAsData) {
  // The code check's filter: CODICE = typed code padded to 3.
  const auto codeIs = [](const QString& typed) {
    // The stored field is three wide, so "X'" has to become "X' " to equal it.
    return Condition::compare(u"_FIELD->CODICE", Comparison::Equal, Value(xbase::text::padRight(typed, 3)));
  };
  table_.setFilter(codeIs(QStringLiteral("X'")));
  EXPECT_EQ(visible(), (std::vector<std::uint32_t>{2}));
  // No CODICE starts with a quote, so nothing matches. Spliced into expression source, the .OR.
  // .T. would have let records through.
  table_.setFilter(codeIs(QStringLiteral("' .OR. .T. .OR. '")));
  EXPECT_TRUE(visible().empty());
  table_.setFilter(Condition::fieldEquals(u"NOME", Value(xbase::text::padRight(u"' .OR. .T. .OR. '", 30))));
  EXPECT_EQ(visible(), (std::vector<std::uint32_t>{2}));
  // With 1930 as the epoch, "01/01/30" reads as 1 January 1930, so the dates of 1930 and 2029 both
  // pass. Record 2 drops out for its empty date.
  table_.setFilter(
      Condition::all({Condition::compare(u"_FIELD->DATAINS", Comparison::GreaterOrEqual,
                                         Value(xbase::ctod(u"01/01/30", xbase::DateFormat::British, 1930))),
                      Condition::fixedText(u"!Empty(_FIELD->DATAINS)")}));
  EXPECT_EQ(visible(), (std::vector<std::uint32_t>{1, 3}));
  table_.setFilter(Condition());
  EXPECT_EQ(visible(), (std::vector<std::uint32_t>{1, 2, 3}));

  // The logon's locate: trimmed code against the typed code trimmed and in capitals.
  const auto logon = [](const QString& typed) {
    return Condition::compare(u"alltrim(CODICE)", Comparison::Exact,
                              Value(xbase::text::upper(xbase::text::trimBoth(typed))));
  };
  ASSERT_TRUE(table_.goTop().ok());
  // " zz " is trimmed and capitalised to "ZZ", which equals the trimmed code of record 3.
  auto found = table_.locate(logon(QStringLiteral(" zz ")));
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found.value());
  EXPECT_EQ(table_.recNo(), 3u);
  ASSERT_TRUE(table_.goTop().ok());
  found = table_.locate(logon(QStringLiteral("' ))+('")));
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found.value());
  // An unsuccessful locate leaves the table at its end.
  EXPECT_TRUE(table_.eof());
}

}  // namespace
