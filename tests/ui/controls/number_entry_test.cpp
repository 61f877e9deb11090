/*
 * Checks how a number field reacts to one key at a time, without a widget. NumberEntry takes a
 * key, the text, and the selection, and answers with the new text, the caret and whether the key
 * was refused; Edit below plays the widget and carries these from key to key. The text has a fixed
 * width and is right aligned, so a digit entered before the separator shifts the others left and
 * the caret stays. Some state lives in NumberEntry between keys: a minus waiting for a digit, and
 * a selection to be replaced.
 */
#include "ui/controls/number_entry.h"

#include "ui/controls/picture_engine.h"
#include "ui/controls/picture_template.h"

#include <gtest/gtest.h>

namespace {

using ui::NumberEntry;
using ui::NumberKey;

// A number field of the given width and decimals, formatted as its field spec's picture formats it.
ui::NumberField numberField(int width, int decimals) {
  ui::NumberField field;
  field.decimals = decimals;
  field.length = width;
  const QString picture = ui::PictureEngine::derivedPicture(QLatin1Char('N'), width, decimals);
  // The picture is captured by value, since the field outlives this function and calls the format
  // later.
  field.format = [picture](double n) { return ui::TRANSFORM(xbase::Value(n), picture); };
  return field;
}

ui::NumberField timeField() {
  ui::NumberField field;
  field.time = true;
  field.length = 5;
  // The value is a plain number whose last two digits stand after the colon: 1230 shows as 12:30.
  field.format = [](double n) { return ui::TRANSFORM(xbase::Value(n), QStringLiteral("99:99")); };
  return field;
}

// An edit in miniature: the text, the selection, and one key at a time.
struct Edit {
  // One entry serves all keys of an edit, because a pending minus must survive until the next key.
  NumberEntry entry;
  QString text;
  int start = 0;
  int end = 0;
  int beeps = 0;

  // Caret and selection start at 0, so a test places the caret before it types.
  explicit Edit(ui::NumberField field, double value = 0) : entry(field) {
    text = entry.field().format(value);
  }
  void caretAt(int position) { start = end = position; }
  // For fields with decimals: without a separator in the text, indexOf would give -1.
  void caretBeforeSeparator() { caretAt(static_cast<int>(text.indexOf(QLatin1Char('.')))); }
  void select(int from, int to) {
    start = from;
    end = to;
  }
  // The answer replaces both text and caret, and the selection collapses to that caret. A refused
  // key counts as one beep.
  void key(NumberKey k, QChar c = QChar()) {
    const auto result = entry.PROCESSNUM(k, c, text, start, end);
    text = result.text;
    start = end = result.caret;
    beeps += result.refused ? 1 : 0;
  }
  void type(const QString& characters) {
    for (const QChar c : characters) key(NumberKey::Character, c);
  }
};

TEST(NumberEntry, DigitsPushTheIntegerPartLeftAndThePointTakesTheDecimals) {
  Edit edit(numberField(10, 2));
  edit.caretBeforeSeparator();
  struct Step {
    QChar key;
    const char* text;
    int caret;
  };
  // Before the separator the caret stays at 7 while 1, 2 and 3 push left. The point moves it to 8
  // without changing the text. After it, digits overwrite the zeros, .50 and then .57, and at the
  // end of the field a further 9 is dropped without a beep.
  const Step steps[] = {
      {QLatin1Char('1'), "      1.00", 7},  {QLatin1Char('2'), "     12.00", 7},
      {QLatin1Char('3'), "    123.00", 7},  {QLatin1Char('.'), "    123.00", 8},
      {QLatin1Char('5'), "    123.50", 9},  {QLatin1Char('7'), "    123.57", 10},
      {QLatin1Char('9'), "    123.57", 10},
  };
  for (const Step& step : steps) {
    edit.type(QString(step.key));
    EXPECT_EQ(edit.text, QString::fromLatin1(step.text)) << "after " << step.key.toLatin1();
    EXPECT_EQ(edit.start, step.caret) << "after " << step.key.toLatin1();
  }
  EXPECT_EQ(edit.beeps, 0);
}

TEST(NumberEntry, DecimalsBeyondTheFieldAreCutNotRounded) {
  NumberEntry entry(numberField(10, 2));
  // The second argument is the sign, so -1 turns 1,234.5 into -1234.50; the group comma is
  // dropped. A third decimal is cut: 123.579 would round to .58 but gives .57.
  EXPECT_EQ(entry.SETFIELD(QStringLiteral("123.579"), 1), QStringLiteral("    123.57"));
  EXPECT_EQ(entry.SETFIELD(QStringLiteral("1,234.5"), -1), QStringLiteral("  -1234.50"));
}

TEST(NumberEntry, SignsAndThePendingMinus) {
  Edit edit(numberField(10, 2), 123.57);
  edit.caretBeforeSeparator();
  edit.type(QStringLiteral("-"));
  EXPECT_EQ(edit.text, QStringLiteral("   -123.57"));
  edit.type(QStringLiteral("+"));
  EXPECT_EQ(edit.text, QStringLiteral("    123.57"));

  // Zero cannot show a minus, so the sign waits in negativePending. The 5 takes it and clears it,
  // so that it is not applied again.
  Edit zero(numberField(10, 2));
  zero.caretBeforeSeparator();
  zero.type(QStringLiteral("-"));
  EXPECT_EQ(zero.text, QStringLiteral("      0.00"));
  EXPECT_TRUE(zero.entry.negativePending);
  zero.type(QStringLiteral("5"));
  EXPECT_EQ(zero.text, QStringLiteral("     -5.00"));
  EXPECT_FALSE(zero.entry.negativePending);
}

TEST(NumberEntry, BackspaceAndDeleteAroundTheSeparator) {
  Edit edit(numberField(10, 2), 123.57);
  // Delete meets the separator and changes nothing. Backspace removes the 3, the rest shifts
  // right, and the caret stays at 7.
  edit.caretBeforeSeparator();
  edit.key(NumberKey::Delete);
  EXPECT_EQ(edit.text, QStringLiteral("    123.57"));
  edit.key(NumberKey::Backspace);
  EXPECT_EQ(edit.text, QStringLiteral("     12.57"));
  EXPECT_EQ(edit.start, 7);

  // In the decimals both remove the decimal before the caret; right after the separator nothing goes.
  Edit decimals(numberField(10, 2), 123.57);
  decimals.caretAt(10);
  decimals.key(NumberKey::Delete);
  EXPECT_EQ(decimals.text, QStringLiteral("    123.50"));
  EXPECT_EQ(decimals.start, 9);
  // Position 8 is just behind the separator: the caret steps over it to 7 and no digit is lost.
  decimals.caretAt(8);
  decimals.key(NumberKey::Backspace);
  EXPECT_EQ(decimals.text, QStringLiteral("    123.50"));
  EXPECT_EQ(decimals.start, 7);

  // Delete in the integer part takes the digit after the caret; the caret moves with the text.
  Edit middle(numberField(10, 2), 123.57);
  // The caret stands between 1 and 2. The 2 goes and the text shifts right by one, so the caret
  // moves to 6 and stands between 1 and 3.
  middle.caretAt(5);
  middle.key(NumberKey::Delete);
  EXPECT_EQ(middle.text, QStringLiteral("     13.57"));
  EXPECT_EQ(middle.start, 6);
}

TEST(NumberEntry, AWholeSelectionIsReplacedByTheNextKey) {
  Edit edit(numberField(10, 2), 123.57);
  // The key starts from an empty number and not from 123.57, and replaceAll must be off
  // afterwards, or the next digit would replace this one.
  edit.select(0, 10);
  edit.type(QStringLiteral("4"));
  EXPECT_EQ(edit.text, QStringLiteral("      4.00"));
  EXPECT_EQ(edit.start, 7);
  EXPECT_FALSE(edit.entry.replaceAll);

  edit.select(0, 10);
  edit.key(NumberKey::Backspace);
  EXPECT_EQ(edit.text, QStringLiteral("      0.00"));

  edit.select(0, 10);
  // The point starts from zero as well, and leaves the caret at 8, ready for the decimals.
  edit.type(QStringLiteral("."));
  EXPECT_EQ(edit.text, QStringLiteral("      0.00"));
  EXPECT_EQ(edit.start, 8);

  // A caret key on a selection takes the text back unchanged.
  Edit back(numberField(10, 2), 123.57);
  back.select(0, 10);
  back.key(NumberKey::Left);
  EXPECT_EQ(back.text, QStringLiteral("    123.57"));
  EXPECT_EQ(back.start, 7);
}

TEST(NumberEntry, ASelectionAcrossTheSeparatorLosesItsIntegerDigits) {
  Edit edit(numberField(10, 2), 123.57);
  edit.select(5, 9);  // "23.5"
  // The selected 2 and 3 go, but the selected decimal 5 stays, so 123.57 becomes 1.57.
  edit.key(NumberKey::Backspace);
  EXPECT_EQ(edit.text, QStringLiteral("      1.57"));
  EXPECT_EQ(edit.start, 7);
}

TEST(NumberEntry, APasteTypesItsCharactersOneByOne) {
  Edit edit(numberField(10, 2));
  edit.caretBeforeSeparator();
  for (const QChar c : QStringLiteral("1,234.50"))
    if (!edit.entry.stripSet().contains(c)) edit.type(QString(c));
  EXPECT_EQ(edit.text, QStringLiteral("   1234.50"));
}

TEST(NumberEntry, ADigitThatDoesNotFitBeepsAndKeepsTheText) {
  // Seven digits, the separator and two decimals fill all ten places, so an eighth digit has no
  // room. It is refused with the text unchanged.
  Edit edit(numberField(10, 2), 1234567);
  ASSERT_EQ(edit.text, QStringLiteral("1234567.00"));
  edit.caretBeforeSeparator();
  edit.type(QStringLiteral("8"));
  EXPECT_EQ(edit.text, QStringLiteral("1234567.00"));
  EXPECT_EQ(edit.beeps, 1);

  // Without decimals the limit is the width itself: four digits fill a field of four.
  Edit whole(numberField(4, 0), 1234);
  whole.caretAt(4);
  whole.type(QStringLiteral("5"));
  EXPECT_EQ(whole.text, QStringLiteral("1234"));
  EXPECT_EQ(whole.beeps, 1);
}

TEST(NumberEntry, FieldsWithoutDecimals) {
  Edit edit(numberField(6, 0));
  // With no separator the caret works at the end of the text, and digits push left from there.
  edit.caretAt(6);
  edit.type(QStringLiteral("42"));
  EXPECT_EQ(edit.text, QStringLiteral("    42"));
  EXPECT_EQ(edit.start, 6);
  edit.key(NumberKey::Backspace);
  EXPECT_EQ(edit.text, QStringLiteral("     4"));
  edit.type(QStringLiteral("-"));
  EXPECT_EQ(edit.text, QStringLiteral("    -4"));
}

TEST(NumberEntry, TimeFieldsTakeDigitsThroughTheColon) {
  Edit edit(timeField());
  edit.caretAt(5);
  // The digits pass through the colon: 1, 12 and 123 become 12:30 with the 0. A fifth digit is
  // refused, and Backspace pushes them back, leaving 123 as 1:23.
  for (const QChar c : QStringLiteral("1230")) edit.type(QString(c));
  EXPECT_EQ(edit.text, QStringLiteral("12:30"));
  edit.type(QStringLiteral("5"));
  EXPECT_EQ(edit.text, QStringLiteral("12:30"));
  EXPECT_EQ(edit.beeps, 1);
  edit.caretAt(5);
  edit.key(NumberKey::Backspace);
  EXPECT_EQ(edit.text, QStringLiteral(" 1:23"));
}

TEST(NumberEntry, ADigitAtTheVeryStartGoesInAsAtTheFirstDigit) {
  Edit edit(numberField(10, 2), 12);
  // Position 0 is in the leading blanks. The 3 lands before the first digit, so 12 becomes 312.
  edit.caretAt(0);
  edit.type(QStringLiteral("3"));
  EXPECT_EQ(edit.text, QStringLiteral("    312.00"));
}

}  // namespace
