/*
 * Exercises small helpers for folders, paths, rounding, lists, dates and table rows, mostly by
 * comparing one call with one literal result. The tests share no fixture. Those that touch the
 * process's environment or the message sink set it up themselves and put it back.
 */
#include "services/utilities.h"

#include "platform/messages/message_sink.h"
#include "platform/xbase/array_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

TEST(Utilities, DirExistsLeavesTheCurrentFolder) {
  QTemporaryDir dir;
  const QString before = QDir::currentPath();
  EXPECT_TRUE(DIREXISTS(dir.path()));
  EXPECT_TRUE(DIREXISTS(dir.path() + "/"));
  EXPECT_FALSE(DIREXISTS(dir.filePath("missing")));
  EXPECT_FALSE(DIREXISTS(QString()));
  QFile file(dir.filePath("plain"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The path exists but is no folder, so existence alone is not enough.
  EXPECT_FALSE(DIREXISTS(file.fileName()));
  ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("link")));  // a link to a folder is a folder
  EXPECT_TRUE(DIREXISTS(dir.filePath("link")));
  EXPECT_EQ(QDir::currentPath(), before);
}

TEST(Utilities, PathAggiusta) {
  EXPECT_EQ(PATHAGGIUSTA("  /data/OrlixData  "), QStringLiteral("/data/OrlixData/"));
  EXPECT_EQ(PATHAGGIUSTA("/data/OrlixData/"), QStringLiteral("/data/OrlixData/"));
  // Empty input is no special case: the closing slash is still added, which turns it into the root
  // folder.
  EXPECT_EQ(PATHAGGIUSTA(""), QStringLiteral("/"));
}

TEST(Utilities, WindowsOnlyLookupsAnswerEmpty) {
  EXPECT_EQ(NETDRIVE2UNC("/mnt/share/a.pdf"), QString());
  EXPECT_EQ(GETREGSTRING("HKEY_CURRENT_USER", "Software", "x"), QString());
}

// The staging folder is the program's own, private to the user; it answers
// "" only when it cannot be made.
TEST(Utilities, CdBurnPathIsAPrivateFolderOfTheUsersData) {
  QTemporaryDir home;
  // The variable belongs to the whole process, so its value is kept here and put back at the end
  // for later tests.
  const QByteArray before = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
  const QString staging = CDBURNPATH();
  EXPECT_TRUE(staging.startsWith(home.path() + QLatin1Char('/'))) << staging.toStdString();
  EXPECT_TRUE(staging.endsWith(QStringLiteral("/CD Burning")));
  EXPECT_FALSE(staging.endsWith(QLatin1Char('/')));
  // The mask covers the owner, group and other bits and leaves out Qt's separate bits for the
  // current user. The owner must have all three rights, group and others none.
  EXPECT_EQ(QFileInfo(staging).permissions() & QFile::Permissions(0x7077),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(CDBURNPATH(), staging);  // an existing folder is answered as it is

  // A data folder that cannot hold it: no staging folder.
  QFile blocker(home.filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  // A regular file as the data home makes creating a folder below it fail even for root, whom
  // permission bits would not stop.
  qputenv("XDG_DATA_HOME", blocker.fileName().toLocal8Bit());
  EXPECT_EQ(CDBURNPATH(), QString());
  qputenv("XDG_DATA_HOME", before);
}

TEST(Utilities, GeneralHelpers) {
  // With 2 decimals a difference of 0.004 does not count, while 0.02 does.
  EXPECT_TRUE(FLOATEQUAL(1.004, 1.0, 2));
  EXPECT_FALSE(FLOATEQUAL(1.02, 1.0, 2));
  EXPECT_TRUE(FLOATMAGGIORE(1.02, 1.0, 2));
  EXPECT_EQ(ARRAY2STRING({1, "a", 2.5}, ";"), QStringLiteral("1;a;2.5"));
  // The separator is matched without regard to case: both X and x split the text.
  EXPECT_EQ(STRING2ARRAY("aXbxc", "x"), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(STRING2ARRAY("abc", ","), QStringList{"abc"});
  EXPECT_EQ(ENDOFMONTH(QDate(2004, 2, 15)), QDate(2004, 2, 29));
  // 999 is a valid year for QDate, but the helper answers a null date for it.
  EXPECT_EQ(ENDOFMONTH(QDate(999, 5, 1)), QDate());
  EXPECT_EQ(FIRSTDAYOFMONTH(QDate(2004, 2, 15)), QDate(2004, 2, 1));
  EXPECT_EQ(ENDOFQUARTER(QDate(2004, 2, 15)), QDate(2004, 3, 31));
  EXPECT_EQ(ENDOFQUARTER(QDate(2004, 11, 30)), QDate(2004, 12, 31));
  EXPECT_EQ(FINQUARTER(QDate(2004, 7, 1)), 3);
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink registered(&sink);
  // A null date belongs to no quarter: the answer is 0, and a box tells the user.
  EXPECT_EQ(FINQUARTER(QDate()), 0);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("Data non inserita"));
}

TEST(Utilities, RecordArrayOfNamedFields) {
  xbase::ArrayServer table(
      {{"CODICE", xbase::FieldType::Character, 3, 0}, {"NOME", xbase::FieldType::Character, 5, 0}},
      {{QString("ABC"), QString("Anna")}, {QString("DEF"), QString("Dino")}});
  // Moves from the first record to the second, whose values are expected below.
  ASSERT_TRUE(table.skip(1).ok());
  const auto values = WILDSEEKBUILDRECORDARRAY(table, {"NOME", "CODICE"});
  ASSERT_EQ(values.size(), 3u);
  // Values follow the order of the names asked for, not the table's, and keep the field's width:
  // "Dino" is padded to 5.
  EXPECT_EQ(values[0], xbase::Value(QString("Dino ")));
  EXPECT_EQ(values[1], xbase::Value(QString("DEF")));
  // One element more than the names asked for: the record number closes the array.
  EXPECT_EQ(values[2], xbase::Value(2));
}

}  // namespace
