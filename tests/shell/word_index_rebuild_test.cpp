// The documents' word index as the program's rebuild makes it, with the
// program's own set-up: the one the share's rebuild benchmark takes too
// (setRuntimeConventions, OPENLOOKUPS, indexRebuildSteps).

#include "data/documenti.h"
#include "data/index_rebuild.h"
#include "data/maintenance_fixture.h"
#include "data/tableclass.h"
#include "platform/fulltext/zeftsearch.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/table.h"
#include "services/archive_fixture.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "shell/maintenance_commands.h"

#include <gtest/gtest.h>

#include <map>

namespace {

struct Row {
  const char16_t* field;
  QString value;
};

// Rows appended to a table of the archive; those numbered in `deleted`
// (from 1) marked deleted. Its index is left to the rebuild.
void appendRows(const QString& file, const QList<QList<Row>>& rows, const QList<int>& deleted = {}) {
  xbase::Table table;
  ASSERT_TRUE(table.open(file, {.shared = false}).ok());
  for (const auto& row : rows) {
    ASSERT_TRUE(table.append().ok());
    for (const auto& [field, value] : row) ASSERT_TRUE(table.fieldPut(QStringView(field), value).ok());
    if (deleted.contains(static_cast<int>(table.recNo()))) ASSERT_TRUE(table.delete_().ok());
    ASSERT_TRUE(table.commit().ok());
  }
  ASSERT_TRUE(table.close().ok());
}

// The program's set-up undone for the tests after.
struct ProgramSetUp {
  explicit ProgramSetUp(const QString& folder) {
    setRuntimeConventions(programState(), folder + QStringLiteral("ORLIX.INI"));
    EXPECT_TRUE(OPENLOOKUPS());
    EXPECT_TRUE(OPENSOGGETTILK());
  }
  ~ProgramSetUp() {
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    data::setDefaultSubjectLookup({});
  }
};

// Every document is found by its subject's name, a deleted subject names
// none, and each entry holds the record's text as a write of the record
// would store it (each subject looked up on its own), though the rebuild's
// fill read the subjects once.
TEST(WordIndexRebuildAsTheProgramRunsIt, FindsEveryDocumentByItsSubjectsName) {
  programState().reset();
  TestArchive archive;
  const QString folder = archive.folder();
  appendRows(folder + QStringLiteral("soggetti.dbf"),
             {{{u"SUBCODIC", QStringLiteral("ROSSI")}, {u"DESCRIZ_SU", QStringLiteral("Rossimario")}},
              {{u"SUBCODIC", QStringLiteral("OLD")}, {u"DESCRIZ_SU", QStringLiteral("Vecchiosoggetto")}},
              {{u"SUBCODIC", QStringLiteral("BIANCH")}, {u"DESCRIZ_SU", QStringLiteral("Bianchiluca")}}},
             {2});
  appendRows(folder + QStringLiteral("Document.dbf"),
             {{{u"CODICE", QStringLiteral("0000000001")}, {u"SOGGETTO", QStringLiteral("ROSSI")}},
              {{u"CODICE", QStringLiteral("0000000002")}, {u"SOGGETTO", QStringLiteral("BIANCH")}},
              {{u"CODICE", QStringLiteral("0000000003")}},
              {{u"CODICE", QStringLiteral("0000000004")}, {u"SOGGETTO", QStringLiteral("OLD")}},
              {{u"CODICE", QStringLiteral("0000000005")}, {u"SOGGETTO", QStringLiteral("ROSSI")}},
              {{u"CODICE", QStringLiteral("0000000006")}, {u"SOGGETTO", QStringLiteral("NOSUCH")}}});
  {
    ProgramSetUp program(folder);
    messages::RecordingMessageSink sink;
    sink.answers = {true};
    messages::ScopedMessageSink scoped(&sink);
    maintenancetest::RecordingFeedback feedback;
    const auto result = data::rebuildArchiveIndexes(folder, feedback, indexRebuildSteps());
    ASSERT_TRUE(result && result->ok());
  }
  // Found as a user finds them, the lookup installed or not.
  auto documents = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
  ASSERT_TRUE(documents->USED());
  const std::map<QString, std::vector<std::uint32_t>> found = {
      {QStringLiteral("Rossimario"), {1, 5}},
      {QStringLiteral("Bianchiluca"), {2}},
      {QStringLiteral("Vecchiosoggetto"), {}},
  };
  for (const auto& [name, records] : found)
    EXPECT_EQ(documents->S_FIND(name), records) << name.toStdString();

  ProgramSetUp program(folder);
  auto written = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = true});
  ZEFTSEARCH index(folder + QStringLiteral("Document"));
  ASSERT_TRUE(index.OPEN());
  ASSERT_TRUE(written->goTo(1).ok());
  EXPECT_TRUE(written->recordText().contains(u"Rossimario"));
  for (std::uint32_t record = 1; record <= 6; ++record) {
    ASSERT_TRUE(written->goTo(record).ok());
    EXPECT_TRUE(index.HOLDS(written->recordText(), static_cast<int>(record), false)) << record;
  }
  (void)index.CLOSE();
}

}  // namespace
