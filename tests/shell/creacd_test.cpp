// The menu item "Crea dati per CD": only the administrator reaches the
// archive-disc wizard, which the program registers by its class name.

#include "platform/messages/message_sink.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "services/program_state.h"
#include "shell/startup.h"
#include "shell/window_classes.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>

namespace {

class CreaCdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    ASSERT_TRUE(programFolder.isValid());
    prepareProgram(programFolder.path());
    clearWindowClasses();
  }
  void TearDown() override {
    clearWindowClasses();
    removeWorkingCopyFolder(programState().CTMPDIRECTORY());
    programState().reset();
  }
  QTemporaryDir programFolder;
  messages::RecordingMessageSink sink;
};

TEST_F(CreaCdTest, ItemStaysDisabledWithoutTheWizard) {
  MAINWINDOW window(QStringLiteral("OrlixDoc"));
  ASSERT_NE(window.menu()->action(16395), nullptr);
  EXPECT_FALSE(window.menu()->action(16395)->isEnabled());
}

TEST_F(CreaCdTest, OnlyTheAdministratorOpensTheWizard) {
  int opened = 0;
  QWidget* owner = nullptr;
  registerWindowClass(QStringLiteral("NEWDATASET"), [&](QWidget* over) {
    ++opened;
    owner = over;
  });
  MAINWINDOW window(QStringLiteral("OrlixDoc"));
  messages::ScopedMessageSink scoped(&sink);
  EXPECT_TRUE(window.menu()->action(16395)->isEnabled());

  programState().setCCURRENTUSER(QStringLiteral("ABC"));
  window.menu()->runCommand(16395);
  EXPECT_EQ(opened, 0);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("NON autorizzato, entrare come amministratore"));

  // The folder listeners end before the wizard opens.
  auto* listener = new QWidget;
  listener->setAttribute(Qt::WA_DeleteOnClose);
  listener->show();
  window.ADDCHILDWINDOW(listener);
  QPointer<QWidget> watched(listener);
  programState().setCCURRENTUSER(QStringLiteral("SUP"));
  window.menu()->runCommand(16395);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(owner, &window);
  EXPECT_EQ(sink.boxes.size(), 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull());
}

// The child windows close first, as their users would close them, and the
// wizard opens (one that stays open is named: see the archive's tests).
TEST_F(CreaCdTest, AnActiveChildWindowClosesBeforeTheWizardOpens) {
  int opened = 0;
  registerWindowClass(QStringLiteral("NEWDATASET"), [&](QWidget*) { ++opened; });
  MAINWINDOW window(QStringLiteral("OrlixDoc"));
  window.show();
  programState().setCCURRENTUSER(QStringLiteral("SUP"));
  auto* child = window.clientArea()->addSubWindow(new QWidget);
  child->show();
  window.clientArea()->setActiveSubWindow(child);
  window.CREACD();
  EXPECT_TRUE(child->isHidden());
  EXPECT_EQ(opened, 1);
}

}  // namespace
