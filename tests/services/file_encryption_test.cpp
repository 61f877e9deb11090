/*
 * Encrypts a small file with a password, decrypts it and compares the bytes, then provokes
 * failures in opening files. The recording sink collects the boxes, status texts and busy marks of
 * each test. The functions answer with a bool and put the reason for a failure in a box.
 */
#include "services/file_encryption.h"

#include "platform/messages/message_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

using messages::BoxKind;
using Box = messages::RecordingMessageSink::Box;
using testsupport::readFile;
using testsupport::writeFile;

class FileEncryptionTest : public ::testing::Test {
 protected:
  QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  QTemporaryDir dir;
  messages::RecordingMessageSink sink;
  // Declared after the sink it points to, so it is destroyed first.
  messages::ScopedMessageSink registered{&sink};
};

TEST_F(FileEncryptionTest, RoundTripShowsStepsAndNoBox) {
  ASSERT_TRUE(writeFile(file("page.jpg"), QByteArray(999, 'p')));
  EXPECT_TRUE(ENCRYPTFILE(file("page.jpg"), file("00000001.jpg"), "segreto"));
  EXPECT_TRUE(DECRYPTFILE(file("00000001.jpg"), file("copy.jpg"), "segreto"));
  EXPECT_EQ(readFile(file("copy.jpg")), QByteArray(999, 'p'));
  EXPECT_TRUE(sink.boxes.isEmpty());
  EXPECT_EQ(sink.statusTexts.last(), QStringLiteral("Decrypting a file "));
  EXPECT_EQ(sink.busyDepth, 0);
}

TEST_F(FileEncryptionTest, FailuresShowTheErrorBoxAndAnswerFalse) {
  ASSERT_TRUE(writeFile(file("page.jpg"), QByteArray(1000, 'p')));
  ASSERT_TRUE(ENCRYPTFILE(file("page.jpg"), file("crypted"), "segreto"));
  // Source and destination are the same file: the call has to fail before it empties the page,
  // which the next line checks.
  EXPECT_FALSE(ENCRYPTFILE(file("page.jpg"), file("page.jpg"), "segreto"));
  EXPECT_EQ(readFile(file("page.jpg")), QByteArray(1000, 'p'));
  EXPECT_FALSE(DECRYPTFILE(file("missing"), file("out"), "segreto"));
  ASSERT_EQ(sink.boxes.size(), 2);
  EXPECT_EQ(sink.boxes[0],
            (Box{BoxKind::Plain, "Error", "Error opening destination ciphertext file\n" + file("page.jpg")}));
  EXPECT_EQ(sink.boxes[1],
            (Box{BoxKind::Plain, "Error", "Error opening source ciphertext file\n" + file("missing")}));
  EXPECT_FALSE(QFile::exists(file("out")));
  // Back to zero after failures too: each busy mark set was taken off.
  EXPECT_EQ(sink.busyDepth, 0);
}

}  // namespace
