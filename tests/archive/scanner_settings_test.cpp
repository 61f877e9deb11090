// The page tab's scanner settings in ORLIX.INI: defaults, the WIA driver's
// fixed resolution, the "UI" rule, and a write read back.

#include "archive/scanner_settings.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using archive::ScannerSettings;

// Each row gives the file's content, the driver and the settings expected. UI=1 gives a false
// third value; UI=0, a missing key and "yes" all give true.
TEST(ScannerSettings, ReadWithDefaultsDriverAndUiRule) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("ORLIX.INI");
  struct Case {
    const char* content;
    const char* driver;
    ScannerSettings expected;
  };
  // Driver "2" answers "Low" even where the file says 300, so the stored resolution counts under
  // driver "1" but not under "2".
  const Case cases[] = {
      {"", "1", {"150", ".JPG", true}},
      {"[TWAIN]\nResolution=300\nType=.TIF\nUI=1\n", "1", {"300", ".TIF", false}},
      {"[TWAIN]\nResolution=300\nUI=0\n", "2", {"Low", ".JPG", true}},
      {"[TWAIN]\nUI=yes\n", "1", {"150", ".JPG", true}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(testsupport::writeFile(ini, c.content));
    EXPECT_EQ(archive::readScannerSettings(ini, c.driver), c.expected) << c.content;
  }
  // With no file at all the answer is the same as for the empty file of the first row.
  QFile::remove(ini);
  EXPECT_EQ(archive::readScannerSettings(ini, "1"), (ScannerSettings{"150", ".JPG", true}));
}

TEST(ScannerSettings, WrittenKeysReadBack) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("ORLIX.INI");
  // The two settings differ in all three values and go to the same file, so the second write must
  // replace the keys of the first.
  for (const ScannerSettings& settings :
       {ScannerSettings{"200", ".TIF", false}, ScannerSettings{"100", ".JPG", true}}) {
    archive::writeScannerSettings(ini, settings);
    EXPECT_EQ(archive::readScannerSettings(ini, "1"), settings);
    // The key holds the opposite of the member: hideUi false is stored as "1".
    EXPECT_EQ(archive::INIREADSTRING(ini, "TWAIN", "UI"), settings.hideUi ? "0" : "1");
  }
}

TEST(ScannerSettings, Lists) {
  EXPECT_EQ(archive::FILLRESOLUTION("2"), QStringList({"Low", "High"}));
  EXPECT_EQ(archive::FILLRESOLUTION("1"), QStringList({"100", "150", "200", "300"}));
  EXPECT_EQ(archive::FILLSECURITY(), QStringList({" ", "1", "2", "3", "4"}));
  EXPECT_EQ(archive::FILLPIXELTYPE().front(), (data::ListChoice{"None", -1}));
  EXPECT_EQ(archive::FILLFORMATPAGE().at(1), (data::ListChoice{"A4", 1}));
}

}  // namespace
