/*
 * Has a preparer's INITMENU run before a menu shows or a bar is assigned, with a dynamic property
 * on the menu marking it as already hooked.
 */
#include "ui/framework/menu_routing.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace ui {

namespace {
constexpr const char* kHookedProperty = "ui_preparedBeforeOpening";
}

void prepareBeforeOpening(QMenu* menu, MenuPreparer* preparer) {
  if (!menu || !preparer || menu->property(kHookedProperty).toBool()) return;
  menu->setProperty(kHookedProperty, true);
  // A preparer that is a QObject ends the hook when it goes.
  auto* context = dynamic_cast<QObject*>(preparer);
  // With the menu itself as context, a preparer that is no QObject must outlive the menu.
  QObject::connect(menu, &QMenu::aboutToShow, context ? context : menu,
                   [menu, preparer] { preparer->INITMENU(menu); });
}

void ASSIGNMENU(QMainWindow* window, QMenuBar* menuBar, MenuPreparer* preparer) {
  if (menuBar && preparer) preparer->INITMENU();
  window->setMenuBar(menuBar);
}

}  // namespace ui
