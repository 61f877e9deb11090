/*
 * Gives the running main window as a ShellHost, or null.
 */
#include "shell/shell_host.h"

#include "shell/main_frame.h"

namespace shell {

ShellHost* ShellHost::current() {
  return dynamic_cast<ShellHost*>(MainFrame::running());
}

}  // namespace shell
