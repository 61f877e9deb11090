#include "archive/window_registration.h"
#include "pages/window_registration.h"
#include "shell/startup.h"
#include "users/window_registration.h"

#include "ui/framework/dialog_units.h"

#include "platform/messages/message_sink.h"

#include <QApplication>

int main(int argc, char** argv) {
  messages::useQtsOwnEventLoopAndDialogs();
  QApplication application(argc, argv);
  ui::useDialogFonts();
  application.setApplicationName(QStringLiteral("OrlixDoc"));
  pages::registerPageWindows();
  archive::registerArchiveWindows();
  users::registerUserWindows();
  return APPSTART(application, QApplication::applicationDirPath());
}
