#include "shell/qt_message_sink.h"

#include "ui/framework/desktop_windows.h"
#include "ui/framework/held_deletes.h"
#include "ui/framework/main_window_services.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTextEdit>
#include <QWindow>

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
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::ToolTip:
      return true;
    case QEvent::Close:  // the window manager's close button
      return event->spontaneous();
    default:
      return false;
  }
}

// A change of the focus or of the active window, which the program's
// handlers hear of after the wait.
bool isFocusChange(const QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusAboutToChange:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
      return true;
    default:
      return false;
  }
}

// Lets through what paints the windows: drops what the user does, and holds
// the focus changes back in `held`, each a copy for its receiver.
class PaintsOnly : public QObject {
 public:
  explicit PaintsOnly(std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>>& held)
      : held_(held) {}
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (isFocusChange(event)) {
      held_.emplace_back(receiver, event->clone());
      return true;
    }
    if (!isUserInput(event)) return false;
    DroppedRequests::dropped(receiver, event);
    return true;
  }

 private:
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>>& held_;
};

DroppedRequests* hearing = nullptr;

// The window a window system's event is for: the widget of a top-level
// window, or the window of a widget.
QWidget* windowOf(QObject* receiver) {
  if (auto* widget = qobject_cast<QWidget*>(receiver)) return widget->window();
  if (auto* window = qobject_cast<QWindow*>(receiver)) {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->windowHandle() == window) return widget;
  }
  return nullptr;
}

// The window inside the main window's area whose own close button, in its
// title bar (or, maximized, in the menu bar), `event` presses; null for any
// other press. The window system's
// press comes to the top-level window first (the QWindow), where the wait
// drops it before any widget sees it: the widget under it is found there.
QMdiSubWindow* closeButtonPressed(QObject* receiver, const QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress) return nullptr;
  const auto* press = static_cast<const QMouseEvent*>(event);
  if (press->button() != Qt::LeftButton) return nullptr;
  auto* widget = qobject_cast<QWidget*>(receiver);
  QPoint at = press->position().toPoint();
  if (!widget) {
    widget = windowOf(receiver);
    if (!widget) return nullptr;
    if (QWidget* under = widget->childAt(at)) {
      at = under->mapFrom(widget, at);
      widget = under;
    }
  }
  // A window maximized in the area has its buttons in the menu bar.
  if (maximizedCloseButton(widget).contains(at)) {
    for (QMdiArea* area : widget->window()->findChildren<QMdiArea*>())
      if (QMdiSubWindow* active = area->activeSubWindow(); active && active->isMaximized()) return active;
    return nullptr;
  }
  for (; widget; widget = widget->parentWidget()) {
    if (auto* child = qobject_cast<QMdiSubWindow*>(widget))
      return titleBarCloseButton(child).contains(at) ? child : nullptr;
    if (widget->isWindow()) return nullptr;
    at = widget->mapToParent(at);
  }
  return nullptr;
}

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
  // On the heap, and the deferred deletes held while it is shown: see ui::execBox.
  ui::execBox(icon, caption, text, QMessageBox::Ok, parent);
}

bool QtMessageSink::askYesNo(const QString& caption, const QString& text) {
  QApplication::beep();
  return ui::execBox(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, boxOwner(),
                     QMessageBox::No) == QMessageBox::Yes;
}

namespace {

// How many texts the main window's bar has shown, menu tips included.
quint64 statusTextsShown() {
  const ui::MainWindowServices* services = ui::mainWindowServices();
  return services ? services->statusMessageCount() : 0;
}

}  // namespace

void QtMessageSink::statusText(const QString& text) {
  if (!statusBar_) return;
  statusBar_(text);
  shownText_ = text;
  shownAt_ = statusTextsShown();
}

void QtMessageSink::takeBackStatusText(const QString& text) {
  if (statusBar_ && !text.isEmpty() && shownText_ == text && shownAt_ == statusTextsShown()) statusText(QString());
}

void QtMessageSink::statusTextWhileBusy(const QString& text) {
  if (statusBar_) ui::INFOMESSAGEWHILEBUSY(text);
}

void QtMessageSink::setBusy(bool busy) {
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void QtMessageSink::lockWaitBegins(const QString& text) {
  waitInsidePaint_ = aWidgetIsPainting();
  waitPainted_ = false;
  setBusy(true);
  if (!text.isEmpty()) statusText(text);
  repaintStatusBar();
}

// The windows are painted and nothing else runs: see paintWindows.
void QtMessageSink::lockWaitGoesOn(bool paint) {
  if (waitInsidePaint_) return;
  if (!paint) return repaintStatusBar();
  waitPainted_ = true;
  paintWindows();
}

// The input that came while the last lock call waited is dropped too; the
// focus changes of the wait reach the widgets still there, in order, once
// the code that waited has returned to the event loop.
void QtMessageSink::lockWaitEnds() {
  if (waitPainted_) paintWindows();
  waitPainted_ = false;
  setBusy(false);
  if (held_.empty()) return;
  auto changes = std::make_shared<decltype(held_)>(std::move(held_));
  held_.clear();
  messages::later(QCoreApplication::instance(), [changes] {
    for (auto& [receiver, event] : *changes)
      if (receiver) QCoreApplication::sendEvent(receiver, event.get());
  });
}

// The window system's paints, exposes, resizes and moves run, and Qt's own
// update and layout requests; the user's input is dropped on its way (not
// kept for after the wait, as excluding it would), the focus and activation
// changes are held back for after the wait. Timers and the notices of
// sockets, watched files and processes are left for the end of the wait
// (the event loop is Qt's own, which honours their exclusion, see
// messages::useQtsOwnEventLoopAndDialogs), and the program's queued calls keep
// themselves for it (messages::later). The grids read no table meanwhile
// (see ui::NavigatorTableModel).
void QtMessageSink::paintWindows() {
  PaintsOnly filter(held_);
  QCoreApplication::instance()->installEventFilter(&filter);
  QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers);
  QCoreApplication::instance()->removeEventFilter(&filter);
  if (eachPause_) eachPause_();
}

// Paints the status bar's text at once, without the event loop.
void QtMessageSink::repaintStatusBar() {
  if (waitInsidePaint_ || !owner_) return;
  if (auto* bar = owner_->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) bar->repaint();
}

QRect titleBarCloseButton(QMdiSubWindow* window) {
  QStyle* style = window->style();
  QStyleOptionTitleBar title;
  title.initFrom(window);
  title.subControls = QStyle::SC_All;
  title.titleBarFlags = window->windowFlags();
  title.titleBarState = window->windowState();
  title.text = window->windowTitle();
  title.icon = window->windowIcon();
  const int border = style->styleHint(QStyle::SH_TitleBar_NoBorder, &title, window) ? 0 : 4;
  title.rect = QRect(border, border, window->width() - 2 * border,
                     style->pixelMetric(QStyle::PM_TitleBarHeight, &title, window));
  return style->subControlRect(QStyle::CC_TitleBar, &title, QStyle::SC_TitleBarCloseButton, window);
}

QRect maximizedCloseButton(QWidget* controls) {
  // Qt's own class, known by its name only.
  if (!controls || qstrcmp(controls->metaObject()->className(), "QMdi::ControllerWidget") != 0) return {};
  QStyleOptionComplex buttons;
  buttons.initFrom(controls);
  buttons.subControls = QStyle::SC_MdiMinButton | QStyle::SC_MdiNormalButton | QStyle::SC_MdiCloseButton;
  return controls->style()->subControlRect(QStyle::CC_MdiControls, &buttons, QStyle::SC_MdiCloseButton, controls);
}

DroppedRequests::DroppedRequests(std::function<void(QWidget* closing)> heard)
    : heard_(std::move(heard)), previous_(hearing) {
  hearing = this;
}

DroppedRequests::~DroppedRequests() {
  hearing = previous_;
}

void DroppedRequests::dropped(QObject* receiver, const QEvent* event) {
  if (!hearing || !hearing->heard_) return;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // The close button of a window inside the main window's area asks
      // its close as the window system's button of a window does.
      if (QMdiSubWindow* child = closeButtonPressed(receiver, event)) return hearing->heard_(child);
      return hearing->heard_(nullptr);
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
      return hearing->heard_(nullptr);
    case QEvent::Close:
      if (QWidget* window = windowOf(receiver)) hearing->heard_(window);
      return;
    default:
      return;
  }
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
