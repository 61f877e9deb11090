#include "viewer/viewer_startup.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("OrlixDocViewer"));
  return viewer::APPSTART(QApplication::applicationDirPath());
}
