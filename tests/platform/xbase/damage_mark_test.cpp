// The marks of damaged index files of a folder as a program knows them at
// its start: from the folder's listing, and from what it marked or took
// away itself since, until the folder is listed again.

#include "platform/xbase/damage_mark.h"
#include "platform/xbase/file_names.h"

#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace xbase;

namespace {

TEST(DamageMarks, TheFolderListingNamesEachMarkedFileAsOnDiscUntilMarksChangeHereOrALaterListing) {
  QTemporaryDir dir;
  const QString folder = dir.path();
  const auto file = [&](const char* name) { return QDir(folder).filePath(QString::fromLatin1(name)); };
  for (const char* name : {"dOCUMENT.CDX", "soggetti.CDX", "Nomi.CDX"})
    ASSERT_TRUE(testsupport::writeFile(file(name), "index"));
  // Another station's marks, one in another letter case, one beside no file.
  ASSERT_TRUE(testsupport::writeFile(file("SOGGETTI.CDX.DAMAGED"), {}));
  ASSERT_TRUE(testsupport::writeFile(file("OLD.CDX.damaged"), {}));
  EXPECT_TRUE(damage::markedFiles(folder).isEmpty());  // nothing listed yet, nothing looked at

  (void)files::listedAnew(folder);
  EXPECT_EQ(damage::markedFiles(folder), (QStringList{"OLD.CDX", "soggetti.CDX"}));
  EXPECT_TRUE(damage::marked(file("soggetti.CDX")));

  // Here since the listing: one marked, one taken away.
  ASSERT_TRUE(damage::mark(file("Nomi.CDX")).ok());
  ASSERT_TRUE(damage::unmark(file("soggetti.CDX")).ok());
  EXPECT_EQ(damage::markedFiles(folder), (QStringList{"OLD.CDX", "Nomi.CDX"}));
  EXPECT_FALSE(damage::marked(file("soggetti.CDX")));

  // Another station marks it again: a later listing shows it.
  ASSERT_TRUE(testsupport::writeFile(file("soggetti.CDX.damaged"), {}));
  EXPECT_FALSE(damage::marked(file("soggetti.CDX")));
  (void)files::listedAnew(folder);
  EXPECT_TRUE(damage::marked(file("soggetti.CDX")));
  EXPECT_EQ(damage::markedFiles(folder), (QStringList{"Nomi.CDX", "OLD.CDX", "soggetti.CDX"}));
}

}  // namespace
