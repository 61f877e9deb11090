#pragma once

// The controls of a window template, each made in one call: made on its
// parent, placed at the template's rectangle and, where the template names
// it, given the symbol as its object name (the look and the tests find it by
// that name).

#include <QIcon>
#include <QRect>
#include <QString>

#include <memory>

class MYFIXEDTEXT;
class PICTURESLE;
class QLabel;
class QPushButton;
class QWidget;

namespace data {
class FieldSpec;
}

namespace ui {

template <class Control>
Control* placed(Control* control, const QRect& at, const char* name = nullptr) {
  if (name) control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(at);
  return control;
}

QLabel* label(QWidget* parent, const QString& text, const QRect& at, const char* name = nullptr);
MYFIXEDTEXT* fixedText(QWidget* parent, const QString& caption, const QRect& at, const char* name = nullptr);
QPushButton* button(QWidget* parent, const QString& text, const QRect& at, const char* name = nullptr);
// A button with an image (and a text where one is given); the tooltip where
// one is given.
QPushButton* button(QWidget* parent, const QString& text, const QIcon& icon, const QString& tip,
                    const QRect& at, const char* name = nullptr);
// A text button for a layout to place.
QPushButton* button(QWidget* parent, const QString& text, const char* name);
// An image button, named after the method it runs: the icon drawn
// `iconSize` large (by default the button's size less 8 pixels each way),
// the tooltip where one is given.
QPushButton* imageButton(QWidget* parent, const char* name, const QIcon& icon, const QRect& at,
                         const QString& tip = QString(), const QSize& iconSize = QSize());
PICTURESLE* pictureEdit(QWidget* parent, const QRect& at, const char* name = nullptr);
// A picture edit over a field spec (its picture, checks and status text).
PICTURESLE* pictureEdit(QWidget* parent, const QRect& at, std::shared_ptr<data::FieldSpec> fieldSpec,
                        const char* name = nullptr);

}  // namespace ui
