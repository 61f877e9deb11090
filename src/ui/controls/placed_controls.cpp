/*
 * Creates the child controls of a window in single calls. Most functions pass a new control
 * through placed(), which names it, sets its rectangle and returns the same pointer, so that
 * extras such as a tooltip or a field spec can be added afterwards. The given parent owns the
 * control and deletes it; a caller that passes no parent has to do so itself.
 */
#include "ui/controls/placed_controls.h"

#include "ui/controls/labels.h"
#include "ui/controls/picture_sle.h"

#include <QLabel>
#include <QPushButton>

namespace ui {

QLabel* label(QWidget* parent, const QString& text, const QRect& at, const char* name) {
  return placed(new QLabel(text, parent), at, name);
}

MYFIXEDTEXT* fixedText(QWidget* parent, const QString& caption, const QRect& at, const char* name) {
  return placed(new MYFIXEDTEXT(parent, caption), at, name);
}

QPushButton* button(QWidget* parent, const QString& text, const QRect& at, const char* name) {
  return placed(new QPushButton(text, parent), at, name);
}

QPushButton* button(QWidget* parent, const QString& text, const QIcon& icon, const QString& tip,
                    const QRect& at, const char* name) {
  auto* made = placed(new QPushButton(icon, text, parent), at, name);
  if (!tip.isEmpty()) made->setToolTip(tip);
  return made;
}

QPushButton* button(QWidget* parent, const QString& text, const char* name) {
  // No rectangle is set here, since the layout that receives the button decides its geometry.
  auto* made = new QPushButton(text, parent);
  made->setObjectName(QString::fromLatin1(name));
  return made;
}

QPushButton* imageButton(QWidget* parent, const char* name, const QIcon& icon, const QRect& at,
                         const QString& tip, const QSize& iconSize) {
  QPushButton* made = button(parent, QString(), icon, tip, at, name);
  // A default-constructed QSize is invalid and selects the derived size: a 24 by 24 button gets a
  // 16 by 16 icon.
  made->setIconSize(iconSize.isValid() ? iconSize : at.size() - QSize(8, 8));
  return made;
}

PICTURESLE* pictureEdit(QWidget* parent, const QRect& at, const char* name) {
  return placed(new PICTURESLE(parent), at, name);
}

PICTURESLE* pictureEdit(QWidget* parent, const QRect& at, std::shared_ptr<data::FieldSpec> fieldSpec,
                        const char* name) {
  auto* edit = pictureEdit(parent, at, name);
  edit->setFIELDSPEC(std::move(fieldSpec));
  return edit;
}

}  // namespace ui
