/*
 * Edits a fixed-width text under a picture, with one buffer character for each template position.
 * setPICTURE splits the picture into function flags and template and reads the type letter, so the
 * type has to be set first. CHARACTER and PASTE delete the selection and hand single characters to
 * PROCESSCHAR, which picks the position and changes the buffer through PUTCHAR or INSERTCHAR;
 * KEYDOWN moves the caret or deletes. DECIMALPOS divides the rules: left of it digits are packed
 * against the point, right of it text runs from left to right. The caller learns of changes
 * through takeWritten and the refusal count.
 */
#include "ui/controls/picture_engine.h"

#include "ui/controls/picture_template.h"

#include "platform/xbase/expression.h"
#include "platform/xbase/settings.h"

#include <QStringList>

#include <utility>

namespace ui {

namespace {

// A letter's index here is also its index in functionFlags_, which has ten places for these ten
// letters; a new letter needs a larger array.
const QString kFunctionLetters = QStringLiteral("BCDERXZ(!A");

// Takes just the first character of the upper-case text, since a template position holds exactly
// one.
QChar upperOf(QChar c) {
  const QString upper = xbase::text::upper(QString(c));
  return upper.isEmpty() ? c : upper[0];
}

// The template of a date: the runtime's date format with 9 for each digit.
QString dateTemplate() {
  const bool century = xbase::settings().century;
  return century ? QStringLiteral("99/99/9999") : QStringLiteral("99/99/99");
}

QChar typeLetterOf(const xbase::Value& value) {
  switch (value.kind()) {
    case xbase::Value::Kind::Number:
      return QLatin1Char('N');
    case xbase::Value::Kind::Date:
      return QLatin1Char('D');
    case xbase::Value::Kind::Logical:
      return QLatin1Char('L');
    case xbase::Value::Kind::String:
      break;
  }
  return QLatin1Char('C');
}

}  // namespace

// Looks at all but the last character and falls back to the last position: "   12" under "#####"
// gives 4, an all-blank buffer of five gives 5. An empty buffer gives 0.
int FIRSTSIGNIFICANTPOS(const QString& buffer, const QString& templ) {
  const int length = static_cast<int>(buffer.size());
  int i = 1;
  for (; i < length; ++i) {
    const QChar t = i <= templ.size() ? templ[i - 1] : QChar();
    if (buffer[i - 1] != QLatin1Char(' ') && (t == QLatin1Char('.') || ISTEMPLCHAR(t))) return i;
  }
  return length;
}

PictureEngine::PictureEngine()
    : WDECSEP(xbase::settings().decimalPoint), WTHOUSEP(xbase::settings().thousandsSeparator) {}

QString PictureEngine::derivedPicture(QChar type, int length, int decimals) {
  switch (type.toUpper().unicode()) {
    case 'C':
      return QString(length, QLatin1Char('X'));
    case 'D':
      return QStringLiteral("@D");
    case 'L':
      return QStringLiteral("L");
    case 'N':
      if (decimals <= 0) return QString(length, QLatin1Char('#'));
      // The length counts the point too: length 8 with 2 decimals gives 5 digits, "." and 2
      // digits, "#####.##". The max keeps the count from going negative when the decimals fill the
      // length.
      return QString(std::max(0, length - decimals - 1), QLatin1Char('#')) + QLatin1Char('.') +
             QString(decimals, QLatin1Char('#'));
    default:
      return QString();
  }
}

void PictureEngine::setPICTURE(const QString& picture) {
  picture_ = picture;
  const bool functions = picture.startsWith(QLatin1Char('@'));
  const qsizetype blank = picture.indexOf(QLatin1Char(' '));
  if (functions) {
    const qsizetype end = blank < 0 ? picture.size() : blank;
    for (qsizetype i = 1; i < end; ++i) {
      const qsizetype flag = kFunctionLetters.indexOf(picture[i]);
      if (flag >= 0) functionFlags_[flag] = true;
      if (picture[i] == QLatin1Char('E')) {
        // The template itself still writes "." and ","; only the characters shown in the buffer
        // change. A later picture without E leaves these separators as they are.
        WDECSEP = QLatin1Char(',');
        WTHOUSEP = QLatin1Char('.');
      }
    }
  }
  // "@R 99-99" leaves "99-99", "@!" leaves an empty template, and "999" is a template as a whole.
  CTEMPLATE = !functions ? picture : blank < 0 ? QString() : picture.mid(blank + 1);
  if (type_ == QLatin1Char('D')) {
    picture_ = QStringLiteral("@D");
    CTEMPLATE = dateTemplate();
  }
  if (type_ == QLatin1Char('N')) LINTEGER = !CTEMPLATE.contains(QLatin1Char('.'));
  // Until a value is shown the buffer must still have one character per
  // template position, or nothing typed could be placed.
  if (hasTemplate() && CBUFFER.size() != CTEMPLATE.size()) CBUFFER = EMPTYVALUE();
}

bool PictureEngine::functionFlag(QChar letter) const {
  const qsizetype flag = kFunctionLetters.indexOf(letter);
  return flag >= 0 && functionFlags_[flag];
}

bool PictureEngine::takeWritten() {
  return std::exchange(written_, false);
}

QChar PictureEngine::bufferAt(int n) const {
  return n >= 1 && n <= CBUFFER.size() ? CBUFFER[n - 1] : QChar();
}

QChar PictureEngine::templateAt(int n) const {
  return n >= 1 && n <= CTEMPLATE.size() ? CTEMPLATE[n - 1] : QChar();
}

bool PictureEngine::ISEDITPOS(int n) const {
  return ISTEMPLCHAR(templateAt(n));
}

// Without an edit position from n on, the answer is n itself, so the caret can come to rest behind
// the last character. A caller that wants to write there must check the result with ISEDITPOS
// first.
int PictureEngine::NEXTEDITPOS(int n) const {
  for (int i = std::max(n, 1); i <= ITEMPLLEN(); ++i)
    if (ISEDITPOS(i)) return i;
  return n;
}

int PictureEngine::PREVEDITPOS(int n) const {
  for (int i = std::min(n, ITEMPLLEN()); i >= 1; --i)
    if (ISEDITPOS(i)) return i;
  return 0;
}

// With "12/  /  " under "99/99/99" the last filled edit position is 2 and the result is 4, past
// the slash. When full the result is 9.
int PictureEngine::entryEnd() const {
  int last = 0;
  for (int n = 1; n <= ITEMPLLEN(); ++n)
    if (ISEDITPOS(n) && !blankAt(n)) last = n;
  return NEXTEDITPOS(last + 1);
}

// Positions below the result follow the integer rules, the others the left-to-right rules. An
// integer gets the position after its end, so all its digits count as integer part; a date, or a
// text without ".", gets 0, so none do.
int PictureEngine::DECIMALPOS() const {
  if (type_ == QLatin1Char('D')) return 0;
  if (type_ == QLatin1Char('N') && LINTEGER) return ITEMPLLEN() + 1;
  return static_cast<int>(CTEMPLATE.indexOf(QLatin1Char('.'))) + 1;
}

bool PictureEngine::MATCHESTEMPLCHAR(QChar c, QChar letter, bool ignoreBlank) const {
  // The blank is tested before the letters because deletions move blanks through positions that
  // would refuse a typed one.
  if (ignoreBlank && c == QLatin1Char(' ') && ISTEMPLCHAR(letter)) return true;
  if (c.isNull()) return false;
  const bool sign = c == QLatin1Char(' ') || c == QLatin1Char('+') || c == QLatin1Char('-');
  switch (letter.unicode()) {
    case 'A':
      return c.isLetter();
    case 'N':
      return c.isLetter() || isDigit(c);
    case 'X':
    case '!':
      return true;
    case '9':
      // A blank typed over a date's digit empties it: blanks typed over the
      // whole date give the empty date, as deleting it does.
      return isDigit(c) || (type_ == QLatin1Char('N') && sign) ||
             (type_ == QLatin1Char('D') && c == QLatin1Char(' '));
    case '#':
      return isDigit(c) || sign;
    case 'Y':
      return QStringList{LOGICWORD(8197), LOGICWORD(8198)}.contains(QString(upperOf(c)));
    case 'L':
      return QStringList{LOGICWORD(8197), LOGICWORD(8198), LOGICWORD(8193), LOGICWORD(8194)}.contains(
          QString(upperOf(c)));
    default:
      return false;
  }
}

bool PictureEngine::ISVALIDCHAR(QChar c, int n, bool ignoreBlank) const {
  return MATCHESTEMPLCHAR(c, templateAt(n), ignoreBlank);
}

int PictureEngine::firstDigitPos() const {
  const qsizetype nine = CTEMPLATE.indexOf(QLatin1Char('9'));
  return static_cast<int>(nine >= 0 ? nine : CTEMPLATE.indexOf(QLatin1Char('#'))) + 1;
}

bool PictureEngine::blankAt(int n) const {
  return n != 0 && bufferAt(n) == QLatin1Char(' ');
}

// Writes outside the buffer are dropped, and "no character" becomes a blank. The shifting loops
// rely on this when they read past the end. It does not report the change: callers do that through
// UPDATEEDITOWNER.
void PictureEngine::PUTCHAR(QChar c, int n) {
  if (n < 1 || n > CBUFFER.size()) return;
  if (c.isNull()) c = QLatin1Char(' ');
  if (functionFlag(QLatin1Char('!'))) c = upperOf(c);
  CBUFFER[n - 1] = c;
}

void PictureEngine::UPDATEEDITOWNER() {
  written_ = true;
  MODIFIED = true;
}

// Works with two positions: caret is where the user stands, n where the character belongs. The
// character is checked against the template letter at n before anything is written, so a refusal
// leaves the buffer as it was.
bool PictureEngine::PROCESSCHAR(QChar c) {
  const bool number = type_ == QLatin1Char('N');
  if (number && c == QLatin1Char(' ')) return true;
  int n = caret;
  const int decimal = DECIMALPOS();
  if (number && n != decimal) {
    if (n < decimal && bufferAt(n) == QLatin1Char(' ')) {
      // Typing among the leading blanks of a number counts as typing in front of its first
      // significant character, so no gap can arise.
      n = FIRSTSIGNIFICANTPOS(CBUFFER, CTEMPLATE);
      if (overwriteState()) caret = n;
    } else if (n > decimal && n <= CBUFFER.size() && bufferAt(n) == QLatin1Char(' ')) {
      n = static_cast<int>(xbase::text::trimRight(CBUFFER).size()) + 1;
      caret = n;
    }
  }
  QChar t = templateAt(n);
  qsizetype leading = 0;
  while (leading < CBUFFER.size() && CBUFFER[leading] == QLatin1Char(' ')) ++leading;
  // At the decimal point, or behind an integer with room left, the new digit will push the others
  // to the left, so the letter before that place decides. An integer that fills its template finds
  // no letter here and is refused.
  if (t == QLatin1Char('.') ||
      (LINTEGER && number && n > ITEMPLLEN() && CBUFFER.size() - leading < ITEMPLLEN()))
    t = templateAt(n - 1);
  if (!MATCHESTEMPLCHAR(c, t)) {
    INVALIDACTION();
    return true;
  }
  if (t == QLatin1Char('!')) c = upperOf(c);

  if (!overwriteState() && type_ != QLatin1Char('D')) {
    // Dates stay out of insert mode, as shifting would move digits from day to month or year. In
    // overwrite mode a number still inserts at the decimal point while its first position is
    // blank.
    INSERTCHAR(c, n);
  } else if (number && caret == decimal && bufferAt(1) == QLatin1Char(' ')) {
    INSERTCHAR(c, n);
  } else {
    if (caret > CBUFFER.size() && xbase::text::trimBoth(CBUFFER).isEmpty()) caret = 1;
    n = caret;
    if (templateAt(caret) == QLatin1Char('.')) caret = ++n;
    PUTCHAR(c, n);
    const QChar after = templateAt(caret + 1);
    if (after == QLatin1Char('.') || after == QLatin1Char(',')) ++caret;
  }
  UPDATEEDITOWNER();
  // While a number has room on the left, the caret returns to the decimal point after each digit:
  // under "###.##", 5 gives "  5.  " and then 7 gives " 57.  ". A third digit fills the integer
  // part and the caret jumps over the point to the decimals.
  if (blankAt(firstDigitPos()) && caret < decimal)
    ++caret;
  else
    caret = NEXTEDITPOS();
  return true;
}

void PictureEngine::INSERTCHAR(QChar c, int n) {
  if (n <= DECIMALPOS()) {
    const int m = firstDigitPos();
    // A blank first digit means there is room: the digits before n move one edit position to the
    // left and the new one takes the freed place. "  123" under "#,###" with 4 typed at the end
    // becomes "1,234"; the separator is written as soon as a digit stands to its left.
    if (blankAt(m) && n > m) {
      for (int i = m; i <= n - 1; ++i) {
        if (ISEDITPOS(i))
          PUTCHAR(bufferAt(NEXTEDITPOS(i + 1)), i);
        else if (templateAt(i) == QLatin1Char(',') && !blankAt(PREVEDITPOS(i)))
          PUTCHAR(WTHOUSEP, i);
      }
      PUTCHAR(c, templateAt(n - 1) == QLatin1Char(',') ? n - 2 : n - 1);
      caret = n - 1;
    } else {
      PUTCHAR(c, n);
    }
    return;
  }
  // Decimals and every other template: the characters from n move one edit
  // position to the right while the template takes them.
  QChar carried = bufferAt(n);
  PUTCHAR(c, n);
  // Each round puts down the carried character and picks up the one it displaces: z inserted at 2
  // in "abcd" gives "azbc", and the last character is lost. Past the last edit position
  // NEXTEDITPOS gives no edit position, which ends the loop.
  for (int at = n;;) {
    const int next = NEXTEDITPOS(at + 1);
    if (!ISEDITPOS(next) || !ISVALIDCHAR(carried, next, false)) break;
    const QChar aside = bufferAt(next);
    PUTCHAR(carried, next);
    carried = aside;
    at = next;
  }
}

void PictureEngine::DELETECHAR(int n) {
  if (!ISEDITPOS(n)) {
    INVALIDACTION();
    return;
  }
  int next = NEXTEDITPOS(n + 1);
  const int decimal = DECIMALPOS();
  const int m = firstDigitPos();
  if (n < decimal) {
    caret = n + 1;
    // Closes the gap from the left, so the number stays against the point: deleting the 4 of
    // "1,234" gives "  123". The separator is blanked once no digit remains before it. The walk
    // goes downwards so that each digit is copied before it is overwritten.
    while (n > m) {
      --n;
      if (ISEDITPOS(n)) {
        PUTCHAR(bufferAt(n), NEXTEDITPOS(n + 1));
      } else if (templateAt(n) == QLatin1Char(',')) {
        const int previous = PREVEDITPOS(n);
        if (blankAt(PREVEDITPOS(previous - 1)) || previous == m) PUTCHAR(QLatin1Char(' '), n);
      }
    }
  } else if (type_ != QLatin1Char('D')) {
    // Closes the gap from the right: deleting position 2 of "abcd" gives "acd ". Asterisks in a
    // number move along although "9" and "#" refuse them. A date skips this and just gets a blank
    // at n.
    while (n > 0 && next > 0) {
      const QChar ch = bufferAt(next);
      if (!ISVALIDCHAR(ch, n, true) && !(ch == QLatin1Char('*') && type_ == QLatin1Char('N'))) break;
      if (ISEDITPOS(next)) {
        PUTCHAR(ch, n);
        PUTCHAR(QLatin1Char(' '), next);
      } else {
        PUTCHAR(QLatin1Char(' '), n);
      }
      n = next;
      next = NEXTEDITPOS(n + 1);
    }
  }
  if (ISEDITPOS(n)) PUTCHAR(QLatin1Char(' '), n);
  if (n < decimal) {
    const int separator = static_cast<int>(CBUFFER.indexOf(WTHOUSEP)) + 1;
    if (separator > 1 && bufferAt(separator - 1) == QLatin1Char(' ')) PUTCHAR(QLatin1Char(' '), separator);
  }
  UPDATEEDITOWNER();
}

// Takes 1-based positions with the end exclusive. An end not after the start means a single
// character at the start, which is how the Delete key works without a selection.
void PictureEngine::DELETESELECTION(int first, int afterLast) {
  const int s = first;
  const int given = afterLast;
  const int e = afterLast <= s ? s : afterLast - 1;
  const int decimal = DECIMALPOS();
  if (s < decimal && e < decimal) {
    // Ascending order matters, as each deletion moves the digits before i to the right: positions
    // 2 and 3 of "12345" go to " 1345" and then "  145".
    for (int i = s; i <= e; ++i)
      if (ISEDITPOS(i)) DELETECHAR(i);
    const bool toStart = overwriteState() && LINTEGER && s != e && e == CBUFFER.size();
    caret = toStart ? s : e + 1;
  } else if (s < decimal) {
    for (int i = s; i <= decimal; ++i)
      if (ISEDITPOS(i)) DELETECHAR(i);
    // Decimals close up to the left, so the next one to delete is again at decimal + 1.
    for (int i = decimal + 1; i <= e; ++i)
      if (ISEDITPOS(i)) DELETECHAR(decimal + 1);
    caret = overwriteState() ? s : decimal;
  } else if (type_ == QLatin1Char('D')) {
    for (int i = s; i <= e; ++i)
      if (ISEDITPOS(i)) DELETECHAR(i);
    caret = given == s ? s + 1 : s;
  } else if (type_ == QLatin1Char('N')) {
    for (int i = s; i <= e; ++i)
      if (ISEDITPOS(i)) DELETECHAR(s);
    caret = s;
  } else {
    const int width = e - s + 1;
    // Moves the rest of a text left by the width of the selection in one pass: "abcdef" without
    // positions 2 and 3 becomes "adef  ".
    for (int p = s; p <= CBUFFER.size(); ++p) {
      const int q = p + width;
      if (!ISEDITPOS(q)) {
        PUTCHAR(QLatin1Char(' '), p);
      } else if (ISVALIDCHAR(bufferAt(q), p, true)) {
        PUTCHAR(bufferAt(q), p);
      } else {
        break;
      }
    }
    UPDATEEDITOWNER();
    caret = s;
  }
}

// Moves a number's or date's caret off a literal, but leaves it on the decimal point, where typing
// fills the integer part.
void PictureEngine::caretCorrectionAfterDelete() {
  if (type_ != QLatin1Char('N') && type_ != QLatin1Char('D')) return;
  const int decimal = DECIMALPOS();
  const bool applies = (decimal != 0 && caret != decimal) || (decimal == 0 && caret <= ITEMPLLEN());
  if (applies && !ISEDITPOS(caret)) caret = NEXTEDITPOS();
}

void PictureEngine::deleteSelectionIfAny() {
  if (!selection.isEmpty()) DELETESELECTION(selection.start + 1, selection.end + 1);
}

template <typename Change>
void PictureEngine::recordingUndo(Change change) {
  // A change that leaves the buffer equal keeps the earlier undo step. Everything inside one call,
  // such as a whole paste, is undone together.
  const QString before = CBUFFER;
  change();
  if (CBUFFER != before) {
    undoBuffer_ = before;
    hasUndo_ = true;
  }
}

bool PictureEngine::KEYDOWN(EditKey key) {
  const bool leadingBlank = bufferAt(1) == QLatin1Char(' ');
  switch (key) {
    case EditKey::Left:
      // With leading blanks the caret moves by single positions and may stop at the decimal point,
      // which a jump between edit positions would skip. Only a thousands separator is still jumped
      // over.
      if (leadingBlank && caret > 1 && bufferAt(caret - 1) != WTHOUSEP)
        --caret;
      else
        caret = PREVEDITPOS();
      return true;
    case EditKey::Right:
      if (leadingBlank && caret < DECIMALPOS() && bufferAt(caret + 1) != WTHOUSEP)
        ++caret;
      else
        caret = NEXTEDITPOS();
      return true;
    case EditKey::Home:
      caret = NEXTEDITPOS(1);
      return true;
    case EditKey::End:
      if (type_ == QLatin1Char('C'))
        caret = static_cast<int>(xbase::text::trimRight(CBUFFER).size()) + 1;
      else
        caret = PREVEDITPOS(ITEMPLLEN()) + 1;
      return true;
    case EditKey::Delete:
    case EditKey::Backspace:
      recordingUndo([&] {
        if (key == EditKey::Delete || !selection.isEmpty()) {
          DELETESELECTION(selection.start + 1, selection.end + 1);
        } else {
          // At the start this gives 0, which DELETECHAR counts as a refusal.
          caret = PREVEDITPOS();
          DELETECHAR(caret);
        }
        caretCorrectionAfterDelete();
      });
      return true;
    case EditKey::Escape:
      return true;
    case EditKey::Other:
      break;
  }
  return false;
}

bool PictureEngine::CHARACTER(QChar c) {
  const bool number = type_ == QLatin1Char('N');
  // The program runs with "." as its decimal point: a typed "." is the
  // field's own decimal separator, so a number with decimals can take one.
  if (number && c == QLatin1Char('.')) c = WDECSEP;
  if (c == WDECSEP && number && DECIMALPOS() > 0 && !LINTEGER) {
    recordingUndo([&] { deleteSelectionIfAny(); });
    // The separator is never written, since the buffer already has it; the caret just moves to the
    // first decimal.
    caret = DECIMALPOS() + 1;
    return true;
  }
  // Backspace, tab, Escape and Enter are consumed here because "X" would accept them as text.
  if (c == QChar(8) || c == QChar(9) || c == QChar(27) || c == QChar(13)) return true;
  recordingUndo([&] {
    if (!selection.isEmpty()) {
      DELETESELECTION(selection.start + 1, selection.end + 1);
      caretCorrectionAfterDelete();
    }
    PROCESSCHAR(c);
  });
  return true;
}

QString PictureEngine::CUT() {
  if (selection.isEmpty()) return QString();
  const QString cut = CBUFFER.mid(selection.start, selection.end - selection.start);
  recordingUndo([&] { DELETESELECTION(selection.start + 1, selection.end + 1); });
  return cut;
}

void PictureEngine::PASTE(const QString& text) {
  recordingUndo([&] {
    deleteSelectionIfAny();
    if (type_ == QLatin1Char('N') && templateAt(caret) == QLatin1Char(','))
      caret = NEXTEDITPOS();
    else if (type_ == QLatin1Char('D') && !ISEDITPOS(caret))
      caret = NEXTEDITPOS();
    for (const QChar c : text) {
      if (c == WDECSEP && caret == DECIMALPOS() && !LINTEGER)
        caret = NEXTEDITPOS();
      else
        PROCESSCHAR(c);
    }
  });
}

bool PictureEngine::UNDO() {
  if (!hasUndo_) return false;
  // The swap keeps the current buffer as the next step, so a second undo works as redo.
  std::swap(CBUFFER, undoBuffer_);
  UPDATEEDITOWNER();
  return true;
}

QString PictureEngine::EMPTYVALUE() const {
  const bool number = type_ == QLatin1Char('N');
  QString text;
  text.reserve(CTEMPLATE.size());
  for (const QChar c : CTEMPLATE) {
    if (ISTEMPLCHAR(c))
      text += QLatin1Char(' ');
    else if (number && c == QLatin1Char('.'))
      text += WDECSEP;
    else if (number && c == QLatin1Char(','))
      text += WTHOUSEP;
    else
      text += c;
  }
  return text;
}

void PictureEngine::USUALVALUE(const OptionalValue& value) {
  hasUndo_ = false;
  if (!value) {
    CBUFFER = EMPTYVALUE();
    return;
  }
  type_ = typeLetterOf(*value);
  xbase::Value shown = *value;
  // Padding gives a short text a blank for each remaining template position, so that all of them
  // can be typed into.
  if (shown.isString() && shown.toString().size() < ITEMPLLEN())
    shown = xbase::Value(xbase::text::padRight(shown.toString(), ITEMPLLEN()));
  CBUFFER = TRANSFORM(shown, picture_, {WDECSEP, WTHOUSEP});
}

}  // namespace ui
