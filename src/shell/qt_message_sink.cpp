#include "shell/qt_message_sink.h"

#include "ui/framework/desktop_windows.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

using messages::BoxKind;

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

// Paints, the window system's other events and timers; the user's input and
// the notices of sockets and watched files wait for the end of the wait, so
// that no command and no import begins inside it.
void QtMessageSink::letEventsRun() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

void MYSETFOCUS(QWidget* control) {
  if (!control) return;
  // Qt moves the focus on a click only for clicks that come from the window
  // system, so the simulated click carries the focus change with it.
  QMetaObject::invokeMethod(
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
      },
      Qt::QueuedConnection);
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
