#include "shell/scanner_choice.h"

#include "platform/messages/message_sink.h"
#include "services/program_state.h"
#include "support/layout_check.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTemporaryDir>

namespace {

// SANE reads its backends from SANE_CONFIG_DIR's dll.conf: "test" gives the
// virtual scanners test:0, test:1, ...; an empty list gives no device. SANE
// reads the variable once per process, so the cases share one folder.
class ScannerChoiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static QTemporaryDir folder;
    qputenv("SANE_CONFIG_DIR", folder.path().toLocal8Bit());
    config = &folder;
  }
  void SetUp() override {
    programState().reset();
    programState().setCWORKDIR(folder.path() + QLatin1Char('/'));
  }
  void TearDown() override { programState().reset(); }
  void backends(const QByteArray& list) {
    ASSERT_TRUE(testsupport::writeFile(config->filePath(QStringLiteral("dll.conf")), list));
  }
  QString ini() const { return orlixini::path(programState().CWORKDIR()); }

  QTemporaryDir folder;
  static inline QTemporaryDir* config = nullptr;
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink{&sink};
};

TEST_F(ScannerChoiceTest, TheChosenDeviceIsStoredAndPreselectedNextTime) {
  backends("test\n");
  {
    SCANNERCHOICE choice(nullptr);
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
  EXPECT_EQ(again.list()->currentRow(), 1);
  again.reject();
  EXPECT_EQ(orlixini::read(orlixini::ScannerDevice, ini()), QStringLiteral("test:1"));
}

TEST_F(ScannerChoiceTest, WithoutDevicesTheUserIsTold) {
  backends("");
  orlixini::write(orlixini::ScannerDevice, QStringLiteral("test:0"), ini());
  SCANNERCHOICE choice(nullptr);
  EXPECT_FALSE(choice.hasDevices());
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes.first().text, QStringLiteral("Nessuno scanner disponibile"));
  EXPECT_EQ(orlixini::read(orlixini::ScannerDevice, ini()), QStringLiteral("test:0"));
}

TEST_F(ScannerChoiceTest, LayoutTextsFit) {
  backends("test\n");
  SCANNERCHOICE choice(nullptr);
  EXPECT_TRUE(layoutcheck::shownTextsFit(&choice, "ScannerChoice"));
}

}  // namespace
