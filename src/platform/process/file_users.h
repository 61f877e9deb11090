#pragma once

// Whether an outside program still has a file: a plain copy handed to the
// desktop may be erased only once no program uses it any more. The desktop's
// opener is started detached (xdg-open, gio open, kde-open...) and cannot be
// followed to its end, so the processes themselves are looked at.

#include <QString>
#include <QStringList>

namespace process {

// The files of `paths` that a running process other than this one has
// open, or names on its command line (as a path or a file URL: the program
// the desktop was asked to start for it, or xdg-open waiting for that
// program), in their order. One look at this user's processes (the desktop
// starts a file's program as the user), however many files. When the
// processes cannot be listed, all of `paths`.
QStringList filesInUse(const QStringList& paths);

}  // namespace process
