#include "archive/tell.h"
#include "viewer/viewer_startup.h"

#include "ui/framework/dialog_units.h"

#include "platform/messages/message_sink.h"

#include <QApplication>

int main(int argc, char** argv) {
  messages::useQtsOwnEventLoopAndDialogs();
  QApplication application(argc, argv);
  ui::useDialogFonts();
  application.setApplicationName(QStringLiteral("OrlixDocViewer"));
  archive::tellOrderDamageFromGrids();
  return viewer::APPSTART(QApplication::applicationDirPath());
}
