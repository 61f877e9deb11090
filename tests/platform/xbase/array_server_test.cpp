/*
 * Checks the in-memory record server and the conditions that search it. Rows are appended or given
 * at construction, fields are read and written on the current row, and navigation moves that row
 * between the first record and an end-of-file position one past the last. A Condition is tested
 * against the current row by matches(), while locate() moves the server on until one holds. Most
 * checks therefore depend on where the preceding call left the server, and on character fields
 * coming back padded to their width.
 */
#include "platform/xbase/array_server.h"
#include "platform/xbase/condition.h"

#include <gtest/gtest.h>

namespace {

using xbase::ArrayServer;
using xbase::Comparison;
using xbase::Condition;
using xbase::Date;
using xbase::FieldDef;
using xbase::FieldType;
using xbase::Value;

// The page list of a document form.
ArrayServer pageList() {
  // Each definition gives name, type, width and decimals. The widths matter to the tests below: a
  // name such as 00000001.TIF fills NOMEFILE's 12 characters exactly, and the joined search key is
  // padded to 12 and 15.
  return ArrayServer({{"CODICE", FieldType::Character, 10, 0},
                      {"NOMEDOC", FieldType::Character, 15, 0},
                      {"NOMEFILE", FieldType::Character, 12, 0},
                      {"NUMPAGINA", FieldType::Character, 3, 0}});
}

void addPage(ArrayServer& pages, const QString& file, const QString& number,
             const QString& name = QString()) {
  // append() makes the new row current, so the puts that follow write to it, and it stays current
  // for the caller.
  ASSERT_TRUE(pages.append().ok());
  ASSERT_TRUE(pages.fieldPut(u"CODICE", Value("0000000042")).ok());
  ASSERT_TRUE(pages.fieldPut(u"NOMEFILE", Value(file)).ok());
  ASSERT_TRUE(pages.fieldPut(u"NUMPAGINA", Value(number)).ok());
  // Field names are matched without regard to case. A page added without a name stores 15 blanks
  // here.
  ASSERT_TRUE(pages.fieldPut(u"nomedoc", Value(name)).ok());
}

QString text(const ArrayServer& server, QAnyStringView field) {
  // The result's value is taken without looking at its status, so the field must exist. Padding is
  // kept in the returned text.
  return server.fieldGet(field).value().toString();
}

// Record numbers met walking from the top to the end.
std::vector<std::uint32_t> walk(ArrayServer& server) {
  // The walk leaves the server at end of file, and callers go on from there.
  std::vector<std::uint32_t> seen;
  EXPECT_TRUE(server.goTop().ok());
  while (!server.eof()) {
    seen.push_back(server.recNo());
    EXPECT_TRUE(server.skip().ok());
  }
  return seen;
}

TEST(ArrayServerTest, StructureAndFieldsByNameAndPosition) {
  ArrayServer pages = pageList();
  EXPECT_EQ(pages.fieldCount(), 4);
  EXPECT_EQ(pages.fieldDef(3), (FieldDef{"NOMEFILE", FieldType::Character, 12, 0}));
  // Positions count from 1. One past the last field gives a default definition, and a name that is
  // not found gives position 0.
  EXPECT_EQ(pages.fieldDef(5), FieldDef());
  EXPECT_EQ(pages.fieldPos(u"numpagina"), 4);
  EXPECT_EQ(pages.fieldPos(u"NOSUCH"), 0);

  // The name has 13 characters for a field of 12, so its last F is cut.
  addPage(pages, QStringLiteral("00000001.TIFF"), QStringLiteral("1"));
  // Character values are held at the field's width: cut when longer, blank-padded when shorter.
  EXPECT_EQ(text(pages, u"NOMEFILE"), QStringLiteral("00000001.TIF"));
  EXPECT_EQ(text(pages, u"NUMPAGINA"), QStringLiteral("1  "));
  EXPECT_EQ(pages.fieldGet(2).value(), Value(QString(15, QLatin1Char(' '))));
  ASSERT_TRUE(pages.fieldPut(2, Value("Copertina")).ok());
  EXPECT_EQ(text(pages, u"NOMEDOC"), QStringLiteral("Copertina      "));

  // Failures come back as a status: an unknown name or a position outside 1 to 4 is NotFound, a
  // value of the wrong type is InvalidArgument.
  EXPECT_EQ(pages.fieldGet(u"NOSUCH").status().code(), xbase::StatusCode::NotFound);
  EXPECT_EQ(pages.fieldGet(0).status().code(), xbase::StatusCode::NotFound);
  EXPECT_EQ(pages.fieldPut(9, Value("x")).code(), xbase::StatusCode::NotFound);
  EXPECT_EQ(pages.fieldPut(u"CODICE", Value(12)).code(), xbase::StatusCode::InvalidArgument);
  // The refused number left the stored text as it was.
  EXPECT_EQ(text(pages, u"CODICE"), QStringLiteral("0000000042"));
}

TEST(ArrayServerTest, FieldTypesBlankValuesAndInitialRows) {
  ArrayServer server(
      {{"N", FieldType::Numeric, 10, 2},
       {"D", FieldType::Date, 8, 0},
       {"L", FieldType::Logical, 1, 0},
       {"M", FieldType::Memo, 10, 0},
       {"C", FieldType::Character, 2, 0}},
      {{Value(1.5), Value(Date::fromYmd(2029, 1, 2)), Value(true), Value("a long memo text"), Value("xyz")},
       {Value(7)}});
  // Rows given at construction count as records at once, and the first is current without a
  // goTop().
  ASSERT_EQ(server.recCount().value(), 2u);
  EXPECT_EQ(server.recNo(), 1u);
  EXPECT_EQ(server.fieldGet(1).value(), Value(1.5));
  EXPECT_EQ(server.fieldGet(2).value(), Value(Date::fromYmd(2029, 1, 2)));
  EXPECT_EQ(server.fieldGet(3).value(), Value(true));
  // A memo is not cut to its declared width: these 16 characters stay whole in a field of 10,
  // while "xyz" loses its last letter in a field of 2.
  EXPECT_EQ(server.fieldGet(4).value(), Value("a long memo text"));
  EXPECT_EQ(server.fieldGet(5).value(), Value("xy"));
  ASSERT_TRUE(server.skip().ok());
  // A short row is completed with blank values of each field's type.
  EXPECT_EQ(server.fieldGet(1).value(), Value(7));
  EXPECT_EQ(server.fieldGet(2).value(), Value(Date()));
  EXPECT_EQ(server.fieldGet(3).value(), Value(false));
  // A blank memo is an empty string, whereas a blank character field is spaces up to its width.
  EXPECT_EQ(server.fieldGet(4).value(), Value(QString()));
  EXPECT_EQ(server.fieldGet(5).value(), Value("  "));
  // Only character and memo fields take text.
  for (int position = 1; position <= 3; ++position) {
    EXPECT_EQ(server.fieldPut(position, Value("text")).code(), xbase::StatusCode::InvalidArgument)
        << position;
  }
  EXPECT_TRUE(server.fieldPut(4, Value("text")).ok());
  // The reverse is refused too: a number is not turned into text for a character field.
  EXPECT_FALSE(server.fieldPut(5, Value(1)).ok());
  // At end of file fields read as blank values and cannot be written.
  ASSERT_TRUE(server.skip().ok());
  ASSERT_TRUE(server.eof());
  EXPECT_EQ(server.fieldGet(5).value(), Value("  "));
  EXPECT_FALSE(server.fieldPut(5, Value("x")).ok());
}

TEST(ArrayServerTest, NavigationAtBothEnds) {
  ArrayServer pages = pageList();
  // Empty: at both ends whatever the move.
  for (int move = 0; move < 4; ++move) {
    const auto status = move == 0   ? pages.goTop()
                        : move == 1 ? pages.goBottom()
                        : move == 2 ? pages.skip(1)
                                    : pages.skip(-1);
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(pages.eof()) << move;
    EXPECT_TRUE(pages.bof()) << move;
    // End of file is numbered one past the row count, which is 1 when there are no rows.
    EXPECT_EQ(pages.recNo(), 1u) << move;
  }
  for (int i = 1; i <= 3; ++i) addPage(pages, QStringLiteral("0000000%1.TIF").arg(i), QString::number(i));
  EXPECT_EQ(pages.recNo(), 3u);  // the appended row is current
  EXPECT_EQ(walk(pages), (std::vector<std::uint32_t>{1, 2, 3}));
  // Three rows, so end of file is record 4.
  EXPECT_EQ(pages.recNo(), 4u);
  // Reaching the end sets only eof; both ends are reported together when the server is empty.
  EXPECT_FALSE(pages.bof());

  ASSERT_TRUE(pages.skip(-1).ok());  // from end of file onto the last row
  EXPECT_EQ(pages.recNo(), 3u);
  ASSERT_TRUE(pages.skip(-5).ok());  // past the beginning: first row, begin of file
  EXPECT_EQ(pages.recNo(), 1u);
  EXPECT_TRUE(pages.bof());
  EXPECT_FALSE(pages.eof());
  // Moving forward clears the begin-of-file mark: 1 + 2 gives record 3.
  ASSERT_TRUE(pages.skip(2).ok());
  EXPECT_EQ(pages.recNo(), 3u);
  EXPECT_FALSE(pages.bof());
  // A move past the last row succeeds and stops at end of file, however far it was asked to go.
  ASSERT_TRUE(pages.skip(10).ok());
  EXPECT_TRUE(pages.eof());

  ASSERT_TRUE(pages.goTo(2).ok());
  EXPECT_EQ(text(pages, u"NOMEFILE"), QStringLiteral("00000002.TIF"));
  // A record number that does not exist is no error either: 99 lands on end of file, record 4.
  ASSERT_TRUE(pages.goTo(99).ok());
  EXPECT_TRUE(pages.eof());
  EXPECT_EQ(pages.recNo(), 4u);
  ASSERT_TRUE(pages.goBottom().ok());
  EXPECT_EQ(pages.recNo(), 3u);
  // A skip of zero stays on the row, here the last one.
  ASSERT_TRUE(pages.skip(0).ok());
  EXPECT_EQ(pages.recNo(), 3u);
}

TEST(ArrayServerTest, DeleteTakesTheRowOutAndZapEmpties) {
  ArrayServer pages = pageList();
  for (int i = 1; i <= 4; ++i) addPage(pages, QStringLiteral("0000000%1.TIF").arg(i), QString::number(i));
  ASSERT_TRUE(pages.goTo(2).ok());
  ASSERT_TRUE(pages.delete_().ok());
  // The row is removed at once instead of being marked, so no current row ever reads as deleted.
  EXPECT_FALSE(pages.deleted());
  EXPECT_EQ(pages.recCount().value(), 3u);
  EXPECT_EQ(pages.recNo(), 2u);  // the row that followed moved up and is current
  EXPECT_EQ(text(pages, u"NOMEFILE"), QStringLiteral("00000003.TIF"));
  ASSERT_TRUE(pages.goBottom().ok());
  // Three rows are left, and the third, 00000004.TIF, goes. With none following it, the current
  // row falls back to the second, 00000003.TIF.
  ASSERT_TRUE(pages.delete_().ok());  // the last row: the new last row is current
  EXPECT_EQ(text(pages, u"NOMEFILE"), QStringLiteral("00000003.TIF"));
  // recall() reports success but brings nothing back: the count stays at 2.
  EXPECT_TRUE(pages.recall().ok());
  EXPECT_EQ(pages.recCount().value(), 2u);
  ASSERT_EQ(pages.deletedRows().size(), 2u);
  // Removed rows are kept in the order of their deletion. Their values are indexed from 0, so [2]
  // is NOMEFILE, which fieldGet() knows as position 3.
  EXPECT_EQ(pages.deletedRows()[0][2], Value("00000002.TIF"));
  EXPECT_EQ(pages.deletedRows()[1][2], Value("00000004.TIF"));
  // This walk also moves the server to end of file, which the refused deletion below depends on.
  EXPECT_EQ(walk(pages), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_FALSE(pages.delete_().ok());  // nothing to delete at end of file

  ASSERT_TRUE(pages.zap().ok());
  EXPECT_EQ(pages.recCount().value(), 0u);
  EXPECT_TRUE(pages.eof());
  EXPECT_TRUE(pages.bof());
  EXPECT_TRUE(pages.commit().ok());
  // The structure survives zap(), and numbering begins again at 1.
  addPage(pages, QStringLiteral("00000009.TIF"), QStringLiteral("1"));
  EXPECT_EQ(walk(pages), (std::vector<std::uint32_t>{1}));
}

TEST(ArrayServerTest, LocateFindsFromTheCurrentRowWithBoundValues) {
  ArrayServer pages = pageList();
  addPage(pages, QStringLiteral("00000001.TIF"), QStringLiteral("1"), QStringLiteral("Fronte"));
  addPage(pages, QStringLiteral("00000002.TIF"), QStringLiteral("2"), QStringLiteral("O'Brien \"retro\""));
  addPage(pages, QStringLiteral("00000003.TIF"), QStringLiteral("3"), QStringLiteral("Fronte"));
  // The form's locate of a page row: file and page name joined, both at full width.
  auto pageRow = [](const QString& file, const QString& name) {
    // Exact compares whole strings, so the key must be as long as the joined fields: 12 + 15 = 27
    // characters. An unpadded name would match no row.
    return Condition::compare(u"Server:NOMEFILE+Server:NOMEDOC", Comparison::Exact,
                              Value(xbase::text::padRight(file, 12) + xbase::text::padRight(name, 15)));
  };
  ASSERT_TRUE(pages.goTop().ok());
  // The quotes in the name need no escaping, because the value is bound to the condition and not
  // written into the expression.
  auto found = pages.locate(pageRow(QStringLiteral("00000002.TIF"), QStringLiteral("O'Brien \"retro\"")));
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found.value());
  EXPECT_EQ(pages.recNo(), 2u);

  // From the current row on, inclusive; none after it: end of file.
  const Condition front = Condition::fieldEquals(u"NOMEDOC", Value(xbase::text::padRight(u"Fronte", 15)));
  // The search starts at row 2, so the match in row 1 is passed over and row 3 is found. Repeating
  // it stays on row 3, since the current row is tested first.
  EXPECT_TRUE(pages.locate(front).value());
  EXPECT_EQ(pages.recNo(), 3u);
  EXPECT_TRUE(pages.locate(front).value());
  EXPECT_EQ(pages.recNo(), 3u);
  // Row 3 is the last, so this skip already reaches end of file and nothing is left to search.
  ASSERT_TRUE(pages.skip().ok());
  EXPECT_FALSE(pages.locate(front).value());
  EXPECT_TRUE(pages.eof());

  // A lambda over the row works as a condition too.
  ASSERT_TRUE(pages.goTop().ok());
  EXPECT_TRUE(pages
                  .locate([](const xbase::Navigator& row) {
                    // The lambda sees the stored value, so it must compare with "2" padded to
                    // three characters.
                    return row.fieldGet(u"NUMPAGINA").value() == Value("2  ");
                  })
                  .value());
  EXPECT_EQ(pages.recNo(), 2u);

  // A fixed text that does not compile is an error, not a miss.
  ASSERT_TRUE(pages.goTop().ok());
  const auto broken = pages.locate(Condition::fixedText(u"Server:NOMEDOC =="));
  EXPECT_FALSE(broken.ok());
  // The failed search has not moved the server, unlike a miss, which leaves it at end of file.
  EXPECT_EQ(pages.recNo(), 1u);
}

// A one-row documents list, as a record for conditions.
ArrayServer documentRow() {
  // The single row is current from construction, so conditions can be matched without moving
  // first. SOGGETTO is stored as "AB" and four blanks, SCADENZA is a blank date and ESEGUITA is
  // false; the expected results below rest on these.
  return ArrayServer({{"CODICE", FieldType::Character, 10, 0},
                      {"DATADOC", FieldType::Date, 8, 0},
                      {"SCADENZA", FieldType::Date, 8, 0},
                      {"TIPODOC", FieldType::Character, 9, 0},
                      {"SOGGETTO", FieldType::Character, 6, 0},
                      {"ESEGUITA", FieldType::Logical, 1, 0},
                      {"CODICEGR", FieldType::Numeric, 10, 0},
                      {"NOTE", FieldType::Memo, 10, 0}},
                     {{Value("0000000042"), Value(Date::fromYmd(2024, 3, 5)), Value(Date()),
                       Value("001002003"), Value("AB"), Value(false), Value(42), Value("")}});
}

TEST(ConditionTest, BoundValuesAreDataNeverExpressionText) {
  ArrayServer record = documentRow();
  // Each text would change or break an expression if it were pasted into one. Read as code,
  // _FIELD->CODICE would equal alltrim(CODICE) and match; as data it is only a different string.
  const QString hostile[] = {QStringLiteral("A' .OR. .T. .OR. '"),
                             QStringLiteral("\" + CODICE + \""),
                             QStringLiteral("')"),
                             QStringLiteral("AB    ' .OR. 'x'='x"),
                             QStringLiteral("_FIELD->CODICE"),
                             QStringLiteral("AB    \") .OR. (\"")};
  for (const QString& value : hostile) {
    EXPECT_FALSE(Condition::fieldEquals(u"SOGGETTO", Value(value)).matches(record)) << value.toStdString();
    EXPECT_FALSE(Condition::fieldBeginsWith(u"SOGGETTO", value).matches(record)) << value.toStdString();
    EXPECT_FALSE(Condition::compare(u"alltrim(CODICE)", Comparison::Exact, Value(value)).matches(record));
    EXPECT_FALSE(Condition::fieldEquals(u"NOTE", Value(value)).matches(record)) << value.toStdString();
    // The same text stored in a field is found like any other value.
    ASSERT_TRUE(record.fieldPut(u"NOTE", Value(value)).ok());
    EXPECT_TRUE(Condition::fieldEquals(u"NOTE", Value(value)).matches(record)) << value.toStdString();
    // The found row stays current, which the put below needs: a miss would leave the record at end
    // of file, where writing fails.
    EXPECT_TRUE(record.locate(Condition::fieldBeginsWith(u"NOTE", value)).value()) << value.toStdString();
    // Empties NOTE again so that the next text meets the same record.
    ASSERT_TRUE(record.fieldPut(u"NOTE", Value("")).ok());
  }
}

TEST(ConditionTest, ComparisonsAndCombinations) {
  const ArrayServer record = documentRow();
  const Condition subject = Condition::fieldEquals(u"soggetto", Value("AB    "));
  // Equality is taken at the field's full width: "AB" is not "AB" with four blanks, which is why
  // the condition above is padded.
  const Condition shortSubject = Condition::fieldEquals(u"SOGGETTO", Value("AB"));
  const Condition beginsWith = Condition::fieldBeginsWith(u"TIPODOC", QStringLiteral("001"));
  // The logon's locate: the stored code trimmed against the typed one, trimmed and in capitals.
  const Condition logon =
      Condition::compare(u"alltrim(CODICE)", Comparison::Exact,
                         Value(xbase::text::upper(xbase::text::trimBoth(u" 0000000042 "))));
  const Condition dated =
      Condition::compare(u"_FIELD->DATADOC", Comparison::GreaterOrEqual, Value(Date::fromYmd(2024, 1, 1)));
  // False for this row: SCADENZA is empty, so the first half fails although ESEGUITA is false and
  // the second half holds.
  const Condition open = Condition::fixedText(u"(!Empty(_FIELD->SCADENZA)) .and. !_FIELD->ESEGUITA");
  EXPECT_TRUE(subject.matches(record));
  EXPECT_FALSE(shortSubject.matches(record));
  EXPECT_TRUE(beginsWith.matches(record));
  EXPECT_FALSE(Condition::fieldBeginsWith(u"TIPODOC", QStringLiteral("002")).matches(record));
  EXPECT_TRUE(logon.matches(record));
  EXPECT_TRUE(dated.matches(record));
  EXPECT_FALSE(open.matches(record));
  EXPECT_TRUE(Condition::all({subject, beginsWith, dated}).matches(record));
  EXPECT_FALSE(Condition::all({subject, open}).matches(record));
  // With no conditions to fail, all() matches every record.
  EXPECT_TRUE(Condition::all({}).matches(record));
  EXPECT_TRUE(Condition::any({open, subject}).matches(record));
  EXPECT_FALSE(Condition::any({open, shortSubject}).matches(record));
  // A default condition matches everything, so one among the alternatives makes any() match
  // whatever the others say.
  EXPECT_TRUE(Condition::any({open, Condition()}).matches(record));
  EXPECT_TRUE(open.negated().matches(record));
  EXPECT_FALSE(subject.negated().matches(record));
  // The default condition matches everything and reads as "no filter".
  EXPECT_TRUE(Condition().matches(record));
  EXPECT_FALSE(static_cast<bool>(Condition()));
  EXPECT_TRUE(static_cast<bool>(subject));
  // Negating "no filter" gives a condition that matches nothing.
  EXPECT_FALSE(Condition().negated().matches(record));
  // Here ! asks whether there is no filter; unlike negated(), it does not turn the condition
  // round.
  EXPECT_TRUE(!Condition());
  EXPECT_FALSE(!subject);
  // An empty predicate counts as no filter, just like the default condition.
  EXPECT_FALSE(static_cast<bool>(Condition(Condition::Predicate())));
  EXPECT_TRUE(Condition([](const xbase::Navigator& r) { return r.recNo() == 1; })(record));
  // Values of another kind or unknown fields never match; bad fixed texts say why.
  EXPECT_FALSE(Condition::fieldEquals(u"CODICEGR", Value("42")).matches(record));
  EXPECT_TRUE(Condition::fieldEquals(u"CODICEGR", Value(42)).matches(record));
  EXPECT_FALSE(Condition::fieldEquals(u"NOSUCH", Value("x")).matches(record));
  const Condition broken = Condition::fixedText(u"CODICE ==");
  EXPECT_FALSE(broken.error().isEmpty());
  EXPECT_FALSE(broken.matches(record));
  // A compile error is carried into every combination, even any() with a condition that matches,
  // so it can be read from the outermost condition.
  EXPECT_FALSE(Condition::all({subject, broken}).error().isEmpty());
  EXPECT_FALSE(Condition::any({subject, broken}).error().isEmpty());
  EXPECT_FALSE(broken.negated().error().isEmpty());
  // The text compiles, but its result is a character value, which counts as no match.
  EXPECT_FALSE(Condition::fixedText(u"CODICE").matches(record));  // not a logical value
  // A usable expression leaves error() empty, and this can be asked without a record.
  EXPECT_TRUE(Condition::compare(u"CODICE", Comparison::Exact, Value("0000000042")).error().isEmpty());
}

}  // namespace
