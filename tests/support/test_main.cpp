#include "platform/messages/message_sink.h"
#include "platform/xbase/local_lock_wait.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#ifdef ORLIX_TEST_GUI
#include "ui/framework/dialog_units.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
  // Headless by default; a private runtime folder keeps Qt from warning
  // about (or writing into) the developer's own.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir runtimeDir;
  QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit().constData(), 1);

  // The programs' lock waits' signal, event loop and dialogs, as their mains
  // choose them (see xbase::locks::claimLockWaitSignal,
  // messages::useQtsOwnEventLoopAndDialogs).
  xbase::locks::claimLockWaitSignal();
  messages::useQtsOwnEventLoopAndDialogs();
  testing::InitGoogleTest(&argc, argv);
  testsupport::failTestsOnQtWarnings();
  testsupport::unshareWakeUpsInForkedChildren();
  TestApplication app(argc, argv);
#ifdef ORLIX_TEST_GUI
  ui::useDialogFonts();
#endif
  return RUN_ALL_TESTS();
}
