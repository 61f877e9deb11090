/*
 * Exercises appending, viewing and deleting internal mail against a real POSTA.dbf table. Each
 * test starts with one open table handle, fills it through the append call, then applies a view,
 * which leaves a row selected on that handle. Deletion works on that selected row, so a view has
 * to be applied before each delete. Further handles on the same table check the result
 * independently or play a second user changing or locking it.
 */
#include "users/internal_mail.h"
#include "users_fixture.h"

#include "data/tableclass.h"

namespace {

class MailTest : public userstest::UsersTest {
 protected:
  void SetUp() override {
    UsersTest::SetUp();
    mail = data::TableClass::make<data::DBPOSTAINTERNA>();
    ASSERT_TRUE(mail->USED());
  }
  // Takes the sender first, while the record handed to appendMail has the recipient first. A
  // failed assertion here ends only this helper, not the calling test.
  void send(const QString& from, const QString& to, const QString& document, const QDateTime& when,
            const QString& message = QString()) {
    ASSERT_TRUE(users::appendMail(*mail, {to, from, document, when, message}).ok());
  }
  QStringList visible(QChar view, const QString& user) {
    EXPECT_TRUE(users::applyMailView(*mail, view, user).ok());
    // The walk below moves the record pointer, so the selected row is remembered to mark it with
    // "*" and to return to it afterwards.
    const std::uint32_t selected = mail->recNo();
    QStringList rows;
    EXPECT_TRUE(mail->goTop().ok());
    for (; !mail->eof(); (void)mail->skip(1))
      rows << mail->FIELDGET(u"DOCUMENTO").toString().trimmed() + (mail->recNo() == selected ? "*" : "");
    (void)mail->goTo(selected);
    return rows;
  }
  // The grant the permission check reads: a seek of user + document in order posta.
  bool granted(const QString& user, const QString& document) {
    // A handle of its own keeps the seek from moving the row selected in mail. The document is
    // padded to ten characters: "VER" and "A" give "VERA" followed by nine spaces.
    auto lookup = data::TableClass::make<data::DBPOSTAINTERNA>();
    return lookup->seek(xbase::Value(user + document.leftJustified(10))).value();
  }

  std::unique_ptr<data::DBPOSTAINTERNA> mail;
  const QDateTime monday{QDate(2026, 3, 2), QTime(9, 5, 7)};
};

TEST_F(MailTest, AMailIsOneRowOfSixFields) {
  // 100 characters go in and 80 are expected back: an overlong message is cut, not refused.
  send("ROS", "VER", "0000000042", monday, QString(100, 'm'));
  EXPECT_EQ(dbfreadRows("POSTA.dbf", {"UTENTE", "MITTENTE", "DOCUMENTO", "DATAINVIO", "ORA", "MESSAGGIO"}),
            QStringList{"VER|ROS|0000000042|2026-03-02|09:05:07|" + QString(80, 'm')});
  send("ROS", "VER", "0000000043", monday);
  EXPECT_EQ(dbfreadRows("POSTA.dbf", {"DOCUMENTO", "MESSAGGIO"}).last(), "0000000043|");
}

TEST_F(MailTest, ViewsAreScopedToTheUserWithTheNewestSelected) {
  send("ROS", "VER", "A", monday);
  send("ROS", "VER", "B", monday.addSecs(60));
  send("VER", "ROS", "C", monday.addDays(-1));
  send("ROS", "ROS", "D", monday.addDays(1));
  EXPECT_EQ(visible(users::kReceived, "VER"), (QStringList{"A", "B*"}));
  EXPECT_EQ(visible(users::kSent, "ROS"), (QStringList{"A", "B", "D*"}));
  // Sent to oneself: in both views.
  EXPECT_EQ(visible(users::kReceived, "ROS"), (QStringList{"C", "D*"}));
  EXPECT_EQ(visible(users::kSent, "BIA"), QStringList{});
  // With no row in the view, the handle is left at end of file.
  EXPECT_TRUE(mail->eof());
}

TEST_F(MailTest, DeleteTouchesOnlyTheUsersOwnRows) {
  send("ROS", "VER", "A", monday);
  ASSERT_TRUE(users::applyMailView(*mail, users::kReceived, "VER").ok());
  // Someone else's view of the same row: refused.
  EXPECT_EQ(users::deleteMail(*mail, users::kReceived, "ROS"), users::MailDelete::NotOwn);
  // VER received this mail but did not send it, so the sent view gives no right to delete it.
  EXPECT_EQ(users::deleteMail(*mail, users::kSent, "VER"), users::MailDelete::NotOwn);
  EXPECT_TRUE(granted("VER", "A"));
  EXPECT_EQ(users::deleteMail(*mail, users::kReceived, "VER"), users::MailDelete::Deleted);
  EXPECT_FALSE(granted("VER", "A"));
  ASSERT_TRUE(users::applyMailView(*mail, users::kReceived, "VER").ok());
  EXPECT_EQ(users::deleteMail(*mail, users::kReceived, "VER"), users::MailDelete::NoRow);
}

TEST_F(MailTest, TheGrantStandsWhileOneMailOfTheKeyIsLeft) {
  send("ROS", "VER", "A", monday);
  // Same recipient and document as the first mail, so two rows share one key and the seek still
  // succeeds after one is deleted.
  send("ROS", "VER", "A", monday.addSecs(1));
  ASSERT_TRUE(users::applyMailView(*mail, users::kSent, "ROS").ok());
  EXPECT_EQ(users::deleteMail(*mail, users::kSent, "ROS"), users::MailDelete::Deleted);
  EXPECT_TRUE(granted("VER", "A"));
  ASSERT_TRUE(users::applyMailView(*mail, users::kSent, "ROS").ok());
  EXPECT_EQ(users::deleteMail(*mail, users::kSent, "ROS"), users::MailDelete::Deleted);
  EXPECT_FALSE(granted("VER", "A"));
}

TEST_F(MailTest, ARowDeletedElsewhereMeanwhileIsNotDeletedAgain) {
  send("ROS", "VER", "A", monday);
  ASSERT_TRUE(users::applyMailView(*mail, users::kReceived, "VER").ok());
  auto other = data::TableClass::make<data::DBPOSTAINTERNA>();
  ASSERT_TRUE(other->delete_().ok());
  ASSERT_TRUE(other->commit().ok());
  // The handle still stands on the row it selected before the other one deleted it, so the
  // deletion must be noticed at this point.
  EXPECT_EQ(users::deleteMail(*mail, users::kReceived, "VER"), users::MailDelete::NoRow);
}

TEST_F(MailTest, ATableLockedElsewhereRefusesTheAppend) {
  auto other = data::TableClass::make<data::DBPOSTAINTERNA>();
  ASSERT_TRUE(other->lockFile().ok());
  EXPECT_FALSE(users::appendMail(*mail, {"VER", "ROS", "A", monday, ""}).ok());
  ASSERT_TRUE(other->unlockAll().ok());
  // The refused append must leave no partial row behind.
  EXPECT_TRUE(dbfreadRows("POSTA.dbf", {"UTENTE"}).isEmpty());
}

}  // namespace
