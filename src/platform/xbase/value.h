#pragma once

// Values that flow between the DBF engine, its expression evaluator and the
// application: field types, dates and the tagged value itself.

#include <QString>

#include <compare>
#include <cstdint>
#include <string_view>
#include <variant>

namespace xbase {

// Field types as their one-letter codes in a DBF field descriptor.
enum class FieldType : char {
  Character = 'C',
  Numeric = 'N',
  Date = 'D',
  Logical = 'L',
  Memo = 'M',
};

// A calendar date held as a Julian day number; 0 is the empty date
// (a blank D field, DTOS of 8 blanks).
class Date {
 public:
  Date() = default;

  static Date fromJulian(std::int32_t julianDay) { return Date(julianDay); }
  // An impossible day (31 February, month 13) gives the empty date.
  static Date fromYmd(int year, int month, int day);
  // "YYYYMMDD" as stored in a D field; blanks or anything invalid give the empty date.
  static Date fromDtos(std::string_view text);

  bool isEmpty() const { return julian_ == 0; }
  std::int32_t julian() const { return julian_; }
  int year() const;
  int month() const;
  int day() const;
  // "YYYYMMDD", or 8 blanks for the empty date.
  QString dtos() const;

  auto operator<=>(const Date&) const = default;

 private:
  explicit Date(std::int32_t julianDay) : julian_(julianDay) {}
  std::int32_t julian_ = 0;
};

// A value of a field or of an expression: character/memo text, number,
// date or logical. Text is always held as Unicode; the engine converts to
// and from the tables' code page at one place.
class Value {
 public:
  enum class Kind { String, Number, Date, Logical };

  Value() : data_(QString()) {}
  Value(QString text) : data_(std::move(text)) {}
  Value(const char* text) : data_(QString::fromUtf8(text)) {}
  Value(double number) : data_(number) {}
  Value(int number) : data_(static_cast<double>(number)) {}
  Value(xbase::Date date) : data_(date) {}
  Value(bool logical) : data_(logical) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isString() const { return kind() == Kind::String; }
  bool isNumber() const { return kind() == Kind::Number; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isLogical() const { return kind() == Kind::Logical; }

  // Accessors return the neutral value (empty text, 0, empty date, false)
  // when the value holds another kind.
  QString toString() const { return isString() ? std::get<QString>(data_) : QString(); }
  double toNumber() const { return isNumber() ? std::get<double>(data_) : 0.0; }
  xbase::Date toDate() const { return isDate() ? std::get<xbase::Date>(data_) : xbase::Date(); }
  bool toLogical() const { return isLogical() && std::get<bool>(data_); }

  bool operator==(const Value&) const = default;

 private:
  std::variant<QString, double, xbase::Date, bool> data_;
};

// --- inline date arithmetic (proleptic Gregorian, Julian day numbers) ---

inline Date Date::fromYmd(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return Date();
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int monthDays = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > monthDays) return Date();
  const int a = (14 - month) / 12;
  const int y = year + 4800 - a;
  const int m = month + 12 * a - 3;
  return Date(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

inline Date Date::fromDtos(std::string_view text) {
  if (text.size() != 8) return Date();
  int parts[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  std::size_t at = 0;
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < widths[p]; ++i, ++at) {
      const char c = text[at];
      if (c < '0' || c > '9') return Date();
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  return fromYmd(parts[0], parts[1], parts[2]);
}

namespace detail {
struct Ymd {
  int year, month, day;
};
inline Ymd julianToYmd(std::int32_t jd) {
  const int a = jd + 32044;
  const int b = (4 * a + 3) / 146097;
  const int c = a - 146097 * b / 4;
  const int d = (4 * c + 3) / 1461;
  const int e = c - 1461 * d / 4;
  const int m = (5 * e + 2) / 153;
  return {100 * b + d - 4800 + m / 10, m + 3 - 12 * (m / 10), e - (153 * m + 2) / 5 + 1};
}
}  // namespace detail

inline int Date::year() const {
  return isEmpty() ? 0 : detail::julianToYmd(julian_).year;
}
inline int Date::month() const {
  return isEmpty() ? 0 : detail::julianToYmd(julian_).month;
}
inline int Date::day() const {
  return isEmpty() ? 0 : detail::julianToYmd(julian_).day;
}

inline QString Date::dtos() const {
  if (isEmpty()) return QString(8, QLatin1Char(' '));
  const auto ymd = detail::julianToYmd(julian_);
  return QStringLiteral("%1%2%3")
      .arg(ymd.year, 4, 10, QLatin1Char('0'))
      .arg(ymd.month, 2, 10, QLatin1Char('0'))
      .arg(ymd.day, 2, 10, QLatin1Char('0'));
}

}  // namespace xbase
