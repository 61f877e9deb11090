#include "ui/framework/dynamic_layout.h"

namespace ui {

QList<DynAxis> registrationsOf(DynAlignment alignment) {
  switch (alignment) {
    case DynAlignment::X:
      return {DynAxis::X};
    case DynAlignment::Y:
      return {DynAxis::Y};
    case DynAlignment::X_AND_Y:
      return {DynAxis::X, DynAxis::Y};
    case DynAlignment::X_AND_HEIGHT:
      return {DynAxis::X, DynAxis::HEIGHT};
    case DynAlignment::Y_AND_WIDTH:
      return {DynAxis::Y, DynAxis::WIDTH};
    case DynAlignment::WIDTH:
      return {DynAxis::WIDTH};
    case DynAlignment::HEIGHT:
      return {DynAxis::HEIGHT};
    case DynAlignment::WIDTH_AND_HEIGHT:
      return {DynAxis::WIDTH, DynAxis::HEIGHT};
  }
  return {};
}

void DYNALIGNMENT(QWidget* control, DynAlignment alignment) {
  for (auto* ancestor = control->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    if (auto* owner = dynamic_cast<DynamicLayoutOwner*>(ancestor)) {
      for (auto axis : registrationsOf(alignment)) owner->REGISTERDYNCONTROL(control, axis);
      return;
    }
  }
}

void SETDYNXPOS(QWidget* control, int change) {
  control->move(control->x() + change, control->y());
}
void SETDYNYPOS(QWidget* control, int change) {
  control->move(control->x(), control->y() + change);
}
void SETDYNWIDTH(QWidget* control, int change) {
  control->resize(control->width() + change, control->height());
}
void SETDYNHEIGHT(QWidget* control, int change) {
  control->resize(control->width(), control->height() + change);
}

void DynamicLayout::start(const QSize& reference) {
  entries_.clear();
  reference_ = reference;
  open_ = true;
}

void DynamicLayout::add(QWidget* control, DynAxis axis) {
  if (open_) entries_.append({control, axis});
}

void DynamicLayout::run(const QSize& newSize, int margin, bool minimized) {
  if (!reference_ || !open_ || minimized) return;
  const int widthChange = newSize.width() - reference_->width() - margin;
  const int heightChange = newSize.height() - reference_->height();
  reference_ = QSize(newSize.width() - margin, newSize.height());
  for (const auto& entry : entries_) {
    if (!entry.control) continue;
    switch (entry.axis) {
      case DynAxis::X:
        SETDYNXPOS(entry.control, widthChange);
        break;
      case DynAxis::Y:
        SETDYNYPOS(entry.control, heightChange);
        break;
      case DynAxis::WIDTH:
        SETDYNWIDTH(entry.control, widthChange);
        break;
      case DynAxis::HEIGHT:
        SETDYNHEIGHT(entry.control, heightChange);
        break;
    }
  }
}

void DynamicLayout::close() {
  entries_.clear();
  open_ = false;
}

}  // namespace ui
