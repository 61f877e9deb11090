#include "archive/window_registration.h"
#include "pages/window_registration.h"
#include "shell/startup.h"
#include "users/window_registration.h"

#include "ui/framework/dialog_units.h"

#include "platform/messages/message_sink.h"
#include "platform/xbase/local_lock_wait.h"

#include <QApplication>

// Before the application object and any thread: the lock waits' signal is
// claimed for the program (xbase::locks::claimLockWaitSignal), and Qt's own
// event loop and dialogs are chosen.
int main(int argc, char** argv) {
  xbase::locks::claimLockWaitSignal();
  messages::useQtsOwnEventLoopAndDialogs();
  QApplication application(argc, argv);
  ui::useDialogFonts();
  application.setApplicationName(QStringLiteral("OrlixDoc"));
  pages::registerPageWindows();
  archive::registerArchiveWindows();
  users::registerUserWindows();
  return APPSTART(application, QApplication::applicationDirPath());
}
