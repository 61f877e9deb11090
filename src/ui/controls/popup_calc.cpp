/*
 * Builds the calculator dialog and keeps it in step with its engine, which holds the display text,
 * caret and memory text. Button clicks and characters passed on by the display change the engine
 * first, and refresh() then copies its state into the widgets. Text edited directly in the display
 * goes to the engine too, and is written back only where the engine disagrees. The controls must
 * exist before the first refresh().
 */
#include "ui/controls/popup_calc.h"

#include "ui/framework/dialog_units.h"
#include "ui/images/pictures.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

QFont calculatorFont(const QString& family, bool bold) {
  QFont font(family, 10);
  font.setBold(bold);
  return font;
}

}  // namespace

POPUPCALC::POPUPCALC(QWidget* owner, const QVariant& initialValue) : QDialog(owner), engine_(initialValue) {
  setWindowTitle(QStringLiteral("Calculator"));
  setWindowIcon(POPUPCALCICO());
  setModal(true);
  setAutoFillBackground(true);
  QPalette look = palette();
  look.setColor(QPalette::Window, QColor(181, 181, 106));
  setPalette(look);
  buildControls();
  refresh();
}

void POPUPCALC::buildControls() {
  // Only the size of the converted rectangle is used; its position is dropped. All units are
  // scaled by the dialog's own font, so that font has to be settled before the controls are laid
  // out.
  setFixedSize(ui::dialogUnitsToPixels(font(), QRect(58, 38, 139, 201)).size());
  display_ = new CALCSINGLELINEEDIT(this);
  display_->setObjectName(QStringLiteral("DISPLAYZ"));
  display_->setGeometry(ui::dialogUnitsToPixels(font(), QRect(6, 6, 127, 18)));
  display_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  display_->setFont(calculatorFont(QStringLiteral("MS Sans Serif"), false));
  // textEdited fires for the user's edits but not for setText, so refresh() cannot loop back into
  // displayEdited().
  connect(display_, &QLineEdit::textEdited, this, &POPUPCALC::displayEdited);

  // The layout's text; the reset that follows the layout empties it.
  memoryText_ = new QLabel(QStringLiteral("Memory Contents"), this);
  memoryText_->setObjectName(QStringLiteral("MEMTEXT"));
  memoryText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  memoryText_->setGeometry(ui::dialogUnitsToPixels(font(), QRect(40, 28, 94, 11)));

  auto& e = engine_;
  // The engine operation runs before accept(), so that the engine has done its part by the time
  // the dialog closes and its caller reads SEXPORT().
  addButton(QStringLiteral("SAVEEXITBUTTON"), QStringLiteral("SAVE/EXIT"), {80, 177, 53, 18}, false, false,
            [this] {
              engine_.SAVEEXITBUTTON();
              accept();
            });
  addButton(QStringLiteral("QUITBUTTON"), QStringLiteral("QUIT"), {6, 177, 54, 18}, false, false,
            [this] { reject(); });
  struct Digit {
    char c;
    QRect at;
  };
  const Digit digits[] = {
      {'7', {6, 80, 20, 18}},   {'8', {33, 80, 20, 18}},  {'9', {60, 80, 20, 18}},  {'4', {6, 104, 20, 19}},
      {'5', {33, 104, 20, 19}}, {'6', {59, 104, 20, 19}}, {'1', {6, 129, 20, 18}},  {'2', {33, 129, 20, 18}},
      {'3', {60, 129, 20, 18}}, {'0', {6, 153, 47, 19}},  {'.', {60, 153, 20, 19}},
  };
  for (const Digit& d : digits) {
    const QChar c = QLatin1Char(d.c);
    const QString name = d.c == '.' ? QStringLiteral("BDOT") : QStringLiteral("B") + c;
    // The engine is captured by reference, which holds because it is a member of the dialog that
    // owns the buttons; the character is copied because the loop variable is gone by the time of a
    // click. The "." key goes through digit() as well.
    addButton(name, QString(c), d.at, true, true, [&e, c] { e.digit(c); });
  }
  struct Operation {
    const char* name;
    const char* caption;
    QRect at;
    void (ui::CalculatorEngine::*method)();
  };
  using E = ui::CalculatorEngine;
  const Operation operations[] = {
      {"BPOWER", "^", {6, 61, 20, 12}, &E::BPOWER},
      {"BPERCENT", "%", {33, 61, 20, 12}, &E::BPERCENT},
      {"BPLUSMINUS", "+/-", {60, 61, 20, 12}, &E::BPLUSMINUS},
      {"BSQUAREROOT", "Sq", {86, 61, 20, 12}, &E::BSQUAREROOT},
      {"BINVERT", "1/x", {113, 61, 20, 12}, &E::BINVERT},
      {"BTIMES", "x", {86, 80, 20, 18}, &E::BTIMES},
      {"BDIVIDE", "/", {86, 104, 20, 19}, &E::BDIVIDE},
      {"BMINUS", "-", {86, 129, 20, 18}, &E::BMINUS},
      {"BPLUS", "+", {86, 153, 20, 19}, &E::BPLUS},
      {"BMEMRECALL", "MR", {6, 43, 20, 12}, &E::BMEMRECALL},
      {"BMEMPLUS", "M+", {33, 43, 20, 12}, &E::BMEMPLUS},
      {"BMEMMINUS", "M-", {60, 43, 20, 12}, &E::BMEMMINUS},
      {"BMEMTIMES", "Mx", {86, 43, 20, 12}, &E::BMEMTIMES},
      {"BMEMCLEAR", "MC", {113, 43, 20, 12}, &E::BMEMCLEAR},
      {"BCLEARENTRY", "CE", {113, 80, 20, 18}, &E::BCLEARENTRY},
      {"BCLEAR", "C", {113, 104, 20, 19}, &E::BCLEAR},
      {"BEQUALS", "=", {113, 129, 20, 43}, &E::BEQUALS},
  };
  for (const Operation& op : operations) {
    // Copied out of the local table, which no longer exists when the button is clicked.
    auto method = op.method;
    addButton(QString::fromLatin1(op.name), QString::fromLatin1(op.caption), op.at, false, true,
              [&e, method] { (e.*method)(); });
  }
}

void POPUPCALC::addButton(const QString& name, const QString& caption, const QRect& units, bool flat,
                          bool calcFont, std::function<void()> action) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(name);
  button->setGeometry(ui::dialogUnitsToPixels(font(), units));
  button->setFlat(flat);
  // Enter belongs to the display ("="), never to a default button.
  button->setAutoDefault(false);
  if (calcFont) button->setFont(calculatorFont(QStringLiteral("Times New Roman"), true));
  // Every button refreshes after its action, so the actions themselves need not touch the widgets.
  // This includes the two that close the dialog.
  connect(button, &QPushButton::clicked, this, [this, action] {
    action();
    refresh();
  });
  buttons_.insert(name, button);
}

void POPUPCALC::refresh() {
  // Rewriting equal text is avoided because setText moves the cursor and clears the edit's undo
  // history. The blocker keeps the edit's own change signals quiet while the engine's text is put
  // in.
  if (display_->text() != engine_.display) {
    const QSignalBlocker blocker(display_);
    display_->setText(engine_.display);
  }
  memoryText_->setText(engine_.memoryText);
  // The colour is set once per change of the engine's reset count. The shown count starts at -1,
  // so a count of 0 already differs at the refresh in the constructor, and the colour set there
  // gives way to this one.
  if (resetsShown_ != engine_.resets) {
    resetsShown_ = engine_.resets;
    QPalette look = palette();
    look.setColor(QPalette::Window, QColor(190, 220, 190));
    setPalette(look);
  }
  // Focus first: gaining it may select the text, and the caret must end where the engine says.
  display_->setFocus(Qt::OtherFocusReason);
  const int length = static_cast<int>(display_->text().size());
  // caretAtEnd is a marker, not a position. Any other caret is limited to the text: caret 5 over
  // "12" lands at 2.
  display_->setCursorPosition(
      engine_.caret == ui::CalculatorEngine::caretAtEnd ? length : std::min(engine_.caret, length));
}

void POPUPCALC::displayCharacter(QChar character, int marker) {
  engine_.displayCharacter(character, marker);
  refresh();
}

void POPUPCALC::displayEdited(const QString& text) {
  engine_.EDITCHANGE(text, display_->cursorPosition());
  // Ordinary typing that the engine accepts unchanged skips the refresh, leaving the edit's cursor
  // and undo history alone. A differing text or caret means the engine has corrected the entry,
  // and its version is shown.
  if (display_->text() != engine_.display || engine_.caret != display_->cursorPosition()) refresh();
}
