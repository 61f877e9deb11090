/*
 * Drives the users window by mouse and keyboard over an archive built afresh for each test, and
 * checks the outcome on screen and in the table files. A test logs a user on, opens the window,
 * picks a user and a tab, edits and clicks a button; what the window allows depends on the logon,
 * so that is set before the window opens. Results are read back through a second table object, the
 * raw file bytes or dbfread, so a value held in the window's own buffer does not pass for a saved
 * one. Message boxes collect in the fixture's sink and status texts in its services, and both grow
 * through a test unless it clears them, so a count or a last() depends on all that went before.
 */
#include "platform/texts/texts.h"
#include "users/users_window.h"
#include "windows_fixture.h"

#include "archive/tell.h"
#include "data/dbutenti.h"
#include "data/index_rebuild.h"
#include "data/maintenance_fixture.h"
#include "support/index_damage.h"
#include "platform/xbase/checkpoint.h"
#include "support/late_failure.h"
#include "support/layout_check.h"
#include "ui/controls/labels.h"
#include "ui/controls/picture_sle.h"
#include "ui/framework/table_models.h"

#include <QDir>
#include <QPushButton>
#include <QTabBar>

#include <algorithm>
#include <cstring>

namespace {

// The starting data covers three kinds of user: SUP has no links, ROS has one good link and one
// whose group is missing, and VER has one link that changes to ROS must leave alone.
class UsersWindowTest : public userstest::WindowsTest {
 protected:
  // The base class comes first, as it creates the tables and orders these rows go into. The users
  // are appended as SUP, ROS, VER while their code order is ROS, SUP, VER, which lets a test tell
  // the list's order from the file's.
  void SetUp() override {
    WindowsTest::SetUp();
    addUser("SUP", "Amministratore");
    addUser("ROS", "Rossi");
    addUser("VER", "Verdi");
    addGroup("G1", "Contabilita");
    addGroup("G2", "Legale");
    addGroup("G3", "Tecnico");
    addLink("ROS", "G1");
    addLink("ROS", "G9");  // a group that was deleted
    addLink("VER", "G2");
  }
  // Returns null when the window refuses to open, and the caller must check that. The window
  // passes to the MDI area, whose children TearDown deletes. The wait for exposure comes before
  // any simulated click.
  DWUTENTI* openWindow(const QString& logon) {
    programState().setCCURRENTUSER(logon);
    auto* window = DWUTENTI::open(&main);
    if (!window) return nullptr;
    show(window);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window;
  }
  // Tabs are numbered from 1 here and from 0 in the tab bar. It does not check that the tab
  // changed, because the window may refuse the switch, and some tests expect just that.
  static void pickTab(DWUTENTI* window, int number) {
    QTabBar* bar = window->ODCV4TABCONTROL()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(number - 1).center());
  }
  // Moves the window's own server and then tells the grid to follow it. A failed ASSERT here
  // leaves this helper but not the calling test.
  static void pickUser(DWUTENTI* window, const QString& code) {
    ASSERT_TRUE(window->ODBSERVER().seek(xbase::Value(code)).value());
    window->page1()->BBROWSER1()->showServerRecord();
  }
  static bool enabled(DWUTENTI* window, const char* button) { return window->button(button)->isEnabled(); }
  // Goes through Qt's mouse events, so a disabled button ignores it as it would a user's click.
  static void click(DWUTENTI* window, const char* button) {
    QTest::mouseClick(window->button(button), Qt::LeftButton);
  }
  // The keys replace the old text and pass through the field's own input rules, so the field may
  // show something else than was typed. An empty text sends no key and would leave the old content
  // selected but in place.
  static void type(PICTURESLE* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  // Opens the table anew, so it reads what reached the file. An unknown code fails the
  // expectation, but the table is still returned.
  std::unique_ptr<data::DBUTENTI> record(const QString& code) {
    auto table = data::TableClass::make<data::DBUTENTI>();
    EXPECT_TRUE(table->seek(xbase::Value(code)).value());
    return table;
  }
  // Gives the chosen groups as "code=description" in the order of the grid; a link whose group no
  // longer exists has nothing after the "=".
  QStringList chosen(DWUTENTI* window) {
    QStringList rows;
    QAbstractItemModel* model = window->page3()->BBROWSER1()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      rows << model->index(row, 0).data().toString() + "=" + model->index(row, 1).data().toString();
    return rows;
  }
};

TEST_F(UsersWindowTest, TheAdministratorCreatesAUserWhoCanLogOn) {
  DWUTENTI* window = openWindow("SUP");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Utenti");
  EXPECT_TRUE(enabled(window, "CREA"));
  EXPECT_FALSE(enabled(window, "SALVA"));
  click(window, "CREA");
  TABCONTROLPLUS* tabs = window->ODCV4TABCONTROL();
  EXPECT_EQ(tabs->SELECTEDTAB(), "TAB2UTENTI");
  EXPECT_EQ(window->page2()->TXTNEW()->CAPTION(), "NUOVO");
  EXPECT_FALSE(enabled(window, "CREA"));
  EXPECT_TRUE(enabled(window, "SALVA"));
  // TABS() counts from 0, so this is the third tab, the groups: it stays closed while the new user
  // is not yet saved.
  EXPECT_FALSE(tabs->TABS()[2].enabled);
  type(window->page2()->CODICE(), "ab");
  EXPECT_EQ(window->page2()->CODICE()->text().trimmed(), "AB");
  type(window->page2()->UTENTE(), "Bianchi");
  type(window->page2()->PASSWORD(), "x-y");  // no hash text holds a '-'
  click(window, "SALVA");
  EXPECT_EQ(tabs->SELECTEDTAB(), "TAB1UTENTI");
  EXPECT_FALSE(tabs->ANYDIRTY());
  EXPECT_TRUE(enabled(window, "CREA"));
  EXPECT_FALSE(enabled(window, "SALVA"));
  // Sought with a trailing blank, which makes the code three characters long like the fixture's
  // other user codes.
  const auto stored = record("AB ");
  EXPECT_EQ(stored->FIELDGET(u"UTENTE").toString().trimmed(), "Bianchi");
  EXPECT_TRUE(data::verifyUserPassword(*stored, "x-y"));
  // A search of the raw bytes covers the whole file, not just the password field of this one
  // record.
  EXPECT_FALSE(fileBytes("UTENTI.dbf").contains("x-y"));
  // The three users of SetUp and the new one: the list has taken the row in without the window
  // being opened again.
  EXPECT_EQ(window->page1()->BBROWSER1()->model()->rowCount(), 4);
}

TEST_F(UsersWindowTest, ANewUserNeedsAFreeCodeAndAPassword) {
  DWUTENTI* window = openWindow("SUP");
  ASSERT_NE(window, nullptr);
  // Taken before CREA, so the comparison further down would also show a blank row appended by CREA
  // itself and not just a wrongly accepted save.
  const QByteArray before = fileBytes("UTENTI.dbf");
  click(window, "CREA");
  type(window->page2()->CODICE(), "ROS");
  type(window->page2()->PASSWORD(), "pw");
  click(window, "SALVA");
  // The list's contains() compares whole entries, so both blanks after "Attenzione" count. The
  // check on "Inserire valore" below looks for a part of the text.
  EXPECT_TRUE(services.status.contains("Error: Attenzione  Codice utente presente!"));
  EXPECT_EQ(window->ODCV4TABCONTROL()->SELECTEDTAB(), "TAB2UTENTI");
  type(window->page2()->CODICE(), "NEW");
  window->page2()->PASSWORD()->clear();
  click(window, "SALVA");
  EXPECT_TRUE(services.status.last().contains("Inserire valore"));
  EXPECT_EQ(fileBytes("UTENTI.dbf"), before);
  // Abandoning shows the user selected in the list again.
  click(window, "ABBANDONA");
  EXPECT_EQ(window->page2()->TXTNEW()->CAPTION(), "Modifica");
  EXPECT_EQ(window->page2()->CODICE()->text().trimmed(), "ROS");  // the first in code order
  EXPECT_FALSE(window->page2()->CODICE()->isEnabled());
}

TEST_F(UsersWindowTest, APickedUserShowsNoPassword) {
  DWUTENTI* window = openWindow("SUP");
  ASSERT_NE(window, nullptr);
  pickUser(window, "ROS");
  pickTab(window, 2);
  EXPECT_EQ(window->page2()->CODICE()->text().trimmed(), "ROS");
  EXPECT_EQ(window->page2()->UTENTE()->text().trimmed(), "Rossi");
  EXPECT_TRUE(window->page2()->PASSWORD()->text().trimmed().isEmpty());
  EXPECT_EQ(window->page2()->PASSWORD()->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(enabled(window, "SALVA"));
  // Saved with an empty password: the stored one stays.
  type(window->page2()->UTENTE(), "Rossi Mario");
  click(window, "SALVA");
  EXPECT_EQ(record("ROS")->FIELDGET(u"UTENTE").toString().trimmed(), "Rossi Mario");
  // addUser stores no password, so the field starts blank. Had the empty input been hashed and
  // saved, the hash would show here.
  EXPECT_EQ(record("ROS")->FIELDGET(u"PASSWORD").toString().trimmed(), "");
}

TEST_F(UsersWindowTest, AnyOtherUserChangesOnlyHisOwnPassword) {
  DWUTENTI* window = openWindow("ROS");
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(enabled(window, "CREA"));
  pickTab(window, 1);
  // CREA is looked at again after a tab click, an abandon and a save, since each of them could set
  // the buttons anew and switch it back on.
  EXPECT_FALSE(enabled(window, "CREA"));

  const QByteArray before = fileBytes("UTENTI.dbf");
  pickUser(window, "VER");
  pickTab(window, 2);
  // On another user's record the name is closed but the password can still be typed; the refusal
  // comes at SALVA.
  EXPECT_FALSE(window->page2()->UTENTE()->isEnabled());
  type(window->page2()->PASSWORD(), "pw");
  click(window, "SALVA");
  EXPECT_EQ(sink.boxes.last().text, "Modifiche possibili solo dallo utente visualizzato");
  EXPECT_EQ(fileBytes("UTENTI.dbf"), before);
  click(window, "ABBANDONA");
  EXPECT_FALSE(enabled(window, "CREA"));

  pickTab(window, 1);
  pickUser(window, "ROS");
  pickTab(window, 2);
  type(window->page2()->PASSWORD(), "mia");
  click(window, "SALVA");
  EXPECT_FALSE(enabled(window, "CREA"));
  EXPECT_TRUE(data::verifyUserPassword(*record("ROS"), "mia"));
  // Saving the password must leave the name in the same record as it was.
  EXPECT_EQ(record("ROS")->FIELDGET(u"UTENTE").toString().trimmed(), "Rossi");
}

TEST_F(UsersWindowTest, MembershipsPageEdgeCases) {
  DWUTENTI* window = openWindow("SUP");
  ASSERT_NE(window, nullptr);
  pickUser(window, "ROS");
  pickTab(window, 3);
  TAB3UTENTI* page = window->page3();
  EXPECT_EQ(chosen(window), (QStringList{"G1=Contabilita", "G9="}));  // G9's group is gone
  EXPECT_FALSE(enabled(window, "SALVA"));

  // Already assigned: no second row, but the page is changed all the same.
  ASSERT_TRUE(page->groups().seek(xbase::Value("G1 ")).value());
  // SPOSTASINISTRA takes the group on which page->groups() stands, hence the seek just before it.
  page->SPOSTASINISTRA();
  EXPECT_EQ(chosen(window).size(), 2);
  EXPECT_TRUE(enabled(window, "SALVA"));
  // The list's tab is closed while the page has unsaved changes, so the edit cannot end up under
  // another user.
  EXPECT_FALSE(window->ODCV4TABCONTROL()->TABS()[0].enabled);

  ASSERT_TRUE(page->groups().seek(xbase::Value("G3 ")).value());
  page->SPOSTASINISTRA();
  // Record numbers count from 1. The list is now G1, G9, G3, so record 2 is G9, and its removal
  // leaves G1 and G3.
  ASSERT_TRUE(page->ODBARRAYGRUPPISCELTI().goTo(2).ok());  // G9
  page->SPOSTADESTRA();
  EXPECT_EQ(chosen(window), (QStringList{"G1=Contabilita", "G3=Tecnico"}));
  click(window, "SALVA");
  // The rows come in file order: ROS|G1 keeps its place, the G9 link is gone, VER's link is
  // untouched and G3 was appended at the end.
  EXPECT_EQ(dbfreadRows("Utentigr.dbf", {"UTENTE", "GRUPPO"}), (QStringList{"ROS|G1", "VER|G2", "ROS|G3"}));

  // An empty list: ">>" removes nothing and still marks the page.
  pickUser(window, "SUP");
  pickTab(window, 3);
  EXPECT_TRUE(chosen(window).isEmpty());
  page->SPOSTADESTRA();
  EXPECT_TRUE(enabled(window, "SALVA"));
  click(window, "ABBANDONA");
  EXPECT_FALSE(enabled(window, "SALVA"));
}

// A user's groups that the disc fails to give (an I/O error at each read of
// the links' table from the first on, the open window's read of them): the
// read is told with the file and the reason, and a save from the groups'
// page is refused with the same words, where the list read in part was
// saved and every link it did not show was deleted.
TEST_F(UsersWindowTest, GroupsNotReadWholeAreNeverSavedBack) {
  DWUTENTI* window = openWindow("SUP");
  ASSERT_NE(window, nullptr);
  const QByteArray before = fileBytes("Utentigr.dbf");
  const QString links = QFileInfo(folder() + "Utentigr.dbf").absoluteFilePath();
  // Cleared so that boxes[0] and boxes[1] below are the read's message and the save's.
  sink.boxes.clear();
  testsupport::gFailingReads = {links, 1, EIO, 0, {}};
  xbase::setFileCallFailure(testsupport::failReads);
  pickUser(window, "ROS");
  pickTab(window, 3);
  // Reading works again before the save is tried, so the refusal must come from what the page
  // remembers of its incomplete list, not from a second read error.
  xbase::setFileCallFailure(nullptr);
  // Makes sure the failure did strike; without it the rest would prove nothing. The recorded name
  // is also part of the expected text.
  ASSERT_FALSE(testsupport::gFailingReads.failed.isEmpty());
  const QString told = "Elenco non letto per intero: le sue modifiche non vengono salvate.\nimpossibile leggere " +
                       testsupport::gFailingReads.failed + ": " + texts::systemReason(EIO);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text.toStdString(), told.toStdString());
  TAB3UTENTI* page = window->page3();
  ASSERT_TRUE(page->groups().seek(xbase::Value("G3 ")).value());
  page->SPOSTASINISTRA();
  click(window, "SALVA");
  ASSERT_EQ(sink.boxes.size(), 2);
  EXPECT_EQ(sink.boxes[1].text.toStdString(), told.toStdString());
  EXPECT_EQ(fileBytes("Utentigr.dbf"), before);
  click(window, "ABBANDONA");
  // Read whole again, the list saves.
  pickUser(window, "ROS");
  pickTab(window, 3);
  EXPECT_EQ(chosen(window), (QStringList{"G1=Contabilita", "G9="}));
  ASSERT_TRUE(page->groups().seek(xbase::Value("G3 ")).value());
  page->SPOSTASINISTRA();
  click(window, "SALVA");
  // The whole list was read this time, so the save adds G3 and keeps ROS|G9 although that group no
  // longer exists.
  EXPECT_EQ(dbfreadRows("Utentigr.dbf", {"UTENTE", "GRUPPO"}),
            (QStringList{"ROS|G1", "ROS|G9", "VER|G2", "ROS|G3"}));
  EXPECT_EQ(sink.boxes.size(), 2);
}

TEST_F(UsersWindowTest, OtherUsersChangeNoMembership) {
  DWUTENTI* window = openWindow("ROS");
  ASSERT_NE(window, nullptr);
  pickUser(window, "ROS");
  pickTab(window, 3);
  TAB3UTENTI* page = window->page3();
  // Rows count from 0, so this is the third group, G3, which ROS does not have.
  const QRect firstGroup = page->BBROWSER2()->visualRect(page->BBROWSER2()->model()->index(2, 0));
  QTest::mouseDClick(page->BBROWSER2()->viewport(), Qt::LeftButton, {}, firstGroup.center());
  const QRect firstChosen = page->BBROWSER1()->visualRect(page->BBROWSER1()->model()->index(0, 0));
  QTest::mouseDClick(page->BBROWSER1()->viewport(), Qt::LeftButton, {}, firstChosen.center());
  // If both double clicks were accepted, one group added and one removed would give two again. The
  // checks of SALVA and DIRTY catch that case.
  EXPECT_EQ(chosen(window).size(), 2);
  EXPECT_FALSE(enabled(window, "SALVA"));
  EXPECT_FALSE(page->DIRTY());
}

TEST_F(UsersWindowTest, AnEmptyUsersTableKeepsTheListTab) {
  // The users from SetUp go with the file; the table made next has its orders but no rows.
  ASSERT_TRUE(QFile::remove(folder() + "UTENTI.dbf"));
  createIndexedTable("DBUTENTI");
  DWUTENTI* window = openWindow("SUP");
  ASSERT_NE(window, nullptr);
  pickTab(window, 2);
  EXPECT_EQ(window->ODCV4TABCONTROL()->SELECTEDTAB(), "TAB1UTENTI");
  EXPECT_EQ(sink.boxes.last().text, "Dati non presenti");
  pickTab(window, 3);
  EXPECT_EQ(window->ODCV4TABCONTROL()->SELECTEDTAB(), "TAB1UTENTI");
}

TEST_F(UsersWindowTest, ARecordLockedElsewhereAsksAndNoKeepsTheEdit) {
  DWUTENTI* window = openWindow("SUP");
  ASSERT_NE(window, nullptr);
  // A second table object plays the other workstation. It keeps its lock until unlockAll below,
  // and reading the record in the window still works meanwhile.
  auto other = data::TableClass::make<data::DBUTENTI>();
  ASSERT_TRUE(other->seek(xbase::Value("VER")).value());
  ASSERT_TRUE(other->lockRecord(other->recNo()).ok());
  pickUser(window, "VER");
  pickTab(window, 2);
  type(window->page2()->UTENTE(), "Verdi Anna");
  const QByteArray before = fileBytes("UTENTI.dbf");
  // One answer, "no", for the single question expected from the first save.
  sink.answers = {false};
  click(window, "SALVA");
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions.first().text, "Database in uso, Riprovo?");
  EXPECT_EQ(sink.questions.first().caption, "Attenzione!");
  EXPECT_TRUE(window->page2()->DIRTY());
  EXPECT_TRUE(enabled(window, "SALVA"));
  EXPECT_EQ(fileBytes("UTENTI.dbf"), before);
  ASSERT_TRUE(other->unlockAll().ok());
  // The same edit is saved without being typed again, which shows that the refused save lost
  // nothing.
  click(window, "SALVA");
  EXPECT_EQ(record("VER")->FIELDGET(u"UTENTE").toString().trimmed(), "Verdi Anna");
  // Still three live rows: the retry changed VER's record and did not append another.
  EXPECT_EQ(dbfreadRows("UTENTI.dbf", {"CODICE"}).size(), 3);
}

TEST_F(UsersWindowTest, AMissingUsersTableIsNamedAndNoWindowOpens) {
  ASSERT_TRUE(QFile::remove(folder() + "UTENTI.dbf"));
  programState().setCCURRENTUSER("SUP");
  EXPECT_EQ(DWUTENTI::open(&main), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_TRUE(sink.boxes.first().text.contains("UTENTI.dbf"));
}

// The users' index cannot be read (its list of orders damaged): the window
// lists the users all the same and says so once a session, naming the
// index and the rebuild, and the damage is marked for the next start; a new
// user is refused with a box that names the table and the index, the table
// left as it was, so that no user stands without his key. The rebuild
// cures it: the mark goes, the user is saved and found by his code.
TEST_F(UsersWindowTest, ADamagedUsersIndexIsToldAndANewUserRefusedUntilTheRebuild) {
  // QDir matches name filters without regard to case unless told otherwise, so this yields the
  // index's name as it is spelled on disc, and the messages must contain that spelling.
  const QString index = folder() + QDir(folder()).entryList({"utenti.cdx"}, QDir::Files).value(0);
  ASSERT_TRUE(testsupport::damageIndexPage(index, testsupport::IndexPage::OrderList));
  // This telling outlasts the window, so the test's last line clears the teller again.
  archive::tellOrderDamageFromGrids();
  const auto damageTold = [&] {
    return static_cast<int>(std::count_if(sink.boxes.begin(), sink.boxes.end(), [&](const auto& box) {
      return box.text.startsWith("L'indice " + index + " è danneggiato") &&
             box.text.contains("«Ricostruzione Indici»");
    }));
  };
  const QByteArray before = fileBytes("UTENTI.dbf");
  // The first opening must tell the damage and the second must not repeat it, so the count stays
  // at 1 in both rounds, while the new user is refused each time.
  for (int opening = 0; opening < 2; ++opening) {
    DWUTENTI* window = openWindow("SUP");
    ASSERT_NE(window, nullptr);
    ui::NavigatorTableModel* rows = window->page1()->BBROWSER1()->gridModel();
    // Asks for all the rows at once instead of relying on what the grid has painted; processEvents
    // then runs what the read has queued.
    rows->readRows(0, rows->rowCount() - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(damageTold(), 1) << boxes().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(index + ".damaged"));

    // Counted just before the save, so that exactly one more box can be asked for whatever the
    // opening has shown.
    const qsizetype shown = sink.boxes.size();
    click(window, "CREA");
    type(window->page2()->CODICE(), "NEW");
    type(window->page2()->UTENTE(), "Nuovo");
    type(window->page2()->PASSWORD(), "pw");
    click(window, "SALVA");
    ASSERT_EQ(sink.boxes.size(), shown + 1) << boxes().join('\n').toStdString();
    EXPECT_TRUE(sink.boxes.last().text.startsWith("Errore di scrittura: " + folder() +
                                                  "UTENTI.dbf\nL'indice " + index + " è danneggiato"))
        << sink.boxes.last().text.toStdString();
    EXPECT_TRUE(sink.boxes.last().text.contains("«Ricostruzione Indici»"));
    EXPECT_EQ(fileBytes("UTENTI.dbf"), before);
    // The window goes now, deferred deletes included, so the next round opens a new one and the
    // rebuild after the loop finds none open.
    delete area->subWindowList().value(0);
    testsupport::runDeferredDeletes();
  }

  maintenancetest::RecordingFeedback feedback;
  ASSERT_TRUE(data::CREAINDICICDX(feedback, {{"DBUtenti", "Utenti"}}, folder()).ok());
  EXPECT_FALSE(QFile::exists(index + ".damaged"));
  DWUTENTI* window = openWindow("SUP");
  ASSERT_NE(window, nullptr);
  click(window, "CREA");
  type(window->page2()->CODICE(), "NEW");
  type(window->page2()->UTENTE(), "Nuovo");
  type(window->page2()->PASSWORD(), "pw");
  click(window, "SALVA");
  // record() seeks by code, so finding NEW also shows that its key is in the rebuilt index.
  EXPECT_EQ(record("NEW")->FIELDGET(u"UTENTE").toString().trimmed(), "Nuovo");
  auto users = data::TableClass::make<data::DBUTENTI>();
  EXPECT_TRUE(users->ordersInStep());
  ui::setOrderDamageTeller({});
}

// Every text of every page of Utenti fits its control.
TEST_F(UsersWindowTest, LayoutTextsFit) {
  DWUTENTI* window = openWindow("SUP");
  ASSERT_NE(window, nullptr);
  pickUser(window, "ROS");
  // pickTab counts from 1, so the loop runs up to and including the tab count.
  for (int tab = 1; tab <= window->ODCV4TABCONTROL()->tabBar()->count(); ++tab) {
    pickTab(window, tab);
    EXPECT_TRUE(layoutcheck::textsFit(window, QStringLiteral("Utenti-tab%1").arg(tab)));
  }
}

}  // namespace
