#pragma once

// The month calendar without its widget: the current date, the first day of
// the week, the grid measures of a control of W×H pixels, the mapping between
// dates and cells, the moves of the current date and what each move must
// redraw. PECALENDAR paints from it and feeds it keys and clicks; the date
// edits step their dates with the same arithmetic.
//
// Positions are top-based pixels from the control's top-left corner; rows 1
// to 6 are the weeks (row 0 the weekday names), columns 1 to 7 from the left.

#include "platform/xbase/value.h"

#include <QLocale>
#include <QRect>
#include <QString>

namespace ui {

// Date arithmetic of the calendar and the date edits (empty dates stay empty).
namespace calendar {
xbase::Date addDays(xbase::Date date, int days);
// 1 Sunday to 7 Saturday.
int weekday(xbase::Date date);
bool isLeapYear(int year);
xbase::Date firstOfMonth(xbase::Date date);
xbase::Date lastOfMonth(xbase::Date date);
// The same day n months on; a day the month lacks becomes its last day.
xbase::Date addMonths(xbase::Date date, int months);
// The same day n years on; 29 February becomes 28 February in a common year.
xbase::Date addYears(xbase::Date date, int years);
// The calendar's first weekday for a locale: 1 when its week starts on
// Sunday, else 2 (Monday; the columns cannot use any other day).
int firstDayOfWeek(const QLocale& locale = QLocale());
// The year typed in the year editor: a number brought into 1752-2999, or
// `current` when the text is no number.
int yearFromText(const QString& text, int current);
}  // namespace calendar

class CalendarEngine {
 public:
  static constexpr int headerHeight = 25;

  // What a change of the current date needs repainted.
  enum class Redraw { None, Cells, Whole };

  CalendarEngine(int width, int height, xbase::Date today, int firstDay);

  // --- measures
  int W, H, GW, GH;
  int CW() const { return GW / 7; }
  int RH() const { return GH / 7; }

  // --- current date and first weekday
  xbase::Date CURRENTDATE() const { return current_; }
  // Assigning: same date nothing, another month a whole repaint, else two cells.
  Redraw setCURRENTDATE(xbase::Date date);
  int FIRSTDAYOFWEEK() const { return firstDay_; }
  void setFIRSTDAYOFTHEWEEK(int day) { firstDay_ = day == 1 ? 1 : 2; }

  // --- dates and cells
  int CASTDATE2COLUMN(xbase::Date date) const;
  xbase::Date CASTROWCOL2DATE(int row, int column) const;
  int CURRENTCOLUMNNUMBER() const;
  int CURRENTROWNUMBER() const;
  bool inMonthOnDisplay(xbase::Date date) const;
  // The cell (row 1-6, column 1-7) under a top-based point of the grid, or
  // {0, 0} for the weekday row, the margins and anything outside the grid.
  struct Cell {
    int row = 0;
    int column = 0;
    bool valid() const { return row >= 1 && row <= 6 && column >= 1 && column <= 7; }
  };
  Cell cellAt(int x, int t) const;
  // The day of the month on display under a point, or the empty date.
  xbase::Date dayAt(int x, int t) const;
  // The current date's cell as HIGHLIGHTDAY paints it.
  QRect currentCell() const;
  // Cell of a day number (row 1-6): left, top, width, height.
  QRect dayCell(int row, int column) const;
  // Weekday name column i (0-6) is a weekend column (drawn red).
  bool weekendColumn(int i) const;

  // --- moves
  Redraw MOVEDAYS(int n);
  Redraw MOVEMONTHS(int n);
  Redraw MOVEYEARS(int n);
  Redraw MOVEFIRSTOFMONTH();
  Redraw MOVELASTOFMONTH();

  // --- input: what a key or a header click does
  enum class HeaderHit { None, PreviousMonth, NextMonth, Month, Year };
  // Page Up/Down, End, Home and the arrows as Qt keys; other keys do nothing.
  Redraw key(int qtKey);
  // A click in the header (t <= 25): the arrows' 20-pixel strips first, then
  // the month and year zones as the last paint measured them, edges included.
  HeaderHit headerHit(int x, int t, const QRect& monthZone, const QRect& yearZone) const;

 private:
  xbase::Date current_;
  int firstDay_;
};

}  // namespace ui
