#include "archive/tell.h"
#include "viewer/viewer_startup.h"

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
  application.setApplicationName(QStringLiteral("OrlixDocViewer"));
  archive::tellOrderDamageFromGrids();
  return viewer::APPSTART(QApplication::applicationDirPath());
}
