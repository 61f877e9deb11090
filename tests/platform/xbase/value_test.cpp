/*
 * Checks that dates survive conversion between year-month-day, eight-character text and day
 * number, and that malformed text yields an empty date.
 */
#include "platform/xbase/value.h"

#include <gtest/gtest.h>

namespace {

TEST(DateTest, JulianRoundTripAndDtos) {
  struct Case {
    int y, m, d;
    const char* dtos;
  };
  const Case cases[] = {{2000, 2, 29, "20000229"},
                        {1930, 1, 1, "19300101"},
                        {2029, 12, 31, "20291231"},
                        {1, 1, 1, "00010101"},
                        {9999, 12, 31, "99991231"}};
  for (const auto& c : cases) {
    const auto date = xbase::Date::fromYmd(c.y, c.m, c.d);
    ASSERT_FALSE(date.isEmpty()) << c.dtos;
    EXPECT_EQ(date.dtos(), QString::fromLatin1(c.dtos));
    EXPECT_EQ(xbase::Date::fromDtos(c.dtos), date);
    EXPECT_EQ(date.year(), c.y);
    EXPECT_EQ(date.month(), c.m);
    EXPECT_EQ(date.day(), c.d);
  }
  // A day count shifted equally in both directions would still pass the round trips; this fixed
  // value pins it.
  EXPECT_EQ(xbase::Date::fromYmd(2000, 1, 1).julian(), 2451545);
}

TEST(DateTest, InvalidInputGivesEmptyDate) {
  // 1900 is no leap year (divisible by 100, not 400); "2001O101" has a letter O.
  for (const char* text : {"        ", "19000229", "20011301", "2001011", "2001O101", "00000000"}) {
    EXPECT_TRUE(xbase::Date::fromDtos(text).isEmpty()) << text;
  }
  EXPECT_EQ(xbase::Date().dtos(), QString(8, QLatin1Char(' ')));
}

}  // namespace
