/*
 * Checks a form's controls against their field specs and shows the outcome as colour, message and
 * focus. ISCONTROLVALID does the checking and leaves the reason in CERRORTEXT; each call clears
 * that text first, so an error must be reported before the next control is checked.
 * RefreshTriggers serves the user's events: it refreshes derived texts for changed controls named
 * in ATRIGREFTEXT and can validate a control that loses focus.
 */
#include "ui/framework/data_window_validation.h"

#include "ui/framework/control_additions.h"
#include "ui/framework/main_window_services.h"

#include <QWidget>

namespace ui {

bool takesPartInValidation(const QWidget* control) {
  const auto* fieldSpec = FIELDSPEC(control);
  return fieldSpec && fieldSpec->hasVALID();
}

bool FormValidation::ISCONTROLVALID(QWidget* control) {
  CERRORTEXT.clear();
  if (!takesPartInValidation(control)) return true;
  auto* fieldSpec = FIELDSPEC(control);
  // VALID sets the error text itself through the owner. The block runs only once VALID has passed,
  // and its message comes from STATUS.
  bool valid = fieldSpec->VALID(control, *this);
  if (valid) {
    if (const auto block = fieldSpec->VALIDATION()) {
      valid = block(VALUE(control));
      if (!valid) CERRORTEXT = fieldSpec->STATUS();
    }
  }
  return valid;
}

bool FormValidation::CONTROLVALIDATION(QWidget* control) {
  if (!takesPartInValidation(control)) return true;
  // ISRECORDVALID and CANSAVEDATA also run VALID but show no warnings, so one left over from them
  // is dropped before this control is checked.
  CWARNINGTEXT.clear();
  if (ISCONTROLVALID(control)) {
    setBACKGROUND(control, normalBrush());
    withdrawError(control);
    if (!CWARNINGTEXT.isEmpty()) {
      ALERTMESSAGE(QStringLiteral("Warning: ") + CWARNINGTEXT, 3);
      CWARNINGTEXT.clear();
    }
  } else {
    setBACKGROUND(control, invalidBrush());
    reportError(control);
  }
  return true;
}

bool FormValidation::ISRECORDVALID() {
  CERRORTEXT.clear();
  QWidget* firstInvalid = nullptr;
  for (auto* control : CONTROLS()) {
    if (!takesPartInValidation(control)) continue;
    if (ISCONTROLVALID(control)) {
      setBACKGROUND(control, normalBrush());
      continue;
    }
    setBACKGROUND(control, invalidBrush());
    // With A valid and B and C failing, B and C both get the invalid brush, but only B is reported
    // and focused.
    if (!firstInvalid) {
      reportError(control);
      firstInvalid = control;
    }
  }
  if (firstInvalid)
    firstInvalid->setFocus();
  else
    withdrawError(nullptr);
  return !firstInvalid;
}

void FormValidation::reportError(const QWidget* control) {
  const QString text = QStringLiteral("Error: ") + CERRORTEXT;
  errorControl_ = control;
  if (!error_.show(text, 3)) ALERTMESSAGE(text, 3);  // the box of an application without status bar
}

void FormValidation::withdrawError(const QWidget* control) {
  // An error reported for another control stays. Once the reported control is destroyed,
  // errorControl_ is null and matches no live control, so it takes a null argument to withdraw the
  // note.
  if (control && control != errorControl_) return;
  error_.withdraw();
}

bool FormValidation::CANSAVEDATA() {
  // Stops at the first failure, so ERRORTEXT still holds that control's message when this returns
  // false.
  for (auto* control : CONTROLS())
    if (!ISCONTROLVALID(control)) return false;
  return true;
}

void FormValidation::CLEANDIRTYCONTROLS() {
  for (auto* control : CONTROLS())
    if (takesPartInValidation(control)) setBACKGROUND(control, normalBrush());
  withdrawError(nullptr);
}

void FormValidation::INFOMESSAGE(const QString& text) {
  MYINFOMESSAGE(text);
}

void FormValidation::ALERTMESSAGE(const QString& text, int kind) {
  auto* services = mainWindowServices();
  if (services && services->hasStatusBar())
    services->STATUSMESSAGE(text, kind);
  else
    V4WARNINGBOX(text, QStringLiteral("Validation problem!"));
}

}  // namespace ui

namespace ui {

bool RefreshTriggers::isChangedTrigger(const QWidget* control) const {
  return control && ATRIGREFTEXT.contains(NAMESYM(control)) && VALUECHANGED(control);
}

void RefreshTriggers::refreshAfterChoice(QWidget* control) {
  if (!isChangedTrigger(control)) return;
  REFRESHTEXT(control);
  // Cleared after the hook, which can still read the mark; without it, the focus loss that follows
  // does not refresh again.
  setVALUECHANGED(control, false);
}

void RefreshTriggers::refreshOnFocusLoss(QWidget* control) {
  if (isChangedTrigger(control)) REFRESHTEXT();
}

void RefreshTriggers::validateOnFocusLoss(FormValidation& form, QWidget* control) {
  if (LVALIDATIONON) form.CONTROLVALIDATION(control);
}

}  // namespace ui
