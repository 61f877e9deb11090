#pragma once

// Validation of a form's controls against their field specs, shared by the
// data windows and the data dialogs: a failing control gets the invalid-field
// brush and an "Error: " text goes to the status bar (or a warning box when
// the application has none); a record validation also focuses the first
// failing control.

#include "ui/framework/main_window_services.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QWidget;

namespace ui {

// The window a field spec reports to (ERRORTEXT / the warning text).
class ValidationOwner {
 public:
  virtual ~ValidationOwner() = default;
  virtual QString ERRORTEXT() const = 0;
  virtual QString setERRORTEXT(const QString& text) = 0;
  virtual void setWARNINGTEXT(const QString& text) = 0;
};

// A control's field spec. Only field specs that validate (the program's checking
// field spec) take part; a plain field spec of a table class answers false to
// hasVALID and is treated as no field spec at all.
class FieldSpec {
 public:
  virtual ~FieldSpec() = default;
  virtual bool hasVALID() const { return false; }
  // Runs the field spec's checks on the control; at the first failing check it
  // assigns the owner's ERRORTEXT and answers false. Shows nothing itself.
  virtual bool VALID(QWidget* control, ValidationOwner& owner) { return true; }
  // The library field spec's own validation block (may be empty) and the label of
  // its last failed check.
  virtual std::function<bool(const QVariant&)> VALIDATION() const { return {}; }
  virtual QString STATUS() const { return {}; }
};

// A control whose field spec validates.
bool takesPartInValidation(const QWidget* control);

// The validation operations of a form; the form supplies its controls.
class FormValidation : public ValidationOwner {
 public:
  QString ERRORTEXT() const override { return CERRORTEXT; }
  QString setERRORTEXT(const QString& text) override { return CERRORTEXT = text; }
  void setWARNINGTEXT(const QString& text) override { CWARNINGTEXT = text; }

  // The form's controls in creation order.
  virtual QList<QWidget*> CONTROLS() const = 0;

  // One control, no colouring or reporting.
  bool ISCONTROLVALID(QWidget* control);
  // One control, coloured; error or warning reported (the error it had
  // reported goes from the status bar once it is valid). Always true.
  bool CONTROLVALIDATION(QWidget* control);
  // Every control coloured, the first error reported and focused; with
  // every control valid, the error reported before goes from the status bar.
  bool ISRECORDVALID();
  // True when every control is valid; colours and reports nothing.
  bool CANSAVEDATA();
  // The normal brush for every validated control; the error reported goes
  // from the status bar with the colour that marked it.
  void CLEANDIRTYCONTROLS();

  // Status-bar text (kind 3) when there is a status bar, else nothing.
  void INFOMESSAGE(const QString& text);
  // Status-bar text, or a "Validation problem!" warning box without a status bar.
  void ALERTMESSAGE(const QString& text, int kind);

 protected:
  QString CERRORTEXT;
  QString CWARNINGTEXT;

 private:
  void reportError(const QWidget* control);
  // The status bar's error text goes when `control` (any, when null) had it
  // put there, and the bar still shows it. The form's going takes it too.
  void withdrawError(const QWidget* control);
  StatusNote error_;
  QPointer<const QWidget> errorControl_;  // whose error the note tells; null once that control is gone
};

}  // namespace ui

namespace ui {

// The refresh triggers of the edit windows and data dialogs: a change of a
// control named in ATRIGREFTEXT calls REFRESHTEXT, where a form brings the
// texts derived from that control up to date.
class RefreshTriggers {
 public:
  virtual ~RefreshTriggers() = default;

  // REFRESHTEXT(control): the hook; the control is absent on focus loss.
  virtual void REFRESHTEXT(QWidget* control = nullptr) {}

  QStringList ATRIGREFTEXT;  // control names (NAMESYM)
  bool LVALIDATIONON = false;

 protected:
  // Last step of a click or a selection: REFRESHTEXT(control) and the change mark cleared.
  void refreshAfterChoice(QWidget* control);
  // First step of a focus loss: REFRESHTEXT() without argument, the mark kept.
  void refreshOnFocusLoss(QWidget* control);
  // Last step of a focus loss: the control validated when LVALIDATIONON.
  void validateOnFocusLoss(FormValidation& form, QWidget* control);

 private:
  bool isChangedTrigger(const QWidget* control) const;
};

}  // namespace ui
