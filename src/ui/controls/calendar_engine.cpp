/*
 * Does the date arithmetic and grid geometry of a month calendar without drawing anything. The
 * engine holds one current date, and the month on display is always that date's month. Moves
 * change the date and answer how much to repaint: nothing, the cells when the month stays, or the
 * whole when it may have changed. Mouse positions go from pixels to a cell, then from the cell to
 * a date, counted from the column in which the month's first day falls.
 */
#include "ui/controls/calendar_engine.h"

#include <Qt>

#include <algorithm>

namespace ui {

namespace calendar {

xbase::Date addDays(xbase::Date date, int days) {
  return date.isEmpty() ? date : xbase::Date::fromJulian(date.julian() + days);
}

int weekday(xbase::Date date) {
  // Sunday is 1 and Saturday 7, with 0 for an empty date. Day number 2451545, 1 January 2000,
  // leaves 6 after adding one and dividing by 7, hence 7, a Saturday.
  return date.isEmpty() ? 0 : static_cast<int>((date.julian() + 1) % 7) + 1;
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

xbase::Date firstOfMonth(xbase::Date date) {
  return date.isEmpty() ? date : xbase::Date::fromYmd(date.year(), date.month(), 1);
}

xbase::Date lastOfMonth(xbase::Date date) {
  if (date.isEmpty()) return date;
  // Takes the day before the next month's first, so no table of month lengths is needed; December
  // rolls into the next year.
  const int year = date.month() == 12 ? date.year() + 1 : date.year();
  const int month = date.month() == 12 ? 1 : date.month() + 1;
  return addDays(xbase::Date::fromYmd(year, month, 1), -1);
}

namespace {
xbase::Date dayOrLast(int year, int month, int day) {
  const xbase::Date first = xbase::Date::fromYmd(year, month, 1);
  if (first.isEmpty()) return first;
  // Caps the day at the month's end: day 31 asked of February 2023 would run on to 3 March and
  // becomes 28 February.
  return xbase::Date::fromJulian(std::min(first.julian() + day - 1, lastOfMonth(first).julian()));
}
}  // namespace

xbase::Date addMonths(xbase::Date date, int months) {
  if (date.isEmpty()) return date;
  // Counts months from year 0 so that years carry over: November 2023 plus 3 is 24289, which
  // splits into 2024 and remainder 1, February.
  const int total = date.year() * 12 + (date.month() - 1) + months;
  return dayOrLast(total / 12, total % 12 + 1, date.day());
}

xbase::Date addYears(xbase::Date date, int years) {
  if (date.isEmpty()) return date;
  // 29 February 2024 plus one year becomes 28 February 2025.
  return dayOrLast(date.year() + years, date.month(), date.day());
}

int firstDayOfWeek(const QLocale& locale) {
  // The grid knows two layouts only, so a week starting on any day but Sunday is shown from
  // Monday.
  return locale.firstDayOfWeek() == Qt::Sunday ? 1 : 2;
}

int yearFromText(const QString& text, int current) {
  bool ok = false;
  const int year = text.trimmed().toInt(&ok);
  // A text that is no number keeps the current year; a number outside the range moves to the
  // nearer limit, so "99" gives 1752.
  return ok ? std::clamp(year, 1752, 2999) : current;
}

}  // namespace calendar

// Width and height are rounded down to multiples of 7 and 6 to leave no odd pixels: a width of 200
// gives a grid of 196. A first day other than 1 counts as 2, Monday.
CalendarEngine::CalendarEngine(int width, int height, xbase::Date today, int firstDay)
    : W(width),
      H(height),
      GW(width - width % 7),
      GH((height - headerHeight) - (height - headerHeight) % 6),
      current_(today),
      firstDay_(firstDay == 1 ? 1 : 2) {}

CalendarEngine::Redraw CalendarEngine::setCURRENTDATE(xbase::Date date) {
  if (date == current_ || date.isEmpty()) return Redraw::None;
  // Compared before current_ is overwritten, or the months would always match.
  const bool sameMonth = date.year() == current_.year() && date.month() == current_.month();
  current_ = date;
  return sameMonth ? Redraw::Cells : Redraw::Whole;
}

int CalendarEngine::CASTDATE2COLUMN(xbase::Date date) const {
  int column = calendar::weekday(date) - (firstDay_ - 1);
  // With Monday first, Sunday comes out as 0 and wraps to column 7.
  if (column <= 0) column += 7;
  return column;
}

xbase::Date CalendarEngine::CASTROWCOL2DATE(int row, int column) const {
  const xbase::Date first = calendar::firstOfMonth(current_);
  // Row 1 holds the first of the month. Cells before or after the month give neighbouring months'
  // dates, which dayAt filters out.
  return calendar::addDays(first, (row - 1) * 7 + (column - CASTDATE2COLUMN(first)));
}

int CalendarEngine::CURRENTCOLUMNNUMBER() const {
  return CASTDATE2COLUMN(current_);
}

int CalendarEngine::CURRENTROWNUMBER() const {
  const int c1 = CASTDATE2COLUMN(calendar::firstOfMonth(current_));
  // With the first in column 3, day 5 gives 6 / 7 + 1 = row 1 and day 6 gives 7 / 7 + 1 = row 2.
  return (current_.day() + c1 - 2) / 7 + 1;
}

bool CalendarEngine::inMonthOnDisplay(xbase::Date date) const {
  return !date.isEmpty() && date >= calendar::firstOfMonth(current_) &&
         date <= calendar::lastOfMonth(current_);
}

CalendarEngine::Cell CalendarEngine::cellAt(int x, int t) const {
  // Also keeps the divisions below from a zero cell size when the control is too small.
  if (t <= headerHeight || RH() <= 0 || CW() <= 0) return {};
  // Rows count from 0, the band above the first week, but columns from 1.
  const Cell cell{(t - headerHeight) / RH(), x / CW() + 1};
  return cell.valid() ? cell : Cell{};
}

xbase::Date CalendarEngine::dayAt(int x, int t) const {
  const Cell cell = cellAt(x, t);
  if (!cell.valid()) return {};
  const xbase::Date date = CASTROWCOL2DATE(cell.row, cell.column);
  return inMonthOnDisplay(date) ? date : xbase::Date();
}

QRect CalendarEngine::currentCell() const {
  return QRect((CURRENTCOLUMNNUMBER() - 1) * CW(), CURRENTROWNUMBER() * RH() + headerHeight, CW(), RH());
}

QRect CalendarEngine::dayCell(int row, int column) const {
  return QRect((column - 1) * CW(), row * RH() + 27, CW(), RH());
}

bool CalendarEngine::weekendColumn(int i) const {
  // Here i counts from 0, unlike the column numbers elsewhere.
  return firstDay_ == 1 ? (i == 0 || i == 6) : (i == 5 || i == 6);
}

CalendarEngine::Redraw CalendarEngine::MOVEDAYS(int n) {
  const xbase::Date moved = calendar::addDays(current_, n);
  // Asked before current_ moves, because the month on display is taken from it.
  const bool inside = inMonthOnDisplay(moved);
  if (moved == current_) return Redraw::None;
  current_ = moved;
  return inside ? Redraw::Cells : Redraw::Whole;
}

CalendarEngine::Redraw CalendarEngine::MOVEMONTHS(int n) {
  current_ = calendar::addMonths(current_, n);
  return Redraw::Whole;
}

CalendarEngine::Redraw CalendarEngine::MOVEYEARS(int n) {
  current_ = calendar::addYears(current_, n);
  return Redraw::Whole;
}

CalendarEngine::Redraw CalendarEngine::MOVEFIRSTOFMONTH() {
  // Going through the setter answers None when the date is already there, so nothing is repainted.
  return setCURRENTDATE(calendar::firstOfMonth(current_));
}

CalendarEngine::Redraw CalendarEngine::MOVELASTOFMONTH() {
  return setCURRENTDATE(calendar::lastOfMonth(current_));
}

CalendarEngine::Redraw CalendarEngine::key(int qtKey) {
  switch (qtKey) {
    case Qt::Key_PageUp:
      return MOVEMONTHS(-1);
    case Qt::Key_PageDown:
      return MOVEMONTHS(1);
    case Qt::Key_End:
      return MOVELASTOFMONTH();
    case Qt::Key_Home:
      return MOVEFIRSTOFMONTH();
    case Qt::Key_Left:
      return MOVEDAYS(-1);
    case Qt::Key_Up:
      return MOVEDAYS(-7);
    case Qt::Key_Right:
      return MOVEDAYS(1);
    case Qt::Key_Down:
      return MOVEDAYS(7);
    default:
      return Redraw::None;
  }
}

CalendarEngine::HeaderHit CalendarEngine::headerHit(int x, int t, const QRect& monthZone,
                                                    const QRect& yearZone) const {
  if (t > headerHeight) return HeaderHit::None;
  // The arrow strips, 20 pixels at each end, are tested first and win over a month or year zone
  // that reaches into them.
  if (x < 20) return HeaderHit::PreviousMonth;
  if (x > GW - 20) return HeaderHit::NextMonth;
  if (monthZone.contains(x, t)) return HeaderHit::Month;
  if (yearZone.contains(x, t)) return HeaderHit::Year;
  return HeaderHit::None;
}

}  // namespace ui
