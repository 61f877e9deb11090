#pragma once

// The viewer's MAINWINDOW: the MDI frame with the shaded background and the
// title, the plain menu "Archiviazione e Ricerca", "&?" (about box, resource
// monitor) and "&Fine Attività" with its three toolbar buttons, and the
// status bar. It is the run's main-window services (status texts, the modal
// list the grids' scans use, boxes) and opens the page window (GESTZOOM).

#include "ui/framework/main_window_services.h"

#include <QMainWindow>

#include <memory>

class MAINMENU;
class QLabel;
class QtMessageSink;
class SHELLCLIENTAREA;
class ZOOMWINDOW;

namespace pages {
class PageList;
class PageSource;
}  // namespace pages
namespace xbase {
class Navigator;
}

namespace viewer {

class MAINWINDOW : public QMainWindow, public ui::MainWindowServices {
  Q_OBJECT
 public:
  explicit MAINWINDOW(const QString& title);
  ~MAINWINDOW() override;

  // The running viewer's main window; null before one exists.
  static MAINWINDOW* SYSOBJECT();

  // "&Fine Attività": the exit question, then the close.
  void FFINE();
  // Never refuses: the viewer has no forms to protect.
  bool QUERYCLOSE() const { return true; }
  void SHELLWITHGRADIENT(const QString& text);
  // The page window over the card's page list, reading the disc's pages.
  ZOOMWINDOW* GESTZOOM(pages::PageList& pages, xbase::Navigator* documents, QWidget* caller);

  MAINMENU* menu() const { return menu_.get(); }
  SHELLCLIENTAREA* clientArea() const { return clientArea_; }

  // --- ui::MainWindowServices ---
  bool hasStatusBar() const override { return true; }
  void STATUSMESSAGE(const QString& text, int kind) override;
  bool MAKEMODAL(QWidget* window, bool modal) override;
  bool AMIMODAL(const QWidget* window) const override;
  int warningBox(const QString& text, const QString& caption) override;
  QString languageText(int id, const QString& italianDefault) const override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // A question with OK and Cancel; true for OK.
  virtual bool askOkCancel(const QString& caption, const QString& text);

 private:
  SHELLCLIENTAREA* clientArea_;
  std::unique_ptr<MAINMENU> menu_;
  std::unique_ptr<QtMessageSink> messageSink_;
  ui::ModalWindowList modalList_;
  QLabel* timePane_ = nullptr;
  bool closed_ = false;
};

}  // namespace viewer
