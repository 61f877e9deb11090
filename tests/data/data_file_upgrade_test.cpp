#include "data/data_file_upgrade.h"
#include "data/report_files.h"
#include "data/write_refusal.h"

#include "maintenance_fixture.h"
#include "platform/messages/message_sink.h"
#include "platform/texts/texts.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_access.h"
#include "platform/xbase/file_names.h"
#include "support/access_refusing_share.h"
#include "support/child_process.h"
#include "support/office_user.h"
#include "support/test_support.h"

#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <thread>

namespace {

using maintenancetest::ArchiveFolder;
using maintenancetest::HeldElsewhere;

struct FailingStep;

class DataFileUpgrade : public ArchiveFolder {
 protected:
  int failEachCall(const FailingStep& step);
  // The old archive made anew and upgraded in a process of its own, killed
  // in the documents' swap at `killedAt` ("renames done"; "renamed": after
  // its second rename).
  void killDocumentsSwapAt(const char* killedAt) {
    for (const QString& name : entries()) ASSERT_TRUE(QFile::remove(path(name)));
    makeOldArchive();
    testsupport::Child killed([&](testsupport::Child&) {
      int renames = 0;
      data::UpgradeOptions options;
      options.durable = false;
      options.checkpoint = [&](const QString& step) {
        const QString at = QStringLiteral("DOCUMENT:") + QLatin1String(killedAt);
        if (step == at || (step.startsWith(at + QLatin1Char(' ')) && ++renames == 2)) ::raise(SIGKILL);
      };
      (void)data::upgradeDataFiles(folder(), options);
      return 0;
    });
    ASSERT_EQ(killed.wait(), -1);
  }
  // Files whose names show an unfinished upgrade.
  QStringList intermediateFiles() const {
    return entries().filter(
        QRegularExpression(QStringLiteral("DUMMY|_OLD|\\.JNL$"), QRegularExpression::CaseInsensitiveOption));
  }
  QList<xbase::FieldDef> fieldsOf(const QString& file) const {
    QList<xbase::FieldDef> fields;
    xbase::Table table;
    if (!table.open(path(file), {.shared = true, .readOnly = true}).ok()) return fields;
    for (int i = 1; i <= table.fieldCount(); ++i) fields << table.fieldDef(i);
    return fields;
  }
  static QList<xbase::FieldDef> structure(const char* className) {
    return data::structureOf(*data::findTableDescription(QString::fromLatin1(className)));
  }
  // An archive made by an older program: GRUPP lacks DENOM and has a field
  // the class dropped; documents with memos, counters with their record.
  void makeOldArchive() {
    makeTable(path(QStringLiteral("GRUPP.DBF")),
              {{"CODICE", xbase::FieldType::Character, 3, 0}, {"VECCHIO", xbase::FieldType::Character, 5, 0}},
              {{{"CODICE", "A01"}, {"VECCHIO", "x"}}, {{"CODICE", "B02"}, {"VECCHIO", "y"}}});
    makeClassTable("DOCUMENTI", {{{"CODICE", "0000000001"}, {"MYNOTA", "prima nota"}},
                                 {{"CODICE", "0000000002"}, {"MYNOTA", "seconda nota"}},
                                 {{"CODICE", "0000000003"}}});
    makeClassTable("CONTATORI", {{{"DOCUMENTO", 41}}});
    makeClassTable("DBSOGGETTI", {{{"SUBCODIC", "S1"}, {"DESCRIZ_SU", "Rossi"}}});
  }
  void expectOldArchiveKept() {
    EXPECT_EQ(column(path(QStringLiteral("GRUPP.DBF")), QStringLiteral("CODICE")),
              (QStringList{"A01", "B02"}));
    EXPECT_EQ(column(path(QStringLiteral("DOCUMENT.DBF")), QStringLiteral("MYNOTA")),
              (QStringList{"prima nota", "seconda nota", ""}));
    EXPECT_EQ(column(path(QStringLiteral("CONTATORI.DBF")), QStringLiteral("DOCUMENTO")), QStringList{"41"});
    EXPECT_EQ(column(path(QStringLiteral("SOGGETTI.DBF")), QStringLiteral("DESCRIZ_SU")),
              QStringList{"Rossi"});
    EXPECT_EQ(intermediateFiles(), QStringList());
  }
  // A run over what the runs before left upgrades every table cleanly: the
  // old archive's records (the documents' every one), each table of its
  // class's structure, nothing of a run beside them.
  void expectARerunUpgradesTheOldArchive() {
    const auto rerun = data::upgradeDataFiles(folder(), {.checkpoint = {}, .durable = false});
    EXPECT_TRUE(rerun.ok()) << data::upgradeReport(rerun).toStdString();
    expectOldArchiveKept();
    EXPECT_EQ(column(path(QStringLiteral("DOCUMENT.DBF")), QStringLiteral("CODICE"), true),
              (QStringList{"0000000001", "0000000002", "0000000003"}));
    for (const auto& row : data::upgradeList()) {
      const QString file = QString::fromLatin1(row.oldName) + QStringLiteral(".DBF");
      EXPECT_EQ(fieldsOf(file), structure(row.className)) << file.toStdString();
    }
  }
};

TEST_F(DataFileUpgrade, EmptyFolderReceivesEveryTable) {
  const auto result = data::upgradeDataFiles(folder());
  EXPECT_TRUE(result.ok()) << result.failed.join(u' ').toStdString();
  EXPECT_EQ(intermediateFiles(), QStringList());
  for (const auto& row : data::upgradeList()) {
    SCOPED_TRACE(row.oldName);
    const QString file = QString::fromLatin1(row.oldName) + QStringLiteral(".DBF");
    ASSERT_TRUE(QFile::exists(path(file)));
    EXPECT_EQ(fieldsOf(file), structure(row.className));
  }
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("DOCUMENT.FPT"))));
  // An independent reader sees the one blank counter record and empty tables.
  const auto counted = testsupport::runPython(
      QStringLiteral("import sys, dbfread\n"
                     "for name in sys.argv[1:]: print(len(list(dbfread.DBF(name, load=True))))\n"),
      {path(QStringLiteral("CONTATORI.DBF")), path(QStringLiteral("GRUPP.DBF"))});
  EXPECT_EQ(counted.out.split(u'\n', Qt::SkipEmptyParts), (QStringList{"1", "0"}))
      << counted.err.toStdString();
}

TEST_F(DataFileUpgrade, RecordsKeepTheirValuesAcrossDroppedAndAddedFields) {
  makeOldArchive();
  const auto result = data::upgradeDataFiles(folder());
  EXPECT_TRUE(result.ok()) << result.failed.join(u' ').toStdString();
  EXPECT_EQ(fieldsOf(QStringLiteral("GRUPP.DBF")), structure("DBGRUPPI"));
  EXPECT_EQ(column(path(QStringLiteral("GRUPP.DBF")), QStringLiteral("DENOM")), (QStringList{"", ""}));
  expectOldArchiveKept();
  // The counters keep their one record; no second one is added.
  EXPECT_EQ(column(path(QStringLiteral("CONTATORI.DBF")), QStringLiteral("DOCUMENTO"), true),
            QStringList{"41"});
}

TEST_F(DataFileUpgrade, FilesThatOnlyShareATablesNameAreKeptByteForByte) {
  // A new archive: the shipped reports first, then the upgrade that makes the tables.
  ASSERT_TRUE(data::installDefaultReports(folder()).isEmpty());
  makeOldArchive();
  const std::map<QString, QByteArray> others = {
      {"SOGGETTI.txt", "note sui soggetti\n"},   {"Document.bak", QByteArray(700, 'b')},
      {"document.RPT", "[Report]\nTitle=Mio\n"}, {"GRUPP.DBF.bak", "copia"},
      {"Utenti.xls", QByteArray("\xd0\xcf", 2)}, {"contatori.old", "41"},
      {"soggetti.bak", "vecchia copia"},
  };
  for (const auto& [name, bytes] : others) ASSERT_TRUE(testsupport::writeFile(path(name), bytes));
  const QByteArray report = testsupport::readFile(path(QStringLiteral("soggetti.RPT")));
  ASSERT_FALSE(report.isEmpty());

  for (int run = 0; run < 2; ++run) {  // archive creation, then "Update Files"
    SCOPED_TRACE(run);
    const auto result = data::upgradeDataFiles(folder());
    EXPECT_TRUE(result.ok()) << result.failed.join(u' ').toStdString();
    EXPECT_EQ(testsupport::readFile(path(QStringLiteral("soggetti.RPT"))), report);
    for (const auto& [name, bytes] : others)
      EXPECT_EQ(testsupport::readFile(path(name)), bytes) << name.toStdString();
    expectOldArchiveKept();
  }
}

// An archive open to the office's group only (0660, a group not the
// upgrading user's), upgraded by a user whose umask is 022: every table,
// made anew in place of the old one or with none before it, keeps the
// access the archive's tables have.
TEST_F(DataFileUpgrade, EveryTableKeepsTheArchivesAccessWhoeverUpgradesIt) {
  makeOldArchive();
  for (const QString& name : entries()) {
    const QByteArray file = QFile::encodeName(path(name));
    ASSERT_EQ(::chown(file.constData(), static_cast<uid_t>(-1), 4242), 0);
    ASSERT_EQ(::chmod(file.constData(), 0660), 0);
  }
  const mode_t umaskBefore = ::umask(022);
  const auto result = data::upgradeDataFiles(folder());
  ::umask(umaskBefore);
  EXPECT_TRUE(result.ok()) << result.failed.join(u' ').toStdString();
  expectOldArchiveKept();
  for (const QString& name : entries()) {
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path(name)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0660u) << name.toStdString();
    EXPECT_EQ(info.st_gid, 4242u) << name.toStdString();
  }
}

// The owner, group and permission bits of the file at `path` (not
// following a link), or nothing.
std::optional<xbase::files::Access> ownAccessOf(const QString& path) {
  struct stat info;
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return xbase::files::accessOf(info);
}

// An archive of the office's group (0660) and one user of it, with a
// stray table beside its own (0666, root's, listed first): the table the
// upgrade makes with none before it (the categories') takes the archive's
// access, owner included, never the stray's; the stray is left as it was.
TEST_F(DataFileUpgrade, ATableMadeWithNoneBeforeTakesTheArchivesAccessNotAStrayTables) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "files of another user need root";
  makeOldArchive();
  const xbase::files::Access office{0660, testsupport::kOfficeGroup, testsupport::kUserA.uid};
  for (const QString& name : entries()) {
    const QByteArray file = QFile::encodeName(path(name));
    ASSERT_EQ(::chown(file.constData(), office.owner, office.group), 0);
    ASSERT_EQ(::chmod(file.constData(), office.permissions), 0);
  }
  makeTable(path(QStringLiteral("AAA.DBF")), structure("DBGRCATEG"), {});
  ASSERT_EQ(::chown(QFile::encodeName(path(QStringLiteral("AAA.DBF"))).constData(), 0, 0), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("AAA.DBF"))).constData(), 0666), 0);
  ASSERT_FALSE(QFile::exists(path(QStringLiteral("Grcateg.DBF"))));
  struct Umask {
    mode_t before = ::umask(022);
    ~Umask() { ::umask(before); }
  } umask;
  const auto result = data::upgradeDataFiles(folder());
  EXPECT_TRUE(result.ok()) << result.failed.join(u' ').toStdString();
  for (const QString& name : entries()) {
    const auto access = ownAccessOf(path(name));
    ASSERT_TRUE(access) << name.toStdString();
    const xbase::files::Access expected =
        name == u"AAA.DBF" ? xbase::files::Access{0666, 0, 0} : office;
    EXPECT_EQ(access->permissions, expected.permissions) << name.toStdString() << " 0" << std::oct
                                                         << access->permissions;
    EXPECT_EQ(access->group, expected.group) << name.toStdString();
    EXPECT_EQ(access->owner, expected.owner) << name.toStdString();
  }
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("Grcateg.DBF"))));
}

// Another user of the office, who may write the archive's folder, swaps
// a file the upgrade has just made for a link to a file outside the
// archive (root's, 0600) while root runs the upgrade: the first file of a
// table the archive lacks (the categories'), the table made for one with
// records, and the memo file made for the documents'. The file outside
// keeps its owner, group, permission bits and bytes, and the archive's
// tables stay as they were.
TEST_F(DataFileUpgrade, ALinkSwappedInForANewTableLeavesTheFileItLeadsToAsItWas) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "another user of the office needs root";
  struct Case {
    const char* table;      // the old table's name, as its checkpoints give it
    const char* className;  // the structure of the file outside
    const char* made;       // the file swapped for the link
  };
  const Case cases[] = {
      {"Grcateg", "DBGRCATEG", "Ut9DUMMY.DBF"},
      {"GRUPP", "DBGRUPPI", "Ut4DUMMY.DBF"},
      {"DOCUMENT", "DOCUMENTI", "DOCDUMMY.FPT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    for (const QString& name : entries()) ASSERT_TRUE(QFile::remove(path(name)));
    makeOldArchive();
    const QByteArray archive = QFile::encodeName(dir_.path());
    ASSERT_EQ(::chown(archive.constData(), 0, testsupport::kOfficeGroup), 0);
    ASSERT_EQ(::chmod(archive.constData(), 02770), 0);
    for (const QString& name : entries()) {
      const QByteArray file = QFile::encodeName(path(name));
      ASSERT_EQ(::chown(file.constData(), static_cast<uid_t>(-1), testsupport::kOfficeGroup), 0);
      ASSERT_EQ(::chmod(file.constData(), 0660), 0);
    }
    // A table of the same structure (with a memo), so that nothing but
    // its being another file refuses it.
    QTemporaryDir elsewhere;
    const QList<xbase::FieldDef> fields = structure(c.className);
    makeTable(elsewhere.path() + QStringLiteral("/private.dbf"), fields, {{{fields.first().name, "99"}}});
    const QString made = QString::fromLatin1(c.made);
    const QString outside = elsewhere.path() + QStringLiteral("/private.") + made.section(u'.', -1).toLower();
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0600), 0);
    const auto accessBefore = ownAccessOf(outside);
    ASSERT_TRUE(accessBefore);
    const QByteArray bytesBefore = testsupport::readFile(outside);

    bool swapped = false;
    data::UpgradeOptions options;
    options.durable = false;
    options.checkpoint = [&](const QString& step) {
      if (step != QLatin1String(c.table) + QStringLiteral(":created")) return;
      const QByteArray name =
          QFile::encodeName(path(xbase::files::nameInListing(entries(), made)));
      swapped = testsupport::runAsOfficeUser(testsupport::kUserB, [&] {
                  return ::unlink(name.constData()) == 0 &&
                                 ::symlink(QFile::encodeName(outside).constData(), name.constData()) == 0
                             ? 0
                             : 1;
                }) == 0;
    };
    struct Umask {
      mode_t before = ::umask(022);
      ~Umask() { ::umask(before); }
    } umask;
    const auto result = data::upgradeDataFiles(folder(), options);
    ASSERT_TRUE(swapped);
    const auto accessAfter = ownAccessOf(outside);
    ASSERT_TRUE(accessAfter);
    EXPECT_EQ(accessAfter->permissions, accessBefore->permissions) << std::oct << accessAfter->permissions;
    EXPECT_EQ(accessAfter->group, accessBefore->group);
    EXPECT_EQ(accessAfter->owner, accessBefore->owner);
    EXPECT_EQ(testsupport::readFile(outside), bytesBefore);
    EXPECT_EQ(result.failed, QStringList{QLatin1String(c.table)});
    expectOldArchiveKept();
  }
}

// The upgrade's journal is the archive's like its tables: root's upgrade
// never writes it through a link another user of the folder left under
// the name it is written under first (the file outside keeps its bytes and
// access), and it takes the archive's access whatever root's umask, so
// that the swap it tells, left by root's upgrade killed just after it was
// written, is finished by the next upgrade of another user of the office.
TEST_F(DataFileUpgrade, TheJournalIsNeverWrittenThroughALinkAndIsTheOffices) {
  if (!testsupport::officeUsersAvailable()) GTEST_SKIP() << "another user of the office needs root";
  makeOldArchive();
  const xbase::files::Access office{0660, testsupport::kOfficeGroup, testsupport::kUserA.uid};
  const QByteArray archive = QFile::encodeName(dir_.path());
  ASSERT_EQ(::chown(archive.constData(), 0, testsupport::kOfficeGroup), 0);
  ASSERT_EQ(::chmod(archive.constData(), 02770), 0);
  for (const QString& name : entries()) {
    const QByteArray file = QFile::encodeName(path(name));
    ASSERT_EQ(::chown(file.constData(), office.owner, office.group), 0);
    ASSERT_EQ(::chmod(file.constData(), office.permissions), 0);
  }
  QTemporaryDir elsewhere;
  const QString outside = elsewhere.filePath(QStringLiteral("private"));
  ASSERT_TRUE(testsupport::writeFile(outside, "root's own\n"));
  ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0600), 0);
  const QString journal = path(QLatin1String(data::kUpgradeJournal));
  ASSERT_EQ(
      ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(journal + ".new").constData()), 0);

  testsupport::Child root([&](testsupport::Child&) {
    ::umask(077);
    data::UpgradeOptions options;
    options.durable = false;
    options.checkpoint = [](const QString& step) {
      if (step.endsWith(QLatin1String(":journal"))) ::raise(SIGKILL);
    };
    (void)data::upgradeDataFiles(folder(), options);
    return 0;
  });
  EXPECT_EQ(root.wait(), -1) << "not killed at the journal";

  EXPECT_EQ(testsupport::readFile(outside), "root's own\n");
  const auto outsideAccess = ownAccessOf(outside);
  ASSERT_TRUE(outsideAccess);
  EXPECT_EQ(outsideAccess->permissions, 0600u);
  struct stat left {};
  ASSERT_EQ(::lstat(QFile::encodeName(journal).constData(), &left), 0);
  EXPECT_TRUE(S_ISREG(left.st_mode));
  const xbase::files::Access journalAccess = xbase::files::accessOf(left);
  EXPECT_EQ(journalAccess.permissions, office.permissions) << std::oct << journalAccess.permissions;
  EXPECT_EQ(journalAccess.group, office.group);
  EXPECT_EQ(journalAccess.owner, office.owner);

  const int mended = testsupport::runAsOfficeUser(testsupport::kUserB, [&] {
    return data::upgradeDataFiles(folder(), {.checkpoint = {}, .durable = false}).ok() ? 0 : 1;
  });
  EXPECT_EQ(mended, 0);
  expectOldArchiveKept();
}

TEST_F(DataFileUpgrade, TableInUseElsewhereIsLeftAsItWas) {
  makeOldArchive();
  HeldElsewhere other(path(QStringLiteral("GRUPP.DBF")));
  ASSERT_TRUE(other.holding());
  const QByteArray before = bytes(QStringLiteral("GRUPP.DBF"));
  const auto result = data::upgradeDataFiles(folder());
  EXPECT_EQ(result.failed, QStringList{"GRUPP"});
  EXPECT_EQ(bytes(QStringLiteral("GRUPP.DBF")), before);
  EXPECT_EQ(intermediateFiles(), QStringList());
  EXPECT_EQ(fieldsOf(QStringLiteral("NOMI.DBF")), structure("DBNOMI"));
}

TEST_F(DataFileUpgrade, LeftoverDummyIsNeverLost) {
  // An older run stopped after erasing DOCUMENT.*: the dummy is the only copy.
  makeTable(path(QStringLiteral("DOCDUMMY.DBF")), structure("DOCUMENTI"),
            {{{"CODICE", "0000000009"}, {"MYNOTA", "unica"}}});
  // Another one stopped before: the old table is complete beside its dummy.
  makeClassTable("DBNOMI", {{{"NOME", "vero"}}});
  makeTable(path(QStringLiteral("NOMDUMMY.DBF")), structure("DBNOMI"), {{{"NOME", "mezzo"}}});
  // A third beside an old table that someone else holds: nothing is decided.
  makeClassTable("DBGRUPPI", {{{"CODICE", "A01"}}});
  makeTable(path(QStringLiteral("Ut4DUMMY.DBF")), structure("DBGRUPPI"), {{{"CODICE", "Z99"}}});
  HeldElsewhere other(path(QStringLiteral("GRUPP.dbf")));
  ASSERT_TRUE(other.holding());

  const auto result = data::upgradeDataFiles(folder());

  EXPECT_EQ(result.failed, QStringList{"GRUPP"});
  EXPECT_EQ(column(path(QStringLiteral("DOCUMENT.DBF")), QStringLiteral("MYNOTA")), QStringList{"unica"});
  EXPECT_EQ(column(path(QStringLiteral("NOMI.DBF")), QStringLiteral("NOME")), QStringList{"vero"});
  EXPECT_EQ(column(path(QStringLiteral("Ut4DUMMY.DBF")), QStringLiteral("CODICE")), QStringList{"Z99"});
  EXPECT_EQ(column(path(QStringLiteral("GRUPP.dbf")), QStringLiteral("CODICE")), QStringList{"A01"});
}

// A run cut short after the documents' new data file took its place while
// its memo file already bore the table's name (two runs at once once left
// it so): the leftover is put in place with that memo file, never taken
// for a backup and erased; every note is kept.
TEST_F(DataFileUpgrade, ALeftoversMemoFileUnderTheTablesNameIsKept) {
  makeTable(
      path(QStringLiteral("DOCDUMMY.DBF")), structure("DOCUMENTI"),
      {{{"CODICE", "0000000009"}, {"MYNOTA", "unica"}}, {{"CODICE", "0000000010"}, {"MYNOTA", "altra"}}});
  const QString memo = xbase::files::findInFolder(folder(), QStringLiteral("DOCDUMMY.FPT"));
  ASSERT_FALSE(memo.isEmpty());
  ASSERT_TRUE(QFile::rename(path(memo), path(QStringLiteral("DOCUMENT") + memo.mid(8))));

  const auto result = data::upgradeDataFiles(folder(), {.checkpoint = {}, .durable = false});
  EXPECT_TRUE(result.ok()) << data::upgradeReport(result).toStdString();
  EXPECT_EQ(column(path(QStringLiteral("DOCUMENT.DBF")), QStringLiteral("MYNOTA")),
            (QStringList{"unica", "altra"}));
  EXPECT_EQ(intermediateFiles(), QStringList());
}

// The upgrade is stopped dead at each of its steps in turn, then run again:
// no record may be lost and no intermediate file may stay.
TEST_F(DataFileUpgrade, KilledAtEveryStepLosesNothingOnRerun) {
  int killedRuns = 0;
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE(stop);
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    xbase::settings().defaultFolder = run.path();
    dir_.swap(run);
    makeOldArchive();
    const pid_t child = ::fork();
    if (child == 0) {
      int step = 0;
      data::UpgradeOptions options;
      options.durable = false;  // process death is what is tested; syncing only costs time
      options.checkpoint = [&](const QString&) {
        if (++step == stop) ::raise(SIGKILL);
      };
      data::upgradeDataFiles(folder(), options);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status);
    const auto rerun = data::upgradeDataFiles(folder(), {.checkpoint = {}, .durable = false});
    EXPECT_TRUE(rerun.ok()) << rerun.failed.join(u' ').toStdString();
    expectOldArchiveKept();
    EXPECT_EQ(fieldsOf(QStringLiteral("GRUPP.DBF")), structure("DBGRUPPI"));
    dir_.swap(run);
    if (!killed) break;
    ++killedRuns;
    if (HasFailure()) break;
  }
  xbase::settings().defaultFolder = dir_.path();
  EXPECT_GT(killedRuns, 16 * 4);
}

// The upgrade into an empty folder killed at each file it makes in turn
// (between a table's data file and its memo file among them), then run
// again: the rerun makes every table, each of which opens.
int filesMadeBeforeTheKill = 0;
TEST_F(DataFileUpgrade, KilledAtEveryFileMadeFromNothingLeavesEveryTableToTheRerun) {
  int killedRuns = 0;
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE(stop);
    for (const QString& name : entries()) ASSERT_TRUE(QFile::remove(path(name)));
    const pid_t child = ::fork();
    if (child == 0) {
      filesMadeBeforeTheKill = stop;
      xbase::setFileChangeCheckpoint([](const char* call) {
        if (std::string_view(call) == "file: made" && --filesMadeBeforeTheKill == 0) ::raise(SIGKILL);
      });
      data::upgradeDataFiles(folder(), {.checkpoint = {}, .durable = false});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const auto rerun = data::upgradeDataFiles(folder(), {.checkpoint = {}, .durable = false});
    EXPECT_TRUE(rerun.ok()) << rerun.told.join(u'\n').toStdString();
    EXPECT_EQ(intermediateFiles(), QStringList());
    for (const auto& row : data::upgradeList()) {
      const QString file = QString::fromLatin1(row.oldName) + QStringLiteral(".DBF");
      xbase::Table table;
      const xbase::Status opened = table.open(path(file), {.shared = true, .readOnly = true});
      EXPECT_TRUE(opened.ok()) << opened.message().toStdString();
    }
    if (!WIFSIGNALED(status) || HasFailure()) break;
    ++killedRuns;
  }
  EXPECT_GT(killedRuns, 16);
}

// A call that makes, writes, renames or erases a file failing as a full
// disc or a share gone would fail it: the `at`-th such call `call` of the
// run (on a file whose name ends in `onlyOn`, when given), and with `once`
// false every later one too.
struct FailingCall {
  std::string_view call;
  int error = 0;
  int at = 0;
  bool once = true;
  QString onlyOn;
  int seen = 0;
  QString failed;  // the file of the first call failed
};
FailingCall gFailing;

int failAsAsked(const char* call, const QString& path) {
  if (call != gFailing.call || !path.endsWith(gFailing.onlyOn)) return 0;
  ++gFailing.seen;
  if (gFailing.seen < gFailing.at || (gFailing.once && gFailing.seen > gFailing.at)) return 0;
  if (gFailing.failed.isEmpty()) gFailing.failed = path;
  return gFailing.error;
}

struct FailingCalls {
  explicit FailingCalls(FailingCall failing) {
    gFailing = std::move(failing);
    xbase::setFileCallFailure(failAsAsked);
  }
  ~FailingCalls() { xbase::setFileCallFailure(nullptr); }
};

// How the box tells a file step that failed on `path`.
QString stepWords(std::string_view call) {
  if (call == "file: made") return QStringLiteral("impossibile creare ");
  if (call == "file: a write") return QStringLiteral("impossibile scrivere ");
  if (call == "file: renamed") return QStringLiteral("impossibile rinominare ");
  if (call == "file: synced") return QStringLiteral("impossibile registrare su disco ");
  // A close tells what the share could not store of the writes before it.
  if (call == "file: closed") return QStringLiteral("impossibile scrivere ");
  return QStringLiteral("impossibile cancellare ");
}

// A call of the upgrade failing as a full disc or a share gone would fail it.
struct FailingStep {
  const char* call;
  int error;
  bool once;
  bool durable = false;  // the run syncs what it wrote (the program's runs do)
  QString onlyOn = {};   // on files whose names end so, when given
};

// Fails the `step` at each such call of a run in turn (once or from then
// on): the run stops at that step, told by its file and why, every table
// after it told as left, and leaves no new table's file beside the archive
// unless a journal lists it, the documents' table whole in its place unless
// a journal is left; the next run finishes or undoes that journal and
// upgrades every table, nothing left over, every document there once.
// Answers how many runs met the failure.
int DataFileUpgrade::failEachCall(const FailingStep& c) {
  int failedRuns = 0;
  for (int at = 1;; ++at) {
    SCOPED_TRACE(testing::Message() << c.call << " " << std::strerror(c.error)
                                    << (c.once ? " once at " : " from ") << at);
    for (const QString& name : entries()) EXPECT_TRUE(QFile::remove(path(name)));
    makeOldArchive();
    data::UpgradeResult result;
    {
      const FailingCalls failing({c.call, c.error, at, c.once, c.onlyOn, 0, {}});
      result = data::upgradeDataFiles(folder(), {.checkpoint = {}, .durable = c.durable});
    }
    if (gFailing.failed.isEmpty()) {
      EXPECT_TRUE(result.ok()) << data::upgradeReport(result).toStdString();
      break;
    }
    ++failedRuns;
    const QString report = data::upgradeReport(result);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.stoppedAt, gFailing.failed) << report.toStdString();
    // The table whose step failed, that step by its file and why; every
    // table before it upgraded, each after it told as left.
    const QStringList stepLines =
        (result.told + result.backupsLeft + result.journalLeft + result.halfSwapped)
            .filter(stepWords(c.call) + gFailing.failed);
    EXPECT_EQ(stepLines.size(), 1) << report.toStdString();
    if (stepLines.size() != 1) return failedRuns;
    EXPECT_TRUE(stepLines[0].endsWith(texts::systemReason(c.error)))
        << report.toStdString();
    const auto notReached = static_cast<qsizetype>(
        result.told.filter(QStringLiteral(": l'aggiornamento si è fermato prima, a ") + gFailing.failed)
            .size());
    const auto& rows = data::upgradeList();
    const qsizetype stoppedTable = qsizetype(rows.size()) - notReached - 1;
    EXPECT_GE(stoppedTable, 0);
    if (stoppedTable < 0) return failedRuns;
    EXPECT_TRUE(
        stepLines[0].startsWith(QLatin1String(rows[std::size_t(stoppedTable)].oldName), Qt::CaseInsensitive))
        << report.toStdString();
    QStringList after;
    for (auto i = std::size_t(stoppedTable) + 1; i < rows.size(); ++i)
      after << QLatin1String(rows[i].oldName);
    EXPECT_EQ(result.failed.mid(result.failed.size() - notReached), after);
    EXPECT_LE(result.failed.size() - notReached, 1) << report.toStdString();
    // Nothing of the run beside the archive but what a journal left lists
    // (or what could not be erased).
    const bool journalLeft =
        !result.backupsLeft.isEmpty() || !result.journalLeft.isEmpty() || !result.halfSwapped.isEmpty();
    EXPECT_EQ(QFile::exists(path(QLatin1String(data::kUpgradeJournal))), journalLeft);
    if (!journalLeft && (c.once || c.call != std::string_view("file: erased"))) {
      EXPECT_EQ(intermediateFiles(), QStringList());
    }
    // Whole in its place, old or new: nothing of it given up for a copy the share may lack.
    if (!journalLeft) {
      EXPECT_EQ(column(path(QStringLiteral("DOCUMENT.DBF")), QStringLiteral("MYNOTA")),
                (QStringList{"prima nota", "seconda nota", ""}));
    }

    expectARerunUpgradesTheOldArchive();
    if (!c.once && at > 40) break;  // from then on: the first steps are the ones that differ
    if (HasFailure()) break;
  }
  return failedRuns;
}

// A disc that runs full (or a share that fails) at each file the upgrade
// makes, at each write (its journals' among them), at each rename and each
// erase in turn, once or from then on.
TEST_F(DataFileUpgrade, AFullDiscAtEachFileStepStopsTheRunThereAndTheNextRunMendsIt) {
  const FailingStep steps[] = {
      {"file: made", ENOSPC, true}, {"file: a write", ENOSPC, true}, {"file: a write", ENOSPC, false},
      {"file: renamed", EIO, true}, {"file: renamed", EIO, false},   {"file: erased", EIO, true},
      {"file: erased", EIO, false},
  };
  for (const FailingStep& step : steps) {
    EXPECT_GT(failEachCall(step), 3) << step.call;
    if (HasFailure()) return;
  }
}

// A share that caches writes and tells a full disc or an I/O error only at
// the sync or the close of a file the upgrade wrote: the same, no old copy
// erased for a new one the share did not store. A full disc at each sync;
// at each close of the journal and of the new documents' and counters'
// tables (every other table's files go the same way); an I/O error at
// those of the documents' table.
TEST_F(DataFileUpgrade, AFailureToldAtEachSyncAndCloseStopsTheRunThereAndKeepsTheOldCopies) {
  const FailingStep steps[] = {
      {"file: synced", ENOSPC, true, true},
      {"file: closed", ENOSPC, true, true, QStringLiteral(".JNL.new")},
      {"file: closed", ENOSPC, true, true, QStringLiteral("DOCDUMMY.DBF")},
      {"file: closed", ENOSPC, true, true, QStringLiteral("DOCDUMMY.FPT")},
      {"file: closed", ENOSPC, true, true, QStringLiteral("CONTDUMMY.DBF")},
      {"file: synced", EIO, true, true, QStringLiteral("DOCDUMMY.DBF")},
      {"file: closed", EIO, true, true, QStringLiteral("DOCDUMMY.FPT")},
  };
  for (const FailingStep& step : steps) {
    SCOPED_TRACE(step.onlyOn.toStdString());
    EXPECT_GE(failEachCall(step), step.onlyOn.isEmpty() ? 16 : 1) << step.call;
    if (HasFailure()) return;
  }
}

// A step on the journal failing after the documents' table's renames: its
// second write, which cuts it down to the backups to erase (a full disc),
// or its erase at the very end, every backup erased by then (an I/O
// error). The box tells the documents' table upgraded with what is left,
// by that step: its backups and the journal, or the journal alone (never
// that backups will be erased once they are gone), and every later table
// left as it was; the next run ends what is left and upgrades every table.
TEST_F(DataFileUpgrade, TheBoxTellsWhatAFailedStepOfTheJournalLeft) {
  struct Case {
    const char* call;
    int error;
    int at;  // the journal's own writes: the first lists the swap, the second cuts it down
    const char* onlyOn;
    const char* heading;
    const char* step;
    bool backupsLeft;
  };
  const Case cases[] = {
      {"file: a write", ENOSPC, 2, "UPGRADE.JNL.new",
       "Tabelle aggiornate, le cui copie precedenti saranno cancellate dal prossimo aggiornamento:",
       "impossibile scrivere ", true},
      {"file: erased", EIO, 1, "UPGRADE.JNL",
       "Tabelle aggiornate, le cui copie precedenti sono cancellate; resta il giornale UPGRADE.JNL, che il "
       "prossimo aggiornamento cancellerà:",
       "impossibile cancellare ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    for (const QString& name : entries()) ASSERT_TRUE(QFile::remove(path(name)));
    makeOldArchive();
    messages::RecordingMessageSink sink;
    messages::ScopedMessageSink scoped(&sink);
    data::DataFileUpgradeSteps steps;
    steps.options.durable = false;
    sink.answers = {true};
    const QString failed = folder() + QLatin1String(c.onlyOn);
    {
      const FailingCalls failing({c.call, c.error, c.at, true, QLatin1String(c.onlyOn), 0, {}});
      ASSERT_TRUE(data::upgradeArchive(folder(), steps).has_value());
    }
    ASSERT_EQ(sink.boxes.size(), 2);
    QStringList expected = {QString::fromUtf8(c.heading),
                            QStringLiteral("DOCUMENT.DBF: ") + QLatin1String(c.step) + failed +
                                QStringLiteral(": ") + texts::systemReason(c.error),
                            QStringLiteral("Tabelle non aggiornate, lasciate com'erano:")};
    for (const char* file : {"NOMI.DBF", "GRUPPDOC.DBF", "soggetti.dbf", "immagini.DBF", "Utenti.DBF",
                             "UtentiGR.DBF", "LogFile.DBF", "Posta.DBF", "GRUPP.DBF", "GRUPP1.DBF",
                             "GRUPP2.DBF", "GrSogg.DBF", "GrUtenti.DBF", "Grcateg.DBF", "CONTATORI.DBF"})
      expected << QLatin1String(file) + QStringLiteral(": l'aggiornamento si è fermato prima, a ") + failed;
    EXPECT_EQ(sink.boxes.last().text.split(u'\n'), expected);
    EXPECT_EQ(xbase::files::findInFolder(folder(), QStringLiteral("DOCUMENT_OLD.DBF")),
              c.backupsLeft ? QStringLiteral("DOCUMENT_OLD.dbf") : QString());
    EXPECT_TRUE(QFile::exists(path(QLatin1String(data::kUpgradeJournal))));

    sink.answers = {true};
    const auto mended = data::upgradeArchive(folder(), steps);
    ASSERT_TRUE(mended.has_value());
    EXPECT_TRUE(mended->ok()) << data::upgradeReport(*mended).toStdString();
    EXPECT_EQ(sink.boxes.size(), 3);  // the question alone
    expectOldArchiveKept();
  }
}

// Two stations run "Update Files" on one archive: the second, in this
// process, starts while the first, in a process of its own, stands at each
// of its steps in turn. The second changes nothing and says that another
// station's upgrade is running; the first ends as it would alone; after a
// third run every document and note is there, every table has its class's
// structure and nothing of the runs is left beside the tables.
TEST_F(DataFileUpgrade, ASecondStationsRunDuringEachStepOfAFirstsChangesNothing) {
  int stepsMet = 0;
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE(stop);
    for (const QString& name : entries()) ASSERT_TRUE(QFile::remove(path(name)));
    makeOldArchive();
    testsupport::Child first([&](testsupport::Child& self) {
      ::alarm(60);
      int step = 0;
      data::UpgradeOptions options;
      options.durable = false;
      options.checkpoint = [&](const QString&) {
        if (++step != stop) return;
        self.send('s');
        (void)self.receive();
      };
      const bool ok = data::upgradeDataFiles(folder(), options).ok();
      self.send('e');
      return ok ? 0 : 1;
    });
    ASSERT_TRUE(first.started());
    const bool stood = first.receive() == 's';
    if (stood) {
      const auto second = data::upgradeDataFiles(folder(), {.checkpoint = {}, .durable = false});
      EXPECT_FALSE(second.ok());
      const QString report = data::upgradeReport(second);
      EXPECT_TRUE(report.contains(QStringLiteral("aggiornamento in corso da un'altra postazione")))
          << report.toStdString();
      // A start meanwhile leaves the journal to the run that carries it out.
      const bool journal = QFile::exists(path(QLatin1String(data::kUpgradeJournal)));
      EXPECT_EQ(data::settleInterruptedSwap(folder()).ending,
                journal ? data::CutShortUpgrade::Busy : data::CutShortUpgrade::None);
      first.send('g');
      EXPECT_EQ(first.receive(), 'e');
    }
    EXPECT_EQ(first.wait(), 0);
    expectARerunUpgradesTheOldArchive();
    EXPECT_FALSE(QFile::exists(path(QLatin1String(data::kUpgradeLock))));
    if (!stood || HasFailure()) break;
    ++stepsMet;
  }
  EXPECT_GT(stepsMet, 16 * 4);
}

// A start while another station's run stands in the documents' swap, its
// journal written: told at once that the run holds the archive, or, asked
// to wait, it waits for the run's end and finds nothing left to carry out.
TEST_F(DataFileUpgrade, AStartWaitsForAnotherStationsRunWhenAskedTo) {
  makeOldArchive();
  testsupport::Child first([&](testsupport::Child& self) {
    ::alarm(60);
    data::UpgradeOptions options;
    options.durable = false;
    options.checkpoint = [&](const QString& step) {
      if (step != QStringLiteral("DOCUMENT:journal")) return;
      self.send('s');
      (void)self.receive();
    };
    return data::upgradeDataFiles(folder(), options).ok() ? 0 : 1;
  });
  ASSERT_EQ(first.receive(), 's');
  ASSERT_TRUE(QFile::exists(path(QLatin1String(data::kUpgradeJournal))));
  EXPECT_EQ(data::settleInterruptedSwap(folder()).ending, data::CutShortUpgrade::Busy);
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // most often once the wait began
    first.send('g');
  });
  const auto settled =
      data::settleInterruptedSwap(folder(), std::chrono::steady_clock::now() + std::chrono::seconds(30));
  letGo.join();
  EXPECT_EQ(settled.ending, data::CutShortUpgrade::None) << settled.why.message().toStdString();
  EXPECT_EQ(first.wait(), 0);
  expectARerunUpgradesTheOldArchive();
}

// The documents' table's swap cut short by a kill, its old files moved to
// their backups and the new ones not yet in place (or, in the last case,
// every rename done and no backup erased), then the start's settling of
// the journal: finished; or, its renames failing, undone; or, when nothing
// can be renamed, told with the file and why, the journal kept; or, with
// every table in its place and a backup that cannot be erased, told and
// the backups left. Either way a later run upgrades every table.
TEST_F(DataFileUpgrade, TheStartFinishesOrUndoesASwapCutShort) {
  struct Case {
    const char* killedAt;   // the documents' step: its second rename, or the renames' end
    std::string_view call;  // the call failing while the start settles the journal, on files ending so
    const char* onlyOn;
    data::CutShortUpgrade ending;
    bool newInPlace;  // the documents' new table in place after the start, else the old one
  };
  const Case cases[] = {
      {"renamed", {}, "", data::CutShortUpgrade::Finished, true},
      {"renamed", "file: renamed", "DUMMY.DBF", data::CutShortUpgrade::RolledBack, false},
      {"renamed", "file: renamed", "", data::CutShortUpgrade::Failed, false},
      {"renames done", "file: erased", "_OLD.dbf", data::CutShortUpgrade::BackupsLeft, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.killedAt << ' ' << c.call << ' ' << c.onlyOn);
    ASSERT_NO_FATAL_FAILURE(killDocumentsSwapAt(c.killedAt));
    ASSERT_TRUE(QFile::exists(path(QLatin1String(data::kUpgradeJournal))));
    data::CutShortUpgradeEnd settled;
    {
      std::optional<FailingCalls> failing;
      if (!c.call.empty())
        failing.emplace(FailingCall{c.call, EIO, 1, false, QLatin1String(c.onlyOn), 0, {}});
      settled = data::settleInterruptedSwap(folder());
    }
    EXPECT_EQ(settled.ending, c.ending) << settled.why.message().toStdString();
    EXPECT_EQ(settled.why.ok(), c.ending == data::CutShortUpgrade::Finished);
    if (c.ending == data::CutShortUpgrade::Failed) {
      EXPECT_TRUE(data::failureReason(settled.why).startsWith(QStringLiteral("impossibile rinominare ")))
          << data::failureReason(settled.why).toStdString();
      EXPECT_TRUE(QFile::exists(path(QLatin1String(data::kUpgradeJournal))));
    } else {
      EXPECT_EQ(QFile::exists(path(QLatin1String(data::kUpgradeJournal))),
                c.ending == data::CutShortUpgrade::BackupsLeft);
      EXPECT_EQ(column(path(QStringLiteral("DOCUMENT.DBF")), QStringLiteral("MYNOTA")),
                (QStringList{"prima nota", "seconda nota", ""}));
      // The old table back, its new one beside it again for the next run to erase.
      EXPECT_EQ(xbase::files::findInFolder(folder(), QStringLiteral("DOCDUMMY.DBF")).isEmpty(), c.newInPlace);
      EXPECT_TRUE(xbase::files::findInFolder(folder(), QStringLiteral("DOCUMENT_OLD.DBF")).isEmpty() ==
                  (c.ending != data::CutShortUpgrade::BackupsLeft));
    }
    EXPECT_FALSE(QFile::exists(path(QLatin1String(data::kUpgradeLock))));
    expectARerunUpgradesTheOldArchive();
    if (HasFailure()) return;
  }
}

// A journal ends with its end mark. One that lost its tail on the way to
// the disc (a share that kept part of it), or is empty, is never carried
// out as whole: the start tells it, by its file, and leaves every file as
// it is; an upgrade refuses to run over it. One a run before the end mark
// left, whole but for it, is carried out as ever: its renames in full, or
// cut down to its erases, each backup there named.
TEST_F(DataFileUpgrade, AJournalWithoutItsEndIsNeverTakenForWhole) {
  const QString journalFile = path(QLatin1String(data::kUpgradeJournal));
  for (const char* killedAt : {"renamed", "renames done"}) {
    SCOPED_TRACE(killedAt);
    const auto killAt = [&] {
      ASSERT_NO_FATAL_FAILURE(killDocumentsSwapAt(killedAt));
      // The lock's file the killed run left goes with the next run's lock.
      QFile::remove(path(QLatin1String(data::kUpgradeLock)));
    };
    ASSERT_NO_FATAL_FAILURE(killAt());
    const QByteArray written = bytes(QLatin1String(data::kUpgradeJournal));
    ASSERT_TRUE(written.endsWith("\nend\n")) << written.toStdString();
    const QByteArray lines = written.chopped(4);  // without its end mark
    // Cut after each whole line but the last, and in the middle of the last kept.
    QList<QByteArray> cuts = {QByteArray()};
    for (qsizetype at = lines.indexOf('\n'); at >= 0 && at + 1 < lines.size(); at = lines.indexOf('\n', at + 1)) {
      cuts << lines.left(at + 1);
      cuts << lines.left(at + 1) + lines.mid(at + 1, 5);
    }
    for (const QByteArray& cut : cuts) {
      SCOPED_TRACE(cut.toStdString());
      ASSERT_NO_FATAL_FAILURE(killAt());
      ASSERT_TRUE(testsupport::writeFile(journalFile, cut));
      const auto before = snapshot();
      const data::CutShortUpgradeEnd settled = data::settleInterruptedSwap(folder());
      EXPECT_EQ(settled.ending, data::CutShortUpgrade::Failed);
      const QString reason = data::failureReason(settled.why);
      EXPECT_TRUE(reason.contains(journalFile) && reason.contains(QStringLiteral("incompleto")))
          << reason.toStdString();
      EXPECT_EQ(snapshot(), before);
      const data::UpgradeResult refused = data::upgradeDataFiles(folder(), {.checkpoint = {}, .durable = false});
      EXPECT_FALSE(refused.ok());
      EXPECT_TRUE(data::upgradeReport(refused).contains(QStringLiteral("incompleto")))
          << data::upgradeReport(refused).toStdString();
      EXPECT_EQ(snapshot(), before);
      if (HasFailure()) return;
    }
    // Whole but for its end mark, as runs before it wrote it.
    ASSERT_NO_FATAL_FAILURE(killAt());
    ASSERT_TRUE(testsupport::writeFile(journalFile, lines));
    const data::CutShortUpgradeEnd settled = data::settleInterruptedSwap(folder());
    EXPECT_EQ(settled.ending, data::CutShortUpgrade::Finished) << settled.why.message().toStdString();
    EXPECT_FALSE(QFile::exists(journalFile));
    EXPECT_EQ(column(path(QStringLiteral("DOCUMENT.DBF")), QStringLiteral("MYNOTA")),
              (QStringList{"prima nota", "seconda nota", ""}));
    expectARerunUpgradesTheOldArchive();
  }
}

// A share that refuses every change of access, whatever it answers: every
// table is upgraded all the same, its records kept, and no copy or journal
// of the upgrade is left beside the files a run on a share that lets the
// access be given leaves.
TEST_F(DataFileUpgrade, AShareRefusingEveryChangeOfAccessUpgradesAllTheSame) {
  const auto upgraded = [&](const testsupport::AccessRefusal* refusal) {
    for (const QString& name : entries()) EXPECT_TRUE(QFile::remove(path(name)));
    makeOldArchive();
    EXPECT_TRUE(testsupport::giveFilesTheOfficesAccess(folder()));
    std::optional<testsupport::AccessRefusingShare> share;
    if (refusal) share.emplace(refusal->error);
    const auto result = data::upgradeDataFiles(folder());
    EXPECT_TRUE(result.ok()) << result.failed.join(u' ').toStdString();
    if (share) {
      EXPECT_GT(share->refused(), 0);
    }
    EXPECT_EQ(fieldsOf(QStringLiteral("GRUPP.DBF")), structure("DBGRUPPI"));
    expectOldArchiveKept();
    return entries();
  };
  const QStringList given = upgraded(nullptr);
  for (const testsupport::AccessRefusal& refusal : testsupport::kAccessRefusals) {
    SCOPED_TRACE(refusal.name);
    EXPECT_EQ(upgraded(&refusal), given);
  }
}

// Another station holds two tables: one box names both by their files and says why.
TEST_F(DataFileUpgrade, CommandAsksReportsOnceAndRunsTheRebuild) {
  makeOldArchive();
  HeldElsewhere other(path(QStringLiteral("GRUPP.DBF")));
  ASSERT_TRUE(other.holding());
  HeldElsewhere subjects(path(QStringLiteral("soggetti.dbf")));
  ASSERT_TRUE(subjects.holding());
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scoped(&sink);
  QStringList calls;
  data::DataFileUpgradeSteps steps;
  steps.lookups.closeSubjects = [&] { calls << "close SOGGETTILK"; };
  steps.lookups.closeLookups = [&] { calls << "CLOSELOOKUPS"; };
  steps.lookups.openSubjects = [&] { calls << "open SOGGETTILK"; };
  steps.lookups.openLookups = [&] { calls << "OPENLOOKUPS"; };
  steps.rebuildIndexes = [&] { calls << "CREA_INDICI"; };

  const auto before = snapshot();
  sink.answers = {false};
  EXPECT_FALSE(data::upgradeArchive(folder(), steps).has_value());
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(calls.isEmpty());

  sink.answers = {true};
  const auto result = data::upgradeArchive(folder(), steps);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(sink.questions.last().caption, QStringLiteral("CREAZIONE/AGGIORNAMENTO FILE DATI"));
  EXPECT_EQ(sink.questions.last().text,
            QStringLiteral("Accertarsi che tutti gli altri utenti abbiano chiuso il programma - continuo?"));
  EXPECT_EQ(calls, (QStringList{"close SOGGETTILK", "CLOSELOOKUPS", "open SOGGETTILK", "OPENLOOKUPS",
                                "CREA_INDICI"}));
  EXPECT_EQ(result->failed, (QStringList{"SOGGETTI", "GRUPP"}));
  ASSERT_EQ(sink.boxes.size(), 3);  // two questions and one warning
  EXPECT_EQ(sink.boxes.last().kind, messages::BoxKind::Warning);
  EXPECT_EQ(sink.boxes.last().caption, QStringLiteral("CREAZIONE/AGGIORNAMENTO FILE DATI"));
  EXPECT_EQ(sink.boxes.last().text, QStringLiteral("Tabelle aggiornate:\n"
                                                   "DOCUMENT.DBF, NOMI.DBF, GRUPPDOC.DBF, immagini.DBF, "
                                                   "Utenti.DBF, UtentiGR.DBF, LogFile.DBF, Posta.DBF, "
                                                   "GRUPP1.DBF, GRUPP2.DBF, GrSogg.DBF, GrUtenti.DBF, "
                                                   "Grcateg.DBF, CONTATORI.DBF\n"
                                                   "Tabelle non aggiornate, lasciate com'erano:\n"
                                                   "soggetti.dbf: in uso da un'altra postazione\n"
                                                   "GRUPP.DBF: in uso da un'altra postazione"))
      << sink.boxes.last().text.toStdString();
}

}  // namespace
