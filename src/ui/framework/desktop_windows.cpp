#include "ui/framework/desktop_windows.h"

#include "platform/messages/message_sink.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <algorithm>

namespace ui {

namespace {

constexpr const char* kOwnerProperty = "orlixOwnerWindow";
constexpr const char* kOwnedNormalProperty = "orlixOwnedNormalWindow";

// Windows the desktop places itself: menus, tips, splash screens and the like.
bool placedByUs(const QWidget* window) {
  if (!window->isWindow()) return false;
  switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
      return !window->testAttribute(Qt::WA_DontShowOnScreen);
    default:
      return false;
  }
}

// A message box is as narrow as its text and buttons allow, and Qt leaves
// only a little room beside its title for the frame's icon and buttons: the
// window manager then shortens a short caption ("Att…one"). Once shown, the
// box is widened so the whole caption fits beside them.
void holdCaption(QWidget* window) {
  auto* box = qobject_cast<QMessageBox*>(window);
  if (!box || box->windowTitle().isEmpty()) return;
  // The frame's top once the window manager has framed the box, never less
  // than the style's title bar.
  int titleBar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
  if (const QWindow* handle = box->windowHandle())
    titleBar = std::max(titleBar, handle->frameMargins().top());
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  // The caption, the frame's icon and three buttons, each about as wide as
  // the bar is tall, and the frame's own margins.
  const int needed = QFontMetrics(font).horizontalAdvance(box->windowTitle()) + 5 * titleBar + 16;
  if (box->width() >= needed) return;
  // The box sizes itself from its layout whenever that changes, so the room
  // is asked of the button row, which spans the box.
  if (auto* buttons = box->findChild<QDialogButtonBox*>()) {
    buttons->setMinimumWidth(buttons->width() + needed - box->width());
  }
  box->setFixedWidth(needed);
}

constexpr const char* kCentred = "orlixCentredOverOwner";

// A dialog or box, with or without a caption; a frameless window is a
// pop-up or a splash, placed by its code, and an owned normal window is
// placed as a window of its own.
bool framedAsDialog(const QWidget* window) {
  return window->windowType() == Qt::Dialog && !window->windowFlags().testFlag(Qt::FramelessWindowHint) &&
         !ownedNormalWindow(window);
}

// A dialog or a box opens centred over the window it belongs to, or in the
// middle of its screen when it belongs to none (a program's one window),
// unless its code placed it (a pop-up beside its edit, a dialog its
// description places). The position is an explicit one, so the window
// manager keeps it; and it is taken before the window is kept on the
// screen, which would otherwise fix it at the screen's top-left corner.
void centreOverOwner(QWidget* window, bool opening) {
  if (!framedAsDialog(window)) return;
  if (opening) window->setProperty(kCentred, !window->testAttribute(Qt::WA_Moved));
  if (!window->property(kCentred).toBool()) return;
  QRect area;
  if (const QWidget* owner = ownerWindow(window)) {
    if (!owner->isVisible()) return;
    area = owner->geometry();
  } else if (const QScreen* screen = window->screen()) {
    area = screen->availableGeometry();
  } else {
    return;
  }
  QRect placed(QPoint(), window->size());
  placed.moveCenter(area.center());
  window->move(placed.topLeft());
}

}  // namespace

void placeCentredOverOwner(QWidget* dialog) {
  dialog->adjustSize();
  dialog->setProperty(kCentred, true);
  centreOverOwner(dialog, false);
}

namespace {

// The top-level windows activated, the last one last.
QList<QPointer<QWidget>>& activatedWindows() {
  static QList<QPointer<QWidget>> windows;
  return windows;
}

void rememberActivated(QWidget* window) {
  QList<QPointer<QWidget>>& windows = activatedWindows();
  windows.removeIf([window](const QPointer<QWidget>& known) { return !known || known == window; });
  windows.append(window);
  constexpr qsizetype kRemembered = 32;
  if (windows.size() > kRemembered) windows.removeFirst();
}

class ScreenKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate) {
      if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow())
        rememberActivated(window);
      return false;
    }
    if (type != QEvent::Show && type != QEvent::Expose) return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !placedByUs(window)) return false;
    if (type == QEvent::Show) {
      centreOverOwner(window, true);
      fitOnScreen(window);
      // A box sizes itself in its own show event, after this one: once it
      // has (and holds its caption), it is centred at its shown size.
      if (qobject_cast<QMessageBox*>(window))
        messages::later(window, [guard = QPointer<QWidget>(window)] {
          if (!guard) return;
          holdCaption(guard);
          centreOverOwner(guard, false);
          fitOnScreen(guard);
        });
      // Once framed by the window manager its true title bar is known.
      window->setProperty(kRefit, true);
    } else if (window->property(kRefit).toBool()) {
      window->setProperty(kRefit, QVariant());
      messages::later(window, [guard = QPointer<QWidget>(window)] {
        if (guard) fitOnScreen(guard);
      });
    }
    return false;
  }

 private:
  static constexpr const char* kRefit = "orlixRefitOnScreen";
};

// Gives a top-level window the transient parent of its owner when shown.
class OwnerLink : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow()) return false;
    QWidget* owner = ownerOf(window);
    if (owner && window->windowHandle() && owner->window()->windowHandle())
      window->windowHandle()->setTransientParent(owner->window()->windowHandle());
    return false;
  }
};

QObject* ownerLink() {
  static QPointer<OwnerLink> link;
  if (!link) link = new OwnerLink(qApp);
  return link;
}

}  // namespace

QMdiArea* clientArea(const QWidget* owner) {
  for (const QWidget* widget = owner; widget; widget = widget->parentWidget()) {
    if (auto* main = qobject_cast<const QMainWindow*>(widget))
      if (auto* area = qobject_cast<QMdiArea*>(main->centralWidget())) return area;
  }
  return owner ? owner->window()->findChild<QMdiArea*>() : nullptr;
}

QMdiSubWindow* showInClientArea(QWidget* owner, QWidget* window) {
  window->setAttribute(Qt::WA_DeleteOnClose);
  QMdiArea* area = clientArea(owner);
  if (!area) {
    setOwner(window, owner);
    window->show();
    return nullptr;
  }
  QMdiSubWindow* child = area->addSubWindow(window);
  child->setAttribute(Qt::WA_DeleteOnClose);
  // A maximized neighbour hands its state over when the new child becomes
  // the active one.
  child->show();
  window->show();
  area->setActiveSubWindow(child);
  return child;
}

QWidget* ownerWindow(const QWidget* window) {
  if (QWidget* owner = ownerOf(window)) return owner->window();
  const QWindow* handle = window->windowHandle();
  const QWindow* parent = handle ? handle->transientParent() : nullptr;
  if (!parent) return nullptr;
  for (QWidget* candidate : QApplication::topLevelWidgets())
    if (candidate->windowHandle() == parent) return candidate;
  return nullptr;
}

QWidget* ownerOf(const QWidget* window) {
  if (QWidget* parent = window->parentWidget()) return parent;
  return window->property(kOwnerProperty).value<QPointer<QWidget>>();
}

void setOwner(QWidget* window, QWidget* owner) {
  if (!window || !owner) return;
  QWidget* ownerWindow = owner->window();
  if (window == ownerWindow || window->parentWidget()) return;
  // Owned without being made a child: an MDI window with a parent is always
  // a child window, and a window that manages its own lifetime keeps it. The
  // native window is made only when shown: a window made native now and put
  // in a client area later would stay a native child there.
  window->setProperty(kOwnerProperty, QVariant::fromValue(QPointer<QWidget>(ownerWindow)));
  // The window manager keeps a window above the one it is transient for, and
  // Qt names that one to it only for a dialog: a window of its own becomes
  // an owned normal window. Its flags change before its native window is
  // made; put in a client area later it is an MDI child as any other.
  if (window->windowType() == Qt::Window) {
    constexpr Qt::WindowFlags kFrameButtons = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                              Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    Qt::WindowFlags flags = window->windowFlags() & ~Qt::WindowType_Mask;
    // A window that asks for no particular buttons has them all.
    if (!(flags & (kFrameButtons | Qt::CustomizeWindowHint | Qt::FramelessWindowHint)))
      flags |= kFrameButtons;
    window->setWindowFlags(flags | Qt::Dialog);
    window->setProperty(kOwnedNormalProperty, true);
  }
  window->installEventFilter(ownerLink());
}

bool ownedNormalWindow(const QWidget* window) {
  return window && window->isWindow() && window->windowType() == Qt::Dialog &&
         window->property(kOwnedNormalProperty).toBool();
}

void fitOnScreen(QWidget* window) {
  if (!window || !window->isWindow()) return;
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The frame around the client area; until the window manager tells, a
  // title bar as tall as the style's and a thin border.
  QMargins frame;
  if (const QWindow* handle = window->windowHandle()) frame = handle->frameMargins();
  if (frame.top() <= 0) {
    const int border = 4;
    // A window that asks for no title bar gets none.
    const Qt::WindowFlags flags = window->windowFlags();
    const bool titled = !flags.testFlag(Qt::FramelessWindowHint) &&
                        (!flags.testFlag(Qt::CustomizeWindowHint) || flags.testFlag(Qt::WindowTitleHint));
    const int titleBar =
        titled ? window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + border : border;
    // The window manager may yet place the client area lower than asked
    // (the true title bar and borders differ from these): as much room as
    // the title bar is kept below it too.
    frame = QMargins(border, titleBar, border, titleBar);
  }
  const QRect room = area.marginsRemoved(frame);
  if (room.isEmpty()) return;
  QRect client = window->geometry();
  if (!window->isMaximized() && !window->isFullScreen()) {
    const QSize fitted = client.size().boundedTo(room.size()).expandedTo(window->minimumSize());
    if (fitted != client.size()) window->resize(fitted);
    client.setSize(window->size());
  }
  QPoint topLeft = client.topLeft();
  topLeft.setX(
      std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() + 1 - client.width())));
  topLeft.setY(
      std::clamp(topLeft.y(), room.top(), std::max(room.top(), room.bottom() + 1 - client.height())));
  // The client area is placed itself: move() places the frame as Qt knows
  // it, which is no frame at all until the window manager has framed it.
  if (topLeft != client.topLeft()) window->setGeometry(QRect(topLeft, client.size()));
}

void sizeToHold(QMainWindow& window, const QSize& clientArea) {
  QWidget* client = window.centralWidget();
  if (!client) return;
  // The menu, tool and status bars take their room around the client area:
  // as laid out in a window shown, else as the window's layout asks for it;
  // an MDI area's viewport lies within its frame.
  auto* area = qobject_cast<QMdiArea*>(client);
  QSize around;
  if (window.isVisible()) {
    around = window.size() - (area ? area->viewport()->size() : client->size());
  } else {
    if (QLayout* layout = window.layout())
      around = (layout->sizeHint() - client->sizeHint()).expandedTo(QSize(0, 0));
    if (area) around += QSize(2, 2) * area->frameWidth();
  }
  window.resize(window.size().expandedTo(clientArea + around));
  fitOnScreen(&window);
}

void keepWindowsOnScreen() {
  static QPointer<ScreenKeeper> keeper;
  if (keeper || !qApp) return;
  keeper = new ScreenKeeper(qApp);
  qApp->installEventFilter(keeper);
}

namespace {

// The window BoxesOver names; none when null.
QPointer<QWidget>& boxesOverWindow() {
  static QPointer<QWidget> window;
  return window;
}

}  // namespace

BoxesOver::BoxesOver(QWidget* window) : previous_(boxesOverWindow()) {
  if (window) boxesOverWindow() = window;
}

BoxesOver::~BoxesOver() {
  boxesOverWindow() = previous_;
}

QWidget* workingWindow() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (const QPointer<QWidget>& asked = boxesOverWindow(); asked && asked->isVisible()) return asked->window();
  if (QWidget* active = QApplication::activeWindow()) return active;
  const QList<QPointer<QWidget>>& windows = activatedWindows();
  for (auto last = windows.crbegin(); last != windows.crend(); ++last)
    if (*last && (*last)->isVisible()) return *last;
  return nullptr;
}

QList<QWidget*> ownedWindows(const QWidget* owner) {
  QList<QWidget*> owned;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == owner || !window->isVisible()) continue;
    for (QWidget* up = ownerOf(window); up; up = ownerOf(up->window()))
      if (up->window() == owner) {
        owned << window;
        break;
      }
  }
  return owned;
}

bool closeOwnedWindows(QWidget* owner) {
  bool allClosed = true;
  for (QWidget* window : ownedWindows(owner))
    if (!window->close()) allClosed = false;
  return allClosed;
}

}  // namespace ui
