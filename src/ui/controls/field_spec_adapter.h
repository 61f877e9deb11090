#pragma once

// The one place where the table classes' field specs (data::FieldSpec, the
// checking data::MYFIELDSPEC) meet the window framework's validation: a
// control's data field spec is attached through this adapter, so the
// framework's ISRECORDVALID runs a MYFIELDSPEC's checks with the control as
// data::ValidatedControl and the window as the owner of the error text.

#include "data/myfieldspec.h"
#include "ui/framework/data_window_validation.h"

#include <memory>

class QWidget;

namespace ui {

class DataFieldSpec : public FieldSpec {
 public:
  explicit DataFieldSpec(std::shared_ptr<data::FieldSpec> fieldSpec) : fieldSpec_(std::move(fieldSpec)) {}

  const std::shared_ptr<data::FieldSpec>& fieldSpec() const { return fieldSpec_; }
  // Only a checking field spec validates; a plain one counts as none.
  bool hasVALID() const override;
  bool VALID(QWidget* control, ValidationOwner& owner) override;
  QString STATUS() const override;

 private:
  std::shared_ptr<data::FieldSpec> fieldSpec_;
};

// A data::ValidationOwner that hands the error text to a framework window.
class ValidationOwnerBridge : public data::ValidationOwner {
 public:
  explicit ValidationOwnerBridge(ui::ValidationOwner* window = nullptr) : window(window) {}
  void setERRORTEXT(const QString& text) override {
    if (window) window->setERRORTEXT(text);
  }
  ui::ValidationOwner* window;
};

// Attaches a data field spec (or none) to any control with ui::setFIELDSPEC.
void attachFieldSpec(QWidget* control, std::shared_ptr<data::FieldSpec> fieldSpec);
// The data field spec attached that way, or null.
data::FieldSpec* attachedFieldSpec(const QWidget* control);

}  // namespace ui
