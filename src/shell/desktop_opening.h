#pragma once

// Files and web addresses handed to the desktop. A file or web address goes
// only to the program the desktop names for its type or kind of address:
// handed on without one it would go nowhere, and nothing would be said.
// Whatever cannot be opened is told as a failed open is (ONSHELLEXECERROR),
// the same in every window that opens one: the document form's and the
// viewer's globe, the explorer's "Web URL" and its stored files, the about
// box's link.

#include <QString>
#include <QUrl>

#include <functional>

namespace shell {

// How a file or web address is handed to the desktop; true when it took it.
// Tests replace it (an empty function puts QDesktopServices back).
using DesktopOpener = std::function<bool(const QUrl&)>;
void setDesktopOpener(DesktopOpener opener);
bool openOnDesktop(const QUrl& url);

// Hands a file or web address to the desktop's program for it; true when
// handed on. No such program: "There is no application associated ...";
// refused by the desktop: "Viewer error!".
bool openWithItsProgram(const QUrl& url);

// The same for a web address; an empty one is "Viewer error!".
bool openWebAddress(const QUrl& address);

// A document's stored web address (WEBURL): nothing when blank, "Viewer
// error!" when it is no web address (storedWebAddress), else openWebAddress.
void openStoredWebAddress(const QString& stored);

}  // namespace shell
