#pragma once

// V4_EXTDATADIALOG: a modal data dialog with the validation of the data
// windows (coloured controls, "Error: " texts, record validation that focuses
// the first failing control), their refresh triggers, and validation of a
// control when it loses the focus while LVALIDATIONON is set.

#include "ui/framework/data_window_hooks.h"
#include "ui/framework/data_window_validation.h"

#include <QDialog>

class V4_EXTDATADIALOG : public QDialog,
                         public ui::FormValidation,
                         public ui::RefreshTriggers,
                         public ui::ControlEventTarget {
  Q_OBJECT
 public:
  explicit V4_EXTDATADIALOG(QWidget* owner = nullptr);
  ~V4_EXTDATADIALOG() override;

  QList<QWidget*> CONTROLS() const override;

  void EDITFOCUSCHANGE(QWidget* control, bool gotFocus);
  void BUTTONCLICK(QWidget* control);
  void LISTBOXSELECT(QWidget* control);

  void hookControls() { hub_->hookControls(); }

 protected:
  void controlClicked(QWidget* control) override { BUTTONCLICK(control); }
  void controlSelected(QWidget* control) override { LISTBOXSELECT(control); }
  void controlFocusChanged(QWidget* control, bool gotFocus) override { EDITFOCUSCHANGE(control, gotFocus); }

 private:
  ui::ControlEventHub* hub_;
};
