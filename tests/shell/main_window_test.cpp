#include "shell/main_window.h"
#include "data/index_rebuild.h"
#include "platform/messages/message_sink.h"
#include "services/archive_fixture.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "shell/indicicdx_dialog.h"
#include "shell/main_menu.h"
#include "shell/setup_window.h"
#include "shell/startup.h"
#include "shell/work_thread.h"
#include "support/layout_check.h"
#include "support/test_support.h"
#include "ui/framework/desktop_windows.h"
#include "ui/images/pictures.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QStatusBar>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QPageSetupDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

class TestMainWindow : public MAINWINDOW {
 public:
  using MAINWINDOW::MAINWINDOW;
  QList<bool> answers;
  int questions = 0;

 protected:
  bool askOkCancel(const QString&, const QString&) override {
    ++questions;
    return answers.isEmpty() ? false : answers.takeFirst();
  }
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    programState().reset();
    ASSERT_TRUE(programFolder.isValid());
    prepareProgram(programFolder.path());
  }
  void TearDown() override {
    removeWorkingCopyFolder(programState().CTMPDIRECTORY());
    programState().reset();
  }
  QTemporaryDir programFolder;
};

TEST_F(MainWindowTest, FirstStartPreparesSettingsAndFolders) {
  const QString folder = programFolder.path() + QLatin1Char('/');
  EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("ORLIX.INI")),
            QByteArray("[DBFPath]\r\nDBFDirectory=") + folder.toUtf8() + "OrlixData/");
  // The archive folder is left to "Crea nuovo archivio": the first start makes nothing there.
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("OrlixData")));
  EXPECT_EQ(programState().CDBFDIRECTORY(), folder + QStringLiteral("OrlixData/"));
  EXPECT_EQ(programState().CWORKDIR(), folder);

  // A start on an archive that is there makes its TEMP.
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("OrlixData")));
  removeWorkingCopyFolder(programState().CTMPDIRECTORY());
  prepareProgram(programFolder.path());
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("OrlixData/TEMP")).isDir());

  // A later start empties TEMP of files; sub-folders stay.
  testsupport::writeFile(folder + QStringLiteral("OrlixData/TEMP/left.tif"), "x");
  QDir().mkpath(folder + QStringLiteral("OrlixData/TEMP/sub"));
  removeWorkingCopyFolder(programState().CTMPDIRECTORY());
  prepareProgram(programFolder.path());
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("OrlixData/TEMP/left.tif")));
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("OrlixData/TEMP/sub")).isDir());
}

TEST_F(MainWindowTest, WorkingCopiesGoToAPrivateFolderThatExitRemovesAlone) {
  QTemporaryDir configured;
  testsupport::writeFile(configured.filePath(QStringLiteral("keep.txt")), "mine");
  const QString folder = makeWorkingCopyFolder(configured.path());
  ASSERT_FALSE(folder.isEmpty());
  EXPECT_TRUE(folder.startsWith(configured.path()));
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
  testsupport::writeFile(folder + QStringLiteral("page.tif"), "plain");
  removeWorkingCopyFolder(folder);
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(QFile::exists(configured.filePath(QStringLiteral("keep.txt"))));
  // Without a configured folder the system's temporary folder holds it.
  const QString fallback = makeWorkingCopyFolder(QString());
  EXPECT_TRUE(fallback.startsWith(QDir::tempPath()));
  removeWorkingCopyFolder(fallback);
}

TEST_F(MainWindowTest, CaptionCarriesTheLatestLevelOnce) {
  TestMainWindow window(programState().CAPPTITLE());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Archiviazione Documenti ( Rel. Versione 3.1 )"));
  window.showProtectionLevel(QStringLiteral("2"));
  window.showProtectionLevel(QStringLiteral("5"));
  EXPECT_EQ(window.windowTitle(),
            QStringLiteral("Archiviazione Documenti ( Rel. Versione 3.1 ) Liv. protezione: 5"));
  EXPECT_EQ(MAINWINDOW::SYSOBJECT(), &window);
  EXPECT_EQ(window.TIPODRIVER, QStringLiteral("1"));

  // The driver type saved in the options is the run's from then on.
  QTimer::singleShot(0, [] {
    auto* options = qobject_cast<SETUPWINDOW*>(QApplication::activeModalWidget());
    ASSERT_NE(options, nullptr);
    options->RADIOBUTTON3()->click();
    options->buttonEsci()->click();
  });
  EXPECT_TRUE(window.menu()->runCommand(16384));
  EXPECT_EQ(window.TIPODRIVER, QStringLiteral("2"));
}

// The main window opens with room in its client area for the largest
// windows opened there, as far as its screen allows, and within the screen.
TEST_F(MainWindowTest, OpensWithRoomForTheLargestWindowsWithinTheScreen) {
  TestMainWindow window(programState().CAPPTITLE());
  window.show();
  QCoreApplication::processEvents();
  const QSize opened = window.size();
  ui::sizeToHold(window, ui::kMainClientArea);
  EXPECT_EQ(window.size(), opened) << "already holding what the screen allows";
  const QRect screen = window.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window.frameGeometry()));
  const QSize client = window.clientArea()->viewport()->size();
  EXPECT_TRUE(client.width() >= ui::kMainClientArea.width() || window.width() >= screen.width() - 16)
      << client.width();
  EXPECT_TRUE(client.height() >= ui::kMainClientArea.height() || window.height() >= screen.height() - 80)
      << client.height();
}

TEST_F(MainWindowTest, ExitRefusedWhileADocumentFormIsOpen) {
  TestMainWindow window(programState().CAPPTITLE());
  int sessionsClosed = 0;
  window.setSessionCloser([&] { ++sessionsClosed; });
  window.show();
  QWidget form;
  window.ADDCHILDWINDOWDOC(&form);
  window.answers = {true};
  window.FFINE();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(sessionsClosed, 0);

  window.DELETECHILDWINDOWDOC(&form);
  window.answers = {false};
  window.FFINE();  // Cancel
  EXPECT_TRUE(window.isVisible());
  window.answers = {true};
  window.FFINE();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(sessionsClosed, 1);
  EXPECT_EQ(window.questions, 3);
}

TEST_F(MainWindowTest, ModalListAndItsRefusal) {
  TestMainWindow window(programState().CAPPTITLE());
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  QWidget child;
  EXPECT_TRUE(window.MAKEMODAL(&child, true));
  EXPECT_TRUE(window.MAKEMODAL(&child, true));
  EXPECT_TRUE(window.MAKEMODAL(&child, false));  // still listed once
  EXPECT_TRUE(window.AMIMODAL(&child));
  EXPECT_FALSE(window.QUERYCLOSE());
  EXPECT_FALSE(window.MAKEMODAL(&child, false));
  EXPECT_TRUE(sink.boxes.isEmpty());
  EXPECT_FALSE(window.MAKEMODAL(&child, false));  // not in the list
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("Internal Error"));
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Modal problem"));
  EXPECT_TRUE(window.QUERYCLOSE());
}

// A window of the client area without an icon of its own ("Soggetti",
// "Utenti") shows the program's icon, not the toolkit's.
TEST_F(MainWindowTest, WindowsWithoutAnIconOfTheirOwnShowTheProgramsIcon) {
  TestMainWindow window(programState().CAPPTITLE());
  auto* child = window.clientArea()->addSubWindow(new QLabel(QStringLiteral("Soggetti")));
  const auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
  EXPECT_EQ(picture(child->windowIcon()), picture(AAICONATRAY()));
  EXPECT_EQ(picture(QWidget().windowIcon()), picture(AAICONATRAY()));
}

TEST_F(MainWindowTest, MenuItemsWithoutACommandStayDisabled) {
  TestMainWindow window(programState().CAPPTITLE());
  MAINMENU* menu = window.menu();
  for (const auto& item : MAINMENU::ITEMS()) {
    if (item.id == 16383 || item.id == 16398) continue;
    ASSERT_NE(menu->action(item.id), nullptr) << item.id;
  }
  EXPECT_EQ(menu->action(16403)->text(), QStringLiteral("&Fine Attività"));
  EXPECT_EQ(menu->action(16386)->text(), QStringLiteral("Update Files"));
  EXPECT_TRUE(menu->action(16403)->isEnabled());
  EXPECT_FALSE(menu->action(16381)->isEnabled());
  EXPECT_FALSE(menu->runCommand(16381));
  bool ran = false;
  menu->setCommand(QStringLiteral("DWPOSTAINTERNA"), [&] { ran = true; });
  EXPECT_TRUE(menu->action(16381)->isEnabled());
  EXPECT_TRUE(menu->runCommand(16381));
  EXPECT_TRUE(ran);
}

// The menu reaches both commands; each asks first and changes nothing on No.
// The upgrade first closes the child windows, the topmost first; one that
// stays open (a form whose user keeps what he typed) stops it, named in a box.
TEST_F(MainWindowTest, MenuCommandsAskFirstAndUpgradeClosesChildWindowsFirst) {
  MAINWINDOW window(programState().CAPPTITLE());
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  const QStringList before = QDir(programState().CDBFDIRECTORY()).entryList(QDir::Files);

  EXPECT_TRUE(window.menu()->action(16385)->isEnabled());
  EXPECT_TRUE(window.menu()->runCommand(16385));
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].caption, QStringLiteral("CREAZIONE FILE INDICI"));

  class Kept : public QWidget {
   public:
    bool refuses = true;

   protected:
    void closeEvent(QCloseEvent* event) override { event->setAccepted(!refuses); }
  };
  auto* kept = new Kept;
  kept->setWindowTitle(QStringLiteral("Documento"));
  QMdiSubWindow* keeping = window.clientArea()->addSubWindow(kept);
  keeping->show();
  QMdiSubWindow* closing = window.clientArea()->addSubWindow(new QWidget);
  closing->show();
  sink.boxes.clear();
  sink.answers = {true};
  EXPECT_TRUE(window.menu()->runCommand(16386));
  EXPECT_TRUE(closing->isHidden());
  EXPECT_FALSE(keeping->isHidden());
  EXPECT_EQ(sink.questions.size(), 2);
  EXPECT_EQ(sink.boxes, (QList<messages::RecordingMessageSink::Box>{
                            {messages::BoxKind::Plain, "CREAZIONE/AGGIORNAMENTO FILE DATI",
                             "Accertarsi che tutti gli altri utenti abbiano chiuso il programma - continuo?"},
                            {messages::BoxKind::Warning, "CREAZIONE/AGGIORNAMENTO FILE DATI",
                             "Chiudere prima la finestra \"Documento\""}}));
  EXPECT_EQ(QDir(programState().CDBFDIRECTORY()).entryList(QDir::Files), before);

  kept->refuses = false;
  window.UPGRADEFILE();
  EXPECT_FALSE(keeping->isHidden());
  ASSERT_EQ(sink.questions.size(), 3);
  EXPECT_EQ(sink.questions[2].caption, QStringLiteral("CREAZIONE/AGGIORNAMENTO FILE DATI"));
  EXPECT_EQ(QDir(programState().CDBFDIRECTORY()).entryList(QDir::Files), before);
}

// "Update Files" answered Yes from the menu: the upgrade takes every
// table's index files away with its old files, and the rebuild after it
// makes them all anew without asking the question again; nothing is told
// of an index left, and none is missing.
TEST_F(MainWindowTest, UpdateFilesAnsweredOnceMakesEveryIndexWithoutASecondQuestion) {
  TestArchive archive;
  archive.makeIndexes();
  ASSERT_EQ(data::indexFilesMissing(QDir(archive.folder()).entryList(QDir::Files)), QStringList());
  MAINWINDOW window(programState().CAPPTITLE());
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  sink.answers = {true};
  EXPECT_TRUE(window.menu()->runCommand(16386));
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].caption, QStringLiteral("CREAZIONE/AGGIORNAMENTO FILE DATI"));
  EXPECT_EQ(sink.boxes, sink.questions);
  const QStringList listing = QDir(archive.folder()).entryList(QDir::Files);
  EXPECT_EQ(data::indexFilesMissing(listing), QStringList()) << listing.join(u' ').toStdString();
  EXPECT_FALSE(data::indexFilesInListingOrder(archive.folder()).isEmpty());
  // The upgrade opened the lookups again, as the logon had them.
  CLOSESOGGETTILK();
  CLOSELOOKUPS();
}

TEST_F(MainWindowTest, PurgeCheckShowsItsBoxThenTheRebuildAsksItsOwnQuestion) {
  MAINWINDOW window(programState().CAPPTITLE());
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  const QString folder = programState().CDBFDIRECTORY();
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const char* name : {"A.CDX", "B.CDX"}) {
    QFile file(folder + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(
        file.setFileTime(QDateTime(QDate(2024, 2, 1), QTime(10, 0)), QFileDevice::FileModificationTime));
  }

  window.ELIMINARECORDCANCELLATI(QDate(2026, 5, 20));
  EXPECT_TRUE(sink.boxes.isEmpty());

  window.ELIMINARECORDCANCELLATI(QDate(2026, 5, 10));
  ASSERT_EQ(sink.boxes.size(), 2);
  EXPECT_EQ(sink.boxes[0], (messages::RecordingMessageSink::Box{
                               messages::BoxKind::Information, "ELIMINAZIONE RECORD CANCELLATI",
                               "Eliminazione periodica dei Record Cancellati"}));
  EXPECT_EQ(sink.boxes[1].caption, QStringLiteral("CREAZIONE FILE INDICI"));  // answered No: nothing done
  EXPECT_TRUE(QFile::exists(folder + "A.CDX"));
}

TEST_F(MainWindowTest, IndexDialogTwinsDifferInCaptionAndGeometry) {
  MAINWINDOW window(programState().CAPPTITLE());
  INDICICDX_DIALOG bags(&window);
  INDICI_DIALOG files(&window);
  EXPECT_EQ(bags.windowTitle(), QStringLiteral("RICOSTRUZIONE INDICI .CDX"));
  EXPECT_EQ(files.windowTitle(), QStringLiteral("RICOSTRUZIONE INDICI"));
  EXPECT_GT(files.width(), bags.width());
  EXPECT_GT(files.height(), bags.height());
  EXPECT_GT(files.ODCPROGRESSBAR1()->height(), bags.ODCPROGRESSBAR1()->height());
  EXPECT_EQ(files.ODCTITOLO1()->geometry(), bags.ODCTITOLO1()->geometry());  // text 103 stands alike
  EXPECT_TRUE(files.ODCCFILE()->font().underline());

  const QString folder = programState().CDBFDIRECTORY();
  EXPECT_TRUE(window.CREAINDICICDX({}, folder));
  EXPECT_TRUE(window.CREAINDICI({}, folder).ok());
  // A table the rebuild could not do: both say so.
  const data::RebuildList unknown = {{QStringLiteral("NESSUNA"), QStringLiteral("nessuna")}};
  EXPECT_FALSE(window.CREAINDICICDX(unknown, folder));
  EXPECT_FALSE(window.CREAINDICI(unknown, folder).ok());
}

// The window system's request to close a window, as its close button or
// alt+F4 makes it.
void askToClose(QWidget* window) {
  QCloseEvent close;
  QSpontaneKeyEvent::setSpontaneous(&close);
  QApplication::instance()->notify(window->windowHandle(), &close);
}

// While the rebuild's work runs off the GUI thread, the user clicks its box,
// asks to close it and then the main window: the box says the rebuild cannot
// be interrupted and, once the main window's close was asked, that the
// program closes at its end; the box stays, the main window closes once the
// work ended; the status bar's clock goes on meanwhile.
TEST_F(MainWindowTest, WhatTheUserAsksDuringTheRebuildIsToldAndTheProgramsCloseDoneAfterIt) {
  MAINWINDOW window(programState().CAPPTITLE());
  int sessionsClosed = 0;
  window.setSessionCloser([&] { ++sessionsClosed; });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLabel* clock = nullptr;
  for (QLabel* label : window.statusBar()->findChildren<QLabel*>())
    if (QTime::fromString(label->text(), QStringLiteral("HH:mm:ss")).isValid()) clock = label;
  ASSERT_NE(clock, nullptr);
  const QString clockBefore = clock->text();

  MaintenanceProgress progress(&window);
  QString saidAfterClick, saidAfterClose, clockAtEnd;
  bool boxShownAfterClose = false;
  std::atomic<bool> asked = false;
  shell::runOffGuiThread(
      [&] {
        progress.progressOpen(3);
        shell::onGuiThread([] {});  // the box is shown
        // In a pause of the GUI thread, where the windows are painted.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
              QTest::mouseClick(progress.dialog(), Qt::LeftButton);
              saidAfterClick = progress.dialog()->ODCTITOLO2()->text();
              askToClose(progress.dialog());
              askToClose(&window);
              QTest::keyClick(progress.dialog(), Qt::Key_Escape);
              asked = true;
            },
            Qt::QueuedConnection);
        while (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The work goes on till the clock showed another second (30 s at
        // most, a time no run nears).
        for (int look = 0; look < 600 && (clockAtEnd.isEmpty() || clockAtEnd == clockBefore); ++look) {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          shell::onGuiThread([&] { clockAtEnd = clock->text(); });
        }
        shell::onGuiThread([&] {
          boxShownAfterClose = progress.dialog() && progress.dialog()->isVisible();
          saidAfterClose = progress.dialog()->ODCTITOLO2()->text();
        });
        progress.progressClose();
      },
      [&](QWidget* closedAfter) { progress.tellUninterruptible(closedAfter); });

  EXPECT_EQ(saidAfterClick, QStringLiteral("La ricostruzione degli indici non può essere interrotta."));
  EXPECT_EQ(saidAfterClose, QStringLiteral("La ricostruzione degli indici non può essere interrotta: il "
                                           "programma si chiuderà al suo termine."));
  EXPECT_TRUE(boxShownAfterClose);
  EXPECT_NE(clockAtEnd, clockBefore);
  EXPECT_TRUE(window.isVisible());
  QApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(sessionsClosed, 1);
}

// A call the work hands over to the GUI thread that throws: what it threw
// reaches the work where it waited for the call, or the work's caller once
// the work ended when nobody waited for it; the program goes on.
TEST(WorkThread, AHandedOverCallThatThrowsReachesTheWorkAndItsCaller) {
  bool workWentOn = false;
  EXPECT_THROW(shell::runOffGuiThread([&] {
                 shell::onGuiThread([] { throw std::runtime_error("refused"); });
                 workWentOn = true;
               }),
               std::runtime_error);
  EXPECT_FALSE(workWentOn);

  bool caughtInWork = false;
  shell::runOffGuiThread([&] {
    try {
      shell::onGuiThread([] { throw std::runtime_error("refused"); });
    } catch (const std::runtime_error&) {
      caughtInWork = true;
    }
  });
  EXPECT_TRUE(caughtInWork);

  int ranAfter = 0;
  EXPECT_THROW(shell::runOffGuiThread([&] {
                 shell::postToGuiThread([] { throw std::logic_error("first"); });
                 shell::postToGuiThread([] { throw std::runtime_error("second"); });
                 shell::onGuiThread([&] { ++ranAfter; });
                 ++ranAfter;
               }),
               std::logic_error);
  EXPECT_EQ(ranAfter, 2);
}

TEST_F(MainWindowTest, PrinterSetUpShowsThePageSetUpOfTheDefaultPrinter) {
  MAINWINDOW window(programState().CAPPTITLE());
  QString seen;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget())) {
      seen = QString::fromLatin1(dialog->metaObject()->className());
      EXPECT_EQ(dialog->printer(), window.PRINTINGDEVICE());
      dialog->reject();
    }
  });
  closer.start(20);
  window.IMPOSTASTAMPANTE();
  EXPECT_FALSE(seen.isEmpty());
  EXPECT_EQ(window.PRINTINGDEVICE(), window.PRINTINGDEVICE());  // one device for the run
}

// The main window and both index dialogs: every text fits.
TEST_F(MainWindowTest, LayoutTextsFit) {
  MAINWINDOW window(programState().CAPPTITLE());
  EXPECT_TRUE(layoutcheck::shownTextsFit(&window, "MainWindow"));
  INDICICDX_DIALOG bags(&window);
  EXPECT_TRUE(layoutcheck::shownTextsFit(&bags, "IndexBags"));
  INDICI_DIALOG files(&window);
  EXPECT_TRUE(layoutcheck::shownTextsFit(&files, "IndexFiles"));
}

}  // namespace
