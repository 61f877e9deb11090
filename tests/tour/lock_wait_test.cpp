// A read that waits for another station's index lock, in a window on the
// desktop: the user clicks a button and types a key while the wait is told.
// Both are dropped, not kept for after the wait; the window is painted
// meanwhile; a timer due and a call queued during the wait run after it,
// never inside. The other station is a second open file description of the
// index in this process, let go once the window system has handed over the
// click and the key (so nothing here depends on how long anything takes).

#include "platform/messages/message_sink.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/io_counts.h"
#include "services/ini_access.h"
#include "services/orlix_ini.h"
#include "shell/qt_message_sink.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/window_tour.h"
#include "ui/framework/browse_grid.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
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

// An index of one tag, open.
void makeBag(const std::string& path, std::unique_ptr<Bag>& bag) {
  ASSERT_TRUE(Bag::create(path, nullptr, bag).ok());
  BagWriteLock lock(*bag);
  Tag* tag = nullptr;
  ASSERT_TRUE(bag->addTag("CODE", "CODE", "", 5, KeyType::Character, tag).ok());
  ASSERT_TRUE(lock.finish().ok());
}

TEST(LockWait, InputDuringAToldWaitIsDroppedAndTimersAndQueuedCallsRunAfterIt) {
  if (!tour::onDesktop() || !onPath("xdotool")) GTEST_SKIP() << "needs the desktop and xdotool";
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("t.cdx")).toStdString();
  std::unique_ptr<Bag> bag;
  ASSERT_NO_FATAL_FAILURE(makeBag(path, bag));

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
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, tour::kDesktopWaitMs));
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

// An index whose lock another station, a forked process, holds for a
// write until told to let go.
class IndexHolder {
 public:
  explicit IndexHolder(const std::string& index)
      : child_([index](testsupport::Child& self) {
          const int fd = ::open(index.c_str(), O_RDWR | O_CLOEXEC);
          struct flock lock = indexLockRequest(F_WRLCK);
          if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) return 1;
          self.send('h');
          (void)self.receive();
          ::close(fd);
          return 0;
        }) {}
  bool holding() { return child_.started() && child_.receive() == 'h'; }
  // Tells the station to let go; its end is waited for by letGo().
  void tellToLetGo() {
    if (!told_) child_.send('g');
    told_ = true;
  }
  int letGo() {
    tellToLetGo();
    return child_.wait();
  }

 private:
  testsupport::Child child_;
  bool told_ = false;
};

// What ran, in order, and whether inside a told wait.
struct Ran {
  QString what;
  bool insideWait;
};

class Log : public QObject {
 public:
  void note(const QString& what) { ran.append({what, messages::ToldLockWait::underWay()}); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
      note(watched->objectName() + (event->type() == QEvent::FocusIn ? " in" : " out"));
    if (event->type() == QEvent::Resize && watched->objectName() == "A") note("A resized");
    return false;
  }
  int indexOf(const QString& what) const {
    for (int i = 0; i < ran.size(); ++i)
      if (ran[i].what == what) return i;
    return -1;
  }
  QStringList inside() const {
    QStringList names;
    for (const Ran& one : ran)
      if (one.insideWait) names << one.what;
    return names;
  }
  QList<Ran> ran;
};

// Whether the process has ended (a zombie not reaped yet, or gone).
bool ended(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// Every Qt warning said while it lives.
struct Warnings {
  Warnings() : previous(qInstallMessageHandler(&note)) { said.clear(); }
  ~Warnings() { qInstallMessageHandler(previous); }
  static void note(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) said.append(text);
  }
  static inline QStringList said;
  QtMessageHandler previous;
};

// The program's sink, whose pauses are also where the test acts: at the
// first, the notices of other programs and the window manager's changes
// come; once all of them are there to be run, the other station lets go,
// so that at least one pause more runs with every one of them pending.
class ActingSink : public QtMessageSink {
 public:
  using QtMessageSink::QtMessageSink;
  void lockWaitGoesOn(bool paint) override {
    if (pauses++ == 0 && act) act();
    if (allCame && allCame()) holder->tellToLetGo();
    const xbase::IoCounts before = xbase::io::processCounts();
    QtMessageSink::lockWaitGoesOn(paint);
    fileCallsInPauses += (xbase::io::processCounts() - before).calls();
  }
  std::function<void()> act;
  std::function<bool()> allCame;
  IndexHolder* holder = nullptr;
  int pauses = 0;
  std::uint64_t fileCallsInPauses = 0;
};

// A read waits for an index another station holds. Meanwhile a file comes
// into a watched folder, a pipe is written, a process ends, a timer comes
// due, the window manager gives the focus to another window of the program
// and resizes the window of a grid whose screen grows by rows not read yet.
// Inside the wait the windows are painted and resized (the grid reading no
// table for it) and nothing else runs; after it each handler runs, the
// focus leaving the first window before it reaches the second.
TEST(LockWait, AReadsWaitRunsNothingButPainting) {
  if (!tour::onDesktop() || !onPath("xdotool")) GTEST_SKIP() << "needs the desktop and xdotool";
  const Warnings warnings;
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("t.cdx")).toStdString();
  std::unique_ptr<Bag> bag;
  ASSERT_NO_FATAL_FAILURE(makeBag(path, bag));
  // The grid's table, in an order, shared.
  const QString table = dir.filePath(QStringLiteral("DOCS.dbf"));
  ASSERT_TRUE(xbase::Table::create(table, {{"NOME", xbase::FieldType::Character, 20, 0},
                                           {"N", xbase::FieldType::Numeric, 5, 0}})
                  .ok());
  xbase::DataServer server;
  ASSERT_TRUE(server.open(table, {.shared = false}).ok());
  for (int i = 1; i <= 200; ++i) {
    ASSERT_TRUE(server.append().ok());
    ASSERT_TRUE(server.fieldPut(1, xbase::Value(QStringLiteral("DOCUMENTO NUMERO %1").arg(i))).ok());
    ASSERT_TRUE(server.fieldPut(2, xbase::Value(double(i))).ok());
  }
  ASSERT_TRUE(server.commit().ok());
  ASSERT_TRUE(server.createOrder("NOME", dir.filePath(QStringLiteral("DOCS")), "NOME").ok());
  ASSERT_TRUE(server.close().ok());
  ASSERT_TRUE(server.open(table, {.shared = true}).ok());
  ASSERT_TRUE(server.setOrder(1).ok());
  ASSERT_TRUE(server.goTop().ok());

  Log log;
  QMainWindow first;
  first.setObjectName("A");
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* editA = new QLineEdit;
  editA->setObjectName("edit A");
  auto* grid = new MYBBROWSER;
  layout->addWidget(editA);
  layout->addWidget(grid);
  first.setCentralWidget(content);
  grid->USE(&server, {ui::GridColumn::field(server, "NOME"), ui::GridColumn::field(server, "N")});
  grid->setRemainingWidthColumn(QStringLiteral("N"));
  // Names wider than the narrowed window: fitting the columns asks their contents' width.
  grid->horizontalHeader()->resizeSection(0, 380);
  first.resize(500, 200);
  first.show();
  QWidget second;
  auto* editB = new QLineEdit(&second);
  editB->setObjectName("edit B");
  second.setGeometry(700, 100, 200, 80);
  second.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&second, tour::kDesktopWaitMs));
  first.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&first, tour::kDesktopWaitMs));
  editA->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return grid->gridModel()->rowRead(grid->rowAt(0)) && editA->hasFocus(); },
                              tour::kDesktopWaitMs));
  for (QObject* watched :
       {static_cast<QObject*>(&first), static_cast<QObject*>(editA), static_cast<QObject*>(editB)})
    watched->installEventFilter(&log);

  ActingSink sink(&first, [&](const QString& text) { first.statusBar()->showMessage(text); });
  const messages::ScopedMessageSink scoped(&sink);
  IndexHolder other(path);
  ASSERT_TRUE(other.holding());
  sink.holder = &other;

  // Other programs and the program's own timers and calls.
  ASSERT_TRUE(QDir(dir.path()).mkpath("watch"));
  QFileSystemWatcher watcher({dir.filePath("watch")});
  QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] { log.note("file"); });
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  QSocketNotifier readable(pipe[0], QSocketNotifier::Read);
  QObject::connect(&readable, &QSocketNotifier::activated, [&] {
    char c;
    (void)!::read(pipe[0], &c, 1);
    readable.setEnabled(false);
    log.note("pipe");
  });
  QProcess process;
  QObject::connect(&process, &QProcess::finished, [&] { log.note("process"); });
  process.start(QStringLiteral("cat"), {});
  ASSERT_TRUE(process.waitForStarted());
  QTimer::singleShot(1, [&] { log.note("timer"); });
  messages::later(&first, [&] { log.note("later"); });

  const QString firstId = QString::number(first.winId()), secondId = QString::number(second.winId());
  bool acted = false;
  sink.act = [&] {
    QFile file(dir.filePath("watch/pagina.jpg"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(::write(pipe[1], "x", 1), 1);
    process.closeWriteChannel();
    const std::string command = "xdotool windowsize --sync " + firstId.toStdString() +
                                " 170 700 windowactivate --sync " + secondId.toStdString();
    acted = std::system(command.c_str()) == 0;
  };
  sink.allCame = [&] {
    return first.height() > 600 && QApplication::activeWindow() == &second && ended(process.processId());
  };

  const xbase::Status read = bag->lockShared();
  ASSERT_TRUE(read.ok()) << read.message().toStdString();
  bag->unlockShared();
  EXPECT_EQ(other.letGo(), 0);
  EXPECT_TRUE(acted);
  EXPECT_GT(sink.pauses, 1);

  EXPECT_EQ(sink.fileCallsInPauses, 0u);
  // Resized inside the wait, and nothing else.
  const QStringList inside = log.inside();
  EXPECT_TRUE(inside.contains("A resized"));
  EXPECT_EQ(inside.filter("resized").size(), inside.size()) << inside.join(", ").toStdString();
  for (const char* what : {"file", "pipe", "process", "timer", "later", "edit A out", "edit B in"})
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.indexOf(what) >= 0; }, tour::kDesktopWaitMs)) << what;
  EXPECT_LT(log.indexOf("edit A out"), log.indexOf("edit B in"));
  EXPECT_TRUE(editB->hasFocus());
  // The grid reads the rows its larger screen lacked once the wait is over.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const int last = grid->rowAt(grid->viewport()->height() - 1);
        return last > 10 && grid->gridModel()->rowRead(last);
      },
      tour::kDesktopWaitMs));
  ::close(pipe[0]);
  ::close(pipe[1]);
  EXPECT_TRUE(Warnings::said.isEmpty()) << Warnings::said.join('\n').toStdString();
}

// OrlixDoc with its folder listener on: a picture dropped into the watched
// folder while a read waits for the documents' index, which another station
// holds, is filed after the wait (the import program runs once for it), not
// inside the wait.
TEST(LockWait, APictureDroppedForTheListenerDuringAReadsWaitIsFiledAfterItOnce) {
  if (!tour::onDesktop()) GTEST_SKIP() << "needs the desktop";
  const Warnings warnings;
  tour::MainArchive archive;
  const QTemporaryDir arrivals;
  ASSERT_TRUE(arrivals.isValid());
  const QString watched = arrivals.path();
  const QString ini = archive.programFolder() + QStringLiteral("/ORLIX.INI");
  for (const auto& [key, value] :
       {std::pair{orlixini::Listener, QStringLiteral("SI")}, std::pair{orlixini::PathToWatch, watched}})
    ASSERT_TRUE(WRITETOINI(QString::fromLatin1(key.section), QString::fromLatin1(key.key), value, ini));
  // OrlixDocPDF files the picture: it takes it away.
  const testsupport::StubProgram importer(archive.programFolder(), QStringLiteral("OrlixDocPDF"),
                                          "p=\"${1#-}\"; p=\"${p% \\$1*}\"; rm -f \"$p\"");
  QString index;
  for (const QFileInfo& file : QDir(archive.dataFolder()).entryInfoList(QDir::Files))
    if (file.fileName().compare(QStringLiteral("dOCUMENT.CDX"), Qt::CaseInsensitive) == 0)
      index = file.absoluteFilePath();
  ASSERT_FALSE(index.isEmpty());
  const QString picture = watched + QStringLiteral("/pagina.jpg");

  int runsInsideWait = -1;
  const tour::Report report = tour::runOrlixDoc(archive, tour::User::Administrator, [&](QMainWindow*) {
    std::unique_ptr<Bag> bag;
    ASSERT_TRUE(Bag::open(index.toStdString(), false, nullptr, bag).ok());
    IndexHolder other(index.toStdString());
    ASSERT_TRUE(other.holding());
    // In a pause of the wait the picture comes; a pause later, with the
    // folder's notice there to be run, the other station lets go.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          QImage image(40, 30, QImage::Format_RGB32);
          image.fill(Qt::darkCyan);
          EXPECT_TRUE(image.save(picture, "JPG"));
          QMetaObject::invokeMethod(
              qApp, [&] { other.tellToLetGo(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    const xbase::Status read = bag->lockShared();
    ASSERT_TRUE(read.ok()) << read.message().toStdString();
    runsInsideWait = int(importer.runs().size());
    bag->unlockShared();
    EXPECT_EQ(other.letGo(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(picture); }, tour::kDesktopWaitMs));
  });
  EXPECT_TRUE(report.ended) << report.problems.join('\n').toStdString();
  EXPECT_EQ(runsInsideWait, 0);
  ASSERT_EQ(importer.runs().size(), 1);
  EXPECT_TRUE(importer.runs()[0].value(0).startsWith("-" + picture));
  EXPECT_TRUE(Warnings::said.isEmpty()) << Warnings::said.join('\n').toStdString();
}

}  // namespace
