#pragma once

// Long work (the index rebuild) on a thread of its own, while the GUI thread
// keeps every window painting and answering the window manager and runs
// nothing else, as in a told lock wait (messages::ToldLockWait): the user's
// input is dropped, timers, the calls put off with messages::later and the
// notices of sockets and watched files wait for the end, and the grids read
// no table. The pointer is the hourglass meanwhile. What the user asks
// meanwhile (a click, a key, a window's close) is heard by the run's caller,
// to tell that the work cannot be interrupted; a window's close is done once
// the run ended (a dialog's is refused: the run's own box, or one that waits
// for the run).
//
// What the work needs done on the GUI thread (a progress step, a box, the
// lookups' work areas) it hands over with onGuiThread or postToGuiThread;
// those calls run between the pauses, outside the wait's filter, so a box
// takes the user's input as always. The boxes, questions and status texts
// the work tells through the registered message sink are handed over the
// same way.
//
// The work may touch what the GUI thread leaves alone while it runs: the
// engine's tables and files, and the program's work areas while no call it
// handed over runs (the GUI thread reads none meanwhile).

#include <functional>

class QWidget;

namespace shell {

// Runs `work` on a thread of its own and returns once it ended, the calls it
// handed over done. Called on the GUI thread; from any other thread, or
// without an application object, or inside another run, it runs `work` at once.
// What `work` throws, or first throws a call it handed over without waiting
// for it, is thrown here once the work ended. `told` hears on the GUI thread
// of what the user asked meanwhile, with the window whose close is done once
// the run ended (null when nothing is done).
void runOffGuiThread(const std::function<void()>& work,
                     const std::function<void(QWidget* closedAfter)>& told = {});

// Runs `call` on the GUI thread and returns once it ran, throwing what it
// threw; on the GUI thread, or with no run under way, at once.
void onGuiThread(const std::function<void()>& call);

// Runs `call` on the GUI thread after those handed over before it, without
// waiting for it; on the GUI thread, or with no run under way, at once.
void postToGuiThread(std::function<void()> call);

}  // namespace shell
