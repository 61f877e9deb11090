/*
 * Keeps the codes of keys pressed in a control until their release or the loss of focus;
 * auto-repeats are ignored, so a held key is listed once.
 */
#include "ui/framework/key_presses.h"

#include <QKeyEvent>

namespace ui {

void KeyPressesSeen::see(const QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    pressed_.clear();
    return;
  }
  if (event->type() != QEvent::KeyPress) return;
  const auto* press = static_cast<const QKeyEvent*>(event);
  if (!press->isAutoRepeat() && !pressed_.contains(press->key())) pressed_.append(press->key());
}

bool KeyPressesSeen::pressCameHere(const QKeyEvent* release) {
  if (release->isAutoRepeat()) return false;
  return pressed_.removeOne(release->key());
}

}  // namespace ui
