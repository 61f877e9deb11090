#include "shell/desktop_opening.h"

#include "services/shell_messages.h"
#include "services/web_addresses.h"
#include "ui/framework/edit_window_document.h"

#include <QDesktopServices>

namespace shell {

namespace {

// The shell's result for a failed open, as ONSHELLEXECERROR reads it.
constexpr int kViewerError = 32;

DesktopOpener& desktopOpener() {
  static DesktopOpener opener;
  return opener;
}

}  // namespace

void setDesktopOpener(DesktopOpener opener) {
  desktopOpener() = std::move(opener);
}

bool openOnDesktop(const QUrl& url) {
  if (const DesktopOpener& opener = desktopOpener()) return opener(url);
  return QDesktopServices::openUrl(url);
}

bool openWithItsProgram(const QUrl& url) {
  if (!DOCUMENT::hasProgramFor(url)) {
    ONSHELLEXECERROR(DOCUMENT::missingProgram(url));
    return false;
  }
  if (openOnDesktop(url)) return true;
  ONSHELLEXECERROR(kViewerError);
  return false;
}

bool openWebAddress(const QUrl& address) {
  if (!address.isEmpty()) return openWithItsProgram(address);
  ONSHELLEXECERROR(kViewerError);
  return false;
}

void openStoredWebAddress(const QString& stored) {
  if (stored.trimmed().isEmpty()) return;
  // Only a web address is handed on; anything else is the viewer's error.
  openWebAddress(storedWebAddress(stored));
}

}  // namespace shell
