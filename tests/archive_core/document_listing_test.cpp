// The explorer's listing apart from its window: orders and scopes of the
// tree's prefixes in the three sorts, the filter over bound values, the word
// search with its record filter, and the commands on the current document
// (delete, move, in-place edit, opening files and addresses) with their
// permission checks, locks and log rows, checked on the files.

#include "platform/texts/texts.h"
#include "archive_core/document_listing.h"
#include "archive/archive_fixture.h"
#include "archive/tell.h"
#include "archive_core/document_commands.h"
#include "archive_core/page_save.h"
#include "data/documenti.h"
#include "platform/fulltext/index.h"
#include "platform/fulltext/result_code.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/date_text.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/io_counts.h"
#include "services/file_encryption.h"
#include "services/lookups.h"
#include "support/late_failure.h"
#include "support/test_support.h"
#include "ui/framework/edit_window_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

using archive::DocumentCommands;
using archive::DocumentListing;
using archive::ListingChoices;
using archivetest::Row;
using xbase::Date;

// The rows a listing counted, leaving aside whether deleted records may be among them.
std::optional<int> countedRows(const std::optional<DocumentListing::Rows>& rows) {
  return rows ? std::optional(rows->rows) : std::nullopt;
}

constexpr char kPassword[] = "Archivio-42";

Row document(const char* code, const char* tipodoc, Date date, Date expiry, bool done, const char* subject,
             const char* title, const char* user) {
  return {{"CODICE", code},     {"TIPODOC", tipodoc}, {"DATADOC", date},
          {"SCADENZA", expiry}, {"ESEGUITA", done},   {"SOGGETTO", subject},
          {"OGGETTO", title},   {"UTENTE", user},     {"SECURITY", "1"}};
}

class CountingClient : public xbase::ServerClient {
 public:
  bool notify(xbase::DataServer& server, xbase::Notification kind, const QString&) override {
    if (kind == xbase::Notification::FileChange) {
      ++rereads;
      rereadAt = server.eof() ? 0 : server.recNo();
    }
    if (kind == xbase::Notification::RecordChange) ++recordChanges;
    return true;
  }
  int rereads = 0;
  std::uint32_t rereadAt = 0;  // the record the table stood on as the last reread was told
  int recordChanges = 0;
};

// A command and what shows it was done.
struct LoggedCommand {
  const char* name;
  std::function<bool()> run;
  std::function<void()> check;
};

class ExplorerListingTest : public archivetest::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    makeArchive({
        {"DBSOGGETTI",
         {{{"SUBCODIC", "CLI001"}, {"DESCRIZ_SU", "Rossi Mario"}},
          {{"SUBCODIC", "FOR002"}, {"DESCRIZ_SU", "Carta Srl"}}}},
        {"DOCUMENTI",
         {
             document("0000000001", "AAA", Date::fromYmd(2026, 1, 10), {}, false, "CLI001", "Contratto carta",
                      "ROS"),
             document("0000000002", "AAAFOR", Date::fromYmd(2025, 5, 1), Date::fromYmd(2026, 6, 1), false,
                      "CLI001", "Fattura fornitore", "ROS"),
             document("0000000003", "AAAFOREST", Date::fromYmd(2026, 2, 1), Date::fromYmd(2026, 3, 1), true,
                      "FOR002", "Ordine estero carta", "ROS"),
             document("0000000004", "BBB", Date::fromYmd(2024, 12, 31), Date::fromYmd(2027, 1, 1), false, "",
                      "Bilancio annuale", "BIA"),
             document("0000000005", "ZZZ", Date::fromYmd(2026, 4, 4), {}, false, "", "Orfano", "ROS"),
             document("0000000006", "", Date::fromYmd(2023, 1, 1), {}, false, "", "Senza categoria", "ROS"),
         }},
    });
    for (const char* sub : {"imm", "file", "tmp", "src"}) ASSERT_TRUE(QDir(folder()).mkpath(sub));
    ProgramState& state = programState();
    state.setCTIFDIRECTORY(folder() + "imm/");
    state.setCFILEDIRECTORY(folder() + "file/");
    state.setCTMPDIRECTORY(folder() + "tmp/");
    state.setCARCHIVEPASSWORD(kPassword);
    state.setCCURRENTUSER("ROS");
    state.setCPROTECTIONLEVEL("3");
    ASSERT_TRUE(OPENLOOKUPS());
    documents = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(documents->USED());
    ASSERT_TRUE(documents->S_BUILD());
    documents = data::TableClass::make<data::DOCUMENTI>();
    documents->registerClient(&client);
    pages = data::TableClass::make<data::IMMAGINI>();
    ASSERT_TRUE(pages->USED());
    ASSERT_TRUE(documents->setSelectiveRelation(*pages, QStringLiteral("_FIELD->CODICE")).ok());
    archive::setDesktopOpener([this](const QUrl& url) {
      opened << url;
      return true;
    });
    // A desktop with a browser for the web addresses.
    DOCUMENT::setAssociationLookup([](const QString&) { return QStringLiteral("firefox.desktop"); });
  }
  void TearDown() override {
    archive::setDesktopOpener({});
    DOCUMENT::setAssociationLookup({});
    commands.reset();
    documents->clearRelation();
    pages.reset();
    documents->unregisterClient(&client);
    documents.reset();
    CLOSELOOKUPS();
    programState().reset();
    ArchiveTest::TearDown();
  }

  // The codes the grid shows, in its order (last digit of each).
  QString listed() {
    QString codes;
    for (auto status = documents->goTop(); status.ok() && !documents->eof(); status = documents->skip(1))
      codes += documents->FIELDGET(u"CODICE").toString().right(1);
    (void)documents->goTop();
    return codes;
  }
  bool goToCode(const char* code) {
    for (auto status = documents->goTop(); status.ok() && !documents->eof(); status = documents->skip(1))
      if (documents->FIELDGET(u"CODICE").toString() == QLatin1String(code)) return true;
    return false;
  }
  QStringList logTexts() {
    QStringList texts;
    for (const auto& row : readWithDbfread("LOGFILE.dbf"))
      texts << row["NDOC"].toString() + " " + row["TESTO"].toString();
    return texts;
  }
  QStringList boxes() const {
    QStringList shown;
    for (const auto& box : sink.boxes) shown << box.caption + "|" + box.text;
    return shown;
  }
  QJsonObject storedRow(const QString& code) {
    for (const auto& row : readWithDbfread("Document.dbf"))
      if (row["CODICE"].toString() == code) return row;
    return {};
  }
  // Many documents at once after the six of the fixture (orders kept, the
  // word index built once after): titles "<kind> <place> numero <i>", five
  // categories in turn, dates over six years.
  void appendDocuments(int count) {
    const char* kinds[] = {"Fattura", "Contratto", "Perché è già", "Verbale", "Bolla"};
    const char* places[] = {"Milano", "Città di Forlì", "Torino"};
    const char* tipodoc[] = {"AAA", "AAAFOR", "AAAFOREST", "BBB", "CCC"};
    {
      xbase::DataServer table;
      ASSERT_TRUE(table.open(path("Document.dbf")).ok());
      table.setConcurrencyControl(xbase::ConcurrencyControl::None);
      for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(table.append().ok());
        const QString code = QStringLiteral("1%1").arg(i, 9, 10, QLatin1Char('0'));
        ASSERT_TRUE(table.fieldPut(u"CODICE", code).ok());
        ASSERT_TRUE(table.fieldPut(u"TIPODOC", QString::fromLatin1(tipodoc[(i * 7) % 5])).ok());
        ASSERT_TRUE(table.fieldPut(u"DATADOC", Date::fromYmd(2020 + i % 6, 1 + i % 12, 1 + i % 28)).ok());
        if (i % 3 == 0) {
          ASSERT_TRUE(table.fieldPut(u"SCADENZA", Date::fromYmd(2027, 1 + i % 12, 1)).ok());
        }
        ASSERT_TRUE(table.fieldPut(u"SOGGETTO", QString::fromLatin1(i % 4 ? "CLI001" : "FOR002")).ok());
        ASSERT_TRUE(table
                        .fieldPut(u"OGGETTO", QStringLiteral("%1 %2 numero %3")
                                                  .arg(QString::fromUtf8(kinds[i % 5]))
                                                  .arg(QString::fromUtf8(places[i % 3]))
                                                  .arg(i))
                        .ok());
        ASSERT_TRUE(table.fieldPut(u"SECURITY", QStringLiteral("1")).ok());
        ASSERT_TRUE(table.fieldPut(u"UTENTE", QStringLiteral("ROS")).ok());
      }
      ASSERT_TRUE(table.commit().ok());
      ASSERT_TRUE(table.close().ok());
    }
    ASSERT_TRUE(data::TableClass::make<data::DOCUMENTI>()->S_BUILD());
  }
  // The search as the explorer runs it: its notice shown.
  static bool search(DocumentListing& listing, const QString& text, xbase::Date date, const QString& sort) {
    const archive::SearchOutcome found = listing.BUTTONCERCA(text, date, sort);
    archive::tell(found.notice);
    return found.found;
  }
  // A page row of `code`, its first, naming `file`.
  static void addFirstPage(const char* code, const char* file) {
    auto rows = data::TableClass::make<data::IMMAGINI>();
    ASSERT_TRUE(rows->append().ok());
    ASSERT_TRUE(rows->FIELDPUT(u"CODICE", xbase::Value(code)).ok());
    ASSERT_TRUE(rows->FIELDPUT(u"NOMEFILE", xbase::Value(file)).ok());
    ASSERT_TRUE(rows->FIELDPUT(u"NUMPAGINA", xbase::Value("1")).ok());
    ASSERT_TRUE(rows->commit().ok());
    ASSERT_TRUE(rows->unlockAll().ok());
  }
  DocumentCommands& cmd() {
    if (!commands) commands = std::make_unique<DocumentCommands>(*documents, *pages);
    return *commands;
  }

  CountingClient client;
  std::unique_ptr<data::DOCUMENTI> documents;
  std::unique_ptr<data::IMMAGINI> pages;
  std::unique_ptr<DocumentCommands> commands;
  QList<QUrl> opened;

  // The commands that write an access-log row as they go, each on document
  // 1, whose attached file exists.
  std::vector<LoggedCommand> loggedCommands();
  // Runs each command on document 1 of a fresh listing and checks it was
  // done; `checkTold` sees the boxes it showed beside the delete's question.
  void runEach(const std::vector<LoggedCommand>& commands,
               const std::function<void(QStringList told)>& checkTold);
};

TEST_F(ExplorerListingTest, PrefixAndSortGiveOrderAndListedDocuments) {
  struct Case {
    QString prefix;  // null: the root
    const char* sort;
    int order;
    const char* codes;
  };
  const Case cases[] = {
      {QString(), "1", 1, "123456"}, {QString(), "2", 2, "642135"}, {QString(), "3", 3, "156324"},
      {"AAA", "1", 4, "123"},    // a category lists its groups and subgroups
      {"AAA", "2", 5, "123"},    // by TIPODOC first, then date
      {"AAAFOR", "1", 4, "23"},  // a group lists its subgroup
      {"AAAFOR", "3", 6, "23"},      {"AAAFOREST", "2", 5, "3"},    {"BBB", "x", 6, "4"},
  };
  DocumentListing listing(*documents);
  for (const Case& c : cases) {
    listing.list(c.prefix, {.sort = c.sort});
    EXPECT_EQ(documents->orderNumber(), c.order) << c.prefix.toStdString() << " " << c.sort;
    EXPECT_EQ(listed(), c.codes) << c.prefix.toStdString() << " " << c.sort;
  }
  EXPECT_EQ(archive::searchDateLabel("3"), "Scadenza");
  EXPECT_EQ(archive::searchDateLabel("1"), "Data documento:");
}

TEST_F(ExplorerListingTest, FiltersOnDateOpenExpiryAndSubjectOverBoundValues) {
  struct Case {
    ListingChoices choices;
    const char* codes;
  };
  const Date jan2026 = Date::fromYmd(2026, 1, 1);
  const Case cases[] = {
      {{.fromDate = jan2026}, "135"},
      {{.sort = "3", .fromDate = Date::fromYmd(2026, 5, 1)}, "24"},  // on the expiry date
      {{.openExpiryOnly = true}, "24"},
      {{.subjectCode = "CLI001"}, "12"},
      {{.subjectCode = "CLI"}, ""},  // padded to six: no partial match
      {{.subjectCode = "XYZ"}, ""},
      {{.subjectCode = "A'B\" "}, ""},  // quotes only fail to match
      {{.subjectCode = "') .OR. .T. .OR. ('"}, ""},
      {{.fromDate = jan2026, .openExpiryOnly = false, .subjectCode = "FOR002"}, "3"},
  };
  DocumentListing listing(*documents);
  for (const Case& c : cases) {
    listing.list(QString(), c.choices);
    EXPECT_EQ(listed(), c.codes) << listing.filterText().toStdString();
  }
  EXPECT_EQ(archive::subjectNameOf("CLI001"), "Rossi Mario");
  EXPECT_EQ(archive::subjectNameOf("XYZ"), "");
  EXPECT_EQ(archive::subjectNameOf("A'B"), "");

  const ListingChoices all{.sort = "2", .fromDate = jan2026, .openExpiryOnly = true, .subjectCode = "CLI"};
  EXPECT_EQ(
      archive::filterExpressionText(all),
      "_FIELD->DATADOC >= CTOD('" + xbase::dtoc(jan2026) +
          "') .AND. (!Empty(_FIELD->SCADENZA)) .and. !_FIELD->ESEGUITA .AND. _FIELD->SOGGETTO == 'CLI   '");
  EXPECT_EQ(archive::filterExpressionText({}), "");
}

TEST_F(ExplorerListingTest, UnchangedFilterIsNotSetAgainButReread) {
  DocumentListing listing(*documents);
  const ListingChoices choices{.subjectCode = "CLI001"};
  listing.list(QString(), choices);
  const int rereads = client.rereads;
  EXPECT_FALSE(listing.SETTAFILTRO(choices));
  EXPECT_EQ(client.rereads, rereads + 1);
  EXPECT_EQ(listed(), "12");
  EXPECT_TRUE(listing.SETTAFILTRO({}));
  EXPECT_EQ(listed(), "123456");
}

// Where the order's key is the prefix followed by the filtered date (the
// whole archive or a full category code, sorted by that date), the date is
// the scope's bound instead of a condition on the records: the listed rows
// must be exactly those the condition keeps, on the bound day itself, with
// empty dates, next to codes that share the prefix, and after sort and date
// changes that move the date between scope and condition.
TEST_F(ExplorerListingTest, DateBoundInTheScopeListsTheSameRowsAsTheCondition) {
  const Date bound = Date::fromYmd(2026, 2, 1);
  {
    auto more = data::TableClass::make<data::DOCUMENTI>();
    const Row rows[] = {
        document("0000000007", "AAAFOREST", Date::fromYmd(2026, 1, 31), {}, false, "FOR002", "", "ROS"),
        document("0000000008", "AAAFOREST", {}, bound, false, "FOR002", "", "ROS"),
        document("0000000009", "AAAFOREST", bound, Date::fromYmd(2026, 1, 31), false, "", "", "ROS"),
        document("000000000A", "AAAFORESU", Date::fromYmd(2027, 1, 1), Date::fromYmd(2027, 1, 1), false, "",
                 "", "ROS"),
        document("000000000B", "AAAFORESS", Date::fromYmd(2027, 1, 1), Date::fromYmd(2027, 1, 1), false, "",
                 "", "ROS"),
        document("000000000C", "AAAFOR", Date::fromYmd(2026, 6, 1), Date::fromYmd(2026, 6, 1), false, "", "",
                 "ROS"),
    };
    for (const Row& row : rows) {
      ASSERT_TRUE(more->append().ok());
      for (const auto& [field, value] : row)
        ASSERT_TRUE(more->FIELDPUT(field, value).ok()) << field.toStdString();
      ASSERT_TRUE(more->commit().ok());
    }
    ASSERT_TRUE(more->unlockAll().ok());
  }
  // The rows the filter's meaning keeps, tested here on each record of the
  // unfiltered listing.
  DocumentListing listing(*documents);
  auto kept = [&](const QString& prefix, const ListingChoices& choices) {
    ListingChoices unfiltered{.sort = choices.sort};
    listing.list(prefix, unfiltered);
    const QString field = choices.sort == "3" ? "SCADENZA" : "DATADOC";
    QString codes;
    for (auto status = documents->goTop(); status.ok() && !documents->eof(); status = documents->skip(1)) {
      const Date date = documents->FIELDGET(field).toDate();
      const bool open = !documents->FIELDGET(u"SCADENZA").toDate().isEmpty() &&
                        !documents->FIELDGET(u"ESEGUITA").toLogical();
      if ((choices.fromDate.isEmpty() || date >= choices.fromDate) && (!choices.openExpiryOnly || open) &&
          (choices.subjectCode.isEmpty() ||
           documents->FIELDGET(u"SOGGETTO").toString() == archive::paddedSubjectCode(choices.subjectCode)))
        codes += documents->FIELDGET(u"CODICE").toString().right(1);
    }
    return codes;
  };
  struct Case {
    QString prefix;  // null: the root
    ListingChoices choices;
    bool scoped;  // the date bounds the scope: no condition left on the records
  };
  const Date dayAfter = Date::fromYmd(2026, 2, 2);
  const Case cases[] = {
      {QString(), {.sort = "1", .fromDate = bound}, false},
      {QString(), {.sort = "2", .fromDate = bound}, true},   // the same filter text, now in the scope
      {QString(), {.sort = "1", .fromDate = bound}, false},  // and back to a condition
      {QString(), {.sort = "3", .fromDate = bound}, true},
      {QString(), {.sort = "x", .fromDate = bound}, false},  // expiry order, document date filter
      {"AAAFOREST", {.sort = "2", .fromDate = bound}, true},
      {"AAAFOREST", {.sort = "1", .fromDate = bound}, false},
      {"AAAFOREST", {.sort = "2", .fromDate = dayAfter}, true},
      {"AAAFOREST", {.sort = "1", .fromDate = dayAfter}, false},  // back from the scope, the same text
      {"AAAFOREST", {.sort = "3", .fromDate = bound}, true},
      {"AAAFOREST", {.sort = "x", .fromDate = bound}, false},
      {"AAAFOREST", {.sort = "2", .fromDate = bound, .subjectCode = "FOR002"}, false},
      {"AAAFOREST", {.sort = "3", .fromDate = bound, .openExpiryOnly = true}, false},
      {"AAAFOR", {.sort = "2", .fromDate = bound}, false},  // several codes under the prefix
      {"AAA", {.sort = "3", .fromDate = bound}, false},
      {"AAAFOREST", {.sort = "2"}, true},
  };
  // Every expectation first: the listings then follow one another as in
  // the window, the filter text unchanged between some of them.
  QStringList expected;
  for (const Case& c : cases) expected << kept(c.prefix, c.choices);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string what = c.prefix.toStdString() + " sort " + c.choices.sort.toStdString() + " from " +
                             c.choices.fromDate.dtos().toStdString();
    listing.list(c.prefix, c.choices);
    EXPECT_EQ(listed(), expected[qsizetype(i)]) << what;
    EXPECT_EQ(documents->keyCount().valueOr(0), static_cast<std::uint32_t>(expected[qsizetype(i)].size()))
        << what;
    EXPECT_EQ(documents->keysOnIndex(), c.scoped) << what;
    // A date as the only condition on the records: counted on the index.
    const bool counted = !c.scoped && !c.choices.fromDate.isEmpty() && !c.choices.openExpiryOnly &&
                         c.choices.subjectCode.isEmpty();
    EXPECT_EQ(countedRows(listing.rowCount()),
              counted ? std::optional(int(expected[qsizetype(i)].size())) : std::nullopt)
        << what;
  }
  EXPECT_EQ(kept("AAAFOREST", {.sort = "2", .fromDate = bound}), "39");  // the bound day kept, empty dropped
  EXPECT_EQ(kept(QString(), {.sort = "3", .fromDate = bound}), "832C4AB");

  // The filter pane's own refresh moves the bound without a new listing.
  listing.list("AAAFOREST", {.sort = "2", .fromDate = bound});
  listing.SETTAFILTRO({.sort = "2", .fromDate = dayAfter});
  EXPECT_EQ(listed(), "");
  listing.SETTAFILTRO({.sort = "2", .fromDate = Date::fromYmd(2026, 1, 31)});
  EXPECT_EQ(listed(), "739");
  listing.SETTAFILTRO({.sort = "2"});
  EXPECT_EQ(listed(), "8739");

  // The word search keeps to the bound.
  listing.list("AAAFOREST", {.sort = "2", .fromDate = bound});
  EXPECT_TRUE(search(listing, "carta", {}, "2"));
  EXPECT_EQ(listed(), "3");
  listing.list("AAAFOREST", {.sort = "2", .fromDate = dayAfter});
  EXPECT_FALSE(search(listing, "carta", {}, "2"));

  // No count on the index where it would not be the rows shown: a search's
  // result, the table's order or scope changed elsewhere. A search's result
  // counts as the records it found while the table is as the search left
  // it, and as the most rows there can be after any change (none walked).
  // A deleted record hidden stays among the keys counted: the count says
  // so, as the most rows there can be.
  listing.list("AAA", {.sort = "1", .fromDate = bound});
  EXPECT_EQ(countedRows(listing.rowCount()), std::optional(int(listed().size())));
  while (!documents->settledChangeStamp()) QThread::msleep(10);
  EXPECT_TRUE(search(listing, "carta", {}, "1"));
  const int found = int(listed().size());
  EXPECT_EQ(countedRows(listing.rowCount()), std::optional(found));
  ASSERT_TRUE(listing.rowCount());
  EXPECT_FALSE(listing.rowCount()->deletedAmong);
  {
    auto other = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(other->goTo(1).ok());
    ASSERT_TRUE(other->lockRecord().ok());
    ASSERT_TRUE(other->FIELDPUT(u"NSRIFERIM", xbase::Value("altro")).ok());
    ASSERT_TRUE(other->commit().ok());
    ASSERT_TRUE(other->unlockAll().ok());
  }
  EXPECT_EQ(countedRows(listing.rowCount()), std::optional(found));
  ASSERT_TRUE(listing.rowCount());
  EXPECT_TRUE(listing.rowCount()->deletedAmong);
  listing.list("AAA", {.sort = "1", .fromDate = bound});
  ASSERT_TRUE(documents->setOrder(5).ok());
  EXPECT_EQ(listing.rowCount(), std::nullopt);
  listing.list("AAA", {.sort = "1", .fromDate = bound});
  documents->setScopeTop(xbase::Value("AAAFOR"));
  EXPECT_EQ(listing.rowCount(), std::nullopt);
  listing.list("AAA", {.sort = "1", .fromDate = bound});
  ASSERT_TRUE(goToCode("000000000C"));
  ASSERT_TRUE(documents->lockRecord().ok());
  ASSERT_TRUE(documents->delete_().ok());
  ASSERT_TRUE(documents->unlockAll().ok());
  listing.list("AAA", {.sort = "1", .fromDate = bound});
  EXPECT_EQ(listed(), "B39A");
  const auto withDeleted = listing.rowCount();
  ASSERT_TRUE(withDeleted.has_value());
  EXPECT_EQ(withDeleted->rows, 5);
  EXPECT_TRUE(withDeleted->deletedAmong);
}

TEST_F(ExplorerListingTest, SearchLimitsTheListAndAMissKeepsIt) {
  DocumentListing listing(*documents);
  listing.list(QString(), {});
  const int rereads = client.rereads;
  EXPECT_TRUE(search(listing, "carta", {}, "1"));
  // The grid is told of its new rows once, with the table on the first.
  EXPECT_EQ(client.rereads, rereads + 1);
  EXPECT_EQ(client.rereadAt, 1u);
  EXPECT_EQ(listed(), "13");
  EXPECT_FALSE(search(listing, "  zebra ", {}, "1"));
  EXPECT_EQ(boxes(), QStringList{"Attenzione|Nessun record trovato per:zebra"});
  EXPECT_EQ(listed(), "13");  // the earlier result stays

  // Within a scope and with a date.
  listing.list("AAAFOR", {});
  EXPECT_EQ(listed(), "23");
  EXPECT_TRUE(search(listing, "carta", {}, "1"));
  EXPECT_EQ(listed(), "3");
  listing.list(QString(), {});
  EXPECT_TRUE(search(listing, "carta", Date::fromYmd(2026, 3, 1), "3"));
  EXPECT_EQ(listed(), "3");
  // A new listing drops the search's record filter.
  listing.list(QString(), {});
  EXPECT_EQ(listed(), "123456");
}

// The word search lists the same rows in the same order, and counts them
// exactly, whether the index answers for its hits or their records are read:
// common and rare words, accented ones, a word in more records than the
// record filter keeps in a list, over the archive and within a category, in
// each sort, and with records left in doubt by a writer killed between a
// record and its index entry.
TEST_F(ExplorerListingTest, WordSearchListsTheRowsAScanOfTheRecordsFinds) {
  documents->clearRelation();
  ASSERT_NO_FATAL_FAILURE(appendDocuments(1500));

  // A writer dies after its index entry and before the record's bytes: the
  // entry holds words the record does not.
  const auto dieWriting = [this](const char* code, const std::function<void(data::DOCUMENTI&)>& change) {
    const pid_t pid = fork();
    if (pid == 0) {
      xbase::setWriteCheckpoint([](const char* step) {
        if (std::string_view(step) == "record: before the data") ::raise(SIGKILL);
      });
      auto writer = data::TableClass::make<data::DOCUMENTI>();
      for (auto s = writer->goTop(); s.ok() && !writer->eof(); s = writer->skip())
        if (writer->FIELDGET(u"CODICE").toString() == QLatin1String(code)) break;
      if (writer->eof() || !writer->lockRecord().ok()) ::_exit(2);
      change(*writer);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer did not die where it should";
  };
  dieWriting("1000000005", [](data::DOCUMENTI& writer) {
    (void)writer.FIELDPUT(u"OGGETTO", xbase::Value(writer.FIELDGET(u"OGGETTO").toString().trimmed() +
                                                   QStringLiteral(" nota aggiunta")));
    (void)writer.commit();
  });
  {
    // Another writer's deletion stops between its record and its entry:
    // the record's deleted flag written, its entry not marked. (A second
    // killed writer would not do: its own open repairs what the first left.)
    xbase::Table table;
    ASSERT_TRUE(table.open(path("Document.dbf")).ok());
    ASSERT_TRUE(table.goTo(6 + 11).ok());
    ASSERT_EQ(table.fieldGet(u"CODICE").valueOr(xbase::Value()).toString(), "1000000010");
    fulltext::Index index;
    ASSERT_EQ(index.open(path("Document.IA")), fulltext::code::kDone);
    ASSERT_EQ(index.markPending(6 + 11), fulltext::code::kDone);
    ASSERT_TRUE(table.lockRecord().ok());
    ASSERT_TRUE(table.delete_().ok());
    ASSERT_TRUE(table.commit().ok());
    ASSERT_TRUE(table.unlockAll().ok());
    std::vector<int> inDoubt;
    ASSERT_EQ(index.pendingEntries(inDoubt), fulltext::code::kDone);
    ASSERT_EQ(inDoubt.size(), 2u) << "the writers left no record in doubt";
  }
  // The search's count stands for the rows once the last change is told
  // apart from the next one by the file's times.
  while (!documents->settledChangeStamp()) QThread::msleep(10);

  // What the listing shows when every record of it is read and its text checked.
  DocumentListing listing(*documents);
  const auto scanned = [&](const QString& prefix, const QString& sort, const QString& words) {
    listing.list(prefix, {.sort = sort});
    QStringList codes;
    for (auto s = documents->goTop(); s.ok() && !documents->eof(); s = documents->skip(1))
      if (documents->S_VERIFYIT(words, documents->recordText()))
        codes << documents->FIELDGET(u"CODICE").toString();
    return codes;
  };
  const auto searched = [&](const QString& prefix, const QString& sort, const QString& words) {
    listing.list(prefix, {.sort = sort});
    QStringList codes;
    if (!search(listing, words, {}, sort)) return codes;
    for (auto s = documents->goTop(); s.ok() && !documents->eof(); s = documents->skip(1))
      codes << documents->FIELDGET(u"CODICE").toString();
    const auto counted = listing.rowCount();
    EXPECT_EQ(countedRows(counted).value_or(-1), codes.size()) << words.toStdString();
    EXPECT_FALSE(counted && counted->deletedAmong);
    return codes;
  };
  struct Case {
    const char* words;
    qsizetype least;  // hits at least, so that each kind of case is what it claims
  };
  const Case cases[] = {
      {"numero", 1000},         // a word in every record
      {"fattura numero", 250},  // common words
      {"città forlì", 400},     // accented words, any case
      {"PERCHÉ già", 250},
      {"fattura milano", 100},
      {"numero 1234", 1},  // rare
      {"verbale 5", 50},   // a short word inside numbers
      {"zebra", 0},
      {"nota aggiunta", 0},  // only in the entry of record 5, whose writer died
  };
  for (const Case& c : cases) {
    for (const QString& prefix : {QString(), QStringLiteral("AAA"), QStringLiteral("AAAFOR")}) {
      for (const char* sort : {"1", "2", "3"}) {
        const QString words = QString::fromUtf8(c.words);
        const QStringList expected = scanned(prefix, sort, words);
        if (prefix.isNull()) {
          EXPECT_GE(expected.size(), c.least) << c.words;
        }
        EXPECT_EQ(searched(prefix, sort, words), expected)
            << c.words << " in " << prefix.toStdString() << " sort " << sort;
      }
    }
  }
  // The records in doubt: their entries hold words their records do not.
  EXPECT_TRUE(scanned(QString(), "1", "numero 5").contains("1000000005"));
  EXPECT_FALSE(scanned(QString(), "1", "numero 10").contains("1000000010"));
}

// On a network share each file call is a round trip: a word search to its
// first screen (the hits' count, the first rows with their fields) costs a
// few dozen calls whatever the number of hits, with no size query per hit
// and no record read but the rows shown, in few reads.
TEST_F(ExplorerListingTest, WordSearchToItsFirstScreenCostsFewFileCalls) {
  documents->clearRelation();
  ASSERT_NO_FATAL_FAILURE(appendDocuments(3000));
  while (!documents->settledChangeStamp()) QThread::msleep(10);
  constexpr int kScreenRows = 30;
  DocumentListing listing(*documents);
  struct Case {
    const char* words;
    const char* prefix;  // nullptr: the whole archive
    const char* sort;
    qsizetype least;     // rows at least, so that each case is what it claims
    std::uint64_t most;  // the engine's file calls at most
  };
  const Case cases[] = {
      {"fattura numero", nullptr, "1", 500, 17},  // several hundred hits
      {"fattura numero", nullptr, "2", 500, 45},
      {"città forlì", "AAA", "1", 500, 37},  // within a category and its groups
      {"città forlì", "AAAFOR", "3", 150, 21},
      {"numero 123", nullptr, "1", 25, 39},  // a few dozen hits
      {"numero 2999", "BBB", "2", 1, 9},     // one
  };
  for (const Case& c : cases) {
    const QString words = QString::fromUtf8(c.words);
    listing.list(c.prefix ? QString::fromLatin1(c.prefix) : QString(), {.sort = QString::fromLatin1(c.sort)});
    const xbase::IoCounts before = xbase::io::processCounts();
    ASSERT_TRUE(search(listing, words, {}, QString::fromLatin1(c.sort))) << c.words;
    const std::optional<int> rows = countedRows(listing.rowCount());
    QStringList shown;
    {
      // As the grid paints: one walk, its moves told to nobody.
      const xbase::Table::Walk walk(*documents, true);
      documents->suspendNotification();
      for (auto s = documents->goTop(); s.ok() && !documents->eof() && shown.size() < kScreenRows;
           s = documents->skip(1))
        shown << documents->FIELDGET(u"CODICE").toString() + documents->FIELDGET(u"OGGETTO").toString();
      documents->resetNotification();
    }
    const xbase::IoCounts used = xbase::io::processCounts() - before;
    EXPECT_GE(rows.value_or(-1), c.least) << c.words;
    EXPECT_LE(used.calls(), c.most) << c.words << " in " << (c.prefix ? c.prefix : "the archive") << ": "
                                    << used.readCalls << " reads, " << used.statCalls << " size queries, "
                                    << used.lockCalls << " locks";
    EXPECT_LE(used.statCalls, 4u) << c.words;
    EXPECT_EQ(shown.size(), std::min(rows.value_or(0), kScreenRows)) << c.words;
  }
}

TEST_F(ExplorerListingTest, IncompleteSearchListsWhatItFoundAndShowsItsError) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* words;
    const char* listedAfter;  // the grid after the search
    const char* error;        // a fragment of the box's text; none: no box
    int inDoubt = 0;          // a record a writer left in doubt after the open
  };
  const auto overwrite = [this](const char* file, qsizetype at, const QByteArray& bytes) {
    QByteArray content = testsupport::readFile(path(file));
    ASSERT_GT(content.size(), at + bytes.size());
    content.replace(at, bytes.size(), bytes);
    ASSERT_TRUE(testsupport::writeFile(path(file), content));
  };
  // Record 2's note points past the end of the memo file.
  // The change is closed (its index note dropped) before the damage.
  const auto damageMemo = [&] {
    ASSERT_TRUE(goToCode("0000000002"));
    ASSERT_TRUE(documents->lockRecord().ok());
    ASSERT_TRUE(documents->FIELDPUT(u"MYNOTA", xbase::Value("rinnovo automatico")).ok());
    ASSERT_TRUE(documents->commit().ok());
    ASSERT_TRUE(documents->unlockAll().ok());
    int offset = 1;
    for (int position = 1; position < documents->fieldPos(u"MYNOTA"); ++position)
      offset += documents->fieldDef(position).length;
    const qsizetype record2 = 32 + 32 * documents->fieldCount() + 1 + documents->recordLength();
    ASSERT_TRUE(documents->close().ok());
    overwrite("Document.dbf", record2 + offset, "     99999");
  };
  const Case cases[] = {
      {"damaged word index: nothing found, the listing kept",
       [&] { overwrite("Document.IA", 0, QByteArray(512, '\x5A')); }, "carta", "123", "Error No."},
      {"a note past the end of the memo file, the record in doubt: read, and listed all the same", damageMemo,
       "rinnovo", "2", "Record 2: memo block 99999 lies past the end", 2},
      // The index in step answers for the record without reading it: the
      // damage shows where the row is painted, not in the search.
      {"a note past the end of the memo file, the index in step: listed, nothing read", damageMemo, "rinnovo",
       "2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList files{"Document.dbf", "Document.fpt", "Document.IA"};
    std::map<QString, QByteArray> good;
    for (const QString& file : files) good[file] = testsupport::readFile(path(file));
    documents->clearRelation();
    documents->unregisterClient(&client);
    c.damage();
    documents = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(documents->USED());
    documents->registerClient(&client);
    sink.boxes.clear();
    if (c.inDoubt) {
      fulltext::Index index;
      ASSERT_EQ(index.open(path("Document.IA")), fulltext::code::kDone);
      ASSERT_EQ(index.markPending(c.inDoubt), fulltext::code::kDone);
    }
    DocumentListing listing(*documents);
    listing.list("AAA", {});
    EXPECT_EQ(listed(), "123");
    search(listing, c.words, {}, "1");
    EXPECT_EQ(listed(), c.listedAfter);
    if (!c.error) {
      EXPECT_TRUE(sink.boxes.isEmpty());
    } else {
      ASSERT_EQ(sink.boxes.size(), 1);
      EXPECT_TRUE(sink.boxes[0].text.contains(c.error)) << sink.boxes[0].text.toStdString();
    }
    documents->unregisterClient(&client);
    documents.reset();
    for (const QString& file : files) ASSERT_TRUE(testsupport::writeFile(path(file), good[file]));
    documents = data::TableClass::make<data::DOCUMENTI>();
    documents->registerClient(&client);
  }
  pages = data::TableClass::make<data::IMMAGINI>();
  ASSERT_TRUE(documents->setSelectiveRelation(*pages, QStringLiteral("_FIELD->CODICE")).ok());
}

TEST_F(ExplorerListingTest, DeleteAsksChecksLocksAndLogs) {
  DocumentListing listing(*documents);
  listing.list(QString(), {});
  ASSERT_TRUE(goToCode("0000000001"));
  sink.answers = {false};
  EXPECT_FALSE(archive::askAndDelete(cmd()));
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].caption, "Cancellazione documento");
  EXPECT_EQ(sink.questions[0].text, "Vuoi cancellare il documento: 0000000001");
  EXPECT_EQ(listed(), "123456");

  ASSERT_TRUE(goToCode("0000000001"));
  sink.answers = {true};
  EXPECT_TRUE(archive::askAndDelete(cmd()));
  EXPECT_EQ(listed(), "23456");
  EXPECT_TRUE(storedRow("0000000001")["_deleted"].toBool());
  EXPECT_FALSE(search(listing, "contratto", {}, "1"));
  EXPECT_EQ(logTexts(), QStringList{"0000000001 Cancellazione documento"});

  // Another user's document: refused, nothing deleted, no delete row.
  ASSERT_TRUE(goToCode("0000000004"));
  sink.answers = {true};
  EXPECT_FALSE(archive::askAndDelete(cmd()));
  EXPECT_TRUE(boxes().contains("Attenzione|Non autorizzato"));
  EXPECT_FALSE(storedRow("0000000004")["_deleted"].toBool());
  EXPECT_EQ(logTexts().filter("Cancellazione").size(), 1);

  // A record locked elsewhere: nothing deleted, no row.
  auto other = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(other->goTo(2).ok());
  ASSERT_TRUE(other->lockRecord().ok());
  ASSERT_TRUE(goToCode("0000000002"));
  sink.answers = {true};
  EXPECT_FALSE(archive::askAndDelete(cmd()));
  EXPECT_FALSE(storedRow("0000000002")["_deleted"].toBool());
  EXPECT_EQ(logTexts().filter("Cancellazione").size(), 1);
}

// A move to another category and a delete whose note in the word index
// the share refuses (a full disc or an I/O error at the first write of
// Document.IA or its journal) are told as every refused write is: the
// index by its file, the file step that failed and the system's reason,
// never the full-text engine's English words; the document stays as it was.
TEST_F(ExplorerListingTest, AChangeTheWordIndexCannotWriteIsToldWithItsFileAndReason) {
  DocumentListing listing(*documents);
  const QString index = documents->indexFilePath();
  for (const bool remove : {false, true}) {
    for (const int error : {ENOSPC, EIO}) {
      SCOPED_TRACE(testing::Message() << (remove ? "delete " : "move ") << std::strerror(error));
      listing.list(QString(), {});
      ASSERT_TRUE(goToCode("0000000001"));
      sink.boxes.clear();
      sink.answers = {true};
      testsupport::gLateFailure = {"file: a write", error, 1, index, 0, {}};
      xbase::setFileCallFailure(testsupport::failLate);
      const bool done = remove ? archive::askAndDelete(cmd()) : archive::carryOut(cmd().moveTo("BBB"));
      xbase::setFileCallFailure(nullptr);
      EXPECT_FALSE(done);
      ASSERT_FALSE(testsupport::gLateFailure.failed.isEmpty());
      const QString told = boxes().filter("non salvato").join(u'\n');
      EXPECT_TRUE(told.contains(QStringLiteral("Errore di scrittura: %1\nimpossibile scrivere %2: %3")
                                    .arg(index, testsupport::gLateFailure.failed,
                                         texts::systemReason(error))))
          << boxes().join(u'\n').toStdString();
      EXPECT_FALSE(told.contains("Error No.")) << told.toStdString();
      const QJsonObject row = storedRow("0000000001");
      EXPECT_EQ(row["TIPODOC"].toString(), "AAA");
      EXPECT_FALSE(row["_deleted"].toBool());
    }
  }
}

// A delete the disk refused is told as not done, and stays not done: no
// later move, commit or close writes it once the disk takes writes again.
TEST_F(ExplorerListingTest, ARefusedDeleteIsNotWrittenLater) {
  DocumentListing listing(*documents);
  listing.list(QString(), {});
  ASSERT_TRUE(goToCode("0000000001"));
  sink.answers = {true};
  const int rereads = client.rereads;
  {
    testsupport::FileSizeLimit full(0);
    EXPECT_FALSE(archive::askAndDelete(cmd()));
  }
  EXPECT_FALSE(boxes().filter("Documento non salvato").isEmpty());
  EXPECT_GT(client.rereads, rereads);  // the grid, told of the delete, counts its rows again
  EXPECT_EQ(listed(), "123456");
  ASSERT_TRUE(goToCode("0000000002"));
  EXPECT_TRUE(archive::carryOut(cmd().moveTo("BBB")));
  ASSERT_TRUE(documents->close().ok());
  EXPECT_FALSE(storedRow("0000000001")["_deleted"].toBool());
  EXPECT_EQ(storedRow("0000000002")["TIPODOC"].toString(), "BBB");
}

// A refusal by level: the command shows nothing itself, asked for silence
// or not; its answer carries the check's warning first, and the window that
// carries it out shows that, then the command's own refusal unless silent.
TEST_F(ExplorerListingTest, ARefusalByLevelComesBackAsNoticesAndShowsNothingItself) {
  DocumentListing listing(*documents);
  listing.list(QString(), {});
  ASSERT_TRUE(goToCode("0000000004"));
  ASSERT_TRUE(documents->lockRecord().ok());
  ASSERT_TRUE(documents->FIELDPUT(u"SECURITY", xbase::Value(QStringLiteral("5"))).ok());
  ASSERT_TRUE(documents->commit().ok());
  ASSERT_TRUE(documents->unlockAll().ok());
  const QString level = "Attenzione|Non autorizzato livello protezione:5";
  const std::pair<bool, QStringList> cases[] = {{true, {level}},
                                                {false, {level, "Attenzione|Non autorizzato"}}};
  for (const auto& [silent, told] : cases) {
    SCOPED_TRACE(silent);
    sink.boxes.clear();
    const archive::CommandAnswer answer = cmd().authorized(silent);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(sink.boxes.isEmpty());
    EXPECT_FALSE(archive::carryOut(answer));
    EXPECT_EQ(boxes(), told);
  }
  EXPECT_EQ(logTexts(), QStringList(2, "0000000004 UTENTE BLOCCATO"));
}

TEST_F(ExplorerListingTest, MoveRewritesTheCategoryCodeUnderLockAndLogsOnce) {
  struct Case {
    const char* prefix;
    const char* stored;
  };
  const Case cases[] = {{"BBBXXXYYY", "BBBXXXYYY"}, {"BBB", "BBB"}, {"AAAFOR", "AAAFOR"}, {"", ""}};
  DocumentListing listing(*documents);
  int moves = 0;
  for (const Case& c : cases) {
    listing.list(QString(), {});
    ASSERT_TRUE(goToCode("0000000001"));
    EXPECT_TRUE(archive::carryOut(cmd().moveTo(c.prefix)));
    ++moves;
    const QJsonObject row = storedRow("0000000001");
    EXPECT_EQ(row["TIPODOC"].toString(), c.stored);
    EXPECT_EQ(logTexts().filter("Sposta").size(), moves);
  }
  // The 3-character code is stored with six blanks after it.
  listing.list("BBB", {});
  EXPECT_EQ(listed(), "4");

  // Refused and locked: unchanged, no row.
  listing.list(QString(), {});
  ASSERT_TRUE(goToCode("0000000004"));
  EXPECT_FALSE(archive::carryOut(cmd().moveTo("AAA")));
  EXPECT_EQ(storedRow("0000000004")["TIPODOC"].toString(), "BBB");
  auto other = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(other->goTo(2).ok());
  ASSERT_TRUE(other->lockRecord().ok());
  ASSERT_TRUE(goToCode("0000000002"));
  EXPECT_FALSE(archive::carryOut(cmd().moveTo("BBB")));
  EXPECT_EQ(storedRow("0000000002")["TIPODOC"].toString(), "AAAFOR");
  EXPECT_EQ(logTexts().filter("Sposta").size(), moves);
}

// A move to another category whose share tells ENOSPC or EIO at the sync
// of each of the documents' files in turn: told as not done, naming the
// file and why, the document kept under the category it had; moved again
// on a sound share, it is moved.
TEST_F(ExplorerListingTest, AMoveTheShareFailsAtItsSyncIsToldAndPutBack) {
  DocumentListing listing(*documents);
  for (const int error : {ENOSPC, EIO}) {
    QStringList failedFiles;
    for (int at = 1;; ++at) {
      SCOPED_TRACE(testing::Message() << std::strerror(error) << " at " << at);
      listing.list(QString(), {});
      ASSERT_TRUE(goToCode("0000000001"));
      const QString before = storedRow("0000000001")["TIPODOC"].toString();
      sink.boxes.clear();
      testsupport::gLateFailure = {"file: synced", error, at, folder(), 0, {}};
      xbase::setFileCallFailure(testsupport::failLate);
      const bool moved = archive::carryOut(cmd().moveTo(before == "BBB" ? "AAAFOR" : "BBB"));
      xbase::setFileCallFailure(nullptr);
      const QString failed = testsupport::gLateFailure.failed;
      if (failed.isEmpty()) {
        EXPECT_TRUE(moved);
        break;
      }
      failedFiles << QFileInfo(failed).fileName();
      EXPECT_FALSE(moved);
      const QString said = boxes().join(u'\n');
      EXPECT_TRUE(said.contains(QFileInfo(failed).fileName(), Qt::CaseInsensitive)) << said.toStdString();
      EXPECT_TRUE(said.contains(texts::systemReason(error))) << said.toStdString();
      EXPECT_EQ(storedRow("0000000001")["TIPODOC"].toString(), before);
      listing.list(QString(), {});
      ASSERT_TRUE(goToCode("0000000001"));
      EXPECT_TRUE(archive::carryOut(cmd().moveTo("GGG")));
      EXPECT_EQ(storedRow("0000000001")["TIPODOC"].toString(), "GGG");
      if (HasFailure()) return;
    }
    EXPECT_GE(failedFiles.size(), 2) << failedFiles.join(u' ').toStdString();
  }
}

TEST_F(ExplorerListingTest, InPlaceEditNeedsTheRightAndTheLockAndIsFoundAfterwards) {
  DocumentListing listing(*documents);
  listing.list(QString(), {});
  ASSERT_TRUE(goToCode("0000000003"));
  EXPECT_FALSE(archive::carryOut(cmd().beginCellEdit("CODICE")));
  EXPECT_FALSE(archive::carryOut(cmd().beginCellEdit("filename1")));
  ASSERT_TRUE(archive::carryOut(cmd().beginCellEdit("OGGETTO")));
  ASSERT_TRUE(documents->FIELDPUT(u"OGGETTO", xbase::Value("Ordine estero pergamena")).ok());
  archive::carryOut(cmd().commitCellEdit());
  cmd().endCellEdit();
  EXPECT_EQ(storedRow("0000000003")["OGGETTO"].toString(), "Ordine estero pergamena");
  EXPECT_TRUE(search(listing, "pergamena", {}, "1"));
  EXPECT_EQ(listed(), "3");

  listing.list(QString(), {});
  ASSERT_TRUE(goToCode("0000000004"));
  EXPECT_FALSE(archive::carryOut(cmd().beginCellEdit("OGGETTO")));
  EXPECT_TRUE(boxes().contains("Attenzione|Non autorizzato"));

  auto other = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(other->goTo(1).ok());
  ASSERT_TRUE(other->lockRecord().ok());
  ASSERT_TRUE(goToCode("0000000001"));
  EXPECT_FALSE(archive::carryOut(cmd().beginCellEdit("OGGETTO")));
  EXPECT_TRUE(boxes().contains("Attenzione|Documento in uso da altro utente"));
}

TEST_F(ExplorerListingTest, OpeningCommandsCheckLogAndOpenOnlySafeTargets) {
  const QByteArray bytes("contenuto del contratto");
  ASSERT_TRUE(testsupport::writeFile(folder() + "src/contratto.odt", bytes));
  ASSERT_TRUE(ENCRYPTFILE(folder() + "src/contratto.odt", folder() + "file/contratto.odt", kPassword));
  ASSERT_TRUE(ENCRYPTFILE(folder() + "src/contratto.odt", folder() + "imm/00000009.PDF", kPassword));
  addFirstPage("0000000001", "00000009.PDF");
  DocumentListing listing(*documents);
  listing.list(QString(), {});
  ASSERT_TRUE(goToCode("0000000001"));
  auto put = [&](const char* field, const QString& value) {
    ASSERT_TRUE(documents->lockRecord().ok());
    ASSERT_TRUE(documents->FIELDPUT(QString::fromLatin1(field), xbase::Value(value)).ok());
    ASSERT_TRUE(documents->commit().ok());
    ASSERT_TRUE(documents->unlockAll().ok());
  };

  put("FILENAME1", "contratto.odt");
  archive::carryOut(cmd().OPENBACKUP());
  ASSERT_EQ(opened.size(), 1);
  QFile copy(opened[0].toLocalFile());
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), bytes);
  EXPECT_EQ(opened[0].toLocalFile(), folder() + "tmp/contratto.odt");

  // A copy that does not decrypt: nothing opens, nothing shows until the
  // window carries the answer out, then the cipher's box names the file.
  ASSERT_TRUE(testsupport::writeFile(folder() + "file/rotto.odt", "non cifrato"));
  put("FILENAME1", "rotto.odt");
  sink.boxes.clear();
  const archive::CommandAnswer broken = cmd().OPENBACKUP();
  EXPECT_FALSE(broken);
  EXPECT_TRUE(sink.boxes.isEmpty());
  archive::carryOut(broken);
  EXPECT_EQ(opened.size(), 1);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].kind, messages::BoxKind::Plain);
  EXPECT_TRUE(boxes().last().startsWith("Error|")) << boxes().last().toStdString();
  EXPECT_TRUE(boxes().last().endsWith("\n" + folder() + "file/rotto.odt")) << boxes().last().toStdString();

  put("FILENAME1", "../file/contratto.odt");
  archive::carryOut(cmd().OPENBACKUP());
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(boxes().last(), "Attenzione|File non trovato " + folder() + "file/../file/contratto.odt");

  put("PATHDBF", folder() + "src/nessuno.odt");
  archive::carryOut(cmd().OPENLOCAL());
  EXPECT_EQ(boxes().last(), "Attenzione|File non trovato " + folder() + "src/nessuno.odt");
  put("PATHDBF", folder() + "src/contratto.odt");
  archive::carryOut(cmd().OPENLOCAL());
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1], QUrl::fromLocalFile(folder() + "src/contratto.odt"));

  // The PDF first page: two log rows, the decrypted copy opened.
  (void)documents->goTo(documents->recordNumber());
  archive::carryOut(cmd().OPENPDF());
  ASSERT_EQ(opened.size(), 3);
  EXPECT_EQ(opened[2].toLocalFile(), folder() + "tmp/00000009.PDF");
  EXPECT_EQ(logTexts().filter("Apri PDF").size(), 2);

  struct Web {
    const char* stored;
    const char* opens;  // nullptr: refused with "Viewer error!"
  };
  const Web webs[] = {{"www.example.org/a", "http://www.example.org/a"},
                      {" https://example.org/x ", "https://example.org/x"},
                      {"file:///etc/passwd", nullptr},
                      {"/usr/bin/xterm", nullptr}};
  for (const Web& web : webs) {
    put("WEBURL", web.stored);
    const qsizetype before = opened.size();
    sink.boxes.clear();
    archive::carryOut(cmd().BUTTONZOOM2());
    if (web.opens) {
      ASSERT_EQ(opened.size(), before + 1);
      EXPECT_EQ(opened.last().toString(), web.opens);
    } else {
      EXPECT_EQ(opened.size(), before);
      EXPECT_EQ(boxes(), QStringList{"Error|Viewer error!"});
    }
  }
  put("WEBURL", "");
  const qsizetype before = opened.size();
  archive::carryOut(cmd().BUTTONZOOM2());
  EXPECT_EQ(opened.size(), before);
  EXPECT_EQ(logTexts().last(), "0000000001 Web documento");

  // Working copies go when the commands go.
  commands.reset();
  EXPECT_FALSE(QFile::exists(folder() + "tmp/contratto.odt"));
  EXPECT_FALSE(QFile::exists(folder() + "tmp/00000009.PDF"));
}

// A page save of the document another station left with its journal
// standing (its first page replaced by a new file, no row written yet):
// the explorer's commands open the page the save gives, not the row it
// was replacing.
TEST_F(ExplorerListingTest, TheFirstPageOfADocumentWhosePageSaveStandsUnfinishedIsTheSavesOwn) {
  addFirstPage("0000000001", "00000009.PDF");
  ASSERT_TRUE(goToCode("0000000001"));
  EXPECT_EQ(cmd().firstPagePath(), folder() + "imm/00000009.PDF");
  ASSERT_TRUE(archivetest::pageSaveCutShortAtItsJournal("0000000001", {{"1", "00000012.PDF", ""}},
                                                        folder() + "imm/"));
  EXPECT_EQ(cmd().firstPagePath(), folder() + "imm/00000012.PDF");
}

TEST_F(ExplorerListingTest, RefusedOpeningWritesNoCommandRowAndOpensNothing) {
  DocumentListing listing(*documents);
  listing.list(QString(), {});
  ASSERT_TRUE(goToCode("0000000004"));
  archive::carryOut(cmd().OPENLOCAL());
  archive::carryOut(cmd().OPENBACKUP());
  archive::carryOut(cmd().OPENPDF());
  archive::carryOut(cmd().BUTTONZOOM2());
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(boxes().filter("Non autorizzato").size(), 4);
  for (const char* text : {"Apri documento", "Apri PDF", "Web documento"})
    EXPECT_TRUE(logTexts().filter(text).isEmpty()) << text;
  // A page that is no PDF: the warning without a path.
  ASSERT_TRUE(goToCode("0000000002"));
  archive::carryOut(cmd().OPENPDF());
  EXPECT_EQ(boxes().last(), "Attenzione|File non trovato");
}

// An access log that refuses its row does not stop the work: each command
// does what it was asked, and the window tells the log's refusal first,
// naming the log, once.
std::vector<LoggedCommand> ExplorerListingTest::loggedCommands() {
  EXPECT_TRUE(testsupport::writeFile(folder() + "src/contratto.odt", "contenuto"));
  EXPECT_TRUE(goToCode("0000000001"));
  EXPECT_TRUE(documents->lockRecord().ok());
  EXPECT_TRUE(documents->FIELDPUT(u"PATHDBF", xbase::Value(folder() + "src/contratto.odt")).ok());
  EXPECT_TRUE(documents->commit().ok());
  EXPECT_TRUE(documents->unlockAll().ok());
  return {
      {"open the attached file", [&] { return archive::carryOut(cmd().OPENLOCAL()); },
       [&] { EXPECT_EQ(opened.value(0), QUrl::fromLocalFile(folder() + "src/contratto.odt")); }},
      {"open a page that is no PDF", [&] { return !archive::carryOut(cmd().OPENPDF()); },
       [&] { EXPECT_EQ(boxes().last(), "Attenzione|File non trovato"); }},
      {"move", [&] { return archive::carryOut(cmd().moveTo("BBB")); },
       [&] { EXPECT_EQ(storedRow("0000000001")["TIPODOC"].toString(), "BBB"); }},
      {"delete",
       [&] {
         sink.answers = {true};
         return archive::askAndDelete(cmd());
       },
       [&] { EXPECT_TRUE(storedRow("0000000001")["_deleted"].toBool()); }},
  };
}

void ExplorerListingTest::runEach(const std::vector<LoggedCommand>& commands,
                                  const std::function<void(QStringList told)>& checkTold) {
  DocumentListing listing(*documents);
  for (const LoggedCommand& c : commands) {
    SCOPED_TRACE(c.name);
    listing.list(QString(), {});
    ASSERT_TRUE(goToCode("0000000001"));
    sink.boxes.clear();
    sink.statusTexts.clear();
    EXPECT_TRUE(c.run());
    QStringList told = boxes();
    told.removeIf([](const QString& box) { return box.startsWith("Cancellazione documento|"); });
    checkTold(told);
    c.check();
  }
}

TEST_F(ExplorerListingTest, ACommandWhoseLogRowIsRefusedIsDoneAndTellsTheLogFirst) {
  const std::vector<LoggedCommand> commands = loggedCommands();
  const QString log = xbase::files::resolve(folder() + "LOGFILE", ".dbf");
  ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(log), 0);
  const QString refused = "Errore|Errore di scrittura: " + log + "\n";
  runEach(commands, [&](const QStringList& told) {
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told[0].startsWith(refused)) << told[0].toStdString();
    EXPECT_EQ(told.filter("Errore di scrittura").size(), 1);
  });
  EXPECT_TRUE(logTexts().isEmpty());
}

// Another station holds the log past the lock wait: the row is simply
// missing. The command is done with no box about it; the status bar says
// the log was not locked.
TEST_F(ExplorerListingTest, ACommandWhileAnotherStationHoldsTheLogIsDoneWithoutItsRowOrABox) {
  const std::vector<LoggedCommand> commands = loggedCommands();
  xbase::Table holder;  // a lock holder of its own, as another station is
  ASSERT_TRUE(holder.open(folder() + "LOGFILE").ok());
  ASSERT_TRUE(holder.lockFile().ok());
  runEach(commands, [&](QStringList told) {
    told.removeAll("Attenzione|File non trovato");  // the command's own
    EXPECT_EQ(told, QStringList());
    EXPECT_TRUE(sink.statusTexts.contains("ATTENZIONE .......    File non bloccato"));
  });
  ASSERT_TRUE(holder.unlockAll().ok());
  EXPECT_TRUE(logTexts().isEmpty());
}

}  // namespace
