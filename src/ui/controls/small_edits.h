#pragma once

// The small edit classes: CHAR80, the field spec of an 80-character text
// field (no picture, no checks), and CALCSINGLELINEEDIT, the display of the
// pop-up calculator, which lets only digits, backspace and the decimal point
// in and tells its owner of every key of interest before the display shows it.

#include "data/fieldspec.h"

#include <QLineEdit>

namespace ui {

// What the calculator takes from its display: a character with its marker
// (1 an operator key, Enter as character 13; 0 an entry key) and the cancel
// command. The owner is the first such window up the display's parent chain.
class CalculatorDisplayOwner {
 public:
  virtual ~CalculatorDisplayOwner() = default;
  virtual void displayCharacter(QChar character, int marker) = 0;
  virtual void displayCancel() = 0;
};

}  // namespace ui

class CHAR80 : public data::FieldSpec {
 public:
  CHAR80();
};

class CALCSINGLELINEEDIT : public QLineEdit {
  Q_OBJECT
 public:
  explicit CALCSINGLELINEEDIT(QWidget* parent = nullptr) : QLineEdit(parent) {}

  // The command with code 27 reaching the display: the owner cancels.
  void COMMAND(int code);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ui::CalculatorDisplayOwner* displayOwner() const;
};
