#include "pdfimport/import_run.h"
#include "pdfimport/main_dialog.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("OrlixDocPDF"));
  const pdfimport::ImportFolders folders = pdfimport::prepareImport(QApplication::applicationDirPath());
  pdfimport::MAINDIALOG dialog(application.arguments().mid(1), folders);
  dialog.exec();
  return 0;
}
