// The index rebuild of a first logon, on an archive behind a slow share (a
// latfs mount whose every call is delayed), on the desktop: while it runs
// the windows answer the window manager's ping between its steps, the
// progress box stands above the logon, centred over it, its bar rising and
// naming the table in work; and the archive taken unseen stays so for the
// next start. Needs the private X server of the window tour and a latfs
// mount (root, /dev/fuse); skipped without them.

#include "platform/xbase/checkpoint.h"
#include "services/orlix_ini.h"
#include "shell/indicicdx_dialog.h"
#include "shell/logon_dialog.h"
#include "shell/main_window.h"
#include "support/window_tour.h"
#include "window_manager_probe.h"

#include "latfs_mount.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Every call on the share waits this long.
constexpr unsigned kDelayUs = 20000;

// What the progress boxes showed as they were painted, on the GUI thread.
class ProgressWatch : public QObject {
 public:
  struct Box {
    std::vector<int> values;  // the bar's value at each paint of a control, in order
    QStringList tables;       // the table named at each paint of a control
    bool overLogon = true;    // owned by the logon and centred over it at each paint
  };
  std::vector<Box> boxes;  // in the order they were shown

  ProgressWatch() { qApp->installEventFilter(this); }
  ~ProgressWatch() override { qApp->removeEventFilter(this); }

  std::function<void()> logonGone;  // called as the logon is hidden, its rebuild done

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Hide && qobject_cast<LOGONDIALOG*>(receiver) && logonGone) logonGone();
    auto* control = qobject_cast<QWidget*>(receiver);
    auto* dialog = control ? qobject_cast<INDICICDX_DIALOG*>(control->window()) : nullptr;
    if (event->type() != QEvent::Paint || !dialog || control == dialog) return false;
    // A box made where the last one was freed is another box all the same.
    if (shown_ != dialog || boxes.empty()) boxes.emplace_back();
    shown_ = dialog;
    Box& box = boxes.back();
    box.values.push_back(dialog->ODCPROGRESSBAR1()->value());
    box.tables << dialog->ODCCFILE()->text();
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    // The client areas, whose centres the frames' title bars move alike.
    const QPoint offset = owner ? dialog->geometry().center() - owner->geometry().center() : QPoint();
    if (!qobject_cast<LOGONDIALOG*>(owner) || offset.manhattanLength() > 16) box.overLogon = false;
    return false;
  }

 private:
  QPointer<INDICICDX_DIALOG> shown_;
};

// The window manager's side, asked from the rebuild's own thread as it
// works: at every kCallsBetweenLooks-th file call it makes, the call waits
// while each window is pinged and the progress box looked for. A window
// answers only if the windows' thread runs while the rebuild works, however
// slow the machine: the rebuild's steps, not the clock, pace the looks. A
// ping unanswered in kNeverNeared is taken as never answered (the windows'
// thread waits for the rebuild held here), and the looks end.
class WindowManager {
 public:
  static constexpr int kCallsBetweenLooks = 10;
  static constexpr auto kNeverNeared = 20s;

  std::atomic<bool> asking = false;
  std::atomic<unsigned long> main = 0, logon = 0;
  int pings = 0, unanswered = 0;
  int boxesSeen = 0, boxesAboveLogon = 0;
  int callsAway = 0;  // the file calls made off the windows' thread while asking

  WindowManager() {
    running_ = this;
    xbase::setFileCallFailure(&fileCall);
  }
  ~WindowManager() {
    xbase::setFileCallFailure(nullptr);
    running_ = nullptr;
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  static int fileCall(const char*, const QString&) {
    WindowManager* manager = running_;
    if (!manager || !manager->asking || QThread::currentThread() == qApp->thread()) return 0;
    const std::lock_guard lock(manager->mutex_);
    if (++manager->callsAway % kCallsBetweenLooks == 0) manager->look();
    return 0;
  }

  void look() {
    for (const unsigned long window : {main.load(), logon.load()}) {
      ++pings;
      if (!wmprobe::answersPing(window, kNeverNeared)) {
        ++unanswered;
        asking = false;
        return;
      }
    }
    const auto found = testsupport::runCommand(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^RICOSTRUZIONE INDICI")});
    const unsigned long box = found.out.section(QLatin1Char('\n'), 0, 0).trimmed().toULong();
    if (box == 0 || !wmprobe::viewable(box)) return;
    const QList<unsigned long> order = tour::stackingOrder();
    if (!order.contains(box)) return;  // closed meanwhile
    ++boxesSeen;
    if (order.indexOf(box) > order.indexOf(logon.load()) && order.contains(logon.load())) ++boxesAboveLogon;
  }

  static inline WindowManager* running_ = nullptr;
  std::mutex mutex_;
};

TEST(IndexRebuildDesktop, FirstLogonsRebuildOnASlowShareKeepsTheWindowsAnsweringWithItsProgressInSight) {
  if (!tour::onDesktop()) GTEST_SKIP() << "no X server with a window manager";
  tour::MainArchive archive(/*firstLogon=*/true);
  QTemporaryDir share;
  latfs::Mount mount;
  if (const QString why =
          mount.mount(QStringLiteral(ORLIX_LATFS), archive.dataFolder(), share.path(), kDelayUs);
      !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  const QString ini = orlixini::path(archive.programFolder());
  ASSERT_TRUE(orlixini::write(orlixini::DBFDirectory, share.path() + QLatin1Char('/'), ini));

  ProgressWatch watch;
  WindowManager manager;
  watch.logonGone = [&] { manager.asking = false; };
  bool asked = false;
  const tour::Report report = tour::runOrlixDoc(
      archive, tour::User::Administrator, [](QMainWindow*) {},
      [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return;
        // The password box, then the rebuild's question, asked over the logon.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
          asked = true;
          manager.logon = box->parentWidget()->window()->winId();
          manager.main = MAINWINDOW::SYSOBJECT()->winId();
          manager.asking = true;
          yes->click();
        } else {
          box->accept();
        }
      });
  EXPECT_TRUE(report.problems.isEmpty()) << report.problems.join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(asked) << "the first logon offered no rebuild";

  EXPECT_GE(manager.pings, 20) << "the rebuild made " << manager.callsAway
                               << " file calls off the windows' thread";
  EXPECT_EQ(manager.unanswered, 0) << "of " << manager.pings << " pings";
  EXPECT_GE(manager.boxesSeen, 1);
  EXPECT_EQ(manager.boxesAboveLogon, manager.boxesSeen) << "the progress box was not shown above the logon";

  // One box for the whole rebuild, over the logon, its bar never going
  // back and rising table by table as it was painted.
  EXPECT_EQ(watch.boxes.size(), 1U);
  QStringList tables;
  std::size_t mostValues = 0;
  for (const ProgressWatch::Box& box : watch.boxes) {
    EXPECT_TRUE(box.overLogon) << "a progress box not centred over the logon";
    EXPECT_TRUE(std::is_sorted(box.values.begin(), box.values.end()));
    std::vector<int> values = box.values;
    values.erase(std::unique(values.begin(), values.end()), values.end());
    mostValues = std::max(mostValues, values.size());
    tables << box.tables;
  }
  EXPECT_GE(mostValues, 5U) << "the bar did not rise as it was painted";
  for (const char* table : {"SOGGETTI", "NOMI", "File IMMAGINI", "DOCUMENTI"})
    EXPECT_TRUE(tables.contains(QLatin1String(table))) << table << " never named";

  // Taken unseen, the archive stays so for the next start.
  EXPECT_EQ(orlixini::read(orlixini::LOGON2LASTUSED, ini), QStringLiteral("Yes"));
}

}  // namespace
