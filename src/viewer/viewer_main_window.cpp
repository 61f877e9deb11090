#include "viewer/viewer_main_window.h"

#include "archive/client_area.h"
#include "pages/page_source.h"
#include "pages/zoom_window.h"
#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "shell/about_dialog.h"
#include "shell/main_menu.h"
#include "shell/qt_message_sink.h"
#include "shell/resource_monitor.h"
#include "shell/services/lookups.h"
#include "shell/services/program_state.h"
#include "shell/shell_background.h"
#include "ui/controls/images/pictures.h"
#include "viewer/viewer_explorer.h"
#include "viewer/viewer_startup.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

namespace viewer {

namespace {

MAINWINDOW* systemObject = nullptr;

const QList<MAINMENU::Item>& menuItems() {
  static const QList<MAINMENU::Item> kItems = {
      {6340, 1001, "Archiviazione e Ricerca", "DOCUMENTIEXPLORER", 0, false},
      {6341, 0, "&?", "HELP", 0, false},
      {6342, 1009, "Informazioni su ..", "INFODLG", 6341, false},
      {6343, 0, "Resource monitor", "FLOATWIN", 6341, false},
      {6344, 1007, "&Fine Attività", "FFINE", 0, false},
  };
  return kItems;
}

const QList<MAINMENU::ToolbarButton>& toolbarButtons() {
  static const QList<MAINMENU::ToolbarButton> kButtons = {
      {6, 6340, 1001}, {20, 6342, 1009}, {44, 6344, 1007}};
  return kButtons;
}

}  // namespace

MAINWINDOW* MAINWINDOW::SYSOBJECT() {
  return systemObject;
}

MAINWINDOW::MAINWINDOW(const QString& title) : clientArea_(new SHELLCLIENTAREA(this)) {
  systemObject = this;
  ui::setMainWindowServices(this);
  messageSink_ =
      std::make_unique<QtMessageSink>(this, [this](const QString& text) { STATUSMESSAGE(text, 3); });
  messages::setMessageSink(messageSink_.get());
  setWindowIcon(AAICONATRAY());
  setWindowTitle(viewerCaption());
  setCentralWidget(clientArea_);
  const ProgramState& state = programState();
  clientArea_->installProcedure(SHELLCLIENTAREA::Procedure::Gradient);
  clientArea_->setBackgroundInputs(state.CBACKGROUNDSHADE(), QColor(), title);
  SHELLWITHGRADIENT(title);
  setObjectName(QStringLiteral("MAINWIN"));

  menu_ = std::make_unique<MAINMENU>(
      this, [](int id, const QString& italian) { return texts::text(id, italian); }, menuItems(),
      toolbarButtons(), true);
  menu_->setCommand(QStringLiteral("DOCUMENTIEXPLORER"), [this] { openDocumentExplorer(this); });
  menu_->setCommand(QStringLiteral("INFODLG"), [this] { INFODLG(this).exec(); });
  menu_->setCommand(QStringLiteral("FLOATWIN"), [this] {
    auto* monitor = new FLOATWIN(this);
    monitor->setAttribute(Qt::WA_DeleteOnClose);
    monitor->show();
  });
  menu_->setCommand(QStringLiteral("FFINE"), [this] { FFINE(); });

  move(9, 272);
  resize(599, 300);
  timePane_ = new QLabel(this);
  statusBar()->addPermanentWidget(timePane_);
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this,
          [this] { timePane_->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); });
  timer->start(1000);
}

MAINWINDOW::~MAINWINDOW() {
  if (!closed_) {
    clientArea_->closeAllSubWindows();
    CLOSESOGGETTILK();
  }
  if (messages::messageSink() == messageSink_.get()) messages::setMessageSink(nullptr);
  if (ui::mainWindowServices() == this) ui::setMainWindowServices(nullptr);
  if (systemObject == this) systemObject = nullptr;
}

void MAINWINDOW::SHELLWITHGRADIENT(const QString& text) {
  clientArea_->requestTextOrGradient(text);
  clientArea_->viewport()->update();
}

void MAINWINDOW::FFINE() {
  if (askOkCancel(texts::text(1045, QStringLiteral("FINE DELLE ATTIVITA'")),
                  texts::text(1043, QStringLiteral("Esci dall' Applicazione ?"))))
    close();
}

bool MAINWINDOW::askOkCancel(const QString& caption, const QString& text) {
  return QMessageBox::question(this, caption, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void MAINWINDOW::closeEvent(QCloseEvent* event) {
  if (closed_ || !QUERYCLOSE()) return event->accept();
  closed_ = true;
  programState().HLANGUAGEDLL().unload();
  CLOSESOGGETTILK();
  // Each open window closes its own tables.
  clientArea_->closeAllSubWindows();
  event->accept();
}

ZOOMWINDOW* MAINWINDOW::GESTZOOM(pages::PageList& pages, xbase::Navigator* documents, QWidget* caller) {
  return ::GESTZOOM(this, pages, documents, caller,
                    std::make_unique<pages::FolderPageSource>(programState().CTIFDIRECTORY()));
}

void MAINWINDOW::STATUSMESSAGE(const QString& text, int) {
  statusBar()->showMessage(text);
}

bool MAINWINDOW::MAKEMODAL(QWidget* window, bool modal) {
  return modalList_.MAKEMODAL(window, modal);
}

bool MAINWINDOW::AMIMODAL(const QWidget* window) const {
  return modalList_.AMIMODAL(window);
}

int MAINWINDOW::warningBox(const QString& text, const QString& caption) {
  return QMessageBox::warning(this, caption, text);
}

QString MAINWINDOW::languageText(int id, const QString& italianDefault) const {
  return texts::text(id, italianDefault);
}

}  // namespace viewer
