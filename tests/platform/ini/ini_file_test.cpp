/*
 * Runs the INI reader and writer on real files in a temporary folder and compares values, or the
 * whole file byte for byte, with what is expected. Reading and writing are each driven by a table
 * of cases that share one path, so every case sets up the file anew. The remaining tests cover
 * what a table row cannot show: defaults when the file is missing, number parsing, two objects on
 * one file, key order and writes that must fail. State passes between calls through the disc
 * alone, because nearly every call is made on a newly built object.
 */
#include "platform/ini/ini_file.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Each test gets a fresh folder in which ORLIX.INI does not exist until the test or the class
// under test writes it.
class IniFileTest : public ::testing::Test {
 protected:
  QString path() const { return dir.filePath(QStringLiteral("ORLIX.INI")); }
  // A new object per call, so a value read back must have come from the disc and not from the
  // object that wrote it.
  ini::IniFile file() const { return ini::IniFile(path()); }
  QTemporaryDir dir;
};

// `expected` tells two outcomes apart: std::nullopt means that the key or its section is not
// there, an empty string that the key is there with nothing after the equals sign.
struct ReadCase {
  const char* name;
  QByteArray content;
  const char* section;
  const char* key;
  std::optional<QString> expected;
};

TEST_F(IniFileTest, ReadsAsTheProfileFunctions) {
  // The two "perché" rows differ in their bytes: \xE9 before a line end is not valid UTF-8, so the
  // last row passes only if the reader falls back to a one-byte reading.
  const ReadCase cases[] = {
      {"section and key case-blind", "[varie]\r\nlistener=SI\r\n", "VARIE", "Listener", QStringLiteral("SI")},
      {"value trimmed", "[VARIE]\nListener =   SI  \n", "VARIE", "Listener", QStringLiteral("SI")},
      {"key with a blank", "[VARIE]\nTipo Driver=2\n", "VARIE", "tipo driver", QStringLiteral("2")},
      {"quotes removed", "[A]\nK=\"  x  \"\n", "A", "K", QStringLiteral("  x  ")},
      {"first of two sections", "[A]\nK=1\n[a]\nK=2\n", "A", "K", QStringLiteral("1")},
      {"missing key", "[A]\nK=1\n", "A", "L", std::nullopt},
      {"missing section", "[A]\nK=1\n", "B", "K", std::nullopt},
      {"key of another section", "[A]\nK=1\n[B]\n", "B", "K", std::nullopt},
      {"comment is no key", "[A]\n;K=1\n", "A", ";K", std::nullopt},
      {"empty value", "[A]\nK=\n", "A", "K", QString()},
      {"header with blanks", "[ DBFPath ]\nDBFDirectory=/x/\n", "dbfpath", "DBFDIRECTORY",
       QStringLiteral("/x/")},
      {"no final line break", "[DBFPath]\r\nDBFDirectory=/p/OrlixData/", "DBFPath", "DBFDirectory",
       QStringLiteral("/p/OrlixData/")},
      {"UTF-8 value", "[A]\nK=perché\n", "A", "K", QStringLiteral("perché")},
      {"Latin-1 file", "[A]\nK=perch\xE9\n", "A", "K", QStringLiteral("perché")},
  };
  for (const ReadCase& c : cases) {
    // Names the case in a failure message; without it the rows could not be told apart.
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFile(path(), c.content));
    EXPECT_EQ(file().value(QString::fromLatin1(c.section), QString::fromLatin1(c.key)), c.expected);
  }
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsNotCreated) {
  EXPECT_EQ(file().value(QStringLiteral("A"), QStringLiteral("K")), std::nullopt);
  // The default comes back as given: its single blank is not trimmed, although values read from
  // the file are.
  EXPECT_EQ(file().readString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral(" ")),
            QStringLiteral(" "));
  EXPECT_EQ(file().readUnsigned(QStringLiteral("A"), QStringLiteral("K"), 7), 7u);
  EXPECT_TRUE(file().keys(QStringLiteral("A")).isEmpty());
  // Checked last, so that it covers the reads above: none of them may leave a file behind.
  EXPECT_FALSE(file().exists());
}

TEST_F(IniFileTest, ReadStringCutsToTheBuffer) {
  const QString hundred = QString(100, u'x');
  ASSERT_TRUE(file().writeString(QStringLiteral("DBFPath"), QStringLiteral("DBFDirectory"), hundred));
  // The last argument is the greatest number of characters returned: 79 of the 100 stored.
  EXPECT_EQ(file().readString(QStringLiteral("DBFPath"), QStringLiteral("DBFDirectory"), {}, 79),
            hundred.left(79));
  // Without a limit the whole value returns, which also shows that the cut above was made in
  // reading and not in writing.
  EXPECT_EQ(file().readString(QStringLiteral("DBFPath"), QStringLiteral("DBFDirectory")), hundred);
}

TEST_F(IniFileTest, ReadsUnsignedIntegers) {
  // Four forms of number: the largest 32-bit value, digits followed by letters (12 is kept), a
  // negative one, and one with no digits, which gives the caller's default.
  ASSERT_TRUE(writeFile(path(), "[N]\nbig=4294967295\nlead=12abc\nneg=-1\nnone=abc\n"));
  EXPECT_EQ(file().readUnsigned(QStringLiteral("N"), QStringLiteral("big")), 4294967295u);
  EXPECT_EQ(file().readUnsigned(QStringLiteral("N"), QStringLiteral("lead")), 12u);
  // -1 wraps round to 2^32 - 1, the same result as for "big"; it is neither refused nor replaced
  // by the default.
  EXPECT_EQ(file().readUnsigned(QStringLiteral("N"), QStringLiteral("neg")), 4294967295u);
  EXPECT_EQ(file().readUnsigned(QStringLiteral("N"), QStringLiteral("none"), 5), 5u);
}

// One change to a file. A null `before` means that no file exists at all, which is not the same as
// an empty one.
struct WriteCase {
  const char* name;
  QByteArray before;
  std::function<bool(const ini::IniFile&)> change;
  QByteArray after;
};

// The whole file is compared after each change, so a lost comment, blank line, unknown key or line
// end fails the case even when the new value is right.
TEST_F(IniFileTest, WritesTouchOnlyTheirLine) {
  const QByteArray sample =
      "; settings of this workstation\r\n"
      "[DBFPath]\r\n"
      "DBFDirectory=/data/OrlixData/\r\n"
      "\r\n"
      "[VARIE]\r\n"
      "Tipo Driver = 1\r\n"
      "Unknown=kept\r\n"
      "\r\n"
      "[TWAIN]\r\n"
      "UI=1\r\n";
  // Builds the change for a row. The pointers are copied into the inner lambda, which is sound for
  // string literals because they outlive the table. The value is taken as UTF-8, so "Città"
  // arrives as five characters.
  const auto set = [](const char* section, const char* key, const char* value) {
    return [=](const ini::IniFile& f) {
      return f.writeString(QString::fromLatin1(section), QString::fromLatin1(key), QString::fromUtf8(value));
    };
  };
  // Some results are easy to misread. Rewriting "Tipo Driver = 1" keeps the key's spelling but
  // drops the blanks round the equals sign. A new key goes before the blank line that ends its
  // section. A file without a final line break still has none afterwards: the break is put before
  // the added line.
  const WriteCase cases[] = {
      {"existing key keeps its spelling", sample, set("varie", "TIPO DRIVER", "2"),
       "; settings of this workstation\r\n[DBFPath]\r\nDBFDirectory=/data/OrlixData/\r\n\r\n[VARIE]\r\n"
       "Tipo Driver=2\r\nUnknown=kept\r\n\r\n[TWAIN]\r\nUI=1\r\n"},
      {"new key after the section's last line", sample, set("VARIE", "Listener", "SI"),
       "; settings of this workstation\r\n[DBFPath]\r\nDBFDirectory=/data/OrlixData/\r\n\r\n[VARIE]\r\n"
       "Tipo Driver = 1\r\nUnknown=kept\r\nListener=SI\r\n\r\n[TWAIN]\r\nUI=1\r\n"},
      {"new section at the end", sample, set("USER", "LOGON2LASTUSED", "Yes"),
       sample + "[USER]\r\nLOGON2LASTUSED=Yes\r\n"},
      {"file without final line break", "[DBFPath]\r\nDBFDirectory=/p/OrlixData/",
       set("DBFPath", "TMPDirectory", "/tmp/x/"),
       "[DBFPath]\r\nDBFDirectory=/p/OrlixData/\r\nTMPDirectory=/tmp/x/"},
      {"new file", QByteArray(), set("VARIE", "TIPOFDAY", "No"), "[VARIE]\r\nTIPOFDAY=No\r\n"},
      {"line ends of the file kept", "[A]\nK=1\n", set("A", "L", "2"), "[A]\nK=1\nL=2\n"},
      {"UTF-8 written", "[A]\n", set("A", "K", "perché"), "[A]\nK=perch\xC3\xA9\n"},
      // Written on a system with a one-byte code page: only the key's line changes.
      {"one-byte code page file keeps its bytes",
       "[DBFPath]\r\nDBFDirectory=/srv/Citt\xE0/\r\n[VARIE]\r\nNota=Perch\xE9 s\xEC\r\nDateFormat=BRITISH\r\n",
       set("VARIE", "DateFormat", "AMERICAN"),
       "[DBFPath]\r\nDBFDirectory=/srv/Citt\xE0/\r\n[VARIE]\r\nNota=Perch\xE9 s\xEC\r\nDateFormat=AMERICAN\r\n"},
      {"one-byte code page value written in the file's own bytes", "[A]\nK=Citt\xE0\n",
       set("A", "Dove", "Città"), "[A]\nK=Citt\xE0\nDove=Citt\xE0\n"},
      {"mixed line ends kept", "[A]\r\nK=1\nL=2\r\n[B]\nM=3", set("B", "N", "4"),
       "[A]\r\nK=1\nL=2\r\n[B]\nM=3\r\nN=4"},
      {"byte order mark kept", "\xEF\xBB\xBF[A]\r\nK=1\r\n", set("A", "K", "2"), "\xEF\xBB\xBF[A]\r\nK=2\r\n"},
      {"key deleted", sample, [](const ini::IniFile& f) { return f.deleteKey("varie", "unknown"); },
       "; settings of this workstation\r\n[DBFPath]\r\nDBFDirectory=/data/OrlixData/\r\n\r\n[VARIE]\r\n"
       "Tipo Driver = 1\r\n\r\n[TWAIN]\r\nUI=1\r\n"},
      {"every section of the name deleted",
       "[AVAILABLE]\nDataSet3=/a/\n[X]\nY=1\n[available]\nDataSet9=/b/\n",
       [](const ini::IniFile& f) { return f.deleteSection("Available"); }, "[X]\nY=1\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, and the "new file" case needs it to be absent.
    QFile::remove(path());
    if (!c.before.isNull()) {
      ASSERT_TRUE(writeFile(path(), c.before));
    }
    ASSERT_TRUE(c.change(file()));
    EXPECT_EQ(readFile(path()), c.after);
  }
}

TEST_F(IniFileTest, NothingIsCachedBetweenCalls) {
  const ini::IniFile first = file();
  const ini::IniFile second = file();
  ASSERT_TRUE(first.writeString(QStringLiteral("VARIE"), QStringLiteral("Listener"), QStringLiteral("SI")));
  // `second` was built before the write and still sees it, so reading happens at the call and not
  // in the constructor.
  EXPECT_EQ(second.value(QStringLiteral("VARIE"), QStringLiteral("Listener")), QStringLiteral("SI"));
  ASSERT_TRUE(writeFile(path(), "[VARIE]\nListener=NO\n"));  // another program changes the file
  EXPECT_EQ(first.value(QStringLiteral("VARIE"), QStringLiteral("Listener")), QStringLiteral("NO"));
}

TEST_F(IniFileTest, KeysListedInFileOrder) {
  ASSERT_TRUE(writeFile(path(), "[AVAILABLE]\nDataSet2=/b/\n;note\nDataSet1=/a/\n[Other]\nX=1\n"));
  // Neither sorted nor mixed with others: the comment line and the key of [Other] are left out,
  // and the section is found whatever its case.
  EXPECT_EQ(file().keys(QStringLiteral("available")), (QStringList{"DataSet2", "DataSet1"}));
}

TEST_F(IniFileTest, WriteIntoMissingFolderFails) {
  // The parent folder does not exist; the write must report this and not succeed silently.
  const ini::IniFile nowhere(dir.filePath(QStringLiteral("missing/ORLIX.INI")));
  EXPECT_FALSE(nowhere.writeString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("v")));
}

// A disc that takes only part of the new text: the write says so and the
// file stays as it was (a cut write renamed into place would lose the rest).
TEST_F(IniFileTest, AWriteTheDiscCutsShortFailsAndKeepsTheFile) {
  const QByteArray before = "[DIRECTORY]\r\nDBFDirectory=/srv/archivio/\r\n";
  ASSERT_TRUE(writeFile(path(), before));
  // Starts as true, so the check below passes only if writeString itself returned false.
  bool written = true;
  {
    // The file has 42 bytes and the limit is 46, while the new section needs 30 more: the write
    // can begin but not finish. The block ends the limit before the results are checked.
    testsupport::FileSizeLimit full(before.size() + 4);
    written =
        file().writeString(QStringLiteral("VARIE"), QStringLiteral("DateFormat"), QStringLiteral("AMERICAN"));
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(readFile(path()), before);
  // No half-written temporary file may stay beside the original.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"ORLIX.INI"});
}

}  // namespace
