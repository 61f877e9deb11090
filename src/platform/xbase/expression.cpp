/*
 * Compiles xBase expressions, such as index keys and filters, from text into a flat tree of nodes
 * and evaluates them against a record. Expression::compile() runs the Parser, which scans and
 * parses in one pass and leaves either a root index or an error text in the tree. bind() may then
 * copy the tree with field positions filled in, and evaluate() walks it from the root with an
 * Evaluator that asks a FieldSource for field values. Failures travel upwards as -1 while parsing
 * and as false while evaluating, with the message kept in one string. The functions in namespace
 * text do the trimming, padding and number formatting that the evaluated functions rest on.
 */
#include "platform/xbase/expression.h"

#include "platform/xbase/date_text.h"

#include <array>
#include <cmath>
#include <vector>

namespace xbase {

// ---------------------------------------------------------------------------
// The compiled tree: a flat array of nodes, children by index.

namespace detail {

// Literal, Field, RecNo, Not, And, Or and Iif are handled in Evaluator::eval() itself; the others
// get their arguments evaluated first and go to apply(). A new operation needs a case in one of
// the two, or it ends as "unknown node".
enum class Op : std::uint8_t {
  Literal,
  Field,
  Not,
  And,
  Or,
  Plus,
  Compare,
  Dtos,
  Str,
  Upper,
  PadLeft,
  PadRight,
  Trim,
  AllTrim,
  Iif,
  Ctod,
  Empty,
  RecNo,
};

// A child is added to the tree before its parent, so the indexes in arguments are smaller than the
// node's own. Only the first argumentCount entries mean anything; the rest may hold 0 or -1.
struct Node {
  Op op = Op::Literal;
  Comparison comparison = Comparison::Exact;
  std::uint8_t argumentCount = 0;
  std::array<int, 3> arguments{};
  // While it is 0 the field is looked up by name at each evaluation.
  int fieldPosition = 0;  // 1-based, set by bind()
  QString name;           // field name, upper case
  Value literal;
};

// A non-empty error marks the tree as invalid, whatever else it holds.
struct ExpressionTree {
  QString text;
  QString error;
  std::vector<Node> nodes;
  // Stays -1 until the whole text has been parsed.
  int root = -1;
};

}  // namespace detail

using detail::Node;
using detail::Op;

namespace {

struct FunctionInfo {
  const char* name;
  Op op;
  int minArguments;
  int maxArguments;
};

// Names must be in upper case, since the scanner raises names before the lookup. No maximum may
// exceed 3, the size of Node::arguments and of the value array in Evaluator::eval().
constexpr FunctionInfo kFunctions[] = {
    {"DTOS", Op::Dtos, 1, 1},       {"STR", Op::Str, 1, 3},       {"UPPER", Op::Upper, 1, 1},
    {"PADL", Op::PadLeft, 2, 3},    {"PADR", Op::PadRight, 2, 3}, {"TRIM", Op::Trim, 1, 1},
    {"ALLTRIM", Op::AllTrim, 1, 1}, {"IIF", Op::Iif, 3, 3},       {"CTOD", Op::Ctod, 1, 1},
    {"EMPTY", Op::Empty, 1, 1},     {"RECNO", Op::RecNo, 0, 0},
};

const FunctionInfo* findFunction(const QString& upperName) {
  for (const auto& function : kFunctions) {
    if (upperName == QLatin1String(function.name)) return &function;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Tokens

enum class TokenKind {
  End,
  Number,
  String,
  Name,
  Arrow,  // ->
  Colon,  // :
  LeftParen,
  RightParen,
  Comma,
  Plus,
  Relation,
  Not,
  And,
  Or,
  True,
  False,
};

// The kind tells which other members count: comparison for a Relation, number for a Number, text
// for a Name (in upper case) or a String (as written).
struct Token {
  TokenKind kind = TokenKind::End;
  int position = 0;  // 0-based offset in the text
  Comparison comparison = Comparison::Exact;
  double number = 0;
  QString text;
};

bool isNameStart(QChar c) {
  return c.isLetter() || c == QLatin1Char('_');
}
bool isNamePart(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_');
}
// ASCII digits only; QChar::isDigit() would also take the digits of other scripts.
bool isDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Recursive descent with one token of lookahead: each parse method starts with token_ on its first
// token and leaves it on the first one it did not use. They return the index of the node built, or
// -1 on failure.
class Parser {
 public:
  explicit Parser(QStringView text, detail::ExpressionTree& tree) : text_(text), tree_(tree) {}

  void run() {
    advance();
    const int root = parseOr();
    // A good index does not prove success: a literal is added even when the scan of the token
    // after it failed, so the error text is what decides.
    if (failed()) return;
    // Text left over is an error: "A B" parses A as a field and then reports "unexpected text at
    // position 3".
    if (token_.kind != TokenKind::End) {
      fail(token_.position, QStringLiteral("unexpected text"));
      return;
    }
    tree_.root = root;
  }

 private:
  bool failed() const { return !tree_.error.isEmpty(); }

  int fail(int position, const QString& message) {
    // Only the first error is kept, as later ones are mostly its consequences. Positions are
    // counted from 0 inside and reported from 1.
    if (!failed()) tree_.error = QStringLiteral("%1 at position %2").arg(message).arg(position + 1);
    return -1;
  }

  // --- scanner ---

  void advance() {
    while (at_ < text_.size() && text_[at_].isSpace()) ++at_;
    // The fresh token has kind End, which is what the parser sees at the end of the text and also
    // after a failed scan.
    token_ = Token();
    token_.position = static_cast<int>(at_);
    if (at_ >= text_.size()) return;
    const QChar c = text_[at_];
    // A dot starts a number only when a digit follows (.5); otherwise it opens a word such as .T.
    // or .AND.
    if (isDigit(c) || (c == QLatin1Char('.') && at_ + 1 < text_.size() && isDigit(text_[at_ + 1]))) {
      scanNumber();
    } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      scanString(c);
    } else if (isNameStart(c)) {
      const auto start = at_;
      while (at_ < text_.size() && isNamePart(text_[at_])) ++at_;
      token_.kind = TokenKind::Name;
      token_.text = text_.mid(start, at_ - start).toString().toUpper();
    } else if (c == QLatin1Char('.')) {
      scanDotWord();
    } else {
      scanSymbol(c);
    }
  }

  void scanNumber() {
    const auto start = at_;
    while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    // The dot belongs to the number only when a digit follows it, so in X=1.AND.Y=2 the number is
    // 1 and .AND. stays whole.
    if (at_ + 1 < text_.size() && text_[at_] == QLatin1Char('.') && isDigit(text_[at_ + 1])) {
      ++at_;
      while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    }
    token_.kind = TokenKind::Number;
    // Neither a sign nor an exponent is part of a number: 1E5 is read as the number 1 followed by
    // the name E5.
    token_.number = text_.mid(start, at_ - start).toString().toDouble();
  }

  // There is no escape: the text ends at the next quote of the same kind, so a quote can only
  // stand in a text enclosed by the other kind.
  void scanString(QChar quote) {
    const auto start = at_ + 1;
    auto end = start;
    while (end < text_.size() && text_[end] != quote) ++end;
    if (end >= text_.size()) {
      fail(token_.position, QStringLiteral("unterminated text"));
      // Jumping to the end makes any further advance() yield End, so the parser's loops stop.
      at_ = text_.size();
      return;
    }
    token_.kind = TokenKind::String;
    token_.text = text_.mid(start, end - start).toString();
    at_ = end + 1;
  }

  // .T. .F. .AND. .OR. .NOT.
  void scanDotWord() {
    const auto start = at_ + 1;
    auto end = start;
    while (end < text_.size() && text_[end].isLetter()) ++end;
    // The word must be letters closed directly by a dot, so blanks inside the dots are refused.
    if (end >= text_.size() || text_[end] != QLatin1Char('.')) {
      fail(token_.position, QStringLiteral("unexpected '.'"));
      at_ = text_.size();
      return;
    }
    const QString word = text_.mid(start, end - start).toString().toUpper();
    static const struct {
      const char* word;
      TokenKind kind;
    } kWords[] = {{"T", TokenKind::True},
                  {"F", TokenKind::False},
                  {"AND", TokenKind::And},
                  {"OR", TokenKind::Or},
                  {"NOT", TokenKind::Not}};
    for (const auto& entry : kWords) {
      if (word == QLatin1String(entry.word)) {
        token_.kind = entry.kind;
        at_ = end + 1;
        return;
      }
    }
    fail(token_.position, QStringLiteral("unknown operator .%1.").arg(word));
    at_ = text_.size();
  }

  void scanSymbol(QChar c) {
    // At the end of the text this is a null character, which matches none of the second characters
    // tested below.
    const QChar next = at_ + 1 < text_.size() ? text_[at_ + 1] : QChar();
    auto take = [this](TokenKind kind, int length) {
      token_.kind = kind;
      at_ += length;
    };
    auto relation = [&](Comparison comparison, int length) {
      token_.comparison = comparison;
      take(TokenKind::Relation, length);
    };
    switch (c.unicode()) {
      case '(':
        return take(TokenKind::LeftParen, 1);
      case ')':
        return take(TokenKind::RightParen, 1);
      case ',':
        return take(TokenKind::Comma, 1);
      case '+':
        return take(TokenKind::Plus, 1);
      case ':':
        return take(TokenKind::Colon, 1);
      case '!':
        return take(TokenKind::Not, 1);
      case '-':
        // A minus is known only as the start of the arrow; there is neither subtraction nor a
        // negative literal.
        if (next == QLatin1Char('>')) return take(TokenKind::Arrow, 2);
        break;
      case '=':
        // "==" and "=" differ only for texts, where "=" lets a longer left side match (see
        // compareTexts).
        return next == QLatin1Char('=') ? relation(Comparison::Exact, 2) : relation(Comparison::Equal, 1);
      case '<':
        return next == QLatin1Char('=') ? relation(Comparison::LessOrEqual, 2)
                                        : relation(Comparison::Less, 1);
      case '>':
        return next == QLatin1Char('=') ? relation(Comparison::GreaterOrEqual, 2)
                                        : relation(Comparison::Greater, 1);
      default:
        break;
    }
    fail(token_.position, QStringLiteral("unexpected character '%1'").arg(c));
    at_ = text_.size();
  }

  // --- grammar, lowest precedence first ---

  int add(Node node) {
    tree_.nodes.push_back(std::move(node));
    return static_cast<int>(tree_.nodes.size()) - 1;
  }

  // A failed operand is passed on as -1 instead of being stored as a child index.
  int binary(Op op, int left, int right, Comparison comparison = Comparison::Exact) {
    if (left < 0 || right < 0) return -1;
    Node node;
    node.op = op;
    node.comparison = comparison;
    node.argumentCount = 2;
    node.arguments = {left, right, -1};
    return add(std::move(node));
  }

  // Operators of one level group from the left: A .OR. B .OR. C becomes (A .OR. B) .OR. C.
  int parseOr() {
    int left = parseAnd();
    while (!failed() && token_.kind == TokenKind::Or) {
      advance();
      left = binary(Op::Or, left, parseAnd());
    }
    return left;
  }

  int parseAnd() {
    int left = parseNot();
    while (!failed() && token_.kind == TokenKind::And) {
      advance();
      left = binary(Op::And, left, parseNot());
    }
    return left;
  }

  // Binds more loosely than a relation, so !A = B means !(A = B). The recursion allows a repeated
  // operator, as in !!A.
  int parseNot() {
    if (token_.kind != TokenKind::Not) return parseRelation();
    advance();
    const int operand = parseNot();
    if (operand < 0) return -1;
    Node node;
    node.op = Op::Not;
    node.argumentCount = 1;
    node.arguments[0] = operand;
    return add(std::move(node));
  }

  // A chain also groups from the left: 1 < 2 < 3 compiles, but evaluation then compares a logical
  // with a number and fails.
  int parseRelation() {
    int left = parseSum();
    while (!failed() && token_.kind == TokenKind::Relation) {
      // Copied first, because advance() replaces token_.
      const Comparison comparison = token_.comparison;
      advance();
      left = binary(Op::Compare, left, parseSum(), comparison);
    }
    return left;
  }

  int parseSum() {
    int left = parsePrimary();
    while (!failed() && token_.kind == TokenKind::Plus) {
      advance();
      left = binary(Op::Plus, left, parsePrimary());
    }
    return left;
  }

  // The caller has already built the value from token_, so moving on here cannot lose it. The node
  // keeps its default operation, Literal.
  int literal(Value value) {
    advance();
    Node node;
    node.literal = std::move(value);
    return add(std::move(node));
  }

  int parsePrimary() {
    if (failed()) return -1;
    switch (token_.kind) {
      case TokenKind::Number:
        return literal(Value(token_.number));
      case TokenKind::String:
        return literal(Value(token_.text));
      case TokenKind::True:
        return literal(Value(true));
      case TokenKind::False:
        return literal(Value(false));
      case TokenKind::LeftParen: {
        // Parentheses leave no node of their own; they only restart the grammar at its lowest
        // level.
        advance();
        const int inner = parseOr();
        if (failed()) return -1;
        if (token_.kind != TokenKind::RightParen)
          return fail(token_.position, QStringLiteral("')' expected"));
        advance();
        return inner;
      }
      case TokenKind::Name:
        return parseName();
      case TokenKind::End:
        return fail(token_.position, QStringLiteral("unexpected end of expression"));
      default:
        return fail(token_.position, QStringLiteral("operand expected"));
    }
  }

  // NAME, _FIELD->NAME, Server:NAME or NAME(arguments)
  int parseName() {
    // A copy, since the name is still needed for the call, the field or an error message after
    // token_ has moved on.
    const Token first = token_;
    advance();
    if (token_.kind == TokenKind::LeftParen) return parseCall(first);
    if (token_.kind == TokenKind::Arrow || token_.kind == TokenKind::Colon) {
      // Each prefix goes with its own separator: _FIELD with the arrow, Server with the colon.
      // Both are dropped, so the node holds the bare field name.
      const bool known = token_.kind == TokenKind::Arrow ? first.text == QLatin1String("_FIELD")
                                                         : first.text == QLatin1String("SERVER");
      if (!known) return fail(first.position, QStringLiteral("unknown alias %1").arg(first.text));
      advance();
      if (token_.kind != TokenKind::Name) return fail(token_.position, QStringLiteral("field name expected"));
      const QString name = token_.text;
      advance();
      return fieldNode(name);
    }
    return fieldNode(first.text);
  }

  // Whether the field exists is not checked here; an unknown one is reported when the expression
  // is evaluated.
  int fieldNode(const QString& upperName) {
    Node node;
    node.op = Op::Field;
    node.name = upperName;
    return add(std::move(node));
  }

  // Entered with token_ on the opening parenthesis; nameToken serves the lookup and the place of
  // argument count errors.
  int parseCall(const Token& nameToken) {
    const FunctionInfo* function = findFunction(nameToken.text);
    if (!function) return fail(nameToken.position, QStringLiteral("unknown function %1").arg(nameToken.text));
    advance();  // past '('
    Node node;
    node.op = function->op;
    if (token_.kind != TokenKind::RightParen) {
      while (true) {
        const int argument = parseOr();
        if (argument < 0) return -1;
        // Tested before the argument is stored, which keeps the write within the node's three
        // slots. RECNO(1) fails here, with a maximum of 0.
        if (node.argumentCount == function->maxArguments) {
          return fail(nameToken.position, QStringLiteral("too many arguments to %1").arg(nameToken.text));
        }
        node.arguments[node.argumentCount++] = argument;
        if (token_.kind != TokenKind::Comma) break;
        advance();
      }
    }
    if (token_.kind != TokenKind::RightParen) return fail(token_.position, QStringLiteral("')' expected"));
    advance();
    if (node.argumentCount < function->minArguments) {
      return fail(nameToken.position, QStringLiteral("too few arguments to %1").arg(nameToken.text));
    }
    return add(std::move(node));
  }

  // Only a view: the caller's text must outlive the parser.
  QStringView text_;
  detail::ExpressionTree& tree_;
  // The first character not yet scanned, just past token_.
  qsizetype at_ = 0;
  Token token_;
};

// ---------------------------------------------------------------------------
// Evaluation

const char* kindName(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::String:
      return "text";
    case Value::Kind::Number:
      return "number";
    case Value::Kind::Date:
      return "date";
    case Value::Kind::Logical:
      return "logical";
  }
  return "value";
}

// Trimming removes blanks alone, while EMPTY() also passes over tabs and line ends
// (allWhitespace).
bool isBlank(QChar c) {
  return c == QLatin1Char(' ');
}

bool allWhitespace(const QString& text) {
  for (const QChar c : text) {
    if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
      return false;
    }
  }
  return true;
}

// The value EMPTY() returns: true for a text of nothing but white space, for zero, for an empty
// date and for .F.
bool isEmptyValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::String:
      return allWhitespace(value.toString());
    case Value::Kind::Number:
      return value.toNumber() == 0.0;
    case Value::Kind::Date:
      return value.toDate().isEmpty();
    case Value::Kind::Logical:
      return !value.toLogical();
  }
  return true;
}

// Length argument as xBase takes it: the integer part (so 10.0 is 10).
int integerArgument(const Value& value) {
  const double number = value.toNumber();
  if (!std::isfinite(number)) return 0;
  // Clamped before the cast, because converting a double outside the range of int is undefined.
  // The fraction is cut towards zero: -2.7 gives -2.
  return static_cast<int>(std::trunc(std::clamp(number, -1e6, 1e6)));
}

// Serves one evaluation. Each method returns false after putting a message in error_, and callers
// return at once, so the message is that of the first failure met.
class Evaluator {
 public:
  Evaluator(const detail::ExpressionTree& tree, const FieldSource& record, QString& error)
      : tree_(tree), record_(record), error_(error) {}

  bool eval(int index, Value& out) {
    const Node& node = tree_.nodes[static_cast<std::size_t>(index)];
    switch (node.op) {
      case Op::Literal:
        out = node.literal;
        return true;
      case Op::Field:
        return field(node, out);
      case Op::RecNo:
        out = Value(static_cast<double>(record_.recordNumber()));
        return true;
      case Op::Not:
        return logicalNot(node, out);
      case Op::And:
      case Op::Or:
        return logicalJoin(node, out);
      case Op::Iif:
        return iif(node, out);
      default:
        break;
    }
    // Reached only by operations that need all their arguments; they are evaluated from left to
    // right. Entries past argumentCount keep the default Value.
    std::array<Value, 3> values;
    for (int i = 0; i < node.argumentCount; ++i) {
      if (!eval(node.arguments[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)]))
        return false;
    }
    return apply(node, values, out);
  }

 private:
  bool fail(const QString& message) {
    error_ = message;
    return false;
  }

  bool typeError(const char* function, const Value& value) {
    return fail(QStringLiteral("%1: argument of the wrong type (%2)")
                    .arg(QLatin1String(function), QLatin1String(kindName(value))));
  }

  bool field(const Node& node, Value& out) {
    std::optional<Value> value;
    // The position is tried first and the name serves when it gives nothing. The name is not
    // compared with the field found at the position, so a bound expression belongs with records of
    // the layout it was bound to.
    if (node.fieldPosition > 0) value = record_.fieldValueAt(node.fieldPosition);
    if (!value) value = record_.fieldValue(node.name);
    if (!value) return fail(QStringLiteral("unknown field %1").arg(node.name));
    out = std::move(*value);
    return true;
  }

  // Evaluates an operand that must be logical; numbers and texts are not converted. The
  // operation's name is used only in the error message.
  bool logical(int index, bool& result, const char* operation) {
    Value value;
    if (!eval(index, value)) return false;
    if (!value.isLogical()) return typeError(operation, value);
    result = value.toLogical();
    return true;
  }

  bool logicalNot(const Node& node, Value& out) {
    bool operand = false;
    if (!logical(node.arguments[0], operand, "!")) return false;
    out = Value(!operand);
    return true;
  }

  // .AND./.OR. evaluate their right side only when it can change the result.
  bool logicalJoin(const Node& node, Value& out) {
    const bool isAnd = node.op == Op::And;
    const char* name = isAnd ? ".AND." : ".OR.";
    bool left = false;
    if (!logical(node.arguments[0], left, name)) return false;
    // The left side settles the result when it is .F. for .AND. or .T. for .OR. The right side's
    // errors then go unnoticed: .F. .AND. 5 gives .F., while .T. .AND. 5 fails.
    if (left != isAnd) {
      out = Value(left);
      return true;
    }
    bool right = false;
    if (!logical(node.arguments[1], right, name)) return false;
    out = Value(right);
    return true;
  }

  // IIF evaluates only the branch it returns.
  bool iif(const Node& node, Value& out) {
    bool condition = false;
    if (!logical(node.arguments[0], condition, "IIF")) return false;
    return eval(node.arguments[condition ? 1 : 2], out);
  }

  // The parser has checked the number of arguments against kFunctions, so the required values are
  // present; their kinds are checked here.
  bool apply(const Node& node, std::array<Value, 3>& values, Value& out) {
    Value& first = values[0];
    switch (node.op) {
      case Op::Plus:
        return plus(first, values[1], out);
      case Op::Compare: {
        const auto result = compareValues(first, values[1], node.comparison);
        if (!result) {
          return fail(QStringLiteral("cannot compare %1 with %2")
                          .arg(QLatin1String(kindName(first)), QLatin1String(kindName(values[1]))));
        }
        out = Value(*result);
        return true;
      }
      case Op::Dtos:
        if (!first.isDate()) return typeError("DTOS", first);
        out = Value(first.toDate().dtos());
        return true;
      case Op::Ctod:
        if (!first.isString()) return typeError("CTOD", first);
        out = Value(ctod(first.toString()));
        return true;
      case Op::Upper:
      case Op::Trim:
      case Op::AllTrim:
        return textFunction(node.op, first, out);
      case Op::Str:
        return str(node, values, out);
      case Op::PadLeft:
      case Op::PadRight:
        return pad(node, values, out);
      case Op::Empty:
        out = Value(isEmptyValue(first));
        return true;
      default:
        return fail(QStringLiteral("internal error: unknown node"));
    }
  }

  // Joins two texts or adds two numbers; a mixture is an error, and so is any sum with a date.
  bool plus(const Value& left, const Value& right, Value& out) {
    if (left.isString() && right.isString()) {
      out = Value(left.toString() + right.toString());
    } else if (left.isNumber() && right.isNumber()) {
      out = Value(left.toNumber() + right.toNumber());
    } else {
      return fail(QStringLiteral("cannot add %1 and %2")
                      .arg(QLatin1String(kindName(left)), QLatin1String(kindName(right))));
    }
    return true;
  }

  bool textFunction(Op op, const Value& value, Value& out) {
    // In the order of the index computed below.
    static constexpr const char* kNames[] = {"UPPER", "TRIM", "ALLTRIM"};
    const int which = op == Op::Upper ? 0 : op == Op::Trim ? 1 : 2;
    if (!value.isString()) return typeError(kNames[which], value);
    const QString text = value.toString();
    out = Value(which == 0 ? text::upper(text) : which == 1 ? text::trimRight(text) : text::trimBoth(text));
    return true;
  }

  bool str(const Node& node, const std::array<Value, 3>& values, Value& out) {
    for (int i = 0; i < node.argumentCount; ++i) {
      if (!values[static_cast<std::size_t>(i)].isNumber())
        return typeError("STR", values[static_cast<std::size_t>(i)]);
    }
    const double number = values[0].toNumber();
    if (node.argumentCount == 1) {
      out = Value(defaultStr(number));
      return true;
    }
    int length = integerArgument(values[1]);
    // A length below 1 falls back to ten places, so STR(5, 0) is as wide as STR(5).
    if (length < 1) length = 10;
    const int decimals = node.argumentCount == 3 ? std::max(0, integerArgument(values[2])) : 0;
    out = Value(text::str(number, length, decimals));
    return true;
  }

  // STR() without a length: ten places for the integer part, and the default
  // two decimals (SET DECIMALS) for a number that has a fraction.
  static QString defaultStr(double number) {
    if (number == std::trunc(number)) return text::str(number, 10, 0);
    // Thirteen is ten places, the point and two decimals: 2.5 becomes "2.50" with nine blanks
    // before it.
    return text::str(number, 13, 2);
  }

  bool pad(const Node& node, const std::array<Value, 3>& values, Value& out) {
    const char* name = node.op == Op::PadLeft ? "PADL" : "PADR";
    QString subject;
    switch (values[0].kind()) {
      case Value::Kind::String:
        subject = values[0].toString();
        break;
      case Value::Kind::Number:
        // The blanks of STR() are removed before padding, so PADL(7, 3, "0") gives "007".
        subject = text::trimBoth(defaultStr(values[0].toNumber()));
        break;
      case Value::Kind::Date:
        subject = dtoc(values[0].toDate());
        break;
      default:
        return typeError(name, values[0]);
    }
    if (!values[1].isNumber()) return typeError(name, values[1]);
    QChar fill = QLatin1Char(' ');
    if (node.argumentCount == 3) {
      if (!values[2].isString()) return typeError(name, values[2]);
      const QString fillText = values[2].toString();
      // Only the first character of the fill text is used; an empty one leaves the blank.
      if (!fillText.isEmpty()) fill = fillText[0];
    }
    const int length = std::max(0, integerArgument(values[1]));
    out = Value(node.op == Op::PadLeft ? text::padLeft(subject, length, fill)
                                       : text::padRight(subject, length, fill));
    return true;
  }

  const detail::ExpressionTree& tree_;
  const FieldSource& record_;
  QString& error_;
};

// Compares by character code, case included, and returns -1, 0 or 1. Without exact, "SMITH"
// against "SM" is 0 but "SM" against "SMITH" is -1, so swapping the sides changes the result. Any
// text on the left equals an empty one on the right.
int compareTexts(const QString& left, const QString& right, bool exact) {
  const qsizetype leftLength = left.size();
  const qsizetype rightLength = right.size();
  const qsizetype common = std::min(leftLength, rightLength);
  const int order = QStringView(left).left(common).compare(QStringView(right).left(common));
  if (order != 0) return order < 0 ? -1 : 1;
  if (leftLength == rightLength) return 0;
  // Equal over the common length: a longer left side still equals the right
  // one unless the comparison is exact.
  if (leftLength > rightLength) return exact ? 1 : 0;
  return -1;
}

// Needs only operator<; two values neither of which is less count as equal.
template <typename T>
int threeWay(const T& left, const T& right) {
  return left < right ? -1 : right < left ? 1 : 0;
}

}  // namespace

std::optional<bool> compareValues(const Value& left, const Value& right, Comparison comparison) {
  // Different kinds have no order, and the caller gets no result rather than false, so that it can
  // report an error.
  if (left.kind() != right.kind()) return std::nullopt;
  int order = 0;
  switch (left.kind()) {
    case Value::Kind::String:
      // Only == is exact: the ordering comparisons take a longer left side as equal too, so
      // "SMITH" > "SM" is false and "SMITH" <= "SM" is true.
      order = compareTexts(left.toString(), right.toString(), comparison == Comparison::Exact);
      break;
    case Value::Kind::Number:
      order = threeWay(left.toNumber(), right.toNumber());
      break;
    case Value::Kind::Date:
      order = threeWay(left.toDate().julian(), right.toDate().julian());
      break;
    case Value::Kind::Logical:
      // .F. comes before .T.
      order = threeWay(left.toLogical(), right.toLogical());
      break;
  }
  switch (comparison) {
    // Both test for 0 here, as their difference was already settled in compareTexts().
    case Comparison::Exact:
    case Comparison::Equal:
      return order == 0;
    case Comparison::Less:
      return order < 0;
    case Comparison::LessOrEqual:
      return order <= 0;
    case Comparison::Greater:
      return order > 0;
    case Comparison::GreaterOrEqual:
      return order >= 0;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Expression

Expression::Expression() {
  // A default expression gets a tree with an error in it, so the accessors can read tree_ without
  // testing for null.
  auto tree = std::make_shared<detail::ExpressionTree>();
  tree->error = QStringLiteral("empty expression");
  tree_ = std::move(tree);
}

// Returns an expression even on failure, to be checked with isValid(). An empty text gives
// "unexpected end of expression at position 1".
Expression Expression::compile(QStringView text) {
  auto tree = std::make_shared<detail::ExpressionTree>();
  tree->text = text.toString();
  Parser(text, *tree).run();
  // Drops the nodes of a half-built tree; the text and the error remain for the caller.
  if (!tree->error.isEmpty()) tree->nodes.clear();
  Expression expression;
  expression.tree_ = std::move(tree);
  return expression;
}

// Builds the single node directly, without the scanner, so the whole name is taken as it is,
// whatever characters it has. It is raised to upper case as the parser would do; a prefix would
// not be removed.
Expression Expression::field(QStringView name) {
  auto tree = std::make_shared<detail::ExpressionTree>();
  tree->text = name.toString();
  Node node;
  node.op = Op::Field;
  node.name = name.toString().toUpper();
  tree->nodes.push_back(std::move(node));
  tree->root = 0;
  Expression expression;
  expression.tree_ = std::move(tree);
  return expression;
}

bool Expression::isValid() const {
  return tree_->error.isEmpty();
}

QString Expression::error() const {
  return tree_->error;
}

QString Expression::text() const {
  return tree_->text;
}

// Saves the lookup by name at each record. An invalid expression is returned as it is, with its
// error.
Expression Expression::bind(const FieldSource& layout) const {
  if (!isValid()) return *this;
  // Works on a copy, so this expression and others that share its tree keep their own positions.
  auto tree = std::make_shared<detail::ExpressionTree>(*tree_);
  for (Node& node : tree->nodes) {
    if (node.op == Op::Field) node.fieldPosition = layout.fieldPosition(node.name);
  }
  Expression bound;
  bound.tree_ = std::move(tree);
  return bound;
}

Evaluation Expression::evaluate(const FieldSource& record) const {
  Evaluation result;
  if (!isValid()) {
    result.error = tree_->error;
    return result;
  }
  // The returned bool can be ignored: whenever it is false, result.error has been set.
  Evaluator(*tree_, record, result.error).eval(tree_->root, result.value);
  if (!result.ok()) result.value = Value();
  return result;
}

// ---------------------------------------------------------------------------
// Text functions

namespace text {

// Changes characters one for one, so the length stays the same. Characters from 0x100 upwards are
// left alone.
QString upper(QStringView value) {
  QString result = value.toString();
  for (QChar& c : result) {
    const char16_t code = c.unicode();
    if (code >= 'a' && code <= 'z') {
      c = QChar(code - ('a' - 'A'));
    } else if (code >= 0x80 && code < 0x100) {
      const QChar capital = c.toUpper();
      // A capital outside Latin-1 is not taken: ÿ, whose capital is U+0178, stays as it is.
      if (capital.unicode() < 0x100) c = capital;
    }
  }
  return result;
}

QString trimRight(QStringView value) {
  qsizetype end = value.size();
  while (end > 0 && isBlank(value[end - 1])) --end;
  return value.left(end).toString();
}

QString trimBoth(QStringView value) {
  qsizetype start = 0;
  while (start < value.size() && isBlank(value[start])) ++start;
  return trimRight(value.mid(start));
}

// A value that is too long loses its end here as well as in padRight(): "ABCD" at length 2 gives
// "AB".
QString padLeft(QStringView value, int length, QChar fill) {
  if (value.size() >= length) return value.left(length).toString();
  QString result(length - value.size(), fill);
  result.append(value);
  return result;
}

QString padRight(QStringView value, int length, QChar fill) {
  if (value.size() >= length) return value.left(length).toString();
  QString result = value.toString();
  result.append(QString(length - value.size(), fill));
  return result;
}

// Right-aligns the number in exactly length characters, or fills them with asterisks when it does
// not fit or is not finite. The sign and the point count towards the length.
QString str(double number, int length, int decimals) {
  if (length < 1) return QString();
  if (!std::isfinite(number)) return QString(length, QLatin1Char('*'));
  decimals = std::max(0, decimals);
  double scaled = number * std::pow(10.0, decimals);
  // A product that is whole already needs no correction. Otherwise 15 digits remove the binary
  // error: 1.005 at two decimals scales to 100.49999999999999, becomes 100.5 and rounds to 101,
  // giving "1.01".
  if (scaled != std::trunc(scaled)) {
    // Round the decimal value as written, not its binary neighbour (2.675 to 2.68).
    scaled = QString::number(scaled, 'g', 15).toDouble();
  }
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
  const double rounded = std::round(scaled);
  QString digits;
  // Below this bound a double holds whole numbers exactly and the cast to long long fits. Larger
  // numbers are formatted directly from the unscaled value.
  if (std::abs(rounded) < 9e15) {
    digits = QString::number(static_cast<long long>(std::abs(rounded)));
    if (decimals > 0) {
      // Zeros are put in front so that a digit stands before the point: 0.05 at two decimals has
      // the digits "5", which become "005" and then "0.05".
      if (digits.size() <= decimals)
        digits = QString(decimals + 1 - digits.size(), QLatin1Char('0')) + digits;
      digits.insert(digits.size() - decimals, QLatin1Char('.'));
    }
  } else {
    digits = QString::number(std::abs(number), 'f', decimals);
  }
  // The sign is that of the rounded value, so -0.001 at two decimals prints as "0.00" without a
  // minus.
  if (rounded < 0) digits.prepend(QLatin1Char('-'));
  if (digits.size() > length) return QString(length, QLatin1Char('*'));
  return padLeft(digits, length);
}

}  // namespace text

}  // namespace xbase
