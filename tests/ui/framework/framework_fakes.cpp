/*
 * Checks that a control's value is not blank once trimmed, and reports through the owner's error
 * or warning text.
 */
#include "framework_fakes.h"

#include "ui/framework/control_additions.h"

namespace fakes {

bool NotEmptySpec::VALID(QWidget* control, ui::ValidationOwner& owner) {
  if (ui::VALUE(control).toString().trimmed().isEmpty()) {
    owner.setERRORTEXT(label_ + QStringLiteral(" obbligatorio"));
    return false;
  }
  if (!warning.isEmpty()) owner.setWARNINGTEXT(warning);
  return true;
}

}  // namespace fakes
