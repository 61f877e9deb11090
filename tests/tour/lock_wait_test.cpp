// A read that waits for another station's index lock, in a window on the
// desktop: the user clicks a button and types a key while the wait is told.
// Both are dropped, not kept for after the wait; the window is painted
// meanwhile; a timer due and a call queued during the wait run after it,
// never inside. The other station is a second open file description of the
// index in this process, let go once the window system has handed over the
// click and the key (so nothing here depends on how long anything takes).

#include "platform/messages/message_sink.h"
#include "platform/xbase/cdx_bag.h"
#include "shell/qt_message_sink.h"
#include "support/window_tour.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace xbase::cdx;

// Sees the window system hand over a click's release and a key's release,
// and the window's paints; the other station lets go once all three came.
class Watch : public QAbstractNativeEventFilter, public QObject {
 public:
  explicit Watch(int& holder) : holder_(holder) {}
  bool nativeEventFilter(const QByteArray& kind, void* message, qintptr*) override {
    if (kind != "xcb_generic_event_t") return false;
    // An X event's type is its first byte, the top bit telling a sent one;
    // the pointer's buttons come through the input extension, as generic
    // events whose own type lies at byte 8.
    constexpr int kKeyRelease = 3, kGeneric = 35, kInputButtonRelease = 5;
    const auto* bytes = static_cast<const unsigned char*>(message);
    const int type = bytes[0] & 0x7f;
    clicked_ = clicked_ || (type == kGeneric && (bytes[8] | bytes[9] << 8) == kInputButtonRelease);
    typed_ = typed_ || type == kKeyRelease;
    letGoOnceAllCame();
    return false;
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      letGoOnceAllCame();
    }
    return false;
  }
  int paints = 0;
  int paintsAwaited = -1;  // the paints there were when the user began

 private:
  void letGoOnceAllCame() {
    if (clicked_ && typed_ && paintsAwaited >= 0 && paints > paintsAwaited && holder_ >= 0) {
      ::close(holder_);
      holder_ = -1;
    }
  }
  int& holder_;
  bool clicked_ = false;
  bool typed_ = false;
};

bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(LockWait, InputDuringAToldWaitIsDroppedAndTimersAndQueuedCallsRunAfterIt) {
  if (!tour::onDesktop() || !onPath("xdotool")) GTEST_SKIP() << "needs the desktop and xdotool";
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("t.cdx")).toStdString();
  std::unique_ptr<Bag> bag;
  {
    ASSERT_TRUE(Bag::create(path, nullptr, bag).ok());
    BagWriteLock lock(*bag);
    Tag* tag = nullptr;
    ASSERT_TRUE(bag->addTag("CODE", "CODE", "", 5, KeyType::Character, tag).ok());
    ASSERT_TRUE(lock.finish().ok());
  }

  QMainWindow window;
  auto* content = new QWidget;
  auto* button = new QPushButton(QStringLiteral("Modifica Documento"));
  auto* edit = new QLineEdit;
  auto* layout = new QVBoxLayout(content);
  layout->addWidget(button);
  layout->addWidget(edit);
  window.setCentralWidget(content);
  window.statusBar()->showMessage(QStringLiteral("pronto"));
  window.resize(400, 200);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

  QtMessageSink sink(&window, [&](const QString& text) { window.statusBar()->showMessage(text); });
  const messages::ScopedMessageSink scoped(&sink);

  int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct flock held = indexLockRequest(F_WRLCK);
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &held), 0);
  Watch watch(holder);
  QCoreApplication::instance()->installNativeEventFilter(&watch);
  content->installEventFilter(&watch);

  // What would otherwise run inside the wait.
  bool timerFired = false, timerInsideWait = false;
  QTimer::singleShot(5, [&] {
    timerFired = true;
    timerInsideWait = messages::ToldLockWait::underWay();
  });
  bool queuedRan = false, queuedInsideWait = false;
  messages::later(&window, [&] {
    queuedRan = true;
    queuedInsideWait = messages::ToldLockWait::underWay();
  });
  // The user, once the wait is told: a click on the button, a key, and a
  // window to paint.
  bool busyPointer = false;
  const QPoint centre = button->mapToGlobal(button->rect().center());
  QMetaObject::invokeMethod(
      &window,
      [&] {
        busyPointer = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        watch.paintsAwaited = watch.paints;
        content->update();
        const std::string command = "xdotool mousemove --sync " + std::to_string(centre.x()) + " " +
                                    std::to_string(centre.y()) + " click 1 key x";
        EXPECT_EQ(std::system(command.c_str()), 0);
      },
      Qt::QueuedConnection);

  const xbase::Status read = bag->lockShared();
  ASSERT_TRUE(read.ok()) << read.message().toStdString();
  const int paintsDuringWait = watch.paints - watch.paintsAwaited;
  bag->unlockShared();
  QCoreApplication::instance()->removeNativeEventFilter(&watch);
  content->removeEventFilter(&watch);

  EXPECT_TRUE(busyPointer);
  EXPECT_GT(paintsDuringWait, 0);
  EXPECT_EQ(window.statusBar()->currentMessage(), messages::lockWaitingText());
  QTest::qWait(300);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_TRUE(timerFired);
  EXPECT_FALSE(timerInsideWait);
  EXPECT_TRUE(queuedRan);
  EXPECT_FALSE(queuedInsideWait);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The window takes the user's input again.
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  if (holder >= 0) ::close(holder);
}

}  // namespace
