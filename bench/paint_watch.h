#pragma once

// Waiting for a widget's next paint, for the benchmarks that time what the
// user sees rather than the work behind it.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <functional>

namespace benchpaint {

// Notes that the watched widget painted.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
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
  while (!watch.painted) QApplication::processEvents();
  const double ms = timer.nsecsElapsed() / 1e6;
  widget->removeEventFilter(&watch);
  return ms;
}

}  // namespace benchpaint
