/*
 * Fills a combo box with {text, value} pairs, the value kept as each entry's item data, so that
 * setting and reading a choice both go by value.
 */
#include "ui/controls/choice_lists.h"

#include <QCollator>
#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>

namespace ui {

void fillChoices(QComboBox* list, const data::ListChoices& choices, ChoiceOrder order) {
  // Clearing and refilling move the current index by themselves; with signals blocked, the list's
  // listeners don't take that for a choice.
  const QSignalBlocker quiet(list);
  list->clear();
  data::ListChoices ordered = choices;
  if (order == ChoiceOrder::ByText) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const data::ListChoice& a, const data::ListChoice& b) {
                       const bool blankA = a.text.trimmed().isEmpty(), blankB = b.text.trimmed().isEmpty();
                       if (blankA != blankB) return blankA;
                       return collator.compare(a.text, b.text) < 0;
                     });
  }
  for (const data::ListChoice& choice : ordered) list->addItem(choice.text, choice.value);
}

QVariant chosenValue(const QComboBox* list) {
  const int current = list->currentIndex();
  // In an editable list the index can stay on an entry while other text is typed, so it counts
  // only if the two texts still agree.
  if (!list->isEditable() || (current >= 0 && list->itemText(current) == list->currentText()))
    return list->currentData();
  const int typed = list->findText(list->currentText(), Qt::MatchFixedString);
  return typed < 0 ? QVariant() : list->itemData(typed);
}

void chooseValue(QComboBox* list, const QVariant& value) {
  const int index = list->findData(value);
  list->setCurrentIndex(index < 0 ? 0 : index);
}

}  // namespace ui
