/*
 * Keeps one process-wide map from upper-cased class names to opener functions; registering, asking
 * and opening fold the name alike, so its case never matters.
 */
#include "shell/window_classes.h"

#include <QHash>

namespace {

QHash<QString, WindowOpenerWithArguments>& windowClasses() {
  // Built on first use, so it exists however early a registration comes.
  static QHash<QString, WindowOpenerWithArguments> classes;
  return classes;
}

}  // namespace

void registerWindowClass(const QString& className, WindowOpener opener) {
  // Wrapped in the lambda below, an empty opener would look callable; passed on empty,
  // openWindowClass refuses it.
  if (!opener) return registerWindowClass(className, WindowOpenerWithArguments());
  registerWindowClass(className,
                      [opener = std::move(opener)](QWidget* owner, const QStringList&) { opener(owner); });
}

void registerWindowClass(const QString& className, WindowOpenerWithArguments opener) {
  // A second registration under the same name replaces the first.
  windowClasses().insert(className.toUpper(), std::move(opener));
}

bool isWindowClassRegistered(const QString& className) {
  return windowClasses().contains(className.toUpper());
}

bool openWindowClass(const QString& className, QWidget* owner, const QStringList& arguments) {
  const auto found = windowClasses().constFind(className.toUpper());
  if (found == windowClasses().constEnd() || !*found) return false;
  (*found)(owner, arguments);
  return true;
}

void clearWindowClasses() {
  windowClasses().clear();
}
