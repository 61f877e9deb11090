/*
 * Turns typed text into dates and dates into text. Reading splits the text into three runs of
 * digits, picks day and month by the format, widens a short year by the epoch and leaves the
 * calendar check to Date::fromYmd. The overloads without a format take the runtime settings and
 * pass them to the full ones.
 */
#include "platform/xbase/date_text.h"

#include <QDate>

#include <array>

namespace xbase {

Date today() {
  const QDate date = QDate::currentDate();
  return Date::fromYmd(date.year(), date.month(), date.day());
}

namespace {

struct DigitRun {
  int value = 0;
  int digits = 0;
};

// Splits text into at most three runs of digits; false when there are not exactly three.
bool readThreeRuns(QStringView text, std::array<DigitRun, 3>& runs) {
  int count = 0;
  bool inRun = false;
  for (const QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      if (!inRun) {
        if (count == 3) return false;
        inRun = true;
        ++count;
      }
      DigitRun& run = runs[count - 1];
      // The limit on digits also keeps value from overflowing: 01021999, typed without separators,
      // fails at its fifth digit.
      if (++run.digits > 4) return false;
      run.value = run.value * 10 + (c.unicode() - '0');
    } else {
      inRun = false;
    }
  }
  return count == 3;
}

int yearFromEpoch(int twoDigitYear, int epoch) {
  int year = epoch / 100 * 100 + twoDigitYear;
  // With epoch 1980, 79 first gives 1979, which lies before the epoch and becomes 2079, while 80
  // stays 1980.
  if (year < epoch) year += 100;
  return year;
}

}  // namespace

Date ctod(QStringView text, DateFormat format, int epoch) {
  std::array<DigitRun, 3> runs{};
  if (!readThreeRuns(text, runs)) return Date();
  const DigitRun& day = format == DateFormat::British ? runs[0] : runs[1];
  const DigitRun& month = format == DateFormat::British ? runs[1] : runs[0];
  const DigitRun& year = runs[2];
  // The digits are counted, not the value, so 001/2/2024 is refused although its first part is
  // worth 1.
  if (day.digits > 2 || month.digits > 2) return Date();
  const int fullYear = year.digits <= 2 ? yearFromEpoch(year.value, epoch) : year.value;
  return Date::fromYmd(fullYear, month.value, day.value);
}

Date ctod(QStringView text) {
  const RuntimeSettings& current = settings();
  return ctod(text, current.dateFormat, current.epoch);
}

QString dtoc(Date date, DateFormat format, bool century) {
  const int yearWidth = century ? 4 : 2;
  if (date.isEmpty()) {
    return QStringLiteral("  /  /") + QString(yearWidth, QLatin1Char(' '));
  }
  const int first = format == DateFormat::British ? date.day() : date.month();
  const int second = format == DateFormat::British ? date.month() : date.day();
  // 2005 leaves 5 here, and the zero fill below writes it as 05.
  const int year = century ? date.year() : date.year() % 100;
  const QChar zero = QLatin1Char('0');
  return QStringLiteral("%1/%2/%3")
      .arg(first, 2, 10, zero)
      .arg(second, 2, 10, zero)
      .arg(year, yearWidth, 10, zero);
}

QString dtoc(Date date) {
  const RuntimeSettings& current = settings();
  return dtoc(date, current.dateFormat, current.century);
}

}  // namespace xbase
