// The users windows on a whole archive, along the roads a user takes: a
// user created in the users window logs on with the password set there and
// changes it; a mailed document opens from the mailbox in the document form
// for its recipient even above his logon's level, and for nobody else.

#include "archive/document_fixture.h"
#include "archive/document_form.h"
#include "platform/crypto/string_cipher.h"
#include "shell/logon_dialog.h"
#include "services/lookup_functions.h"
#include "users/mailbox.h"
#include "users/users_window.h"
#include "users/window_registration.h"

#include "ui/controls/picture_sle.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the windows over an archive made by makeDocumentArchive(). The user and level sit in the
// global programState(), so a test changes who is logged on with logOnAs() or through the logon
// dialog and then opens the next window.
class ArchiveRoadsTest : public archivetest::DocumentArchiveTest {
 protected:
  // The opener is static and would outlast the test, so it is emptied first. The windows go before
  // the base class tears the archive down. They are held as QPointers because deleting one window
  // can delete another that it owns; that entry then reads null, and deleting null does nothing.
  void TearDown() override {
    DWPOSTAINTERNA::setDocumentFormOpener({});
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) windows << window;
    for (const QPointer<QWidget>& window : windows) delete window.data();
    DocumentArchiveTest::TearDown();
  }
  // Outside a running event loop processEvents() leaves deleteLater() objects alive, so their
  // DeferredDelete events are sent explicitly. Without the second call a closed form could still
  // exist when a test checks that it is gone.
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  static void logOnAs(const QString& user, const QString& level) {
    programState().setCCURRENTUSER(user);
    programState().setCPROTECTIONLEVEL(level);
  }
  static QString crypted(const QString& password) {
    return crypto::Crypt(password, programState().archivePasswordKey());
  }
  // The logon dialog as a user fills it in: the user picked from the list,
  // both passwords typed.
  bool logOnThroughTheDialog(const QString& user, const QString& levelPassword, const QString& personal) {
    // Emptied first, so that the user and level a test reads afterwards come from this logon and
    // not from the one before.
    programState().setCCURRENTUSER(QString());
    programState().setCPROTECTIONLEVEL(QString());
    LOGONDIALOG dialog(nullptr);
    // setCurrentIndex() does not emit activated(), the signal of a choice made by hand, so
    // LISTBOXSELECT() is called directly after it.
    dialog.UTENTE->setCurrentIndex(dialog.UTENTE->findData(user));
    dialog.LISTBOXSELECT();
    QTest::keyClicks(dialog.PASSWORD, levelPassword);
    QTest::keyClicks(dialog.PASSPERSONALE, personal);
    dialog.OKBUTTON();
    return dialog.LOGONOK;
  }
  static void type(PICTURESLE* edit, const QString& text) {
    edit->setFocus();
    // Selecting the old text makes the first key replace it, so what is typed is the whole new
    // value.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  static void click(DWUTENTI* window, const char* button) {
    QTest::mouseClick(window->button(button), Qt::LeftButton);
  }
  static QList<ARCHEDITWINDOW*> forms() {
    QList<ARCHEDITWINDOW*> found;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<ARCHEDITWINDOW*>(window); form && form->isVisible()) found << form;
    return found;
  }

  archivetest::RecordingMainWindow services;
};

TEST_F(ArchiveRoadsTest, AUserCreatedInTheUsersWindowLogsOnAndChangesHisPassword) {
  // PASS2 holds "2LIVELLO" while the dialog is given "livello": the logon matches it without the
  // leading digit and in capitals, and the user ends at level "2".
  makeDocumentArchive({
      {"CONTATORI", {{{"PASSADMIN", crypted("AMMINISTRA")}, {"PASS2", crypted("2LIVELLO")}}}},
      {"DBUTENTI", {{{"CODICE", "SUP"}, {"UTENTE", "Amministratore"}}}},
  });
  logOnAs("SUP", "5");
  DWUTENTI* window = DWUTENTI::open(nullptr);
  ASSERT_NE(window, nullptr);
  window->show();
  click(window, "CREA");
  type(window->page2()->CODICE(), "neo");
  type(window->page2()->UTENTE(), "Neri Anna");
  type(window->page2()->PASSWORD(), "Prima-1");
  click(window, "SALVA");
  EXPECT_EQ(window->ODCV4TABCONTROL()->SELECTEDTAB(), "TAB1UTENTI");  // saved
  delete window;

  // The level password is upper case as typed; the personal one as set.
  EXPECT_FALSE(logOnThroughTheDialog("NEO", "livello", "prima-1"));
  EXPECT_EQ(sink.boxes.last().text, "Password personale scorretta!");
  ASSERT_TRUE(logOnThroughTheDialog("NEO", "livello", "Prima-1"));
  EXPECT_EQ(programState().CCURRENTUSER(), "NEO");
  EXPECT_EQ(programState().CPROTECTIONLEVEL(), "2");

  // Logged on, he sets a new password of his own.
  window = DWUTENTI::open(nullptr);
  ASSERT_NE(window, nullptr);
  window->show();
  ASSERT_TRUE(window->ODBSERVER().seek(xbase::Value(QString("NEO"))).value());
  window->page1()->BBROWSER1()->showServerRecord();
  QTabBar* bar = window->ODCV4TABCONTROL()->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  EXPECT_EQ(window->page2()->CODICE()->text().trimmed(), "NEO");
  type(window->page2()->PASSWORD(), "Seconda-2");
  click(window, "SALVA");
  delete window;

  EXPECT_FALSE(logOnThroughTheDialog("NEO", "livello", "Prima-1"));
  EXPECT_TRUE(logOnThroughTheDialog("NEO", "livello", "Seconda-2"));
  EXPECT_EQ(programState().CCURRENTUSER(), "NEO");
  const QStringList log = logTexts();
  // The log carries the user's name, not his code. Two logons succeeded, with "Prima-1" and then
  // "Seconda-2"; two failed, with "prima-1" and with "Prima-1" once it had been replaced.
  EXPECT_EQ(log.filter("LOGIN eseguito Neri Anna").size(), 2);
  EXPECT_EQ(log.filter("Login fallito! Neri Anna").size(), 2);
}

TEST_F(ArchiveRoadsTest, AMailOpensTheDocumentAboveTheLogonsLevelForItsRecipientOnly) {
  // The document has level 4 and owner ROS. VER gets it by mail from BIA, so at level 2 VER can
  // open it only through the mail, and BIA has no claim as its sender.
  makeDocumentArchive({
      {"DBUTENTI",
       {{{"CODICE", "SUP"}, {"UTENTE", "Amministratore"}},
        {{"CODICE", "VER"}, {"UTENTE", "Verdi"}},
        {{"CODICE", "BIA"}, {"UTENTE", "Bianchi"}},
        {{"CODICE", "ROS"}, {"UTENTE", "Rossi"}}}},
      {"DOCUMENTI",
       {{{"CODICE", "0000000042"},
         {"UTENTE", "ROS"},
         {"SECURITY", "4"},
         {"OGGETTO", "Contratto riservato"},
         {"SOGGETTO", "CLI001"},
         {"TIPODOC", "AAA"}}}},
      {"DBSOGGETTI", {{{"SUBCODIC", "CLI001"}, {"DESCRIZ_SU", "Rossi Mario"}, {"CLIENTE", true}}}},
      {"DBGRUPPI", {{{"CODICE", "AAA"}, {"DENOM", "Contratti"}}}},
      {"DBPOSTAINTERNA",
       {{{"UTENTE", "VER"},
         {"MITTENTE", "BIA"},
         {"DOCUMENTO", "0000000042"},
         {"DATAINVIO", xbase::Date::fromYmd(2026, 5, 4)},
         {"ORA", "08:01:00"},
         {"MESSAGGIO", "da vedere"}}}},
  });
  users::registerUserWindows();

  // The recipient, at level 2, opens the level-4 document: the mail grants it.
  logOnAs("VER", "2");
  QPointer<DWPOSTAINTERNA> box = DWPOSTAINTERNA::open(nullptr);
  ASSERT_NE(box, nullptr);
  box->show();
  box->BUTTONMOD();
  ASSERT_EQ(forms().size(), 1);
  // Becomes null when the form is destroyed, which is how the end of the form is checked below.
  QPointer<ARCHEDITWINDOW> form = forms().first();
  EXPECT_EQ(form->CMODO, "MODIFICA");
  EXPECT_EQ(form->MOGGETTO->toPlainText(), "Contratto riservato");
  EXPECT_FALSE(box->isEnabled());
  EXPECT_TRUE(sink.boxes.isEmpty());
  EXPECT_EQ(logTexts().last(), "0000000042 Apertura modifica");
  sink.answers = {true};
  form->ENDWINDOW();
  settle();
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(box->isEnabled());
  delete box;

  // The sender, at level 2, is neither recipient nor owner: refused, nothing
  // shown, no lock left.
  logOnAs("BIA", "2");
  box = DWPOSTAINTERNA::open(nullptr);
  ASSERT_NE(box, nullptr);
  box->show();
  box->setPOSTA("I");
  ASSERT_EQ(box->BBROWSER1()->model()->rowCount(), 1);
  // The log already has rows from the first part; counting them here lets mid() return just the
  // rows of the refused opening.
  const int logRows = logTexts().size();
  box->BUTTONMOD();
  EXPECT_TRUE(forms().isEmpty());
  ASSERT_GE(sink.boxes.size(), 2);
  EXPECT_EQ(sink.boxes[sink.boxes.size() - 2].text, "Non autorizzato livello protezione:4");
  EXPECT_EQ(sink.boxes.last().text, "Non autorizzato");
  EXPECT_EQ(logTexts().mid(logRows), QStringList({"0000000042 UTENTE BLOCCATO"}));
  EXPECT_TRUE(box->isEnabled());
  // A second table object can lock record 1, the only document, just when the refused opening has
  // left no lock on it.
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  EXPECT_TRUE(documents->lockRecord(1).ok());
  ASSERT_TRUE(documents->unlockAll().ok());
  delete box;

  // The recipient deletes the mail: the grant ends with it.
  logOnAs("VER", "2");
  box = DWPOSTAINTERNA::open(nullptr);
  ASSERT_NE(box, nullptr);
  box->BUTTONCANC();
  // With the mail gone VER is left with level 2 against a level-4 document of ROS, and the lookup
  // refuses.
  EXPECT_FALSE(LOOKUPAUTORIZZA(QStringLiteral("VER"), QStringLiteral("0000000042")));
  box->BUTTONMOD();
  EXPECT_TRUE(forms().isEmpty());
  EXPECT_EQ(sink.boxes.last().text, "NON TROVATO");
}

}  // namespace
