#pragma once

// The windows of the folders above the shell, opened by their class name.
// The shell may not include them; each program registers, before its main
// window is made, the windows that its menus name, and the main window opens
// them through this list. A menu item whose window is not registered stays
// disabled.

#include <QString>

#include <functional>

class QWidget;

// Opens a window of the class over `owner` (a modal one returns when it closes).
using WindowOpener = std::function<void(QWidget* owner)>;

void registerWindowClass(const QString& className, WindowOpener opener);
bool isWindowClassRegistered(const QString& className);
// Opens a window of the class; false when none is registered under the name.
bool openWindowClass(const QString& className, QWidget* owner);
// Forgets every registration (tests).
void clearWindowClasses();
