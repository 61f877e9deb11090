/*
 * Ties class names to functions that open windows. The dataset dialog is a temporary that lives
 * until its modal exec() returns, so nothing has to delete it.
 */
#include "pages/window_registration.h"

#include "pages/folder_listener.h"
#include "pages/newdataset.h"
#include "shell/main_window.h"
#include "shell/window_classes.h"

namespace pages {

void registerPageWindows() {
  registerWindowClass(QStringLiteral("NEWDATASET"), [](QWidget* owner) { NEWDATASET(owner).exec(); });
  // The cast gives null when the owner is not a MAINWINDOW.
  registerWindowClass(QStringLiteral("STARTLISTENER1"),
                      [](QWidget* owner) { STARTLISTENER1(qobject_cast<MAINWINDOW*>(owner)); });
  registerWindowClass(QStringLiteral("STARTLISTENER"),
                      [](QWidget* owner) { STARTLISTENER(qobject_cast<MAINWINDOW*>(owner)); });
}

}  // namespace pages
