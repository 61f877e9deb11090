#include "shell/window_classes.h"

#include <QHash>

namespace {

QHash<QString, WindowOpener>& windowClasses() {
  static QHash<QString, WindowOpener> classes;
  return classes;
}

}  // namespace

void registerWindowClass(const QString& className, WindowOpener opener) {
  windowClasses().insert(className.toUpper(), std::move(opener));
}

bool isWindowClassRegistered(const QString& className) {
  return windowClasses().contains(className.toUpper());
}

bool openWindowClass(const QString& className, QWidget* owner) {
  const auto found = windowClasses().constFind(className.toUpper());
  if (found == windowClasses().constEnd() || !*found) return false;
  (*found)(owner);
  return true;
}

void clearWindowClasses() {
  windowClasses().clear();
}
