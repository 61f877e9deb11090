/*
 * Runs LOGONDIALOG against a temporary archive that has a user ABC with a personal password. Where
 * the archive passwords matter, storePasswords writes them to the counters table and opens the
 * lookups before the dialog is built, since an empty administrator password turns the dialog into
 * its first-run form. Tests then select a user with choose, enter passwords with attempt, and read
 * the outcome from LOGONOK, the program state, the recorded boxes and the LOGFILE rows. Others
 * compare the users' list, count file reads, or catch the addresses the links open.
 */
#include "shell/logon_dialog.h"
#include "data/dbutenti.h"
#include "platform/crypto/password_hash.h"
#include "platform/crypto/string_cipher.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/work_areas.h"
#include "services/archive_fixture.h"
#include "services/lookups.h"
#include "services/netlock.h"
#include "services/orlix_ini.h"
#include "services/program_work_areas.h"
#include "shell/about_dialog.h"
#include "shell/archive_entry.h"
#include "ui/controls/labels.h"
#include "ui/framework/edit_window_document.h"

#include "support/layout_check.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QTest>
#include <QUrl>

namespace {

// Receives the addresses the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
  // Has to be invokable: QDesktopServices finds its handler by name through the meta-object.
  Q_INVOKABLE void open(const QUrl& url) { urls << url; }
};

class LogonDialogTest : public ::testing::Test {
 protected:
  // The program state is reset before the archive is made, so the reset cannot undo anything the
  // archive sets in it. The empty lock pause lets a retry go on at once instead of waiting.
  void SetUp() override {
    programState().reset();
    archive = std::make_unique<TestArchive>();
    messages::setMessageSink(&sink);
    setNetLockPause([] {});
    xbase::Table users;
    ASSERT_TRUE(users.open(archive->folder() + QStringLiteral("UTENTI")).ok());
    ASSERT_TRUE(users.append().ok());
    ASSERT_TRUE(users.fieldPut(u"CODICE", QStringLiteral("ABC")).ok());
    ASSERT_TRUE(users.fieldPut(u"UTENTE", QStringLiteral("Mario Rossi")).ok());
    // The minimal limits keep the hashing cheap, as this runs before each test of the fixture.
    ASSERT_TRUE(
        data::storeUserPassword(users, QStringLiteral("segreta"), crypto::PasswordHashLimits::minimal())
            .ok());
    // Closed here so that the dialog and the lookups find the finished row in the file.
    ASSERT_TRUE(users.close().ok());
  }
  // The lookups are closed while the archive's folder still exists; the archive itself goes only
  // with the fixture, after this method.
  void TearDown() override {
    CLOSELOOKUPS();
    setNetLockPause({});
    messages::setMessageSink(nullptr);
    programState().reset();
  }
  // An empty admin leaves PASSADMIN blank, which is what makes the dialog a first run. The level
  // password is encrypted with a "2" before it: for LIVELLO the field holds the encrypted
  // 2LIVELLO, while the user types only LIVELLO.
  void storePasswords(const QString& admin, const QString& level2) {
    xbase::Table counters;
    ASSERT_TRUE(counters.open(archive->folder() + QStringLiteral("CONTATORI")).ok());
    ASSERT_TRUE(counters.goTop().ok());
    ASSERT_TRUE(counters.lockRecord().ok());
    const QString key = programState().archivePasswordKey();
    ASSERT_TRUE(
        counters.fieldPut(u"PASSADMIN", admin.isEmpty() ? QString() : crypto::Crypt(admin, key)).ok());
    ASSERT_TRUE(counters.fieldPut(u"PASS2", crypto::Crypt(QStringLiteral("2") + level2, key)).ok());
    ASSERT_TRUE(counters.close().ok());
    // Opened after the counters table is closed, so the lookups start from the passwords just
    // written.
    ASSERT_TRUE(OPENLOOKUPS());
  }
  // Gives each log row as "user|text", in the order of the table. The text is trimmed because
  // character fields are padded with blanks to their full width.
  QStringList logTexts() {
    QStringList texts;
    xbase::Table log;
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(log.open(archive->folder() + QStringLiteral("LOGFILE")).ok());
    for (auto s = log.goTop(); s.ok() && !log.eof(); s = log.skip())
      texts.append(log.fieldGet(u"UTENTE").value().toString() + QLatin1Char('|') +
                   log.fieldGet(u"TESTO").value().toString().trimmed());
    return texts;
  }
  // Items are found by the user code kept as their data, not by the name displayed. The selection
  // handler is then called by hand, as the list would call it for a user.
  static void choose(LOGONDIALOG& dialog, const QString& code) {
    dialog.UTENTE->setCurrentIndex(dialog.UTENTE->findData(code));
    dialog.LISTBOXSELECT();
  }
  static void attempt(LOGONDIALOG& dialog, const QString& archivePassword, const QString& personal = {}) {
    dialog.PASSWORD->setText(archivePassword);
    dialog.PASSPERSONALE->setText(personal);
    dialog.OKBUTTON();
  }

  // Held by pointer so that the archive is made inside SetUp, after the program state was reset,
  // and not while the fixture is constructed.
  std::unique_ptr<TestArchive> archive;
  messages::RecordingMessageSink sink;
};

// The archive password decides the level, and may also change the user: ABC typing ADMIN1 enters
// as SUP at level 5 even with a wrong personal password. The log then shows the code SUP beside
// the name of the user selected in the list, Mario Rossi.
TEST_F(LogonDialogTest, PasswordsDecideUserAndLevel) {
  storePasswords(QStringLiteral("ADMIN1"), QStringLiteral("LIVELLO"));
  struct Case {
    const char* user;
    const char* archivePassword;
    const char* personal;
    bool accepted;
    const char* currentUser;
    const char* level;
  } cases[] = {
      {"SUP", "ADMIN1", "", true, "SUP", "5"},
      {"ABC", "LIVELLO", "segreta", true, "ABC", "2"},
      {"ABC", "ADMIN1", "wrong", true, "SUP", "5"},  // the administrator password skips the personal one
      {"ABC", "LIVELLO", "segreta   ", true, "ABC", "2"},  // trailing blanks do not matter
  };
  for (const auto& c : cases) {
    // Emptied so that a level left by the case before cannot pass for this one's.
    programState().setCPROTECTIONLEVEL(QString());
    LOGONDIALOG dialog(nullptr);
    EXPECT_FALSE(dialog.isFirstRun());
    choose(dialog, QString::fromLatin1(c.user));
    attempt(dialog, QString::fromLatin1(c.archivePassword), QString::fromLatin1(c.personal));
    EXPECT_EQ(dialog.LOGONOK, c.accepted) << c.user << " " << c.archivePassword;
    EXPECT_EQ(programState().CCURRENTUSER(), QString::fromLatin1(c.currentUser));
    EXPECT_EQ(programState().CPROTECTIONLEVEL(), QString::fromLatin1(c.level));
  }
  EXPECT_TRUE(sink.boxes.isEmpty());
  // The cases share one archive, so the log gains one row per case and is compared once, in order.
  EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("SUP|LOGIN eseguito Amministratore"),
                                     QStringLiteral("ABC|LOGIN eseguito Mario Rossi"),
                                     QStringLiteral("SUP|LOGIN eseguito Mario Rossi"),
                                     QStringLiteral("ABC|LOGIN eseguito Mario Rossi")}));
}

// The logon reads the users and the counters through their lookups, each
// look one read of the table's file as it stands: no table opened for it,
// no index read, no lock beside the log row's append.
TEST_F(LogonDialogTest, TheLogonReadsItsLookupsWholeWithoutOpeningTables) {
  storePasswords(QStringLiteral("ADMIN1"), QStringLiteral("LIVELLO"));
  // Taken after storePasswords, so opening the lookups is not counted, and before the dialog is
  // built, so filling its list is.
  const xbase::IoCounts before = xbase::io::processCounts();
  LOGONDIALOG dialog(nullptr);
  choose(dialog, QStringLiteral("ABC"));
  attempt(dialog, QStringLiteral("LIVELLO"), QStringLiteral("segreta"));
  // Taken before any check, so that nothing a check might read is counted.
  const xbase::IoCounts used = xbase::io::processCounts() - before;
  ASSERT_TRUE(dialog.LOGONOK);
  EXPECT_EQ(programState().CCURRENTUSER(), QStringLiteral("ABC"));
  // The list and the check each read the users once; the counters are read
  // at each password compared; the log's header and row count go with the append.
  EXPECT_LE(used.readCalls, 8u);
  EXPECT_EQ(used.lockCalls, 2u);  // the log's append and its row
}

// Given the users as the archive's entry read them to see whether they need
// an upgrade, the dialog lists the same users without reading them again.
TEST_F(LogonDialogTest, UsersAsTheArchivesEntryReadThemFillTheListWithoutAnotherRead) {
  std::optional<xbase::TableImage> users;
  ASSERT_TRUE(openArchiveLookups(&users));
  ASSERT_TRUE(users.has_value());
  const auto listed = [](const LOGONDIALOG& dialog) {
    QStringList items;
    for (int i = 0; i < dialog.UTENTE->count(); ++i)
      items << dialog.UTENTE->itemText(i) + QLatin1Char('|') + dialog.UTENTE->itemData(i).toString();
    return items;
  };
  xbase::IoCounts before = xbase::io::processCounts();
  const LOGONDIALOG reading(nullptr);
  const std::uint64_t readingCalls = (xbase::io::processCounts() - before).readCalls;
  before = xbase::io::processCounts();
  const LOGONDIALOG given(nullptr, users);
  // The counters run for the whole process, so each dialog is measured by a difference. The dialog
  // given the image must need exactly one read call fewer than the one that reads the users
  // itself.
  EXPECT_EQ((xbase::io::processCounts() - before).readCalls + 1, readingCalls);
  EXPECT_EQ(listed(given), listed(reading));
  // Two empty lists would be equal too; this makes sure the user of SetUp is really listed, and
  // once.
  EXPECT_EQ(listed(given).filter(QStringLiteral("Mario Rossi")).size(), 1);
}

// The users' list comes from the users lookup when the lookups are open,
// the same list as from a table of its own, and leaves the lookup in its
// order and on its record.
TEST_F(LogonDialogTest, UsersListedFromTheLookupLeaveItWhereItStood) {
  // The lookup may walk the users in another order than a table opened for the list, so both lists
  // are sorted and only their contents compared.
  const auto sorted = [](QList<QPair<QString, QString>> list) {
    std::sort(list.begin(), list.end());
    return list;
  };
  // Called before the lookups are open, so this list comes from a table of its own and serves as
  // the reference.
  const auto own = sorted(LOGONDIALOG::FILLUTENTI());
  ASSERT_GT(own.size(), 1);
  ASSERT_TRUE(OPENLOOKUPS());
  xbase::DataServer* users = programWorkAreas().table(u"UTENTE");
  ASSERT_NE(users, nullptr);
  ASSERT_TRUE(users->goBottom().ok());
  const int order = users->orderNumber();
  const std::uint32_t record = users->recNo();
  ASSERT_FALSE(users->eof());
  EXPECT_EQ(sorted(LOGONDIALOG::FILLUTENTI()), own);
  EXPECT_EQ(users->orderNumber(), order);
  EXPECT_FALSE(users->eof());  // the walk ended past the last user
  EXPECT_EQ(users->recNo(), record);
}

// Three refused archive passwords end the dialog, so five personal refusals that leave it usable
// show that they are not counted. They are still logged as failed logons.
TEST_F(LogonDialogTest, PersonalPasswordRefusalsDoNotCountAsTries) {
  storePasswords(QStringLiteral("ADMIN1"), QStringLiteral("LIVELLO"));
  LOGONDIALOG dialog(nullptr);
  choose(dialog, QStringLiteral("ABC"));
  // Four rounds, one more than the number of tries that would end the dialog.
  for (int i = 0; i < 4; ++i) attempt(dialog, QStringLiteral("LIVELLO"), QStringLiteral("sbagliata"));
  choose(dialog, QStringLiteral("SUP"));
  attempt(dialog, QStringLiteral("LIVELLO"));  // the administrator has no level-password road
  EXPECT_FALSE(dialog.LOGONOK);
  ASSERT_EQ(sink.boxes.size(), 5);
  for (const auto& box : sink.boxes) EXPECT_EQ(box.text, QStringLiteral("Password personale scorretta!"));
  // A personal password of the right user still gets in: no try was spent.
  choose(dialog, QStringLiteral("ABC"));
  attempt(dialog, QStringLiteral("LIVELLO"), QStringLiteral("segreta"));
  EXPECT_TRUE(dialog.LOGONOK);
  EXPECT_EQ(logTexts().first(), QStringLiteral("ABC|Login fallito! Mario Rossi"));
}

// The three tries fail differently: LIVEL is the stored level password but shorter than six
// characters, ADMIN is only the start of ADMIN1, and ADMIN12 is long enough but goes on past it. A
// comparison by prefix in either direction would let one of the last two in.
TEST_F(LogonDialogTest, ThirdRefusedArchivePasswordEndsTheDialog) {
  storePasswords(QStringLiteral("ADMIN1"), QStringLiteral("LIVEL"));
  LOGONDIALOG dialog(nullptr);
  dialog.show();
  choose(dialog, QStringLiteral("ABC"));
  attempt(dialog, QStringLiteral("LIVEL"), QStringLiteral("segreta"));  // 5 characters: refused, counted
  attempt(dialog, QStringLiteral("ADMIN"), QStringLiteral("segreta"));  // part of a password
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(sink.boxes.size(), 2);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Password scorretta!Prova di nuovo"));
  EXPECT_TRUE(dialog.PASSWORD->text().isEmpty());
  attempt(dialog, QStringLiteral("ADMIN12"), QStringLiteral("segreta"));
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.LOGONOK);
  EXPECT_EQ(sink.boxes.size(), 2);  // no box after the third
  // The third refusal shows no box but is logged like the others.
  EXPECT_EQ(logTexts().size(), 3);
}

TEST_F(LogonDialogTest, FirstRunSetsTheAdministratorPassword) {
  storePasswords(QString(), QStringLiteral("LIVELLO"));
  orlixini::write(orlixini::LOGON2LASTUSED, QStringLiteral("Yes"), orlixini::path(archive->folder()));
  LOGONDIALOG dialog(nullptr);
  ASSERT_TRUE(dialog.isFirstRun());
  EXPECT_TRUE(dialog.UTENTE->isHidden());
  dialog.PASSWORD->setText(QStringLiteral("NUOVA1"));
  dialog.PASSWORD1->setText(QStringLiteral("NUOVA2"));  // same length, other text
  dialog.OKBUTTON();
  EXPECT_FALSE(dialog.LOGONOK);
  EXPECT_EQ(sink.boxes.last().text, QStringLiteral("Password di almeno 6 caratteri"));

  // Both fields are filled again, so the test does not depend on what the refusal left in them.
  dialog.PASSWORD->setText(QStringLiteral("NUOVA1"));
  dialog.PASSWORD1->setText(QStringLiteral("NUOVA1"));
  dialog.OKBUTTON();
  EXPECT_TRUE(dialog.LOGONOK);
  EXPECT_EQ(programState().CCURRENTUSER(), QStringLiteral("SUP"));
  EXPECT_EQ(programState().CPROTECTIONLEVEL(), QStringLiteral("5"));
  EXPECT_EQ(sink.boxes.last().text,
            QStringLiteral("Password inserita ..... Non dimenticare la password!!!!"));
  xbase::Table* counters = LOOKUPAREA("LKCONTATORI");
  ASSERT_TRUE(counters->goTop().ok());
  // Trimmed before decrypting, as the padding of the field is not part of the encrypted text.
  const QString stored = counters->fieldGet(u"PASSADMIN").value().toString().trimmed();
  EXPECT_NE(stored, QStringLiteral("NUOVA1"));
  // Crypt undoes itself: applied to the stored text with the same key, it gives back NUOVA1. The
  // check above makes sure the password was not simply stored as typed.
  EXPECT_EQ(crypto::Crypt(stored, programState().archivePasswordKey()), QStringLiteral("NUOVA1"));
  // The archive taken unseen at this start is taken so at the next.
  EXPECT_EQ(orlixini::read(orlixini::LOGON2LASTUSED, orlixini::path(archive->folder())),
            QStringLiteral("Yes"));
  // Setting the first password enters the program without leaving a logon row.
  EXPECT_TRUE(logTexts().isEmpty());
}

// The dialog decided on a first run when it was built, while PASSADMIN was still blank. Before
// writing, OKBUTTON has to look at the record again: it finds ALTRA99 there, refuses, and leaves
// it in place.
TEST_F(LogonDialogTest, FirstRunNeverReplacesAPasswordSetMeanwhile) {
  storePasswords(QString(), QStringLiteral("LIVELLO"));
  LOGONDIALOG dialog(nullptr);
  ASSERT_TRUE(dialog.isFirstRun());
  {
    xbase::Table other;  // another station is quicker
    ASSERT_TRUE(other.open(archive->folder() + QStringLiteral("CONTATORI")).ok());
    ASSERT_TRUE(other.goTop().ok() && other.lockRecord().ok());
    ASSERT_TRUE(other
                    .fieldPut(u"PASSADMIN",
                              crypto::Crypt(QStringLiteral("ALTRA99"), programState().archivePasswordKey()))
                    .ok());
    // Closed before the dialog goes on, so that the other station's record lock is gone and only
    // the changed password stands in its way.
    ASSERT_TRUE(other.close().ok());
  }
  dialog.PASSWORD->setText(QStringLiteral("NUOVA1"));
  dialog.PASSWORD1->setText(QStringLiteral("NUOVA1"));
  dialog.OKBUTTON();
  EXPECT_FALSE(dialog.LOGONOK);
  xbase::Table* counters = LOOKUPAREA("LKCONTATORI");
  ASSERT_TRUE(counters->goTop().ok());
  EXPECT_EQ(crypto::Crypt(counters->fieldGet(u"PASSADMIN").value().toString().trimmed(),
                          programState().archivePasswordKey()),
            QStringLiteral("ALTRA99"));
}

TEST_F(LogonDialogTest, TheLinksOpenTheProductsSiteAndHelp) {
  storePasswords(QStringLiteral("ADMIN1"), QStringLiteral("LIVELLO"));
  UrlCatcher catcher;
  // The handler serves the whole https scheme, so the clicks reach the catcher and no browser
  // starts.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
  // Answers with the same program for whatever is asked, so the result does not depend on the
  // associations of the desktop running the test.
  DOCUMENT::setAssociationLookup([](const QString&) { return QStringLiteral("firefox.desktop"); });
  LOGONDIALOG dialog(nullptr);
  dialog.show();
  EXPECT_EQ(dialog.HYPERLINK1->SYMACTION(), "APRISITO");
  EXPECT_EQ(dialog.HYPERLINK2->SYMACTION(), "APRIHELP");
  QTest::mouseClick(dialog.HYPERLINK1, Qt::LeftButton);
  QTest::mouseClick(dialog.HYPERLINK2, Qt::LeftButton);
  // Both replacements are taken back before the assertion below: if it fails it leaves the test at
  // once, and the handler would go on pointing to the destroyed catcher.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  DOCUMENT::setAssociationLookup({});
  ASSERT_EQ(catcher.urls.size(), 2);
  EXPECT_EQ(catcher.urls[0].query(), "Site=programma");
  // Only the host is compared, with the one in the default web address.
  EXPECT_EQ(catcher.urls[0].host(), QUrl(QString::fromLatin1(orlixini::kDefaultWebAddress)).host());
  EXPECT_TRUE(catcher.urls[1].query().isEmpty());
}

}  // namespace

#include "logon_dialog_test.moc"

namespace {

// Every text of the dialog fits its control, at the screen's scale.
TEST_F(LogonDialogTest, LayoutTextsFit) {
  storePasswords(QStringLiteral("ADMIN1"), QStringLiteral("LIVELLO"));
  LOGONDIALOG dialog(nullptr);
  dialog.show();
  // Waits until the window is really on screen, so the controls are measured at their final size.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_TRUE(layoutcheck::textsFit(&dialog, "Logon"));
}

}  // namespace
