/*
 * Renders a typed value as display text under a picture. TRANSFORM splits the picture once,
 * settles the separators and hands the value to the branch for its kind; dates go straight to dtoc
 * and ignore the template. A number is first laid out as digits for the slots on each side of the
 * point, then merged with the template from left to right, and only then given its fillers and its
 * bracket, debit or credit marks. Until those marks are added, the output has one character per
 * template position, and the steps in between index it that way.
 */
#include "ui/controls/picture_template.h"

#include "ui/controls/text_to_value.h"

#include "platform/xbase/date_text.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/settings.h"

#include <algorithm>
#include <cmath>

namespace ui {

PictureParts splitPicture(const QString& picture) {
  if (!picture.startsWith(QLatin1Char('@'))) return {QString(), picture};
  // Only the first blank separates: "@R 99 99" gives the functions "R" and the template "99 99".
  // Without a blank, everything after "@" is function letters and the template is empty.
  const qsizetype blank = picture.indexOf(QLatin1Char(' '));
  if (blank < 0) return {picture.mid(1), QString()};
  return {picture.mid(1, blank - 1), picture.mid(blank + 1)};
}

bool ISTEMPLCHAR(QChar c) {
  return QStringLiteral("ANX9!YL#").contains(c);
}

NumberSeparators runtimeSeparators() {
  return {xbase::settings().decimalPoint, xbase::settings().thousandsSeparator};
}

namespace {

// "$" and "*" hold digits when a number is shown, but ISTEMPLCHAR does not know them, so in a text
// they are literals.
bool isDigitSlot(QChar c) {
  return QStringLiteral("9#$*").contains(c);
}

QString defaultNumberText(double number, QChar decimalPoint) {
  const bool whole = number == std::trunc(number);
  // A whole number takes no decimals and width 10. Any other takes the decimals from the settings
  // and a width grown to match: 2 decimals give width 13.
  const int decimals = whole ? 0 : xbase::settings().decimals;
  QString text = xbase::text::str(number, decimals > 0 ? 11 + decimals : 10, decimals);
  return text.replace(QLatin1Char('.'), decimalPoint);
}

// The digits of |number| split at the point into the template's integer and
// decimal slots; empty when the number does not fit.
struct SlotDigits {
  QString integer;
  QString decimals;
  bool negative = false;
  bool fits = true;
};

SlotDigits slotDigits(double number, int integerSlots, int decimalSlots) {
  SlotDigits result;
  // The extra place is for the point, so "999.99" gives width 6; 5 then comes back as "  5.00" and
  // is split into "  5" and "00".
  const int width = integerSlots + (decimalSlots > 0 ? decimalSlots + 1 : 0);
  const QString text = xbase::text::str(std::abs(number), std::max(width, 1), decimalSlots);
  // A negative that rounds to nothing but zeros loses its sign: -0.001 with two decimals shows as
  // 0.00, without a minus or brackets.
  result.negative = number < 0 && std::any_of(text.begin(), text.end(),
                                              [](QChar c) { return isDigit(c) && c != QLatin1Char('0'); });
  if (text.contains(QLatin1Char('*')) || text.size() > width) {
    result.fits = false;
    return result;
  }
  result.integer = text.left(integerSlots);
  result.decimals = decimalSlots > 0 ? text.right(decimalSlots) : QString();
  return result;
}

QString transformNumber(double number, const PictureParts& parts, NumberSeparators separators) {
  const QString& templ = parts.templ;
  if (templ.isEmpty()) return defaultNumberText(number, separators.decimalPoint);
  // The whole template is blanked, literals included. Only an exact zero counts; 0.001 still goes
  // through the slots.
  if (parts.hasFunction(QLatin1Char('Z')) && number == 0) return QString(templ.size(), QLatin1Char(' '));

  const qsizetype point = templ.indexOf(QLatin1Char('.'));
  // Slots after the first "." are decimals; a template without one has integer slots only.
  const auto inIntegerPart = [point](qsizetype i) { return point < 0 || i < point; };
  int integerSlots = 0;
  int decimalSlots = 0;
  for (qsizetype i = 0; i < templ.size(); ++i)
    if (isDigitSlot(templ[i])) ++(inIntegerPart(i) ? integerSlots : decimalSlots);

  SlotDigits digits = slotDigits(number, integerSlots, decimalSlots);
  const bool bracketed = parts.hasFunction(QLatin1Char('('));
  const bool debit = parts.hasFunction(QLatin1Char('X'));
  if (digits.fits && digits.negative && !bracketed && !debit) {
    // The sign takes the blank just left of the first digit.
    const qsizetype first = digits.integer.lastIndexOf(QLatin1Char(' ')) + 1;
    // With "999", -5 is laid out as "  5" and becomes " -5". -123 leaves no blank for the sign, so
    // it counts as not fitting and shows "***".
    if (first == 0)
      digits.fits = false;
    else
      digits.integer[first - 1] = QLatin1Char('-');
  }

  QString out;
  out.reserve(templ.size() + 3);
  int integerAt = 0;
  int decimalAt = 0;
  for (qsizetype i = 0; i < templ.size(); ++i) {
    const QChar c = templ[i];
    if (isDigitSlot(c)) {
      if (!digits.fits)
        out += QLatin1Char('*');
      else
        out += inIntegerPart(i) ? digits.integer[integerAt++] : digits.decimals[decimalAt++];
    } else if (i == point) {
      out += separators.decimalPoint;
    } else if (c == QLatin1Char(',')) {
      // A group mark shows only where a digit stands on its left.
      QChar left = QLatin1Char(' ');
      // Reading out[k] for template position k works because each pass of the outer loop adds
      // exactly one character. Under "9,999", 1234 gives "1,234", while 12 has a blank left of the
      // mark and so gives "   12".
      for (qsizetype k = i - 1; k >= 0; --k) {
        if (isDigitSlot(templ[k])) {
          left = out[k];
          break;
        }
      }
      out += !digits.fits ? QChar(QLatin1Char('*')) : isDigit(left) ? separators.thousands : QChar(u' ');
    } else {
      out += c;
    }
  }
  // "*" and "$" templates fill the blanks before the first digit.
  for (qsizetype i = 0; i < templ.size() && digits.fits; ++i) {
    // Stops at the first digit, minus or decimal point, so only leading blanks are filled: 5 under
    // "$$$9" becomes "$$$5". This must run before the brackets, which can shift the text against
    // the template.
    if (isDigit(out[i]) || out[i] == QLatin1Char('-') || i == point) break;
    if ((templ[i] == QLatin1Char('*') || templ[i] == QLatin1Char('$')) && out[i] == QLatin1Char(' '))
      out[i] = templ[i];
  }

  if (digits.negative && bracketed && digits.fits) {
    // The bracket takes the last leading blank, or is put in front when there is none: under
    // "999", -5 gives " (5)" and -123 gives "(123)". The result is then one or two characters
    // longer than the template.
    qsizetype first = 0;
    while (first < out.size() && out[first] == QLatin1Char(' ')) ++first;
    if (first > 0)
      out[first - 1] = QLatin1Char('(');
    else
      out.prepend(QLatin1Char('('));
    out += QLatin1Char(')');
  } else if (digits.negative && debit) {
    out += QStringLiteral(" DB");
  } else if (!digits.negative && number != 0 && parts.hasFunction(QLatin1Char('C'))) {
    out += QStringLiteral(" CR");
  }
  return out;
}

QString upperChar(QChar c) {
  return xbase::text::upper(QString(c));
}

QString transformText(const QString& text, const PictureParts& parts) {
  const bool allUpper = parts.hasFunction(QLatin1Char('!'));
  if (parts.templ.isEmpty()) return allUpper ? xbase::text::upper(text) : text;
  const bool literalsInserted = parts.hasFunction(QLatin1Char('R'));
  QString out;
  out.reserve(parts.templ.size());
  qsizetype at = 0;
  for (const QChar c : parts.templ) {
    if (ISTEMPLCHAR(c)) {
      const QChar ch = at < text.size() ? text[at] : QChar(u' ');
      ++at;
      out += (allUpper || c == QLatin1Char('!')) ? upperChar(ch) : QString(ch);
    } else {
      out += c;
      // Without "R" a literal also uses up the text character beneath it. Under "99/99" the text
      // "1234" gives "12/34" with "R", but "12/4 " without it, because the "3" is covered. Text
      // beyond the template is dropped and missing text becomes blanks.
      if (!literalsInserted) ++at;
    }
  }
  return out;
}

QString transformLogic(bool value, const PictureParts& parts) {
  const bool yesNo = parts.templ.contains(QLatin1Char('Y'));
  // A "Y" anywhere in the template selects the other pair of words. Without a template the whole
  // word is returned; with one, only its first letter is placed, at the first template letter, and
  // later template letters become blanks.
  const QString letter = LOGICWORD(yesNo ? (value ? 8197 : 8198) : (value ? 8193 : 8194));
  if (parts.templ.isEmpty()) return letter;
  QString out;
  bool placed = false;
  for (const QChar c : parts.templ) {
    if (!ISTEMPLCHAR(c)) {
      out += c;
    } else {
      out += placed ? QStringLiteral(" ") : letter.left(1);
      placed = true;
    }
  }
  return out;
}

}  // namespace

QString TRANSFORM(const xbase::Value& value, const QString& picture, NumberSeparators separators) {
  const PictureParts parts = splitPicture(picture);
  // Overrides even separators the caller passed in, so it has to come before the number branch
  // uses them.
  if (parts.hasFunction(QLatin1Char('E'))) separators = {QLatin1Char(','), QLatin1Char('.')};
  switch (value.kind()) {
    case xbase::Value::Kind::Number:
      return transformNumber(value.toNumber(), parts, separators);
    case xbase::Value::Kind::String:
      return transformText(value.toString(), parts);
    case xbase::Value::Kind::Logical:
      return transformLogic(value.toLogical(), parts);
    case xbase::Value::Kind::Date:
      if (parts.hasFunction(QLatin1Char('E')))
        return xbase::dtoc(value.toDate(), xbase::DateFormat::British, xbase::settings().century);
      return xbase::dtoc(value.toDate());
  }
  return {};
}

QString TRANSFORM(const xbase::Value& value, const QString& picture) {
  return TRANSFORM(value, picture, runtimeSeparators());
}

}  // namespace ui
