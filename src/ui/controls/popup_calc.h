#pragma once

// POPUPCALC: the modal dialog "Calculator" over ui::CalculatorEngine. Its
// buttons call the engine's operation of their name, its display
// (CALCSINGLELINEEDIT) hands operator keys to the engine and lets entry keys
// in; "SAVE/EXIT" hands the display's text back in SEXPORT, "QUIT", Escape
// and the close box hand back nothing.

#include "ui/controls/calculator_engine.h"
#include "ui/controls/small_edits.h"

#include <QDialog>
#include <QHash>

class QLabel;
class QPushButton;

class POPUPCALC : public QDialog, public ui::CalculatorDisplayOwner {
  Q_OBJECT
 public:
  // The initial value is a text (a number as the edit shows it); a value of
  // another kind opens on "Error".
  POPUPCALC(QWidget* owner, const QVariant& initialValue);

  QString SEXPORT() const { return engine_.SEXPORT; }
  const ui::CalculatorEngine& engine() const { return engine_; }
  CALCSINGLELINEEDIT* display() const { return display_; }
  QLabel* memoryText() const { return memoryText_; }
  // The button with the given control name (B7, BPLUS, SAVEEXITBUTTON...).
  QPushButton* button(const QString& name) const { return buttons_.value(name); }

  // ui::CalculatorDisplayOwner
  void displayCharacter(QChar character, int marker) override;
  void displayCancel() override { reject(); }

 private:
  void buildControls();
  void addButton(const QString& name, const QString& caption, const QRect& units, bool flat, bool calcFont,
                 std::function<void()> action);
  // Shows what the engine holds and gives the display the focus.
  void refresh();
  void displayEdited(const QString& text);

  ui::CalculatorEngine engine_;
  CALCSINGLELINEEDIT* display_ = nullptr;
  QLabel* memoryText_ = nullptr;
  QHash<QString, QPushButton*> buttons_;
  int resetsShown_ = -1;
};
