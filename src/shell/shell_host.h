#pragma once

// What the windows around the main window's start need of it: the archive
// choice (the archive's files brought up to date), the colour window (the
// background drawn again) and the entry into an archive (the protection
// level in the caption). The main window implements it; those windows
// include this and not the main window, which includes them.

class QString;
class QWidget;

namespace shell {

class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // The window that owns their dialogs.
  virtual QWidget* hostWidget() = 0;
  // The caption after a logon: base caption, "Liv. protezione:" and the level.
  virtual void showProtectionLevel(const QString& level) = 0;
  // The background drawn as a gradient of the chosen shade.
  virtual void showShadedBackground() = 0;
  // The colour chooser for a plain background.
  virtual void chooseBackgroundColour() = 0;
  // The chosen archive's files brought up to date.
  virtual void UPGRADEFILE() = 0;

  // The running program's main window; null before one exists.
  static ShellHost* current();
};

}  // namespace shell
