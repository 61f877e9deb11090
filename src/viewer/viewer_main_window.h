#pragma once

// The viewer's MAINWINDOW: the main program's frame (shell::MainFrame) with
// the shaded background and the title, the plain menu "Archiviazione e Ricerca", "&?" (about box, resource
// monitor) and "&Fine Attività" with its three toolbar buttons, and the
// status bar with its clock. It opens the page window (GESTZOOM).

#include "shell/main_frame.h"

class ZOOMWINDOW;

namespace pages {
class PageList;
class PageSource;
struct ShownDocument;
}  // namespace pages

namespace viewer {

class MAINWINDOW : public shell::MainFrame {
  Q_OBJECT
 public:
  explicit MAINWINDOW(const QString& title);
  ~MAINWINDOW() override;

  // The running viewer's main window; null before one exists.
  static MAINWINDOW* SYSOBJECT();

  // Never refuses: the viewer has no forms to protect.
  bool QUERYCLOSE() const { return true; }
  void SHELLWITHGRADIENT(const QString& text);
  // The page window over the card's page list, reading the disc's pages.
  ZOOMWINDOW* GESTZOOM(pages::PageList& pages, const pages::ShownDocument& document, QWidget* caller);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool closed_ = false;
};

}  // namespace viewer
