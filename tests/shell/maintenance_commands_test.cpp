/*
 * Runs the index rebuild and data upgrade commands against a prepared temporary program folder,
 * recording their questions in a sink instead of showing them. The fixture resets the shared
 * program state around the test, which follows the sink's running question count to tell which
 * command asked.
 */
#include "platform/messages/message_sink.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/program_state.h"
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMdiSubWindow>
#include <QTemporaryDir>

namespace {

class MaintenanceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    ASSERT_TRUE(programFolder.isValid());
    prepareProgram(programFolder.path());
  }
  void TearDown() override {
    // The folder's path comes from the program state, so this must precede the reset.
    removeWorkingCopyFolder(programState().CTMPDIRECTORY());
    programState().reset();
  }
  QTemporaryDir programFolder;
};

// The menu reaches both commands; each asks first and changes nothing on No;
// the upgrade does nothing at all while a child window is open.
TEST_F(MaintenanceCommands, MenuCommandsAskFirstAndUpgradeWaitsForChildWindows) {
  MAINWINDOW window(programState().CAPPTITLE());
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  // Names only: the final comparison notices files added or removed.
  const QStringList before = QDir(programState().CDBFDIRECTORY()).entryList(QDir::Files);

  EXPECT_TRUE(window.menu()->action(16385)->isEnabled());
  EXPECT_TRUE(window.menu()->runCommand(16385));
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].caption, QStringLiteral("CREAZIONE FILE INDICI"));

  QMdiSubWindow* child = window.clientArea()->addSubWindow(new QWidget);
  child->show();
  EXPECT_TRUE(window.menu()->runCommand(16386));
  // The command counts as run, yet the total stays at 1: no question was asked.
  EXPECT_EQ(sink.questions.size(), 1);

  window.clientArea()->removeSubWindow(child);
  // removeSubWindow gives up ownership without deleting, so the child is freed here.
  delete child;
  window.UPGRADEFILE();
  ASSERT_EQ(sink.questions.size(), 2);
  EXPECT_EQ(sink.questions[1].caption, QStringLiteral("CREAZIONE/AGGIORNAMENTO FILE DATI"));
  EXPECT_EQ(QDir(programState().CDBFDIRECTORY()).entryList(QDir::Files), before);
}

}  // namespace
