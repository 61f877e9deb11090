#pragma once

// Drop-down lists of {text, value} choices: filled, set to a value and read
// back as a value, never as the text shown.

#include "data/category_lists.h"

#include <QVariant>

class QComboBox;

namespace ui {

// How a drop-down list orders its choices: as given, or by their text as a
// sorted list keeps it (letter case aside, the blank choice first).
enum class ChoiceOrder { AsGiven, ByText };
// Fills a drop-down list with {text, value} choices.
void fillChoices(QComboBox* list, const data::ListChoices& choices, ChoiceOrder order = ChoiceOrder::AsGiven);
// Chooses the entry of a value; the first when none has it.
void chooseValue(QComboBox* list, const QVariant& value);
// The value of the entry the list shows. In an editable list that is the
// entry whose text was typed (letter case aside); text naming no entry
// gives an invalid value.
QVariant chosenValue(const QComboBox* list);

}  // namespace ui
