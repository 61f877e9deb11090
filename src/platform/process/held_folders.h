#pragma once

// Folders of plain copies that belong to one running program. A folder is
// held through a marker file inside it whose lock this process keeps for as
// long as it runs or until it lets the folder go: the system drops the lock
// when the process ends, however it ends. So a start-up can tell another
// running program's folder (locked, left alone) from the one a crashed run
// left behind (unlocked, removed).

#include <QString>

namespace process {

// The marker's name inside a held folder.
inline constexpr char kHolderMarker[] = ".orlixdoc-holder";

// Marks `folder` as this process's; false when the marker could not be made
// or locked.
bool holdFolder(const QString& folder);
// Gives the hold on `folder` up (the marker file stays for the remover).
void releaseFolder(const QString& folder);
// True when some running process holds `folder`.
bool isHeld(const QString& folder);
// Removes each folder directly in `parent` whose name matches the wildcard
// `pattern`, that carries the marker and that no running process holds. A
// folder without the marker is not known to be ours and stays. Answers how
// many were removed; symbolic links are never followed.
int sweepStaleFolders(const QString& parent, const QString& pattern);
// Removes everything inside `folder` but the folder itself and its marker,
// following no symbolic link; false when something stayed.
bool emptyFolder(const QString& folder);

}  // namespace process
