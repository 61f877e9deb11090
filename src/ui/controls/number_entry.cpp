/*
 * Turns one key press on a formatted number into the new text and caret. PROCESSNUM builds a
 * KeyEdit for that key; its run() deals with the selection, splits the text at the decimal
 * separator and hands over to the step the key table names. Steps that change the number pass the
 * text through SETFIELD, which reads it and formats it again. Between keys only the entry's
 * replaceAll and negativePending flags carry state, so the order in which the steps set and clear
 * them matters.
 */
#include "ui/controls/number_entry.h"

#include "ui/controls/picture_template.h"
#include "ui/controls/text_to_value.h"

#include <algorithm>

namespace ui {

namespace {

bool isDigitChar(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// One key on the text: the state its steps share. The selection is dealt
// with first, then a caret key or a new value, then the key's own step,
// found in the key table.
class KeyEdit {
 public:
  using Result = NumberEntry::Result;
  KeyEdit(NumberEntry& entry, NumberKey key, QChar character, const QString& text, int start, int end);
  Result run();

 private:
  using Step = Result (KeyEdit::*)();
  struct KeyRule {
    NumberKey key;
    char character;  // for NumberKey::Character
    Step step;
  };
  static const KeyRule kRules[];
  Step stepOfKey() const;

  // The key's own steps.
  Result keepCaret() { return finish(); }
  Result minus();
  Result plus();
  Result point();
  Result digit();
  Result erase();

  bool dropSelection(bool whole);
  Result takeBack();
  Result replaceWhole();
  Result caretBeforeSeparator();

  // Gives -1 for a field without decimals, which keeps such a field out of all the decimal
  // branches.
  int separatorAt() const { return D_ > 0 ? static_cast<int>(t_.indexOf(sep_)) : -1; }
  bool readZero(const QString& s) const;
  // The caret is carried through formatting as its distance from the end.
  void caretAt(int position) { fromEnd_ = static_cast<int>(t_.size()) - position; }
  Result finish(bool refused = false) const;

  NumberEntry& entry_;
  const NumberField& field_;
  const NumberKey key_;
  const QChar character_;
  const QString old_;
  QString t_;
  int length_;
  int start_;
  int end_;
  int c_ = 0;
  int e_ = 0;
  int D_;
  QChar sep_;
  bool isChar_;
  bool deletion_;
  int fromEnd_ = 0;
  int sepPos_ = -1;
  bool inDecimals_ = false;
  bool hadSelection_ = false;
  bool selectionRemoved_ = false;
  QString integer_;
  QString decimals_;
  int sign_ = 1;
};

const KeyEdit::KeyRule KeyEdit::kRules[] = {
    {NumberKey::End, 0, &KeyEdit::keepCaret},     {NumberKey::Home, 0, &KeyEdit::keepCaret},
    {NumberKey::Left, 0, &KeyEdit::keepCaret},    {NumberKey::Right, 0, &KeyEdit::keepCaret},
    {NumberKey::Backspace, 0, &KeyEdit::erase},   {NumberKey::Delete, 0, &KeyEdit::erase},
    {NumberKey::Character, '-', &KeyEdit::minus}, {NumberKey::Character, '+', &KeyEdit::plus},
    {NumberKey::Character, ',', &KeyEdit::point}, {NumberKey::Character, '.', &KeyEdit::point},
};

KeyEdit::KeyEdit(NumberEntry& entry, NumberKey key, QChar character, const QString& text, int start, int end)
    : entry_(entry), field_(entry.field()), key_(key), character_(character), old_(text), t_(text) {
  // A currency sign counts as one blank.
  if (const auto dollar = t_.indexOf(QLatin1Char('$')); dollar >= 0) t_[dollar] = QLatin1Char(' ');
  length_ = static_cast<int>(t_.size());
  if (start > end) std::swap(start, end);
  start_ = start;
  end_ = end;
  c_ = std::clamp(start, 0, length_);
  e_ = std::clamp(end, 0, length_);
  D_ = field_.time ? 0 : std::max(0, field_.decimals);
  sep_ = field_.decimalPoint;
  isChar_ = key == NumberKey::Character;
  deletion_ = key == NumberKey::Backspace || key == NumberKey::Delete;
  fromEnd_ = length_ - c_;
}

KeyEdit::Step KeyEdit::stepOfKey() const {
  for (const KeyRule& rule : kRules)
    if (rule.key == key_ && (key_ != NumberKey::Character || character_ == QLatin1Char(rule.character)))
      return rule.step;
  // Characters that are neither in the table nor digits leave the text as it is.
  return isChar_ && isDigitChar(character_) ? &KeyEdit::digit : &KeyEdit::keepCaret;
}

bool KeyEdit::readZero(const QString& s) const {
  QString kept;
  // Colons are dropped too, so 00:00 reads as zero.
  for (const QChar ch : s)
    if (!entry_.stripSet().contains(ch) && ch != QLatin1Char(':')) kept += ch;
  return runtimeNumber(kept) == 0;
}

KeyEdit::Result KeyEdit::finish(bool refused) const {
  Result result;
  result.refused = refused;
  result.text = refused ? old_ : t_;
  // A refused key gives back the untouched text with the caret at the start of the selection;
  // otherwise the caret is counted back from the end of the new text.
  result.caret = refused ? std::clamp(start_, 0, length_)
                         : std::clamp(static_cast<int>(t_.size()) - fromEnd_, 0, static_cast<int>(t_.size()));
  return result;
}

KeyEdit::Result KeyEdit::run() {
  // 1-2: the replace-all flag and where the caret works.
  const bool whole = length_ > 0 && c_ == 0 && e_ >= length_;
  // The flag lives in the entry and can outlast a key, but it holds only while the whole text is
  // selected.
  if (!whole) entry_.replaceAll = false;
  sepPos_ = separatorAt();
  // In 12.34 the separator is at 2: a caret at 3 is in the decimals, one at 2 is not, unless a
  // selection starts there and runs to the right. Then c_ moves past the separator.
  inDecimals_ = sepPos_ >= 0 && (sepPos_ < c_ || (sepPos_ == c_ && e_ > c_));
  if (inDecimals_ && sepPos_ == c_) c_ = sepPos_ + 1;
  hadSelection_ = start_ != end_;

  // 3: a selection.
  if (hadSelection_ && !entry_.replaceAll && dropSelection(whole) && deletion_) return finish();

  // 4: a caret key, Enter or Tab on a selection takes the text back.
  const bool caretKey = key_ == NumberKey::End || key_ == NumberKey::Home || key_ == NumberKey::Left ||
                        key_ == NumberKey::Right ||
                        (isChar_ && (character_ == QChar(13) || character_ == QChar(9)));
  if (caretKey && (hadSelection_ || entry_.replaceAll)) return takeBack();

  // 5: integer part and decimals.
  integer_ = t_;
  if (D_ > 0) {
    integer_ = sepPos_ >= 0 ? t_.left(sepPos_) : QStringLiteral("0");
    decimals_ = sepPos_ >= 0 ? t_.mid(sepPos_ + 1) : QStringLiteral("0");
  }

  // 6: a new value replaces the whole text.
  if (entry_.replaceAll) return replaceWhole();

  // 7-8: the key's own step.
  sign_ = entry_.negativePending ? -1 : 1;
  return (this->*stepOfKey())();
}

bool KeyEdit::dropSelection(bool whole) {
  if (whole) {
    entry_.replaceAll = true;
  } else if (sepPos_ >= 0 && start_ == sepPos_ && e_ == sepPos_ + 1) {
    inDecimals_ = false;
    c_ = sepPos_;
    caretAt(c_);
  } else if (sepPos_ >= 0 && start_ <= sepPos_ && e_ >= sepPos_) {
    QString integer = t_.left(sepPos_);
    QString decimals = t_.mid(sepPos_ + 1);
    if (start_ < sepPos_) integer.remove(start_, sepPos_ - start_);
    if (inDecimals_) decimals.remove(0, e_ - sepPos_ - 1);
    t_ = entry_.SETFIELD(integer + sep_ + decimals, 1);
    sepPos_ = separatorAt();
    c_ = inDecimals_ ? sepPos_ + 1 : sepPos_;
    caretAt(c_);
    selectionRemoved_ = true;
  } else {
    t_.remove(c_, e_ - c_);
    caretAt(c_);
    sepPos_ = separatorAt();
    selectionRemoved_ = true;
  }
  return selectionRemoved_;
}

KeyEdit::Result KeyEdit::takeBack() {
  // Step 3 may already have cut the selection out of t_, so the text returns from old_. The caret
  // goes before the separator, or to the selection's end if there is none.
  t_ = old_;
  entry_.replaceAll = false;
  const int oldSep = D_ > 0 ? static_cast<int>(old_.indexOf(sep_)) : -1;
  caretAt(oldSep >= 0 ? oldSep : e_);
  return finish();
}

KeyEdit::Result KeyEdit::replaceWhole() {
  const bool point = isChar_ && (character_ == QLatin1Char(',') || character_ == QLatin1Char('.'));
  if (point && inDecimals_) return finish();
  QString fresh = QStringLiteral("0");
  if (isChar_ && character_ == QLatin1Char('-'))
    entry_.negativePending = true;
  else if (isChar_ && isDigitChar(character_))
    fresh = character_;
  // With 2 decimals, typing 5 over everything gives 5.00 with the caret after the 5; a point gives
  // 0.00 with the caret behind the separator.
  if (D_ > 0) fresh += sep_ + QString(D_, QLatin1Char('0'));
  t_ = entry_.SETFIELD(fresh, 1);
  entry_.replaceAll = false;
  sepPos_ = separatorAt();
  caretAt(D_ > 0 ? (point ? sepPos_ + 1 : sepPos_) : static_cast<int>(t_.size()));
  return finish();
}

KeyEdit::Result KeyEdit::minus() {
  if (t_.contains(QLatin1Char('-'))) return finish();
  // A zero can't show a sign, so the minus is remembered: 0.00, then minus, then 5 becomes -5.
  if (readZero(integer_) && readZero(decimals_)) {
    entry_.negativePending = true;
    return finish();
  }
  const int used = static_cast<int>(t_.trimmed().size());
  // The sign needs a place of its own: 123.45 in a field of length 6 is full, and the key is
  // refused.
  if (used >= field_.length) return finish(true);
  t_ = entry_.SETFIELD(t_, -1);
  return finish();
}

KeyEdit::Result KeyEdit::plus() {
  if (t_.contains(QLatin1Char('-'))) t_ = entry_.SETFIELD(t_, -1);
  return finish();
}

KeyEdit::Result KeyEdit::point() {
  // Nothing is inserted; comma and full stop both just move the caret past the separator,
  // whichever character the field uses.
  if (D_ > 0 && !inDecimals_ && sepPos_ >= 0) caretAt(sepPos_ + 1);
  return finish();
}

KeyEdit::Result KeyEdit::digit() {
  if (inDecimals_) {
    // p is the caret's distance from the separator. Typing 5 in 12.34 right after the separator (p
    // = 1) pushes the decimals along to 53; at p = 2 it overwrites, giving 35; at the end (p = 3)
    // the digit is cut off again by left(D_).
    const int p = c_ - sepPos_;
    decimals_ = p <= 1 ? (character_ + decimals_).left(D_) : (decimals_.left(p - 1) + character_).left(D_);
    t_ = entry_.SETFIELD(integer_ + sep_ + decimals_, sign_);
    const int newSep = separatorAt();
    caretAt(std::min(static_cast<int>(t_.size()), newSep + p + (selectionRemoved_ ? 0 : 1)));
    return finish();
  }

  // A digit in the integer part enters before the first digit when only blanks precede the caret.
  if (c_ == 0 || t_[c_ - 1] == QLatin1Char(' ')) {
    while (c_ < integer_.size() && QStringLiteral(" -:").contains(integer_[c_])) ++c_;
  }
  const bool integerZero = readZero(integer_);
  const bool oldZero = readZero(old_);
  const int usedInteger = static_cast<int>(integer_.trimmed().size());
  bool replaceInteger = false;
  if (D_ > 0) {
    const bool room = static_cast<int>(t_.trimmed().size()) < field_.length;
    // A full field still takes a digit when its integer part is zero, since the digit can take the
    // zero's place: 0.00 in length 4 becomes 5.00.
    if (!room && !integerZero) return finish(true);
    replaceInteger = integerZero && (oldZero || !selectionRemoved_);
  } else if (field_.time) {
    if (usedInteger >= field_.length) return finish(true);
  } else {
    if (usedInteger >= field_.length && !integerZero) return finish(true);
    replaceInteger = integerZero && oldZero;
  }
  const QString withDecimals = D_ > 0 ? QString(sep_) : QString();
  QString combined;
  if (replaceInteger) {
    combined = QString(character_) + withDecimals + decimals_;
    fromEnd_ = static_cast<int>(combined.size()) - 1;
  } else {
    integer_.insert(c_, character_);
    combined = integer_ + withDecimals + decimals_;
    // Typing 3 at position 2 of 12.00 gives 123.00 and a distance of 6 - 3 = 3, right after the 3.
    // Counted from the end, it holds when formatting changes the left side.
    fromEnd_ = static_cast<int>(combined.size()) - (c_ + 1);
  }
  // Cut from the left, so the inserted digit pushes out a leading blank and not a decimal.
  t_ = entry_.SETFIELD(combined.right(field_.length), sign_);
  return caretBeforeSeparator();
}

KeyEdit::Result KeyEdit::erase() {
  // Backspace or Delete without a selection.
  if (inDecimals_) {
    const int p = c_ - sepPos_;  // the decimal after the caret
    if (p >= 2) {
      // Backspace at position 4 of 12.34 has p = 2: the 3 goes, the 4 moves up to make 12.4, and
      // the caret lands at 3.
      decimals_.remove(p - 2, 1);
      t_ = entry_.SETFIELD(integer_ + sep_ + decimals_, 1);
      caretAt(separatorAt() + p - 1);
    } else {
      caretAt(sepPos_);  // right after the separator nothing goes
    }
  } else {
    const QString before = t_;
    if (key_ == NumberKey::Backspace && c_ > 0) {
      // Removing a thousands separator alone would change nothing, as formatting puts it back, so
      // the neighbouring digit goes with it: Backspace at position 2 of 1,234 leaves 234.
      const int n = t_[c_ - 1] == field_.thousands && c_ >= 2 ? 2 : 1;
      t_.remove(c_ - n, n);
      fromEnd_ = static_cast<int>(t_.size()) - (c_ - n);
    } else if (key_ == NumberKey::Delete && c_ < t_.size() && t_[c_] != sep_) {
      const int n = t_[c_] == field_.thousands && c_ + 1 < t_.size() ? 2 : 1;
      t_.remove(c_, n);
      fromEnd_ = static_cast<int>(t_.size()) - c_;  // the right-aligned text moves right under the caret
    }
    if (t_ != before || field_.time) t_ = entry_.SETFIELD(t_, 1);
    // Once the number is down to zero, the caret goes to the units place, where the next digit
    // replaces the zero.
    if (!field_.time && readZero(t_)) {
      sepPos_ = separatorAt();
      caretAt(sepPos_ >= 0 ? sepPos_ : static_cast<int>(t_.size()));
    }
  }
  return caretBeforeSeparator();
}

KeyEdit::Result KeyEdit::caretBeforeSeparator() {
  // 9: in the integer part the caret stays before the separator.
  sepPos_ = separatorAt();
  if (D_ > 0 && !inDecimals_ && !selectionRemoved_ && sepPos_ >= 0) {
    const int caret = static_cast<int>(t_.size()) - fromEnd_;
    if (caret > sepPos_) caretAt(sepPos_);
  }
  return finish();
}

}  // namespace

// The sign is a factor on the number read, not the sign of the result. A text with a colon is read
// as its bare digits, 12:30 as 1230, and ignores the factor.
QString NumberEntry::SETFIELD(const QString& text, int sign) {
  double number = 0;
  const bool time = text.contains(QLatin1Char(':'));
  if (time) {
    QString digits = text;
    digits.remove(QLatin1Char(':'));
    number = runtimeNumber(digits);
  } else {
    QString kept;
    for (const QChar c : text)
      if (!stripSet().contains(c)) kept += c;
    // Cut, not round: 123.579 in a field of 2 decimals is 123.57.
    const auto point = kept.indexOf(field_.decimalPoint);
    if (point >= 0) kept.truncate(point + 1 + std::max(0, field_.decimals));
    number = runtimeNumber(kept) * sign;
  }
  if (number == 0) number = 0;  // no negative zero
  // The remembered minus is used up only by a number that can show it; typing 0 first leaves it
  // waiting.
  if (negativePending && !time && number != 0) negativePending = false;
  return field_.format(number);
}

NumberEntry::Result NumberEntry::PROCESSNUM(NumberKey key, QChar character, const QString& text, int start,
                                            int end) {
  return KeyEdit(*this, key, character, text, start, end).run();
}

}  // namespace ui
