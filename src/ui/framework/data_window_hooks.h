#pragma once

// The user's changes to a form's controls, turned into the handlers the data
// windows and data dialogs define: edit changes, button presses and clicks,
// list selections, focus changes and the mouse entering a control. The hub
// finds the form's controls itself and marks their VALUECHANGED on every
// user change; the form's own loading of values can be kept out of it.

#include <QObject>
#include <QPointer>
#include <QSet>

class QWidget;

namespace ui {

class ControlEventTarget {
 public:
  virtual ~ControlEventTarget() = default;
  // The text of an edit (or the value of a spin or date edit) changed.
  virtual void controlEdited(QWidget* control) {}
  // A button is pressed: runs before any handler of its click.
  virtual void controlPressed(QWidget* control) {}
  virtual void controlClicked(QWidget* control) {}
  // The user chose an entry of a combo box.
  virtual void controlSelected(QWidget* control) {}
  virtual void controlFocusChanged(QWidget* control, bool gotFocus) {}
  // The mouse pointer came over a control.
  virtual void controlEntered(QWidget* control) {}
};

class ControlEventHub : public QObject {
  Q_OBJECT
 public:
  ControlEventHub(QWidget* root, ControlEventTarget* target);

  // Connects every control of the form that is not connected yet; the hub
  // does it when a control is polished, forms call it before they rely on it.
  void hookControls();

  // While a suspension is open, value changes that the program makes itself
  // (spin boxes, text edits, which have no user-only signal) are not reported.
  class Suspension {
   public:
    explicit Suspension(ControlEventHub& hub) : hub_(&hub) { ++hub_->suspended_; }
    ~Suspension() {
      if (hub_) --hub_->suspended_;
    }
    Suspension(const Suspension&) = delete;
    Suspension& operator=(const Suspension&) = delete;

   private:
    QPointer<ControlEventHub> hub_;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void hook(QWidget* control);
  void edited(QWidget* control, bool fromProgram);

  QWidget* root_;
  ControlEventTarget* target_;
  QSet<QWidget*> hooked_;
  int suspended_ = 0;
};

}  // namespace ui
