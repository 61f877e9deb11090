#include "users/window_registration.h"

#include "archive/document_form.h"
#include "shell/window_classes.h"
#include "ui/framework/desktop_windows.h"
#include "users/groups_window.h"
#include "users/log_viewer.h"
#include "users/mailbox.h"
#include "users/send_mail.h"
#include "users/users_window.h"
#include "users/window_parts.h"

namespace users {

void registerUserWindows() {
  registerWindowClass(QStringLiteral("DWUTENTI"), [](QWidget* owner) {
    if (auto* window = DWUTENTI::open(owner)) ui::showInClientArea(owner, window);
  });
  registerWindowClass(QStringLiteral("DWPOSTAINTERNA"), [](QWidget* owner) {
    if (auto* window = DWPOSTAINTERNA::open(owner)) ui::showInClientArea(owner, window);
  });
  // "Modifica" of the mailbox opens the mailed document in the document form.
  DWPOSTAINTERNA::setDocumentFormOpener([](QWidget* owner, data::DOCUMENTI& documents, QWidget* caller) {
    ui::showInClientArea(owner, new ARCHEDITWINDOW(owner, &documents, QStringLiteral("MODIFICA"), caller));
    return true;
  });
  // The menu command answers anyone but "SUP" with a refusal.
  registerWindowClass(QStringLiteral("DWGRUPPIUTENTI1"),
                      [](QWidget* owner) { DWGRUPPIUTENTI::DWGRUPPIUTENTI1(owner); });
  registerWindowClass(QStringLiteral("DWLOGACCESSI"), [](QWidget* owner) {
    if (auto* window = DWLOGACCESSI::open(owner)) ui::showInClientArea(owner, window);
  });
  // "Invia documento" of the explorer: the sending dialog for the document's code.
  registerWindowClass(QStringLiteral("DWPOSTAINVIO"), [](QWidget* owner, const QStringList& arguments) {
    auto* dialog = new DWPOSTAINVIO(owner, arguments.value(0));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->setFocus();
  });
}

}  // namespace users
