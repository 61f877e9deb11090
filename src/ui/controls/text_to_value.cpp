/*
 * Converts typed text to a value in two ways. TEXTTOVALUE upper-cases the picture and hands the
 * text to the number, string, logical or date converter by the type's first letter; FIELDSPECVAL
 * goes by the type letter alone, without a picture. Both read plain numbers through runtimeNumber.
 * The decimal point and date settings are read at each call, so the same text may convert
 * differently once they change. The logic words are one cache for the whole program: what
 * LOGICWORD stores there decides later TEXTTOLOGIC calls.
 */
#include "ui/controls/text_to_value.h"

#include "ui/controls/picture_template.h"

#include "platform/xbase/date_text.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/settings.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace ui {

namespace {

using xbase::text::trimBoth;
using xbase::text::trimRight;
using xbase::text::upper;

constexpr int kFirstLogicWord = 8193;
constexpr int kLogicWordCount = 10;

// The character at a 1-based position; outside the text there is none (a
// null character, which no template letter and no digit test accepts).
QChar at(const QString& text, qsizetype position) {
  return position >= 1 && position <= text.size() ? text[position - 1] : QChar();
}

// The function part and the template as the conversion reads them: the
// template after "@...", trimmed on both sides.
PictureParts conversionParts(const QString& picture) {
  // Without a leading "@" the template keeps its outer blanks, and they count as positions when
  // text is aligned with it.
  PictureParts parts = splitPicture(picture);
  if (picture.startsWith(QLatin1Char('@'))) parts.templ = trimBoth(parts.templ);
  return parts;
}

// The suffix must match in case. Blanks before it go as well: "12.50 DB" becomes "12.50". Without
// a match the text is left untouched.
bool dropSuffix(QString& text, QStringView suffix) {
  if (!text.endsWith(suffix)) return false;
  text = trimRight(QStringView(text).chopped(suffix.size()));
  return true;
}

// The digits of a date laid out as the runtime's date format, in the order
// the format writes its parts.
double dateDigits(const QString& text) {
  const auto& settings = xbase::settings();
  const QString year = settings.century ? QStringLiteral("YYYY") : QStringLiteral("YY");
  const QString format = settings.dateFormat == xbase::DateFormat::American ? QStringLiteral("MM/DD/") + year
                                                                            : QStringLiteral("DD/MM/") + year;
  struct Part {
    qsizetype position;
    qsizetype length;
  };
  std::array<Part, 3> parts = {{{format.indexOf(QLatin1String("MM")), 2},
                                {format.indexOf(QLatin1String("DD")), 2},
                                {format.indexOf(year), year.size()}}};
  // Sorting by position gives the format's order: under DD/MM/YYYY the parts start at 0, 3 and 6,
  // so "31/12/2024" joins to "31122024" and yields 31122024.
  std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.position < b.position; });
  QString joined;
  for (const Part& part : parts) joined += text.mid(part.position, part.length);
  return runtimeNumber(joined);
}

double digitsValue(const QString& digits) {
  return digits.isEmpty() ? 0.0 : digits.toDouble();
}

// The localized words of the runtime; no language file of the program
// translates them, so the English forms stand.
const std::array<QString, kLogicWordCount>& defaultLogicWords() {
  static const std::array<QString, kLogicWordCount> words = {QStringLiteral("T"),
                                                             QStringLiteral("F"),
                                                             QStringLiteral("TRUE"),
                                                             QStringLiteral("FALSE"),
                                                             QStringLiteral("Y"),
                                                             QStringLiteral("N"),
                                                             QStringLiteral("YES"),
                                                             QStringLiteral("NO"),
                                                             QString(),
                                                             QString()};
  return words;
}

// The working copy starts as the defaults and is handed out by reference, so LOGICWORD changes it
// in place; the defaults stay intact for a forced reset.
std::array<QString, kLogicWordCount>& logicWords() {
  static std::array<QString, kLogicWordCount> words = defaultLogicWords();
  return words;
}

}  // namespace

// Text without leading digits gives 0, not an error: "-12.5x7" gives -12.5 and "abc" gives 0.
double runtimeNumber(const QString& text) {
  const QChar point = xbase::settings().decimalPoint;
  qsizetype i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
    negative = text[i++] == QLatin1Char('-');
  QString digits;
  bool pointSeen = false;
  for (; i < text.size(); ++i) {
    if (isDigit(text[i])) {
      digits += text[i];
    } else if (text[i] == point && !pointSeen) {
      digits += QLatin1Char('.');
      pointSeen = true;
    } else {
      break;
    }
  }
  const double value = digits == QLatin1String(".") ? 0.0 : digitsValue(digits);
  return negative ? -value : value;
}

// Sign marks are taken off first, then text and template are walked in step from their aligned
// decimal points, collecting digits. The sign is kept in `negative` and applied once at the end.
OptionalValue TEXTTONUMBER(const QString& text, const QString& picture, bool nullable) {
  QString v = trimBoth(text);
  bool negative = false;
  const PictureParts parts = conversionParts(picture);
  const QString& templ = parts.templ;
  if (picture.startsWith(QLatin1Char('@'))) {
    const bool brackets = parts.hasFunction(QLatin1Char('(')) || parts.hasFunction(QLatin1Char(')'));
    // At most one of these marks is handled. "DB" and brackets make the number negative; "CR" is
    // removed without touching the sign.
    if (parts.hasFunction(QLatin1Char('X')) && dropSuffix(v, u"DB")) {
      negative = true;
    } else if (brackets && v.startsWith(QLatin1Char('(')) && v.endsWith(QLatin1Char(')')) && v.size() >= 2) {
      v = trimBoth(QStringView(v).mid(1, v.size() - 2));
      negative = true;
    } else if (parts.hasFunction(QLatin1Char('C'))) {
      dropSuffix(v, u"CR");
    }
    // Dates are cut at fixed positions, so the untrimmed text is used. This returns at once: sign
    // and nullable play no part.
    if (parts.hasFunction(QLatin1Char('D'))) return xbase::Value(dateDigits(text));
  }
  // Dashes that the template itself holds are literals: "123-456" under "999-999" is not negative,
  // having no dash more than its template.
  if (v.count(QLatin1Char('-')) > templ.count(QLatin1Char('-'))) negative = true;

  OptionalValue value;
  if (templ.isEmpty()) {
    // The sign is already in `negative`; without abs, "-5" would be negated twice. A blank text
    // gives 0 here, even when nullable.
    value = xbase::Value(std::abs(runtimeNumber(v)));
  } else {
    const QChar separator = xbase::settings().decimalPoint;
    const qsizetype dv = v.contains(separator) ? v.indexOf(separator) + 1 : v.size() + 1;
    const qsizetype dt =
        templ.contains(QLatin1Char('.')) ? templ.indexOf(QLatin1Char('.')) + 1 : templ.size() + 1;
    // Start positions are 1-based, and j is stepped before use. "1234.5" under "999.99" has its
    // points at 5 and 4, so i = 1 and j = 1: reading starts at "2" and the result is 234.5.
    qsizetype i = dt >= dv ? dt - dv + 1 : 1;
    qsizetype j = dt >= dv ? 0 : dv - dt;
    QString collected;
    OptionalValue integerPart;
    bool separatorSeen = false;
    while (i <= templ.size()) {
      ++j;
      if (j > v.size()) break;
      const QChar c = at(v, j);
      if (c == separator && !separatorSeen) {
        // With no digits before the separator, a nullable number has no integer part yet: "."
        // alone stays without a value, while ".5" still gives 0.5.
        if (!collected.isEmpty() || !nullable) integerPart = xbase::Value(digitsValue(collected));
        collected.clear();
        separatorSeen = true;
      }
      // Only digit places of the template collect digits, so grouping marks drop out. A dash on
      // such a place is a sign even if the template has a dash too: "-5" under "-999".
      if (QStringLiteral("9#$*").contains(at(templ, i))) {
        if (isDigit(c))
          collected += c;
        else if (c == QLatin1Char('-'))
          negative = true;
      }
      ++i;
    }
    // The template ran out before the text: "12.345" under "999.99" has collected "34" by now and
    // gains the "5".
    if (j < v.size()) collected += v.mid(j);
    if (separatorSeen) {
      value = integerPart;
      if (!collected.isEmpty()) {
        // The count of collected digits sets the scale, so leading zeros matter: "05" is 5 / 100 =
        // 0.05.
        const double decimals = digitsValue(collected) / std::pow(10.0, collected.size());
        value = xbase::Value((integerPart ? integerPart->toNumber() : 0.0) + decimals);
      }
    } else if (!collected.isEmpty() || !nullable) {
      value = xbase::Value(digitsValue(collected));
    }
  }
  if (value && negative) value = xbase::Value(-value->toNumber());
  return value;
}

QString TEXTTOSTRING(const QString& text, const QString& picture, bool nullable) {
  const PictureParts parts = splitPicture(picture);
  if (!picture.startsWith(QLatin1Char('@')) || !parts.hasFunction(QLatin1Char('R'))) return text;
  const qsizetype blank = picture.indexOf(QLatin1Char(' '));
  QString value;
  // The template starts after the picture's first blank; without a blank, p starts at the end and
  // the whole text is kept. Characters beyond the template are kept too.
  qsizetype p = blank < 0 ? picture.size() : blank + 1;
  for (const QChar c : text) {
    if (p >= picture.size() || ISTEMPLCHAR(picture[p])) value += c;
    ++p;
  }
  return value;
}

bool TEXTTOLOGIC(const QString& text, const QString& picture, bool nullable) {
  const QString v = trimBoth(text);
  const PictureParts parts = conversionParts(picture);
  const QString& templ = parts.templ;
  if (nullable && v.isEmpty()) return false;

  QStringList trueAnswers;
  // "L" accepts the fixed English words; otherwise the cached ones count. The answer is
  // upper-cased before comparing but the words are not, so a replacement word must be in upper
  // case to match.
  if (templ.contains(QLatin1Char('L')) || parts.hasFunction(QLatin1Char('L')))
    trueAnswers = {QStringLiteral("TRUE"), QStringLiteral(".T."), QStringLiteral("T"), QStringLiteral("YES"),
                   QStringLiteral("Y")};
  else
    trueAnswers = {LOGICWORD(8195), QStringLiteral(".T."), LOGICWORD(8193), LOGICWORD(8199), LOGICWORD(8197)};

  QString answer;
  if (templ.isEmpty()) {
    answer = v;
  } else if (parts.hasFunction(QLatin1Char('R'))) {
    // The template's first "Y" or "L" tells where the answer stands: under "(Y)" the text "(T)" is
    // read at position 2, giving "T". A place beyond the typed text is not found, which means
    // false.
    const qsizetype limit = std::min(templ.size(), v.size());
    qsizetype found = 0;
    for (qsizetype k = 1; k <= limit && !found; ++k)
      if (at(templ, k) == QLatin1Char('Y') || at(templ, k) == QLatin1Char('L')) found = k;
    if (!found) return false;
    answer = at(text, found);
  } else {
    answer = at(text, 1);
  }
  if (answer.isNull()) answer = QString();
  return trueAnswers.contains(upper(answer));
}

xbase::Date TEXTTODATE(const QString& text, const QString& picture, bool nullable) {
  const QString v = trimBoth(text);
  if (splitPicture(picture).hasFunction(QLatin1Char('E')))
    return xbase::ctod(v, xbase::DateFormat::British, xbase::settings().epoch);
  return xbase::ctod(v);
}

OptionalValue TEXTTOVALUE(const QString& text, const QString& picture, const QString& type) {
  // "N0" is nullable, "N" is not. Only the number converter can answer "no value"; the other three
  // always return one.
  const bool nullable = type.size() == 2 && type[1] == QLatin1Char('0');
  const QString pictureUpper = upper(picture);
  // The empty check keeps type[0] from being read on an empty type, which falls to the default.
  switch (type.left(1).toUpper().isEmpty() ? 0 : type[0].toUpper().unicode()) {
    case 'N':
      return TEXTTONUMBER(text, pictureUpper, nullable);
    case 'C':
      return xbase::Value(TEXTTOSTRING(text, pictureUpper, nullable));
    case 'L':
      return xbase::Value(TEXTTOLOGIC(text, pictureUpper, nullable));
    case 'D':
      return xbase::Value(TEXTTODATE(text, pictureUpper, nullable));
    default:
      return std::nullopt;
  }
}

QString LOGICWORD(int textNumber, const std::optional<QString>& newText, bool force) {
  const int index = textNumber - kFirstLogicWord;
  if (index < 0 || index >= kLogicWordCount) return QString();
  auto& words = logicWords();
  // A new text wins over `force`, which only restores the default. The entry is returned after the
  // change: 8199 is index 6, "YES" by default.
  if (newText)
    words[index] = *newText;
  else if (force)
    words[index] = defaultLogicWords()[index];
  return words[index];
}

// Unlike TEXTTOVALUE, an unknown letter returns the text itself, and logicals ignore the cached
// words: any text starting with "T" or "Y" is true.
xbase::Value FIELDSPECVAL(QChar typeLetter, const QString& text) {
  switch (typeLetter.toUpper().unicode()) {
    case 'N':
      return xbase::Value(runtimeNumber(text));
    case 'D':
      return xbase::Value(xbase::ctod(text));
    case 'L': {
      const QString trimmed = upper(trimBoth(text));
      return xbase::Value(trimmed.startsWith(QLatin1Char('T')) || trimmed.startsWith(QLatin1Char('Y')));
    }
    default:
      return xbase::Value(text);
  }
}

}  // namespace ui
