/*
 * Checks how a user and his group links are saved, with UserWriter working on table files. The
 * writer edits the record on which usersTable stands, so a test of a change first moves there and
 * then calls write. Results are read back through fresh table objects, dbfread rows or raw bytes,
 * so that only what reached the files counts. Tests of a retry keep one writer over several calls,
 * because it remembers the record it appended; the others go through save, which starts a new
 * writer each time. Further table objects on the same files play the other station.
 */
#include "users/user_save.h"
#include "users/link_difference.h"
#include "users_fixture.h"

#include "data/dbutenti.h"
#include "platform/xbase/damage_mark.h"
#include "support/index_damage.h"
#include "support/other_station.h"

#include <QDir>

namespace {

using users::UserCopy;
using users::UserWrite;

class UserSaveTest : public userstest::UsersTest {
 protected:
  // The rows are stored before the window's tables are opened. The order matters: SUP, ROS and VER
  // become records 1, 2 and 3, and the test with the damaged index goes to ROS by number.
  void SetUp() override {
    UsersTest::SetUp();
    addUser("SUP", "Amministratore");
    addUser("ROS", "Rossi");
    addUser("VER", "Verdi");
    addLink("ROS", "G1");
    addLink("ROS", "G2");
    addLink("ROS", "G3");
    addLink("VER", "G1");
    openWindowTables();
  }
  // Also called again in the middle of a test, to open the tables over an index that has been
  // damaged since. Each new object is opened before the assignment destroys the one it replaces.
  void openWindowTables() {
    usersTable = data::TableClass::make<data::DBUTENTI>();
    usersTable->setConcurrencyControl(xbase::ConcurrencyControl::None);
    links = data::TableClass::make<data::DBUTENTIGR>();
    ASSERT_TRUE(usersTable->USED() && links->USED());
  }
  // The writer lives for this one call, so neither an appended record nor a permission to
  // overwrite carries over to the next. For "EDIT" the caller must have selected the record first.
  UserWrite save(const QString& logon, const QString& mode, const UserCopy& copy) {
    users::UserWriter writer(*usersTable, *links, logon);
    return writer.write(mode, copy);
  }
  // Fails on a code that is not found as well as on a seek that breaks down, but the assertion
  // ends only this helper.
  void select(const QString& code) { ASSERT_TRUE(usersTable->seek(xbase::Value(code)).value()); }
  // A fresh object on the user's record.
  std::unique_ptr<data::DBUTENTI> userRecord(const QString& code) {
    auto table = data::TableClass::make<data::DBUTENTI>();
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(table->seek(xbase::Value(code)).value()) << code.toStdString();
    return table;
  }
  // Rows come in file order without the deleted ones, so the lists expected below also show which
  // links kept their place and which were appended.
  QStringList linkRows() { return dbfreadRows("Utentigr.dbf", {"UTENTE", "GRUPPO"}); }

  std::unique_ptr<data::DBUTENTI> usersTable;
  std::unique_ptr<data::DBUTENTIGR> links;
};

TEST_F(UserSaveTest, NewUserIsStoredWithAHashThatTheLogonAccepts) {
  // No hash text holds a '-': the password cannot turn up in it by chance.
  EXPECT_EQ(save("SUP", "NEW", {"AB", "Bianchi", "x-y", QStringList{"G2"}}), UserWrite::Written);
  const auto record = userRecord("AB ");
  EXPECT_EQ(record->FIELDGET(u"UTENTE").toString().trimmed(), "Bianchi");
  EXPECT_FALSE(record->FIELDGET(u"PASSWORD").toString().contains("x-y"));
  EXPECT_FALSE(fileBytes("UTENTI.dbf").contains("x-y"));
  EXPECT_TRUE(data::verifyUserPassword(*record, "x-y"));
  // A trailing blank makes no difference to the password, but upper and lower case do.
  EXPECT_TRUE(data::verifyUserPassword(*record, "x-y "));
  EXPECT_FALSE(data::verifyUserPassword(*record, "X-Y"));
  EXPECT_TRUE(linkRows().contains("AB|G2"));
  EXPECT_EQ(dbfreadRows("UTENTI.dbf", {"CODICE"}), (QStringList{"SUP", "ROS", "VER", "AB"}));
}

TEST_F(UserSaveTest, AnEmptyPasswordKeepsTheStoredOne) {
  select("ROS");
  ASSERT_EQ(save("SUP", "EDIT", {"ROS", "Rossi", "segreto", std::nullopt}), UserWrite::Written);
  // Taken after the first save has stored "segreto", so the comparison covers the second save
  // alone: with an empty password and the same name, not one byte may change.
  const QByteArray before = fileBytes("UTENTI.dbf");
  select("ROS");
  EXPECT_EQ(save("SUP", "EDIT", {"ROS", "Rossi", "", std::nullopt}), UserWrite::Written);
  EXPECT_EQ(fileBytes("UTENTI.dbf"), before);
  EXPECT_TRUE(data::verifyUserPassword(*userRecord("ROS"), "segreto"));
}

TEST_F(UserSaveTest, RightsAreCheckedOnTheLockedRecord) {
  const QByteArray usersBefore = fileBytes("UTENTI.dbf");
  const QByteArray linksBefore = fileBytes("Utentigr.dbf");

  // Only the administrator creates users.
  EXPECT_EQ(save("ROS", "NEW", {"NEW", "Nuovo", "pw", QStringList{}}), UserWrite::NotAllowed);
  // Nobody else writes another user's record.
  select("VER");
  EXPECT_EQ(save("ROS", "EDIT", {"VER", "Verdi", "pw", std::nullopt}), UserWrite::NotAllowed);
  // A copy that does not belong to the selected record is refused.
  select("VER");
  // ROS may write his own user, and the copy says ROS, but the table stands on VER. The record
  // under the cursor decides, not the code in the copy.
  EXPECT_EQ(save("ROS", "EDIT", {"ROS", "Rossi", "pw", std::nullopt}), UserWrite::NotAllowed);
  EXPECT_EQ(fileBytes("UTENTI.dbf"), usersBefore);
  EXPECT_EQ(fileBytes("Utentigr.dbf"), linksBefore);

  // The own record: only the password; name and links of the copy are ignored.
  select("ROS");
  // The save counts as written although most of the copy is dropped: the name stays Rossi, and the
  // empty list of groups does not remove the three links.
  EXPECT_EQ(save("ROS", "EDIT", {"ROS", "Altro nome", "mio", QStringList{}}), UserWrite::Written);
  const auto own = userRecord("ROS");
  EXPECT_EQ(own->FIELDGET(u"UTENTE").toString().trimmed(), "Rossi");
  EXPECT_TRUE(data::verifyUserPassword(*own, "mio"));
  EXPECT_EQ(fileBytes("Utentigr.dbf"), linksBefore);
}

TEST_F(UserSaveTest, LinksChangeByDifferenceOnly) {
  select("ROS");
  // ROS has G1, G2 and G3. G1 and G3 are deleted, G4 is appended at the end, and G2 is left alone,
  // which is why it still stands before VER's link.
  EXPECT_EQ(save("SUP", "EDIT", {"ROS", "Rossi", "", QStringList{"G2", "G4"}}), UserWrite::Written);
  EXPECT_EQ(linkRows(), (QStringList{"ROS|G2", "VER|G1", "ROS|G4"}));
}

TEST_F(UserSaveTest, LinkDifferenceReportsItsChanges) {
  // G3 is asked for twice but is already there, so it is neither appended nor counted again. The
  // codes reported are padded to the three characters of the field.
  const auto changes = users::applyLinkDifference(*links, users::userGroupLinks(), "ROS", {"G3", "G5", "G3"});
  ASSERT_TRUE(changes.ok());
  EXPECT_EQ(changes.value().deleted, (QStringList{"G1 ", "G2 "}));
  EXPECT_EQ(changes.value().appended, (QStringList{"G5 "}));
  const auto items = users::linkedItems(*links, users::userGroupLinks(), "ROS");
  ASSERT_TRUE(items.ok());
  EXPECT_EQ(items.value(), (QStringList{"G3 ", "G5 "}));
  // From the group's side (order INDEX1): the same function.
  ASSERT_TRUE(links->setOrder(2).ok());
  // Here the group is fixed and the users are the items: VER's link to G1 is deleted and one for
  // ROS is appended. It comes last in the file, so the row deleted earlier for the same pair was
  // not revived.
  ASSERT_TRUE(users::applyLinkDifference(*links, users::groupUserLinks(), "G1", {"ROS"}).ok());
  EXPECT_EQ(linkRows(), (QStringList{"ROS|G3", "ROS|G5", "ROS|G1"}));
}

TEST_F(UserSaveTest, ARecordLockedElsewhereIsRetriedAsAWhole) {
  auto other = data::TableClass::make<data::DBUTENTI>();
  ASSERT_TRUE(other->seek(xbase::Value("ROS")).value());
  ASSERT_TRUE(other->lockRecord(other->recNo()).ok());
  select("ROS");
  users::UserWriter writer(*usersTable, *links, "SUP");
  const UserCopy copy{"ROS", "Rossi Mario", "", QStringList{"G1"}};
  // The lock is on the user's record only, yet nothing of the copy may be stored. The same writer
  // then repeats the whole save once the lock is gone, dropping G2 and G3.
  EXPECT_EQ(writer.write("EDIT", copy), UserWrite::Busy);
  EXPECT_EQ(userRecord("ROS")->FIELDGET(u"UTENTE").toString().trimmed(), "Rossi");
  ASSERT_TRUE(other->unlockAll().ok());
  EXPECT_EQ(writer.write("EDIT", copy), UserWrite::Written);
  EXPECT_EQ(userRecord("ROS")->FIELDGET(u"UTENTE").toString().trimmed(), "Rossi Mario");
  EXPECT_EQ(linkRows(), (QStringList{"ROS|G1", "VER|G1"}));
}

TEST_F(UserSaveTest, ANewUserRetriedAfterAFailedLinkWriteIsOneRecord) {
  // Links locked by another station: the new record is written, the links not.
  auto otherLinks = data::TableClass::make<data::DBUTENTIGR>();
  ASSERT_TRUE(otherLinks->lockFile().ok());
  users::UserWriter writer(*usersTable, *links, "SUP");
  const UserCopy copy{"NEW", "Nuovo", "pw", QStringList{"G9"}};
  EXPECT_EQ(writer.write("NEW", copy), UserWrite::Busy);
  // A number other than zero means that the user's record is already in the table, although the
  // save as a whole answered Busy.
  EXPECT_NE(writer.newRecord(), 0u);
  ASSERT_TRUE(otherLinks->unlockAll().ok());
  // The second call must go on with that record. A writer that had forgotten it would meet its own
  // NEW in the table or add another.
  EXPECT_EQ(writer.write("NEW", copy), UserWrite::Written);
  EXPECT_EQ(dbfreadRows("UTENTI.dbf", {"CODICE"}), (QStringList{"SUP", "ROS", "VER", "NEW"}));
  EXPECT_TRUE(linkRows().contains("NEW|G9"));
}

TEST_F(UserSaveTest, AnAppendLockedElsewhereWritesNothingAndAbandonLeavesNoRecord) {
  auto other = data::TableClass::make<data::DBUTENTI>();
  // A lock on the file stops the append itself, unlike a lock on the links, so there is no new
  // record (0) and abandonNew has nothing to take away.
  ASSERT_TRUE(other->lockFile().ok());
  users::UserWriter writer(*usersTable, *links, "SUP");
  EXPECT_EQ(writer.write("NEW", {"NEW", "Nuovo", "pw", QStringList{}}), UserWrite::Busy);
  EXPECT_EQ(writer.newRecord(), 0u);
  writer.abandonNew();
  ASSERT_TRUE(other->unlockAll().ok());
  EXPECT_EQ(dbfreadRows("UTENTI.dbf", {"CODICE"}), (QStringList{"SUP", "ROS", "VER"}));
}

TEST_F(UserSaveTest, ACodeTakenMeanwhileRemovesTheOwnRecord) {
  // Another station stored the same code after this one's check passed.
  addUser("NEW", "Primo");
  // Only the other station's Primo may be left under this code: the row with Secondo disappears,
  // and its link to G1 is not stored.
  EXPECT_EQ(save("SUP", "NEW", {"NEW", "Secondo", "pw", QStringList{"G1"}}), UserWrite::CodeTaken);
  EXPECT_EQ(dbfreadRows("UTENTI.dbf", {"CODICE", "UTENTE"}),
            (QStringList{"SUP|Amministratore", "ROS|Rossi", "VER|Verdi", "NEW|Primo"}));
  EXPECT_FALSE(linkRows().contains("NEW|G1"));
}

// The users' index cannot be read (its list of orders, or the root of the
// order by code, damaged): a new user and a change are refused before any
// byte of them reaches the table, the failure naming the table, the index
// and the rebuild, so that no user stands without his key.
TEST_F(UserSaveTest, AnIndexThatCannotBeReadRefusesTheSaveNamingIt) {
  // QDir compares name filters without regard to case by default, so this yields the file name as
  // it is spelled on the disc, which the message checked below has to contain.
  const QString index = folder() + QDir(folder()).entryList({"utenti.cdx"}, QDir::Files).value(0);
  const QByteArray sound = testsupport::readFile(index);
  const QStringList before = dbfreadRows("UTENTI.dbf", {"CODICE", "UTENTE"});
  for (const bool orderList : {true, false}) {
    SCOPED_TRACE(orderList ? "the list of orders" : "the root of the order by code");
    ASSERT_TRUE(testsupport::damageIndexPage(
        index, orderList ? testsupport::IndexPage::OrderList : testsupport::IndexPage::FirstOrderRoot));
    // Opened again after the damage, so that the tables meet the index in its damaged state.
    openWindowTables();
    for (const char* mode : {"NEW", "EDIT"}) {
      SCOPED_TRACE(mode);
      // By record number, because a seek would need the very index that is damaged.
      ASSERT_TRUE(usersTable->goTo(2).ok());  // ROS
      users::UserWriter writer(*usersTable, *links, "SUP");
      EXPECT_EQ(
          writer.write(mode, {mode == QLatin1String("NEW") ? "NEW" : "ROS", "Nuovo", "pw", QStringList{}}),
          UserWrite::NotWritten);
      EXPECT_TRUE(writer.failure().text().startsWith("Errore di scrittura: " + folder() +
                                                     "UTENTI.dbf\nL'indice " + index + " è danneggiato"))
          << writer.failure().text().toStdString();
      EXPECT_TRUE(writer.failure().text().contains("«Ricostruzione Indici»"));
      // Nothing was appended, and giving up the new record still has to succeed, for "EDIT" as
      // well as for "NEW".
      EXPECT_TRUE(writer.abandonNew());
    }
    EXPECT_EQ(dbfreadRows("UTENTI.dbf", {"CODICE", "UTENTE"}), before);
    // The users table is closed before the sound bytes go back under it, and the damage mark is
    // removed too, so the second round starts from an index with neither fault nor mark.
    usersTable.reset();
    ASSERT_TRUE(testsupport::writeFile(index, sound));
    ASSERT_TRUE(xbase::damage::unmark(index).ok());
  }
}

}  // namespace

// Another station changed the user's password (ROS logged on and set his
// own) after the administrator's window read the record. The rename waits
// for the administrator's word (Changed, nothing written) and then writes
// the name alone: the password ROS stored stays. A user deleted meanwhile
// takes nothing.
TEST_F(UserSaveTest, AnEditOverAUserAnotherStationChangedOrDeletedAsksFirstAndKeepsItsPassword) {
  select("ROS");
  users::UserWriter writer(*usersTable, *links, "SUP");
  // The writer receives the record as it was read before the other station's change; this is what
  // lets it tell that the record has changed since.
  writer.readAs(data::RecordAsRead(*usersTable));
  const std::uint32_t record = usersTable->recNo();
  ASSERT_TRUE(testsupport::changedByAnotherStation(folder() + "UTENTI.dbf", record, [](xbase::DataServer& other) {
    return data::storeUserPassword(other, "nuova-ros");
  }));
  // Taken after the other station's write, so any difference would come from this writer.
  const QByteArray before = fileBytes("UTENTI.dbf");
  const UserCopy renamed{"ROS", "Rossi Mario", "", std::nullopt};
  ASSERT_EQ(writer.write("EDIT", renamed), UserWrite::Changed);
  EXPECT_EQ(fileBytes("UTENTI.dbf"), before);
  // Stands for the administrator's consent. The same copy then goes through, and its empty
  // password leaves "nuova-ros" in place.
  writer.overwrite();
  ASSERT_EQ(writer.write("EDIT", renamed), UserWrite::Written);
  const auto stored = userRecord("ROS");
  EXPECT_EQ(stored->FIELDGET(u"UTENTE").toString().trimmed(), "Rossi Mario");
  EXPECT_TRUE(data::verifyUserPassword(*stored, "nuova-ros"));

  select("VER");
  users::UserWriter second(*usersTable, *links, "SUP");
  second.readAs(data::RecordAsRead(*usersTable));
  ASSERT_TRUE(testsupport::deletedByAnotherStation(folder() + "UTENTI.dbf", usersTable->recNo()));
  const QByteArray beforeDelete = fileBytes("UTENTI.dbf");
  EXPECT_EQ(second.write("EDIT", {"VER", "Verdi Luigi", "", std::nullopt}), UserWrite::Deleted);
  EXPECT_EQ(fileBytes("UTENTI.dbf"), beforeDelete);
}
