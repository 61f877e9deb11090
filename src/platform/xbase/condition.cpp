/*
 * Builds record tests as shared, immutable predicates, with an error text carried beside them. A
 * null test stands for "matches every record", and the combinators treat it as that rather than
 * calling it. Comparisons keep the bound value as data inside a closure, and matching runs the
 * closure against the navigator's current record without looking at the error text.
 */
#include "platform/xbase/condition.h"

#include "platform/xbase/navigator.h"

#include <vector>

namespace xbase {

namespace {

// An expression compared with a bound value; false when either side cannot be evaluated.
Condition::Predicate comparing(Expression expression, Comparison comparison, Value value) {
  // The closure owns its expression and value, so it outlives the caller's arguments. A failed
  // evaluation and a comparison without an answer both end as false.
  return [expression = std::move(expression), comparison, value = std::move(value)](const Navigator& record) {
    const Evaluation left = expression.evaluate(record);
    if (!left.ok()) return false;
    return compareValues(left.value, value, comparison).value_or(false);
  };
}

QString firstError(const QString& left, const QString& right) {
  return left.isEmpty() ? right : left;
}

}  // namespace

Condition::Condition() = default;

Condition::Condition(Predicate test) : Condition(std::move(test), QString()) {}

Condition::Condition(Predicate test, QString error)
    : test_(test ? std::make_shared<const Predicate>(std::move(test)) : nullptr), error_(std::move(error)) {}

Condition Condition::fieldEquals(QStringView fieldName, Value value) {
  return Condition(comparing(Expression::field(fieldName), Comparison::Exact, std::move(value)));
}

Condition Condition::fieldBeginsWith(QStringView fieldName, QString prefix) {
  // Equal, unlike the Exact of fieldEquals, accepts a field that goes on after the prefix: "AB"
  // matches "ABCD".
  return Condition(comparing(Expression::field(fieldName), Comparison::Equal, Value(std::move(prefix))));
}

Condition Condition::compare(QStringView fixedExpression, Comparison comparison, Value value) {
  Expression expression = Expression::compile(fixedExpression);
  // Copied out before the expression is moved into the closure on the next statement.
  QString error = expression.error();
  return Condition(comparing(std::move(expression), comparison, std::move(value)), std::move(error));
}

Condition Condition::fixedText(QStringView fixedExpression) {
  Expression expression = Expression::compile(fixedExpression);
  QString error = expression.error();
  return Condition(
      [expression = std::move(expression)](const Navigator& record) {
        const Evaluation result = expression.evaluate(record);
        return result.ok() && result.value.toLogical();
      },
      std::move(error));
}

Condition Condition::all(std::initializer_list<Condition> conditions) {
  std::vector<std::shared_ptr<const Predicate>> tests;
  QString error;
  for (const Condition& condition : conditions) {
    // A condition without a test is true for every record, so it adds nothing to the conjunction;
    // its error is still collected. An empty list therefore matches everything.
    if (condition.test_) tests.push_back(condition.test_);
    error = firstError(error, condition.error_);
  }
  if (tests.empty()) return Condition(Predicate(), error);
  if (tests.size() == 1) return Condition(*tests.front(), error);
  return Condition(
      [tests = std::move(tests)](const Navigator& record) {
        for (const auto& test : tests) {
          if (!(*test)(record)) return false;
        }
        return true;
      },
      error);
}

Condition Condition::any(std::initializer_list<Condition> conditions) {
  std::vector<std::shared_ptr<const Predicate>> tests;
  QString error;
  bool matchesAll = false;
  for (const Condition& condition : conditions) {
    if (condition.test_)
      tests.push_back(condition.test_);
    else
      matchesAll = true;
    error = firstError(error, condition.error_);
  }
  // One operand that matches every record decides the whole disjunction, so the other tests are
  // dropped while the first error found is kept.
  if (matchesAll) return Condition(Predicate(), error);
  return Condition(
      [tests = std::move(tests)](const Navigator& record) {
        // With an empty list this loop has nothing to try and the condition matches no record, the
        // opposite of all().
        for (const auto& test : tests) {
          if ((*test)(record)) return true;
        }
        return false;
      },
      error);
}

Condition Condition::negated() const {
  // The negation of "every record" is "no record", which needs a real test because a null one
  // would match everything.
  if (!test_) return Condition([](const Navigator&) { return false; });
  // Only the final answer is inverted: a record whose comparison could not be evaluated gives
  // false in the inner test and so matches here.
  return Condition([test = test_](const Navigator& record) { return !(*test)(record); }, error_);
}

bool Condition::matches(const Navigator& record) const {
  return !test_ || (*test_)(record);
}

}  // namespace xbase
