#include "shell/qt_message_sink.h"

#include "platform/xbase/table.h"
#include "platform/xbase/work_areas.h"
#include "services/archive_fixture.h"
#include "services/lookups.h"
#include "services/netlock.h"
#include "services/program_work_areas.h"
#include "ui/framework/desktop_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Presses a button of the next message box once it is shown.
void answerNextBox(QMessageBox::StandardButton button, QString* seenText = nullptr,
                   QPointer<QWidget>* seenOwner = nullptr) {
  QTimer::singleShot(0, [=] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        if (seenText) *seenText = box->text();
        if (seenOwner) *seenOwner = box->parentWidget();
        if (button == QMessageBox::NoButton)
          box->defaultButton()->click();
        else
          box->button(button)->click();
        return;
      }
    }
    answerNextBox(button, seenText, seenOwner);
  });
}

TEST(QtMessageSink, BoxesQuestionsAndStatus) {
  QWidget owner;
  QStringList status;
  QtMessageSink sink(&owner, [&](const QString& text) { status.append(text); });
  QString shown;
  answerNextBox(QMessageBox::Ok, &shown);
  sink.showBox(messages::BoxKind::Warning, "Attenzione", "Login fallito!");
  EXPECT_EQ(shown, QStringLiteral("Login fallito!"));
  answerNextBox(QMessageBox::Yes);
  EXPECT_TRUE(sink.askYesNo("Richiesta", "Continuo?"));
  answerNextBox(QMessageBox::NoButton);  // Enter at once: the default button, No
  EXPECT_FALSE(sink.askYesNo("Richiesta", "Continuo?"));
  sink.statusText("pronto");
  EXPECT_EQ(status, QStringList{"pronto"});
}

// A command run as a dialog of a window has just closed: the desktop has
// not handed the activation back to the window yet when the command's box
// comes. The box goes over that window; over the main window it would lift
// the main window above the one the user works in.
TEST(QtMessageSink, ABoxRaisedAsADialogClosesGoesOverTheWindowTheUserWorksIn) {
  ui::keepWindowsOnScreen();
  QWidget main;
  main.show();
  QWidget card(&main, Qt::Window);
  card.show();
  card.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&card));
  QtMessageSink sink(&main, {});
  {
    QDialog printing(&card);
    QTimer::singleShot(0, &printing, &QDialog::reject);
    printing.exec();
  }
  QPointer<QWidget> owner;
  answerNextBox(QMessageBox::Ok, nullptr, &owner);
  sink.showBox(messages::BoxKind::Warning, "Attenzione", "Immagine non presente");
  EXPECT_EQ(owner, &card);
  // With no window of the program shown, the main window owns the box.
  card.hide();
  main.hide();
  answerNextBox(QMessageBox::Ok, nullptr, &owner);
  sink.showBox(messages::BoxKind::Warning, "Attenzione", "Immagine non presente");
  EXPECT_EQ(owner, &main);
}

TEST(QtMessageSink, SetFocusByPostedClickAndReadOnlyFlag) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* first = new QLineEdit;
  auto* second = new QLineEdit;
  layout->addWidget(first);
  layout->addWidget(second);
  window.show();
  first->setFocus();
  MYSETFOCUS(second);
  EXPECT_EQ(window.focusWidget(), first);  // posted, not sent
  QApplication::processEvents();
  EXPECT_EQ(window.focusWidget(), second);
  EXPECT_TRUE(SETREADWRITEFLAG(second, true));
  EXPECT_TRUE(second->isReadOnly());
  EXPECT_FALSE(SETREADWRITEFLAG(&window, true));
}

// A wait inside a write paints the status bar's waiting text at once and
// runs nothing else: no queued or posted call, no timer; these come after
// the wait. (The paint of the status bar takes with it what was due to be
// painted in its window, which has one picture on the screen.) The pauses
// of a wait that begins inside a widget's paint paint nothing at all.
TEST(QtMessageSink, AWaitInsideAWritePaintsTheStatusBarAlone) {
  QMainWindow window;
  auto* content = new QWidget;
  window.setCentralWidget(content);
  window.statusBar()->showMessage(QStringLiteral("pronto"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  QtMessageSink sink(&window, [&](const QString& text) { window.statusBar()->showMessage(text); });
  const messages::ScopedMessageSink scoped(&sink);
  struct Paints : QObject {
    QMap<QObject*, int> count;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count[watched];
      return false;
    }
  } paints;
  window.statusBar()->installEventFilter(&paints);
  content->installEventFilter(&paints);
  bool queued = false, posted = false, timed = false;
  messages::later(&window, [&] { queued = true; });
  QMetaObject::invokeMethod(&window, [&] { posted = true; }, Qt::QueuedConnection);
  QTimer::singleShot(0, [&] { timed = true; });
  content->update();
  {
    messages::ToldLockWait wait;
    wait.goesOn(false);
    wait.goesOn(false);
    EXPECT_EQ(window.statusBar()->currentMessage(), messages::lockWaitingText());
    EXPECT_GE(paints.count.value(window.statusBar()), 1);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_FALSE(queued || posted || timed);
  QApplication::processEvents();
  EXPECT_TRUE(queued && posted && timed);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // A wait inside a paint.
  struct PaintingWaits : QWidget {
    bool waited = false;
    void paintEvent(QPaintEvent*) override {
      if (waited) return;
      waited = true;
      messages::ToldLockWait wait;
      wait.goesOn(true);
      wait.goesOn(false);
    }
  };
  auto* painting = new PaintingWaits;
  painting->waited = true;
  window.setCentralWidget(painting);
  QApplication::processEvents();
  painting->waited = false;
  const int barPaints = paints.count.value(window.statusBar());
  painting->repaint();
  EXPECT_TRUE(painting->waited);
  EXPECT_EQ(paints.count.value(window.statusBar()), barPaints);
}

// Calls put off with messages::later run in the order they were made: one
// that came due in a pause of a told wait, kept, runs before one made in the
// wait's last moment, and both before one made after the wait. A focus
// change the window system makes in a pause reaches the widgets' handlers
// after the wait, in order: the focus leaves one window before it reaches
// the other.
TEST(QtMessageSink, CallsKeptInAWaitRunInTheOrderMadeAndFocusChangesComeAfterIt) {
  struct Log : QObject {
    QStringList ran, inside;
    void note(const QString& what) {
      ran << what;
      if (messages::ToldLockWait::underWay()) inside << what;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        note(watched->objectName() + (event->type() == QEvent::FocusIn ? " in" : " out"));
      return false;
    }
  } log;
  QWidget first, second;
  auto* editA = new QLineEdit(&first);
  auto* editB = new QLineEdit(&second);
  editA->setObjectName("A");
  editB->setObjectName("B");
  first.show();
  second.show();
  first.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&first));
  editA->setFocus();
  ASSERT_TRUE(editA->hasFocus());
  editA->installEventFilter(&log);
  editB->installEventFilter(&log);
  QtMessageSink sink(&first, {});
  const messages::ScopedMessageSink scoped(&sink);

  messages::later(&first, [&] { log.note("kept"); });
  second.activateWindow();
  {
    messages::ToldLockWait wait;
    wait.goesOn(true);
    EXPECT_EQ(QApplication::activeWindow(), &second);
    messages::later(&first, [&] { log.note("last moment"); });
  }
  messages::later(&first, [&] { log.note("after"); });
  QApplication::processEvents();
  EXPECT_EQ(log.ran, (QStringList{"kept", "last moment", "A out", "B in", "after"}));
  EXPECT_TRUE(log.inside.isEmpty()) << log.inside.join(", ").toStdString();
  EXPECT_TRUE(editB->hasFocus());
}

// A record lock another holds, retried with the running program's sink:
// the waiting text is painted in the status bar while NETLOCK waits, and
// nothing else runs (a timer due and a call put off wait for the end);
// NETLOCKDOS paints the bar with the text it had, as it writes none while
// it waits.
TEST(QtMessageSink, ARetriedLockPaintsItsWaitingTextAndNothingElseRuns) {
  programState().reset();
  TestArchive archive;
  ASSERT_TRUE(OPENLOOKUPS());
  xbase::Table holder, table;
  ASSERT_TRUE(holder.open(archive.folder() + "CONTATORI").ok());
  ASSERT_TRUE(holder.goTop().ok());
  ASSERT_TRUE(holder.lockRecord().ok());
  ASSERT_TRUE(table.open(archive.folder() + "CONTATORI").ok());
  ASSERT_TRUE(table.goTop().ok());
  ASSERT_TRUE(programWorkAreas().select(u"LKCONTATORI").ok());
  ASSERT_TRUE(programWorkAreas().current()->goTop().ok());

  QMainWindow window;
  window.setCentralWidget(new QWidget);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QtMessageSink sink(&window, [&](const QString& text) { window.statusBar()->showMessage(text); });
  const messages::ScopedMessageSink scoped(&sink);
  // The bar's text at each of its paints.
  struct Painted : QObject {
    QStatusBar* bar;
    QStringList texts;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) texts << bar->currentMessage();
      return false;
    }
  } painted;
  painted.bar = window.statusBar();
  window.statusBar()->installEventFilter(&painted);

  for (const bool dos : {false, true}) {
    SCOPED_TRACE(dos ? "NETLOCKDOS" : "NETLOCK");
    window.statusBar()->showMessage("pronto");
    QApplication::processEvents();
    painted.texts.clear();
    bool timed = false, kept = false;
    QTimer::singleShot(1, [&] { timed = true; });
    messages::later(&window, [&] { kept = true; });
    EXPECT_FALSE(dos ? NETLOCKDOS(kRecordLock, false, 0.5) : NETLOCK(table, kRecordLock, false, 0.5));
    EXPECT_FALSE(timed || kept);
    ASSERT_FALSE(painted.texts.isEmpty());
    EXPECT_EQ(painted.texts.first(), dos ? "pronto" : messages::lockWaitingText());
    EXPECT_EQ(painted.texts.contains(messages::lockWaitingText()), !dos);
    QApplication::processEvents();
    EXPECT_TRUE(timed && kept);
  }
  CLOSELOOKUPS();
  programState().reset();
}

}  // namespace
