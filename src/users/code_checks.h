#pragma once

// The checks that keep user and user-group codes unique, and the existence
// test behind them: a fresh object of a table class named by text, filtered
// on one field with a bound value, so whatever was typed (an apostrophe
// too) is compared as it is and never read as part of an expression.

#include "data/myfieldspec.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace users {

// The records (visible: deleted ones hidden) of the class's table whose
// field equals `value` exactly; nullopt when the class is unknown or its
// table cannot be opened.
std::optional<std::vector<std::uint32_t>> recordsHolding(const QString& className, const QString& fieldName,
                                                         const QString& value);

// The generic existence test: true when no record holds the value. A table
// that cannot be read answers false (as if the value were there), so a new
// code is never stored unchecked.
bool noRecordHolds(const QString& className, const QString& fieldName, const QString& value);

// The after-write check of a new code: true when a record other than
// `ownRecord` holds the value (another station stored the same new code
// between the check and the write). An unreadable table answers false.
bool anotherRecordHolds(const QString& className, const QString& fieldName, const QString& value,
                        std::uint32_t ownRecord);

}  // namespace users

// True when the users (user groups) table holds the code padded or cut to 3.
bool LOOKUPUTENTEPRESENTE(const QString& code);
bool LOOKUPGRUPPOUTENTEPRESENTE(const QString& code);

// The field checks of the code edits of new records: "Attenzione " /
// "Codice utente presente!" ("Codice gruppo utente presente!").
std::optional<data::HyperLabel> VALIDUTENTEPRESENTE(const data::CheckInput& input,
                                                    const data::CheckArguments& = {});
std::optional<data::HyperLabel> VALIDGRUPPIUTENTEPRESENTE(const data::CheckInput& input,
                                                          const data::CheckArguments& = {});
