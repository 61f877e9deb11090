#pragma once

// The colours and images of the program's controls. A control may carry a
// text colour and a background brush of its own; what it then paints with
// follows one rule for buttons and fixed texts, and another for scroll bars
// and sliders, so that the themed look survives where the control has
// nothing of its own. Buttons show their image centred and give back the
// image they were given.

#include <QBrush>
#include <QColor>
#include <QIcon>

#include <optional>

class QAbstractButton;
class QWidget;

namespace ui {

// The class library's numbered colours, as windows name them ("text colour
// 4"): the sixteen colours of the system palette in their order, 0 black,
// 1 dark red, 2 dark green, 3 dark yellow, 4 dark blue, 5 dark magenta,
// 6 dark cyan, 7 light grey, 8 grey, 9 red ... 15 white. Any other number
// gives black.
QColor libraryColour(int number);

// What a control was given.
struct ControlColors {
  std::optional<QColor> textColor;
  // Qt::NoBrush stands for a hollow brush.
  std::optional<QBrush> background;
};

// What the control paints with: nothing of its own (the style's defaults),
// or its text colour on a brush, or on a transparent background.
struct ColorAnswer {
  bool useDefaults = true;
  QColor textColor;
  std::optional<QBrush> brush;
  bool transparent = false;

  bool operator==(const ColorAnswer&) const = default;
};

// TEXTCONTROL:__SETCOLORS2, the answer of buttons and fixed texts.
ColorAnswer SETCOLORS2(const ControlColors& colors, bool themed);
// The answer of scroll bars and sliders: themed without a brush of their
// own they leave the painting to the style.
ColorAnswer SCROLLBARCOLORS(const ControlColors& colors, bool themed);

// Gives the control its colours (palette and background filling) by the
// rule of its kind; themed when visual styles are in force.
void applyControlColors(QWidget* control, const ControlColors& colors);

// IMAGE:ASSIGN of push buttons, check boxes and radio buttons: the image is
// shown centred at its own size; IMAGE:ACCESS gives back the same image.
void SETBUTTONIMAGE(QAbstractButton* button, const QIcon& image);
QIcon BUTTONIMAGE(const QAbstractButton* button);

// ICON:SIZE: the largest size the icon has, 0 by 0 for an empty icon.
QSize ICONSIZE(const QIcon& icon);

}  // namespace ui
