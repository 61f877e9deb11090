/*
 * Ties one frame to the program's global services: the constructor registers it as running frame,
 * main-window services and message sink, and the destructor withdraws all three. Sink texts reach
 * the status bar through a callback into STATUSMESSAGE. The clock is driven by a timer and by the
 * sink's pauses, so buildStatusBar relies on the sink the constructor made.
 */
#include "shell/main_frame.h"

#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "services/shell_messages.h"
#include "shell/main_menu.h"
#include "shell/qt_message_sink.h"
#include "shell/shell_background.h"
#include "ui/images/pictures.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/held_deletes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

namespace shell {

namespace {

MainFrame* runningFrame = nullptr;

QString clockText() {
  return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

MainFrame* MainFrame::running() {
  return runningFrame;
}

void MainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events recur, for example after hiding; only the first may set the size, or a later
  // resize by the user would be lost.
  if (sized_) return;
  sized_ = true;
  ui::sizeToHold(*this, ui::kMainClientArea);
}

MainFrame::MainFrame() : clientArea_(new SHELLCLIENTAREA(this)) {
  runningFrame = this;
  ui::setMainWindowServices(this);
  messageSink_ =
      std::make_unique<QtMessageSink>(this, [this](const QString& text) { STATUSMESSAGE(text, 3); });
  messages::setMessageSink(messageSink_.get());
  // The program's icon for every window that has none of its own (the
  // client area's windows, the dialogs), in place of the toolkit's.
  QApplication::setWindowIcon(AAICONATRAY());
  setWindowIcon(AAICONATRAY());
  setCentralWidget(clientArea_);
  setObjectName(QStringLiteral("MAINWIN"));
}

MainFrame::~MainFrame() {
  // Each registration is withdrawn only while it is still this frame's own, so a newer one stays.
  // This body runs before messageSink_ is destroyed, so the global pointer never outlives the
  // sink.
  if (runningFrame == this) runningFrame = nullptr;
  if (ui::mainWindowServices() == this) ui::setMainWindowServices(nullptr);
  if (messages::messageSink() == messageSink_.get()) messages::setMessageSink(nullptr);
}

void MainFrame::setMenu(std::unique_ptr<MAINMENU> menu) {
  menu_ = std::move(menu);
}

void MainFrame::buildStatusBar() {
  // A menu's tip replaces the bar's text without STATUSMESSAGE: it counts too.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this] { ++statusMessages_; });
  timePane_ = new QLabel(this);
  statusBar()->addPermanentWidget(timePane_);
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] { refreshStatusPanes(); });
  timer->start(1000);
  // A told wait's pauses run no timer: the clock goes on from them.
  messageSink_->setEachPause([this] {
    // Pauses may come several times a second; the panes are refreshed only once the displayed
    // second has changed.
    if (timePane_->text() != clockText()) refreshStatusPanes();
  });
  refreshStatusPanes();
}

void MainFrame::refreshStatusPanes() {
  timePane_->setText(clockText());
}

bool MainFrame::askOkCancel(const QString& caption, const QString& text) {
  return ui::execBox(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel, this,
                     QMessageBox::Ok) == QMessageBox::Ok;
}

void MainFrame::FFINE() {
  // close() still passes through the close event, which can refuse.
  if (askOkCancel(texts::text(1045), texts::text(1043))) close();
}

void MainFrame::STATUSMESSAGE(const QString& text, int) {
  // Once buildStatusBar has connected messageChanged, a new text counts twice: 7 becomes 9, while
  // repeating the shown text gives 8. Compare the counter for change, not as a number of messages.
  ++statusMessages_;
  statusBar()->showMessage(text);
}

bool MainFrame::MAKEMODAL(QWidget* window, bool modal) {
  bool removedUnknown = false;
  const bool result = modalList_.MAKEMODAL(window, modal, &removedUnknown);
  // The box only reports the mismatch; the list's result is returned regardless.
  if (removedUnknown) MESSAGGIO(QStringLiteral("Internal Error"), QStringLiteral("Modal problem"));
  return result;
}

bool MainFrame::AMIMODAL(const QWidget* window) const {
  return modalList_.AMIMODAL(window);
}

int MainFrame::warningBox(const QString& text, const QString& caption) {
  return ui::execBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
}

QString MainFrame::languageText(int id, const QString& italianDefault) const {
  return texts::text(id, italianDefault);
}

}  // namespace shell
