/*
 * Tests how a stored file name is reduced to a plain base name and then matched to an entry of one
 * folder. Names that carry a path or mean a dot folder reduce to an empty string, and the folder
 * functions then answer empty or false. existingStoredFile accepts regular files only,
 * storedNameTaken counts links and folders too, and storedFileTarget gives the path to write to.
 */
#include "services/stored_names.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(StoredNames, OnlyAPlainBaseNameCounts) {
  // An empty plain means the name is refused. Trailing blanks are dropped before the check, so "..
  // " is refused like "..", but leading blanks belong to the name. Three dots are an ordinary
  // name.
  struct Case {
    const char* stored;
    const char* plain;
  } const cases[] = {
      {"00000001.JPG", "00000001.JPG"},
      {"00000001.JPG    ", "00000001.JPG"},
      {"  a b.tif ", "  a b.tif"},
      {"", ""},
      {"            ", ""},
      {".", ""},
      {"..", ""},
      {".. ", ""},
      {"../x.JPG", ""},
      {"..\\x.JPG", ""},
      {"/etc/passwd", ""},
      {"imm/1.JPG", ""},
      {"...", "..."},
      {".hidden", ".hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plainStoredName(QString::fromUtf8(c.stored)), QString::fromUtf8(c.plain)) << c.stored;
    EXPECT_EQ(isPlainStoredName(QString::fromUtf8(c.stored)), *c.plain != 0) << c.stored;
  }
}

TEST(StoredNames, FilesAreFoundWithoutRegardToCaseAndNeverOutsideTheFolder) {
  QTemporaryDir root;
  ASSERT_TRUE(QDir(root.path()).mkdir("imm"));
  const QString folder = root.filePath("imm") + "/";
  QFile page(folder + "00000007.jpg");
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  // This file really exists, so the empty answers for "../secret.JPG" come from the name being
  // refused, not from a failed search.
  QFile outside(root.filePath("secret.JPG"));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));

  EXPECT_EQ(existingStoredFile(folder, "00000007.JPG"), folder + "00000007.jpg");
  // The folder may come without its final slash, and the answer has the spelling found on disk.
  EXPECT_EQ(existingStoredFile(root.filePath("imm"), "00000007.jpg  "), folder + "00000007.jpg");
  EXPECT_EQ(existingStoredFile(folder, "00000008.JPG"), QString());
  EXPECT_EQ(existingStoredFile(folder, "../secret.JPG"), QString());
  EXPECT_EQ(existingStoredFile(folder, ".."), QString());

  // Only a regular file is a stored file; a link or a folder only takes the name.
  ASSERT_TRUE(QFile::link(root.filePath("secret.JPG"), folder + "00000011.JPG"));
  // The link's target does not exist, yet the name must count as taken; a test that follows links
  // would miss it.
  ASSERT_TRUE(QFile::link(root.filePath("missing"), folder + "00000012.JPG"));
  ASSERT_TRUE(QDir(folder).mkdir("00000013.JPG"));
  for (const char* name : {"00000011.jpg", "00000012.JPG", "00000013.JPG"}) {
    EXPECT_EQ(existingStoredFile(folder, name), QString()) << name;
    EXPECT_TRUE(storedNameTaken(folder, name)) << name;
  }
  EXPECT_TRUE(storedNameTaken(folder, "00000007.JPG"));
  EXPECT_FALSE(storedNameTaken(folder, "00000008.JPG"));
  EXPECT_FALSE(storedNameTaken(folder, "../secret.JPG"));

  // An existing file keeps its spelling on disk, so a rewrite does not leave a second file
  // differing only in case.
  EXPECT_EQ(storedFileTarget(folder, "00000007.JPG"), folder + "00000007.jpg");
  EXPECT_EQ(storedFileTarget(folder, "00000009.TIF "), folder + "00000009.TIF");
  EXPECT_EQ(storedFileTarget(folder, "../secret.JPG"), QString());
}

}  // namespace
