// A window leaves once, and never goes under a box of its own: a document
// form closed again while it asks, asked to leave again after the main
// window closed it, or freed by a deferred delete while its question is
// open. And the commands on the whole archive ("Ricostruzione Indici",
// "Crea dati per CD", "Cambio path (multiutenza)") first close the
// station's own windows, the explorer among them, as their users would, or
// name the one that stays.

#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "document_fixture.h"
#include "platform/texts/texts.h"
#include "platform/xbase/damage_mark.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/qt_message_sink.h"
#include "shell/window_classes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Every box and modal dialog as it shows, answered from its own event loop:
// `meanwhile` runs first, once, inside the first box's loop (what may happen
// while the user reads it); then a box is answered with `answer` (else its
// OK, else Abort), a dialog turned down.
class Answers : public QObject {
 public:
  struct Shown {
    QString caption;
    QString text;
    bool operator==(const Shown&) const = default;
  };
  QList<Shown> boxes;
  QStringList dialogs;  // the class of each other modal dialog
  std::function<void()> meanwhile;
  QMessageBox::StandardButton answer = QMessageBox::Yes;
  bool boxesLived = true;  // each box was still there when answered

  Answers() { qApp->installEventFilter(this); }
  ~Answers() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || event->type() != QEvent::Show || !dialog->isModal()) return false;
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (box)
      boxes.append({box->windowTitle(), box->text()});
    else
      dialogs << QString::fromLatin1(dialog->metaObject()->className());
    QTimer::singleShot(0, this, [this, shown = QPointer<QDialog>(dialog), isBox = box != nullptr] {
      if (auto work = std::exchange(meanwhile, {})) work();
      if (!shown) {
        boxesLived = false;
        return;
      }
      auto* box = qobject_cast<QMessageBox*>(shown.data());
      if (!isBox || !box) return shown->done(QDialog::Rejected);
      for (QMessageBox::StandardButton button : {answer, QMessageBox::Ok, QMessageBox::Abort})
        if (QAbstractButton* pressed = box->button(button)) return pressed->click();
      box->done(QDialog::Rejected);
    });
    return false;
  }
};

class WindowLeavingTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    makeDocumentArchive({{"CONTATORI", {{{"DOCUMENTO", 41.0}, {"IMMAGINE", 0.0}, {"GRUPPDOC", 0.0}}}},
                         {"DOCUMENTI", {{{"CODICE", "0000000001"}, {"OGGETTO", "Contratto"}, {"SECURITY", "1"}}}}});
    clearWindowClasses();
    registerWindowClass(QStringLiteral("NEWDATASET"), [this](QWidget*) { ++wizards; });
    shell = std::make_unique<MAINWINDOW>(QStringLiteral("OrlixDoc"));
    shell->resize(1000, 700);
    shell->show();
    boxes = std::make_unique<QtMessageSink>(shell.get(), nullptr);
    toTheScreen = std::make_unique<messages::ScopedMessageSink>(boxes.get());
  }
  void TearDown() override {
    toTheScreen.reset();
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window != shell.get() && window->isVisible()) window->close();
    if (shell) shell->clientArea()->closeAllSubWindows();
    settle();
    shell.reset();
    boxes.reset();
    clearWindowClasses();
    DocumentArchiveTest::TearDown();
  }
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A new document's form as the menu opens it, the active window; `typed`
  // gives it a title, so that leaving it asks first.
  QPointer<ARCHEDITWINDOW> newDocument(bool typed) {
    auto* form = new ARCHEDITWINDOW(shell.get(), nullptr, QStringLiteral("INSERIMENTO"), nullptr);
    form->show();
    QApplication::setActiveWindow(form);
    if (typed) form->MOGGETTO->setPlainText(QStringLiteral("Fattura"));
    return form;
  }
  QString question() const { return texts::text(1089, QStringLiteral("ATTENZIONE")); }

  std::unique_ptr<MAINWINDOW> shell;
  std::unique_ptr<QtMessageSink> boxes;
  std::unique_ptr<messages::ScopedMessageSink> toTheScreen;
  int wizards = 0;
};

// Each way a user has of asking a form to leave again, or of having it
// freed, while it leaves: the form asks once, gives its number back once,
// lives as long as its box is open and goes after.
TEST_F(WindowLeavingTest, AFormLeavesOnceAndNeverGoesUnderItsOwnBox) {
  struct Case {
    const char* what;
    bool typed;
    std::function<void(MAINWINDOW&, QPointer<ARCHEDITWINDOW>&)> leave;
    std::function<void(MAINWINDOW&, QPointer<ARCHEDITWINDOW>&)> meanwhile;
    int questions;
  };
  std::optional<QString> namedMeanwhile;
  bool livedMeanwhile = false;
  const Case cases[] = {
      {"closed by \"Update Files\", then its Esci", false,
       [](MAINWINDOW& shell, QPointer<ARCHEDITWINDOW>& form) {
         EXPECT_EQ(shell.closeChildWindows(), std::nullopt);
         if (form) form->ENDWINDOW();
       },
       {}, 0},
      {"its close twice, the window manager's, its Esci and \"Update Files\" while it asks", true,
       [](MAINWINDOW&, QPointer<ARCHEDITWINDOW>& form) { form->close(); },
       [&](MAINWINDOW& shell, QPointer<ARCHEDITWINDOW>& form) {
         // The close button of the frame, which the window manager draws
         // whatever the window asks for.
         QCloseEvent byTheWindowManager;
         QSpontaneKeyEvent::setSpontaneous(&byTheWindowManager);
         QApplication::instance()->notify(form->windowHandle(), &byTheWindowManager);
         form->close();
         form->ENDWINDOW();
         namedMeanwhile = shell.closeChildWindows();
         livedMeanwhile = form && form->isVisible() && form->windowHandle()->handle();
       },
       1},
      {"its deferred delete and \"Update Files\" while it asks", true,
       [](MAINWINDOW&, QPointer<ARCHEDITWINDOW>& form) { form->ENDWINDOW(); },
       [&](MAINWINDOW& shell, QPointer<ARCHEDITWINDOW>& form) {
         form->deleteLater();
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         namedMeanwhile = shell.closeChildWindows();
         livedMeanwhile = form && form->isVisible();
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    namedMeanwhile.reset();
    livedMeanwhile = false;
    QPointer<ARCHEDITWINDOW> form = newDocument(c.typed);
    ASSERT_EQ(counter(), 42);
    const QString title = form->windowTitle();
    Answers answers;
    if (c.meanwhile) answers.meanwhile = [&] { c.meanwhile(*shell, form); };
    c.leave(*shell, form);
    settle();
    EXPECT_TRUE(answers.boxesLived);
    EXPECT_EQ(answers.boxes.size(), c.questions);
    for (const Answers::Shown& box : answers.boxes) EXPECT_EQ(box.caption, question()) << box.text.toStdString();
    if (c.meanwhile) {
      EXPECT_TRUE(livedMeanwhile);
      EXPECT_EQ(answers.meanwhile, nullptr);  // it ran
    }
    if (c.typed) {
      EXPECT_EQ(namedMeanwhile.value_or(QString()), title);
    }
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(counter(), 41);  // given back once
    EXPECT_TRUE(shell->ADOCINPUTWINDOW.isEmpty());
  }
}

// With the explorer open and a new document's form over it, each command on
// the whole archive closes both first and does its work: the rebuild
// rebuilds every index, none of them told in use elsewhere. A form whose
// user keeps what he typed stays, and the command says which window to
// close first and does nothing.
TEST_F(WindowLeavingTest, CommandsOnTheWholeArchiveCloseTheStationsWindowsFirstOrNameTheOneThatStays) {
  const QString documentsIndex =
      folder() + QDir(folder()).entryList({QStringLiteral("document.cdx")}, QDir::Files).value(0);
  ASSERT_TRUE(QFile::exists(documentsIndex));
  const struct {
    int item;
    int caption;
    QStringList dialogs;  // the command's own, turned down
  } commands[] = {
      {16385, 1354, {}},
      {16395, 1182, {}},
      {16393, 1120, {QStringLiteral("LOGINPATH")}},
  };
  for (const auto& command : commands) {
    const QString caption = texts::text(command.caption);
    SCOPED_TRACE(caption.toStdString());
    for (const bool kept : {false, true}) {
      SCOPED_TRACE(kept ? "a form kept" : "every window closes");
      programState().setCCURRENTUSER(QStringLiteral("SUP"));
      ASSERT_TRUE(xbase::damage::mark(documentsIndex).ok());
      wizards = 0;
      QPointer<DOCUMENTIEXPLORER> explorer;
      {
        // The explorer tells once that it lists the documents without
        // their marked index.
        Answers listed;
        explorer = archive::openDocumentExplorer(shell.get());
        ASSERT_NE(explorer, nullptr);
        explorer->BUTTONINS();
        settle();
      }
      ASSERT_EQ(shell->ADOCINPUTWINDOW.size(), 1);
      QPointer<ARCHEDITWINDOW> form = qobject_cast<ARCHEDITWINDOW*>(shell->ADOCINPUTWINDOW.first());
      ASSERT_NE(form, nullptr);
      if (kept) form->MOGGETTO->setPlainText(QStringLiteral("Fattura"));
      const QString formTitle = form->windowTitle();

      Answers answers;
      answers.answer = kept ? QMessageBox::No : QMessageBox::Yes;
      ASSERT_TRUE(shell->menu()->runCommand(command.item));
      settle();
      QStringList told;
      for (const Answers::Shown& box : answers.boxes) told << box.caption + "|" + box.text;
      EXPECT_TRUE(told.filter(QStringLiteral("altra postazione")).isEmpty()) << told.join('\n').toStdString();
      if (kept) {
        EXPECT_TRUE(told.contains(caption + "|Chiudere prima la finestra \"" + formTitle + "\""))
            << told.join('\n').toStdString();
        EXPECT_TRUE(answers.dialogs.isEmpty());
        EXPECT_EQ(wizards, 0);
        EXPECT_TRUE(xbase::damage::marked(documentsIndex));
        ASSERT_TRUE(form && explorer);
        EXPECT_TRUE(form->isVisible());
        form->MOGGETTO->setPlainText(QString());  // as it was: the form now leaves without a question
        form->close();
        explorer->close();
        settle();
        continue;
      }
      EXPECT_TRUE(form.isNull());
      EXPECT_TRUE(explorer.isNull());
      EXPECT_EQ(answers.dialogs, command.dialogs);
      EXPECT_EQ(wizards, command.item == 16395 ? 1 : 0);
      EXPECT_EQ(xbase::damage::marked(documentsIndex), command.item != 16385);
      if (command.item == 16385) {
        ASSERT_EQ(answers.boxes.size(), 1) << told.join('\n').toStdString();
        EXPECT_EQ(answers.boxes[0].caption, caption);  // its question, and nothing left to tell
      }
      ASSERT_TRUE(xbase::damage::unmark(documentsIndex).ok());
    }
  }
}

}  // namespace
