#include "ui/framework/edit_owner.h"

#include <QWidget>

namespace ui {

EditOwner* findEditOwner(const QWidget* control) {
  for (QWidget* widget = control ? control->parentWidget() : nullptr; widget; widget = widget->parentWidget())
    if (auto* owner = dynamic_cast<EditOwner*>(widget)) return owner;
  return nullptr;
}

}  // namespace ui
