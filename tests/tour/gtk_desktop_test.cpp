// The programs on a GTK desktop (the GTK platform theme, as GNOME, Xfce and
// MATE give it): the file, folder and colour dialogs open, answer and go,
// the second time as the first, while the windows behind them paint, their
// timers run and they answer the window manager's ping; and the programs
// started from here get the environment the user gave. Needs the private X server of the window tour (Xvfb
// and openbox) and xdotool; skipped offscreen.

#include "platform/process/run_and_wait.h"
#include "support/test_support.h"
#include "support/window_tour.h"
#include "ui/framework/file_dialogs.h"
#include "window_manager_probe.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QColorDialog>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using wmprobe::answersPing;
using wmprobe::viewable;

// The output of a shell command (for the thread that plays the user, which
// runs no Qt event loop).
std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

unsigned long focusedWindow() {
  return std::strtoul(commandOutput("xdotool getwindowfocus 2>/dev/null").c_str(), nullptr, 10);
}

// The user: waits for a window other than `main` to take the keyboard focus,
// looks at it until `seenEnough` says so (the window manager pings `main`
// meanwhile) and presses Escape. `open` is set while the dialog has the focus
// and the key is not pressed yet.
class EscapingUser {
 public:
  EscapingUser(unsigned long main, std::atomic<bool>& open, const std::function<bool()>& seenEnough)
      : thread_([this, main, &open, seenEnough] {
          const std::chrono::milliseconds longest(tour::kDesktopWaitMs);
          const auto giveUp = std::chrono::steady_clock::now() + longest;
          while (std::chrono::steady_clock::now() < giveUp) {
            const unsigned long focus = focusedWindow();
            if (focus != 0 && focus != main) {
              dialog_ = focus;
              break;
            }
            std::this_thread::sleep_for(50ms);
          }
          if (dialog_ == 0) return;
          open = true;
          const auto looked = std::chrono::steady_clock::now() + longest;
          pingAnswered_ = answersPing(main, longest);
          while (!seenEnough() && std::chrono::steady_clock::now() < looked)
            std::this_thread::sleep_for(20ms);
          open = false;
          std::system("xdotool key Escape");
        }) {}
  ~EscapingUser() {
    if (thread_.joinable()) thread_.join();
  }
  // The dialog's window, once the thread ended.
  unsigned long dialog() {
    thread_.join();
    return dialog_;
  }
  // Whether the main window answered the ping while the dialog was open.
  bool pingAnswered() const { return pingAnswered_; }

 private:
  unsigned long dialog_ = 0;
  bool pingAnswered_ = false;
  std::thread thread_;
};

// A main window that counts its timer's ticks and its paints while a dialog
// is open.
class TickingWindow : public QMainWindow {
 public:
  explicit TickingWindow(const std::atomic<bool>& dialogOpen) : dialogOpen_(dialogOpen) {
    resize(600, 400);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (dialogOpen_) ++ticks;
      update();
    });
    timer_.start(20);
  }
  std::atomic<int> ticks = 0;
  std::atomic<int> paints = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (dialogOpen_) ++paints;
    QMainWindow::paintEvent(event);
  }

 private:
  const std::atomic<bool>& dialogOpen_;
  QTimer timer_;
};

struct DialogCase {
  const char* name;
  std::function<void(QWidget* owner, const QString& folder)> open;
};

TEST(GtkDesktop, DialogsOpenAnswerAndGoWhileTheWindowsBehindThemRun) {
  if (!tour::onDesktop()) GTEST_SKIP() << "no X server with a window manager";
  ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0);
  QTemporaryDir folder;
  ASSERT_TRUE(testsupport::writeFile(folder.filePath(QStringLiteral("lettera.txt")), "testo"));
  const DialogCase cases[] = {
      {"askFolder",
       [](QWidget* owner, const QString& start) { ui::askFolder(owner, QStringLiteral("Cartella"), start); }},
      {"askOpenFileName",
       [](QWidget* owner, const QString& start) {
         ui::askOpenFileName(owner, QStringLiteral("Apri"), start, QStringLiteral("Testi (*.txt)"));
       }},
      // As the main window's background colour asks for one.
      {"QColorDialog::getColor",
       [](QWidget* owner, const QString&) { QColorDialog::getColor(Qt::white, owner); }},
  };
  std::atomic<bool> dialogOpen = false;
  TickingWindow window(dialogOpen);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, tour::kDesktopWaitMs));
  const unsigned long main = window.winId();
  for (int round = 1; round <= 2; ++round)
    for (const DialogCase& dialog : cases) {
      SCOPED_TRACE(std::string(dialog.name) + ", time " + std::to_string(round));
      window.ticks = window.paints = 0;
      // The user looks until the window behind the dialog has ticked and
      // been painted ten times (its timer runs every 20 ms).
      EscapingUser user(main, dialogOpen, [&] { return window.ticks >= 10 && window.paints >= 10; });
      dialog.open(&window, folder.path());
      const unsigned long shown = user.dialog();
      ASSERT_NE(shown, 0UL) << "no dialog took the focus";
      EXPECT_GE(window.ticks.load(), 10) << "the main window's timer stood still";
      EXPECT_GE(window.paints.load(), 10) << "the main window was not painted";
      EXPECT_TRUE(user.pingAnswered()) << "the main window did not answer the window manager's ping";
      const QDeadlineTimer gone(tour::kDesktopWaitMs);
      while (viewable(shown) && !gone.hasExpired()) QTest::qWait(50);
      EXPECT_FALSE(viewable(shown)) << "the dialog stays on the screen";
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window, tour::kDesktopWaitMs));
    }
}

// A stand-in xdg-open (first on PATH) and a program started through
// process::runAndWait write their environment to a file.
TEST(GtkDesktop, ProgramsStartedFromHereGetTheUsersEnvironment) {
  if (!tour::onDesktop()) GTEST_SKIP() << "no X server with a window manager";
  QTemporaryDir folder;
  const QString bin = folder.filePath(QStringLiteral("bin"));
  const QString standIn = bin + QStringLiteral("/xdg-open");
  // It writes its environment next to the file it is asked to open.
  ASSERT_TRUE(testsupport::writeFile(standIn,
                                     "#!/bin/sh\n"
                                     "f=\"${1#file://}\"\n"
                                     "env > \"$f.env.part\" && mv \"$f.env.part\" \"$f.env\"\n"));
  QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("PATH", (bin + QLatin1Char(':')).toLocal8Bit() + qgetenv("PATH"));

  const QString opened = folder.filePath(QStringLiteral("aperto.txt"));
  const QString run = folder.filePath(QStringLiteral("eseguito.txt"));
  ASSERT_TRUE(QDesktopServices::openUrl(QUrl::fromLocalFile(opened)));
  ASSERT_TRUE(process::runAndWait(standIn, {run}).started);
  for (const QString& file : {opened, run}) {
    SCOPED_TRACE(file.toStdString());
    const QDeadlineTimer written(tour::kDesktopWaitMs);
    while (!QFile::exists(file + QStringLiteral(".env")) && !written.hasExpired()) QTest::qWait(50);
    const QByteArray environment = testsupport::readFile(file + QStringLiteral(".env"));
    ASSERT_TRUE(environment.contains("\nPATH=") || environment.startsWith("PATH="));
    EXPECT_FALSE(environment.contains("QT_NO_GLIB"));
  }
  // The program's own event loop stays Qt's own all the same.
  EXPECT_FALSE(QByteArray(QCoreApplication::eventDispatcher()->metaObject()->className()).contains("Glib"));
}

}  // namespace

int main(int argc, char** argv) {
  return tour::desktopMain(argc, argv, "gtk3");
}
