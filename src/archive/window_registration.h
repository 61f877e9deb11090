#pragma once

// The windows of this folder that the main program's menus open by class
// name (shell/window_classes.h): the subjects register DWSOGGETTI, a new
// document's form ARCHEDITWINDOW and the explorer DOCUMENTIEXPLORER. Their
// grids tell the damage their reads meet (tellOrderDamageFromGrids).

namespace archive {

void registerArchiveWindows();

}  // namespace archive
