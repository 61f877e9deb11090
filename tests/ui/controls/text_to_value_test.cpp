/*
 * Checks the conversions between values and the text shown in edits: text to value, value to text
 * through a picture, and both in sequence. Most tests run a table of rows, naming the row in a
 * trace so that a failure can be found. The decimal point, date format and century come from
 * shared runtime settings, which tests set before converting and the fixture restores afterwards.
 */
#include "ui/controls/text_to_value.h"
#include "ui/controls/picture_template.h"

#include "platform/xbase/settings.h"

#include <gtest/gtest.h>

namespace {

using ui::OptionalValue;

class ConversionTest : public ::testing::Test {
 protected:
  // Runs after each test, also when an assertion ended it early, so changed settings do not reach
  // the next one.
  ~ConversionTest() override { xbase::settings() = saved_; }
  xbase::RuntimeSettings saved_ = xbase::settings();
};

struct NumberCase {
  const char* name;
  QString text;
  QString picture;
  // The type letter, with an added "0" for a field that may have no value: blank text then gives
  // nothing instead of zero.
  QString type;
  // The decimal mark expected in the text. Pictures are written with "." whatever this is, as in "
  // 12,50" read through "#####.##".
  QChar decimalPoint;
  std::optional<double> expected;
};

// The picture limits the integer digits but not the decimals: through "99.99", 123,45 becomes
// 23.45 while 12,345 stays 12.345. DB makes a number negative under "@X", CR leaves it positive,
// and the lower-case "@x" does not have that effect, so 12db is 12.
TEST_F(ConversionTest, Numbers) {
  const NumberCase cases[] = {
      {"decimals aligned", "  12,50", "#####.##", "N", ',', 12.5},
      {"blank nullable", "        ", "#####.##", "N0", ',', std::nullopt},
      {"blank not nullable", "        ", "#####.##", "N", ',', 0.0},
      {"brackets", "(12)", "@( 9999", "N", '.', -12.0},
      {"debit", "12DB", "@X 9999", "N", '.', -12.0},
      {"debit with a blank", "12 DB", "@X 9999", "N", '.', -12.0},
      {"credit", "12CR", "@C 9999", "N", '.', 12.0},
      {"minus", "-5", "999", "N", '.', -5.0},
      {"leading digits dropped", "123,45", "99.99", "N", ',', 23.45},
      {"extra decimals kept", "12,345", "99.99", "N", ',', 12.345},
      {"thousands marks skipped", " 1,234", "99,999", "N", '.', 1234.0},
      {"no template", "  -3.5", "", "N", '.', -3.5},
      {"lower-case picture", "12db", "@x 9999", "n", '.', 12.0},
      {"only a point nullable", "   .  ", "999.99", "N0", '.', std::nullopt},
      {"decimals only", "   .5 ", "999.99", "N0", '.', 0.5},
      {"unreadable", "abc", "999", "N", '.', 0.0},
      {"unreadable nullable", "abc", "999", "N0", '.', std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xbase::settings().decimalPoint = c.decimalPoint;
    const OptionalValue value = ui::TEXTTOVALUE(c.text, c.picture, c.type);
    // Once both sides agree on having a value, the expected one can be dereferenced safely inside
    // the branch below.
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
      ASSERT_TRUE(value->isNumber());
      EXPECT_DOUBLE_EQ(value->toNumber(), *c.expected);
    }
  }
}

TEST_F(ConversionTest, NumberReadAsADateNeverReadsPastTheText) {
  xbase::settings().dateFormat = xbase::DateFormat::British;
  xbase::settings().century = true;
  // Under a date picture the digits are strung together in the order they stand: 12/05/2008 gives
  // 12052008, the short "12/0" gives 120 and empty text gives 0.
  EXPECT_DOUBLE_EQ(
      ui::TEXTTONUMBER(QStringLiteral("12/05/2008"), QStringLiteral("@D 99/99/9999"), false)->toNumber(),
      12052008.0);
  EXPECT_DOUBLE_EQ(ui::TEXTTONUMBER(QStringLiteral("12/0"), QStringLiteral("@D"), false)->toNumber(), 120.0);
  EXPECT_DOUBLE_EQ(ui::TEXTTONUMBER(QString(), QStringLiteral("@D"), false)->toNumber(), 0.0);
}

TEST_F(ConversionTest, TextsLogicalsAndOtherTypes) {
  // With "@R" the dash belongs to the picture and is taken out of the value; without it the dash
  // is data. Text longer than the picture is kept, so "12-345" gives 12345.
  EXPECT_EQ(ui::TEXTTOVALUE("12-34", "@R 99-99", "C")->toString(), QStringLiteral("1234"));
  EXPECT_EQ(ui::TEXTTOVALUE("12-34", "99-99", "C")->toString(), QStringLiteral("12-34"));
  EXPECT_EQ(ui::TEXTTOVALUE("12-345", "@R 99-99", "C")->toString(), QStringLiteral("12345"));

  // Words are compared whole, ignoring case and surrounding blanks: " .T. " is true but "TRUEX" is
  // false. Empty text is false, not a missing value.
  struct LogicCase {
    QString text;
    QString picture;
    bool expected;
  } logic[] = {
      {"Y", "L", true},        {"N", "L", false},        {"true", "", true},   {" .T. ", "", true},
      {"yes", "", true},       {"t", "", true},          {"TRUEX", "", false}, {"no", "", false},
      {"x Y", "@R X Y", true}, {"x N", "@R X Y", false}, {"", "L", false},
  };
  for (const auto& c : logic) {
    SCOPED_TRACE(c.text.toStdString() + " / " + c.picture.toStdString());
    const OptionalValue value = ui::TEXTTOVALUE(c.text, c.picture, "L");
    ASSERT_TRUE(value && value->isLogical());
    EXPECT_EQ(value->toLogical(), c.expected);
  }
  // A type outside the known letters, or none at all, gives no value.
  EXPECT_FALSE(ui::TEXTTOVALUE("anything", "XXX", "M").has_value());
  EXPECT_FALSE(ui::TEXTTOVALUE("anything", "XXX", "").has_value());
}

TEST_F(ConversionTest, Dates) {
  xbase::settings().century = true;
  xbase::settings().dateFormat = xbase::DateFormat::American;
  EXPECT_EQ(ui::TEXTTOVALUE(" 05/12/2008 ", "@D", "D")->toDate(), xbase::Date::fromYmd(2008, 5, 12));
  // "E" reads day/month whatever the runtime's format, and leaves the format alone.
  EXPECT_EQ(ui::TEXTTOVALUE("12/05/2008", "@E", "D")->toDate(), xbase::Date::fromYmd(2008, 5, 12));
  EXPECT_EQ(xbase::settings().dateFormat, xbase::DateFormat::American);
  // Even for a nullable type a blank date is a value that holds an empty date, and an impossible
  // date such as 31 February ends the same way.
  EXPECT_TRUE(ui::TEXTTOVALUE("  /  /    ", "@D", "D0")->toDate().isEmpty());
  EXPECT_TRUE(ui::TEXTTOVALUE("31/02/2008", "@E", "D")->toDate().isEmpty());
}

TEST_F(ConversionTest, LogicWords) {
  EXPECT_EQ(ui::LOGICWORD(8195), QStringLiteral("TRUE"));
  EXPECT_EQ(ui::LOGICWORD(8201), QString());
  EXPECT_EQ(ui::LOGICWORD(9000, QStringLiteral("X")), QString());
  EXPECT_EQ(ui::LOGICWORD(8192, QStringLiteral("X")), QString());
  // A replacement word outlasts the call, which is why "s" reads as true on the next line. The
  // last call, with true, brings back "Y". Numbers such as 9000 and 8192 are turned down with an
  // empty string.
  EXPECT_EQ(ui::LOGICWORD(8197, QStringLiteral("S")), QStringLiteral("S"));
  EXPECT_TRUE(ui::TEXTTOVALUE("s", "", "L")->toLogical());
  EXPECT_EQ(ui::LOGICWORD(8197, std::nullopt, true), QStringLiteral("Y"));
}

// The result keeps the picture's width where digits are missing or do not fit: 12 through "99,999"
// loses the comma to a blank, and 123456 through "9,999" becomes five stars. "@E" writes the
// decimal point as a comma, and "@X" marks a negative number with DB.
TEST_F(ConversionTest, TransformShapes) {
  xbase::settings().century = true;
  struct Row {
    xbase::Value value;
    QString picture;
    QString expected;
  } rows[] = {
      {12.5, "#####.##", "   12.50"},
      {-3.0, "#####", "   -3"},
      {1234.0, "99,999", " 1,234"},
      {12.0, "99,999", "    12"},
      {123456.0, "9,999", "*****"},
      {12.5, "@E 999.99", " 12,50"},
      {0.0, "@Z 999", "   "},
      {-12.0, "@( 9999", " (12)"},
      {-12.0, "@X 9999", "  12 DB"},
      {7.0, "$$$9", "$$$7"},
      {3.0, "(999)", "(  3)"},
      {"1234", "@R 99-99", "12-34"},
      {"ab-cd", "XX-XX", "ab-cd"},
      {"abc", "@! XXXX", "ABC "},
      {"abcdef", "XXX", "abc"},
      {true, "L", "T"},
      {false, "Y", "N"},
      {xbase::Date::fromYmd(2008, 5, 12), "@D", "12/05/2008"},
      {xbase::Date(), "@D", "  /  /    "},
      {xbase::Date::fromYmd(2008, 5, 12), "", "12/05/2008"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.picture.toStdString());
    EXPECT_EQ(ui::TRANSFORM(row.value, row.picture), row.expected);
  }
}

TEST_F(ConversionTest, TransformThenTextToValueRoundTrips) {
  // With century off the year is written with two digits, and 1999 still has to come back from
  // them.
  for (const bool century : {false, true}) {
    xbase::settings().century = century;
    struct Row {
      xbase::Value value;
      QString picture;
      QString type;
    } rows[] = {
        {12.5, "#####.##", "N"},    {-42.0, "#####", "N"},
        {1234.0, "99,999", "N"},    {0.25, "9.99", "N"},
        {"ab  ", "XXXX", "C"},      {"1234", "@R 99-99", "C"},
        {true, "L", "L"},           {false, "L", "L"},
        {true, "Y", "L"},           {xbase::Date::fromYmd(1999, 12, 31), "@D", "D"},
        {xbase::Date(), "@D", "D"},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.picture.toStdString());
      const QString text = ui::TRANSFORM(row.value, row.picture);
      const OptionalValue back = ui::TEXTTOVALUE(text, row.picture, row.type);
      ASSERT_TRUE(back.has_value());
      // Equality is exact, so the trailing blanks of "ab  " must survive the trip as well.
      EXPECT_EQ(*back, row.value) << text.toStdString();
    }
  }
}

TEST_F(ConversionTest, FieldSpecConversion) {
  // No picture is involved here. Blanks before a number or a logical are skipped, but a character
  // value keeps its trailing blank, and the two-digit year 08 is read as 2008.
  EXPECT_EQ(ui::FIELDSPECVAL('N', " 12.5"), xbase::Value(12.5));
  EXPECT_EQ(ui::FIELDSPECVAL('C', "ab "), xbase::Value("ab "));
  EXPECT_EQ(ui::FIELDSPECVAL('L', " y"), xbase::Value(true));
  EXPECT_EQ(ui::FIELDSPECVAL('L', "N"), xbase::Value(false));
  xbase::settings().dateFormat = xbase::DateFormat::British;
  EXPECT_EQ(ui::FIELDSPECVAL('D', "12/05/08"), xbase::Value(xbase::Date::fromYmd(2008, 5, 12)));
}

}  // namespace
