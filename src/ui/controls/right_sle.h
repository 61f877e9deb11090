#pragma once

// RIGHTSLE1: the edit that takes the clipboard keys into its own hands (cut,
// copy, paste and undo run once, on the key), places the caret by its
// FOCUSSELECT mode when it gets the focus empty, and is read-only while
// disabled. Its field spec picks a mode:
// - a date ("D"): keypad plus and minus step the date by a day, a double
//   click opens the month calendar DLGPECALENDAR beside the edit;
// - a number ("N", or a "99:99" time text): the pocket-calculator entry of
//   ui::NumberEntry, and SHOWCALC opens the pop-up calculator on its value;
// - anything else: the picture edit as it is.
// FILESLE adds the open-file dialog on a double click; PECALENDARSLE is the
// month calendar's year editor.
//
// Qt in place of window messages: one key event stands for key-down and
// character, so the control characters that follow a clipboard key do not
// arise; a refused key beeps (INVALIDACTION).

#include "ui/controls/number_entry.h"
#include "ui/controls/picture_sle.h"

#include "platform/xbase/value.h"

#include <QByteArray>
#include <QRect>
#include <QSize>

namespace ui {

// Where a pop-up goes beside an edit (all in screen pixels): over the edit
// when it would leave the desktop below, at the desktop's bottom when it fits
// neither over nor under, its right side 2 pixels inside the edit's when it
// would leave the desktop on the right, else 2 pixels in from the edit's left.
QPoint popupOrigin(const QRect& edit, const QRect& desktop, const QSize& popup);

}  // namespace ui

class RIGHTSLE1 : public PICTURESLE {
  Q_OBJECT
 public:
  enum class Mode { Text, Date, Number, Time };

  // INIT: the edit's FOCUSSELECT mode is 2.
  explicit RIGHTSLE1(QWidget* parent = nullptr);

  Mode mode() const;

  // FOCUSSELECT: 0 all, 1 up to the trailing blanks, 2 the first edit
  // position, 3 after the last edit position in the text, 4 after the text.
  int FOCUSSELECT = 2;
  bool OBEYFOCUS() const { return obeyFocus_; }
  bool setOBEYFOCUS(bool on) { return obeyFocus_ = on; }
  // Stored negated, as the class always did; no key reads it.
  bool PROCESSENTERKEY() const { return processEnterKey_; }
  bool setPROCESSENTERKEY(bool on) { return processEnterKey_ = !on; }

  void DISABLE();
  void ENABLE();
  // The signal of a refused key: the default beep.
  void INVALIDACTION();

  // --- date mode
  // The edit's method that a double click runs (none found: the edit's own handling).
  QByteArray SYMMETHOD = QByteArrayLiteral("SHOWCALENDAR");
  bool LALIGNCALENDARLEFT = true;
  // 1 Sunday, 2 Monday: from the desktop's locale.
  unsigned FIRSTDAYOFTHEWEEK;
  Q_INVOKABLE void SHOWCALENDAR();
  // Keypad plus or minus on a date: the next or previous day. False when the text is no date.
  bool CALKEYDOWN(bool plus);
  // Moves a pop-up window beside the edit, on the edit's screen.
  void SETORIGIN(QWidget* window) const;

  // --- number and time mode
  QString SETFIELD(const QString& text, int sign);
  // Paste into a number field: false when the clipboard holds no text.
  bool RSLEPASTE();
  void PROCESSNUM(ui::NumberKey key, QChar character = QChar());
  bool replaceAllArmed() const { return numberEntry_.replaceAll; }
  bool negativePending() const { return numberEntry_.negativePending; }
  // Opens the pop-up calculator on the edit's number; SAVE/EXIT writes it back.
  Q_INVOKABLE void SHOWCALC();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool clipboardKey(QKeyEvent* event);
  void numberKey(QKeyEvent* event);
  void dateKey(QKeyEvent* event);
  void numberCut();
  void storeNumberText(const QString& text, int caret);
  ui::NumberField numberField() const;
  bool valueIsEmpty() const;
  void postFocusSelection();

  bool obeyFocus_ = false;
  bool processEnterKey_ = false;
  ui::NumberEntry numberEntry_{ui::NumberField{}};
};

// The path of the attached file: a double click opens the open-file dialog.
class FILESLE : public RIGHTSLE1 {
  Q_OBJECT
 public:
  explicit FILESLE(QWidget* parent = nullptr) : RIGHTSLE1(parent) {}

  // The dialog's file filter and its description; none: "*.*", "All FIles".
  QString XFILTER;
  QString XFILTERDESC;

  // The dialog proposes the edit's text; a chosen file becomes the text.
  void SHOWFILEDIALOG();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The month calendar's year editor: a RIGHTSLE1 that the calendar sets up.
class PECALENDARSLE : public RIGHTSLE1 {
  Q_OBJECT
 public:
  explicit PECALENDARSLE(QWidget* parent = nullptr) : RIGHTSLE1(parent) {}
};
