#include "archive/window_registration.h"

#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "archive/subjects_window.h"
#include "archive/tell.h"
#include "shell/window_classes.h"

namespace archive {

void registerArchiveWindows() {
  tellOrderDamageFromGrids();
  registerWindowClass(QStringLiteral("DWSOGGETTI"), [](QWidget* owner) { openSubjectsRegister(owner); });
  // A new document over a documents table of its own; the explorer opens its
  // forms itself, over its own table and with itself as the caller.
  registerWindowClass(QStringLiteral("ARCHEDITWINDOW"), [](QWidget* owner) {
    (new ARCHEDITWINDOW(owner, nullptr, QStringLiteral("INSERIMENTO"), nullptr))->show();
  });
  registerWindowClass(QStringLiteral("DOCUMENTIEXPLORER"),
                      [](QWidget* owner) { openDocumentExplorer(owner); });
}

}  // namespace archive
