/*
 * Drives the mailbox window and the dialog for sending mail against table files, and checks what
 * they show, what they write and which messages they raise. A test fills the tables, opens a
 * window, works it through its controls or by calling its handlers, and then reads rows or raw
 * bytes back from the files. Messages are gathered in sink.boxes, so a refusal is recognised by
 * its text and a quiet success by a count that does not grow. Where a lock has to get in the way,
 * a second table object on the same file holds it.
 */
#include "shell/window_classes.h"
#include "users/internal_mail.h"
#include "users/mailbox.h"
#include "users/send_mail.h"
#include "users/window_registration.h"
#include "windows_fixture.h"

#include "data/documenti.h"
#include "support/layout_check.h"
#include "ui/controls/picture_sle.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace {

class MailWindowsTest : public userstest::WindowsTest {
 protected:
  // The users are stored in neither name nor code order, so a sorted list cannot owe its order to
  // the rows. Tests that set no current user expect to act as SUP.
  void SetUp() override {
    WindowsTest::SetUp();
    addUser("SUP", "Amministratore");
    addUser("VER", "Verdi");
    addUser("BIA", "Bianchi");
    addUser("ROS", "Rossi");
  }
  // The opener is static and outlives the test that set it. One test installs a lambda holding a
  // reference to its own local counter, which a later call would find gone.
  void TearDown() override {
    DWPOSTAINTERNA::setDocumentFormOpener({});
    WindowsTest::TearDown();
  }
  // Stores a mail directly, without the dialog, at 08:minute on one fixed day, so the minute alone
  // decides which mail is newer. The record takes the recipient before the sender, the reverse of
  // this helper's parameters. A failed assertion leaves only the helper; the test itself runs on.
  static void mailRow(const QString& from, const QString& to, const QString& document, int minute) {
    auto mail = data::TableClass::make<data::DBPOSTAINTERNA>();
    ASSERT_TRUE(
        users::appendMail(*mail, {to, from, document, QDateTime(QDate(2026, 5, 4), QTime(8, minute)), "nota"})
            .ok());
  }
  // Reads the document code from column 2 of every row the browser shows and marks the current row
  // with a star: two mails A and B with the second selected give "A", "B*".
  QStringList documentsShown(DWPOSTAINTERNA* box) const {
    QStringList shown;
    QAbstractItemModel* model = box->BBROWSER1()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QString code = model->index(row, 2).data().toString();
      shown << code + (row == box->BBROWSER1()->currentIndex().row() ? "*" : "");
    }
    return shown;
  }
  // Null when the mailbox refuses to open, so callers assert on the result before using it.
  DWPOSTAINTERNA* openBox() {
    auto* box = DWPOSTAINTERNA::open(&main);
    if (box) show(box);
    return box;
  }
};

// Sorting by code would give Bianchi, Rossi, Amministratore, Verdi, so the expected list can only
// come from sorting by name.
TEST_F(MailWindowsTest, RecipientsAreEveryUserByName) {
  DWPOSTAINVIO dialog(&main, "0000000007");
  QStringList names;
  for (int i = 0; i < dialog.MUTENTE()->count(); ++i) names << dialog.MUTENTE()->itemText(i);
  EXPECT_EQ(names, (QStringList{"Amministratore", "Bianchi", "Rossi", "Verdi"}));
  EXPECT_EQ(dialog.windowTitle(), "Invio posta interna");
}

TEST_F(MailWindowsTest, SendingWritesTheMailAndItsLogRow) {
  DWPOSTAINVIO dialog(&main, "0000000007");
  // The choice is made by name, while the row written below must hold the code VER.
  dialog.MUTENTE()->setCurrentIndex(dialog.MUTENTE()->findText("Verdi"));
  QTest::keyClicks(dialog.MMESSAGGIO(), "Da vedere");
  dialog.INVIA();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const QStringList mails = dbfreadRows("POSTA.dbf", {"UTENTE", "MITTENTE", "DOCUMENTO", "MESSAGGIO"});
  EXPECT_EQ(mails, QStringList{"VER|SUP|0000000007|Da vedere"});
  EXPECT_EQ(dbfreadRows("LOGFILE.dbf", {"NDOC", "UTENTE", "TESTO"}),
            QStringList{"0000000007|SUP|Documento spedito - invio post"});
  EXPECT_TRUE(sink.boxes.isEmpty());
}

TEST_F(MailWindowsTest, TheRegisteredSendingDialogMailsTheNamedDocument) {
  users::registerUserWindows();
  ASSERT_TRUE(openWindowClass("DWPOSTAINVIO", &main, {"0000000009"}));
  // Cleared before the assertions on the dialog, because their early return would otherwise leave
  // the registered classes in place for the following tests.
  clearWindowClasses();
  QPointer<DWPOSTAINVIO> dialog = main.findChild<DWPOSTAINVIO*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->isModal());
  dialog->MUTENTE()->setCurrentIndex(dialog->MUTENTE()->findText("Verdi"));
  dialog->INVIA();
  // No event loop runs here, so a deletion put off with deleteLater happens only when these events
  // are delivered by hand. The QPointer turns null once the dialog is destroyed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());  // closed and gone
  EXPECT_EQ(dbfreadRows("POSTA.dbf", {"UTENTE", "DOCUMENTO"}), QStringList{"VER|0000000009"});
}

TEST_F(MailWindowsTest, AToOneselfMailIsInBothViews) {
  DWPOSTAINVIO dialog(&main, "0000000007");
  // Typed in lower case instead of picked from the list: the name must still be matched to
  // Amministratore, that is SUP, who is the sender too.
  dialog.MUTENTE()->setEditText("amministratore");
  dialog.INVIA();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  auto* box = openBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(documentsShown(box), QStringList{"0000000007*"});
  box->setPOSTA("I");
  EXPECT_EQ(documentsShown(box), QStringList{"0000000007*"});
}

TEST_F(MailWindowsTest, NothingIsSentWithoutAKnownRecipientOrTheSendersRight) {
  // Both files are kept as bytes, so that even a row appended and then deleted again would show in
  // the comparison at the end.
  const QByteArray mailBefore = fileBytes("POSTA.dbf");
  const QByteArray logBefore = fileBytes("LOGFILE.dbf");
  {
    DWPOSTAINVIO dialog(&main, "0000000007");
    dialog.INVIA();  // no choice
    dialog.MUTENTE()->setEditText("Nessuno");
    dialog.INVIA();  // a name of nobody
    // A QDialog that was never finished also answers Rejected, so this shows that nothing was
    // accepted, not that the dialog closed. The two boxes below stand for the two refused
    // attempts.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(sink.boxes.size(), 2);
  }
  {
    DWPOSTAINVIO dialog(&main, "0000000007");
    dialog.setAuthorization([](const QString&) { return false; });
    dialog.MUTENTE()->setCurrentIndex(dialog.MUTENTE()->findText("Verdi"));
    dialog.INVIA();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(sink.boxes.last().text, "Non autorizzato");
  }
  {
    DWPOSTAINVIO dialog(&main, "0000000007");
    dialog.MUTENTE()->setCurrentIndex(dialog.MUTENTE()->findText("Verdi"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("ENDDIALOG"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  // The dialog is gone and its table closed: the files are as before.
  EXPECT_EQ(fileBytes("POSTA.dbf"), mailBefore);
  EXPECT_EQ(fileBytes("LOGFILE.dbf"), logBefore);
}

TEST_F(MailWindowsTest, AFailedAppendKeepsTheDialogAndLogsNothing) {
  auto other = data::TableClass::make<data::DBPOSTAINTERNA>();
  // Holding the whole file keeps the dialog from appending its mail. The log row must then be
  // missing too, since it would report a sending that did not take place.
  ASSERT_TRUE(other->lockFile().ok());
  DWPOSTAINVIO dialog(&main, "0000000007");
  dialog.MUTENTE()->setCurrentIndex(dialog.MUTENTE()->findText("Verdi"));
  dialog.INVIA();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  ASSERT_FALSE(sink.boxes.isEmpty());
  EXPECT_TRUE(sink.boxes.last().text.contains("POSTA.dbf"));
  ASSERT_TRUE(other->unlockAll().ok());
  EXPECT_TRUE(dbfreadRows("LOGFILE.dbf", {"NDOC"}).isEmpty());
}

TEST_F(MailWindowsTest, TheMailboxShowsTheUsersViewsNewestSelected) {
  // Seen by VER, the received view holds A and B, with B selected as the newer (08:03 against
  // 08:01), and the sent view holds C. X passes between two other users and belongs in neither.
  programState().setCCURRENTUSER("VER");
  mailRow("ROS", "VER", "A", 1);
  mailRow("ROS", "BIA", "X", 2);
  mailRow("BIA", "VER", "B", 3);
  mailRow("VER", "ROS", "C", 4);
  auto* box = openBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "Posta interna");
  EXPECT_EQ(box->POSTA(), "R");
  EXPECT_EQ(documentsShown(box), (QStringList{"A", "B*"}));
  QTest::mouseClick(box->findChild<QRadioButton*>("INVIATA"), Qt::LeftButton);
  EXPECT_EQ(box->POSTA(), "I");
  EXPECT_EQ(documentsShown(box), QStringList{"C*"});
  // Modifica waits for the document form, which the program's registration gives it.
  EXPECT_FALSE(box->findChild<QPushButton*>("BUTTONMOD")->isEnabled());
  users::registerUserWindows();
  // A second mailbox is opened after the registration, and the button is checked on that one.
  auto* withForm = openBox();
  ASSERT_NE(withForm, nullptr);
  EXPECT_TRUE(withForm->findChild<QPushButton*>("BUTTONMOD")->isEnabled());
  clearWindowClasses();
}

TEST_F(MailWindowsTest, DeletingTakesTheSelectedOwnMailOnly) {
  programState().setCCURRENTUSER("VER");
  mailRow("ROS", "VER", "A", 1);
  mailRow("BIA", "VER", "B", 3);
  auto* box = openBox();
  ASSERT_NE(box, nullptr);
  // B is the newer mail and so the selected one; it goes first and the selection falls on A, which
  // the next call removes.
  box->BUTTONCANC();
  EXPECT_EQ(documentsShown(box), QStringList{"A*"});
  EXPECT_EQ(dbfreadRows("POSTA.dbf", {"DOCUMENTO"}), QStringList{"A"});
  box->BUTTONCANC();
  box->BUTTONCANC();  // an empty view: nothing
  EXPECT_TRUE(documentsShown(box).isEmpty());
  EXPECT_TRUE(sink.boxes.isEmpty());
}

TEST_F(MailWindowsTest, ModificaFindsLocksAndHandsTheDocumentToTheForm) {
  createIndexedTable("DOCUMENTI");
  addRow("DOCUMENTI", {{"CODICE", xbase::Value(QString("0000000042"))}});
  programState().setCCURRENTUSER("VER");
  int opened = 0;
  // Called once the document is found and locked. It checks the state handed over: the right
  // record, its lock held, and the calling window disabled. The counter proves later that none of
  // the refused attempts came this far.
  DWPOSTAINTERNA::setDocumentFormOpener([&](QWidget*, data::DOCUMENTI& documents, QWidget* caller) {
    ++opened;
    EXPECT_EQ(documents.FIELDGET(u"CODICE").toString(), "0000000042");
    EXPECT_TRUE(documents.isRecordLocked(documents.recNo()));
    EXPECT_FALSE(caller->isEnabled());
    return false;  // no form: the mailbox takes back the lock and is enabled again
  });
  auto* box = openBox();
  ASSERT_NE(box, nullptr);
  box->BUTTONMOD();
  EXPECT_EQ(sink.boxes.last().text, "NON TROVATO");  // an empty view

  mailRow("ROS", "VER", "0000000099", 1);
  box->REFRESHTEXT();
  box->BUTTONMOD();
  EXPECT_EQ(sink.boxes.last().text, "NON TROVATO");  // no such document

  // One minute newer than the mail for the absent document, so after the refresh this one is
  // selected.
  mailRow("ROS", "VER", "0000000042", 2);
  box->REFRESHTEXT();
  box->setAuthorization([](const QString&) { return false; });
  box->BUTTONMOD();
  EXPECT_EQ(sink.boxes.last().text, "Non autorizzato");

  box->setAuthorization([](const QString&) { return true; });
  auto other = data::TableClass::make<data::DOCUMENTI>();
  // Record 1 is the only document stored above, so this lock stands exactly where the mailbox
  // wants its own.
  ASSERT_TRUE(other->lockRecord(1).ok());
  box->BUTTONMOD();
  EXPECT_EQ(sink.boxes.last().text, "Documento in uso da altro utente");
  EXPECT_TRUE(box->isEnabled());
  ASSERT_TRUE(other->unlockAll().ok());

  const int boxesBefore = sink.boxes.size();
  box->BUTTONMOD();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(sink.boxes.size(), boxesBefore);
  EXPECT_TRUE(box->isEnabled());
  // The other object can lock the record again only if the mailbox let go of its lock after the
  // opener answered false.
  EXPECT_TRUE(other->lockRecord(1).ok());
}

TEST_F(MailWindowsTest, WithoutItsOrdersTheMailboxDoesNotOpen) {
  auto mail = data::TableClass::make<data::DBPOSTAINTERNA>();
  const QString bag = mail->indexFilePath(mail->INDEXLIST().front());
  // The table is closed first, so that the index file is not removed while this object still has
  // it open.
  ASSERT_TRUE(mail->close().ok());
  ASSERT_TRUE(QFile::remove(bag)) << bag.toStdString();
  EXPECT_EQ(DWPOSTAINTERNA::open(&main), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_TRUE(sink.boxes.first().text.contains("posta", Qt::CaseInsensitive));
  // A refused opening must leave no empty window behind in the area.
  EXPECT_TRUE(area->subWindowList().isEmpty());
}

// The mail box and the sending dialog: every text fits.
TEST_F(MailWindowsTest, LayoutTextsFit) {
  programState().setCCURRENTUSER("SUP");
  // A row is needed so that the browser has cell text to measure as well.
  mailRow("VER", "SUP", "0000000007", 1);
  DWPOSTAINTERNA* box = openBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(layoutcheck::shownTextsFit(box, "PostaInterna"));
  DWPOSTAINVIO dialog(&main, "0000000007");
  EXPECT_TRUE(layoutcheck::shownTextsFit(&dialog, "PostaInvio"));
}

}  // namespace
