/*
 * Works as a small state machine over the display text. In state 1 the display holds a first
 * operand or a result; in state 2 a first operand and an operator are waiting for the second.
 * DOOPERATION reads the display as a number, computes, and writes the result back as text, so the
 * next step works with the number as shown, rounding included. LENTRYSTARTED tells whether a digit
 * extends the display or replaces it, and LERROR blocks operations until a new entry or a reset.
 */
#include "ui/controls/calculator_engine.h"

#include "platform/xbase/expression.h"
#include "platform/xbase/settings.h"

#include <cmath>

namespace ui {

namespace {

int& displayDecimals() {
  return xbase::settings().decimals;
}

// One row of the decimals table: when |x| passes the magnitude test and D
// passes its own, D takes the new value.
struct DecimalsRule {
  bool below;  // magnitude below (true) or above (false) the limit
  double limit;
  bool (*applies)(int d);
  int decimals;
};

constexpr DecimalsRule decimalsRules[] = {
    {true, 0.000001, [](int d) { return d < 7; }, 7},   {true, 0.00001, [](int d) { return d < 6; }, 6},
    {true, 0.0001, [](int d) { return d < 5; }, 5},     {true, 0.001, [](int d) { return d < 4; }, 4},
    {true, 0.01, [](int d) { return d < 3; }, 3},       {true, 0.1, [](int d) { return d < 2; }, 2},
    {true, 1, [](int d) { return d == 0; }, 1},         {false, 1000000000, [](int d) { return d > 0; }, 0},
    {false, 100000000, [](int d) { return d > 1; }, 1}, {false, 10000000, [](int d) { return d > 2; }, 2},
    {false, 1000000, [](int d) { return d > 3; }, 3},   {false, 100000, [](int d) { return d > 4; }, 4},
    {false, 10000, [](int d) { return d > 5; }, 5},     {false, 1000, [](int d) { return d < 6; }, 6},
};

// The calculator's reading of a text: blanks, a sign (blanks may follow it,
// as "+/-" leaves them on a right-aligned result), digits, one point.
double readNumber(const QString& text) {
  int i = 0;
  const int n = static_cast<int>(text.size());
  auto skipBlanks = [&] {
    while (i < n && text[i] == QLatin1Char(' ')) ++i;
  };
  skipBlanks();
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
    skipBlanks();
  }
  QString digits;
  bool point = false;
  for (; i < n; ++i) {
    const QChar c = text[i];
    // isDigit also accepts digits of other scripts; the second test keeps the ASCII ones.
    if (c.isDigit() && c.unicode() < 128) {
      digits += c;
    } else if (c == QLatin1Char('.') && !point) {
      point = true;
      digits += c;
    } else {
      // Reading stops at the first character that does not fit: "12.5.3" gives 12.5, and a text
      // without digits gives zero.
      break;
    }
  }
  const double value = digits.toDouble();
  return negative ? -value : value;
}

}  // namespace

CalculatorEngine::CalculatorEngine(const QVariant& initialValue) {
  reset();
  if (!initialValue.isValid() || initialValue.isNull()) return;
  if (initialValue.typeId() != QMetaType::QString) {
    LERROR = true;
    setDisplay(QStringLiteral("Error"));
  } else if (!initialValue.toString().isEmpty()) {
    setDisplay(FLOATTOSTRING(STRINGTOFLOAT(initialValue.toString())));
  }
}

void CalculatorEngine::reset() {
  FFIRSTOPERAND = FSECONDOPERAND = FRESULT = 0;
  // Only the text returns to two decimals; D stays where earlier work left it.
  setDisplay(xbase::text::str(0, 15, 2));
  CPENDINGOP = QStringLiteral("+");
  FMEMORY = 0;
  memoryText.clear();
  LENTRYSTARTED = false;
  NSTATE = 1;
  caret = caretAtEnd;
  SEXPORT.clear();
  LERROR = false;
  ++resets;
}

QString CalculatorEngine::FLOATTOSTRING(double x) {
  int& d = displayDecimals();
  const double magnitude = std::abs(x);
  for (const DecimalsRule& rule : decimalsRules) {
    const bool holds = rule.below ? magnitude < rule.limit : magnitude > rule.limit;
    if (holds && rule.applies(d)) {
      d = rule.decimals;
      break;
    }
  }
  // Clearing the entry flag here lets the next digit replace "Error" and lower the flag through
  // AUTOCLEAR.
  if (LERROR) {
    LENTRYSTARTED = false;
    NSTATE = 1;
    return QStringLiteral("Error");
  }
  // Ten integer positions; a larger number is written in full rather than as stars.
  const int width = d > 0 ? 11 + d : 10;
  QString text = xbase::text::str(x, 64, d).trimmed();
  if (text.size() < width) text = QString(width - text.size(), QLatin1Char(' ')) + text;
  // Drops trailing zeros until one is left and lets D follow. 2500 with D at 2 is first raised to
  // six decimals, "2500.000000", then cut to "2500.0" with D at 1.
  while (text.contains(QLatin1Char('.')) && text.endsWith(QStringLiteral("00"))) {
    text.chop(1);
    d = static_cast<int>(text.size() - text.indexOf(QLatin1Char('.')) - 1);
  }
  return text;
}

double CalculatorEngine::STRINGTOFLOAT(const QString& text) {
  if (LERROR) return 0;
  const auto point = text.indexOf(QLatin1Char('.'));
  if (point >= 0) {
    const int after = static_cast<int>(text.size() - point - 1);
    // D is only raised here, so typed decimals are not lost when the result is shown: "3.14159"
    // with D at 2 makes it 5.
    if (displayDecimals() < after) displayDecimals() = after;
  }
  return readNumber(text);
}

double CalculatorEngine::MYDIV(double a, double b) {
  if (b == 0) {
    // The zero returned is only a filler: the flag makes the following FLOATTOSTRING answer
    // "Error".
    LERROR = true;
    return 0;
  }
  return a / b;
}

void CalculatorEngine::APPLY() {
  const double r = FFIRSTOPERAND;
  const double p2 = FSECONDOPERAND;
  const QChar op = CPENDINGOP.isEmpty() ? QLatin1Char('+') : CPENDINGOP[0];
  switch (op.unicode()) {
    case '%':
      // Percent as the pending operator takes the second operand as a percentage of the first: 200
      // % 15 = gives 15 * 2 = 30.
      FRESULT = p2 * (r / 100);
      break;
    case '^':
      FRESULT = std::pow(r, p2);
      break;
    case '/':
      FRESULT = MYDIV(r, p2);
      break;
    case '-':
      FRESULT = r - p2;
      break;
    case '*':
      FRESULT = r * p2;
      break;
    default:
      FRESULT = r + p2;
      break;
  }
  // A power without a real value is an error like a division by zero.
  if (!std::isfinite(FRESULT)) {
    LERROR = true;
    FRESULT = 0;
  }
}

void CalculatorEngine::DOOPERATION(const QString& op) {
  // The empty text has to be excluded, because every string contains it: digit() passes one, and
  // it would match the first list and reset everything.
  auto in = [&op](const char* chars) { return !op.isEmpty() && QString::fromLatin1(chars).contains(op); };
  auto squareRoot = [this](double x) {
    if (x < 0) {  // no real root: an error like a division by zero
      LERROR = true;
      return 0.0;
    }
    return std::sqrt(x);
  };
  // The "after" columns of the operation table are set last, over what FMT did on an error.
  auto after = [this](int newState) {
    LENTRYSTARTED = false;
    NSTATE = newState;
  };
  const int state = NSTATE;
  // With the error flag up no operation runs, not even "C" passed as text; BCLEAR gets through
  // because it calls reset directly.
  if (LERROR) {
  } else if (in("Cc")) {
    reset();
  } else if (in("S")) {
    // The root replaces the operand being entered and the state is kept, so a waiting sum goes on:
    // 9 + 16, root, = gives 9 + 4 = 13.
    const double x = STRINGTOFLOAT(display);
    (state == 1 ? FFIRSTOPERAND : FSECONDOPERAND) = x;
    FRESULT = squareRoot(x);
    setDisplay(FLOATTOSTRING(FRESULT));
    after(state);
  } else if (in("I")) {
    const double x = STRINGTOFLOAT(display);
    (state == 1 ? FFIRSTOPERAND : FSECONDOPERAND) = x;
    FRESULT = MYDIV(1, x);
    setDisplay(FLOATTOSTRING(FRESULT));
    after(state);
  } else if (state == 1 && in("^%*+/-")) {
    CPENDINGOP = op;
    FFIRSTOPERAND = STRINGTOFLOAT(display);
    after(2);
  } else if (in("=")) {
    // In state 1 the kept operator and first operand are applied to the shown result. After 2 + 3
    // = shows 5, another = gives 2 + 5 = 7 and makes 7 the first operand, so the next gives 14.
    const bool repeat = state == 1;
    FSECONDOPERAND = STRINGTOFLOAT(display);
    APPLY();
    setDisplay(FLOATTOSTRING(FRESULT));
    if (repeat) FFIRSTOPERAND = STRINGTOFLOAT(display);
    after(1);
  } else if (state == 2 && in("+/-*")) {
    // The waiting operation is done before the new operator is stored, so chains run left to right
    // without precedence: 2 + 3 * 4 = gives 20.
    FSECONDOPERAND = STRINGTOFLOAT(display);
    APPLY();
    setDisplay(FLOATTOSTRING(FRESULT));
    FFIRSTOPERAND = STRINGTOFLOAT(display);
    CPENDINGOP = op;
    after(2);
  } else if (state == 2 && in("%")) {
    // Here the display is a percentage of the first operand, and the waiting operator then applies
    // it: 200 + 10 % adds 20 and shows 220.
    FSECONDOPERAND = (FFIRSTOPERAND / 100) * STRINGTOFLOAT(display);
    APPLY();
    setDisplay(FLOATTOSTRING(FRESULT));
    after(1);
  }
  caret = caretAtEnd;
}

void CalculatorEngine::AUTOCLEAR() {
  if (LENTRYSTARTED) return;
  setDisplay(QString());
  LENTRYSTARTED = true;
  LERROR = false;
}

void CalculatorEngine::digit(QChar c) {
  AUTOCLEAR();
  setDisplay(display + c);
  // An empty operation matches no branch and just moves the caret to the end.
  DOOPERATION(QString());
}

void CalculatorEngine::BPLUSMINUS() {
  if (!display.isEmpty())
    setDisplay(display.startsWith(QLatin1Char('-')) ? display.mid(1) : QLatin1Char('-') + display);
  DOOPERATION(QString());
}

void CalculatorEngine::BCLEARENTRY() {
  setDisplay(QStringLiteral("0.0"));
  LENTRYSTARTED = false;
  caret = caretAtEnd;
}

void CalculatorEngine::memoryChanged() {
  // A memory that comes back to zero counts as empty, which is also what BMEMRECALL tests.
  if (FMEMORY == 0) return BMEMCLEAR();
  memoryText = QStringLiteral("M=") + (QString(10, QLatin1Char(' ')) + FLOATTOSTRING(FMEMORY)).right(15);
  DOOPERATION(QString());
}

void CalculatorEngine::BMEMPLUS() {
  FMEMORY += STRINGTOFLOAT(display);
  memoryChanged();
}

void CalculatorEngine::BMEMMINUS() {
  FMEMORY -= STRINGTOFLOAT(display);
  memoryChanged();
}

void CalculatorEngine::BMEMTIMES() {
  FMEMORY *= STRINGTOFLOAT(display);
  memoryChanged();
}

void CalculatorEngine::BMEMCLEAR() {
  FMEMORY = 0;
  memoryText.clear();
  DOOPERATION(QString());
}

void CalculatorEngine::BMEMRECALL() {
  // Skips the two characters "M=", so the number returns as formatted when it was stored.
  if (FMEMORY != 0) setDisplay(memoryText.mid(2));
  DOOPERATION(QString());
}

void CalculatorEngine::displayCharacter(QChar c, int marker) {
  if (marker != 0) return DOOPERATION(c == QChar(13) ? QStringLiteral("=") : QString(c));
  AUTOCLEAR();
}

void CalculatorEngine::setDisplay(const QString& text) {
  EDITCHANGE(text, caretAtEnd);
}

void CalculatorEngine::EDITCHANGE(const QString& text, int caretPos) {
  QString t = text;
  caret = caretPos;
  // "1.5." becomes "15.", the newer point winning; ".5." becomes "5.".
  if (t.count(QLatin1Char('.')) > 1) {
    if (t.startsWith(QLatin1Char('.'))) {
      t.remove(0, 1);
    } else {
      const auto first = t.indexOf(QLatin1Char('.'));
      t.remove(first, 1);
      caret = static_cast<int>(first) + 1;
    }
  }
  display = t;
  if (t.startsWith(QLatin1Char('.'))) {
    display = QLatin1Char('0') + t;
    DOOPERATION(QString());
  } else if (t.startsWith(QStringLiteral("00"))) {
    // One zero goes per call: "007" becomes "07".
    display = t.mid(1);
  }
}

}  // namespace ui
