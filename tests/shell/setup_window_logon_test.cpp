#include "services/archive_fixture.h"
#include "data/dbutenti.h"
#include "platform/crypto/password_hash.h"
#include "platform/crypto/string_cipher.h"
#include "platform/messages/message_sink.h"
#include "shell/logon_dialog.h"
#include "services/lookups.h"
#include "services/netlock.h"
#include "shell/setup_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {

// A level password set in the options dialog opens the archive at its level.
TEST(SetupWindowLogonTest, ALevelPasswordSetAtLevelFiveLogsOn) {
  programState().reset();
  TestArchive archive;
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink(&sink);
  setNetLockPause([] {});
  {
    xbase::Table users;
    ASSERT_TRUE(users.open(archive.folder() + QStringLiteral("UTENTI")).ok());
    ASSERT_TRUE(users.append().ok());
    ASSERT_TRUE(users.fieldPut(u"CODICE", QStringLiteral("ABC")).ok());
    ASSERT_TRUE(users.fieldPut(u"UTENTE", QStringLiteral("Mario Rossi")).ok());
    ASSERT_TRUE(
        data::storeUserPassword(users, QStringLiteral("segreta"), crypto::PasswordHashLimits::minimal())
            .ok());
    ASSERT_TRUE(users.close().ok());
    xbase::Table counters;  // an archive past its first run
    ASSERT_TRUE(counters.open(archive.folder() + QStringLiteral("CONTATORI")).ok());
    ASSERT_TRUE(counters.goTop().ok());
    ASSERT_TRUE(counters.lockRecord().ok());
    ASSERT_TRUE(counters
                    .fieldPut(u"PASSADMIN",
                              crypto::Crypt(QStringLiteral("ADMIN1"), programState().archivePasswordKey()))
                    .ok());
    ASSERT_TRUE(counters.close().ok());
  }
  ASSERT_TRUE(OPENLOOKUPS());

  programState().setCPROTECTIONLEVEL(QStringLiteral("5"));
  {
    SETUPWINDOW options(nullptr);  // the counters work area LKCONTATORI
    options.PROTEZIONE(3)->setText(QStringLiteral("terzolivello"));
    options.BUTTONESCI();
  }
  EXPECT_TRUE(sink.boxes.isEmpty());

  programState().setCPROTECTIONLEVEL(QString());
  LOGONDIALOG logon(nullptr);
  ASSERT_FALSE(logon.isFirstRun());
  logon.UTENTE->setCurrentIndex(logon.UTENTE->findData(QStringLiteral("ABC")));
  logon.LISTBOXSELECT();
  QTest::keyClicks(logon.PASSWORD,
                   QStringLiteral("terzolive"));  // the nine characters kept, typed in lower case
  logon.PASSPERSONALE->setText(QStringLiteral("segreta"));
  logon.OKBUTTON();
  EXPECT_TRUE(logon.LOGONOK);
  EXPECT_EQ(programState().CCURRENTUSER(), QStringLiteral("ABC"));
  EXPECT_EQ(programState().CPROTECTIONLEVEL(), QStringLiteral("3"));

  CLOSELOOKUPS();
  setNetLockPause({});
  programState().reset();
}

}  // namespace
