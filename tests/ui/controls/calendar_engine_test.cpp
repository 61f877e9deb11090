/*
 * Checks the calendar in two layers: the free functions that step dates and read years and
 * locales, then the engine that places one month on a grid. The engine is built from a width, a
 * height, a date and the first day of the week, where 1 is Sunday and 2 is Monday. From these it
 * turns dates into rows and columns and back, and pixels into dates. Each change of date answers
 * with how much must be redrawn, which the caller needs in order to repaint enough.
 */
#include "ui/controls/calendar_engine.h"

#include <Qt>

#include <gtest/gtest.h>

namespace {

using ui::CalendarEngine;
using xbase::Date;
namespace cal = ui::calendar;

Date ymd(int y, int m, int d) {
  return Date::fromYmd(y, m, d);
}

TEST(CalendarDates, StepsAcrossMonthsAndYears) {
  EXPECT_EQ(cal::addDays(ymd(2024, 12, 31), 1), ymd(2025, 1, 1));
  EXPECT_EQ(cal::addDays(ymd(2024, 3, 1), -1), ymd(2024, 2, 29));
  // An empty date stays empty, so stepping needs no check beforehand.
  EXPECT_EQ(cal::addDays(Date(), 1), Date());
  // A day the target month lacks becomes that month's last day: 31 January plus one month is 29
  // February in 2024 and 28 February in 2023.
  EXPECT_EQ(cal::addMonths(ymd(2024, 1, 31), 1), ymd(2024, 2, 29));
  EXPECT_EQ(cal::addMonths(ymd(2023, 1, 31), 1), ymd(2023, 2, 28));
  EXPECT_EQ(cal::addMonths(ymd(2024, 1, 1), -1), ymd(2023, 12, 1));
  EXPECT_EQ(cal::addMonths(ymd(2024, 12, 15), 1), ymd(2025, 1, 15));
  // 29 February falls back to the 28th in a common year and stays when the target is a leap year
  // again.
  EXPECT_EQ(cal::addYears(ymd(2024, 2, 29), 1), ymd(2025, 2, 28));
  EXPECT_EQ(cal::addYears(ymd(2024, 2, 29), 4), ymd(2028, 2, 29));
  // Weekdays are numbered from 1 for Sunday, the same numbering the first day of the week uses.
  EXPECT_EQ(cal::weekday(ymd(1996, 10, 20)), 1);  // a Sunday
  EXPECT_EQ(cal::weekday(ymd(2024, 12, 2)), 2);   // a Monday
  // A century year is a leap year when 400 divides it: 2000 is one, 1900 is not.
  EXPECT_TRUE(cal::isLeapYear(2000));
  EXPECT_FALSE(cal::isLeapYear(1900));
}

TEST(CalendarDates, TheYearEditorsText) {
  EXPECT_EQ(cal::yearFromText(QStringLiteral("2025"), 2024), 2025);
  // Years are held within 1752 to 2999, and a leading blank does no harm. Empty or unreadable text
  // gives back the second argument, the year to keep.
  EXPECT_EQ(cal::yearFromText(QStringLiteral(" 1600"), 2024), 1752);
  EXPECT_EQ(cal::yearFromText(QStringLiteral("3500"), 2024), 2999);
  EXPECT_EQ(cal::yearFromText(QStringLiteral(""), 2024), 2024);
  EXPECT_EQ(cal::yearFromText(QStringLiteral("abc"), 2024), 2024);
}

TEST(CalendarDates, FirstDayOfTheWeekFromTheLocale) {
  EXPECT_EQ(cal::firstDayOfWeek(QLocale(QLocale::Italian, QLocale::Italy)), 2);
  EXPECT_EQ(cal::firstDayOfWeek(QLocale(QLocale::English, QLocale::UnitedStates)), 1);
  // A week starting on Saturday (Arabic, Egypt) cannot be drawn: Monday.
  EXPECT_EQ(cal::firstDayOfWeek(QLocale(QLocale::Arabic, QLocale::Egypt)), 2);
}

TEST(CalendarEngine, GridMeasures) {
  // Seven columns share 224 pixels, 32 each. The 114 pixels of height are shared by seven rows,
  // the weekday names and up to six weeks, giving 16 whole pixels each.
  CalendarEngine engine(225, 141, ymd(2024, 12, 1), 2);
  EXPECT_EQ(engine.GW, 224);
  EXPECT_EQ(engine.GH, 114);
  EXPECT_EQ(engine.CW(), 32);
  EXPECT_EQ(engine.RH(), 16);
}

TEST(CalendarEngine, ColumnsAndRowsForMondayAndSundayFirst) {
  // December 2024 starts on a Sunday.
  struct Case {
    int firstDay;
    Date date;
    int column;
    int row;
  };
  // With Monday first, Sunday the 1st stands alone at the end of row 1, so the 2nd opens row 2 and
  // the 31st reaches row 6. With Sunday first the month starts in the first cell, and the 31st, 30
  // cells later, falls in row 5, column 3.
  const Case cases[] = {
      {2, ymd(2024, 12, 1), 7, 1}, {2, ymd(2024, 12, 2), 1, 2}, {2, ymd(2024, 12, 31), 2, 6},
      {1, ymd(2024, 12, 1), 1, 1}, {1, ymd(2024, 12, 7), 7, 1}, {1, ymd(2024, 12, 31), 3, 5},
  };
  for (const Case& c : cases) {
    CalendarEngine engine(224, 139, c.date, c.firstDay);
    EXPECT_EQ(engine.CURRENTCOLUMNNUMBER(), c.column) << c.date.dtos().toStdString() << " " << c.firstDay;
    EXPECT_EQ(engine.CURRENTROWNUMBER(), c.row) << c.date.dtos().toStdString() << " " << c.firstDay;
    // The way back from row and column must give the same date, or a click would select another
    // day than the one drawn.
    EXPECT_EQ(engine.CASTROWCOL2DATE(c.row, c.column), c.date);
  }
  CalendarEngine monday(224, 139, ymd(2024, 12, 10), 2);
  // Six blank cells come before 1 December here, so the first cell counts back six days to 25
  // November.
  EXPECT_EQ(monday.CASTROWCOL2DATE(1, 1), ymd(2024, 11, 25));  // before day 1: outside the month
  // These columns count from 0, while the rows and columns above count from 1. Saturday and Sunday
  // are 5 and 6 with Monday first, and 6 and 0 with Sunday first.
  EXPECT_TRUE(monday.weekendColumn(5) && monday.weekendColumn(6) && !monday.weekendColumn(0));
  CalendarEngine sunday(224, 139, ymd(2024, 12, 10), 1);
  EXPECT_TRUE(sunday.weekendColumn(0) && sunday.weekendColumn(6) && !sunday.weekendColumn(5));
}

TEST(CalendarEngine, KeysMoveTheDateAndSayWhatToRedraw) {
  using Redraw = CalendarEngine::Redraw;
  struct Case {
    Date from;
    int key;
    Date to;
    Redraw redraw;
  };
  // Leaving the month redraws everything, a move inside it just the cells, and no move nothing. Up
  // and Down step seven days, so the 10th goes to the 3rd or the 17th. End on the last day and an
  // unrelated key both leave the date where it is.
  const Case cases[] = {
      {ymd(2024, 1, 31), Qt::Key_PageDown, ymd(2024, 2, 29), Redraw::Whole},
      {ymd(2023, 1, 31), Qt::Key_PageDown, ymd(2023, 2, 28), Redraw::Whole},
      {ymd(2024, 1, 1), Qt::Key_PageUp, ymd(2023, 12, 1), Redraw::Whole},
      {ymd(2024, 4, 30), Qt::Key_Right, ymd(2024, 5, 1), Redraw::Whole},
      {ymd(2024, 5, 1), Qt::Key_Left, ymd(2024, 4, 30), Redraw::Whole},
      {ymd(2024, 5, 10), Qt::Key_Down, ymd(2024, 5, 17), Redraw::Cells},
      {ymd(2024, 5, 10), Qt::Key_Up, ymd(2024, 5, 3), Redraw::Cells},
      {ymd(2024, 5, 10), Qt::Key_Home, ymd(2024, 5, 1), Redraw::Cells},
      {ymd(2024, 5, 10), Qt::Key_End, ymd(2024, 5, 31), Redraw::Cells},
      {ymd(2024, 5, 31), Qt::Key_End, ymd(2024, 5, 31), Redraw::None},
      {ymd(2024, 5, 10), Qt::Key_A, ymd(2024, 5, 10), Redraw::None},
  };
  for (const Case& c : cases) {
    CalendarEngine engine(224, 139, c.from, 2);
    EXPECT_EQ(engine.key(c.key), c.redraw) << c.from.dtos().toStdString() << " key " << c.key;
    EXPECT_EQ(engine.CURRENTDATE(), c.to) << c.from.dtos().toStdString() << " key " << c.key;
  }
  CalendarEngine engine(224, 139, ymd(2024, 2, 29), 2);
  engine.MOVEYEARS(2025 - 2024);
  EXPECT_EQ(engine.CURRENTDATE(), ymd(2025, 2, 28));
  // Setting a date directly follows the same rule: same month, same date, then another month.
  EXPECT_EQ(engine.setCURRENTDATE(ymd(2025, 2, 3)), Redraw::Cells);
  EXPECT_EQ(engine.setCURRENTDATE(ymd(2025, 2, 3)), Redraw::None);
  EXPECT_EQ(engine.setCURRENTDATE(ymd(2025, 3, 3)), Redraw::Whole);
}

TEST(CalendarEngine, ClicksSelectOnlyDaysOfTheMonthOnDisplay) {
  CalendarEngine engine(224, 139, ymd(2024, 12, 10), 2);  // CW 32, RH 16
  // The weekday names start 25 pixels down and take one row height, so week row 1 starts at 25 +
  // 16 = 41.
  const int rh = engine.RH();
  EXPECT_EQ(engine.dayAt(6 * 32 + 5, 25 + rh + 3), ymd(2024, 12, 1));  // row 1, column 7
  EXPECT_EQ(engine.dayAt(5, 25 + rh + 3), Date());                     // blank cell before day 1
  EXPECT_EQ(engine.dayAt(5, 25 + 3), Date());                          // weekday names
  EXPECT_EQ(engine.dayAt(224 + 2, 25 + rh + 3), Date());               // right margin... column 8
  EXPECT_EQ(engine.dayAt(5, 25 + 7 * rh + 1), Date());                 // below row 6

  // The areas of the month and year texts are passed in by the caller. Their edges count as
  // inside: (80, 5) is the month's corner, and 18 is the last pixel row of the year, 5 + 14 - 1.
  // Outside them the far left and right step the month, and x = 50 hits nothing.
  const QRect month(80, 5, 60, 14);
  const QRect year(141, 5, 30, 14);
  using Hit = CalendarEngine::HeaderHit;
  EXPECT_EQ(engine.headerHit(5, 10, month, year), Hit::PreviousMonth);
  EXPECT_EQ(engine.headerHit(220, 10, month, year), Hit::NextMonth);
  EXPECT_EQ(engine.headerHit(80, 5, month, year), Hit::Month);
  EXPECT_EQ(engine.headerHit(150, 18, month, year), Hit::Year);
  EXPECT_EQ(engine.headerHit(50, 10, month, year), Hit::None);
}

}  // namespace
