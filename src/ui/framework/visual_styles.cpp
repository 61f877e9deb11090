#include "ui/framework/visual_styles.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace {
bool visualStyles = false;
}

bool INITXPSTYLES() {
  visualStyles = qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::style();
  return visualStyles;
}

bool ISXPSTYLES() {
  return visualStyles;
}

unsigned ENABLETHEMEDIALOGTEXTURE(QWidget* window, unsigned flags) {
  if (!ISXPSTYLES() || !window) return 1;
  // The page shows the tab control's face through it instead of a fill of its own.
  if (flags & kThemeTabPageTexture) window->setAutoFillBackground(false);
  return 0;
}

unsigned DRAWTHEMEPARENTBACKGROUND(QWidget* child, QPainter& painter, const QRect& rect) {
  if (!ISXPSTYLES() || !child) return 1;
  const QWidget* parent = child->parentWidget() ? child->parentWidget() : child;
  painter.fillRect(rect, parent->palette().brush(parent->backgroundRole()));
  return 0;
}

void SETXPBACKGROUND(QWidget* window) {
  if (!ISXPSTYLES()) return;
  QPalette palette = window->palette();
  palette.setBrush(QPalette::Window, palette.brush(QPalette::Button));
  window->setPalette(palette);
}
