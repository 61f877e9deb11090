#pragma once

// A main window that shows nothing, for the logon's entry into the archive
// run without one (another station's, a start after a cut-short job).

#include "shell/shell_host.h"

namespace shelltest {

class QuietShellHost : public shell::ShellHost {
 public:
  QWidget* hostWidget() override { return nullptr; }
  void showProtectionLevel(const QString&) override {}
  void showShadedBackground() override {}
  void chooseBackgroundColour() override {}
  void UPGRADEFILE() override {}
};

}  // namespace shelltest
