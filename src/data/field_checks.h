#pragma once

// The field checks the record windows attach to their code edits (through
// MYFIELDSPEC::APPENDVALIDATION): a value that must be given, and the codes
// that must not be in use yet in the subjects register or under a category.
// Each answers nothing when the value is acceptable, else an error label
// named "ERROR" whose caption and description make the message. The
// presence checks open their own instance of the table class in the data
// folder and close it again.

#include "data/myfieldspec.h"

namespace data {

// The value a check judges, as the text it stands for (a control's value or
// the bare value).
QString checkedText(const CheckInput& input);
// The control's text for messages (the bare value without a control).
QString shownText(const CheckInput& input);

// NOTEMPTY: the value is empty (blanks only, 0, the empty date, false):
// "Data error " / "Inserire valore".
std::optional<HyperLabel> NOTEMPTY(const CheckInput& input, const CheckArguments& = {});

// SOGGETTOESISTE: a new subject code: empty or already in the register:
// "Attenzione" / "Codice presente" (the same text for both). A register
// whose index cannot be read passes the code: that index refuses the save,
// which names it, and no code it could not look up is called present.
std::optional<HyperLabel> SOGGETTOESISTE(const CheckInput& input, const CheckArguments& = {});

// GRUPPOPRESENTE, GRUPPOPRESENTE1, GRUPPOPRESENTE2: the category code (padded
// to 3) is in use at its level under the same parent codes (3 characters for
// a group, 6 for a subgroup): "Errore di inserimento" / "Codice presente: "
// and the control's text.
std::optional<HyperLabel> GRUPPOPRESENTE(const CheckInput& input, const CheckArguments& = {});
std::optional<HyperLabel> GRUPPOPRESENTE1(const QString& parentCode, const CheckInput& input);
std::optional<HyperLabel> GRUPPOPRESENTE2(const QString& parentCodes, const CheckInput& input);

// The checks above with their parent codes fixed, for APPENDVALIDATION.
Check GRUPPOPRESENTE1(const QString& parentCode);
Check GRUPPOPRESENTE2(const QString& parentCodes);

// True when the subject code (padded to 6) is in the register; also when
// the register cannot be read, so a new code is never stored unchecked.
// `unreadableIndex`, when given, tells whether the register's index could
// not be read (every write of the register is refused then).
bool subjectCodeTaken(const QString& code, bool* unreadableIndex = nullptr);
// True when the joined key (parent codes and code, each padded to 3) names a
// row at the level (1, 2, 3); also when the table cannot be read.
bool categoryKeyTaken(int level, const QString& key);
// The joined key of a category code under its parent codes.
QString categoryKey(const QString& parentCodes, const QString& code);

}  // namespace data
