/*
 * Drives PictureEngine directly, with no widget, and checks how a picture shapes the text of an
 * edit field. The usual path is makeEngine for type, picture and separators, then a buffer put
 * into CBUFFER, a caret set by placeCaret, keys sent by feed, and a comparison of buffer, caret
 * and refusal count. Caret positions count from 1, so a caret of length plus 1 stands after the
 * last character, while selections are 0-based with an exclusive end. The runtime settings are
 * shared by the whole process, so a test that changes them first creates a guard that puts them
 * back.
 */
#include "ui/controls/picture_engine.h"

#include "platform/xbase/settings.h"

#include <QList>

#include <gtest/gtest.h>

#include <optional>

namespace {

using ui::EditKey;
using ui::PictureEngine;

// Keeps the runtime settings a test changes.
class RuntimeSettingsGuard {
 public:
  // Create the guard before the first change: it copies the settings as they are at that moment,
  // and the destructor restores exactly that state.
  RuntimeSettingsGuard() : saved_(xbase::settings()) {}
  ~RuntimeSettingsGuard() { xbase::settings() = saved_; }

 private:
  // Held by value, because a reference would follow the test's changes and leave nothing to
  // restore.
  xbase::RuntimeSettings saved_;
};

PictureEngine makeEngine(QChar type, const QString& picture, QChar decimalSeparator = QLatin1Char('.'),
                         QChar thousands = QLatin1Char(',')) {
  // The separators go in before the picture because the E function in a picture changes them.
  // Assigned afterwards, they would overwrite what the picture had set.
  PictureEngine engine;
  engine.WDECSEP = decimalSeparator;
  engine.WTHOUSEP = thousands;
  engine.setTYPE(type);
  engine.setPICTURE(picture);
  return engine;
}

// Without an explicit selection this sets an empty one at the caret, converting from the 1-based
// to the 0-based count: caret 4 gives {3, 3}.
void placeCaret(PictureEngine& engine, int caret, std::optional<ui::EditSelection> selection = std::nullopt) {
  engine.caret = caret;
  engine.selection = selection.value_or(ui::EditSelection{caret - 1, caret - 1});
}

// Feeds keys written as plain characters and <BS>, <DEL>, <LEFT>, <RIGHT>,
// <HOME>, <END>, as the widget does: the caret is read back after each key
// and any selection ends with it.
void feed(PictureEngine& engine, const QString& keys) {
  static const QList<QPair<QString, EditKey>> named = {
      {QStringLiteral("<BS>"), EditKey::Backspace}, {QStringLiteral("<DEL>"), EditKey::Delete},
      {QStringLiteral("<LEFT>"), EditKey::Left},    {QStringLiteral("<RIGHT>"), EditKey::Right},
      {QStringLiteral("<HOME>"), EditKey::Home},    {QStringLiteral("<END>"), EditKey::End}};
  // The loop header has no increment because the step varies: a named key consumes its whole
  // token, such as five characters for <DEL>, and a plain character consumes one.
  for (qsizetype i = 0; i < keys.size();) {
    bool matched = false;
    for (const auto& [token, key] : named) {
      if (QStringView(keys).mid(i).startsWith(token)) {
        engine.KEYDOWN(key);
        i += token.size();
        matched = true;
        break;
      }
    }
    // A '<' that starts none of the named tokens also ends up here and is typed as itself.
    if (!matched) engine.CHARACTER(keys[i++]);
    engine.selection = {engine.caret - 1, engine.caret - 1};
  }
}

// decimalPos is the 1-based place of the point. A numeric picture without a point gives its length
// plus 1, so "#####" gives 6, while the other types give 0 unless the template has a point. The
// integer flag is expected true for non-numeric types even then, as in "XX.X".
struct PictureCase {
  const char* name;
  QChar type;
  QString picture;
  QString expectedPicture;
  QString expectedTemplate;
  int decimalPos;
  bool integer;
};

TEST(PictureEngineTest, FieldSpecPicturesAndTemplates) {
  RuntimeSettingsGuard guard;
  xbase::settings().century = true;
  // The width of a numeric field includes the point and the decimals: N(8,2) leaves 8 - 2 - 1 = 5
  // digits before the point, which therefore stands at position 6.
  const PictureCase cases[] = {
      {"C3", 'C', PictureEngine::derivedPicture('C', 3, 0), "XXX", "XXX", 0, true},
      {"N(8,2)", 'N', PictureEngine::derivedPicture('N', 8, 2), "#####.##", "#####.##", 6, false},
      {"N5", 'N', PictureEngine::derivedPicture('N', 5, 0), "#####", "#####", 6, true},
      {"date", 'D', PictureEngine::derivedPicture('D', 8, 0), "@D", "99/99/9999", 0, true},
      {"logic", 'L', PictureEngine::derivedPicture('L', 1, 0), "L", "L", 0, true},
      {"character with a point", 'C', "XX.X", "XX.X", "XX.X", 3, true},
      {"R without blank", 'C', "@R", "@R", "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureEngine engine = makeEngine(c.type, c.picture);
    EXPECT_EQ(engine.PICTURE(), c.expectedPicture);
    EXPECT_EQ(engine.CTEMPLATE, c.expectedTemplate);
    EXPECT_EQ(engine.DECIMALPOS(), c.decimalPos);
    EXPECT_EQ(engine.LINTEGER, c.integer);
    EXPECT_EQ(engine.hasTemplate(), !c.expectedTemplate.isEmpty());
  }
  // Type M derives no picture at all.
  EXPECT_EQ(PictureEngine::derivedPicture('M', 10, 0), QString());
}

TEST(PictureEngineTest, FunctionLettersSetFlagsAndSeparators) {
  // The letters between @ and the blank are functions, and the rest is the template. E leaves the
  // two separators exchanged compared with the point and comma that makeEngine passed in.
  PictureEngine engine = makeEngine('C', QStringLiteral("@!E XXX"));
  EXPECT_TRUE(engine.functionFlag('!'));
  EXPECT_TRUE(engine.functionFlag('E'));
  EXPECT_FALSE(engine.functionFlag('R'));
  EXPECT_EQ(engine.WDECSEP, QLatin1Char(','));
  EXPECT_EQ(engine.WTHOUSEP, QLatin1Char('.'));
  EXPECT_EQ(engine.CTEMPLATE, QStringLiteral("XXX"));
  // A later picture never clears a flag.
  engine.setPICTURE(QStringLiteral("@R XX"));
  EXPECT_TRUE(engine.functionFlag('!'));
  EXPECT_TRUE(engine.functionFlag('R'));
}

TEST(PictureEngineTest, EmptyValues) {
  RuntimeSettingsGuard guard;
  xbase::settings().century = true;
  // The picture is written with a point for decimals and a comma for thousands whatever the
  // separators are. The blank value shows the engine's own marks, so "999.99" with a decimal comma
  // becomes three blanks, a comma and two blanks.
  EXPECT_EQ(makeEngine('N', "999.99", ',', '.').EMPTYVALUE(), QStringLiteral("   ,  "));
  EXPECT_EQ(makeEngine('N', "99,999.9", '.', ',').EMPTYVALUE(), QStringLiteral("  ,   . "));
  EXPECT_EQ(makeEngine('D', "@D").EMPTYVALUE(), QStringLiteral("  /  /    "));
  EXPECT_EQ(makeEngine('C', "XX.X").EMPTYVALUE(), QStringLiteral("  . "));
}

TEST(PictureEngineTest, TemplateLettersAcceptWhatTheyShould) {
  // Both engines have the same picture and differ only in type, because the answer for a letter
  // can depend on the type: 9 takes a blank or a minus in a number but not in a text.
  PictureEngine number = makeEngine('N', "999");
  PictureEngine text = makeEngine('C', "999");
  struct Row {
    QChar c;
    QChar letter;
    bool inNumber;
    bool inText;
  } rows[] = {
      {'a', 'A', true, true},   {'1', 'A', false, false},     {'1', 'N', true, true},
      {'-', 'N', false, false}, {'%', 'X', true, true},       {' ', '9', true, false},
      {'-', '9', true, false},  {'-', '#', true, true},       {'y', 'Y', true, true},
      {'t', 'Y', false, false}, {'t', 'L', true, true},       {'q', 'L', false, false},
      {'1', 'Z', false, false}, {QChar(), 'X', false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(QStringLiteral("%1 at %2").arg(row.c).arg(row.letter).toStdString());
    EXPECT_EQ(number.MATCHESTEMPLCHAR(row.c, row.letter), row.inNumber);
    EXPECT_EQ(text.MATCHESTEMPLCHAR(row.c, row.letter), row.inText);
  }
  // With the third argument set, a blank passes at a letter position but is still refused at a
  // literal such as the hyphen.
  EXPECT_TRUE(text.MATCHESTEMPLCHAR(' ', 'A', true));
  EXPECT_FALSE(text.MATCHESTEMPLCHAR(' ', '-', true));
}

struct TypingCase {
  const char* name;
  QChar type;
  QString picture;
  QChar decimalSeparator;
  bool overwrite;
  QString buffer;
  int caret;
  QString keys;
  QString expectedBuffer;
  int expectedCaret;
  int expectedRefusals;
};

// Deletion depends on the type. A date blanks the digit in place, so "12/05/2008" becomes "
// 2/05/2008", and on a slash the caret only steps over it. In a text, Backspace pulls characters
// across a literal, turning "ab-cd" into "ac-d ", whereas Delete closes up only as far as the
// literal, giving "b -cd".
TEST(PictureEngineTest, TypingAndDeletion) {
  RuntimeSettingsGuard guard;
  xbase::settings().century = true;
  // Whole digits are right-aligned. In "#####.##" with a decimal comma, 5 lands in column 5 and
  // leaves the caret at 6, on the separator; the comma key moves it to 7 without changing the
  // text; 2 then fills column 7 and the caret goes to 8. Deleting a whole digit shifts the rest to
  // the right, so "  123" becomes "   12", but decimals close up to the left, so "1,25" without
  // its 2 becomes "1,5 ".
  const TypingCase cases[] = {
      {"integer overwrite", 'N', "#####", '.', true, "     ", 1, "123", "  123", 6, 0},
      {"integer insert", 'N', "#####", '.', false, "     ", 1, "1", "   1 ", 5, 0},
      {"decimals with comma: digit", 'N', "#####.##", ',', true, "     ,  ", 1, "5", "    5,  ", 6, 0},
      {"decimals with comma: separator", 'N', "#####.##", ',', true, "     ,  ", 1, "5,", "    5,  ", 7, 0},
      {"decimals with comma: decimal", 'N', "#####.##", ',', true, "     ,  ", 1, "5,2", "    5,2 ", 8, 0},
      {"typed point with comma", 'N', "999.99", ',', true, "   ,  ", 1, "12.5", " 12,5 ", 6, 0},
      {"typed point with point", 'N', "999.99", '.', true, "   .  ", 1, "12.5", " 12.5 ", 6, 0},
      {"comma refused with point", 'N', "999.99", '.', true, "   .  ", 1, "12,", " 12.  ", 4, 1},
      {"integer refuses comma", 'N', "#####", ',', true, "     ", 1, "1,", "    1", 6, 1},
      {"integer refuses point", 'N', "#####", ',', true, "     ", 1, "1.", "    1", 6, 1},
      {"blank in a number", 'N', "#####", '.', true, "   12", 6, " ", "   12", 6, 0},
      {"backspace after the end", 'N', "#####", '.', true, "  123", 6, "<BS>", "   12", 6, 0},
      {"backspace before the last", 'N', "#####", '.', true, "  123", 5, "<BS>", "   13", 5, 0},
      {"delete in the decimals", 'N', "999.99", ',', true, "  1,25", 5, "<DEL>", "  1,5 ", 5, 0},
      {"backspace in the decimals", 'N', "999.99", '.', true, "  1.25", 7, "<BS>", "  1.2 ", 6, 0},
      {"date delete", 'D', "@D", '.', true, "12/05/2008", 1, "<DEL>", " 2/05/2008", 2, 0},
      {"date delete on a slash", 'D', "@D", '.', true, "12/05/2008", 3, "<DEL>", "12/05/2008", 4, 0},
      {"date typing skips the slash", 'D', "@D", '.', true, "  /  /    ", 1, "120520", "12/05/20  ", 9, 0},
      {"date always overwrites", 'D', "@D", '.', false, "12/05/2008", 1, "3", "32/05/2008", 2, 0},
      {"date blanked by typed blanks", 'D', "@D", '.', true, "12/05/2008", 1, "        ", "  /  /    ", 11, 0},
      {"text insert", 'C', "XXXXXX", '.', false, "abcdef", 1, "z", "zabcde", 2, 0},
      {"text overwrite", 'C', "XXXXXX", '.', true, "abcdef", 1, "z", "zbcdef", 2, 0},
      {"backspace across a literal", 'C', "XX-XX", '.', true, "ab-cd", 3, "<BS>", "ac-d ", 2, 0},
      {"delete stops at a literal", 'C', "XX-XX", '.', true, "ab-cd", 1, "<DEL>", "b -cd", 1, 0},
      {"upper-case letters", 'C', "!!!", '.', true, "   ", 1, "a", "A  ", 2, 0},
      {"upper-case function", 'C', "@! XXX", '.', true, "   ", 1, "ab", "AB ", 3, 0},
      {"letters only", 'C', "AAA", '.', true, "   ", 1, "a1b", "ab ", 3, 1},
      {"backspace at the start", 'C', "XXX", '.', true, "abc", 1, "<BS>", "abc", 0, 1},
      {"typing at the end of a full field", 'C', "XX", '.', true, "ab", 3, "c", "ab", 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureEngine engine = makeEngine(c.type, c.picture, c.decimalSeparator, QLatin1Char(','));
    // The buffer is set directly, without the formatting of USUALVALUE, so each row must supply
    // text of the template's length with its literals in place.
    engine.CBUFFER = c.buffer;
    // Mode 1 lets insertOn decide, which is what makes the overwrite column of the table take
    // effect. Dates overwrite even with insertOn set.
    engine.OVERWRITE = 1;
    engine.insertOn = !c.overwrite;
    placeCaret(engine, c.caret);
    feed(engine, c.keys);
    EXPECT_EQ(engine.CBUFFER, c.expectedBuffer);
    EXPECT_EQ(engine.caret, c.expectedCaret);
    EXPECT_EQ(engine.refusals, c.expectedRefusals);
    // The buffer has a fixed width: typing and deleting move characters or blanks around but never
    // change its length.
    EXPECT_EQ(engine.CBUFFER.size(), c.buffer.size());
  }
}

// Mode 2 overwrites even while insertOn is true, and mode 1 follows the opposite of insertOn.
TEST(PictureEngineTest, OverwriteModes) {
  PictureEngine engine;
  engine.OVERWRITE = 0;
  EXPECT_FALSE(engine.overwriteState());
  engine.OVERWRITE = 2;
  engine.insertOn = true;
  EXPECT_TRUE(engine.overwriteState());
  engine.OVERWRITE = 1;
  EXPECT_FALSE(engine.overwriteState());
  engine.insertOn = false;
  EXPECT_TRUE(engine.overwriteState());
}

TEST(PictureEngineTest, SelectionDeletion) {
  // A deleted selection leaves the literals standing, so a number keeps its point and a date its
  // slashes. Typing over a selection deletes it first: "abcdef" without {1, 3} is "adef  ", and z
  // then takes the place of d, giving "azef  " with the caret at 3. In "  123", removing {2, 4}
  // leaves the 3 right-aligned and the caret on it, at 5.
  struct Row {
    const char* name;
    QChar type;
    QString picture;
    QString buffer;
    ui::EditSelection selection;
    QString keys;
    QString expectedBuffer;
    int expectedCaret;
  } rows[] = {
      {"text selection", 'C', "XXXXXX", "abcdef", {1, 3}, "<DEL>", "adef  ", 2},
      {"text selection typed over", 'C', "XXXXXX", "abcdef", {1, 3}, "z", "azef  ", 3},
      {"integer part of a number", 'N', "#####", "  123", {2, 4}, "<DEL>", "    3", 5},
      {"whole number with decimals", 'N', "999.99", " 12.50", {0, 6}, "<DEL>", "   .  ", 1},
      {"decimals of a number", 'N', "999.99", " 12.50", {4, 6}, "<DEL>", " 12.  ", 5},
      {"date range", 'D', "@D", "12/05/2008", {0, 5}, "<DEL>", "  /  /2008", 1},
  };
  RuntimeSettingsGuard guard;
  xbase::settings().century = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PictureEngine engine = makeEngine(row.type, row.picture);
    engine.CBUFFER = row.buffer;
    // The exclusive 0-based end plus 1 is the 1-based position just after the selection: {1, 3}
    // puts the caret at 4.
    placeCaret(engine, row.selection.end + 1, row.selection);
    feed(engine, row.keys);
    EXPECT_EQ(engine.CBUFFER, row.expectedBuffer);
    EXPECT_EQ(engine.caret, row.expectedCaret);
    EXPECT_EQ(engine.refusals, 0);
  }
}

TEST(PictureEngineTest, CaretKeys) {
  RuntimeSettingsGuard guard;
  xbase::settings().century = true;
  // The arrow keys skip literals: in " 1,234" the comma is at position 3, so Left from 4 goes to 2
  // and Right from 2 goes to 4. End stops after the last non-blank character of a text, which is 3
  // for "ab    ". Left from the first position gives 0, so callers must expect a caret in front of
  // the field.
  struct Row {
    const char* name;
    QChar type;
    QString picture;
    QString buffer;
    int caret;
    QString keys;
    int expectedCaret;
  } rows[] = {
      {"home after a literal", 'N', "(999)", "(   )", 4, "<HOME>", 2},
      {"end of a date", 'D', "@D", "12/05/2008", 1, "<END>", 11},
      {"end of a text", 'C', "XXXXXX", "ab    ", 1, "<END>", 3},
      {"left in a right-aligned number", 'N', "#####", "   12", 6, "<LEFT>", 5},
      {"right in a right-aligned number", 'N', "#####", "   12", 2, "<RIGHT>", 3},
      {"left next to the thousands mark", 'N', "99,999", " 1,234", 4, "<LEFT>", 2},
      {"right next to the thousands mark", 'N', "99,999", " 1,234", 2, "<RIGHT>", 4},
      {"left in a full text", 'C', "XX-XX", "ab-cd", 4, "<LEFT>", 2},
      {"right in a full text", 'C', "XX-XX", "ab-cd", 2, "<RIGHT>", 4},
      {"left with nothing before", 'C', "XXX", "abc", 1, "<LEFT>", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PictureEngine engine = makeEngine(row.type, row.picture);
    engine.CBUFFER = row.buffer;
    placeCaret(engine, row.caret);
    feed(engine, row.keys);
    EXPECT_EQ(engine.caret, row.expectedCaret);
    // Caret keys must leave the text as it was.
    EXPECT_EQ(engine.CBUFFER, row.buffer);
  }
}

TEST(PictureEngineTest, DecimalSeparatorJumpsToTheDecimals) {
  for (const QChar separator : {QChar(u','), QChar(u'.')}) {
    PictureEngine engine = makeEngine('N', "#####.##", separator);
    // The blank value already contains the separator chosen for this round, so the same steps work
    // for both.
    engine.CBUFFER = engine.EMPTYVALUE();
    placeCaret(engine, 1);
    feed(engine, QStringLiteral("7"));
    // The 7 leaves the caret at 6, on the separator, and the separator key takes it to 7, the
    // first decimal.
    feed(engine, QString(separator));
    EXPECT_EQ(engine.caret, 7);
    // A point typed when the caret is already at the first decimal neither moves it nor counts as
    // a refusal, even when the field shows a comma.
    feed(engine, QStringLiteral("."));
    EXPECT_EQ(engine.caret, 7);
    EXPECT_EQ(engine.refusals, 0);
  }
}

TEST(PictureEngineTest, PasteCutAndUndo) {
  PictureEngine engine = makeEngine('C', "999");
  engine.CBUFFER = QStringLiteral("   ");
  placeCaret(engine, 1);
  // Pasted text is judged character by character: 1 and 2 are kept, and the letter adds one
  // refusal without undoing them.
  engine.PASTE(QStringLiteral("12a"));
  EXPECT_EQ(engine.CBUFFER, QStringLiteral("12 "));
  EXPECT_EQ(engine.refusals, 1);
  EXPECT_TRUE(engine.takeWritten());
  EXPECT_TRUE(engine.MODIFIED);

  placeCaret(engine, 3, ui::EditSelection{0, 2});
  EXPECT_EQ(engine.CUT(), QStringLiteral("12"));
  EXPECT_EQ(engine.CBUFFER, QStringLiteral("   "));
  // Undo goes back in reverse order, first the cut and then the paste. The paste is a single step
  // although it wrote two characters.
  EXPECT_TRUE(engine.UNDO());
  EXPECT_EQ(engine.CBUFFER, QStringLiteral("12 "));
  EXPECT_TRUE(engine.UNDO());
  EXPECT_EQ(engine.CBUFFER, QStringLiteral("   "));

  placeCaret(engine, 1);
  EXPECT_EQ(engine.CUT(), QString());

  // Both steps have been taken back by now, and loading a value adds none of its own, so there is
  // nothing left to undo.
  engine.USUALVALUE(xbase::Value("7"));
  EXPECT_FALSE(engine.UNDO());
}

TEST(PictureEngineTest, PasteIntoANumberWithDecimals) {
  PictureEngine engine = makeEngine('N', "999.99");
  engine.CBUFFER = engine.EMPTYVALUE();
  placeCaret(engine, 1);
  // The pasted point leads on to the decimals just as a typed one does, so 12 is right-aligned
  // before it and 5 is the first decimal.
  engine.PASTE(QStringLiteral("12.5"));
  EXPECT_EQ(engine.CBUFFER, QStringLiteral(" 12.5 "));
  EXPECT_EQ(engine.refusals, 0);
}

TEST(PictureEngineTest, ShownValues) {
  RuntimeSettingsGuard guard;
  xbase::settings().century = true;
  PictureEngine text = makeEngine('C', "XXXX");
  text.USUALVALUE(xbase::Value("AB"));
  EXPECT_EQ(text.CBUFFER, QStringLiteral("AB  "));
  text.USUALVALUE(std::nullopt);
  EXPECT_EQ(text.CBUFFER, QStringLiteral("    "));

  PictureEngine number = makeEngine('N', "#####.##", ',', '.');
  // The value is padded to the decimals of the picture and right-aligned in its eight columns,
  // with the engine's comma in place of the point.
  number.USUALVALUE(xbase::Value(12.5));
  EXPECT_EQ(number.CBUFFER, QStringLiteral("   12,50"));

  PictureEngine date = makeEngine('D', "@D");
  date.USUALVALUE(xbase::Value(xbase::Date::fromYmd(2008, 5, 12)));
  EXPECT_EQ(date.CBUFFER, QStringLiteral("12/05/2008"));
  // A default-constructed date is shown as blank, with the slashes kept.
  date.USUALVALUE(xbase::Value(xbase::Date()));
  EXPECT_EQ(date.CBUFFER, QStringLiteral("  /  /    "));

  // A value of another kind sets the type letter.
  text.USUALVALUE(xbase::Value(3.0));
  EXPECT_EQ(text.TYPE(), QLatin1Char('N'));
}

TEST(PictureEngineTest, FirstSignificantPosition) {
  // The result counts from 1. A blank number with decimals gives its separator, here 6; a blank
  // whole number gives its last position; an empty text gives 0.
  EXPECT_EQ(ui::FIRSTSIGNIFICANTPOS(QStringLiteral("     ,  "), QStringLiteral("#####.##")), 6);
  EXPECT_EQ(ui::FIRSTSIGNIFICANTPOS(QStringLiteral("  1,234"), QStringLiteral("999,999")), 3);
  EXPECT_EQ(ui::FIRSTSIGNIFICANTPOS(QStringLiteral("     "), QStringLiteral("#####")), 5);
  EXPECT_EQ(ui::FIRSTSIGNIFICANTPOS(QString(), QStringLiteral("#")), 0);
}

}  // namespace
