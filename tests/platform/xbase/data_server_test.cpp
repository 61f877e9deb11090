// The data server: notifications with the platform's codes, the veto of a
// move, suspended notifications, optimistic concurrency between two
// objects, selective relations with their cascade, and a reader process
// that seeks and skips while a writer process appends and changes.

#include "platform/xbase/data_server.h"
#include "platform/xbase/work_areas.h"

#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

using namespace xbase;

namespace {

struct Recorder : ServerClient {
  std::vector<std::pair<int, QString>> events;
  bool veto = false;
  bool notify(DataServer&, Notification kind, const QString& description) override {
    events.emplace_back(static_cast<int>(kind), description);
    return !(veto && kind == Notification::IntentToMove);
  }
  std::vector<int> kinds() const {
    std::vector<int> out;
    for (auto& e : events) out.push_back(e.first);
    return out;
  }
};

class DataServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings().deletedHidden = true;
    // Categories, groups of a category, documents of a group: three levels.
    makeTable("GRUPP", {{"CODICE", FieldType::Character, 3, 0}}, "CODICE", {"A01", "B02"});
    makeTable("GRUPP1", {{"GRUPPO", FieldType::Character, 3, 0}, {"CODICE", FieldType::Character, 3, 0}},
              "_FIELD->GRUPPO+_FIELD->CODICE", {"A01X01", "A01X02", "B02Y01", "C03Z01"});
    makeTable("DOCS", {{"TIPO", FieldType::Character, 6, 0}, {"N", FieldType::Numeric, 5, 0}}, "_FIELD->TIPO",
              {"A01X01", "A01X01", "A01X02", "B02Y01"});
  }

  void makeTable(const QString& name, const QList<FieldDef>& fields, const QString& key,
                 const QStringList& values) {
    const QString path = dir_.filePath(name + ".dbf");
    ASSERT_TRUE(Table::create(path, fields).ok());
    DataServer server;
    ASSERT_TRUE(server.open(path, {.shared = false}).ok());
    for (const QString& value : values) {
      ASSERT_TRUE(server.append().ok());
      if (fields.size() == 1 || fields[1].type != FieldType::Character) {
        ASSERT_TRUE(server.fieldPut(1, value).ok());
      } else {
        ASSERT_TRUE(server.fieldPut(1, value.left(3)).ok());
        ASSERT_TRUE(server.fieldPut(2, value.mid(3)).ok());
      }
    }
    ASSERT_TRUE(server.createOrder("MAIN", dir_.filePath(name), key).ok());
    ASSERT_TRUE(server.close().ok());
  }

  QString table(const char* name) const { return dir_.filePath(QString(name) + ".dbf"); }

  QTemporaryDir dir_;
};

}  // namespace

TEST_F(DataServerTest, NotificationsCarryThePlatformCodes) {
  DataServer server;
  ASSERT_TRUE(server.open(table("DOCS")).ok());
  ASSERT_EQ(server.orderNumber(), 0);
  ASSERT_TRUE(server.setOrder(1).ok());
  Recorder client;
  server.registerClient(&client);

  ASSERT_TRUE(server.goTop().ok());
  ASSERT_TRUE(server.skip(1).ok());
  ASSERT_TRUE(server.goBottom().ok());
  ASSERT_TRUE(server.seek(QString("A01X02")).value());
  ASSERT_TRUE(server.fieldPut(u"N", 5).ok());
  ASSERT_TRUE(server.commit().ok());
  ASSERT_TRUE(server.append().ok());
  ASSERT_TRUE(server.delete_().ok());
  EXPECT_EQ(client.kinds(), (std::vector<int>{2, 5, 2, 3, 2, 4, 2, 3, -1, 1, 2, 7, 6}));
  EXPECT_EQ(client.events[8].second, "N");

  // Suspended: nothing is told and nothing vetoed; counted.
  client.events.clear();
  client.veto = true;
  server.suspendNotification();
  server.suspendNotification();
  ASSERT_TRUE(server.goTop().ok());
  server.resetNotification();
  ASSERT_TRUE(server.skip(1).ok());
  EXPECT_TRUE(client.events.empty());
  EXPECT_EQ(server.recNo(), 2u);
  server.resetNotification();
  EXPECT_TRUE(server.notify(Notification::FileChange));
  // A veto keeps the record.
  ASSERT_TRUE(server.goTop().ok());
  EXPECT_EQ(server.recNo(), 2u);
  EXPECT_EQ(client.kinds(), (std::vector<int>{10, 2}));
  client.veto = false;
  server.unregisterClient(&client);
  ASSERT_TRUE(server.goTop().ok());
  EXPECT_EQ(client.events.size(), 2u);
}

// Clients and servers go in any order: a client that goes away, before its
// server or during another client's notification, is told nothing more; a
// server that goes first is not touched by its clients' going later.
TEST_F(DataServerTest, ClientsAndServersGoInAnyOrder) {
  auto server = std::make_unique<DataServer>();
  ASSERT_TRUE(server->open(table("DOCS")).ok());
  Recorder staying;
  auto leaving = std::make_unique<Recorder>();
  server->registerClient(leaving.get());
  server->registerClient(&staying);
  leaving.reset();
  ASSERT_TRUE(server->goTop().ok());
  EXPECT_EQ(staying.kinds(), (std::vector<int>{2, 5}));

  struct Remover : ServerClient {
    std::unique_ptr<Recorder> removed = std::make_unique<Recorder>();
    bool notify(DataServer&, Notification, const QString&) override {
      removed.reset();
      return true;
    }
  } remover;
  server->registerClient(&remover);
  server->registerClient(remover.removed.get());
  ASSERT_TRUE(server->skip(1).ok());
  EXPECT_EQ(remover.removed, nullptr);

  const Recorder copy = staying;  // registered nowhere
  server.reset();
  EXPECT_EQ(staying.kinds().back(), 0);  // told of the close
}

// Two objects on one shared table: the second one's held writes go in only
// when the record is unchanged since it was read.
TEST_F(DataServerTest, OptimisticConcurrency) {
  DataServer first, second;
  ASSERT_TRUE(first.open(table("DOCS")).ok());
  ASSERT_TRUE(second.open(table("DOCS")).ok());
  ASSERT_EQ(first.concurrencyControl(), ConcurrencyControl::Optimistic);
  ASSERT_TRUE(first.goTo(1).ok());
  ASSERT_TRUE(second.goTo(1).ok());
  ASSERT_TRUE(first.fieldPut(u"N", 11).ok());
  EXPECT_EQ(first.fieldGet(u"N").value().toNumber(), 11);  // held, shown
  ASSERT_TRUE(first.skip(1).ok());                         // written on the move, lock released
  EXPECT_FALSE(first.isRecordLocked(1));
  ASSERT_TRUE(second.fieldPut(u"N", 22).ok());
  const Status conflict = second.commit();
  EXPECT_EQ(conflict.code(), StatusCode::Locked);
  EXPECT_EQ(second.fieldGet(u"N").value().toNumber(), 11);
  // Read anew, the change goes in.
  ASSERT_TRUE(second.fieldPut(u"N", 33).ok());
  ASSERT_TRUE(second.commit().ok());
  ASSERT_TRUE(first.goTo(1).ok());
  EXPECT_EQ(first.fieldGet(u"N").value().toNumber(), 33);
  // A record locked elsewhere: the held write fails, the lock is not stolen.
  ASSERT_TRUE(second.lockRecord(1).ok());
  ASSERT_TRUE(first.fieldPut(u"N", 44).ok());
  EXPECT_EQ(first.commit().code(), StatusCode::Locked);
  ASSERT_TRUE(second.unlockAll().ok());
  // Without concurrency control the caller's own lock protects the write.
  first.setConcurrencyControl(ConcurrencyControl::None);
  ASSERT_TRUE(first.lockRecord(1).ok());
  ASSERT_TRUE(first.fieldPut(u"N", 55).ok());
  ASSERT_TRUE(first.unlockAll().ok());
  ASSERT_TRUE(second.goTo(1).ok());
  EXPECT_EQ(second.fieldGet(u"N").value().toNumber(), 55);
}

// Selective relations: the child is scoped to the parent's expression, goes
// to its top and is told; the grandchild follows; clearing tells 25.
TEST_F(DataServerTest, SelectiveRelationsCascade) {
  DataServer categories, groups, documents;
  for (auto [server, name] : {std::pair{&categories, "GRUPP"}, {&groups, "GRUPP1"}, {&documents, "DOCS"}}) {
    ASSERT_TRUE(server->open(table(name)).ok());
    ASSERT_TRUE(server->setOrder(1).ok());
  }
  Recorder groupClient, documentClient;
  groups.registerClient(&groupClient);
  documents.registerClient(&documentClient);
  ASSERT_TRUE(categories.setSelectiveRelation(groups, "_FIELD->CODICE").ok());
  ASSERT_TRUE(groups.setSelectiveRelation(documents, "PadR(_FIELD->GRUPPO,3)+PadR(_FIELD->CODICE,3)").ok());
  ASSERT_TRUE(categories.goTop().ok());

  auto rows = [](DataServer& server) {
    std::vector<std::uint32_t> out;
    EXPECT_TRUE(server.goTop().ok());
    while (!server.eof()) {
      out.push_back(server.recNo());
      EXPECT_TRUE(server.skip(1).ok());
    }
    EXPECT_TRUE(server.goTop().ok());
    return out;
  };
  EXPECT_EQ(groups.scopeTop()->toString(), "A01");
  EXPECT_EQ(rows(groups), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(rows(documents), (std::vector<std::uint32_t>{1, 2}));
  const std::vector<int> told = groupClient.kinds();
  EXPECT_NE(std::find(told.begin(), told.end(), 20), told.end());
  ASSERT_TRUE(groups.skip(1).ok());  // the second group of A01: its documents
  EXPECT_EQ(rows(documents), (std::vector<std::uint32_t>{3}));
  ASSERT_TRUE(categories.skip(1).ok());  // B02: its group and, below it, its document
  EXPECT_EQ(groups.recNo(), 3u);
  EXPECT_EQ(documents.recNo(), 4u);
  EXPECT_EQ(rows(documents), (std::vector<std::uint32_t>{4}));
  documentClient.events.clear();
  groups.clearRelation();
  EXPECT_EQ(documentClient.kinds(), (std::vector<int>{25}));
  EXPECT_FALSE(documents.scopeTop().has_value());
  EXPECT_EQ(rows(documents).size(), 4u);
  EXPECT_FALSE(categories.setSelectiveRelation(categories, "_FIELD->CODICE").ok());
}

// The child must show, after every kind of parent move, the rows its scope
// on the parent's record gives; the parent's counting walks pass over
// records nobody sees, so the child follows once, where they leave it.
TEST_F(DataServerTest, ChildFollowsWhereTheParentSettles) {
  DataServer groups, documents;
  ASSERT_TRUE(groups.open(table("GRUPP1")).ok());
  ASSERT_TRUE(documents.open(table("DOCS")).ok());
  ASSERT_TRUE(groups.setOrder(1).ok());
  ASSERT_TRUE(documents.setOrder(1).ok());
  // A filter makes the counts walk the records instead of reading the index.
  groups.setFilter([](const Navigator& row) { return row.fieldGet(2).value().toString() != "X02"; });
  Recorder documentClient;
  documents.registerClient(&documentClient);
  ASSERT_TRUE(groups.setSelectiveRelation(documents, "PadR(_FIELD->GRUPPO,3)+PadR(_FIELD->CODICE,3)").ok());

  // Where the child must be: its first row under the parent's current key, read by a server of its own.
  auto expected = [&] {
    DataServer fresh;
    EXPECT_TRUE(fresh.open(table("DOCS")).ok());
    EXPECT_TRUE(fresh.setOrder(1).ok());
    const QString key = groups.fieldGet(1).value().toString() + groups.fieldGet(2).value().toString();
    fresh.setScopeTop(key);
    fresh.setScopeBottom(key);
    EXPECT_TRUE(fresh.goTop().ok());
    return fresh.eof() ? 0u : fresh.recNo();
  };
  struct Move {
    const char* name;
    std::function<Status(DataServer&)> run;
  };
  const Move moves[] = {
      {"goTop", [](DataServer& s) { return s.goTop(); }},
      {"skip 1 (past the filtered group)", [](DataServer& s) { return s.skip(1); }},
      {"key count", [](DataServer& s) { return s.keyCount().status(); }},
      {"key number", [](DataServer& s) { return s.keyNumber().status(); }},
      {"seek", [](DataServer& s) { return s.seek(QString("A01X01")).status(); }},
      {"key count at the top", [](DataServer& s) { return s.keyCount().status(); }},
      {"goTo a group without documents", [](DataServer& s) { return s.goTo(4); }},
      {"key number at the bottom", [](DataServer& s) { return s.keyNumber().status(); }},
      {"skip with notifications suspended",
       [](DataServer& s) {
         s.suspendNotification();
         Status status = s.skip(-2);
         s.resetNotification();
         return status;
       }},
      {"skip past the end", [](DataServer& s) { return s.goBottom().ok() ? s.skip(1) : Status(); }},
      {"key count at end of file", [](DataServer& s) { return s.keyCount().status(); }},
      {"key goto", [](DataServer& s) { return s.keyGoto(2); }},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    ASSERT_TRUE(move.run(groups).ok());
    EXPECT_EQ(documents.eof() ? 0u : documents.recNo(), expected());
  }

  // A count walk over every group moves the child once, at its end.
  ASSERT_TRUE(groups.goTo(3).ok());
  auto childCalls = [&] { return documents.ioCounts().calls() + documents.orders().ioCounts().calls(); };
  std::uint64_t before = childCalls();
  ASSERT_TRUE(groups.goTo(3).ok());
  const std::uint64_t oneRefresh = childCalls() - before;
  documentClient.events.clear();
  before = childCalls();
  EXPECT_EQ(groups.keyCount().value(), 3u);
  EXPECT_EQ(groups.keyNumber().value(), 2u);
  EXPECT_LE(childCalls() - before, 2 * oneRefresh);
  const std::vector<int> told = documentClient.kinds();
  EXPECT_EQ(std::count(told.begin(), told.end(), int(Notification::RelationChange)), 2);
  EXPECT_EQ(documents.recNo(), 4u);
}

TEST_F(DataServerTest, FilterTextAndRecordFilter) {
  DataServer server;
  ASSERT_TRUE(server.open(table("DOCS")).ok());
  ASSERT_TRUE(server.setOrder(1).ok());
  ASSERT_TRUE(server.setFilterText("_FIELD->TIPO >= 'A01X02'").ok());
  EXPECT_EQ(server.filterText(), "_FIELD->TIPO >= 'A01X02'");
  EXPECT_TRUE(static_cast<bool>(server.filter()));
  ASSERT_TRUE(server.goTop().ok());
  EXPECT_EQ(server.recNo(), 3u);
  EXPECT_FALSE(server.setFilterText("_FIELD->TIPO >= (").ok());
  server.clearFilter();
  EXPECT_TRUE(server.filterText().isEmpty());
  EXPECT_FALSE(static_cast<bool>(server.filter()));
  server.setRecordFilter({4, 1});
  ASSERT_TRUE(server.goBottom().ok());
  EXPECT_EQ(server.recNo(), 4u);
  ASSERT_TRUE(server.skip(-1).ok());
  EXPECT_EQ(server.recNo(), 1u);
  EXPECT_FALSE(server.seek(QString("A01X02")).value());
  server.clearRecordFilter();
  EXPECT_TRUE(server.seek(QString("A01X02")).value());
}

// A writer process appends and changes keys while this process seeks and
// skips: every row committed before a read is found, in key order.
TEST_F(DataServerTest, ReaderBesideWriterProcess) {
  const QString progress = dir_.filePath("progress");
  ASSERT_TRUE(testsupport::writeFile(progress, QByteArray(4, '\0')));
  constexpr int kRows = 300;
  const pid_t child = ::fork();
  if (child == 0) {
    DataServer writer;
    if (!writer.open(table("DOCS")).ok() || !writer.setOrder(1).ok()) ::_exit(2);
    writer.setConcurrencyControl(ConcurrencyControl::None);
    const int fd = ::open(progress.toLocal8Bit().constData(), O_WRONLY);
    for (int i = 1; i <= kRows; ++i) {
      // Appended under one key, then changed to its final key.
      if (!writer.append().ok() ||
          !writer.fieldPut(u"TIPO", QStringLiteral("V%1").arg(i, 5, 10, QChar('0'))).ok() ||
          !writer.fieldPut(u"N", i).ok() || !writer.unlockAll().ok())
        ::_exit(3);
      if (!writer.lockRecord().ok() ||
          !writer.fieldPut(u"TIPO", QStringLiteral("W%1").arg(i, 5, 10, QChar('0'))).ok() ||
          !writer.unlockAll().ok())
        ::_exit(4);
      ::pwrite(fd, &i, sizeof i, 0);
    }
    ::_exit(0);
  }
  DataServer reader;
  ASSERT_TRUE(reader.open(table("DOCS")).ok());
  ASSERT_TRUE(reader.setOrder(1).ok());
  const int fd = ::open(progress.toLocal8Bit().constData(), O_RDONLY);
  int committed = 0;
  std::mt19937 random(9);
  while (committed < kRows) {
    ::pread(fd, &committed, sizeof committed, 0);
    if (committed == 0) continue;
    const int wanted = 1 + int(random() % committed);
    auto found = reader.seek(QStringLiteral("W%1").arg(wanted, 5, 10, QChar('0')));
    ASSERT_TRUE(found.ok()) << found.status().message().toStdString();
    ASSERT_TRUE(found.value()) << wanted;
    // A walk over the appended rows sees rising keys only.
    ASSERT_TRUE(reader.seek(QString("W"), true).ok());
    QString previous;
    std::set<std::uint32_t> seen;
    while (!reader.eof()) {
      const QString key = reader.keyValue().value().toString();
      ASSERT_LE(previous, key);
      ASSERT_TRUE(seen.insert(reader.recNo()).second);
      previous = key;
      ASSERT_TRUE(reader.skip(1).ok());
    }
    ASSERT_GE(int(seen.size()), committed);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
}

// The document groups as the linked-documents window uses them: the groups
// of a document (order 2, scoped to its code) drive the members of the
// current group through a relation on "Str(_FIELD->CODICEGR,10.0)".
TEST_F(DataServerTest, GroupMembersFollowTheGroupOfADocument) {
  const QString path = dir_.filePath("GruppDoc.dbf");
  ASSERT_TRUE(Table::create(
                  path, {{"CODICEGR", FieldType::Numeric, 10, 0}, {"GRUPPODOC", FieldType::Character, 10, 0}})
                  .ok());
  {
    DataServer server;
    ASSERT_TRUE(server.open(path, {.shared = false}).ok());
    const std::pair<int, const char*> rows[] = {
        {7, "0000000002"}, {12, "0000000001"}, {7, "0000000001"}, {12, "0000000003"}, {7, "0000000005"}};
    for (auto [group, code] : rows) {
      ASSERT_TRUE(server.append().ok());
      ASSERT_TRUE(server.fieldPut(u"CODICEGR", group).ok());
      ASSERT_TRUE(server.fieldPut(u"GRUPPODOC", QString(code)).ok());
    }
    ASSERT_TRUE(server
                    .createOrder("gruppdoc", dir_.filePath("gruppdoc"),
                                 "str(_FIELD->CODICEGR,10,0)+_FIELD->GRUPPODOC")
                    .ok());
    ASSERT_TRUE(server.createOrder("grudocum", dir_.filePath("gruppdoc"), "_FIELD->GRUPPODOC").ok());
  }
  DataServer groups, members;
  ASSERT_TRUE(groups.open(path).ok());
  ASSERT_TRUE(members.open(path).ok());
  ASSERT_TRUE(groups.setOrder(2).ok());
  ASSERT_TRUE(members.setOrder(1).ok());
  groups.setScopeTop(QString("0000000001"));
  groups.setScopeBottom(QString("0000000001"));
  ASSERT_TRUE(groups.setSelectiveRelation(members, "Str(_FIELD->CODICEGR,10.0)").ok());
  ASSERT_TRUE(groups.goTop().ok());
  auto codes = [](DataServer& server) {
    QStringList out;
    EXPECT_TRUE(server.goTop().ok());
    while (!server.eof()) {
      out << server.fieldGet(u"GRUPPODOC").value().toString();
      EXPECT_TRUE(server.skip(1).ok());
    }
    return out;
  };
  EXPECT_EQ(groups.fieldGet(u"CODICEGR").value().toNumber(),
            12);  // record order among equal keys: 2 before 3
  EXPECT_EQ(codes(members), (QStringList{"0000000001", "0000000003"}));
  ASSERT_TRUE(groups.skip(1).ok());
  EXPECT_EQ(groups.fieldGet(u"CODICEGR").value().toNumber(), 7);
  EXPECT_EQ(codes(members), (QStringList{"0000000001", "0000000002", "0000000005"}));
  // Is a document in the group already: group number as 10 characters plus the code.
  EXPECT_TRUE(members.seek(QString("         70000000005")).value());
  EXPECT_FALSE(members.seek(QString("         70000000003")).value());
  // Group 7 sorts before group 12 in order 1.
  members.clearScope();
  ASSERT_TRUE(members.goTop().ok());
  EXPECT_EQ(members.fieldGet(u"CODICEGR").value().toNumber(), 7);
}

// A work area opens its table with the structural CDX, so lookups seek on it.
TEST_F(DataServerTest, WorkAreasSeekByOrder) {
  WorkAreas areas;
  ASSERT_TRUE(areas.use(table("DOCS"), "DOCUMENT", {.shared = true, .readOnly = true}).ok());
  DataServer* area = areas.table(u"DOCUMENT");
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(area->setOrder(1).ok());
  EXPECT_TRUE(area->seek(QString("A01X02")).value());
  EXPECT_EQ(area->recNo(), 3u);
  EXPECT_EQ(area->keyValue().value().toString(), "A01X02");
  EXPECT_FALSE(area->seek(QString("C")).value());
  EXPECT_TRUE(area->eof());
}

// A grid takes the record goTop settled on as its first row without walking
// back to learn it, so the table must not claim it after anything that moves
// it or changes which record is first.
TEST_F(DataServerTest, AtTopHoldsOnlyUntilAMoveOrAChangeOfWhatIsFirst) {
  struct Case {
    const char* what;
    std::function<void(DataServer&)> change;
    bool stillAtTop;
  };
  const Case cases[] = {
      {"nothing", [](DataServer&) {}, true},
      {"the same record read anew", [](DataServer& s) { (void)s.goTo(s.recNo()); }, true},
      {"a step and back", [](DataServer& s) { (void)s.skip(1), (void)s.skip(-1); }, false},
      {"another record", [](DataServer& s) { (void)s.goTo(4); }, false},
      {"a scope", [](DataServer& s) { s.setScopeTop(Value("A01X02")); }, false},
      {"a filter", [](DataServer& s) { s.setFilter(Condition([](const Navigator&) { return true; })); }, false},
      {"a record filter", [](DataServer& s) { s.setRecordFilter({1, 3}); }, false},
      {"another order", [](DataServer& s) { (void)s.setOrder(0); }, false},
      {"the record written", [](DataServer& s) {
         (void)s.fieldPut(2, Value(7.0));
         (void)s.commit();
       }, false},
  };
  for (const Case& c : cases) {
    DataServer docs;
    ASSERT_TRUE(docs.open(table("DOCS"), {.shared = true}).ok()) << c.what;
    ASSERT_TRUE(docs.setOrder(1).ok());
    EXPECT_FALSE(docs.atTop()) << c.what;  // the order changed since the open went to the top
    ASSERT_TRUE(docs.goTop().ok());
    EXPECT_TRUE(docs.atTop()) << c.what;
    c.change(docs);
    EXPECT_EQ(docs.atTop(), c.stillAtTop) << c.what;
  }
}
