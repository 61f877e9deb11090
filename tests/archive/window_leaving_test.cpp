// A window leaves once, and never goes under a box of its own: a document
// form closed again while it asks, asked to leave again after the main
// window closed it, or freed by a deferred delete while its question is
// open. And the commands on the whole archive ("Ricostruzione Indici",
// "Update Files", "Crea dati per CD", "Cambio path (multiutenza)") ask
// their own question first, then close the station's own windows, the
// explorer among them, as their users would, or name the one that stays;
// what a user typed and has not saved is never dropped without his word.

#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "archive/subjects_window.h"
#include "document_fixture.h"
#include "platform/texts/texts.h"
#include "platform/xbase/damage_mark.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/qt_message_sink.h"
#include "shell/window_classes.h"
#include "ui/controls/picture_sle.h"
#include "ui/framework/desktop_windows.h"
#include "users/groups_window.h"
#include "users/users_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// Every box and modal dialog as it shows, answered from its own event loop:
// `meanwhile` runs first, once, inside the first box's loop (what may happen
// while the user reads it); then a box is answered with `answerBy`'s answer
// when given, else `answer` (else its OK, else Abort), a dialog turned down.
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
  std::function<QMessageBox::StandardButton(const Shown&)> answerBy;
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
    const QMessageBox::StandardButton reply = box && answerBy ? answerBy(boxes.last()) : answer;
    QTimer::singleShot(0, this, [this, shown = QPointer<QDialog>(dialog), isBox = box != nullptr, reply] {
      if (auto work = std::exchange(meanwhile, {})) work();
      if (!shown) {
        boxesLived = false;
        return;
      }
      auto* box = qobject_cast<QMessageBox*>(shown.data());
      if (!isBox || !box) return shown->done(QDialog::Rejected);
      for (QMessageBox::StandardButton button : {reply, QMessageBox::Ok, QMessageBox::Abort})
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
    makeShell();
  }
  // The station's main window, shown, its boxes on the screen; one made
  // before goes first (one that ended stays ended).
  void makeShell() {
    toTheScreen.reset();
    boxes.reset();
    shell.reset();
    settle();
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

  // A user's unsaved work in a window of each kind the station has: a new
  // document, subject, user or group.
  struct Kind {
    const char* what;
    bool asks;  // a question of its own before its change goes
    std::function<QWidget*(MAINWINDOW&)> open;
    // What its user types, `code` making it unique; then whether it is
    // still shown, and its save, checked in the table.
    std::function<void(QWidget*, const QString& code)> typeIn;
    std::function<bool(QWidget*, const QString& code)> shows;
    std::function<bool(QWidget*, const QString& code)> saves;
  };
  std::vector<Kind> typedWorkKinds() {
    const auto stored = [this](const char* table, const char* field, const QString& value) {
      const QString file = QDir(folder()).entryList({QString::fromLatin1(table)}, QDir::Files).value(0);
      for (const QJsonObject& row : readWithDbfread(file))
        if (row[QString::fromLatin1(field)].toString() == value) return true;
      return false;
    };
    const auto type = [](PICTURESLE* edit, const QString& text) {
      edit->setFocus();
      edit->selectAll();
      QTest::keyClick(edit, Qt::Key_Delete);
      QTest::keyClicks(edit, text);
    };
    // A new record in the users' or the groups' window: its code typed on
    // the record page, then `rest`; saved into `table`.
    const auto recordKind = [=](const char* what, std::function<users::RecordWindow*(MAINWINDOW&)> open,
                                const char* table, std::function<void(users::RecordWindow*)> rest) {
      const auto codeEdit = [](QWidget* window) {
        return dynamic_cast<users::RecordCodePage*>(
                   static_cast<users::RecordWindow*>(window)->ODCV4TABCONTROL()->GETTABPAGE(2))
            ->CODICE();
      };
      return Kind{
          what,
          false,
          [open](MAINWINDOW& shell) -> QWidget* { return ui::showInClientArea(&shell, open(shell)); },
          [=](QWidget* window, const QString& code) {
            auto* record = static_cast<users::RecordWindow*>(window);
            QTest::mouseClick(record->button("CREA"), Qt::LeftButton);
            type(codeEdit(window), code);
            rest(record);
          },
          [=](QWidget* window, const QString& code) { return codeEdit(window)->text().trimmed() == code; },
          [=](QWidget* window, const QString& code) {
            QTest::mouseClick(static_cast<users::RecordWindow*>(window)->button("SALVA"), Qt::LeftButton);
            return stored(table, "CODICE", code);
          }};
    };
    return {
        {"a new document", true,
         [](MAINWINDOW& shell) -> QWidget* {
           auto* form = new ARCHEDITWINDOW(&shell, nullptr, QStringLiteral("INSERIMENTO"), nullptr);
           form->show();
           return form;
         },
         [](QWidget* w, const QString& code) {
           static_cast<ARCHEDITWINDOW*>(w)->MOGGETTO->setPlainText(QStringLiteral("Fattura ") + code);
         },
         [](QWidget* w, const QString& code) {
           return static_cast<ARCHEDITWINDOW*>(w)->MOGGETTO->toPlainText() == QStringLiteral("Fattura ") + code;
         },
         [=](QWidget* w, const QString& code) {
           return static_cast<ARCHEDITWINDOW*>(w)->BUTTONOK() &&
                  stored("document.dbf", "OGGETTO", QStringLiteral("Fattura ") + code);
         }},
        {"a new subject", false,
         [](MAINWINDOW& shell) -> QWidget* { return archive::openSubjectsRegister(&shell); },
         [=](QWidget* w, const QString& code) {
           auto* window = static_cast<DWSOGGETTI*>(w);
           QTest::mouseClick(window->OCCCREA, Qt::LeftButton);
           type(window->OTPTAB2SOGGETTI->SUBCODIC, code);
           type(window->OTPTAB2SOGGETTI->DESCRIZ_SU, QStringLiteral("Nuovo"));
           window->OTPTAB2SOGGETTI->CLIENTE->setChecked(true);
         },
         [](QWidget* w, const QString& code) {
           return static_cast<DWSOGGETTI*>(w)->OTPTAB2SOGGETTI->SUBCODIC->text().trimmed() == code;
         },
         [=](QWidget* w, const QString& code) {
           QTest::mouseClick(static_cast<DWSOGGETTI*>(w)->OCCSALVA, Qt::LeftButton);
           return stored("soggetti.dbf", "SUBCODIC", code);
         }},
        recordKind(
            "a new user", [](MAINWINDOW& shell) { return DWUTENTI::open(&shell); }, "utenti.dbf",
            [=](users::RecordWindow* window) {
              auto* page = static_cast<DWUTENTI*>(window)->page2();
              type(page->UTENTE(), QStringLiteral("Bianchi"));
              type(page->PASSWORD(), QStringLiteral("x-y"));
            }),
        recordKind(
            "a new group", [](MAINWINDOW& shell) { return DWGRUPPIUTENTI::open(&shell); }, "grutenti.dbf",
            [=](users::RecordWindow* window) {
              type(static_cast<DWGRUPPIUTENTI*>(window)->page2()->DESCRIZ(), QStringLiteral("Nuovo gruppo"));
            }),
    };
  }

  // The explorer, then a window of `kind` beside it with `code`'s work
  // typed in (none when empty).
  void openBesideTheExplorer(const Kind& kind, const QString& code, QPointer<DOCUMENTIEXPLORER>& explorer,
                             QPointer<QWidget>& window) {
    {
      Answers listed;  // the explorer tells it lists without a marked index
      explorer = archive::openDocumentExplorer(shell.get());
      settle();
    }
    window = kind.open(*shell);
    ASSERT_TRUE(explorer && window);
    settle();
    if (!code.isEmpty()) kind.typeIn(window, code);
  }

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
      // Sì to the command, and a kept form's user keeps what he typed.
      answers.answerBy = [&](const Answers::Shown& box) {
        return kept && box.caption == question() ? QMessageBox::No : QMessageBox::Yes;
      };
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

// A user's unsaved work in a window (a new document, subject, user or group)
// beside each command on the whole archive, the explorer open beside it.
// The command asks its own question first, and a No touches no window.
// After a Sì a window holding a change asks its own question (the form) or
// is named, and when its user keeps the change the command stops with no
// window closed: the work is still on screen and saves. A form whose user
// lets the change go closes without asking twice and the command runs, as
// it runs, every window closed, when nothing was typed.
TEST_F(WindowLeavingTest, ACommandOnTheWholeArchiveAsksFirstAndNeverDropsWhatAUserTyped) {
  const QString documentsIndex =
      folder() + QDir(folder()).entryList({QStringLiteral("document.cdx")}, QDir::Files).value(0);
  const std::vector<Kind> kinds = typedWorkKinds();
  const struct {
    int item;
    int caption;
    bool asks;            // its own question first ("Accertarsi che ...")
    QStringList dialogs;  // its own, turned down, once it runs
  } commands[] = {
      {16385, 1354, true, {}},
      {16386, 1353, true, {}},
      {16395, 1182, false, {}},
      {16393, 1120, false, {QStringLiteral("LOGINPATH")}},
  };
  const struct {
    const char* what;
    bool typed;
    QMessageBox::StandardButton command;  // the answer to the command's question
    QMessageBox::StandardButton window;   // the answer to a window's own
  } ways[] = {
      {"typed, the command answered No", true, QMessageBox::No, QMessageBox::No},
      {"typed, Sì, the change kept", true, QMessageBox::Yes, QMessageBox::No},
      {"typed, Sì to every question", true, QMessageBox::Yes, QMessageBox::Yes},
      {"nothing typed, Sì", false, QMessageBox::Yes, QMessageBox::Yes},
  };
  programState().setCCURRENTUSER(QStringLiteral("SUP"));
  int run = 0;
  for (const auto& command : commands) {
    const QString caption = texts::text(command.caption);
    SCOPED_TRACE(caption.toStdString());
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(kind.what);
      for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        const QString code = QStringLiteral("N%1").arg(++run, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(xbase::damage::mark(documentsIndex).ok());
        wizards = 0;
        QPointer<DOCUMENTIEXPLORER> explorer;
        QPointer<QWidget> window;
        ASSERT_NO_FATAL_FAILURE(openBesideTheExplorer(kind, way.typed ? code : QString(), explorer, window));
        const QString title = window->windowTitle();

        Answers answers;
        answers.answerBy = [&](const Answers::Shown& box) {
          return box.text == texts::text(1279) ? way.command : way.window;
        };
        ASSERT_TRUE(shell->menu()->runCommand(command.item));
        settle();
        QStringList told;
        for (const Answers::Shown& box : answers.boxes) told << box.caption + "|" + box.text;
        const bool answeredNo = command.asks && way.command == QMessageBox::No;
        const bool kept = way.typed && (!kind.asks || way.window == QMessageBox::No);
        const bool runs = !answeredNo && !kept;
        // Its question before anything else.
        if (command.asks) {
          ASSERT_FALSE(told.isEmpty());
          EXPECT_EQ(told.first(), caption + "|" + texts::text(1279));
        }
        // A form's own question once, only after a Sì.
        EXPECT_EQ(told.count(question() + "|" + texts::text(1044) + "\n" + title),
                  way.typed && kind.asks && !answeredNo ? 1 : 0)
            << told.join('\n').toStdString();
        EXPECT_EQ(told.contains(caption + "|Chiudere prima la finestra \"" + title + "\""),
                  kept && !answeredNo)
            << told.join('\n').toStdString();
        EXPECT_EQ(xbase::damage::marked(documentsIndex),
                  !runs || command.item == 16395 || command.item == 16393);
        EXPECT_EQ(wizards, runs && command.item == 16395 ? 1 : 0);
        EXPECT_EQ(answers.dialogs, runs ? command.dialogs : QStringList());
        if (runs) {
          EXPECT_TRUE(window.isNull());
          EXPECT_TRUE(explorer.isNull());
        } else {
          // Nothing closed; the work is there and saves.
          ASSERT_TRUE(window && explorer);
          EXPECT_TRUE(window->isVisible() && explorer->isVisible());
          if (way.typed) {
            EXPECT_TRUE(kind.shows(window, code)) << code.toStdString();
            EXPECT_TRUE(kind.saves(window, code));
            // Saved, it holds nothing more: the command runs.
            answers.answerBy = {};
            answers.answer = QMessageBox::Yes;
            ASSERT_TRUE(shell->menu()->runCommand(command.item));
            settle();
            EXPECT_TRUE(window.isNull());
            EXPECT_TRUE(explorer.isNull());
          }
        }
        settle();
        if (window) window->close();
        if (explorer) explorer->close();
        settle();
        ASSERT_TRUE(window.isNull() || window->isHidden());
        if (xbase::damage::marked(documentsIndex)) {
          ASSERT_TRUE(xbase::damage::unmark(documentsIndex).ok());
        }
      }
    }
  }
}


// The program's quit beside a user's unsaved work (a new document, subject,
// user or group), the explorer open beside it: "Fine Attività" answered OK,
// or the main window's close button, asks as a command on the whole archive
// does. A window holding a change with no question of its own is named
// ("Chiudere prima la finestra …" under the quit's caption) and the program
// stays with the work on screen, which then saves; a form asks its own
// question and the program stays when its user keeps the change, and ends
// when he lets it go. With nothing typed the program ends at once.
TEST_F(WindowLeavingTest, TheQuitNeverDropsWhatAUserTyped) {
  const QString caption = texts::text(1045);
  const struct {
    const char* what;
    bool typed;
    QMessageBox::StandardButton window;  // the answer to a window's own question
  } ways[] = {
      {"typed, the change kept", true, QMessageBox::No},
      {"typed, the change let go", true, QMessageBox::Yes},
      {"nothing typed", false, QMessageBox::Yes},
  };
  const struct {
    const char* what;
    std::function<void(MAINWINDOW&)> quit;
  } quits[] = {
      {"Fine Attività", [](MAINWINDOW& main) { ASSERT_TRUE(main.menu()->runCommand(16403)); }},
      {"the close button", [](MAINWINDOW& main) {
         QCloseEvent byTheWindowManager;
         QSpontaneKeyEvent::setSpontaneous(&byTheWindowManager);
         QApplication::instance()->notify(main.windowHandle(), &byTheWindowManager);
       }},
  };
  programState().setCCURRENTUSER(QStringLiteral("SUP"));
  int run = 0;
  for (const auto& quit : quits) {
    SCOPED_TRACE(quit.what);
    for (const Kind& kind : typedWorkKinds()) {
      SCOPED_TRACE(kind.what);
      for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        const QString code = QStringLiteral("Q%1").arg(++run, 2, 10, QLatin1Char('0'));
        makeShell();
        QPointer<DOCUMENTIEXPLORER> explorer;
        QPointer<QWidget> window;
        ASSERT_NO_FATAL_FAILURE(openBesideTheExplorer(kind, way.typed ? code : QString(), explorer, window));
        const QString title = window->windowTitle();

        Answers answers;
        answers.answerBy = [&](const Answers::Shown&) { return way.window; };
        quit.quit(*shell);
        settle();
        QStringList told;
        for (const Answers::Shown& box : answers.boxes) told << box.caption + "|" + box.text;
        const bool kept = way.typed && (!kind.asks || way.window == QMessageBox::No);
        EXPECT_EQ(told.contains(caption + "|Chiudere prima la finestra \"" + title + "\""), kept)
            << told.join('\n').toStdString();
        EXPECT_EQ(told.count(question() + "|" + texts::text(1044) + "\n" + title),
                  way.typed && kind.asks ? 1 : 0)
            << told.join('\n').toStdString();
        EXPECT_EQ(shell->isVisible(), kept);
        if (kept) {
          ASSERT_TRUE(window && explorer);
          EXPECT_TRUE(window->isVisible() && explorer->isVisible());
          EXPECT_TRUE(kind.shows(window, code)) << code.toStdString();
          EXPECT_TRUE(kind.saves(window, code));
          // Saved, it holds nothing more: the program ends.
          answers.answerBy = {};
          quit.quit(*shell);
          settle();
          EXPECT_FALSE(shell->isVisible());
        }
        EXPECT_TRUE(window.isNull() || window->isHidden());
        EXPECT_TRUE(explorer.isNull() || explorer->isHidden());
        settle();
      }
    }
  }
}

// Two changes, each with what its user typed, beside a command on the whole
// archive: the forms' captions name their documents, so does each form's
// question, and the box that names the window to close first names the
// document whose change its user kept.
TEST_F(WindowLeavingTest, TwoChangesWithWorkAreEachNamedByTheirDocument) {
  const QStringList codes = {QStringLiteral("0000000001"), QStringLiteral("0000000002")};
  std::unique_ptr<data::DOCUMENTI> tables[2];
  QPointer<ARCHEDITWINDOW> forms[2];
  QString titles[2];
  for (int i = 0; i < 2; ++i) {
    tables[i] = data::TableClass::make<data::DOCUMENTI>();
    if (i == 1) {
      ASSERT_TRUE(tables[i]->append().ok());
      ASSERT_TRUE(tables[i]->FIELDPUT(u"CODICE", xbase::Value(codes[i])).ok());
      ASSERT_TRUE(tables[i]->FIELDPUT(u"OGGETTO", xbase::Value(QStringLiteral("Bilancio"))).ok());
      ASSERT_TRUE(tables[i]->commit().ok());
      ASSERT_TRUE(tables[i]->unlockAll().ok());
    }
    ASSERT_TRUE(tables[i]->seek(xbase::Value(codes[i])).valueOr(false));
    ASSERT_TRUE(tables[i]->lockRecord(tables[i]->recNo()).ok());
    forms[i] = new ARCHEDITWINDOW(shell.get(), tables[i].get(), QStringLiteral("MODIFICA"), nullptr);
    forms[i]->show();
    titles[i] = forms[i]->MOGGETTO->toPlainText();
    forms[i]->MOGGETTO->setPlainText(QStringLiteral("Cambiato"));
    EXPECT_EQ(forms[i]->windowTitle(), texts::text(1012) + " " + codes[i]);
  }
  programState().setCCURRENTUSER(QStringLiteral("SUP"));
  Answers answers;
  // Sì to the command; the second document's user keeps his change.
  answers.answerBy = [&](const Answers::Shown& box) {
    return box.caption == question() && box.text.contains(codes[1]) ? QMessageBox::No : QMessageBox::Yes;
  };
  ASSERT_TRUE(shell->menu()->runCommand(16385));
  settle();
  QStringList told;
  for (const Answers::Shown& box : answers.boxes) told << box.caption + "|" + box.text;
  const QString kept = texts::text(1012) + " " + codes[1];
  EXPECT_TRUE(told.contains(question() + "|" + texts::text(1044) + "\n" + kept))
      << told.join('\n').toStdString();
  EXPECT_TRUE(told.contains(texts::text(1354) + "|Chiudere prima la finestra \"" + kept + "\""))
      << told.join('\n').toStdString();
  for (const QString& box : told.filter(texts::text(1044)))
    EXPECT_TRUE(box.endsWith(codes[0]) || box.endsWith(codes[1])) << box.toStdString();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(forms[i]);
    forms[i]->MOGGETTO->setPlainText(titles[i]);  // as it was: the form leaves without a question
    forms[i]->close();
  }
  settle();
}

}  // namespace
