/*
 * Sends mails through the desktop's xdg-email program, replaced here by a stub that records its
 * arguments and returns a chosen exit code. The tests cover the number of attachments and
 * recipients, a program that is absent or refuses, and the separate MAPI calls, where 0 means
 * success.
 */
#include "services/mapi_mail.h"

#include "platform/messages/message_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A stub xdg-email first (and alone) on PATH; the attachments' copies go to
// the test's own cache folder.
class SendMailMapiTest : public ::testing::Test {
 protected:
  // Called before and after each test, so no session passes from one to the next.
  void SetUp() override { MAPIEXIT_(); }
  void TearDown() override { MAPIEXIT_(); }

  QStringList files(int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
      paths << folder.filePath(QStringLiteral("page%1.jpg").arg(i));
      EXPECT_TRUE(testsupport::writeFile(paths.last(), QByteArray::number(i)));
    }
    return paths;
  }

  // The folders come first because the stub and both environment settings use their paths;
  // destruction runs in reverse order.
  QTemporaryDir folder, bin, empty;
  testsupport::StubProgram stub{bin.path(), QStringLiteral("xdg-email")};
  testsupport::ScopedEnvironment path{"PATH", bin.path().toLocal8Bit()};
  testsupport::ScopedEnvironment cache{"XDG_CACHE_HOME", folder.filePath("cache").toLocal8Bit()};
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink{&sink};
};

TEST_F(SendMailMapiTest, AHundredAttachmentsAreHandedOver) {
  EXPECT_TRUE(SENDMAILMAPI("Documento OrlixDoc", "OrlixDoc", files(100)));
  ASSERT_EQ(stub.runs().size(), 1);
  // A hundred is the most that is accepted, as the next test has 101 refused.
  EXPECT_EQ(stub.runs().first().count("--attach"), 100);
  EXPECT_TRUE(stub.runs().first().last().endsWith("page99.jpg"));
  EXPECT_TRUE(sink.boxes.isEmpty());
}

TEST_F(SendMailMapiTest, WhatCannotBeSentIsRefusedWithoutRunningTheProgramOrABox) {
  EXPECT_FALSE(SENDMAILMAPI("s", "t", files(101)));
  QStringList recipients;
  for (int i = 0; i < 101; ++i) recipients << QStringLiteral("user%1@example.com").arg(i);
  EXPECT_FALSE(SENDMAILMAPI("s", "t", {}, recipients));
  // An address beginning with a dash would reach the program as an option, here one that attaches
  // a file.
  EXPECT_FALSE(SENDMAILMAPI("s", "t", files(1), {"--attach=/etc/shadow"}));
  EXPECT_TRUE(stub.runs().isEmpty());

  // With no program on the PATH the mail fails without a box; the caption "Email" box below
  // belongs to a program that ran and refused.
  testsupport::ScopedEnvironment nowhere{"PATH", empty.path().toLocal8Bit()};
  EXPECT_FALSE(SENDMAILMAPI("s", "t", files(1)));
  EXPECT_EQ(MAPILOGON(), 1);
  EXPECT_TRUE(stub.runs().isEmpty());
  EXPECT_TRUE(sink.boxes.isEmpty());
}

TEST_F(SendMailMapiTest, AMailTheProgramRefusesIsReported) {
  stub.setExitCode(4);
  EXPECT_FALSE(SENDMAILMAPI("Documento OrlixDoc", "OrlixDoc", files(1)));
  EXPECT_EQ(stub.runs().size(), 1);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes.first().caption, "Email");
  EXPECT_EQ(sink.boxes.first().text, "Email non inviata!");
}

TEST_F(SendMailMapiTest, TheMailProgramIsSoughtAgainWhileMissing) {
  {
    testsupport::ScopedEnvironment nowhere{"PATH", empty.path().toLocal8Bit()};
    EXPECT_FALSE(MAPIINIT_());
  }
  // The failed search is not remembered, so the program is found once PATH names its folder again.
  EXPECT_TRUE(MAPIINIT_());
  EXPECT_EQ(MAPILOGON(), 0);
  EXPECT_EQ(MAPISENDMAIL({"s", "t", {}, {"anna@example.com"}}), 0);
  EXPECT_EQ(MAPILOGOFF(), 0);
  ASSERT_EQ(stub.runs().size(), 1);
  EXPECT_EQ(stub.runs().first().last(), "anna@example.com");
}

}  // namespace
