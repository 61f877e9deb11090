// The page tab's scan and replace buttons through SANE's test backend: a
// press disables the form until its page is stored, a PDF page scans
// nothing, a replacement gives the page a new file under its own number.

#include "archive/document_form.h"
#include "document_fixture.h"
#include "shell/main_window.h"
#include "shell/qt_message_sink.h"
#include "support/sane_test_backend.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class DocumentFormScanTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    testsupport::SaneTestBackend::reset();
    makeDocumentArchive({{"CONTATORI", {{{"DOCUMENTO", 41.0}, {"IMMAGINE", 0.0}, {"GRUPPDOC", 0.0}}}}});
    form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", nullptr);
  }
  void TearDown() override {
    if (form) {
      sink.answers = {true};
      form->ENDWINDOW();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    DocumentArchiveTest::TearDown();
  }
  // Clicks a button of the page tab and waits for the press it started.
  void click(QPushButton* button) {
    button->click();
    if (form->OTWAIN->isRunning()) {
      EXPECT_FALSE(form->isEnabled());
    }
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->OTWAIN->isRunning(); }, 20000));
    QCoreApplication::processEvents();
  }
  QString currentName() const { return form->pageList.NOMEFILE().trimmed(); }

  QPointer<ARCHEDITWINDOW> form;
};

TEST_F(DocumentFormScanTest, ScanButtonAddsAPageAndReplaceButtonRenewsIt) {
  ASSERT_TRUE(form);
  form->tab1->FORMATPAGE->setCurrentIndex(form->tab1->FORMATPAGE->findData(0));
  form->tab1->RESOLUTION->setCurrentText("100");
  form->tab1->IMAGETYPE->setCurrentText(".TIF");
  EXPECT_TRUE(form->tab1->MULTIPAGINA->isEnabled());

  click(form->tab1->BUTTONSCAN);
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->TIPOSCAN, pages::TIPOSCAN::AGGIUNGI);
  EXPECT_EQ(currentName(), "00000001.TIF");
  EXPECT_FALSE(form->pageList.ISEMPTY());
  EXPECT_FALSE(form->tab1->MULTIPAGINA->isEnabled());
  EXPECT_EQ(form->tab1->BBROWSERIMM->model()->rowCount(), 1);

  click(form->tab1->BUTTONRESCAN);
  EXPECT_EQ(form->TIPOSCAN, pages::TIPOSCAN::SOSTITUISCI);
  EXPECT_EQ(currentName(), "00000002.TIF");
  EXPECT_EQ(form->pageList.NUMPAGINA(), "1");
  EXPECT_TRUE(QFile::exists(folder() + "imm/00000001.TIF"));
  EXPECT_TRUE(sink.boxes.isEmpty());
}

TEST_F(DocumentFormScanTest, NothingIsScannedOverAPdfPageOrReplacedInAnEmptyList) {
  ASSERT_TRUE(form);
  click(form->tab1->BUTTONRESCAN);  // an empty list: nothing to replace
  EXPECT_TRUE(form->pageList.ISEMPTY());
  EXPECT_EQ(form->TIPOSCAN, pages::TIPOSCAN::AGGIUNGI);

  ASSERT_TRUE(form->ODBTEMPIMMAGINI.append().ok());
  ASSERT_TRUE(form->ODBTEMPIMMAGINI.NOMEFILE(xbase::Value("00000009.PDF")).ok());
  ASSERT_TRUE(form->ODBTEMPIMMAGINI.NUMPAGINA(xbase::Value("1")).ok());
  ASSERT_TRUE(form->ODBTEMPIMMAGINI.commit().ok());
  form->tab1->MULTIPAGINA->setEnabled(true);
  for (QPushButton* button : {form->tab1->BUTTONSCAN, form->tab1->BUTTONRESCAN}) {
    click(button);
    EXPECT_EQ(currentName(), "00000009.PDF");
  }
  EXPECT_FALSE(form->tab1->MULTIPAGINA->isEnabled());  // the refresh still ran
  EXPECT_EQ(form->ODBTEMPIMMAGINI.recCount().valueOr(0), 1u);
}

// No scanner: the press fails as the device is looked for, which takes
// seconds, and the user has gone back to the main window meanwhile. The
// "Errore" box goes over the form that asked, answers although the press
// still holds the form off, and once it is closed the form takes keys again.
TEST_F(DocumentFormScanTest, AFailedPressTellsOverTheFormWhichTakesKeysOnceTheBoxIsClosed) {
  testsupport::SaneTestBackend::backends("");
  QWidget mainWindow;
  QtMessageSink boxes(&mainWindow, {});
  messages::ScopedMessageSink toTheScreen(&boxes);
  form->show();
  mainWindow.show();
  mainWindow.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));

  // The box as it shows; closed from the event loop, whether it answers or not.
  struct Seen {
    QString text;
    QPointer<QWidget> over;
    bool answers = false;
  };
  struct BoxWatch : QObject {
    QList<Seen> seen;
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* box = qobject_cast<QMessageBox*>(watched);
      if (!box || event->type() != QEvent::Show) return false;
      seen.append({box->text(), box->parentWidget(), box->isEnabled()});
      QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
      return false;
    }
  } watch;
  qApp->installEventFilter(&watch);
  click(form->tab1->BUTTONSCAN);
  qApp->removeEventFilter(&watch);
  const QList<Seen>& seen = watch.seen;

  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].text, QStringLiteral("Nessuno scanner disponibile"));
  EXPECT_EQ(seen[0].over, form.data());
  EXPECT_TRUE(seen[0].answers);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(form->isEnabled());
  QTest::keyClicks(form->MOGGETTO, QStringLiteral("Fattura"));
  EXPECT_EQ(form->MOGGETTO->toPlainText(), QStringLiteral("Fattura"));
  EXPECT_TRUE(form->pageList.ISEMPTY());
}

TEST_F(DocumentFormScanTest, AThirdFormOpenAtOnceCannotScanOrReplace) {
  {
    MAINWINDOW window(QStringLiteral("OrlixDoc"));
    messages::setMessageSink(&sink);  // questions are answered by the test
    window.MODIFICAAPERTA = 1;        // the fixture's form, opened before the main window
    QPointer<ARCHEDITWINDOW> second = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", nullptr);
    EXPECT_TRUE(second->tab1->BUTTONSCAN->isEnabled());
    EXPECT_TRUE(second->tab1->BUTTONRESCAN->isEnabled());
    QPointer<ARCHEDITWINDOW> third = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", nullptr);
    EXPECT_FALSE(third->tab1->BUTTONSCAN->isEnabled());
    EXPECT_FALSE(third->tab1->BUTTONRESCAN->isEnabled());
    for (ARCHEDITWINDOW* opened : {third.data(), second.data()}) {
      sink.answers = {true};
      opened->ENDWINDOW();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.MODIFICAAPERTA, 1);
  }
  ui::setMainWindowServices(&main);
  messages::setMessageSink(&sink);
}

}  // namespace
