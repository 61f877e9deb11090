#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "archive/subjects_window.h"
#include "pages/folder_listener.h"
#include "pages/newdataset.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/window_classes.h"
#include "users/window_parts.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("OrlixDoc"));
  registerWindowClass(QStringLiteral("NEWDATASET"), [](QWidget* owner) { NEWDATASET(owner).exec(); });
  registerWindowClass(QStringLiteral("DWSOGGETTI"),
                      [](QWidget* owner) { archive::openSubjectsRegister(owner); });
  // A new document over a documents table of its own; the explorer opens its
  // forms itself, over its own table and with itself as the caller.
  registerWindowClass(QStringLiteral("ARCHEDITWINDOW"), [](QWidget* owner) {
    (new ARCHEDITWINDOW(owner, nullptr, QStringLiteral("INSERIMENTO"), nullptr))->show();
  });
  users::registerUserWindows();
  registerWindowClass(QStringLiteral("DOCUMENTIEXPLORER"),
                      [](QWidget* owner) { archive::openDocumentExplorer(owner); });
  // The folder listener: the menu item shows it, the automatic start watches unseen.
  registerWindowClass(QStringLiteral("STARTLISTENER1"),
                      [](QWidget* owner) { STARTLISTENER1(qobject_cast<MAINWINDOW*>(owner)); });
  registerWindowClass(QStringLiteral("STARTLISTENER"),
                      [](QWidget* owner) { STARTLISTENER(qobject_cast<MAINWINDOW*>(owner)); });
  return APPSTART(application, QApplication::applicationDirPath());
}
