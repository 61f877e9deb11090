#pragma once

// The xBase expression evaluator: index keys ("_FIELD->TIPODOC+dtos(_FIELD->DATADOC)")
// and the program's own fixed condition texts. A text is compiled once into a
// small tree and then evaluated against many records.
//
// Grammar: field references `_FIELD->NAME`, `Server:NAME` or a bare `NAME`;
// the functions DTOS, STR, UPPER, PADL, PADR, TRIM, ALLTRIM, IIF, CTOD, EMPTY
// and RECNO; the operators `+`, `==`, `=`, `<`, `<=`, `>`, `>=`, `!`/`.NOT.`,
// `.AND.`, `.OR.`; `.T.`, `.F.`, numbers, quoted texts and parentheses. Names
// and keywords are case-insensitive.
//
// Never build an expression text out of what a user typed: conditions on user
// input are `xbase::Condition` predicates with bound values (condition.h).
//
// Errors are values: a text that does not compile gives an invalid Expression
// with a message; an unknown field or a type mismatch gives an Evaluation with
// a message. Nothing throws.
//
// An Expression is immutable once compiled or bound: several threads may
// evaluate it at once, each against its own FieldSource.

#include "platform/xbase/value.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

namespace xbase {

// What the evaluator reads: the fields and the number of the current record.
// Every xbase::Navigator (tables, array servers) is one.
class FieldSource {
 public:
  virtual ~FieldSource() = default;

  // The named field of the current record; nullopt when there is no such field.
  // Names are matched without regard to case (the evaluator passes them in upper case).
  virtual std::optional<Value> fieldValue(QStringView name) const = 0;
  // Number of the current record, 1-based; what RECNO() gives.
  virtual std::uint32_t recordNumber() const = 0;

  // Optional fast path for Expression::bind: the 1-based position of a field,
  // or 0 when unknown or not offered; and the value at such a position.
  virtual int fieldPosition(QStringView name) const { return 0; }
  virtual std::optional<Value> fieldValueAt(int position) const { return std::nullopt; }
};

// Result of one evaluation: the value, or an error message.
struct Evaluation {
  Value value;
  QString error;  // empty when the evaluation succeeded

  bool ok() const { return error.isEmpty(); }
};

// The relational operators as conditions and the evaluator share them.
enum class Comparison {
  Exact,           // ==  texts equal in full, trailing blanks included
  Equal,           // =   texts compared over the right operand's length (SET EXACT OFF)
  Less,            // <
  LessOrEqual,     // <=
  Greater,         // >
  GreaterOrEqual,  // >=
};

// Compares two values as xBase does. Texts compare by character code; with
// every operator but Exact only the first len(right) characters of the left
// text take part (so "ABC" = "AB" holds, "AB" = "ABC" does not, and anything
// = "" holds). Empty dates come before every date, .F. before .T.
// nullopt when the kinds differ.
std::optional<bool> compareValues(const Value& left, const Value& right, Comparison comparison);

namespace detail {
struct ExpressionTree;
}

class Expression {
 public:
  // An invalid expression (error "empty expression").
  Expression();

  // Compiles a fixed text of the program. On a syntax error, an unknown
  // function or a wrong argument count the result is invalid and error()
  // says what and where (1-based character position).
  static Expression compile(QStringView text);
  // A reference to one field, built without parsing (the name is not read as an expression).
  static Expression field(QStringView name);

  bool isValid() const;
  QString error() const;
  // The text as given to compile().
  QString text() const;

  // Resolves field references to positions in `layout` once, so that every
  // later evaluation reads fields by position. Evaluate the result only
  // against sources with the same field structure as `layout`. Fields the
  // layout does not offer stay looked up by name.
  Expression bind(const FieldSource& layout) const;

  Evaluation evaluate(const FieldSource& record) const;

 private:
  std::shared_ptr<const detail::ExpressionTree> tree_;
};

// xBase text functions, also used by callers that build seek keys in C++ so
// that keys and seeks agree.
namespace text {
// UPPER(): letters of the Latin-1 range to capitals, one character for one.
QString upper(QStringView value);
// TRIM(): trailing blanks removed.
QString trimRight(QStringView value);
// ALLTRIM(): leading and trailing blanks removed.
QString trimBoth(QStringView value);
// PADL()/PADR(): filled to `length` with `fill` on the left/right; a longer
// text keeps its leftmost `length` characters.
QString padLeft(QStringView value, int length, QChar fill = QLatin1Char(' '));
QString padRight(QStringView value, int length, QChar fill = QLatin1Char(' '));
// STR(number, length, decimals): right-aligned in `length` characters with
// `decimals` decimals, rounded half away from zero; `length` asterisks when
// it does not fit.
QString str(double number, int length, int decimals);
}  // namespace text

}  // namespace xbase
