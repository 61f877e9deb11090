#include "archive/tell.h"
#include "pdfimport/import_run.h"
#include "pdfimport/main_dialog.h"
#include "ui/framework/desktop_windows.h"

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
  application.setApplicationName(QStringLiteral("OrlixDocPDF"));
  ui::keepWindowsOnScreen();
  archive::tellOrderDamageFromGrids();
  const pdfimport::ImportFolders folders = pdfimport::prepareImport(QApplication::applicationDirPath());
  pdfimport::MAINDIALOG dialog(application.arguments().mid(1), folders);
  dialog.exec();
  return 0;
}
