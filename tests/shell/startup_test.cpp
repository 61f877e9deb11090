#include "shell/startup.h"
#include "shell/services/archive_fixture.h"
#include "platform/crypto/string_cipher.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/work_areas.h"
#include "shell/logon_dialog.h"
#include "shell/services/lookups.h"
#include "shell/main_window.h"
#include "shell/services/orlix_ini.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

namespace {

// Drives the modal windows of a whole run: the logon with the administrator
// password, then the end of the program from the main window.
TEST(StartupTest, LogsOnAsAdministratorAndLeavesInOrder) {
  programState().reset();
  TestArchive archive;
  {
    xbase::Table counters;
    ASSERT_TRUE(counters.open(archive.folder() + QStringLiteral("CONTATORI")).ok());
    ASSERT_TRUE(counters.goTop().ok() && counters.lockRecord().ok());
    ASSERT_TRUE(
        counters.fieldPut(u"PASSADMIN", crypto::Crypt(QStringLiteral("ADMIN1"), QStringLiteral("QZVW")))
            .ok());
    ASSERT_TRUE(counters.close().ok());
  }
  QTemporaryDir programFolder;
  const QString ini = orlixini::path(programFolder.path());
  orlixini::write(orlixini::DBFDirectory, archive.folder(), ini);
  orlixini::write(orlixini::LOGON2LASTUSED, QStringLiteral("Yes"), ini);
  orlixini::write(orlixini::TIPOFDAY, QStringLiteral("No"), ini);
  programState().reset();

  QString caption;
  QString workingCopies;
  bool loggedOn = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    if (auto* logon = qobject_cast<LOGONDIALOG*>(QApplication::activeModalWidget())) {
      logon->PASSWORD->setText(QStringLiteral("ADMIN1"));
      logon->OKBUTTON();
      loggedOn = true;
    } else if (loggedOn && MAINWINDOW::SYSOBJECT() && !QApplication::activeModalWidget()) {
      caption = MAINWINDOW::SYSOBJECT()->windowTitle();
      workingCopies = programState().CTMPDIRECTORY();
      MAINWINDOW::SYSOBJECT()->close();
    }
  });
  driver.start(20);
  EXPECT_EQ(APPSTART(*qApp, programFolder.path()), 0);
  driver.stop();

  EXPECT_EQ(caption, QStringLiteral("Archiviazione Documenti ( Rel. Versione 3.1 ) Liv. protezione: 5"));
  EXPECT_EQ(programState().CARCHIVEPASSWORD(), QStringLiteral("ADMIN1"));
  EXPECT_FALSE(workingCopies.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(workingCopies));
  EXPECT_TRUE(programWorkAreas().aliases().isEmpty());
  xbase::Table log;
  ASSERT_TRUE(log.open(archive.folder() + QStringLiteral("LOGFILE")).ok());
  QStringList rows;
  for (auto s = log.goTop(); s.ok() && !log.eof(); s = log.skip())
    rows << log.fieldGet(u"NDOC").value().toString().trimmed() + QLatin1Char('|') +
                log.fieldGet(u"TESTO").value().toString().trimmed();
  EXPECT_EQ(rows, (QStringList{QStringLiteral("LOGIN|LOGIN eseguito Amministratore"),
                               QStringLiteral("LOGOUT|Uscita")}));
  programState().reset();
}

}  // namespace
