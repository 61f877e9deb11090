#pragma once

// SLE_BUTTON: an edit with a square ACTIONBITMAPBUTTON glued to one side;
// the button runs an action on the edit when it is released. SLE_CAL is the
// date edit whose button drops a month calendar (WDROPDOWNCALENDAR) down
// beside it; a double click enters today's date.
//
// Both are made like a resource edit: with their owner window and the
// rectangle the dialog template gives; the edit gives up a square of its
// height to the button. Names held as symbols in the system (the button's
// ACTION, OWNERMETHOD) are invokable methods found through the meta-object; a
// name not found does nothing. The dialog id is the widget property
// "dialogId", which the window sets.

#include "ui/controls/picture_sle.h"
#include "ui/framework/dynamic_layout.h"

#include "platform/xbase/value.h"

#include <QCalendarWidget>
#include <QPointer>
#include <QPushButton>

#include <functional>

// The id of a control made at run time beside a resource control: its
// dialog id plus 2032, or 0 when it has none.
int CREATECONTROLID(const QWidget* control);

// A push button that calls a named method of its associated control when it
// is released, and repeats that call while held when ROLLING is set.
class ACTIONBITMAPBUTTON : public QPushButton {
  Q_OBJECT
 public:
  explicit ACTIONBITMAPBUTTON(QWidget* owner);

  QWidget* ASSOCIATEDCONTROL() const { return associated_; }
  void setASSOCIATEDCONTROL(QWidget* control) { associated_ = control; }
  QByteArray ACTION() const { return action_; }
  void setACTION(const QByteArray& method) { action_ = method; }
  bool ROLLING() const { return autoRepeat(); }
  void setROLLING(bool on) { setAutoRepeat(on); }
  double ROLLINGDELAY() const { return rollingDelay_; }
  void setROLLINGDELAY(double seconds);

  // Focus to the associated control, then its method named by ACTION.
  void DOACTION();

 private:
  QPointer<QWidget> associated_;
  QByteArray action_ = QByteArrayLiteral("ACTIONBUTTON");
  double rollingDelay_ = 0.5;
};

class SLE_BUTTON : public PICTURESLE {
  Q_OBJECT
 public:
  // INIT: geometry as the dialog template gives it; the button left or right.
  SLE_BUTTON(QWidget* owner, const QRect& geometry, bool buttonLeft = false, bool showButton = true);
  ~SLE_BUTTON() override;

  ACTIONBITMAPBUTTON* BUTTON() const { return button_; }
  bool buttonLeft() const { return buttonLeft_; }

  // READONLY assign: the button is disabled while the edit is read-only.
  bool setREADONLY(bool readOnly);
  void setIMAGE(const QIcon& image);
  // ORIGIN assign: edit and button move together, the button keeping its side.
  void setORIGIN(const QPoint& origin);

  // The default action's callable (evaluated with the edit).
  using Action = std::function<void(SLE_BUTTON*)>;
  const Action& ACTION() const { return action_; }
  void setACTION(Action action) { action_ = std::move(action); }
  void SETACTIONBLOCK(Action action) { action_ = std::move(action); }
  // A text is never compiled into code: ignored.
  void SETACTIONBLOCK(const QString&) {}

  // The owner window's method the button calls instead (empty: the default action).
  QByteArray ownerMethodName() const { return ownerMethod_; }
  QByteArray setOWNERMETHOD(const QByteArray& method);
  Q_INVOKABLE void OWNERMETHOD();
  // The default action: ACTION with the edit, else a box with the edit's text.
  Q_INVOKABLE virtual void ACTIONBUTTON();

  // The alignment registers the button with the owner window as well.
  void setDYNALIGNMENT(ui::DynAlignment alignment);

  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  QPointer<ACTIONBITMAPBUTTON> button_;
  bool buttonLeft_;
  Action action_;
  QByteArray ownerMethod_;
};

// The month calendar inside the drop-down window, in Italian whatever the
// system's language: month and day names, the week from Monday.
class MYMONTHCALENDAR : public QCalendarWidget {
  Q_OBJECT
 public:
  explicit MYMONTHCALENDAR(QWidget* parent = nullptr);
};

class SLE_CAL;

// The drop-down window of one SLE_CAL: the edit follows the calendar's
// selection while it is open; a pick keeps it, anything else (Escape, a
// click outside, the focus leaving) restores the date the edit had.
class WDROPDOWNCALENDAR : public QWidget {
  Q_OBJECT
 public:
  WDROPDOWNCALENDAR(QWidget* owner, SLE_CAL* edit);

  xbase::Date VALUE() const { return value_; }
  MYMONTHCALENDAR* MONTHCALENDAR() const { return calendar_; }
  void CANCELCHANGES();

 protected:
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void selectionChanged();
  void picked();

  QPointer<SLE_CAL> edit_;
  MYMONTHCALENDAR* calendar_;
  xbase::Date value_;
  bool done_ = false;
};

class SLE_CAL : public SLE_BUTTON {
  Q_OBJECT
 public:
  SLE_CAL(QWidget* owner, const QRect& geometry, bool buttonLeft = false, bool showButton = true);

  xbase::Date date() const;
  // The edit's value and text become the date (the empty date: blanks).
  void setDate(xbase::Date date);

  // Drops the calendar down beside the edit.
  Q_INVOKABLE void ACTIONBUTTON() override;
  WDROPDOWNCALENDAR* dropDown() const { return dropDown_; }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPointer<WDROPDOWNCALENDAR> dropDown_;
};
