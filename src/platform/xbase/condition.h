#pragma once

// Conditions for filters and locates. Values that come from outside the
// program (a typed user code, a subject code, a page name) are bound as data
// and are never read as expression text, so a quote or an operator inside
// them can only fail to match:
//
//   Condition::fieldEquals(u"SOGGETTO", code)                      // SOGGETTO == code
//   Condition::compare(u"alltrim(CODICE)", Comparison::Exact,      // fixed left side,
//                      text::upper(text::trimBoth(typed)))         // bound right side
//   Condition::all({Condition::fieldEquals(u"NOMEFILE", a), Condition::fieldEquals(u"NOMEDOC", b)})
//   [&](const Navigator& record) { ... }                           // any C++ test
//
// Condition::fixedText exists only for the program's own constant texts.
// A condition is a cheap value to copy; matching has no side effects.

#include "platform/xbase/expression.h"
#include "platform/xbase/value.h"

#include <QString>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>

namespace xbase {

class Navigator;

class Condition {
 public:
  using Predicate = std::function<bool(const Navigator&)>;

  // Matches every record ("no filter").
  Condition();
  // Any test written in C++; an empty function matches every record.
  Condition(Predicate test);
  template <typename Test>
  requires(std::is_invocable_r_v<bool, const Test&, const Navigator&> &&
           !std::same_as<std::remove_cvref_t<Test>, Condition> &&
           !std::same_as<std::remove_cvref_t<Test>, Predicate>) Condition(Test test)
      : Condition(Predicate(std::move(test))) {}

  // FIELD == value: texts equal in full, trailing blanks included.
  static Condition fieldEquals(QStringView fieldName, Value value);
  // FIELD = prefix (xBase `=` with SET EXACT OFF): the field begins with `prefix`.
  static Condition fieldBeginsWith(QStringView fieldName, QString prefix);
  // A fixed expression of the program compared with a bound value.
  static Condition compare(QStringView fixedExpression, Comparison comparison, Value value);
  // A fixed logical expression text of the program; never a text that holds user input.
  static Condition fixedText(QStringView fixedExpression);

  // Every one of the conditions holds (the parts of a filter joined by .AND.).
  static Condition all(std::initializer_list<Condition> conditions);
  // At least one of the conditions holds.
  static Condition any(std::initializer_list<Condition> conditions);
  // The condition does not hold. (`!condition` tests whether a condition is set, as for a function.)
  Condition negated() const;

  // True when the current record satisfies the condition. A value that cannot
  // be evaluated (unknown field, kinds that do not compare) does not match.
  bool matches(const Navigator& record) const;
  bool operator()(const Navigator& record) const { return matches(record); }
  // False for the default condition that matches everything (no filter set).
  explicit operator bool() const { return test_ != nullptr; }

  // Empty when the condition is well formed; otherwise why a fixed text did not compile.
  QString error() const { return error_; }

 private:
  Condition(Predicate test, QString error);

  std::shared_ptr<const Predicate> test_;
  QString error_;
};

}  // namespace xbase
