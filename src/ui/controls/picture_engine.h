#pragma once

// The editing engine of the picture edit, without a widget: the picture and
// its template, the fixed-width buffer with one character per template
// position, the caret, and every rule by which a typed, pasted or deleted
// character changes them. The widget (PICTURESLE) copies the caret and
// selection in, calls one operation and shows what comes out: the buffer
// (when written), the caret, and the number of refusals (each one a beep).
//
// Positions are 1-based; caret p stands before the p-th character. Reading a
// position outside the buffer or template gives "no character" (a null
// QChar), which no template letter accepts, so no loop runs past the end.

#include "ui/controls/text_to_value.h"

#include <QChar>
#include <QString>

#include <array>

namespace ui {

// A selection as the edit reports it: 0-based start, end one past the last.
struct EditSelection {
  int start = 0;
  int end = 0;
  bool isEmpty() const { return start == end; }
};

// The keys the engine handles on key-down; everything else is Other.
enum class EditKey { Left, Right, Home, End, Delete, Backspace, Escape, Other };

// The first position from which a number's buffer holds a significant
// character: not blank, at a template letter or the ".".
int FIRSTSIGNIFICANTPOS(const QString& buffer, const QString& templ);

class PictureEngine {
 public:
  // Separators as the runtime has them now.
  PictureEngine();

  // --- picture and type
  QString PICTURE() const { return picture_; }
  // Sets the function flags (never clears one), the template and, for
  // numbers, LINTEGER; a date takes the runtime's date format as template.
  void setPICTURE(const QString& picture);
  QChar TYPE() const { return type_; }
  void setTYPE(QChar letter) { type_ = letter.toUpper(); }
  // The picture a field spec gives: "C" X per character, "D" "@D", "L" "L",
  // "N" # per digit with the "." before the decimals; other types none.
  static QString derivedPicture(QChar type, int length, int decimals);
  bool functionFlag(QChar letter) const;
  bool hasTemplate() const { return !CTEMPLATE.isEmpty(); }

  bool LINTEGER = true;
  QString CTEMPLATE;
  QString CBUFFER;
  QChar WDECSEP;
  QChar WTHOUSEP;

  // --- positions
  int ITEMPLLEN() const { return static_cast<int>(CTEMPLATE.size()); }
  bool ISEDITPOS(int n) const;
  int NEXTEDITPOS(int n) const;
  int NEXTEDITPOS() const { return NEXTEDITPOS(caret + 1); }
  int PREVEDITPOS(int n) const;
  int PREVEDITPOS() const { return PREVEDITPOS(caret - 1); }
  int DECIMALPOS() const;
  // Where typing continues after the entered text: the first edit position
  // after the last one that holds a character (past the end when full).
  int entryEnd() const;
  bool MATCHESTEMPLCHAR(QChar c, QChar letter, bool ignoreBlank = false) const;
  bool ISVALIDCHAR(QChar c, int n, bool ignoreBlank) const;

  // --- edit state the widget keeps in step
  int caret = 1;
  EditSelection selection;
  // The base edit's overwrite mode 0, 1 or 2 and the keyboard's Insert toggle.
  int OVERWRITE = 1;
  bool insertOn = false;
  bool overwriteState() const { return OVERWRITE == 2 || (OVERWRITE == 1 && !insertOn); }
  bool MODIFIED = false;
  // Refusals so far (each one a beep).
  int refusals = 0;
  // True once since the buffer was last written out (UPDATEEDITOWNER).
  bool takeWritten();

  // --- typing and deletion
  bool PROCESSCHAR(QChar c);
  void INSERTCHAR(QChar c, int n);
  void INSERTCHAR(QChar c = QLatin1Char(' ')) { INSERTCHAR(c, caret); }
  void PUTCHAR(QChar c, int n);
  void DELETECHAR(int n);
  void DELETECHAR() { DELETECHAR(caret); }
  void DELETESELECTION(int first, int afterLast);
  void UPDATEEDITOWNER();
  void INVALIDACTION() { ++refusals; }

  // --- keys: key-down answers whether the key was consumed; a character
  // answers false only for the keys the base edit keeps (none but those
  // the widget passes on before asking).
  bool KEYDOWN(EditKey key);
  bool CHARACTER(QChar c);

  // --- clipboard and undo
  // The selected part of the buffer, deleted; empty when nothing is selected.
  QString CUT();
  // Feeds a clipboard text through the typing rules.
  void PASTE(const QString& text);
  // Back to the buffer before the last change (again: forward).
  bool UNDO();

  // --- value side
  // The text of no value: blanks at edit positions, separators for numbers.
  QString EMPTYVALUE() const;
  // Shows a value (or none) in the buffer; forgets the undo step. A value
  // given sets the type letter to its own.
  void USUALVALUE(const OptionalValue& value);

 private:
  QChar bufferAt(int n) const;
  QChar templateAt(int n) const;
  // The first "9", else the first "#"; 0 when neither.
  int firstDigitPos() const;
  bool blankAt(int n) const;
  void caretCorrectionAfterDelete();
  void deleteSelectionIfAny();
  // Runs a change and keeps the buffer before it as the undo step.
  template <typename Change>
  void recordingUndo(Change change);

  QString picture_;
  QChar type_ = QLatin1Char('C');
  std::array<bool, 10> functionFlags_{};
  bool written_ = false;
  QString undoBuffer_;
  bool hasUndo_ = false;
};

}  // namespace ui
