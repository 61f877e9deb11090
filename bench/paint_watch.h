#pragma once

// Waiting for a widget's next paint, for the benchmarks that time what the
// user sees rather than the work behind it.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <functional>

#include "ui/framework/browse_grid.h"

namespace benchpaint {

// A grid paints the rows it has read and has the others read just after the
// paint, then paints them: whether the widget is the viewport of a grid
// whose last paint lacked rows, so that the paint the user waits for is
// still to come.
inline bool rowsLacking(const QWidget* widget) {
  const auto* grid = widget ? qobject_cast<const MYBBROWSER*>(widget->parentWidget()) : nullptr;
  return grid && grid->viewport() == widget && grid->gridModel() && grid->gridModel()->paintLackedRows();
}

// Notes that the watched widget painted.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
  // Lets events run until `widget`, which this watches, painted whole (see rowsLacking).
  void wait(const QWidget* widget) {
    while (!painted || rowsLacking(widget)) {
      painted = false;
      QApplication::processEvents();
    }
  }
};

// Runs `action` and lets events run until `widget` paints; the milliseconds
// taken. Events already waiting run first, outside the time. With
// `actionMs`, the part of it `action` itself took, before the events that
// followed it.
inline double untilPainted(QWidget* widget, const std::function<void()>& action, double* actionMs = nullptr) {
  QApplication::processEvents();
  PaintWatch watch;
  widget->installEventFilter(&watch);
  QElapsedTimer timer;
  timer.start();
  action();
  if (actionMs) *actionMs = timer.nsecsElapsed() / 1e6;
  watch.wait(widget);
  const double ms = timer.nsecsElapsed() / 1e6;
  widget->removeEventFilter(&watch);
  return ms;
}

}  // namespace benchpaint
