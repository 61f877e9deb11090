#include "platform/scan/acquisition.h"
#include "platform/scan/sane_library.h"
#include "platform/scan/scan_errors.h"
#include "platform/scan/session.h"
#include "support/child_process.h"
#include "support/sane_test_backend.h"
#include "support/scripted_scanner.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QTemporaryDir>

#include <cmath>

namespace {

// The test backend of the whole program (support/sane_test_backend.h).
class TestBackend : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::SaneTestBackend::reset(); }

  static void backends(const QByteArray& list) { testsupport::SaneTestBackend::backends(list); }
  static void configure(const QMap<QByteArray, QByteArray>& changes) {
    testsupport::SaneTestBackend::configure(changes);
  }

  struct Press {
    scan::AcquisitionOutcome outcome;
    QList<QImage> pages;
    QList<scan::Acquisition::Step> steps;
  };
  Press press(const scan::ScanRequest& request, scan::PageTransferFactory transfer = {}) {
    Press result;
    scan::Acquisition acquisition;
    acquisition.setTransfer(std::move(transfer));
    QObject::connect(&acquisition, &scan::Acquisition::pageAcquired,
                     [&](const QImage& page) { result.pages.append(page); });
    QObject::connect(&acquisition, &scan::Acquisition::stepReached,
                     [&](scan::Acquisition::Step step) { result.steps.append(step); });
    result.outcome = acquisition.exec(request);
    return result;
  }

  // The page tab's road: a format, a pixel type, a resolution, the feeder box.
  static scan::ScanRequest request(int format, int pixelType, int resolution, bool feeder = false) {
    scan::ScanRequest request;
    request.setFormat(format);
    request.pixelType = pixelType;
    request.resolution = resolution;
    request.feeder = feeder;
    return request;
  }
};

TEST_F(TestBackend, DevicesAreListedFromTheConfiguredBackends) {
  configure({{"number_of_devices", "2"}});
  QStringList names;
  for (const scan::Device& device : scan::saneDevices()) names << device.name;
  EXPECT_EQ(names, (QStringList{"test:0", "test:1"}));
  backends("");
  EXPECT_TRUE(scan::saneDevices().isEmpty());
}

// The lookup of the network's scanners keeps the state of its SNMP library
// (the magicolor backend's search) in the user's own state folder, never in
// the system's (/var/lib/snmp): the folder is given before SANE starts, and
// where the backend is installed its state lands there. A folder the user
// chose stands.
TEST_F(TestBackend, TheNetworkLookupKeepsItsStateInTheUsersOwnFolder) {
  QTemporaryDir state, chosen;
  const QByteArray config = qgetenv("SANE_CONFIG_DIR");
  ASSERT_TRUE(testsupport::writeFile(QString::fromLocal8Bit(config) + "/magicolor.conf",
                                     "snmp-timeout 100\nnet autodiscovery\n"));
  backends("magicolor\ntest\n");
  const QString expected = state.path() + "/OrlixDoc/snmp";
  const auto lookedUpWith = [&](const QByteArray& given) {
    testsupport::Child lookup([&](testsupport::Child&) {
      qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
      if (given.isEmpty())
        qunsetenv("SNMP_PERSISTENT_DIR");
      else
        qputenv("SNMP_PERSISTENT_DIR", given);
      (void)scan::saneDevices();
      const QString used = qEnvironmentVariable("SNMP_PERSISTENT_DIR");
      if (used != (given.isEmpty() ? expected : QString::fromLocal8Bit(given))) return 1;
      // Where the backend and its SNMP library are installed, they made their state there.
      Dl_info library{};
      const bool backendThere =
          dladdr(reinterpret_cast<void*>(&sane_init), &library) != 0 &&
          QFileInfo::exists(QFileInfo(QString::fromLocal8Bit(library.dli_fname)).path() +
                            "/sane/libsane-magicolor.so.1");
      return backendThere && !QFileInfo(used + "/cert_indexes").isDir() ? 2 : 0;
    });
    return lookup.wait();
  };
  EXPECT_EQ(lookedUpWith({}), 0);
  EXPECT_EQ(lookedUpWith(QFile::encodeName(chosen.path())), 0);
  backends("test\n");
}

TEST_F(TestBackend, TheFormatFramesThePageAndTheBedBoundsIt) {
  configure({{"geometry_max", "300.0"}});
  Press a4 = press(request(1, scan::PixelGray, 100));
  EXPECT_TRUE(a4.outcome.errors.isEmpty());
  ASSERT_EQ(a4.pages.size(), 1);
  EXPECT_EQ(a4.pages[0].size(), QSize(826, 1169));
  EXPECT_EQ(a4.pages[0].format(), QImage::Format_Grayscale8);
  EXPECT_EQ(a4.pages[0].dotsPerMeterX(), std::lround(100 / 0.0254));
  EXPECT_EQ(a4.pages[0].dotsPerMeterY(), a4.pages[0].dotsPerMeterX());

  Press none = press(request(0, scan::PixelGray, 100));  // "None": the whole 300 mm bed
  ASSERT_EQ(none.pages.size(), 1);
  EXPECT_EQ(none.pages[0].size(), QSize(1181, 1181));

  configure({});  // the default 200 mm bed rounds A4 down without complaint
  Press rounded = press(request(1, scan::PixelGray, 100));
  EXPECT_TRUE(rounded.outcome.errors.isEmpty());
  ASSERT_EQ(rounded.pages.size(), 1);
  EXPECT_EQ(rounded.pages[0].size(), QSize(787, 787));
}

TEST_F(TestBackend, PixelTypesGiveTheirImagesAndUnknownOnesAreReportedOnce) {
  configure({{"test-picture", "\"Grid\""}});
  const Press blackWhite = press(request(2, scan::PixelBlackWhite, 50));
  ASSERT_EQ(blackWhite.pages.size(), 1);
  const QImage page = blackWhite.pages[0];
  EXPECT_EQ(page.format(), QImage::Format_Mono);
  bool black = false, white = false;
  for (int y = 0; y < page.height(); y += 7) {
    for (int x = 0; x < page.width(); x += 7) (page.pixelIndex(x, y) == 1 ? black : white) = true;
  }
  EXPECT_TRUE(black && white);

  configure({{"test-picture", "\"Color pattern\""}});
  const Press rgb = press(request(2, scan::PixelRgb, 50));
  ASSERT_EQ(rgb.pages.size(), 1);
  EXPECT_EQ(rgb.pages[0].format(), QImage::Format_RGB888);
  EXPECT_FALSE(rgb.pages[0].allGray());

  for (const int pixelType : {int(scan::PixelPalette), int(scan::PixelNone)}) {
    const Press refused = press(request(2, pixelType, 50));
    EXPECT_EQ(refused.outcome.errors, QList<int>{scan::CapabilitySetError}) << pixelType;
    ASSERT_EQ(refused.pages.size(), 1) << pixelType;
    EXPECT_EQ(refused.pages[0].format(), QImage::Format_Grayscale8) << pixelType;  // the device's own mode
  }
}

TEST_F(TestBackend, TheFeederGivesEverySheetAndOtherwiseOnePage) {
  testsupport::SaneTestBackend::readInAChild([&] {
    const Press feeder = press(request(0, scan::PixelGray, 25, true));
    EXPECT_EQ(feeder.pages.size(), 10);
    EXPECT_EQ(feeder.outcome.pages, 10);
    EXPECT_TRUE(feeder.outcome.errors.isEmpty());
    EXPECT_FALSE(feeder.outcome.cancelled);
  });

  const Press single = press(request(0, scan::PixelGray, 25, false));
  EXPECT_EQ(single.pages.size(), 1);
  EXPECT_EQ(single.steps, (QList<scan::Acquisition::Step>{
                              scan::Acquisition::Step::Opened, scan::Acquisition::Step::Started,
                              scan::Acquisition::Step::PageRead, scan::Acquisition::Step::Ended}));
}

// The failures are played by a scripted device in place of the test
// backend's reads: a failing read of the backend cancels its reader thread in
// a way that can hang the process.
TEST_F(TestBackend, FailuresAreCodesAndNothingFollowsThem) {
  backends("");
  const Press noScanner = press(request(1, scan::PixelGray, 100));
  EXPECT_EQ(noScanner.outcome.errors, QList<int>{scan::NoSourceError});
  EXPECT_TRUE(noScanner.pages.isEmpty());
  EXPECT_EQ(noScanner.steps, QList<scan::Acquisition::Step>{scan::Acquisition::Step::Ended});
  backends("test\n");
  // A device named that is not there is one that does not open.
  scan::ScanRequest gone = request(1, scan::PixelGray, 100);
  gone.device = QStringLiteral("test:7");
  const Press notOpened = press(gone);
  EXPECT_EQ(notOpened.outcome.errors, QList<int>{scan::OpenSourceError});
  EXPECT_TRUE(notOpened.pages.isEmpty());

  using Sheet = testsupport::ScriptedScanner::Sheet;
  const QList<Sheet> feeder(10, Sheet{});
  const Sheet jam{.end = SANE_STATUS_JAMMED, .bytes = 500};
  const Sheet huge{.width = 40000, .lines = 40000};  // far too big to hold: refused before any read
  const struct {
    const char* what;
    QList<Sheet> sheets;
    bool feeder;
    QList<int> errors;
    int pages;   // delivered before the failure
    int starts;  // the last one is the failing sheet's
    bool cancelled;
  } cases[] = {
      // clang-format off
      {"a jam", {jam}, false, {scan::EnableSourceError}, 0, 1, false},
      {"a jam in the feeder", QList{jam} + feeder, true, {scan::EnableSourceError}, 0, 1, false},
      {"a jam on the third sheet", QList<Sheet>{{}, {}, jam} + feeder, true, {scan::EnableSourceError}, 2, 3, false},
      {"cover open", {{.start = SANE_STATUS_COVER_OPEN}}, false, {scan::EnableSourceError}, 0, 1, false},
      {"an I/O error", {{.end = SANE_STATUS_IO_ERROR, .bytes = 0}}, false, {scan::EnableSourceError}, 0, 1, false},
      {"a huge page", {huge}, false, {scan::BitmapMemoryError}, 0, 1, false},
      {"the device cancels", QList<Sheet>{{.end = SANE_STATUS_CANCELLED, .bytes = 700}} + feeder, true, {}, 0, 1, true},
      {"the feeder empties mid-sheet", QList<Sheet>{{}, {.end = SANE_STATUS_NO_DOCS, .bytes = 0}} + feeder, true, {}, 1, 2, false},
      // clang-format on
  };
  for (const auto& c : cases) {
    const testsupport::ScriptedScanner device(c.sheets);
    const Press failed = press(request(1, scan::PixelGray, 100, c.feeder), device.factory());
    EXPECT_EQ(failed.outcome.errors, c.errors) << c.what;
    EXPECT_EQ(failed.pages.size(), c.pages) << c.what;
    EXPECT_EQ(failed.outcome.pages, c.pages) << c.what;
    EXPECT_EQ(failed.outcome.cancelled, c.cancelled) << c.what;
    // No sheet follows the failing one, and nothing but letting go follows its failure.
    EXPECT_EQ(device.calls().count("start"), c.starts) << c.what;
    const QStringList tail = device.callsAfterLastStart();
    const qsizetype letGo = tail.indexOf("cancel");
    ASSERT_GE(letGo, 0) << c.what;
    EXPECT_EQ(tail.mid(letGo).count("cancel"), tail.size() - letGo) << c.what << tail.join(' ').toStdString();
    ASSERT_FALSE(failed.steps.isEmpty()) << c.what;
    EXPECT_EQ(failed.steps.count(scan::Acquisition::Step::PageRead), c.pages) << c.what;
    EXPECT_EQ(failed.steps.last(), scan::Acquisition::Step::Ended) << c.what;
  }
  EXPECT_EQ(scan::saneDevices().size(), 1);  // SANE was let go after each press and starts afresh
}

// The cancel comes while the second sheet is in hand, from a scripted device:
// the test backend's slow reads are cancelled by killing its reader thread,
// which now and then hangs the process.
TEST_F(TestBackend, CancelEndsTheFeederAfterThePageInHand) {
  using Sheet = testsupport::ScriptedScanner::Sheet;
  scan::Acquisition acquisition;
  int pages = 0;
  int pagesBeforeCancel = -1;
  QObject::connect(&acquisition, &scan::Acquisition::pageAcquired, [&] { ++pages; });
  // The press is cancelled from its own (this) thread, as a window would,
  // and the device waits for it: every earlier delivery is in by then.
  const auto cancel = [&] {
    QMetaObject::invokeMethod(
        &acquisition,
        [&] {
          pagesBeforeCancel = pages;
          acquisition.cancel();
        },
        Qt::BlockingQueuedConnection);
  };
  QList<Sheet> sheets(10, Sheet{});
  sheets[1].whileInHand = cancel;
  const testsupport::ScriptedScanner device(sheets);
  acquisition.setTransfer(device.factory());
  const scan::AcquisitionOutcome outcome = acquisition.exec(request(0, scan::PixelGray, 25, true));
  EXPECT_EQ(pagesBeforeCancel, 1);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_TRUE(outcome.errors.isEmpty());
  EXPECT_EQ(outcome.pages, 1);  // the sheet in hand is dropped
  EXPECT_EQ(pages, 1);
  EXPECT_FALSE(acquisition.isRunning());
  // No sheet is started after it, and the device is let go of it.
  EXPECT_EQ(device.calls().count("start"), 2);
  const QStringList tail = device.callsAfterLastStart();
  const qsizetype letGo = tail.indexOf("cancel");
  ASSERT_GE(tail.indexOf("read"), 0) << tail.join(' ').toStdString();  // a page was in hand
  ASSERT_GT(letGo, tail.indexOf("read")) << tail.join(' ').toStdString();
  EXPECT_EQ(tail.mid(letGo).count("cancel"), tail.size() - letGo) << tail.join(' ').toStdString();
}

TEST_F(TestBackend, TheDevicesOwnSettingsGiveOnePage) {
  scan::ScanRequest own;  // the second driver's road: no frame, pixel type or resolution
  own.frame = scan::ScanRequest::Frame::DeviceOwn;
  const Press press1 = press(own);
  EXPECT_TRUE(press1.outcome.errors.isEmpty());
  ASSERT_EQ(press1.pages.size(), 1);
  EXPECT_EQ(press1.pages[0].size(), QSize(157, 196));  // 80 x 100 mm at 50 dpi
}

TEST_F(TestBackend, ASessionReadsPagesStepByStep) {
  testsupport::SaneTestBackend::readInAChild([] {
    scan::Session session;
    ASSERT_TRUE(session.init());
    EXPECT_FALSE(session.open(QStringLiteral("test:7")));
    ASSERT_TRUE(session.open(QString()));
    EXPECT_TRUE(session.apply(request(0, scan::PixelGray, 25, true)).empty());
    EXPECT_TRUE(session.allPages());
    EXPECT_DOUBLE_EQ(session.resolution(), 25);
    int pages = 0;
    scan::PageResult result;
    while ((result = session.readPage()).status == scan::PageResult::Status::Page) ++pages;
    EXPECT_EQ(pages, 10);
    EXPECT_EQ(result.status, scan::PageResult::Status::NoMorePages);
    session.exit();
    EXPECT_TRUE(session.options().empty());
  });
}

}  // namespace
