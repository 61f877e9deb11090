/*
 * Saves an edited or new user group through GroupWriter and reads the files back with outside
 * readers, dbfread and an index dump, so that the program's own table code is not its own witness.
 * The fixture's four table objects are handed to the writer; an edit goes to the record its groups
 * table stands on, so select() has to come before it. The results cover the write itself, refusals
 * by logon or group, locks held by others, and a record changed or deleted since it was read.
 */
#include "users/group_save.h"
#include "support/other_station.h"
#include "users_fixture.h"

#include <QDir>

namespace {

using users::GroupCopy;
using users::GroupWrite;

// Two groups with subjects, categories and members; the window's four
// table objects over them.
class GroupSaveTest : public userstest::UsersTest {
 protected:
  void SetUp() override {
    UsersTest::SetUp();
    createIndexedTable("DBGRSOGG");
    createIndexedTable("DBGRCATEG");
    addUser("SUP", "Amministratore");
    addUser("ROS", "Rossi");
    addUser("VER", "Verdi");
    addGroup("G1", "Contabilita");
    addGroup("G2", "Legale");
    addLink("ROS", "G1");
    addLink("VER", "G1");
    addLink("VER", "G2");
    for (const auto& [group, subject] : {std::pair{"G1", "S1"}, {"G1", "S2"}, {"G2", "S1"}})
      addRow("DBGRSOGG", {{"GRUPPO", xbase::Value(group)}, {"SOGGETTO", xbase::Value(subject)}});
    for (const auto& [group, category] : {std::pair{"G1", "AAA"}, {"G1", "AAABBB"}, {"G2", "AAA"}})
      addRow("DBGRCATEG", {{"GRUPPO", xbase::Value(group)}, {"CATEGORIA", xbase::Value(category)}});
    groups = data::TableClass::make<data::DBGRUPPIUTENTI>();
    groups->setConcurrencyControl(xbase::ConcurrencyControl::None);
    subjects = data::TableClass::make<data::DBGRSOGG>();
    categories = data::TableClass::make<data::DBGRCATEG>();
    members = data::TableClass::make<data::DBUTENTIGR>();
    ASSERT_TRUE(groups->USED() && subjects->USED() && categories->USED() && members->USED());
    ASSERT_TRUE(members->setOrder(2).ok());
  }

  // Uses a fresh writer for each save. Tests that retry after a lock or a change keep a writer of
  // their own, because the record as read and the number of the new record belong to it.
  GroupWrite save(const QString& logon, const QString& mode, const GroupCopy& copy) {
    users::GroupWriter writer(tables(), logon);
    return writer.write(mode, copy);
  }
  users::GroupTables tables() { return {*groups, *subjects, *categories, *members}; }
  void select(const QString& code) { ASSERT_TRUE(groups->seek(xbase::Value(code)).value()); }

  // The rows dbfread counts as deleted, as "a|b".
  QStringList deletedRows(const QString& name, const QStringList& fields) const {
    // t.deleted lists the rows that carry the deletion mark but are still in the file; rstrip()
    // takes off the padding of the fixed-width fields.
    const auto result = testsupport::runPython(
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp850')\n"
        "for r in t.deleted:\n"
        "    print('|'.join(str(r[f]).rstrip() for f in sys.argv[2].split(',')))\n",
        {folder() + name, fields.join(',')});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.out.split('\n', Qt::SkipEmptyParts);
  }
  // The keys and record numbers of an index tag as Perl XBase reads them.
  QStringList indexKeys(const QString& table, const QString& tag) const {
    // The name filter ignores case, so the index file is found whichever way the caller spelled
    // the table name.
    const QString bag =
        QDir(folder()).entryList({QFileInfo(table).baseName() + ".cdx"}, QDir::Files).value(0);
    const auto result = testsupport::runCommand("index_dump", {"--type", "char", folder() + bag, tag.toUpper()});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.out.split('\n', Qt::SkipEmptyParts);
  }
  // Equal bytes before and after prove that nothing was left written, not even a row that was
  // added and then marked deleted.
  QByteArray allFiles() const {
    QByteArray bytes;
    for (const char* name : {"GRUTENTI.dbf", "GRSOGG.dbf", "GRCATEG.dbf", "Utentigr.dbf", "UTENTI.dbf"})
      bytes += fileBytes(name);
    return bytes;
  }

  std::unique_ptr<data::DBGRUPPIUTENTI> groups;
  std::unique_ptr<data::DBGRSOGG> subjects;
  std::unique_ptr<data::DBGRCATEG> categories;
  std::unique_ptr<data::DBUTENTIGR> members;
};

TEST_F(GroupSaveTest, AnEditChangesEachLinkTableByDifferenceOnly) {
  select("G1");
  // Against the stored links this copy drops S1, keeps S2 and adds S3; drops AAA, keeps AAABBB and
  // adds BBBCCCDDD; drops ROS, keeps VER and adds SUP.
  const GroupCopy copy{"G1",         "Contabilita 2",         true,          false,
                       {"S2", "S3"}, {"AAABBB", "BBBCCCDDD"}, {"VER", "SUP"}};
  ASSERT_EQ(save("SUP", "EDIT", copy), GroupWrite::Written);

  EXPECT_EQ(dbfreadRows("GRUTENTI.dbf", {"CODICE", "DESCRIZ", "TUTTISOG", "TUTTICAT"}),
            (QStringList{"G1|Contabilita 2|True|False", "G2|Legale|None|None"}));
  // Rows that stay keep their place; removed ones are deleted, added ones appended.
  EXPECT_EQ(dbfreadRows("GRSOGG.dbf", {"GRUPPO", "SOGGETTO"}), (QStringList{"G1|S2", "G2|S1", "G1|S3"}));
  EXPECT_EQ(deletedRows("GRSOGG.dbf", {"GRUPPO", "SOGGETTO"}), (QStringList{"G1|S1"}));
  EXPECT_EQ(dbfreadRows("GRCATEG.dbf", {"GRUPPO", "CATEGORIA"}),
            (QStringList{"G1|AAABBB", "G2|AAA", "G1|BBBCCCDDD"}));
  EXPECT_EQ(deletedRows("GRCATEG.dbf", {"GRUPPO", "CATEGORIA"}), (QStringList{"G1|AAA"}));
  EXPECT_EQ(dbfreadRows("Utentigr.dbf", {"UTENTE", "GRUPPO"}), (QStringList{"VER|G1", "VER|G2", "SUP|G1"}));
  EXPECT_EQ(deletedRows("Utentigr.dbf", {"UTENTE", "GRUPPO"}), (QStringList{"ROS|G1"}));

  // The appended rows are in the orders the permission check seeks.
  EXPECT_TRUE(indexKeys("GRSOGG.dbf", "grsogg").contains("G1 S3 4"));
  // The 4 is the record number: a deleted row keeps its place in the file, so the addition follows
  // the three rows of SetUp().
  EXPECT_TRUE(indexKeys("GRCATEG.dbf", "GRCATEG").contains("G1 BBBCCCDDD 4"));
  EXPECT_TRUE(indexKeys("Utentigr.dbf", "INDEX1").contains("G1 SUP 4"));
  EXPECT_TRUE(indexKeys("Utentigr.dbf", "UTENTIGR").contains("SUPG1 4"));
}

TEST_F(GroupSaveTest, EmptiedListsRemoveEveryLinkOfTheGroupAndNoUser) {
  select("G1");
  ASSERT_EQ(save("SUP", "EDIT", {"G1", "Contabilita", false, false, {}, {}, {}}), GroupWrite::Written);
  EXPECT_EQ(dbfreadRows("GRSOGG.dbf", {"GRUPPO", "SOGGETTO"}), (QStringList{"G2|S1"}));
  EXPECT_EQ(dbfreadRows("GRCATEG.dbf", {"GRUPPO", "CATEGORIA"}), (QStringList{"G2|AAA"}));
  EXPECT_EQ(dbfreadRows("Utentigr.dbf", {"UTENTE", "GRUPPO"}), (QStringList{"VER|G2"}));
  EXPECT_EQ(dbfreadRows("UTENTI.dbf", {"CODICE"}), (QStringList{"SUP", "ROS", "VER"}));
}

TEST_F(GroupSaveTest, ANewGroupIsOneFilledRecordWithoutLinks) {
  const QByteArray linksBefore =
      fileBytes("GRSOGG.dbf") + fileBytes("GRCATEG.dbf") + fileBytes("Utentigr.dbf");
  // The lists of a new group are never written: they are empty on the window.
  ASSERT_EQ(save("SUP", "NEW", {"N1", "", false, true, {"S9"}, {}, {}}), GroupWrite::Written);
  EXPECT_EQ(dbfreadRows("GRUTENTI.dbf", {"CODICE", "DESCRIZ", "TUTTICAT"}),
            (QStringList{"G1|Contabilita|None", "G2|Legale|None", "N1||True"}));
  EXPECT_EQ(fileBytes("GRSOGG.dbf") + fileBytes("GRCATEG.dbf") + fileBytes("Utentigr.dbf"), linksBefore);
  EXPECT_TRUE(indexKeys("GRUTENTI.dbf", "GRUtenti").contains("N1 3"));
}

TEST_F(GroupSaveTest, ACodeStoredMeanwhileByAnotherStationRemovesOurRecord) {
  // Already stored when write() runs, this record plays the one another station saved after the
  // window had checked the code. dbfread skips deleted rows, so a single N1 with "Primo" shows
  // that ours was taken back.
  addGroup("N1", "Primo");
  EXPECT_EQ(save("SUP", "NEW", {"N1", "Secondo", false, false, {}, {}, {}}), GroupWrite::CodeTaken);
  EXPECT_EQ(dbfreadRows("GRUTENTI.dbf", {"CODICE", "DESCRIZ"}),
            (QStringList{"G1|Contabilita", "G2|Legale", "N1|Primo"}));
}

TEST_F(GroupSaveTest, OnlyTheAdministratorWritesAnything) {
  const QByteArray before = allFiles();
  select("G1");
  // The logon must be exactly SUP: an empty one, a longer one and the same letters in lower case
  // are refused like a plain user.
  for (const char* logon : {"ROS", "", "SUPX", "sup"}) {
    EXPECT_EQ(save(logon, "EDIT", {"G1", "Altro", true, true, {}, {}, {"ROS"}}), GroupWrite::NotAllowed)
        << logon;
    EXPECT_EQ(save(logon, "NEW", {"N1", "Nuovo", false, false, {}, {}, {}}), GroupWrite::NotAllowed) << logon;
  }
  EXPECT_EQ(allFiles(), before);
}

TEST_F(GroupSaveTest, AnEditWritesOnlyOverTheCopysOwnGroup) {
  const QByteArray before = allFiles();
  // The table stands on G2 while the copy is of G1; the codes differ, so the writer refuses
  // instead of putting G1's data over G2.
  select("G2");
  EXPECT_EQ(save("SUP", "EDIT", {"G1", "Altro", true, true, {}, {}, {}}), GroupWrite::NotAllowed);
  EXPECT_EQ(allFiles(), before);
}

TEST_F(GroupSaveTest, LocksHeldElsewhereLeaveEverythingAndARetryWritesOnce) {
  // The group's record locked by another table object: nothing is written.
  auto other = data::TableClass::make<data::DBGRUPPIUTENTI>();
  ASSERT_TRUE(other->seek(xbase::Value("G1 ")).value());
  // Locks belong to the table object, so a second object in the same process holds the writer off
  // like another station.
  ASSERT_TRUE(other->lockRecord(other->recNo()).ok());
  const QByteArray before = allFiles();
  select("G1");
  users::GroupWriter edit(tables(), "SUP");
  const GroupCopy copy{"G1", "Contabilita", false, false, {"S1"}, {"AAA"}, {"ROS"}};
  EXPECT_EQ(edit.write("EDIT", copy), GroupWrite::Busy);
  EXPECT_EQ(allFiles(), before);
  ASSERT_TRUE(other->unlockAll().ok());
  EXPECT_EQ(edit.write("EDIT", copy), GroupWrite::Written);
  // The retry leaves ROS as the only member of G1, so VER keeps just the G2 link.
  EXPECT_EQ(dbfreadRows("Utentigr.dbf", {"UTENTE", "GRUPPO"}), (QStringList{"ROS|G1", "VER|G2"}));

  // The table locked: no record appended; after the release one record.
  ASSERT_TRUE(other->lockFile().ok());
  users::GroupWriter create(tables(), "SUP");
  const GroupCopy fresh{"N1", "Nuovo", false, false, {}, {}, {}};
  EXPECT_EQ(create.write("NEW", fresh), GroupWrite::Busy);
  // Zero means that no record was appended, so the retry appends its first one and N1 appears
  // once.
  EXPECT_EQ(create.newRecord(), 0u);
  ASSERT_TRUE(other->unlockAll().ok());
  EXPECT_EQ(create.write("NEW", fresh), GroupWrite::Written);
  EXPECT_EQ(dbfreadRows("GRUTENTI.dbf", {"CODICE"}), (QStringList{"G1", "G2", "N1"}));
}

}  // namespace

// Two stations edit one group. The second save finds the record changed
// since its window read it: nothing is written until the user chose to
// overwrite, and then only the description changed here, so the other
// station's "Tutte categorie" stays. A group deleted meanwhile takes nothing.
TEST_F(GroupSaveTest, AnEditOverAGroupAnotherStationChangedOrDeletedAsksFirstAndKeepsItsFields) {
  select("G1");
  const GroupCopy copy{"G1", "Contabilita 2", false, false, {"S1", "S2"}, {"AAA", "AAABBB"}, {"ROS", "VER"}};
  users::GroupWriter writer(tables(), "SUP");
  // Taken while the table stands on G1 and before the other station writes; this is the state the
  // writer later compares with.
  writer.readAs(data::RecordAsRead(*groups));
  ASSERT_TRUE(testsupport::changedByAnotherStation(
      folder() + "GRUTENTI.dbf", 1,
      [](xbase::DataServer& other) { return other.fieldPut(u"TUTTICAT", xbase::Value(true)); }));
  const QByteArray before = allFiles();
  ASSERT_EQ(writer.write("EDIT", copy), GroupWrite::Changed);
  // The field is reported by its caption, not by its name TUTTICAT.
  EXPECT_EQ(writer.sinceRead().changedFields, QStringList{"Tutte le categorie doc."});
  EXPECT_EQ(allFiles(), before);
  // The record is not kept locked while the user decides.
  EXPECT_FALSE(groups->isRecordLocked(1));

  writer.overwrite();
  ASSERT_EQ(writer.write("EDIT", copy), GroupWrite::Written);
  // The description comes from this copy and TUTTICAT from the other station. TUTTISOG stays empty
  // although the copy says false, because it was not changed here; the first test, which gives the
  // writer no record as read, has TUTTICAT written as False.
  EXPECT_EQ(dbfreadRows("GRUTENTI.dbf", {"CODICE", "DESCRIZ", "TUTTISOG", "TUTTICAT"}),
            (QStringList{"G1|Contabilita 2|None|True", "G2|Legale|None|None"}));

  select("G2");
  users::GroupWriter second(tables(), "SUP");
  second.readAs(data::RecordAsRead(*groups));
  ASSERT_TRUE(testsupport::deletedByAnotherStation(folder() + "GRUTENTI.dbf", 2));
  const QByteArray beforeDelete = allFiles();
  // overwrite() agrees to replace changes, but not to write to a deleted record: the answer is
  // still Deleted and the files stay as they were.
  second.overwrite();
  EXPECT_EQ(second.write("EDIT", {"G2", "Legale 2", false, false, {"S1"}, {"AAA"}, {"VER"}}),
            GroupWrite::Deleted);
  EXPECT_EQ(allFiles(), beforeDelete);
}
