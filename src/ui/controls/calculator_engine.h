#pragma once

// The pop-up calculator without its dialog: display text, operands, pending
// operator, state, memory and the error flag, and every rule by which a
// button, a key or a change of the display moves them. The dialog
// (POPUPCALC) shows `display` and `memoryText` after each call and puts the
// display's caret where `caret` says.
//
// The number of decimals D it shows with is the program-wide default of
// number-to-text conversion (xbase::RuntimeSettings::decimals): the
// calculator raises and lowers it as it works and never restores it, which
// is the program's convention for that setting.

#include <QString>
#include <QVariant>

namespace ui {

class CalculatorEngine {
 public:
  // Caret position of "at the end of the display".
  static constexpr int caretAtEnd = -1;

  // A reset, then the initial value: a text shows as FMT(NUM(text)), a
  // value of another kind shows "Error"; none (or an empty text) leaves 0.00.
  explicit CalculatorEngine(const QVariant& initialValue = QVariant());

  // --- state, readable and (for tests and the dialog) settable
  QString display;
  int caret = caretAtEnd;
  QString memoryText;
  QString SEXPORT;
  double FFIRSTOPERAND = 0;
  double FSECONDOPERAND = 0;
  double FRESULT = 0;
  QString CPENDINGOP = QStringLiteral("+");
  bool LENTRYSTARTED = false;
  int NSTATE = 1;
  double FMEMORY = 0;
  bool LERROR = false;
  // Counts resets, so the dialog knows when to repaint its background.
  int resets = 0;

  // --- conversions (they move D as the calculator's number format does)
  QString FLOATTOSTRING(double x);
  double STRINGTOFLOAT(const QString& text);
  double MYDIV(double a, double b);

  // --- operations
  void DOOPERATION(const QString& op);
  void AUTOCLEAR();
  void reset();

  // --- buttons
  void digit(QChar c);  // B0 to B9 and BDOT
  void BPLUS() { DOOPERATION(QStringLiteral("+")); }
  void BMINUS() { DOOPERATION(QStringLiteral("-")); }
  void BTIMES() { DOOPERATION(QStringLiteral("*")); }
  void BDIVIDE() { DOOPERATION(QStringLiteral("/")); }
  void BPOWER() { DOOPERATION(QStringLiteral("^")); }
  void BPERCENT() { DOOPERATION(QStringLiteral("%")); }
  void BSQUAREROOT() { DOOPERATION(QStringLiteral("S")); }
  void BINVERT() { DOOPERATION(QStringLiteral("I")); }
  void BEQUALS() { DOOPERATION(QStringLiteral("=")); }
  void BCLEAR() { reset(); }
  void BPLUSMINUS();
  void BCLEARENTRY();
  void BMEMPLUS();
  void BMEMMINUS();
  void BMEMTIMES();
  void BMEMCLEAR();
  void BMEMRECALL();
  // SAVE/EXIT: the display's text as it stands.
  void SAVEEXITBUTTON() { SEXPORT = display; }

  // --- the display
  // A character from the display: marker 1 is an operation (13 is "="),
  // marker 0 an entry key, which starts a new entry when one is due; the
  // display then inserts it itself.
  void displayCharacter(QChar c, int marker);
  // The display's text changed (typed or set) with the caret at `caretPos`:
  // a second point replaces the first, a leading point gets a zero, a
  // leading double zero loses one.
  void EDITCHANGE(const QString& text, int caretPos);

 private:
  void setDisplay(const QString& text);
  void memoryChanged();
  void APPLY();
};

}  // namespace ui
