/*
 * Reads and writes INI files through several layers: the free functions SETFROMINI, pathFromIni
 * and WRITETOINI, the classes INIFILESPEC and FILEINI, and the orlixini keys with their value
 * rules and defaults. The tests write a file in a temporary folder as raw text or through these
 * calls, then compare the values read or the exact bytes left. They pin down the length limits,
 * the treatment of case, the answers for absent keys and files, and what a failed write leaves
 * behind.
 */
#include "services/ini_access.h"
#include "services/orlix_ini.h"

#include "platform/messages/message_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

class IniAccessTest : public ::testing::Test {
 protected:
  QString ini() const { return orlixini::path(dir.path()); }
  QTemporaryDir dir;
};

TEST_F(IniAccessTest, SetFromIniTrimsAndCutsAt79) {
  const QString hundred = QStringLiteral("/") + QString(99, u'd');
  ASSERT_TRUE(
      writeFile(ini(), "[DBFPath]\r\nDBFDirectory=" + hundred.toUtf8() + "\r\n[varie]\r\nListener= SI\r\n"));
  // The stored value has 100 characters, a slash and 99 letters. SETFROMINI returns the first 79
  // of them, while GETSTRING returns all 100.
  EXPECT_EQ(SETFROMINI("DBFPath", "DBFDirectory", ini()), hundred.left(79));
  EXPECT_EQ(INIFILESPEC(ini()).GETSTRING("DBFPath", "DBFDirectory"), hundred);
  // " SI" counts as "SI" once trimmed; [varie] is [VARIE].
  EXPECT_TRUE(orlixini::beginsWithSI(orlixini::read(orlixini::Listener, ini())));
  // An absent key and an absent file give the same empty answer, so a caller cannot tell them
  // apart by the value.
  EXPECT_EQ(SETFROMINI("VARIE", "Missing", ini()), QString());
  EXPECT_EQ(SETFROMINI("VARIE", "Listener", dir.filePath("NONE.INI")), QString());
}

// A value naming a folder or a file is read whole, up to the 1,023
// characters INIFILESPEC reads: a deep path cut to 79 would name another
// folder. Every other value keeps its 79.
TEST_F(IniAccessTest, PathsAreReadWholeAndOtherValuesCutAt79) {
  // The two lengths lie on either side of the upper limit: deep has 24 + 125 + 1 = 150 characters
  // and comes back whole as a path, huge has 1,100 and comes back as 1,023. Both exceed 79, so the
  // other keys cut both.
  const QString deep = QStringLiteral("/home/ufficio/condivisa/") + QString(125, u'p') + QStringLiteral("/");
  const QString huge = QStringLiteral("/") + QString(1099, u'h');
  const OrlixIniKey paths[] = {orlixini::DBFDirectory, orlixini::TMPDirectory, orlixini::TifDirectory,
                               orlixini::FileDirectory, orlixini::PathToWatch,  orlixini::PDFini};
  const OrlixIniKey others[] = {orlixini::LOGON2LASTUSED, orlixini::DateFormat, orlixini::Listener,
                                orlixini::TIPOFDAY,       orlixini::Password,   orlixini::Resolution};
  for (const QString& value : {deep, huge}) {
    for (const OrlixIniKey& key : paths) {
      // The blanks around the value must not count towards the limit: the long value still yields
      // 1,023 characters of its own.
      ASSERT_TRUE(orlixini::write(key, QStringLiteral("  ") + value + QStringLiteral(" "), ini()));
      EXPECT_EQ(orlixini::read(key, ini()), value.left(1023)) << key.key << " " << value.size();
    }
    for (const OrlixIniKey& key : others) {
      ASSERT_TRUE(orlixini::write(key, value, ini()));
      EXPECT_EQ(orlixini::read(key, ini()), value.left(79)) << key.key;
    }
  }
  ASSERT_EQ(deep.size(), 150);
  ASSERT_TRUE(writeFile(ini(), "[Parameters]\r\nPDF File=" + deep.toUtf8() + "\r\n"));
  // pathFromIni takes section and key as plain text and, unlike SETFROMINI, does not cut the 150
  // characters to 79.
  EXPECT_EQ(pathFromIni("Parameters", "PDF File", ini()), deep);
  EXPECT_EQ(pathFromIni("Parameters", "Launch", ini()), QString());
  EXPECT_EQ(pathFromIni("Parameters", "PDF File", dir.filePath("NONE.INI")), QString());
}

TEST_F(IniAccessTest, WriteToIniCreatesFileAndKeepsOtherLines) {
  WRITETOINI("VARIE", "Listener", "NO", ini());
  WRITETOINI("TWAIN", "UI", "0", ini());
  // Section and key are matched without regard to case, so this changes the first line in place.
  // The spelling already in the file stays, and no second [varie] section appears.
  WRITETOINI("varie", "listener", "SI", ini());
  EXPECT_EQ(readFile(ini()), QByteArray("[VARIE]\r\nListener=SI\r\n[TWAIN]\r\nUI=0\r\n"));
}

TEST_F(IniAccessTest, ValueRulesAreCaseSensitive) {
  struct Case {
    bool (*rule)(const QString&);
    const char* value;
    bool expected;
  };
  // The pairs mark the edge of each rule. "Yes " with a trailing blank fails, so isYes does no
  // trimming of its own, whereas "AMERICANO" passes because the beginning is enough. An empty
  // value meets neither the American date rule nor the one that hides the tip.
  const Case cases[] = {
      {orlixini::isYes, "Yes", true},
      {orlixini::isYes, "yes", false},
      {orlixini::isYes, "Yes ", false},
      {orlixini::isAmericanDates, "AMERICAN", true},
      {orlixini::isAmericanDates, "AMERICANO", true},
      {orlixini::isAmericanDates, "american", false},
      {orlixini::isAmericanDates, "", false},
      {orlixini::hidesTipOfDay, "No", true},
      {orlixini::hidesTipOfDay, "NO", false},
      {orlixini::hidesTipOfDay, "", false},
      {orlixini::beginsWithSI, "SI", true},
      {orlixini::beginsWithSI, "Si", false},
      {orlixini::showsScannerDialog, "1", true},
      {orlixini::showsScannerDialog, "0", false},
      {orlixini::isWiaDriver, "2", true},
      {orlixini::isWiaDriver, "1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule(QString::fromLatin1(c.value)), c.expected) << c.value;
}

TEST_F(IniAccessTest, DefaultsOfEmptyKeys) {
  // Resolution is present but empty, while the other two keys are absent altogether; readOr gives
  // the default in both situations.
  ASSERT_TRUE(writeFile(ini(), "[TWAIN]\nResolution=\n"));
  EXPECT_EQ(orlixini::readOr(orlixini::Resolution, ini(), orlixini::kDefaultResolution),
            QStringLiteral("150"));
  EXPECT_EQ(orlixini::readOr(orlixini::Type, ini(), orlixini::kDefaultType), QStringLiteral(".JPG"));
  EXPECT_EQ(orlixini::readOr(orlixini::TipoDriver, ini(), orlixini::kDefaultTipoDriver), QStringLiteral("1"));
}

TEST_F(IniAccessTest, FileIniNames) {
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink registered(&sink);
  EXPECT_EQ(FILEINI(dir.filePath("ORLIX")).FULLPATH(), dir.filePath("ORLIX.INI"));
  // A dot in a folder's name is no extension.
  EXPECT_EQ(FILEINI(dir.filePath("mario.rossi/ORLIX")).FULLPATH(), dir.filePath("mario.rossi/ORLIX.INI"));
  EXPECT_EQ(FILEINI(dir.filePath("pdf995.ini")).FULLPATH(), dir.filePath("pdf995.ini"));
  // An empty name gives one Stop box in all, though the object is also read from afterwards; the
  // read just answers with an empty string.
  FILEINI unnamed{QString()};
  EXPECT_FALSE(unnamed.hasFile());
  EXPECT_EQ(unnamed.GETSTRING("A", "B"), QString());
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].kind, messages::BoxKind::Stop);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Manca il nome del file"));
}

TEST_F(IniAccessTest, IniFileSpecSectionsAndNumbers) {
  // Made before the file is written, yet it sees the contents below: the file is read at the call,
  // not in the constructor.
  INIFILESPEC file(ini());
  ASSERT_TRUE(writeFile(ini(), "[AVAILABLE]\nDataSet4=/a/\nDataSet7=/b/\n[VARIE]\nN=4294967295\n"));
  EXPECT_EQ(file.GETSECTION("available"),
            (QList<QPair<QString, QString>>{{"DataSet4", "/a/"}, {"DataSet7", "/b/"}}));
  // The archive choice rewrites the list numbered from 1.
  file.DELETESECTION("AVAILABLE")
      .WRITESTRING("AVAILABLE", "DataSet1", "/b/")
      .WRITESTRING("AVAILABLE", "DataSet2", "/c/");
  EXPECT_EQ(file.GETSECTION("AVAILABLE"),
            (QList<QPair<QString, QString>>{{"DataSet1", "/b/"}, {"DataSet2", "/c/"}}));
  // 4294967295 is the largest unsigned 32-bit number. It comes back as a positive floating-point
  // value, where a signed 32-bit integer would show -1.
  EXPECT_EQ(file.GETINT("VARIE", "N"), 4294967295.0);
  EXPECT_EQ(FILEINI(ini()).GETNUMBER("VARIE", "N"), 4294967295.0);
  file.WRITEINT("VARIE", "M", -12).DELETEENTRY("VARIE", "N");
  EXPECT_EQ(file.GETSTRING("VARIE", "M"), QStringLiteral("-12"));
  EXPECT_EQ(file.GETSECTION("VARIE").size(), 2);  // the emptied key stays
  EXPECT_EQ(file.GETSTRINGUPPER("AVAILABLE", "DataSet2"), QStringLiteral("/C/"));
  EXPECT_TRUE(file.EXIST());
  EXPECT_FALSE(INIFILESPEC(dir.filePath("none.ini")).EXIST());
}

// A full disc: each road of writing says so once, in a box naming the file,
// and leaves the file as it was.
TEST_F(IniAccessTest, AFailedWriteIsToldOnceAndLeavesTheFile) {
  const QByteArray before = "[AVAILABLE]\r\nDataSet1=/a/\r\n[VARIE]\r\nListener=NO\r\n";
  // The last two roads chain several writes. Their failures together must give a single box, and
  // written() answers for the whole chain.
  const std::function<bool()> writes[] = {
      [&] { return WRITETOINI("VARIE", "Listener", "SI", ini()); },
      [&] { return orlixini::write(orlixini::TIPOFDAY, "No", ini()); },
      [&] { return FILEINI(ini()).WRITESTRING("VARIE", "A", "1").WRITESTRING("VARIE", "B", "2").written(); },
      [&] {
        return INIFILESPEC(ini())
            .DELETESECTION("AVAILABLE")
            .WRITESTRING("AVAILABLE", "DataSet1", "/b/")
            .WRITEINT("AVAILABLE", "DataSet2", 3)
            .written();
      },
  };
  for (const auto& write : writes) {
    ASSERT_TRUE(writeFile(ini(), before));
    messages::RecordingMessageSink sink;
    messages::ScopedMessageSink registered(&sink);
    bool written = true;
    {
      // The limit covers only the write under test. It has to end before the next round, whose
      // writeFile must succeed.
      testsupport::FileSizeLimit full(0);
      written = write();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(sink.boxes, (QList<messages::RecordingMessageSink::Box>{
                              {messages::BoxKind::Warning, "Errore", "Errore di scrittura: " + ini()}}));
    EXPECT_EQ(readFile(ini()), before);
  }
  // The same call works once the limit is gone, so the failures above came from the limit and left
  // nothing blocked.
  EXPECT_TRUE(WRITETOINI("VARIE", "Listener", "SI", ini()));
}

TEST_F(IniAccessTest, IniFileSpecNameWithoutFolderLiesInCurrentFolder) {
  // Only the path is worked out here; no such file is needed in the current folder.
  EXPECT_EQ(INIFILESPEC("pdf995.ini").FULLPATH(), QDir::current().absoluteFilePath("pdf995.ini"));
}

}  // namespace
