/*
 * Follows a level password from the options window to the logon. An archive is given one user and
 * an administrator's password, level 3 passwords are typed into SETUPWINDOW, and LOGONDIALOG then
 * logs on with the one that was stored. The windows share the stored counters and the program
 * state, so order matters: the tables are filled and closed before OPENLOOKUPS, and the protection
 * level is 5 for the options but emptied before the logon.
 */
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
#include <QPushButton>
#include <QTest>

namespace {

// A level password set in the options dialog opens the archive at its level;
// one the logon could never take is refused there.
TEST(SetupWindowLogonTest, ALevelPasswordSetAtLevelFiveLogsOn) {
  programState().reset();
  TestArchive archive;
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink(&sink);
  // The pause is replaced by one that returns at once; the end of the test puts back the empty
  // default.
  setNetLockPause([] {});
  {
    xbase::Table users;
    ASSERT_TRUE(users.open(archive.folder() + QStringLiteral("UTENTI")).ok());
    ASSERT_TRUE(users.append().ok());
    ASSERT_TRUE(users.fieldPut(u"CODICE", QStringLiteral("ABC")).ok());
    ASSERT_TRUE(users.fieldPut(u"UTENTE", QStringLiteral("Mario Rossi")).ok());
    // The personal password typed at the logon below; minimal limits keep the hashing quick.
    ASSERT_TRUE(
        data::storeUserPassword(users, QStringLiteral("segreta"), crypto::PasswordHashLimits::minimal())
            .ok());
    ASSERT_TRUE(users.close().ok());
    xbase::Table counters;  // an archive past its first run
    ASSERT_TRUE(counters.open(archive.folder() + QStringLiteral("CONTATORI")).ok());
    // This record already exists, so it is gone to and locked before the write, unlike the user's,
    // which was just appended.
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
  const auto storedLevel3 = [] { return storedArchivePassword("PASS3"); };
  {
    SETUPWINDOW options(nullptr);  // the counters work area LKCONTATORI
    options.show();
    // Typed as a user types them: a password the logon could never take is
    // refused with the reason, the dialog stays open and nothing is stored.
    const struct {
      // The lengths are 3, 10 and 9: the first two fall outside 6 to 9, while the third fits and
      // is refused for its euro sign alone.
      const char* typed;
      const char* told;
    } refused[] = {
        {"abc", "La password del livello 3 deve avere da 6 a 9 caratteri"},
        {"ABCDEFGHIJ", "La password del livello 3 deve avere da 6 a 9 caratteri"},
        {"terzo€uro", "La password del livello 3 contiene caratteri che l'archivio non può conservare"},
    };
    const QString before = storedLevel3();
    for (const auto& r : refused) {
      SCOPED_TRACE(r.typed);
      sink.boxes.clear();
      options.PROTEZIONE(3)->clear();
      // QTest::keyClicks passes characters through Latin-1, which has no euro sign, so each key
      // event carries its own text.
      for (const QChar typed : QString::fromUtf8(r.typed))
        QTest::sendKeyEvent(QTest::Click, options.PROTEZIONE(3), Qt::Key_unknown, QString(typed),
                            Qt::NoModifier);
      QTest::mouseClick(options.buttonEsci(), Qt::LeftButton);
      ASSERT_EQ(sink.boxes.size(), 1);
      EXPECT_EQ(sink.boxes.first().text, QString::fromUtf8(r.told));
      EXPECT_TRUE(options.isVisible());
      EXPECT_EQ(options.focusWidget(), options.PROTEZIONE(3));
      EXPECT_EQ(storedLevel3(), before);
    }
    sink.boxes.clear();
    options.PROTEZIONE(3)->clear();
    QTest::keyClicks(options.PROTEZIONE(3), QStringLiteral("terzoliv"));
    QTest::mouseClick(options.buttonEsci(), Qt::LeftButton);
    EXPECT_FALSE(options.isVisible());
  }
  EXPECT_TRUE(sink.boxes.isEmpty());
  // The level's digit goes in front and the letters are raised: "terzoliv" at level 3 gives
  // "3TERZOLIV".
  EXPECT_EQ(storedLevel3(), QStringLiteral("3TERZOLIV"));  // as the logon reads it

  // Emptied so that the level "3" checked at the end can come only from the logon.
  programState().setCPROTECTIONLEVEL(QString());
  LOGONDIALOG logon(nullptr);
  ASSERT_FALSE(logon.isFirstRun());
  logon.UTENTE->setCurrentIndex(logon.UTENTE->findData(QStringLiteral("ABC")));
  logon.LISTBOXSELECT();
  QTest::keyClicks(logon.PASSWORD, QStringLiteral("terzoliv"));  // typed in lower case, as set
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
