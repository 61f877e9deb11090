#include "shell/startup.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("OrlixDoc"));
  return APPSTART(application, QApplication::applicationDirPath());
}
