#include "users/code_checks.h"

#include "data/dbutenti.h"
#include "data/field_checks.h"
#include "data/tableclass.h"
#include "platform/xbase/expression.h"

#include <algorithm>

namespace users {

std::optional<std::vector<std::uint32_t>> recordsHolding(const QString& className, const QString& fieldName,
                                                         const QString& value) {
  auto table = data::TableClass::create(className);
  if (!table || !table->USED()) return std::nullopt;
  table->setFilter(xbase::Condition::fieldEquals(fieldName, xbase::Value(value)));
  std::vector<std::uint32_t> records;
  bool readable = table->goTop().ok();
  while (readable && !table->eof()) {
    records.push_back(table->recNo());
    readable = table->skip(1).ok();
  }
  (void)table->close();
  if (!readable) return std::nullopt;
  return records;
}

bool noRecordHolds(const QString& className, const QString& fieldName, const QString& value) {
  const auto records = recordsHolding(className, fieldName, value);
  return records && records->empty();
}

bool anotherRecordHolds(const QString& className, const QString& fieldName, const QString& value,
                        std::uint32_t ownRecord) {
  const auto records = recordsHolding(className, fieldName, value);
  return records && std::any_of(records->begin(), records->end(),
                                [ownRecord](std::uint32_t record) { return record != ownRecord; });
}

}  // namespace users

namespace {

std::optional<data::HyperLabel> presentError(const QString& text) {
  return data::HyperLabel{QStringLiteral("ERROR"), QStringLiteral("Attenzione "), text, {}, 0};
}

}  // namespace

bool LOOKUPUTENTEPRESENTE(const QString& code) {
  return !users::noRecordHolds(QStringLiteral("DBUtenti"), QStringLiteral("CODICE"), data::code3(code));
}

bool LOOKUPGRUPPOUTENTEPRESENTE(const QString& code) {
  return !users::noRecordHolds(QStringLiteral("DBGruppiUtenti"), QStringLiteral("CODICE"), data::code3(code));
}

std::optional<data::HyperLabel> VALIDUTENTEPRESENTE(const data::CheckInput& input,
                                                    const data::CheckArguments&) {
  if (!LOOKUPUTENTEPRESENTE(data::checkedText(input))) return std::nullopt;
  return presentError(QStringLiteral("Codice utente presente!"));
}

std::optional<data::HyperLabel> VALIDGRUPPIUTENTEPRESENTE(const data::CheckInput& input,
                                                          const data::CheckArguments&) {
  if (!LOOKUPGRUPPOUTENTEPRESENTE(data::checkedText(input))) return std::nullopt;
  return presentError(QStringLiteral("Codice gruppo utente presente!"));
}
