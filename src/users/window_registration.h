#pragma once

// The windows of this folder that the main program opens by class name
// (shell/window_classes.h): DWUTENTI, DWGRUPPIUTENTI1, DWPOSTAINTERNA and
// DWLOGACCESSI from the menu, DWPOSTAINVIO for the explorer's "Invia
// documento" (its argument the document's code). The mailbox gets the
// document form (ARCHEDITWINDOW in mode "MODIFICA") for its "Modifica".

namespace users {

void registerUserWindows();

}  // namespace users
