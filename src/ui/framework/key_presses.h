#pragma once

// For a control that acts on a key's release (the grids' Enter and Esc, the
// tree's Enter): the keys whose press reached it. The Return that closes a
// box over a window is pressed in the box and released in the control that
// gets the focus back; that release is not the control's to act on.

#include <QList>

class QEvent;
class QKeyEvent;

namespace ui {

class KeyPressesSeen {
 public:
  // Every event the control receives, from its event(): a key press is
  // noted, the loss of the focus forgets them all.
  void see(const QEvent* event);
  // Whether the press of this released key came to the control (never for
  // an auto-repeated release); the press is forgotten.
  bool pressCameHere(const QKeyEvent* release);

 private:
  QList<int> pressed_;  // the keys held down: a few at most
};

}  // namespace ui
