/*
 * Filters the calculator display's key presses, looking its owner up along the parent widgets at
 * each key rather than storing it. The owner hears of a key first; then the line edit handles it
 * or it is swallowed.
 */
#include "ui/controls/small_edits.h"

#include <QKeyEvent>

CHAR80::CHAR80()
    : data::FieldSpec(QStringLiteral("CHAR80"), data::HyperLabel{QStringLiteral("CHAR80"), {}, {}, {}, 0},
                      xbase::FieldType::Character, 80, 0) {}

ui::CalculatorDisplayOwner* CALCSINGLELINEEDIT::displayOwner() const {
  for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
    if (auto* owner = dynamic_cast<ui::CalculatorDisplayOwner*>(widget)) return owner;
  return nullptr;
}

void CALCSINGLELINEEDIT::COMMAND(int code) {
  if (code != 27) return;
  if (auto* owner = displayOwner()) owner->displayCancel();
}

void CALCSINGLELINEEDIT::keyPressEvent(QKeyEvent* event) {
  auto* owner = displayOwner();
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // The line edit does not get Enter, so it emits no returnPressed for it.
    if (owner) owner->displayCharacter(QChar(13), 1);
    return event->accept();
  }
  if (key == Qt::Key_Escape) {
    COMMAND(27);
    return QLineEdit::keyPressEvent(event);
  }
  // Shortcuts (copy, paste, select all) are the edit's own: pasted text is not filtered.
  const QString typed = event->text();
  // Arrow keys carry no text and go to the line edit here too.
  if (typed.size() != 1 || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    return QLineEdit::keyPressEvent(event);
  const QChar c = typed[0];
  if (QStringLiteral("\b0123456789.").contains(c)) {
    if (owner) owner->displayCharacter(c, 0);
    return QLineEdit::keyPressEvent(event);
  }
  // Operators reach the owner but not the text; other characters are simply dropped.
  if (QStringLiteral("cC+*-/=").contains(c) && owner) owner->displayCharacter(c, 1);
  event->accept();
}
