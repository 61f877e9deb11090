/*
 * Checks that xBase expression texts compile and evaluate to the expected values, and that dates
 * convert to and from text. Expression tests compile a text once, then evaluate it against an
 * in-memory record which also counts its field reads, so binding can be checked by how the fields
 * were reached as well as by the result. Failures are expected as error values, in two stages:
 * syntax at compile, missing fields and type clashes at evaluation. Date handling follows
 * process-wide settings, so tests that change these hold a guard that puts them back.
 */
#include "platform/xbase/expression.h"
#include "platform/xbase/date_text.h"
#include "platform/xbase/settings.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using xbase::Date;
using xbase::Expression;
using xbase::Value;

// A record held in memory; counts how its fields are read.
class FakeRecord : public xbase::FieldSource {
 public:
  // The order of the list fixes each field's position, counted from 1.
  FakeRecord(std::vector<std::pair<QString, Value>> fields, std::uint32_t recordNumber)
      : fields_(std::move(fields)), recordNumber_(recordNumber) {}

  // The read is counted before the lookup, so asking for a name the record lacks counts too. A
  // missing name gives an empty optional, which the evaluator has to turn into an error.
  std::optional<Value> fieldValue(QStringView name) const override {
    ++readsByName;
    const int position = fieldPosition(name);
    if (position == 0) return std::nullopt;
    return fields_[static_cast<std::size_t>(position - 1)].second;
  }
  std::uint32_t recordNumber() const override { return recordNumber_; }
  // Positions start at 1 so that 0 can mean "no such field". Case is ignored: "codice" finds
  // CODICE at position 1.
  int fieldPosition(QStringView name) const override {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (name.compare(fields_[i].first, Qt::CaseInsensitive) == 0) return static_cast<int>(i) + 1;
    }
    return 0;
  }
  // The position must be one that fieldPosition gave for a field that exists. There is no value
  // for "absent" here, unlike the read by name.
  std::optional<Value> fieldValueAt(int position) const override {
    ++readsByPosition;
    return fields_[static_cast<std::size_t>(position - 1)].second;
  }

  // The name must be in the record already, as this replaces a value and adds no field. Positions
  // therefore stay the same, which a bound expression depends on.
  void set(const QString& name, Value value) {
    fields_[static_cast<std::size_t>(fieldPosition(name) - 1)].second = value;
  }

  // Mutable because the read methods are const in the interface and still have to count.
  mutable int readsByName = 0;
  mutable int readsByPosition = 0;

 private:
  std::vector<std::pair<QString, Value>> fields_;
  std::uint32_t recordNumber_;
};

// The values keep the blank padding of fixed-width fields, as in COLLEGAM and SOGGETTO, so
// trimming and exact comparison have something to act on. SCADENZA is an empty date, SALDO and
// RESTO are negative for the STR cases, and 7 is what RECNO() must return.
FakeRecord documentRecord() {
  return FakeRecord({{"CODICE", Value("0000000042")},
                     {"DATADOC", Value(Date::fromYmd(2024, 3, 5))},
                     {"SCADENZA", Value(Date())},
                     {"TIPODOC", Value("001002003")},
                     {"COLLEGAM", Value("  12      ")},
                     {"NUMPAGINA", Value("2  ")},
                     {"CODICEGR", Value(42.0)},
                     {"CLIENTE", Value(true)},
                     {"ESEGUITA", Value(false)},
                     {"DESCRIZ_SU", Value(QStringLiteral("caffè rossi"))},
                     {"SOGGETTO", Value("AB    ")},
                     {"GRUPPO", Value("A")},
                     {"SALDO", Value(-5)},
                     {"RESTO", Value(-0.4)}},
                    7);
}

// Copies the settings when made and writes the copy back when destroyed. That also happens when a
// failed ASSERT leaves the test early, so later tests don't inherit changed settings.
class SettingsGuard {
 public:
  SettingsGuard() : saved_(xbase::settings()) {}
  ~SettingsGuard() { xbase::settings() = saved_; }

 private:
  xbase::RuntimeSettings saved_;
};

struct EvalCase {
  const char* expression;
  Value expected;
};

TEST(ExpressionTest, EvaluatesTheSystemsKeysAndConditions) {
  SettingsGuard guard;
  // '05/03/2024' has to mean 5 March to equal DATADOC; read the American way it would be 3 May.
  // The epoch is left as it stands, and the '06/03/24' case needs it to place 24 in 2024.
  xbase::settings().dateFormat = xbase::DateFormat::British;
  // An empty date becomes eight blanks, the width of "20240305", so a key built with DTOS keeps
  // its length: 9 characters of TIPODOC plus 8.
  const QString blanks8(8, QLatin1Char(' '));
  // Some rules the cases pin down: STR rounds before it checks the width, so 99.96 with one
  // decimal becomes 100.0, which fits 5 characters but turns to asterisks in 4. 2.675 gives 2.68
  // although its binary value lies slightly below the half. -0.4 without decimals loses its sign.
  // The = operator compares only as far as the right text goes, so 'AB' = 'A' holds and 'A' = 'AB'
  // doesn't. The ! operator binds looser than ==, and .AND. tighter than .OR. NOSUCHFIELD succeeds
  // where its branch or operand is skipped.
  const EvalCase cases[] = {
      // field references
      {"CODICE", Value("0000000042")},
      {"_field->codice", Value("0000000042")},
      {"Server:CODICE", Value("0000000042")},
      {"server : codice", Value("0000000042")},
      // the documents table's keys
      {"dtos(_FIELD->DATADOC)", Value("20240305")},
      {"dtos(_FIELD->SCADENZA)", Value(blanks8)},
      {"_FIELD->TIPODOC+_FIELD->CODICE", Value("0010020030000000042")},
      {"_FIELD->TIPODOC+dtos(_FIELD->DATADOC)", Value("00100200320240305")},
      {"_FIELD->TIPODOC+dtos(_FIELD->SCADENZA)", Value(QStringLiteral("001002003") + blanks8)},
      {"padl(alltrim(_FIELD->COLLEGAM),10,'0')", Value("0000000012")},
      {"padl(alltrim('          '),10,'0')", Value("0000000000")},
      // other keys of the system
      {"_FIELD->CODICE+padl(trim(_FIELD->NUMPAGINA),3)", Value("0000000042  2")},
      {"str(_FIELD->CODICEGR,10,0)+_FIELD->CODICE", Value("        420000000042")},
      {"Str(_FIELD->CODICEGR,10.0)", Value("        42")},
      {"upper(_FIELD->DESCRIZ_SU)", Value(QStringLiteral("CAFFÈ ROSSI"))},
      {"IIF(_FIELD->CLIENTE,'1','0')+upper(_FIELD->DESCRIZ_SU)", Value(QStringLiteral("1CAFFÈ ROSSI"))},
      {"PadR(_FIELD->GRUPPO,3)+PadR('toolong',3)", Value("A  too")},
      {"RECNO()", Value(7)},
      {"recno()", Value(7)},
      // functions at their edges
      {"PADL('ABCDEF',3)", Value("ABC")},
      {"PADL('AB',4)", Value("  AB")},
      {"PADR('AB',4,'*')", Value("AB**")},
      {"TRIM('  a  ')", Value("  a")},
      {"ALLTRIM('  a b  ')", Value("a b")},
      {"UPPER('àbc ÿ µ')", Value(QStringLiteral("ÀBC ÿ µ"))},
      {"STR(12345,3)", Value("***")},
      {"STR(SALDO+SALDO,2)", Value("**")},
      {"STR(SALDO,3)", Value(" -5")},
      {"STR(SALDO,5,1)", Value(" -5.0")},
      {"STR(RESTO,3)", Value("  0")},
      {"STR(RESTO,4,1)", Value("-0.4")},
      {"STR(1.5,4)", Value("   2")},
      {"STR(3.14159,6,2)", Value("  3.14")},
      {"STR(2.675,5,2)", Value(" 2.68")},
      {"STR(0.5,5,2)", Value(" 0.50")},
      {"STR(99.96,5,1)", Value("100.0")},
      {"STR(99.96,4,1)", Value("****")},
      {"STR(42)", Value("        42")},
      {"STR(2.5)", Value("         2.50")},
      {"PADL(42, 4, '0')", Value("0042")},
      {"PADR(2.5, 5, '*')", Value("2.50*")},
      {"EMPTY(_FIELD->SCADENZA)", Value(true)},
      {"EMPTY(_FIELD->DATADOC)", Value(false)},
      {"EMPTY('   ')", Value(true)},
      {"EMPTY(0)", Value(true)},
      {"EMPTY(.F.)", Value(true)},
      {"EMPTY('x')", Value(false)},
      {"IIF(.T., 'a', NOSUCHFIELD)", Value("a")},
      {"IIF(.F., 'a', 2)", Value(2)},
      {"CTOD('05/03/2024') == _FIELD->DATADOC", Value(true)},
      {"_FIELD->DATADOC >= CTOD('05/03/24')", Value(true)},
      {"_FIELD->DATADOC >= CTOD('06/03/24')", Value(false)},
      {"_FIELD->SCADENZA < CTOD('01/01/30')", Value(true)},
      // = against ==
      {"'AB' = 'A'", Value(true)},
      {"'A' = 'AB'", Value(false)},
      {"'AB' == 'A'", Value(false)},
      {"'ABC' = ''", Value(true)},
      {"'' = 'A'", Value(false)},
      {"_FIELD->SOGGETTO == 'AB    '", Value(true)},
      {"_FIELD->SOGGETTO == 'AB'", Value(false)},
      {"_FIELD->SOGGETTO = 'AB'", Value(true)},
      {"_FIELD->CODICE='0000000043'", Value(false)},
      {"'ABC' >= 'AB'", Value(true)},
      {"'ABC' > 'AB'", Value(false)},
      {"'AB' < 'ABC'", Value(true)},
      {"'B' <= 'ABC'", Value(false)},
      {"alltrim(CODICE)==Upper(alltrim('  0000000042' ))", Value(true)},
      // logic and precedence
      {"(!Empty(_FIELD->SCADENZA)) .and. !_FIELD->ESEGUITA", Value(false)},
      {"!Empty(_FIELD->DATADOC) .AND. .NOT. _FIELD->ESEGUITA", Value(true)},
      {".T. .OR. .F. .AND. .F.", Value(true)},
      {"(.T. .OR. .F.) .AND. .F.", Value(false)},
      {"!.T. .OR. .T.", Value(true)},
      {"!(.T. .OR. .T.)", Value(false)},
      {"!'A'+'B' == 'AB'", Value(false)},
      {"'A'+'B' == 'AB'", Value(true)},
      {"1+2 == 3", Value(true)},
      {"1 < 2 .AND. 2 <= 2 .AND. 3 > 2 .AND. 3 >= 4", Value(false)},
      {".F. .AND. NOSUCHFIELD", Value(false)},
      {".T. .OR. NOSUCHFIELD", Value(true)},
      {".t. == .T.", Value(true)},
      {".F. < .T.", Value(true)},
      // literals
      {"\"d'q\"+'s\"q'", Value(QStringLiteral("d'qs\"q"))},
      {"10.5 + 1", Value(11.5)},
      {".5 + 1", Value(1.5)},
  };
  const FakeRecord record = documentRecord();
  for (const auto& c : cases) {
    // The case texts are UTF-8 because some hold accented letters.
    const Expression expression = Expression::compile(QString::fromUtf8(c.expression));
    // A failure here ends the whole test, while a wrong value below lets the remaining cases run.
    ASSERT_TRUE(expression.isValid()) << c.expression << ": " << expression.error().toStdString();
    const auto result = expression.evaluate(record);
    ASSERT_TRUE(result.ok()) << c.expression << ": " << result.error.toStdString();
    EXPECT_EQ(result.value, c.expected) << c.expression << " gave " << result.value.toString().toStdString();
  }
}

// These texts must be refused without a record: unknown functions, wrong argument counts, a
// foreign alias, unclosed quotes or brackets, and the operators * and binary -, which this grammar
// lacks.
TEST(ExpressionTest, BadSyntaxIsAnErrorValue) {
  const char* texts[] = {"",           "CODICE +",  "FOO(1)",        "'abc",  "DTOS()",  "STR(1,2,3,4)",
                         "(CODICE",    "CODICE )",  "OTHER->CODICE", "1 * 2", ".X.",     "RECNO(1)",
                         "IIF(.T.,1)", "CODICE ==", "_FIELD->",      "1 - 2", "A .AND.", "PADL('a',)"};
  const FakeRecord record = documentRecord();
  for (const char* text : texts) {
    const Expression expression = Expression::compile(QString::fromUtf8(text));
    EXPECT_FALSE(expression.isValid()) << text;
    EXPECT_FALSE(expression.error().isEmpty()) << text;
    // Evaluating an invalid expression is allowed and gives a failed result, so a caller may check
    // the result alone.
    const auto result = expression.evaluate(record);
    EXPECT_FALSE(result.ok()) << text;
  }
  EXPECT_TRUE(Expression::compile(u"FOO(1)").error().contains(QLatin1String("FOO")));
  // Positions in messages count from 1: the bracket follows six letters and a blank, so it is the
  // eighth character.
  EXPECT_TRUE(Expression::compile(u"CODICE )").error().contains(QLatin1String("position 8")));
  EXPECT_FALSE(Expression().isValid());
}

// These texts are well formed, so compile must accept them. They fail only once operand types are
// known or a field is looked up in the record.
TEST(ExpressionTest, RuntimeErrorsAreErrorValues) {
  const char* texts[] = {
      "NOSUCHFIELD", "_FIELD->NOSUCH + 'a'", "'A' + 1", "DTOS('x')", "1 == 'A'",         "!CODICE",
      "UPPER(1)",    "IIF(1,2,3)",           "CTOD(5)", "STR('1')",  "CODICE .AND. .T.", "PADL(.T., 3)",
      "DATADOC + 1", "TRIM(DATADOC)"};
  const FakeRecord record = documentRecord();
  for (const char* text : texts) {
    const Expression expression = Expression::compile(QString::fromUtf8(text));
    ASSERT_TRUE(expression.isValid()) << text << ": " << expression.error().toStdString();
    const auto result = expression.evaluate(record);
    EXPECT_FALSE(result.ok()) << text;
    // A failed result carries the default value, with nothing left over from the part that did
    // evaluate.
    EXPECT_EQ(result.value, Value()) << text;
  }
  EXPECT_TRUE(
      Expression::compile(u"NOSUCHFIELD").evaluate(record).error.contains(QLatin1String("NOSUCHFIELD")));
}

// Token soup: whatever a text holds, compile and evaluate answer, never crash.
TEST(ExpressionTest, ArbitraryTextsNeverCrash) {
  // Whole tokens and fragments are joined with no separator, so neighbours may fuse, quotes may
  // stay open and calls may lack their closing bracket.
  const char* pieces[] = {
      "CODICE", "_FIELD->", "Server:", "DATADOC", "CLIENTE",  "(",     ")",    ",",     "+",
      "==",     "=",        "<",       ">=",      "!",        ".AND.", ".OR.", ".NOT.", ".T.",
      ".F.",    "'x'",      "\"",      "'",       "10.0",     "DTOS(", "STR(", "PADL(", "IIF(",
      "CTOD(",  "EMPTY(",   "RECNO(",  "UPPER(",  "ALLTRIM(", " ",     ".",    "->",    ":"};
  const FakeRecord record = documentRecord();
  // The seed is fixed, so every run tries the same texts and a failure can be repeated. The
  // unsigned arithmetic wraps at 32 bits by design.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps, so the lowest eight are
    // dropped before the remainder is taken.
    return seed >> 8;
  };
  int valid = 0;
  for (int round = 0; round < 20000; ++round) {
    QString text;
    const int count = 1 + static_cast<int>(next() % 12);
    for (int i = 0; i < count; ++i) text += QString::fromUtf8(pieces[next() % std::size(pieces)]);
    const Expression expression = Expression::compile(text);
    const auto result = expression.evaluate(record);
    // Checked in one direction only: a valid text may still fail at evaluation, for a type clash
    // for instance.
    if (!expression.isValid()) {
      EXPECT_FALSE(result.ok()) << text.toStdString();
    }
    if (expression.isValid()) ++valid;
  }
  EXPECT_GT(valid, 100);  // the soup does reach the evaluator
}

TEST(ExpressionTest, BindingReadsFieldsByPositionWithTheSameResults) {
  FakeRecord record = documentRecord();
  const Expression plain = Expression::compile(u"_FIELD->TIPODOC+dtos(_FIELD->DATADOC)+Server:NOSUCH");
  const Expression key = Expression::compile(u"_FIELD->TIPODOC+dtos(_FIELD->DATADOC)");
  const Expression bound = key.bind(record);
  EXPECT_EQ(bound.text(), key.text());
  // Cleared after binding, so that only the evaluations below are counted. The count by position
  // isn't cleared, so the 2 expected there also shows that binding reads no value by position.
  record.readsByName = 0;
  EXPECT_EQ(bound.evaluate(record).value, key.evaluate(record).value);
  EXPECT_EQ(record.readsByPosition, 2);
  EXPECT_EQ(record.readsByName, 2);  // only the unbound evaluation
  // Binding remembers where the fields are and not what they held, so the same bound expression
  // must give the new TIPODOC followed by the unchanged date.
  record.set(QStringLiteral("TIPODOC"), Value("999888777"));
  EXPECT_EQ(bound.evaluate(record).value, Value("99988877720240305"));
  // A field the layout lacks stays an error, not a crash.
  EXPECT_FALSE(plain.bind(record).evaluate(record).ok());
}

struct CtodCase {
  const char* text;
  xbase::DateFormat format;
  int epoch;
  int year, month, day;  // 0: the empty date
};

TEST(DateTextTest, CtodReadsBothFormatsAndPlacesTwoDigitYearsByTheEpoch) {
  using F = xbase::DateFormat;
  // The epoch is the first year of the hundred that two digits can mean: from 1930, 30 is 1930 and
  // 29 is 2029, while from 1900, 29 is 1929. Four-digit years ignore it. Text that is no real date
  // gives the empty date: 29 February 1900, month 31 in American order, two or four parts, or a
  // five-digit year.
  const CtodCase cases[] = {
      {"01/02/29", F::British, 1930, 2029, 2, 1},
      {"01/02/30", F::British, 1930, 1930, 2, 1},
      {"02/01/29", F::American, 1930, 2029, 2, 1},
      {"02/01/30", F::American, 1930, 1930, 2, 1},
      {"31/12/99", F::British, 1930, 1999, 12, 31},
      {"12/31/00", F::American, 1930, 2000, 12, 31},
      {"01/02/29", F::British, 1900, 1929, 2, 1},
      {"01/02/2029", F::British, 1930, 2029, 2, 1},
      {"01/02/1929", F::British, 1930, 1929, 2, 1},
      {"1/2/29", F::British, 1930, 2029, 2, 1},
      {"29.02.2000", F::British, 1930, 2000, 2, 29},
      {"29/02/1900", F::British, 1930, 0, 0, 0},
      {"31/12/30", F::American, 1930, 0, 0, 0},
      {"  /  /  ", F::British, 1930, 0, 0, 0},
      {"", F::British, 1930, 0, 0, 0},
      {"01/02", F::British, 1930, 0, 0, 0},
      {"01/02/03/04", F::British, 1930, 0, 0, 0},
      {"00/01/30", F::British, 1930, 0, 0, 0},
      {"01/02/20290", F::British, 1930, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Date expected = c.year ? Date::fromYmd(c.year, c.month, c.day) : Date();
    // Format and epoch are passed in, so these cases don't touch the shared settings and need no
    // guard.
    EXPECT_EQ(xbase::ctod(QString::fromLatin1(c.text), c.format, c.epoch), expected) << c.text;
  }
}

TEST(DateTextTest, CtodAndDtocFollowTheRuntimeSettings) {
  SettingsGuard guard;
  const FakeRecord record = documentRecord();
  // Compiled once, before the settings change. The two different results below show that CTOD
  // reads the format at each evaluation and isn't fixed at compile.
  const Expression expression = Expression::compile(u"CTOD('02/01/29')");
  xbase::settings().epoch = 1930;
  xbase::settings().dateFormat = xbase::DateFormat::British;
  EXPECT_EQ(expression.evaluate(record).value, Value(Date::fromYmd(2029, 1, 2)));
  xbase::settings().dateFormat = xbase::DateFormat::American;
  EXPECT_EQ(expression.evaluate(record).value, Value(Date::fromYmd(2029, 2, 1)));
  // Two year digits are expected because century is still off at this point.
  EXPECT_EQ(xbase::dtoc(Date::fromYmd(2029, 2, 1)), QStringLiteral("02/01/29"));
  xbase::settings().century = true;
  EXPECT_EQ(xbase::dtoc(Date::fromYmd(2029, 2, 1)), QStringLiteral("02/01/2029"));
  xbase::settings().dateFormat = xbase::DateFormat::British;
  EXPECT_EQ(xbase::dtoc(Date::fromYmd(1930, 2, 1)), QStringLiteral("01/02/1930"));
  // The empty date keeps the width of a full one: ten characters with the century on, eight with
  // it off.
  EXPECT_EQ(xbase::dtoc(Date()), QStringLiteral("  /  /    "));
  xbase::settings().century = false;
  EXPECT_EQ(xbase::dtoc(Date::fromYmd(1930, 2, 1)), QStringLiteral("01/02/30"));
  EXPECT_EQ(xbase::dtoc(Date()), QStringLiteral("  /  /  "));
  // What DTOC writes, CTOD reads back.
  for (const Date date :
       {Date::fromYmd(1930, 1, 1), Date::fromYmd(2029, 12, 31), Date::fromYmd(2000, 2, 29)}) {
    // Century is off here, so only dates within the epoch's hundred years survive the round trip.
    // The first two are its ends; 1929 would be written as 29 and come back as 2029.
    EXPECT_EQ(xbase::ctod(xbase::dtoc(date)), date);
  }
}

}  // namespace
