#pragma once

// Under Qt a menu draws, measures and answers its mnemonics itself; what is
// left of routing menu requests to the object that answers for a menu is
// the chance to prepare a menu before it opens and when it is given to a
// window.

class QMainWindow;
class QMenu;
class QMenuBar;

namespace ui {

// A menu object that prepares its menus (SEMENUXP).
class MenuPreparer {
 public:
  virtual ~MenuPreparer() = default;
  // Prepares the menu about to open; nullptr: the menu object's own root.
  virtual void INITMENU(QMenu* menu = nullptr) = 0;
};

// The preparer runs each time the menu is about to open (hooked once per
// menu; hooking again does nothing).
void prepareBeforeOpening(QMenu* menu, MenuPreparer* preparer);

// A window's menu assignment: the menu object prepares its menu bar before
// the window shows it. A null preparer gives the plain assignment.
void ASSIGNMENU(QMainWindow* window, QMenuBar* menuBar, MenuPreparer* preparer);

}  // namespace ui
