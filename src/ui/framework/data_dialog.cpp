#include "ui/framework/data_dialog.h"

#include "ui/framework/control_additions.h"
#include "ui/framework/tooltips.h"

V4_EXTDATADIALOG::V4_EXTDATADIALOG(QWidget* owner)
    : QDialog(owner), hub_(new ui::ControlEventHub(this, this)) {
  setModal(true);
  setProperty(ui::kApplicationWindowProperty, true);
  ui::installTooltipHandler();
}

V4_EXTDATADIALOG::~V4_EXTDATADIALOG() {
  // The base destructor still moves the focus out of the controls: their
  // events must not validate a dialog that is half gone.
  delete hub_;
}

QList<QWidget*> V4_EXTDATADIALOG::CONTROLS() const {
  return ui::formControls(this);
}

void V4_EXTDATADIALOG::EDITFOCUSCHANGE(QWidget* control, bool gotFocus) {
  if (gotFocus) return;
  refreshOnFocusLoss(control);
  validateOnFocusLoss(*this, control);
}

void V4_EXTDATADIALOG::BUTTONCLICK(QWidget* control) {
  refreshAfterChoice(control);
}

void V4_EXTDATADIALOG::LISTBOXSELECT(QWidget* control) {
  refreshAfterChoice(control);
}
