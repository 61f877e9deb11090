#include "ui/framework/station_following.h"

#include <QApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QWidget>

#include <utility>

#include "platform/messages/message_sink.h"

namespace ui {

namespace {
// How soon a look kept back by a box or a menu is tried again.
constexpr int kKeptBackMs = 200;
}  // namespace

StationFollowing::StationFollowing(QWidget* widget, std::function<bool(bool)> look)
    : QObject(widget), widget_(widget), look_(std::move(look)) {
  timer_.setInterval(kIntervalMs);
  connect(&timer_, &QTimer::timeout, this, [this] { lookNow(); });
  keptTimer_.setSingleShot(true);
  keptTimer_.setInterval(kKeptBackMs);
  connect(&keptTimer_, &QTimer::timeout, this, [this] {
    lookNow(std::exchange(keptEverything_, false));
  });
  widget_->installEventFilter(this);
}

void StationFollowing::setOn(bool on) {
  on_ = on;
  if (on && widget_->isVisible()) {
    timer_.start();
    watchWindow();
  } else {
    timer_.stop();
    keptTimer_.stop();
  }
}

bool StationFollowing::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_ && on_) {
    switch (event->type()) {
      case QEvent::Show:
        timer_.start();
        watchWindow();
        break;
      case QEvent::Hide:
        timer_.stop();
        break;
      case QEvent::ActivationChange:
        if (widget_->isActiveWindow()) ask(false, true);
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

// The window of an MDI area is activated without a window activation.
void StationFollowing::watchWindow() {
  QMdiSubWindow* window = nullptr;
  for (QWidget* w = widget_->parentWidget(); w && !window; w = w->parentWidget())
    window = qobject_cast<QMdiSubWindow*>(w);
  if (!window || window == watchedWindow_) return;
  watchedWindow_ = window;
  connect(window, &QMdiSubWindow::aboutToActivate, this, [this] { ask(false, true); });
}

void StationFollowing::ask(bool anyway, bool everything) {
  if (!on_) return;
  askedAnyway_ = askedAnyway_ || anyway;
  askedEverything_ = askedEverything_ || everything;
  if (asked_) return;
  asked_ = true;
  messages::later(this, [this] {
    asked_ = false;
    // Read or looked at a moment ago, the files are as the look would find
    // them: a key held down, or a window that opens, looks once.
    const bool recent = looked_.isValid() && looked_.elapsed() < kIntervalMs / 3;
    const bool everything = std::exchange(askedEverything_, false);
    if (std::exchange(askedAnyway_, false) || !recent) lookNow(everything);
  });
}

bool StationFollowing::lookNow(bool everything) {
  if (!on_ || !widget_->isVisible()) return false;
  if (boxOrMenuOpenOver(widget_) || messages::ToldLockWait::underWay()) {
    // Kept for when the box, the menu or the wait is gone.
    keptEverything_ = keptEverything_ || everything;
    keptTimer_.start();
    return false;
  }
  if (!widget_->isEnabled()) return false;
  keptTimer_.stop();
  return look_(everything);
}

bool StationFollowing::boxOrMenuOpenOver(const QWidget* widget) {
  if (QApplication::activePopupWidget()) return true;
  const QWidget* modal = QApplication::activeModalWidget();
  return modal && modal != widget->window();
}

}  // namespace ui
