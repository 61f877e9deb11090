/*
 * Decides what a control paints with from the colours it was given, and keeps the image of a
 * button. applyControlColors picks the rule by widget kind, SCROLLBARCOLORS for sliders and scroll
 * bars and SETCOLORS2 for the rest, then writes the ColorAnswer into the widget's palette. The
 * image side stores the icon as a property of the button, where BUTTONIMAGE finds it again.
 */
#include "ui/framework/control_look.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QPalette>
#include <QScrollBar>
#include <QVariant>

#include "ui/framework/visual_styles.h"

namespace ui {

QColor libraryColour(int number) {
  static const QColor kPalette[16] = {
      {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
      {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
      {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  return number >= 0 && number < 16 ? kPalette[number] : QColor(0, 0, 0);
}

namespace {
constexpr const char* kButtonImageProperty = "ui_buttonImage";

QColor windowTextColor() {
  return QApplication::palette().color(QPalette::WindowText);
}
}  // namespace

ColorAnswer SETCOLORS2(const ControlColors& colors, bool themed) {
  ColorAnswer answer;
  if (!colors.textColor && !colors.background) return answer;
  answer.useDefaults = false;
  // A control given only a background takes the application's text colour.
  answer.textColor = colors.textColor.value_or(windowTextColor());
  if (colors.background) {
    answer.transparent = colors.background->style() == Qt::NoBrush;
    if (!answer.transparent) answer.brush = colors.background;
    return answer;
  }
  if (themed) {
    answer.transparent = true;
  } else {
    answer.brush = QApplication::palette().brush(QPalette::Button);
  }
  return answer;
}

ColorAnswer SCROLLBARCOLORS(const ControlColors& colors, bool themed) {
  if (themed && !colors.background) return {};
  // The theme no longer matters here: a themed control that gets this far has a brush, and
  // SETCOLORS2 answers for a brush before it looks at the theme.
  return SETCOLORS2(colors, false);
}

void applyControlColors(QWidget* control, const ControlColors& colors) {
  const bool scrolling = qobject_cast<QAbstractSlider*>(control) != nullptr;
  const ColorAnswer answer =
      scrolling ? SCROLLBARCOLORS(colors, ISXPSTYLES()) : SETCOLORS2(colors, ISXPSTYLES());
  if (answer.useDefaults) {
    // An empty palette drops colours set by an earlier call, so the control inherits again.
    control->setPalette(QPalette());
    control->setAutoFillBackground(false);
    return;
  }
  QPalette palette = control->palette();
  palette.setColor(QPalette::WindowText, answer.textColor);
  palette.setColor(QPalette::ButtonText, answer.textColor);
  if (answer.brush) {
    palette.setBrush(QPalette::Window, *answer.brush);
    palette.setBrush(QPalette::Button, *answer.brush);
  }
  control->setPalette(palette);
  // A transparent answer carries no brush, so the filling goes off and the parent shows through.
  control->setAutoFillBackground(answer.brush.has_value());
}

QSize ICONSIZE(const QIcon& icon) {
  QSize largest(0, 0);
  // Sizes compare by area, and the first of equals stays: 16 by 32 is not replaced by 32 by 16.
  for (const QSize& size : icon.availableSizes())
    if (size.width() * size.height() > largest.width() * largest.height()) largest = size;
  return largest;
}

void SETBUTTONIMAGE(QAbstractButton* button, const QIcon& image) {
  button->setProperty(kButtonImageProperty, QVariant::fromValue(image));
  button->setIcon(image);
  // An empty icon measures 0 by 0 and leaves the button's icon size as it was.
  if (const QSize size = ICONSIZE(image); !size.isEmpty()) button->setIconSize(size);
}

QIcon BUTTONIMAGE(const QAbstractButton* button) {
  return button->property(kButtonImageProperty).value<QIcon>();
}

}  // namespace ui
