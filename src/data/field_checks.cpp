/*
 * Checks entered values before they are saved: a check answers nullopt when the value passes, or a
 * label with the error to show. The checks for codes already in use build a key at the width of
 * the table's index and seek it on a table object of their own. If that seek cannot be carried out
 * the code counts as taken, so doubt leads to a refusal.
 */
#include "data/field_checks.h"

#include "data/tableclass.h"
#include "platform/texts/texts.h"
#include "platform/xbase/expression.h"

#include <QDate>

namespace data {

namespace {

HyperLabel error(const QString& caption, const QString& description) {
  return HyperLabel{QStringLiteral("ERROR"), caption, description, {}, 0};
}

// Zero and false count as empty, so NOTEMPTY refuses a number field holding 0. Types not listed
// are judged by their text, blanks aside.
bool isEmptyValue(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return !value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
      return value.toDouble() == 0;
    case QMetaType::QDate:
      return !value.toDate().isValid();
    default:
      return xbase::text::trimBoth(value.toString()).isEmpty();
  }
}

// Seeks the key on a fresh instance of the class; a table that cannot be
// opened or read counts as holding the key. `unreadableIndex`, when given,
// tells whether that was for an index that cannot be read, which refuses
// every write of the table, naming it.
template <typename Class>
bool keyPresent(const QString& key, bool* unreadableIndex = nullptr) {
  // An instance of its own leaves the record position of the caller's tables where it was.
  auto table = TableClass::make<Class>();
  if (unreadableIndex) *unreadableIndex = false;
  if (!table->USED()) return true;
  const auto found = table->seek(xbase::Value(key));
  const bool present = !found.ok() || found.value();
  // Asked before the table is closed, while its orders still belong to an open table.
  if (unreadableIndex) *unreadableIndex = !found.ok() && !table->orders().unreadableBags().isEmpty();
  (void)table->close();
  return present;
}

}  // namespace

QString checkedText(const CheckInput& input) {
  return input.value.toString();
}

QString shownText(const CheckInput& input) {
  return input.control ? input.control->TEXTVALUE() : input.value.toString();
}

std::optional<HyperLabel> NOTEMPTY(const CheckInput& input, const CheckArguments&) {
  if (!isEmptyValue(input.value)) return std::nullopt;
  return error(QStringLiteral("Data error "), texts::text(1292));
}

std::optional<HyperLabel> SOGGETTOESISTE(const CheckInput& input, const CheckArguments&) {
  const QString code = checkedText(input);
  bool unreadableIndex = false;
  // Passes a code that is filled in and not yet taken. An unreadable index also passes, although
  // the seek answered "taken": the write itself will be refused and will name the index, where
  // this message would wrongly blame the code.
  if (!isEmptyValue(input.value) && (!subjectCodeTaken(code, &unreadableIndex) || unreadableIndex))
    return std::nullopt;
  return error(texts::text(1024), texts::text(1185));
}

bool subjectCodeTaken(const QString& code, bool* unreadableIndex) {
  return keyPresent<DBSOGGETTI>(xbase::text::padRight(code, 6), unreadableIndex);
}

QString categoryKey(const QString& parentCodes, const QString& code) {
  // The parents' codes must arrive already padded: under parent "A", code "B" gives "A  B  ". With
  // "A" unpadded the key would be "AB  " and match nothing intended.
  return parentCodes + xbase::text::padRight(code, 3);
}

bool categoryKeyTaken(int level, const QString& key) {
  switch (level) {
    case 1:
      return keyPresent<DBGRUPPI>(key);
    case 2:
      return keyPresent<DBGRUPPI1>(key);
    // Any level other than 1 or 2 is looked up in the third table.
    default:
      return keyPresent<DBGRUPPI2>(key);
  }
}

namespace {

std::optional<HyperLabel> presence(int level, const QString& parentCodes, const CheckInput& input) {
  if (!categoryKeyTaken(level, categoryKey(parentCodes, checkedText(input)))) return std::nullopt;
  // The message quotes the text as the control shows it, while the seek used the value itself.
  return error(QStringLiteral("Errore di inserimento"),
               QStringLiteral("Codice presente: ") + shownText(input));
}

}  // namespace

std::optional<HyperLabel> GRUPPOPRESENTE(const CheckInput& input, const CheckArguments&) {
  return presence(1, QString(), input);
}

std::optional<HyperLabel> GRUPPOPRESENTE1(const QString& parentCode, const CheckInput& input) {
  return presence(2, xbase::text::padRight(parentCode, 3), input);
}

std::optional<HyperLabel> GRUPPOPRESENTE2(const QString& parentCodes, const CheckInput& input) {
  // Two parent codes of 3 characters each make 6, and the code's own 3 bring the key to 9.
  return presence(3, xbase::text::padRight(parentCodes, 6), input);
}

Check GRUPPOPRESENTE1(const QString& parentCode) {
  // The parent code is copied when the check is made; if the parent changes afterwards, a new
  // check is needed.
  return [parentCode](const CheckInput& input, const CheckArguments&) {
    return GRUPPOPRESENTE1(parentCode, input);
  };
}

Check GRUPPOPRESENTE2(const QString& parentCodes) {
  return [parentCodes](const CheckInput& input, const CheckArguments&) {
    return GRUPPOPRESENTE2(parentCodes, input);
  };
}

}  // namespace data
