/*
 * Turns the Qt signals and events of a form's controls into calls on one ControlEventTarget. The
 * constructor only starts watching the root; controls are connected later, when a child is
 * polished, when the root is shown or when hookControls is called. Signals carry edits, clicks and
 * selections, with VALUECHANGED set before the target runs, while the event filter carries focus
 * changes and mouse entry.
 */
#include "ui/framework/data_window_hooks.h"

#include "ui/framework/control_additions.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

namespace ui {

ControlEventHub::ControlEventHub(QWidget* root, ControlEventTarget* target)
    : QObject(root), root_(root), target_(target) {
  root_->installEventFilter(this);
}

void ControlEventHub::hookControls() {
  for (auto* control : formControls(root_))
    if (!hooked_.contains(control)) hook(control);
}

// A true fromProgram means the signal also fires when code sets the value, not that code did so
// this time. While a Suspension is open such a change is dropped whole, its mark included; typing
// in a line edit passes false and still gets through.
void ControlEventHub::edited(QWidget* control, bool fromProgram) {
  if (fromProgram && suspended_ > 0) return;
  setVALUECHANGED(control, true);
  target_->controlEdited(control);
}

void ControlEventHub::hook(QWidget* control) {
  hooked_.insert(control);
  // The address is forgotten with the control, otherwise a later control allocated at the same
  // address would count as hooked and stay unconnected.
  connect(control, &QObject::destroyed, this, [this, control] { hooked_.remove(control); });
  control->installEventFilter(this);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    connect(edit, &QLineEdit::textEdited, this, [this, control] { edited(control, false); });
  } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
    connect(text, &QTextEdit::textChanged, this, [this, control] { edited(control, true); });
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    connect(plain, &QPlainTextEdit::textChanged, this, [this, control] { edited(control, true); });
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    connect(spin, &QSpinBox::valueChanged, this, [this, control] { edited(control, true); });
  } else if (auto* real = qobject_cast<QDoubleSpinBox*>(control)) {
    connect(real, &QDoubleSpinBox::valueChanged, this, [this, control] { edited(control, true); });
  } else if (auto* date = qobject_cast<QDateTimeEdit*>(control)) {
    connect(date, &QDateTimeEdit::dateTimeChanged, this, [this, control] { edited(control, true); });
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    connect(button, &QAbstractButton::pressed, this, [this, control] { target_->controlPressed(control); });
    connect(button, &QAbstractButton::clicked, this, [this, control, button] {
      if (button->isCheckable()) setVALUECHANGED(control, true);
      target_->controlClicked(control);
    });
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    connect(combo, &QComboBox::activated, this, [this, control] {
      // activated fires on a user's choice even if the entry stays the same, so the mark means
      // chosen, not necessarily different.
      setVALUECHANGED(control, true);
      target_->controlSelected(control);
    });
    if (auto* comboEdit = combo->lineEdit())
      connect(comboEdit, &QLineEdit::textEdited, this, [this, control] { edited(control, false); });
  }
}

bool ControlEventHub::eventFilter(QObject* watched, QEvent* event) {
  if (watched == root_) {
    // ChildPolished tells of the root's direct children; Show also catches controls nested deeper.
    // Repeated scans connect nothing twice, because hookControls skips what is in hooked_.
    if (event->type() == QEvent::ChildPolished || event->type() == QEvent::Show) hookControls();
    return false;
  }
  auto* control = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::FocusIn:
      target_->controlFocusChanged(control, true);
      break;
    case QEvent::FocusOut:
      target_->controlFocusChanged(control, false);
      break;
    case QEvent::Enter:
      target_->controlEntered(control);
      break;
    default:
      break;
  }
  return false;
}

}  // namespace ui
