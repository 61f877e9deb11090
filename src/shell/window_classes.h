#pragma once

// The windows of the folders above the shell, opened by their class name.
// The shell may not include them; each program registers, before its main
// window is made, the windows that its menus name, and the main window opens
// them through this list. A menu item whose window is not registered stays
// disabled.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Opens a window of the class over `owner` (a modal one returns when it closes).
using WindowOpener = std::function<void(QWidget* owner)>;
// The same for a window that works on something its caller names (a
// document's code...), given as the arguments.
using WindowOpenerWithArguments = std::function<void(QWidget* owner, const QStringList& arguments)>;

void registerWindowClass(const QString& className, WindowOpener opener);
void registerWindowClass(const QString& className, WindowOpenerWithArguments opener);
bool isWindowClassRegistered(const QString& className);
// Opens a window of the class; false when none is registered under the name.
// A window registered without arguments ignores them.
bool openWindowClass(const QString& className, QWidget* owner, const QStringList& arguments = {});
// Forgets every registration (tests).
void clearWindowClasses();
