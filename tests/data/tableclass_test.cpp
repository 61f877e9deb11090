/*
 * Checks table objects against real data files: the tests create files in the fixture's temporary
 * folder, open them through TableClass and compare what the objects report with the static
 * descriptions. A file has to be created before its object is made, because making the object
 * already opens it. Where a test first writes records, the writing object sits in an inner block
 * so that it is gone before the table is opened again for the checks. One test also hands the
 * folder to a Python script, so that the structures are confirmed by a second DBF reader.
 */
#include "data/contatori.h"
#include "data/documenti.h"
#include "data/table_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using datatest::DataFolderTest;

class TableClassTest : public DataFolderTest {};

TEST_F(TableClassTest, EveryTableCreatedFromItsClassReadsBackEqual) {
  for (const auto& description : data::tableDescriptions()) {
    createTable(description.className);
  }
  // Listed after all tables are created. The names come back as stored on disk and contains() is
  // case-sensitive, so a file written in another letter case fails even where the file system
  // ignores case.
  const QStringList files = QDir(folder()).entryList(QDir::Files);
  for (const auto& description : data::tableDescriptions()) {
    SCOPED_TRACE(description.className);
    // Created with the letter case the class writes.
    EXPECT_TRUE(files.contains(QString::fromLatin1(description.fileName))) << files.join(' ').toStdString();
    // The class is asked for in lower case, yet NAME() must give the description's own spelling,
    // so the name comes from the description and not from the argument.
    auto table = data::TableClass::create(QString::fromLatin1(description.className).toLower());
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->USED()) << table->status().message().toStdString();
    EXPECT_EQ(table->NAME(), QString::fromLatin1(description.className));
    const auto expected = data::structureOf(description);
    ASSERT_EQ(table->fieldCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      // Field positions count from 1 and the expected list from 0, hence i + 1.
      EXPECT_EQ(table->fieldDef(i + 1), expected[i]) << expected[i].name.toStdString();
      EXPECT_NE(table->fieldSpec(expected[i].name), nullptr);
    }
    EXPECT_TRUE(table->eof());
  }
  // The memo file that goes with a data file holding memo fields; the script below needs it too.
  EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("Document.fpt")));

  // An independent reader sees the same structures.
  const auto result = testsupport::runPython(QStringLiteral(R"(
import sys, json, glob, os
from dbfread import DBF
out = {}
for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.[dD][bB][fF]'))):
    t = DBF(path, load=False, ignore_missing_memofile=False)
    out[os.path.basename(path)] = [[f.name, f.type, f.length, f.decimal_count] for f in t.fields]
print(json.dumps(out))
)"),
                                             {folder()});
  // With ignore_missing_memofile=False dbfread raises an error when a memo file is missing, so the
  // exit code covers that case as well as an unreadable header.
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  const QJsonObject read = QJsonDocument::fromJson(result.out.toUtf8()).object();
  // Output that is not JSON gives an empty object and stops here. The number is written out, so
  // adding a table class means changing it here.
  ASSERT_EQ(read.size(), 16);
  for (const auto& description : data::tableDescriptions()) {
    SCOPED_TRACE(description.className);
    const QJsonArray fields = read.value(QString::fromLatin1(description.fileName)).toArray();
    const auto expected = data::structureOf(description);
    ASSERT_EQ(fields.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
      // Each field arrives as a list in the script's order: name, type letter, length, decimals.
      const QJsonArray f = fields[i].toArray();
      EXPECT_EQ(f[0].toString(), expected[i].name);
      // The type's numeric value is its DBF letter code, so the cast yields the same one-letter
      // text that dbfread reports.
      EXPECT_EQ(f[1].toString(), QString(QChar::fromLatin1(static_cast<char>(expected[i].type))));
      EXPECT_EQ(f[2].toInt(), expected[i].length);
      EXPECT_EQ(f[3].toInt(), expected[i].decimals);
    }
  }
}

// Records which hooks ran, and the open state POSTINIT saw.
class HookedGroups : public data::DBGRUPPI {
 public:
  // used() is asked while the hook runs, so "PREINIT-open" would show up in the list if the file
  // were opened before this hook.
  void PREINIT() override { events << (used() ? "PREINIT-open" : "PREINIT"); }
  void POSTINIT() override { events << (used() ? "POSTINIT-open" : "POSTINIT-closed"); }
  QStringList events;
};

// The rows go in as B, then A, and no orders are created. An order on CODICE would put A first, so
// reading B first shows that the records come in the order they were appended.
TEST_F(TableClassTest, MissingIndexGivesNaturalOrderAndFailedOpenStillRunsPostInit) {
  createTable("DBGRUPPI");
  {
    auto writer = data::TableClass::make<data::DBGRUPPI>();
    ASSERT_TRUE(writer->USED());
    for (const char* code : {"B", "A"}) {
      ASSERT_TRUE(writer->append().ok());
      ASSERT_TRUE(writer->FIELDPUT(u"CODICE", QString::fromLatin1(code)).ok());
      ASSERT_TRUE(writer->commit().ok());
      ASSERT_TRUE(writer->unlockAll().ok());
    }
  }
  auto shared = data::TableClass::make<HookedGroups>();
  ASSERT_TRUE(shared->USED());
  EXPECT_EQ(shared->events, QStringList({"PREINIT", "POSTINIT-open"}));
  EXPECT_TRUE(*shared->LSHAREDMODE);
  EXPECT_EQ(shared->recNo(), 1u);  // no index: record-number order, first record
  // CODICE is three characters wide and its value comes back padded with blanks, so the expected
  // text must keep them.
  EXPECT_EQ(shared->FIELDGET(u"CODICE").toString(), QStringLiteral("B  "));
  ASSERT_TRUE(shared->skip().ok());
  EXPECT_EQ(shared->FIELDGET(u"codice").toString(), QStringLiteral("A  "));

  // The object named shared must still be alive here: its open file is what makes the exclusive
  // open fail. INIT reports this through USED() and status(), and POSTINIT runs all the same,
  // seeing a closed table.
  auto exclusive = std::make_unique<HookedGroups>();
  exclusive->INIT({.shared = false});
  EXPECT_FALSE(exclusive->USED());
  EXPECT_FALSE(exclusive->status().ok());
  EXPECT_EQ(exclusive->events, QStringList({"PREINIT", "POSTINIT-closed"}));
  EXPECT_EQ(exclusive->fieldSpec(u"CODICE"), nullptr);
}

// A window heads a field's column with the field spec's caption: the
// language text where the field has one, else the class's fixed caption.
TEST_F(TableClassTest, FieldCaptionIsTheFieldSpecsCaption) {
  createTable("DOCUMENTI");
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->USED());
  const QList<QPair<const char*, const char*>> cases{{"CODICE", "Protocollo:"},
                                                     {"DATADOC", "Data Doc.:"},
                                                     {"OGGETTO", "Titolo documento:"},
                                                     {"NSRIFERIM", "Riferimento:"},
                                                     {"TIPODOC", "Tipodoc"}};
  for (const auto& [field, caption] : cases)
    EXPECT_EQ(documents->fieldCaption(documents->fieldPos(QLatin1String(field))), QString::fromUtf8(caption))
        << field;
  // Valid positions run from 1 to fieldCount(). The positions just outside both ends give an empty
  // caption instead of an error.
  EXPECT_TRUE(documents->fieldCaption(0).isEmpty());
  EXPECT_TRUE(documents->fieldCaption(documents->fieldCount() + 1).isEmpty());
}

TEST_F(TableClassTest, CountersObjectStandsOnRecordOne) {
  createTable("CONTATORI");
  {
    // Opening leaves the object at the end of an empty file, so one record has to be stored first
    // for the second object to stand on.
    auto counters = data::TableClass::make<data::CONTATORI>();
    ASSERT_TRUE(counters->append().ok());
    ASSERT_TRUE(counters->commit().ok());
    ASSERT_TRUE(counters->unlockAll().ok());
  }
  auto counters = data::TableClass::create(u"contatori");
  ASSERT_TRUE(counters->USED());
  // This table has no index, so its order number is 0, which means record-number order.
  EXPECT_EQ(counters->NORDER, 0);
  EXPECT_EQ(counters->recNo(), 1u);
  EXPECT_FALSE(counters->eof());
  EXPECT_EQ(counters->label().caption, QStringLiteral("Contatori"));
  EXPECT_EQ(counters->label().helpContext, QStringLiteral("Contatori"));
  const auto fieldSpec = counters->fieldSpec(u"pass1");
  ASSERT_NE(fieldSpec, nullptr);
  EXPECT_EQ(fieldSpec->label().helpContext, QStringLiteral("Contatori_pass1"));
}

TEST_F(TableClassTest, AnotherFileNamesItsFolderAndName) {
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  const auto* groups = data::findTableDescription(u"DBGRUPPI");
  ASSERT_TRUE(
      xbase::Table::create(other.path() + QStringLiteral("/copia.dbf"), data::structureOf(*groups)).ok());
  auto table =
      data::TableClass::make<data::DBGRUPPI>({.fileName = other.path() + QStringLiteral("/copia.dbf")});
  ASSERT_TRUE(table->USED()) << table->status().message().toStdString();
  // The given path is split after its last slash: the folder part keeps the slash and CNAME gets
  // the bare file name.
  EXPECT_EQ(table->CDBFPATH, other.path() + QLatin1Char('/'));
  EXPECT_EQ(table->CNAME, QStringLiteral("copia.dbf"));

  // Naming the class's own file is the same as naming none.
  createTable("DBGRUPPI");
  // The full path is passed, but its folder is the default one, so CDBFPATH stays empty, unlike
  // for the copy above.
  auto own = data::TableClass::make<data::DBGRUPPI>({.fileName = folder() + QStringLiteral("GRUPP.dbf")});
  ASSERT_TRUE(own->USED());
  EXPECT_TRUE(own->CDBFPATH.isEmpty());
  EXPECT_EQ(own->CNAME, QStringLiteral("GRUPP.dbf"));
  // A class name that does not exist makes nothing.
  EXPECT_EQ(data::TableClass::create(u"DBNESSUNO"), nullptr);
}

}  // namespace
