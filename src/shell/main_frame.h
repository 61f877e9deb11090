#pragma once

// The frame both programs' main windows are made of: the MDI client area
// (SHELLCLIENTAREA) as the central widget, the menu, the status bar with its
// clock, the exit question "&Fine Attività", and the run's main-window
// services (status texts, the modal list the grids' scans use, boxes,
// language texts) and message sink, registered while the frame lives. A
// program's main window adds its menu items, its background and its close
// protocol.

#include "ui/framework/main_window_services.h"

#include <QMainWindow>

#include <memory>

class MAINMENU;
class QLabel;
class QtMessageSink;
class SHELLCLIENTAREA;

namespace shell {

class MainFrame : public QMainWindow, public ui::MainWindowServices {
  Q_OBJECT
 public:
  ~MainFrame() override;

  // The frame of the running program; null before one exists.
  static MainFrame* running();

  MAINMENU* menu() const { return menu_.get(); }
  SHELLCLIENTAREA* clientArea() const { return clientArea_; }

  // "&Fine Attività": the exit question, then the close.
  void FFINE();

  // --- ui::MainWindowServices ---
  bool hasStatusBar() const override { return true; }
  void STATUSMESSAGE(const QString& text, int kind) override;
  quint64 statusMessageCount() const override { return statusMessages_; }
  bool MAKEMODAL(QWidget* window, bool modal) override;
  bool AMIMODAL(const QWidget* window) const override;
  int warningBox(const QString& text, const QString& caption) override;
  QString languageText(int id, const QString& italianDefault) const override;

 protected:
  // The frame without menu and status bar, named "MAINWIN".
  MainFrame();
  // Shown the first time, with room for the largest windows opened in it
  // (ui::kMainClientArea), as far as the screen allows.
  void showEvent(QShowEvent* event) override;
  void setMenu(std::unique_ptr<MAINMENU> menu);
  // Adds the clock to the status bar's permanent panes (after any the
  // program added) and refreshes the panes every second from now on.
  void buildStatusBar();
  // Refreshes the status bar's panes; the frame's own is the clock.
  virtual void refreshStatusPanes();
  // A question with OK and Cancel owned by the main window; true for OK.
  virtual bool askOkCancel(const QString& caption, const QString& text);
  bool anyModal() const { return !modalList_.isEmpty(); }

 private:
  SHELLCLIENTAREA* clientArea_;
  std::unique_ptr<MAINMENU> menu_;
  std::unique_ptr<QtMessageSink> messageSink_;
  ui::ModalWindowList modalList_;
  QLabel* timePane_ = nullptr;
  quint64 statusMessages_ = 0;
  bool sized_ = false;
};

}  // namespace shell
