#pragma once

// Windows of the archive opened from the menu live in the main window's
// client area and are deleted when closed.

#include <QMdiArea>
#include <QWidget>

namespace archive {

inline void showInClientArea(QWidget* owner, QWidget* window) {
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (auto* area = owner ? owner->findChild<QMdiArea*>() : nullptr) area->addSubWindow(window);
  window->show();
}

}  // namespace archive
