#pragma once

// The windows of this folder that the main program's menus open by class
// name (shell/window_classes.h): NEWDATASET, and the folder listener as
// STARTLISTENER1 (the menu item shows it) and STARTLISTENER (the automatic
// start watches unseen).

namespace pages {

void registerPageWindows();

}  // namespace pages
