#include "shell/qt_message_sink.h"

#include "ui/framework/desktop_windows.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>

using messages::BoxKind;

namespace {

// What the user does: dropped while a lock wait keeps the windows painting.
bool isUserInput(const QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      return true;
    case QEvent::Close:  // the window manager's close button
      return event->spontaneous();
    default:
      return false;
  }
}

// Lets through what paints the windows, drops what the user does.
class PaintsOnly : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override { return isUserInput(event); }
};

// Whether a widget is inside its paint: the windows are not painted again from there.
bool aWidgetIsPainting() {
  const QWidgetList widgets = QApplication::allWidgets();
  return std::any_of(widgets.begin(), widgets.end(),
                     [](const QWidget* widget) { return widget->testAttribute(Qt::WA_WState_InPaintEvent); });
}

}  // namespace

QtMessageSink::QtMessageSink(QWidget* owner, std::function<void(const QString&)> statusBar)
    : owner_(owner), statusBar_(std::move(statusBar)) {}

// A box belongs to the window the user works in (the modal one first), so
// the desktop keeps it above that window; the main window when there is none.
QWidget* QtMessageSink::boxOwner() const {
  if (QWidget* working = ui::workingWindow()) return working;
  return owner_;
}

void QtMessageSink::showBox(BoxKind kind, const QString& caption, const QString& text) {
  QWidget* parent = boxOwner();
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (kind) {
    case BoxKind::Warning:
      icon = QMessageBox::Warning;
      break;
    case BoxKind::Error:
      icon = QMessageBox::Warning;
      QApplication::beep();
      break;
    case BoxKind::Stop:
      icon = QMessageBox::Critical;
      break;
    case BoxKind::Plain:
      break;
    case BoxKind::Information:
      icon = QMessageBox::Information;
      break;
  }
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtMessageSink::askYesNo(const QString& caption, const QString& text) {
  QApplication::beep();
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, boxOwner());
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void QtMessageSink::statusText(const QString& text) {
  if (statusBar_) statusBar_(text);
}

void QtMessageSink::setBusy(bool busy) {
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void QtMessageSink::lockWaitBegins() {
  waitInsidePaint_ = aWidgetIsPainting();
  setBusy(true);
  statusText(messages::lockWaitingText());
  repaintStatusBar();
}

// The window system's events run, the user's input among them dropped on its
// way (not kept for after the wait, as excluding it would); timers and the
// notices of sockets and watched files are left for the end of the wait, and
// the program's own queued calls keep themselves for it (messages::later).
void QtMessageSink::lockWaitGoesOn(bool paint) {
  if (waitInsidePaint_) return;
  if (!paint) return repaintStatusBar();
  PaintsOnly filter;
  QCoreApplication::instance()->installEventFilter(&filter);
  QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers);
  QCoreApplication::instance()->removeEventFilter(&filter);
}

void QtMessageSink::lockWaitEnds() {
  setBusy(false);
}

// Paints the status bar's text at once, without the event loop.
void QtMessageSink::repaintStatusBar() {
  if (waitInsidePaint_ || !owner_) return;
  if (auto* bar = owner_->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) bar->repaint();
}

void MYSETFOCUS(QWidget* control) {
  if (!control) return;
  // Qt moves the focus on a click only for clicks that come from the window
  // system, so the simulated click carries the focus change with it.
  messages::later(
      control,
      [control] {
        control->setFocus(Qt::MouseFocusReason);
        const QPointF corner(0, 0);
        const QPointF global = control->mapToGlobal(corner);
        QMouseEvent press(QEvent::MouseButtonPress, corner, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, corner, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(control, &press);
        QCoreApplication::sendEvent(control, &release);
      });
}

bool SETREADWRITEFLAG(QWidget* edit, bool readOnly) {
  if (auto* line = qobject_cast<QLineEdit*>(edit)) {
    line->setReadOnly(readOnly);
    return true;
  }
  if (auto* text = qobject_cast<QTextEdit*>(edit)) {
    text->setReadOnly(readOnly);
    return true;
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(edit)) {
    plain->setReadOnly(readOnly);
    return true;
  }
  return false;
}
