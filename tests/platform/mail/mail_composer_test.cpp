/*
 * Checks how a mail is turned into arguments for an external mail program, and how its attachments
 * are first copied into folders under a store. The argument tests need no files; the others use a
 * stub program that records what it was started with. Staged copies are tracked for the whole
 * process, so the fixture clears them after each test. One test forks child processes to show
 * whose copies are cleaned up and when.
 */
#include "platform/mail/mail_composer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(MailArguments, TheMessageBecomesOneArgumentPerItemInOrder) {
  const mail::Message message{"Documento OrlixDoc",
                              "OrlixDoc",
                              {"/tmp/a b.zip", "/tmp/$x;rm -rf.pdf"},
                              {"anna@example.com", "Bob <bob@example.com>"}};
  // Blanks, `$` and `;` in a path stay as they are: each item is an argument of its own, so no
  // quoting is added.
  EXPECT_EQ(mail::composeArguments(message),
            (QStringList{"--utf8", "--subject", "Documento OrlixDoc", "--body", "OrlixDoc", "--attach",
                         "/tmp/a b.zip", "--attach", "/tmp/$x;rm -rf.pdf", "anna@example.com",
                         "Bob <bob@example.com>"}));
  // An empty message still passes both options, each with an empty value.
  EXPECT_EQ(mail::composeArguments({}), (QStringList{"--utf8", "--subject", "", "--body", ""}));
  // A subject or body that looks like an option stays the option's value.
  EXPECT_EQ(mail::composeArguments({"--attach", "-x", {}, {}}),
            (QStringList{"--utf8", "--subject", "--attach", "--body", "-x"}));
}

// Recipients come last and have no option in front of them, so one that begins with a dash would
// be read as an option. One such recipient refuses the whole mail, even beside a good one.
TEST(MailArguments, ARecipientThatWouldBeAnOptionRefusesTheMail) {
  EXPECT_FALSE(mail::composeArguments({"s", "t", {}, {"a@example.com", "--attach=/etc/passwd"}}));
  EXPECT_FALSE(mail::composeArguments({"s", "t", {}, {"-x"}}));
}

class MailComposeTest : public ::testing::Test {
 protected:
  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
  QString attachment(const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    return path;
  }
  // One folder per staged mail; the list is empty while the store does not exist.
  QStringList mails() const { return QDir(store()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
  QString store() const { return folder.filePath(QStringLiteral("cache/OrlixDoc/mail")); }
  // Runs before the members are destroyed, so the copies go while `folder` is still there, and the
  // next test starts with none staged.
  void TearDown() override { mail::removeStagedMails(); }

  QTemporaryDir folder;
  // Must be declared after `folder`: members are initialised in order of declaration, and this one
  // needs the folder's path.
  testsupport::StubProgram stub{folder.path(), QStringLiteral("xdg-email")};
};

TEST_F(MailComposeTest, AttachmentsAreCopiedIntoAPrivateFolderAndHandedOverByPath) {
  const QString zip = attachment("Document.ZIP", "zip bytes");
  const QString odd = attachment("a b $c;d.pdf", "pdf bytes");
  const mail::Message message{"Documento OrlixDoc", "OrlixDoc", {zip, odd}, {}};
  EXPECT_EQ(mail::compose(message, stub.path(), store()), mail::ComposeResult::HandedOver);

  ASSERT_EQ(stub.runs().size(), 1);
  const QStringList arguments = stub.runs().first();
  // Five arguments for the character set, subject and body, then two for each of the two
  // attachments; the copies' paths are therefore at 6 and 8.
  ASSERT_EQ(arguments.size(), 9);
  EXPECT_EQ(arguments.mid(0, 5),
            (QStringList{"--utf8", "--subject", "Documento OrlixDoc", "--body", "OrlixDoc"}));
  EXPECT_EQ(arguments[5], "--attach");
  EXPECT_EQ(arguments[7], "--attach");
  const QFileInfo copy(arguments[6]), oddCopy(arguments[8]);
  EXPECT_EQ(copy.fileName(), "Document.ZIP");
  EXPECT_EQ(oddCopy.fileName(), "a b $c;d.pdf");
  // Both copies of one mail share a folder, since their names differ.
  EXPECT_EQ(copy.absolutePath(), oddCopy.absolutePath());
  EXPECT_TRUE(copy.absolutePath().startsWith(store()));
  // The mask 0x0077 covers the group and other permission bits, all of which must be off.
  EXPECT_EQ(QFileInfo(copy.absolutePath()).permissions() & 0x0077, 0) << "only the owner reaches the copies";

  // The caller rewrites its archive for the next mail; the mail program still finds the first one.
  ASSERT_TRUE(testsupport::writeFile(zip, "the next mail's archive"));
  EXPECT_EQ(testsupport::readFile(copy.absoluteFilePath()), "zip bytes");
  EXPECT_EQ(testsupport::readFile(oddCopy.absoluteFilePath()), "pdf bytes");
}

// The recipient sees the file name, so a clash is settled by the folder: the paths differ while
// both copies are still called p.pdf.
TEST_F(MailComposeTest, TwoAttachmentsOfOneNameBothKeepIt) {
  ASSERT_TRUE(QDir().mkpath(folder.filePath("other")));
  const QString one = attachment("p.pdf", "one"), two = attachment("other/p.pdf", "two");
  const std::optional<QStringList> copies = mail::stageAttachments({one, two}, store());
  ASSERT_TRUE(copies);
  ASSERT_EQ(copies->size(), 2);
  EXPECT_NE((*copies)[0], (*copies)[1]);
  EXPECT_EQ(QFileInfo((*copies)[1]).fileName(), "p.pdf");
  EXPECT_EQ(testsupport::readFile((*copies)[0]), "one");
  EXPECT_EQ(testsupport::readFile((*copies)[1]), "two");
}

TEST_F(MailComposeTest, ACrashedRunsMailsGoTheRunningOnesStayAndAFailedCopyKeepsNothing) {
  const QString file = attachment("a.pdf", "a");
  // Another program stages a mail in a child process: it keeps running or
  // dies without cleaning up. The child says when its mail is staged.
  struct Child {
    pid_t pid = -1;
    // Kills and reaps the child even when an assertion leaves the test early; otherwise a paused
    // child would stay behind.
    ~Child() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  };
  // Forks a child that stages one mail and reports through the pipe. The parent waits for that
  // byte, so the copies exist before the test goes on.
  const auto stageInChild = [&](bool stayAlive, Child& child) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    child.pid = fork();
    if (child.pid == 0) {
      const char staged = mail::stageAttachments({file}, store()) ? 'y' : 'n';
      (void)::write(ready[1], &staged, 1);
      if (stayAlive) ::pause();
      _exit(0);  // no clean-up: as a crash
    }
    char staged = 'n';
    (void)::read(ready[0], &staged, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(staged, 'y');
  };
  Child running, crashed;
  stageInChild(true, running);
  stageInChild(false, crashed);
  // Reaping the child makes sure that it has really ended before its mail is expected to count as
  // stale.
  ASSERT_EQ(waitpid(crashed.pid, nullptr, 0), crashed.pid);
  // The number is free for reuse once reaped; the destructor must not signal it.
  crashed.pid = -1;
  ASSERT_EQ(mails().size(), 2);
  // A folder we never marked is not known to be ours.
  ASSERT_TRUE(QDir().mkpath(store() + "/mail-notours"));

  ASSERT_TRUE(mail::stageAttachments({file}, store()));
  ASSERT_TRUE(mail::stageAttachments({file}, store()));
  // Staging also sweeps: 2 + 1 unmarked + 2 new would be 5, but the crashed run's folder has gone.
  EXPECT_EQ(mails().size(), 4) << mails().join(' ').toStdString();  // ours two, the running one's, not ours
  EXPECT_EQ(mail::stagedMailFolders().size(), 2);

  // The first file could be copied and the second does not exist: the mail fails as a whole and
  // its folder is removed, so the count stays at 4.
  EXPECT_FALSE(mail::stageAttachments({file, folder.filePath("gone.pdf")}, store()));
  EXPECT_EQ(mails().size(), 4);

  // Our program ends: its mails go; the running program's stays until it ends too.
  mail::removeStagedMails();
  // Left are the running child's folder and the unmarked one.
  EXPECT_EQ(mails().size(), 2);
  kill(running.pid, SIGKILL);
  ASSERT_EQ(waitpid(running.pid, nullptr, 0), running.pid);
  running.pid = -1;
  mail::sweepStaleMails(store());
  // With its owner dead the last staged mail is swept too; the unmarked folder stays for good.
  EXPECT_EQ(mails(), QStringList{"mail-notours"});
}

TEST_F(MailComposeTest, TheResultSaysWhetherTheMailWasHandedOver) {
  const mail::Message message{"s", "t", {attachment("a.pdf", "a")}, {}};
  // The program starts but reports failure by its exit code, which is told apart from a program
  // that cannot be started.
  stub.setExitCode(4);
  EXPECT_EQ(mail::compose(message, stub.path(), store()), mail::ComposeResult::NotSent);
  EXPECT_EQ(mail::compose(message, folder.filePath("no-such-program"), store()),
            mail::ComposeResult::Unavailable);
  EXPECT_EQ(mail::compose({"s", "t", {}, {"-x"}}, stub.path(), store()), mail::ComposeResult::Refused);
  EXPECT_EQ(mail::compose({"s", "t", {folder.filePath("gone.pdf")}, {}}, stub.path(), store()),
            mail::ComposeResult::NotStaged);
  // Just the first call reached the stub: the refused mail and the one with a missing attachment
  // stopped before the program was started.
  EXPECT_EQ(stub.runs().size(), 1);
  // The mail program never had those copies: none is kept.
  EXPECT_TRUE(mails().isEmpty()) << mails().join(' ').toStdString();
}

}  // namespace
