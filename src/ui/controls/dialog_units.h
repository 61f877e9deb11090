#pragma once

// Dialog units, the measure the pop-up dialogs' layouts are given in: a
// quarter of the dialog font's average character width across, an eighth of
// its height down.

#include <QFont>
#include <QFontMetrics>
#include <QRect>

namespace ui {

inline QRect dialogUnitsToPixels(const QFont& font, const QRect& units) {
  const QFontMetrics metrics(font);
  const double x = metrics.averageCharWidth() / 4.0;
  const double y = metrics.height() / 8.0;
  return QRect(qRound(units.x() * x), qRound(units.y() * y), qRound(units.width() * x),
               qRound(units.height() * y));
}

}  // namespace ui
