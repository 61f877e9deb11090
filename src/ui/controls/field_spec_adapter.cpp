/*
 * Lets the framework validate a control through a data-layer field spec. DataFieldSpec::VALID
 * wraps control and window in a BoundControl for one call; the check reads the value from it and
 * reports its error text through the bridge to the window.
 */
#include "ui/controls/field_spec_adapter.h"

#include "ui/framework/control_additions.h"

#include <QLineEdit>

namespace ui {

namespace {

// The control a check sees, reporting into the window that validates it.
class BoundControl : public data::ValidatedControl {
 public:
  // A control that is itself a data::ValidatedControl answers for its own value and text; for
  // others own_ is null and the framework's reading is used.
  BoundControl(QWidget* control, ValidationOwner& window)
      : control_(control), own_(dynamic_cast<data::ValidatedControl*>(control)), bridge_(&window) {}

  QVariant VALUE() const override { return own_ ? own_->VALUE() : ui::VALUE(control_); }
  QString TEXTVALUE() const override {
    if (own_) return own_->TEXTVALUE();
    if (auto* edit = qobject_cast<QLineEdit*>(control_)) return edit->text();
    return ui::VALUE(control_).toString();
  }
  data::ValidationOwner* owner() const override { return &bridge_; }

 private:
  QWidget* control_;
  data::ValidatedControl* own_;
  // Mutable because owner() is const but hands out a pointer through which the error text is set.
  mutable ValidationOwnerBridge bridge_;
};

}  // namespace

bool DataFieldSpec::hasVALID() const {
  return dynamic_cast<data::MYFIELDSPEC*>(fieldSpec_.get()) != nullptr;
}

bool DataFieldSpec::VALID(QWidget* control, ValidationOwner& owner) {
  auto* checking = dynamic_cast<data::MYFIELDSPEC*>(fieldSpec_.get());
  if (!checking) return true;
  return checking->VALID(BoundControl(control, owner));
}

QString DataFieldSpec::STATUS() const {
  return fieldSpec_ && fieldSpec_->STATUS() ? fieldSpec_->STATUS()->caption : QString();
}

void attachFieldSpec(QWidget* control, std::shared_ptr<data::FieldSpec> fieldSpec) {
  setFIELDSPEC(control, fieldSpec ? std::make_shared<DataFieldSpec>(std::move(fieldSpec)) : nullptr);
}

data::FieldSpec* attachedFieldSpec(const QWidget* control) {
  auto* adapter = dynamic_cast<DataFieldSpec*>(FIELDSPEC(control));
  return adapter ? adapter->fieldSpec().get() : nullptr;
}

}  // namespace ui
