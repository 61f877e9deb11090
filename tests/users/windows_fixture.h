#pragma once

// The users tests' archive with a main window of MDI children around the
// windows, the shared lookup work areas the windows read (GRUTENTI, LOGFILE)
// and main-window services that keep the status texts.

#include "platform/xbase/work_areas.h"
#include "services/program_work_areas.h"
#include "ui/framework/main_window_services.h"
#include "users_fixture.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QTest>

namespace userstest {

class Services : public ui::MainWindowServices {
 public:
  Services() { ui::setMainWindowServices(this); }
  ~Services() override { ui::setMainWindowServices(nullptr); }
  bool hasStatusBar() const override { return true; }
  void STATUSMESSAGE(const QString& text, int) override {
    status << text;
    ++statusShown;
  }
  quint64 statusMessageCount() const override { return statusShown; }
  quint64 statusShown = 0;
  bool MAKEMODAL(QWidget* window, bool modal) override { return modalList.MAKEMODAL(window, modal); }
  bool AMIMODAL(const QWidget* window) const override { return modalList.AMIMODAL(window); }
  int warningBox(const QString& text, const QString& caption) override {
    boxes << caption + "|" + text;
    return 1;
  }
  QStringList status;
  QStringList boxes;
  ui::ModalWindowList modalList;
};

class WindowsTest : public UsersTest {
 protected:
  void SetUp() override {
    UsersTest::SetUp();
    main.setCentralWidget(area);
    main.resize(1000, 800);
    main.show();
    openWorkArea("GRUTENTI.dbf", "GRUTENTI");
    openWorkArea("LOGFILE.dbf", "LOGFILE");
  }
  void TearDown() override {
    testsupport::runDeferredDeletes();
    for (QMdiSubWindow* window : area->subWindowList()) delete window;
    programWorkAreas().closeAll();
    UsersTest::TearDown();
  }
  static void openWorkArea(const QString& file, const QString& alias) {
    ASSERT_TRUE(programWorkAreas().use(file, alias).ok()) << alias.toStdString();
  }
  // Every box the message sink was shown, as "caption|text".
  QStringList boxes() const {
    QStringList shown;
    for (const auto& box : sink.boxes) shown << box.caption + "|" + box.text;
    return shown;
  }
  void show(QMdiSubWindow* window) {
    area->addSubWindow(window);
    window->show();
  }

  Services services;
  QMainWindow main;
  QMdiArea* area = new QMdiArea;
};

}  // namespace userstest
