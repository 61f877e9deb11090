#pragma once

// How the programs' windows sit on the desktop, in one place for all three:
//
// - showInClientArea: a window opened from the menu or from another window
//   goes into the client area (MDI area) of the owner's main window, deleted
//   when closed and made the active child, whether or not a neighbour is
//   maximized; without a client area it is a top-level window of its owner.
// - setOwner: a top-level window belongs to its owner's window, so the
//   window manager keeps it above the owner and it goes with the owner.
// - fitOnScreen / keepWindowsOnScreen: a top-level window opens inside the
//   screen's available area with its title bar visible; a dialog or box
//   opens centred over the window it belongs to (in the middle of the screen
//   when it belongs to none), unless its code placed it.
// - workingWindow: the window a box without a window of its own goes over;
//   BoxesOver names it for a piece of work a window started.
// - closeOwnedWindows: the owner's top-level windows closed with it.

#include <QPointer>
#include <QWidget>

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;

namespace ui {

// The client area the owner's windows go into: the MDI area of the nearest
// main window above the owner (through its owners), or null.
QMdiArea* clientArea(const QWidget* owner);

// Shows the window as an active child of the owner's client area (deleted on
// close); the sub-window that holds it, or null when there is no client
// area, in which case the window is shown as a top-level window of owner.
QMdiSubWindow* showInClientArea(QWidget* owner, QWidget* window);

// Makes a top-level window without parent belong to the owner's window: when
// shown it is transient for it, so the window manager keeps it above the
// owner whichever of the two is activated; closeOwnedWindows closes it with
// the owner. A window of its own kind (a document form, the page viewer)
// becomes an owned normal window, see below. Nothing for a window with a
// parent (Qt owns those already) or without owner.
void setOwner(QWidget* window, QWidget* owner);

// A window that setOwner made a dialog to the window manager only: on X11
// Qt tells the window manager the window a window is transient for
// (WM_TRANSIENT_FOR) for dialogs alone, so the window is of dialog type,
// and asks for the title, minimize, maximize and close buttons that a
// window of its own has. To the user it stays what it was: a window with
// those buttons, modal only if it was, placed as a window of its own rather
// than centred as a dialog.
bool ownedNormalWindow(const QWidget* window);

// The window a top-level window belongs to (its parent, or the owner set
// on it by setOwner); null for none.
QWidget* ownerOf(const QWidget* window);

// The top-level window a window belongs to: its owner's window, else the
// window it is transient for; null for none.
QWidget* ownerWindow(const QWidget* window);

// Centres a dialog over its owner's window before it is first shown, at the
// size its layout gives it. For a dialog without a caption: the window
// manager does not tell where it put such a window moved while being shown,
// so the program would not know where its controls stand on the screen.
void placeCentredOverOwner(QWidget* dialog);

// Moves and, if need be, shrinks a top-level window so that its frame lies in
// its screen's available area; the title bar's height is estimated until the
// window manager has framed the window.
void fitOnScreen(QWidget* window);

// The client area the programs' main windows open with: room for the
// largest windows that open in it, the document explorer (with the margin
// it leaves) and "Soggetti".
inline constexpr QSize kMainClientArea(1080, 740);

// Grows a main window until its client area (the MDI area's viewport, else
// its central widget) holds `clientArea`, then fits it on the screen
// (fitOnScreen): on a smaller screen it takes what there is. Exact in a
// window being shown (its bars laid out), from the layout's hints before.
void sizeToHold(QMainWindow& window, const QSize& clientArea);

// From now on every top-level window of the application is fitted on the
// screen when it is shown and again when first drawn, and the windows the
// user works in are followed for workingWindow. Once per program.
void keepWindowsOnScreen();

// The window the user works in: the active modal window, else the window a
// BoxesOver names (below), else the active window, else the one that was
// active last and is still shown. The desktop
// hands the activation back a moment after a window closes: a box raised in
// that moment (a command run as a dialog of its window has just closed) goes
// over the window the user is in, not over the main window, which would rise
// above it with the box. Null when no window qualifies.
QWidget* workingWindow();

// While it lives, workingWindow answers `window`'s window (while it is
// shown) unless a modal window is active: the boxes of a piece of work that
// a window started and that reaches the user later, from the event loop (a
// scan press's failure, its pages stored), go over that window, whichever
// window the user went to meanwhile. Nothing for a null window.
class BoxesOver {
 public:
  explicit BoxesOver(QWidget* window);
  ~BoxesOver();
  BoxesOver(const BoxesOver&) = delete;
  BoxesOver& operator=(const BoxesOver&) = delete;

 private:
  QPointer<QWidget> previous_;
};

// The visible top-level windows whose owner chain leads to owner.
QList<QWidget*> ownedWindows(const QWidget* owner);

// Closes every visible top-level window whose owner chain leads to owner.
// False when one of them refused to close.
bool closeOwnedWindows(QWidget* owner);

}  // namespace ui
