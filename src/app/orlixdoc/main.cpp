#include "archive/subjects_window.h"
#include "pages/newdataset.h"
#include "shell/startup.h"
#include "shell/window_classes.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("OrlixDoc"));
  registerWindowClass(QStringLiteral("NEWDATASET"), [](QWidget* owner) { NEWDATASET(owner).exec(); });
  registerWindowClass(QStringLiteral("DWSOGGETTI"),
                      [](QWidget* owner) { archive::openSubjectsRegister(owner); });
  return APPSTART(application, QApplication::applicationDirPath());
}
