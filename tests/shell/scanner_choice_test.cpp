#include "shell/scanner_choice.h"

#include "platform/messages/message_sink.h"
#include "services/program_state.h"
#include "support/layout_check.h"
#include "support/sane_test_backend.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

// SANE's "test" backend gives the virtual scanners test:0, test:1, ...; an
// empty backend list gives no device.
class ScannerChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SaneTestBackend::reset();
    testsupport::SaneTestBackend::configure({{"number_of_devices", "2"}});
    programState().reset();
    programState().setCWORKDIR(folder.path() + QLatin1Char('/'));
  }
  void TearDown() override { programState().reset(); }
  QString ini() const { return orlixini::path(programState().CWORKDIR()); }
  // The dialog once its search ended.
  static void searched(SCANNERCHOICE& choice) {
    QSignalSpy ended(&choice, &SCANNERCHOICE::searchEnded);
    if (choice.isSearching()) {
      ASSERT_TRUE(ended.wait(20000));
    }
  }

  QTemporaryDir folder;
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink{&sink};
};

TEST_F(ScannerChoiceTest, TheChosenDeviceIsStoredAndPreselectedNextTime) {
  {
    SCANNERCHOICE choice(nullptr);
    searched(choice);
    ASSERT_TRUE(choice.hasDevices());
    EXPECT_EQ(choice.devices().first().name, QStringLiteral("test:0"));
    ASSERT_GE(choice.list()->count(), 2);
    EXPECT_EQ(choice.list()->currentRow(), 0);
    choice.list()->setCurrentRow(1);
    choice.accept();
  }
  EXPECT_EQ(orlixini::read(orlixini::ScannerDevice, ini()), QStringLiteral("test:1"));
  EXPECT_TRUE(sink.boxes.isEmpty());

  SCANNERCHOICE again(nullptr);
  searched(again);
  EXPECT_EQ(again.list()->currentRow(), 1);
  again.reject();
  EXPECT_EQ(orlixini::read(orlixini::ScannerDevice, ini()), QStringLiteral("test:1"));
}

TEST_F(ScannerChoiceTest, WithoutDevicesTheUserIsToldAndTheDialogCloses) {
  testsupport::SaneTestBackend::backends("");
  orlixini::write(orlixini::ScannerDevice, QStringLiteral("test:0"), ini());
  SCANNERCHOICE choice(nullptr);
  choice.show();
  searched(choice);
  EXPECT_FALSE(choice.hasDevices());
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes.first().text, QStringLiteral("Nessuno scanner disponibile"));
  EXPECT_FALSE(choice.isVisible());
  EXPECT_EQ(choice.result(), QDialog::Rejected);
  EXPECT_EQ(orlixini::read(orlixini::ScannerDevice, ini()), QStringLiteral("test:0"));
}

// The devices are looked for off the GUI thread: while SANE is slow to list
// them (here another thread holds it till the GUI thread's timer ticked ten
// times), the dialog is there at once saying it is searching, and the GUI
// thread runs its events.
TEST_F(ScannerChoiceTest, TheGuiThreadRunsItsEventsWhileTheDevicesAreLookedFor) {
  std::promise<void> holding;
  std::atomic<int> ticks = 0;
  std::atomic<bool> held = true, tickedEnough = false;
  std::thread slowSane([&] {
    const std::lock_guard lock(scan::SaneLibrary::mutex());
    holding.set_value();
    // 30 s at most, a time no run nears: a GUI thread that stood still
    // meanwhile gets no ticks in.
    for (int look = 0; look < 3000 && ticks < 10; ++look)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tickedEnough = ticks >= 10;
    held = false;
  });
  holding.get_future().wait();
  QTimer clockTick;
  QObject::connect(&clockTick, &QTimer::timeout, [&ticks] { ++ticks; });
  clockTick.start(20);
  SCANNERCHOICE choice(nullptr);
  choice.show();
  EXPECT_TRUE(held) << "the dialog came only once SANE was let go";
  EXPECT_TRUE(choice.isSearching());
  ASSERT_EQ(choice.list()->count(), 1);
  EXPECT_EQ(choice.list()->item(0)->text(), QStringLiteral("Ricerca degli scanner in corso..."));
  searched(choice);
  EXPECT_FALSE(held);
  EXPECT_TRUE(tickedEnough) << "the GUI thread stood still while the devices were listed";
  slowSane.join();
  ASSERT_TRUE(choice.hasDevices());
  EXPECT_EQ(choice.devices().first().name, QStringLiteral("test:0"));
}

TEST_F(ScannerChoiceTest, LayoutTextsFit) {
  SCANNERCHOICE choice(nullptr);
  searched(choice);
  EXPECT_TRUE(layoutcheck::shownTextsFit(&choice, "ScannerChoice"));
}

}  // namespace
