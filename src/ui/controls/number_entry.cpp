#include "ui/controls/number_entry.h"

#include "ui/controls/picture_template.h"
#include "ui/controls/text_to_value.h"

#include <algorithm>

namespace ui {

namespace {

bool isDigitChar(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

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
  if (negativePending && !time && number != 0) negativePending = false;
  return field_.format(number);
}

NumberEntry::Result NumberEntry::PROCESSNUM(NumberKey key, QChar character, const QString& text, int start,
                                            int end) {
  const QString old = text;
  QString t = text;
  // A currency sign counts as one blank.
  if (const auto dollar = t.indexOf(QLatin1Char('$')); dollar >= 0) t[dollar] = QLatin1Char(' ');
  const int length = static_cast<int>(t.size());
  if (start > end) std::swap(start, end);
  int c = std::clamp(start, 0, length);
  int e = std::clamp(end, 0, length);
  const int D = field_.time ? 0 : std::max(0, field_.decimals);
  const QChar sep = field_.decimalPoint;
  const bool isChar = key == NumberKey::Character;
  const bool deletion = key == NumberKey::Backspace || key == NumberKey::Delete;
  auto readZero = [this](const QString& s) {
    QString kept;
    for (const QChar ch : s)
      if (!stripSet().contains(ch) && ch != QLatin1Char(':')) kept += ch;
    return runtimeNumber(kept) == 0;
  };
  auto separatorAt = [&] { return D > 0 ? static_cast<int>(t.indexOf(sep)) : -1; };

  // The caret is carried through formatting as its distance from the end.
  int fromEnd = length - c;
  auto caretAt = [&](int position) { fromEnd = static_cast<int>(t.size()) - position; };
  auto finish = [&](bool refused = false) {
    Result result;
    result.refused = refused;
    result.text = refused ? old : t;
    result.caret = refused ? std::clamp(start, 0, length)
                           : std::clamp(static_cast<int>(t.size()) - fromEnd, 0, static_cast<int>(t.size()));
    return result;
  };

  // 1-2: the replace-all flag and where the caret works.
  const bool whole = length > 0 && c == 0 && e >= length;
  if (!whole) replaceAll = false;
  int sepPos = separatorAt();
  bool inDecimals = sepPos >= 0 && (sepPos < c || (sepPos == c && e > c));
  if (inDecimals && sepPos == c) c = sepPos + 1;
  const bool hadSelection = start != end;

  // 3: a selection.
  bool selectionRemoved = false;
  if (hadSelection && !replaceAll) {
    if (whole) {
      replaceAll = true;
    } else if (sepPos >= 0 && start == sepPos && e == sepPos + 1) {
      inDecimals = false;
      c = sepPos;
      caretAt(c);
    } else if (sepPos >= 0 && start <= sepPos && e >= sepPos) {
      QString integer = t.left(sepPos);
      QString decimals = t.mid(sepPos + 1);
      if (start < sepPos) integer.remove(start, sepPos - start);
      if (inDecimals) decimals.remove(0, e - sepPos - 1);
      t = SETFIELD(integer + sep + decimals, 1);
      sepPos = separatorAt();
      c = inDecimals ? sepPos + 1 : sepPos;
      caretAt(c);
      selectionRemoved = true;
    } else {
      t.remove(c, e - c);
      caretAt(c);
      sepPos = separatorAt();
      selectionRemoved = true;
    }
    if (deletion && selectionRemoved) return finish();
  }

  // 4: a caret key, Enter or Tab on a selection takes the text back.
  const bool caretKey = key == NumberKey::End || key == NumberKey::Home || key == NumberKey::Left ||
                        key == NumberKey::Right ||
                        (isChar && (character == QChar(13) || character == QChar(9)));
  if (caretKey && (hadSelection || replaceAll)) {
    t = old;
    replaceAll = false;
    const int oldSep = D > 0 ? static_cast<int>(old.indexOf(sep)) : -1;
    caretAt(oldSep >= 0 ? oldSep : e);
    return finish();
  }

  // 5: integer part and decimals.
  QString integer = t;
  QString decimals;
  if (D > 0) {
    integer = sepPos >= 0 ? t.left(sepPos) : QStringLiteral("0");
    decimals = sepPos >= 0 ? t.mid(sepPos + 1) : QStringLiteral("0");
  }
  const QString withDecimals = D > 0 ? QString(sep) : QString();

  // 6: a new value replaces the whole text.
  if (replaceAll) {
    const bool point = isChar && (character == QLatin1Char(',') || character == QLatin1Char('.'));
    if (point && inDecimals) return finish();
    QString fresh = QStringLiteral("0");
    if (isChar && character == QLatin1Char('-'))
      negativePending = true;
    else if (isChar && isDigitChar(character))
      fresh = character;
    if (D > 0) fresh += sep + QString(D, QLatin1Char('0'));
    t = SETFIELD(fresh, 1);
    replaceAll = false;
    sepPos = separatorAt();
    caretAt(D > 0 ? (point ? sepPos + 1 : sepPos) : static_cast<int>(t.size()));
    return finish();
  }

  const int sign = negativePending ? -1 : 1;
  if (!deletion) {
    // 7: caret keys, signs, the point and digits.
    if (key == NumberKey::End || key == NumberKey::Home || key == NumberKey::Left || key == NumberKey::Right)
      return finish();
    if (character == QLatin1Char('-') && !t.contains(QLatin1Char('-'))) {
      if (readZero(integer) && readZero(decimals)) {
        negativePending = true;
        return finish();
      }
      const int used = static_cast<int>(t.trimmed().size());
      if (used >= field_.length) return finish(true);
      t = SETFIELD(t, -1);
      return finish();
    }
    if (character == QLatin1Char('+')) {
      if (t.contains(QLatin1Char('-'))) t = SETFIELD(t, -1);
      return finish();
    }
    if (character == QLatin1Char(',') || character == QLatin1Char('.')) {
      if (D > 0 && !inDecimals && sepPos >= 0) caretAt(sepPos + 1);
      return finish();
    }
    if (!isDigitChar(character)) return finish();

    if (inDecimals) {
      const int p = c - sepPos;
      decimals = p <= 1 ? (character + decimals).left(D) : (decimals.left(p - 1) + character).left(D);
      t = SETFIELD(integer + sep + decimals, sign);
      const int newSep = separatorAt();
      caretAt(std::min(static_cast<int>(t.size()), newSep + p + (selectionRemoved ? 0 : 1)));
      return finish();
    }

    // A digit in the integer part enters before the first digit when only blanks precede the caret.
    if (c == 0 || t[c - 1] == QLatin1Char(' ')) {
      while (c < integer.size() && QStringLiteral(" -:").contains(integer[c])) ++c;
    }
    const bool integerZero = readZero(integer);
    const bool oldZero = readZero(old);
    const int usedInteger = static_cast<int>(integer.trimmed().size());
    bool replaceInteger = false;
    if (D > 0) {
      const bool room = static_cast<int>(t.trimmed().size()) < field_.length;
      if (!room && !integerZero) return finish(true);
      replaceInteger = integerZero && (oldZero || !selectionRemoved);
    } else if (field_.time) {
      if (usedInteger >= field_.length) return finish(true);
    } else {
      if (usedInteger >= field_.length && !integerZero) return finish(true);
      replaceInteger = integerZero && oldZero;
    }
    QString combined;
    if (replaceInteger) {
      combined = QString(character) + withDecimals + decimals;
      fromEnd = static_cast<int>(combined.size()) - 1;
    } else {
      integer.insert(c, character);
      combined = integer + withDecimals + decimals;
      fromEnd = static_cast<int>(combined.size()) - (c + 1);
    }
    t = SETFIELD(combined.right(field_.length), sign);
  } else {
    // 8: Backspace or Delete without a selection.
    if (inDecimals) {
      const int p = c - sepPos;  // the decimal after the caret
      if (p >= 2) {
        decimals.remove(p - 2, 1);
        t = SETFIELD(integer + sep + decimals, 1);
        caretAt(separatorAt() + p - 1);
      } else {
        caretAt(sepPos);  // right after the separator nothing goes
      }
    } else {
      const QString before = t;
      if (key == NumberKey::Backspace && c > 0) {
        const int n = t[c - 1] == field_.thousands && c >= 2 ? 2 : 1;
        t.remove(c - n, n);
        fromEnd = static_cast<int>(t.size()) - (c - n);
      } else if (key == NumberKey::Delete && c < t.size() && t[c] != sep) {
        const int n = t[c] == field_.thousands && c + 1 < t.size() ? 2 : 1;
        t.remove(c, n);
        fromEnd = static_cast<int>(t.size()) - c;  // the right-aligned text moves right under the caret
      }
      if (t != before || field_.time) t = SETFIELD(t, 1);
      if (!field_.time && readZero(t)) {
        sepPos = separatorAt();
        caretAt(sepPos >= 0 ? sepPos : static_cast<int>(t.size()));
      }
    }
  }

  // 9: in the integer part the caret stays before the separator.
  sepPos = separatorAt();
  if (D > 0 && !inDecimals && !selectionRemoved && sepPos >= 0) {
    const int caret = static_cast<int>(t.size()) - fromEnd;
    if (caret > sepPos) caretAt(sepPos);
  }
  return finish();
}

}  // namespace ui
