// Windows of their own that belong to OrlixDoc's main window, on the private
// X server with its window manager: the document form and the page viewer
// open over the maximized main window and stay above it however often the
// main window is activated (as a click in its menu bar activates it) and
// when the folder listener's window closes, because the window manager is
// told the main window is the one they belong to; two forms keep the order
// the user left them in; the form keeps its minimize and maximize buttons
// and maximizes. Skipped offscreen, where no window manager stacks windows.

#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "pages/folder_listener.h"
#include "pages/zoom_window.h"
#include "shell/main_window.h"
#include "support/window_tour.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace {

void settle(int ms) {
  QCoreApplication::processEvents();
  QTest::qWait(ms);
}

template <typename Window>
Window* shownTopLevel() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<Window*>(window); found && found->isVisible()) return found;
  return nullptr;
}

// The windows' places in the desktop's stacking order, bottom first; -1 for
// a window the window manager does not list.
QList<int> stacked(const QList<QWidget*>& windows) {
  const QList<unsigned long> order = tour::stackingOrder();
  QList<int> places;
  for (QWidget* window : windows) places << order.indexOf(static_cast<unsigned long>(window->winId()));
  return places;
}

// `windows` stand in this order from the bottom up, directly or with others
// between them.
bool inOrder(const QList<int>& places) {
  for (qsizetype i = 0; i < places.size(); ++i)
    if (places[i] < 0 || (i > 0 && places[i - 1] >= places[i])) return false;
  return true;
}

void expectStackedInOrder(const QList<QWidget*>& windows, const QString& when) {
  // The window manager restacks in its own time, later on a loaded machine:
  // an order that is wrong for good stays wrong through the wait, and is
  // then told window by window.
  if (QTest::qWaitFor([&] { return inOrder(stacked(windows)); }, tour::kDesktopWaitMs)) return;
  const QList<int> places = stacked(windows);
  EXPECT_FALSE(inOrder(places)) << "in order only after the wait, " << when.toStdString();
  for (qsizetype i = 0; i < places.size(); ++i) {
    EXPECT_GE(places[i], 0) << windows[i]->windowTitle().toStdString() << " not stacked "
                            << when.toStdString();
    if (i > 0) {
      EXPECT_LT(places[i - 1], places[i])
          << windows[i]->windowTitle().toStdString() << " not above "
          << windows[i - 1]->windowTitle().toStdString() << " " << when.toStdString();
    }
  }
}

// The main window is activated and raised as a click in its menu bar does,
// three times; after each, `windows` (the main window first) stand in order.
void activateMainThrice(QWidget* main, const QList<QWidget*>& windows) {
  for (int round = 1; round <= 3; ++round) {
    main->activateWindow();
    main->raise();
    settle(250);
    expectStackedInOrder(windows, QStringLiteral("after the main window's activation %1").arg(round));
  }
}

// What the window manager must know of a window of its own over the main
// window, and what the user keeps of it.
void expectOwnedByMain(QWidget* window, QWidget* main) {
  EXPECT_EQ(tour::transientFor(window->winId()), static_cast<unsigned long>(main->winId()))
      << window->windowTitle().toStdString();
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(OwnedWindows, TheFormAndThePageViewerStayAboveTheMaximizedMainWindow) {
  if (!tour::onDesktop()) GTEST_SKIP() << "no X server with a window manager";
  tour::MainArchive archive;
  const tour::Report report =
      tour::runOrlixDoc(archive, tour::User::Administrator, [](QMainWindow* mainFrame) {
        auto* main = static_cast<MAINWINDOW*>(mainFrame);
        main->showMaximized();
        // Activated as a click on it does: which window the window manager
        // hands the focus to as the logon goes is its own affair.
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([main] { return main->isMaximized(); }, tour::kDesktopWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([main] { return main->isActiveWindow(); }, tour::kDesktopWaitMs))
            << "the active window: "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString()
                                             : "none");
        QPointer<DOCUMENTIEXPLORER> explorer = archive::openDocumentExplorer(main);
        ASSERT_TRUE(explorer);
        explorer->showMaximized();
        explorer->BUTTONMOD();  // the current document, with its two pages
        QPointer<ARCHEDITWINDOW> form = shownTopLevel<ARCHEDITWINDOW>();
        ASSERT_TRUE(form);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form, tour::kDesktopWaitMs));
        settle(250);
        expectOwnedByMain(form, main);
        EXPECT_EQ(form->windowModality(), Qt::NonModal);
        expectStackedInOrder({main, form}, QStringLiteral("when opened"));
        activateMainThrice(main, {main, form});

        // The listener's window closes: the desktop hands the activation on.
        STARTLISTENER1(main);
        QPointer<ODLISTENER> listener = shownTopLevel<ODLISTENER>();
        ASSERT_TRUE(listener);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(listener, tour::kDesktopWaitMs));
        listener->activateWindow();
        settle(250);
        listener->CANCELBUTTON();
        settle(250);
        expectStackedInOrder({main, form}, QStringLiteral("after the listener's window closed"));
        activateMainThrice(main, {main, form});

        // A second form, then the first one brought up again: the main
        // window's activation leaves them in that order.
        QPointer<ARCHEDITWINDOW> second =
            new ARCHEDITWINDOW(main, nullptr, QStringLiteral("INSERIMENTO"), nullptr);
        second->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(second, tour::kDesktopWaitMs));
        form->activateWindow();
        form->raise();
        settle(250);
        expectStackedInOrder({main, second, form}, QStringLiteral("with the first form brought up"));
        activateMainThrice(main, {main, second, form});
        second->ENDWINDOW();
        settle(100);
        EXPECT_FALSE(second);

        // Maximized and back, by the window manager.
        form->showMaximized();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->isMaximized(); }, tour::kDesktopWaitMs));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return form->frameGeometry().width() >= form->screen()->availableGeometry().width() - 8; },
            tour::kDesktopWaitMs))
            << form->frameGeometry().width();
        form->showNormal();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isMaximized(); }, tour::kDesktopWaitMs));

        // The page viewer over the form, modal.
        form->tab1->BUTTONZOOM();
        ZOOMWINDOW* viewer = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
          if (window->isVisible() && !viewer) viewer = window->findChild<ZOOMWINDOW*>();
        ASSERT_NE(viewer, nullptr);
        QWidget* frame = viewer->frame();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, tour::kDesktopWaitMs));
        settle(250);
        expectOwnedByMain(frame, main);
        expectStackedInOrder({main, frame}, QStringLiteral("when the page viewer opened"));
        activateMainThrice(main, {main, frame});
        viewer->BUTTONESCI();
        settle(100);
        form->ENDWINDOW();
        settle(100);
        EXPECT_FALSE(form);
      });
  EXPECT_TRUE(report.problems.isEmpty()) << report.problems.join('\n').toStdString();
  EXPECT_TRUE(report.ended) << "closing the main window did not end the program";
}

}  // namespace
