// A box's own event loop frees no window: a window closed, or asked to go
// by its deferred delete, while a box is open goes once the code that
// showed the box has returned to its event loop; a box whose parent is
// freed outright goes with it and is not freed again. And a data window
// asks whether it may go once for each close, never again while it asks,
// never after it went.

#include "framework_fakes.h"

#include "ui/framework/data_window.h"
#include "ui/framework/held_deletes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The box open when the event loop next runs, if any, runs `meanwhile`
// inside its loop, then is answered Yes.
void whileTheNextBoxIsOpen(std::function<void(QMessageBox*)> meanwhile) {
  QTimer::singleShot(0, qApp, [meanwhile = std::move(meanwhile)] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    const QPointer<QMessageBox> shown(box);
    meanwhile(box);
    if (shown) shown->done(QMessageBox::Yes);
  });
}

// Runs `work` from the event loop, as a window's code runs, and returns
// once the loop has run what it left behind.
void fromTheEventLoop(const std::function<void()>& work) {
  QEventLoop loop;
  QTimer::singleShot(0, &loop, [&] {
    work();
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
  });
  loop.exec();
}

TEST(HeldDeletes, AWindowClosedOrFreedLaterWhileItsBoxIsOpenGoesAfterTheBox) {
  const struct {
    const char* what;
    std::function<void(QWidget&)> meanwhile;
  } cases[] = {
      {"closed", [](QWidget& window) { window.close(); }},
      {"its deferred delete", [](QWidget& window) { window.deleteLater(); }},
      {"another event waiting too",
       [](QWidget& window) {
         window.deleteLater();
         QCoreApplication::postEvent(&window, new QEvent(QEvent::User));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QPointer<QWidget> window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    bool livedThroughTheBox = false;
    int answer = 0;
    fromTheEventLoop([&] {
      whileTheNextBoxIsOpen([&](QMessageBox* box) {
        c.meanwhile(*window);
        // A box nested in it holds the deletes as long.
        whileTheNextBoxIsOpen([](QMessageBox*) {});
        (void)ui::execBox(QMessageBox::Information, "Annidato", "", QMessageBox::Ok, box);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        livedThroughTheBox = !window.isNull() && box->parentWidget() == window;
      });
      answer = ui::execBox(QMessageBox::Question, "Domanda", "Uscire?", QMessageBox::Yes | QMessageBox::No,
                           window);
      livedThroughTheBox = livedThroughTheBox && !window.isNull();
    });
    EXPECT_TRUE(livedThroughTheBox);
    EXPECT_EQ(answer, QMessageBox::Yes);
    EXPECT_TRUE(window.isNull());
  }
}

TEST(HeldDeletes, ABoxWhoseParentIsFreedOutrightGoesWithItOnce) {
  auto* window = new QWidget;
  window->show();
  whileTheNextBoxIsOpen([window](QMessageBox*) { delete window; });
  EXPECT_EQ(ui::execBox(QMessageBox::Question, "Domanda", "Uscire?", QMessageBox::Yes | QMessageBox::No, window),
            QDialog::Rejected);
}

// A data window whose leaving asks through a box.
class AskingWindow : public V4_EXTDATAWINDOW {
 public:
  AskingWindow() : V4_EXTDATAWINDOW(nullptr, QSize(300, 200)) {}
  int asked = 0;
  int closed = 0;
  bool QUERYCLOSE() override {
    ++asked;
    return ui::execBox(QMessageBox::Question, "Domanda", "Uscire?", QMessageBox::Yes | QMessageBox::No, this) ==
           QMessageBox::Yes;
  }
  void CLOSE() override {
    ++closed;
    V4_EXTDATAWINDOW::CLOSE();
  }
};

TEST(HeldDeletes, ADataWindowAsksOnceForEachCloseAndNeverWhileItAsksOrOnceItWent) {
  fakes::Services services;
  QPointer<AskingWindow> window = new AskingWindow;
  window->show();
  bool refusedMeanwhile = false;
  fromTheEventLoop([&] {
    whileTheNextBoxIsOpen([&](QMessageBox*) {
      // Sent as the window system's close is: no second question (one
      // asked would be answered Yes).
      whileTheNextBoxIsOpen([](QMessageBox*) {});
      QCloseEvent again;
      QCoreApplication::sendEvent(window, &again);
      // The window manager's, to its top-level window.
      QCloseEvent byTheWindowManager;
      QSpontaneKeyEvent::setSpontaneous(&byTheWindowManager);
      QApplication::instance()->notify(window->windowHandle(), &byTheWindowManager);
      refusedMeanwhile = !again.isAccepted() && !byTheWindowManager.isAccepted() && window->isVisible() &&
                         window->windowHandle()->handle();
      window->close();
    });
    EXPECT_TRUE(window->close());
    EXPECT_EQ(window->asked, 1);
    EXPECT_EQ(window->closed, 1);
    QCloseEvent after;
    QCoreApplication::sendEvent(window, &after);
    EXPECT_TRUE(after.isAccepted());
    EXPECT_EQ(window->asked, 1);
    EXPECT_EQ(window->closed, 1);
  });
  EXPECT_TRUE(refusedMeanwhile);
  EXPECT_TRUE(window.isNull());
}

}  // namespace
