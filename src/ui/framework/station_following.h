#pragma once

// Following what other stations write, for a widget that shows what a
// table holds (every list grid, the explorer's category tree): when its
// files are looked at again, decided in this one place.
//
// While the widget is shown and following is on, a look is made every few
// seconds, when its window is activated (a window of an MDI area too), and
// when its owner asks (a grid taking the focus, a row becoming current):
// once however many ask meanwhile, and not again so soon after the last one
// unless asked anyway. The look itself is the owner's: one glance at its
// files and, when they were written since it read them, what it shows read
// anew, what the user stands on kept where it stands.
//
// No look is made while the widget or its window is disabled (a form on
// its table is open), while a told lock wait is under way (the pauses of a
// long work on a thread of its own too, whose handed-over boxes run inside
// one: timers wait for it, shell/work_thread.h), nor while a box or a menu
// is open over the widget's window: what the user answers or chooses there
// acts on what stood under it when it opened. A look kept back by a box or
// a menu is made as soon as it is gone.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWidget;

namespace ui {

class StationFollowing : public QObject {
  Q_OBJECT
 public:
  static constexpr int kIntervalMs = 3000;

  // `look(everything)`: the owner's look, true when something was read
  // anew; `everything` when the window was just activated (a look at all
  // of the owner's files, where it looks at one a time otherwise).
  StationFollowing(QWidget* widget, std::function<bool(bool everything)> look);

  void setOn(bool on);
  bool on() const { return on_; }

  // A look from the event loop (see above); `everything` as for the look.
  void ask(bool anyway = false, bool everything = false);
  // The look now when one may be made; kept back by a box or a menu, it is
  // made once that is gone. True when something was read anew.
  bool lookNow(bool everything = false);
  // The owner read its files (its first rows, a look): as fresh as a look.
  void lookedNow() { looked_.start(); }
  bool looked() const { return looked_.isValid(); }

  // A box or a menu open over the widget's window: a modal window other
  // than the widget's own, or a popup menu.
  static bool boxOrMenuOpenOver(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchWindow();

  QWidget* widget_;
  std::function<bool(bool)> look_;
  bool on_ = false;
  bool asked_ = false;
  bool askedAnyway_ = false;
  bool askedEverything_ = false;
  bool keptEverything_ = false;
  QElapsedTimer looked_;  // since the last look, or the first read
  QTimer timer_;
  // Running while a look waits for the box, the menu or the wait that kept it back to go.
  QTimer keptTimer_;
  QPointer<QWidget> watchedWindow_;  // the MDI window whose activation is watched
};

}  // namespace ui
