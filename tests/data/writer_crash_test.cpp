// A writer of the documents table dies at every step of its changes in turn:
// the next opener must find every committed row, orders and full-text index
// that agree with the records (orders read back by Perl XBase, the
// independent reader) or be told that they do not, and no blank document.

#include "data/documenti.h"
#include "data/searchserver.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/settings.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <cstring>

namespace {

// The program's own documents class: writers lock their records themselves.
using Documents = data::DOCUMENTI;

// The committed documents of the starting archive: record number, code,
// title, type; the third one deleted.
struct Row {
  std::uint32_t number;
  const char* code;
  const char* title;
  const char* type;
};
constexpr Row kRows[] = {
    {1, "0000000001", "Fattura Rossi", "FAT"},
    {2, "0000000002", "Contratto Bianchi", "CON"},
    {3, "0000000003", "Verbale Neri", "VER"},
};

// What each writer does, and the record it works on; each operation locks
// and commits like the program.
struct Operation {
  const char* name;
  std::uint32_t record;
  std::function<void(Documents&)> run;
  // Whether the write changes keys: a deleted mark set or cleared leaves
  // every key's bytes as they were, and the orders alone.
  bool keysChange = true;
};

void put(Documents& table, const char16_t* field, const QString& value) {
  EXPECT_TRUE(table.fieldPut(QStringView(field), value).ok());
}

// The fourth document, appended blank and filled, or appended on its commit.
void appendFourth(Documents& table, bool onCommit) {
  ASSERT_TRUE((onCommit ? table.appendOnCommit() : table.append()).ok());
  put(table, u"CODICE", QStringLiteral("0000000004"));
  put(table, u"OGGETTO", QStringLiteral("Preventivo Gialli"));
  put(table, u"TIPODOC", QStringLiteral("PRE"));
  ASSERT_TRUE(table.fieldPut(u"DATADOC", xbase::Date::fromYmd(2024, 5, 6)).ok());
  ASSERT_TRUE(table.commit().ok());
  ASSERT_TRUE(table.unlockAll().ok());
}

const Operation kOperations[] = {
    {"append and commit", 4, [](Documents& table) { appendFourth(table, false); }},
    {"append on commit", 4, [](Documents& table) { appendFourth(table, true); }},
    {"replace", 1,
     [](Documents& table) {
       ASSERT_TRUE(table.goTo(1).ok());
       ASSERT_TRUE(table.lockRecord().ok());
       // One write that changes the title (the entry) and the type (three keys).
       put(table, u"OGGETTO", QStringLiteral("Fattura Verdi"));
       ASSERT_TRUE(table.REPLACE(QStringLiteral("FTV"), u"TIPODOC").ok());
       ASSERT_TRUE(table.unlockAll().ok());
     }},
    {"delete", 2,
     [](Documents& table) {
       ASSERT_TRUE(table.goTo(2).ok());
       ASSERT_TRUE(table.lockRecord().ok());
       ASSERT_TRUE(table.delete_().ok());
       ASSERT_TRUE(table.unlockAll().ok());
     },
     false},
    {"recall", 3,
     [](Documents& table) {
       ASSERT_TRUE(table.goTo(3).ok());
       ASSERT_TRUE(table.lockRecord().ok());
       ASSERT_TRUE(table.recall().ok());
       ASSERT_TRUE(table.unlockAll().ok());
     },
     false},
};

int gStop = 0;
int gSteps = 0;
void stopAtStep(const char*) {
  if (++gSteps == gStop) ::raise(SIGKILL);
}

// Every tag of a bag as Perl XBase reads it: tag -> "key recno" lines. One
// reader process serves the whole test (a path per line in, the dump and an
// end mark out): starting Perl for each check would cost most of the time.
class PerlIndexReader {
 public:
  PerlIndexReader() { start(); }
  ~PerlIndexReader() { stop(); }

  std::map<QString, QStringList> dump(const QString& bag) {
    // XBase::Index keeps every file it read open: a fresh reader now and then.
    if (++dumps_ % 500 == 0) {
      stop();
      start();
    }
    perl_.write((bag + u'\n').toLocal8Bit());
    std::map<QString, QStringList> tags;
    for (;;) {
      while (!perl_.canReadLine())
        if (!perl_.waitForReadyRead(30000)) {
          ADD_FAILURE() << "Perl XBase gave no answer: " << perl_.readAllStandardError().toStdString();
          return tags;
        }
      const QString line = QString::fromLocal8Bit(perl_.readLine()).chopped(1);
      if (line == u"END") return tags;
      const qsizetype tab = line.indexOf(u'\t');
      EXPECT_NE(line.left(tab), u"ERROR") << line.toStdString();
      tags[line.left(tab)].append(line.mid(tab + 1));
    }
  }

 private:
  void start() {
    static const QString script = QStringLiteral(R"perl(
use strict; use XBase::Index; $| = 1;
while (my $file = <STDIN>) {
  chomp $file;
  eval {
    my $all = new XBase::Index $file, 'type' => 'C' or die XBase::Index->errstr;
    for my $tag ($all->tags) {
      my $index = new XBase::Index $file, 'tag' => $tag, 'type' => 'C' or die XBase::Index->errstr;
      $index->prepare_select or die $index->errstr;
      while (my @data = $index->fetch()) { print "$tag\t@data\n"; }
      die $index->errstr if $index->errstr;
    }
  };
  print $@ ? "ERROR\t$@\n" : "", "END\n";
}
)perl");
    perl_.start(QStringLiteral("perl"), {QStringLiteral("-e"), script});
    perl_.waitForStarted();
  }
  void stop() {
    perl_.closeWriteChannel();
    perl_.waitForFinished();
  }

  QProcess perl_;
  int dumps_ = 0;
};

// Folders in memory when the system has them: process death is what is
// tested, and the index's syncs to disk would only cost time.
QString scratchTemplate() {
  const QString memory = QStringLiteral("/dev/shm");
  const QString base = QFileInfo(memory).isWritable() ? memory : QDir::tempPath();
  return base + QStringLiteral("/writer_crash-XXXXXX");
}

class WriterCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFolder_ = xbase::settings().defaultFolder;
    ASSERT_TRUE(start_.isValid());
    useFolder(start_.path());
    const auto* description = data::findTableDescription(u"DOCUMENTI");
    ASSERT_TRUE(xbase::Table::create(start_.filePath("Document.dbf"), data::structureOf(*description)).ok());
    {
      auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = false});
      ASSERT_TRUE(table->USED());
      ASSERT_TRUE(table->createOrders().ok());
    }
    auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    ASSERT_TRUE(table->S_BUILD());
    for (const Row& row : kRows) {
      ASSERT_TRUE(table->append().ok());
      put(*table, u"CODICE", QString::fromLatin1(row.code));
      put(*table, u"OGGETTO", QString::fromLatin1(row.title));
      put(*table, u"TIPODOC", QString::fromLatin1(row.type));
      ASSERT_TRUE(table->fieldPut(u"DATADOC", xbase::Date::fromYmd(2024, 1, int(row.number))).ok());
      ASSERT_TRUE(table->commit().ok());
      ASSERT_TRUE(table->unlockAll().ok());
    }
    ASSERT_TRUE(table->goTo(3).ok());
    ASSERT_TRUE(table->lockRecord().ok());
    ASSERT_TRUE(table->delete_().ok());
    ASSERT_TRUE(table->unlockAll().ok());
  }
  void TearDown() override { xbase::settings().defaultFolder = savedFolder_; }

  static void useFolder(const QString& path) { xbase::settings().defaultFolder = path + u'/'; }

  // A copy of the starting archive.
  void copyStart(const QString& to) { copyFolder(start_.path(), to); }
  static void copyFolder(const QString& from, const QString& to) {
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
      QFile::remove(QDir(to).filePath(name));
      ASSERT_TRUE(QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)));
    }
  }
  // A copy of the starting archive (or of `from`) in `run`, the folder the tables open in.
  void startRun(const QTemporaryDir& run) { startRunFrom(start_, run); }
  static void startRunFrom(const QTemporaryDir& from, const QTemporaryDir& run) {
    ASSERT_TRUE(run.isValid());
    copyFolder(from.path(), run.path());
    useFolder(run.path());
  }

  // Runs `work` on the table (shared or exclusive) in a child that dies at
  // write step `stop`, or right after the work when `stop` is kAfterWork
  // (0: it ends normally); answers whether it died.
  static constexpr int kAfterWork = -1;
  static bool runWriter(const std::function<void(Documents&)>& work, int stop, bool shared = true) {
    const pid_t child = ::fork();
    if (child == 0) {
      gStop = stop;
      gSteps = 0;
      xbase::setWriteCheckpoint(stopAtStep);
      {
        auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = shared});
        if (!table->USED()) ::_exit(2);
        work(*table);
        if (stop == kAfterWork) ::raise(SIGKILL);
      }
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) return true;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return false;
  }

  // Runs `operation` in a writer that dies before the first key of the
  // write that makes the record live (or after its bytes, for a write that
  // changes no key); answers whether it died.
  static bool diedLeavingItsRecordInDoubt(const Operation& operation) {
    const pid_t child = ::fork();
    if (child == 0) {
      static const char* deathStep;
      deathStep = operation.keysChange ? "index: before a key" : "record: after the data";
      xbase::setWriteCheckpoint([](const char* step) {
        if (std::strcmp(step, deathStep) == 0) ::raise(SIGKILL);
      });
      auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      if (table->USED()) operation.run(*table);
      ::_exit(2);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
  }

  // Every order holds exactly one key per record, the record's own (as
  // Perl XBase reads the bag), and every live document is found by its
  // title and no deleted one; each only while the opener calls it in step.
  void checkOrdersAndWords(const QString& folder, Documents& table, std::uint32_t count) {
    if (table.ordersInStep()) {
      const auto dumped = perl_.dump(QDir(folder).filePath(QStringLiteral("dOCUMENT.CDX")));
      for (int order = 1; order <= table.orders().orderCount(); ++order) {
        ASSERT_TRUE(table.setOrder(order).ok());
        std::vector<std::pair<QByteArray, std::uint32_t>> keys;
        for (std::uint32_t number = 1; number <= count; ++number) {
          ASSERT_TRUE(table.xbase::Table::goTo(number).ok());
          keys.emplace_back(table.keyValue().value().toString().toLatin1(), number);
        }
        std::sort(keys.begin(), keys.end());
        QStringList expected;
        for (auto& [key, number] : keys) {
          while (key.endsWith(' ')) key.chop(1);
          expected.append(QString::fromLatin1(key) + u' ' + QString::number(number));
        }
        const QString tag = table.orderName().toUpper();
        EXPECT_EQ(dumped.count(tag) ? dumped.at(tag) : QStringList(), expected) << tag.toStdString();
      }
    }
    if (table.fullTextInStep()) {
      for (std::uint32_t number = 1; number <= count; ++number) {
        ASSERT_TRUE(table.xbase::Table::goTo(number).ok());
        const QString title = table.FIELDGET(u"OGGETTO").toString().trimmed();
        const bool live = !table.deleted();
        if (title.isEmpty()) continue;
        const auto found = table.S_FIND(title);
        EXPECT_EQ(std::count(found.begin(), found.end(), number), live ? 1 : 0)
            << number << " " << title.toStdString();
      }
    }
  }

  // Appends numbered row `n` and commits it; false when a write is refused
  // (an index that a dead writer left damaged refuses the next one).
  static bool appendNumbered(Documents& table, int n) {
    if (!table.append().ok()) return false;
    (void)table.fieldPut(u"CODICE", QString::number(100 + n).rightJustified(10, u'0'));
    (void)table.fieldPut(u"OGGETTO", QStringLiteral("Pratica%1").arg(n));
    (void)table.fieldPut(u"TIPODOC", QStringLiteral("T%1").arg(n % 3));
    (void)table.fieldPut(u"DATADOC", xbase::Date::fromYmd(2024, 1 + n % 12, 1 + n % 28));
    return table.commit().ok() && table.unlockAll().ok();
  }
  // Fills `before` with the archive as it stands before the first numbered
  // append that adds an index page, and answers that append's number (0
  // when none did).
  int archiveBeforeASplit(const QTemporaryDir& before, int growth = 1) {
    QTemporaryDir grown(scratchTemplate());
    startRun(grown);
    for (int next = 0; next < 400 * growth; ++next) {
      copyFolder(grown.path(), before.path());
      const auto size = QFileInfo(grown.filePath(QStringLiteral("dOCUMENT.CDX"))).size();
      auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      if (!appendNumbered(*table, next)) return 0;
      if (QFileInfo(grown.filePath(QStringLiteral("dOCUMENT.CDX"))).size() > size && --growth == 0)
        return next;
    }
    return 0;
  }

  // Gives record `number` a new value of `field`, as the program does.
  static void change(Documents& table, std::uint32_t number, const char16_t* field, const QString& value) {
    if (!table.xbase::Table::goTo(number).ok() || !table.lockRecord().ok()) return;
    (void)table.fieldPut(QStringView(field), value);
    (void)table.commit();
    (void)table.unlockAll();
  }
  // Every live record is found by a seek on its own key in every order.
  static void checkSeeks(Documents& table, std::uint32_t count) {
    if (!table.ordersInStep()) return;
    for (int order = 1; order <= table.orders().orderCount(); ++order) {
      ASSERT_TRUE(table.setOrder(order).ok());
      for (std::uint32_t number = 1; number <= count; ++number) {
        ASSERT_TRUE(table.xbase::Table::goTo(number).ok());
        if (table.deleted()) continue;
        const xbase::Value key = table.keyValue().value();
        bool found = table.seek(key).valueOr(false);
        while (found && table.recNo() != number) {
          ASSERT_TRUE(table.skip(1).ok());
          found = !table.eof() && table.keyValue().value() == key;
        }
        EXPECT_TRUE(found) << table.orderName().toStdString() << ": record " << number;
      }
    }
  }

  // What a fresh opener must find after the writer of `operation` stopped.
  void checkArchive(const QString& folder, const Operation& operation, bool finished) {
    auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    ASSERT_TRUE(table->USED());
    const std::string op = operation.name;

    // Every committed row is there, with its old or its new values.
    const std::uint32_t count = table->recCount().valueOr(0);
    ASSERT_GE(count, 3u);
    ASSERT_LE(count, 4u);
    for (const Row& row : kRows) {
      ASSERT_TRUE(table->xbase::Table::goTo(row.number).ok());
      EXPECT_EQ(table->FIELDGET(u"CODICE").toString(), QString::fromLatin1(row.code));
      const QString title = table->FIELDGET(u"OGGETTO").toString().trimmed();
      if (op == "replace" && row.number == 1)
        EXPECT_TRUE(title == u"Fattura Rossi" || title == u"Fattura Verdi") << title.toStdString();
      else
        EXPECT_EQ(title, QString::fromLatin1(row.title));
    }
    if (count == 4) {
      // The new record: stored deleted until its commit wrote it whole.
      ASSERT_TRUE(table->xbase::Table::goTo(4).ok());
      if (!table->deleted()) {
        EXPECT_EQ(table->FIELDGET(u"CODICE").toString(), u"0000000004");
      }
    }
    if (finished) {
      ASSERT_TRUE(table->xbase::Table::goTo(op == "recall" ? 3 : op == "delete" ? 2 : 1).ok());
      if (op.starts_with("append")) {
        EXPECT_EQ(count, 4u);
      }
      if (op == "replace") {
        EXPECT_EQ(table->FIELDGET(u"TIPODOC").toString().trimmed(), u"FTV");
      }
      if (op == "delete") {
        EXPECT_TRUE(table->deleted());
      }
      if (op == "recall") {
        EXPECT_FALSE(table->deleted());
      }
    }

    checkOrdersAndWords(folder, *table, count);

    // No blank document in the first order, deleted records hidden.
    ASSERT_TRUE(table->setOrder(1).ok());
    ASSERT_TRUE(table->goTop().ok());
    while (!table->eof()) {
      EXPECT_FALSE(table->FIELDGET(u"CODICE").toString().trimmed().isEmpty()) << table->recNo();
      ASSERT_TRUE(table->skip(1).ok());
    }
  }

  QTemporaryDir start_{scratchTemplate()};
  PerlIndexReader perl_;
  QString savedFolder_;
};

// Each operation is stopped dead at each of its steps in turn (the record's
// bytes, each order's key, the index pages, the full-text entry), then a
// read-only opener and a fresh one check the archive; the last run lets the
// operation finish.
TEST_F(WriterCrash, EveryStepOfEveryChangeLeavesAnArchiveInStepOrSaysSo) {
  for (const Operation& operation : kOperations) {
    int killed = 0;
    for (int stop = 1;; ++stop) {
      SCOPED_TRACE(std::string(operation.name) + ", stopped at step " + std::to_string(stop));
      QTemporaryDir run(scratchTemplate());
      startRun(run);
      const bool died = runWriter(operation.run, stop);
      // A read-only opener repairs nothing: it must say what it cannot vouch for.
      {
        auto readOnly = data::TableClass::make<Documents>({.fileName = {}, .shared = true, .readOnly = true});
        ASSERT_TRUE(readOnly->USED());
        checkOrdersAndWords(run.path(), *readOnly, readOnly->recCount().valueOr(0));
      }
      checkArchive(run.path(), operation, !died);
      // The repair of the first opener leaves nothing in doubt for the next.
      if (died) {
        auto again = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
        EXPECT_TRUE(again->ordersInStep());
        EXPECT_TRUE(again->fullTextInStep());
      }
      if (!died || HasFailure()) break;
      ++killed;
    }
    // Each write passes the data, the keys that change and the entry.
    EXPECT_GE(killed, operation.keysChange ? 6 : 4) << operation.name;
  }
}

// The same deaths, but another writer that opened the archive before
// changes the record next (its title only, no key of it) while the dead
// writer's note still stands: its change must not take the keys it finds
// for the record's own (a killed append left none, or blank ones) and then
// drop the note. Then a fresh opener checks.
TEST_F(WriterCrash, EveryStepOfEveryChangeThenALiveWritersChangeLeaveAnArchiveInStepOrSaySo) {
  for (const Operation& operation : kOperations) {
    for (int stop = 1;; ++stop) {
      SCOPED_TRACE(std::string(operation.name) + ", stopped at step " + std::to_string(stop));
      QTemporaryDir run(scratchTemplate());
      startRun(run);
      auto other = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      ASSERT_TRUE(other->USED());
      const bool died = runWriter(operation.run, stop);
      if (operation.record <= other->recCount().valueOr(0)) {
        ASSERT_TRUE(other->xbase::Table::goTo(operation.record).ok());
        ASSERT_TRUE(other->lockRecord().ok());
        put(*other, u"OGGETTO", QStringLiteral("Pratica vista"));
        ASSERT_TRUE(other->commit().ok());
        ASSERT_TRUE(other->unlockAll().ok());
      }
      other.reset();
      auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      ASSERT_TRUE(table->USED());
      // The change set the record's keys right: nothing is left to report.
      EXPECT_TRUE(table->ordersInStep());
      checkOrdersAndWords(run.path(), *table, table->recCount().valueOr(0));
      if (!died || HasFailure()) break;
    }
  }
}

// A writer that opened the archive before another died leaving a record in
// doubt (between its bytes and its keys) changes that record's title and
// type (keys of three orders), and is stopped dead itself at each step of its change in turn, the record's
// keys made anew among them: the next opener finds the archive in step or
// says it is not, and its repair leaves nothing in doubt for the one after.
TEST_F(WriterCrash, EveryStepOfAChangeOfARecordADeadWriterLeftInDoubtLeavesAnArchiveInStepOrSaysSo) {
  static QByteArray diedAt;  // the file the writer names the step it died at in
  QTemporaryDir steps;
  ASSERT_TRUE(steps.isValid());
  diedAt = QFile::encodeName(steps.filePath(QStringLiteral("died-at")));
  for (const Operation& operation : kOperations) {
    QStringList stepsDiedAt;
    for (int stop = 1;; ++stop) {
      SCOPED_TRACE(std::string(operation.name) + ", the second writer stopped at step " + std::to_string(stop));
      QTemporaryDir run(scratchTemplate());
      startRun(run);
      QFile::remove(steps.filePath(QStringLiteral("died-at")));
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        auto other = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
        if (!other->USED()) ::_exit(2);
        if (!diedLeavingItsRecordInDoubt(operation)) ::_exit(3);
        if (operation.record > other->recCount().valueOr(0)) ::_exit(4);
        gStop = stop;
        gSteps = 0;
        xbase::setWriteCheckpoint([](const char* step) {
          if (++gSteps != gStop) return;
          QFile named(QFile::decodeName(diedAt));
          if (named.open(QIODevice::WriteOnly)) named.write(step);
          named.close();
          ::raise(SIGKILL);
        });
        if (!other->xbase::Table::goTo(operation.record).ok() || !other->lockRecord().ok()) ::_exit(5);
        put(*other, u"OGGETTO", QStringLiteral("Pratica vista"));
        put(*other, u"TIPODOC", QStringLiteral("VIS"));
        ::_exit(other->commit().ok() && other->unlockAll().ok() ? 0 : 6);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const bool died = WIFSIGNALED(status);
      if (!died) {
        ASSERT_EQ(WEXITSTATUS(status), 0);
      } else {
        stepsDiedAt << QString::fromLatin1(testsupport::readFile(steps.filePath(QStringLiteral("died-at"))));
      }
      {
        auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
        ASSERT_TRUE(table->USED());
        checkOrdersAndWords(run.path(), *table, table->recCount().valueOr(0));
        if (!died) {
          ASSERT_TRUE(table->xbase::Table::goTo(operation.record).ok());
          EXPECT_EQ(table->FIELDGET(u"OGGETTO").toString().trimmed(), u"Pratica vista");
          EXPECT_EQ(table->FIELDGET(u"TIPODOC").toString().trimmed(), u"VIS");
        }
      }
      auto again = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      EXPECT_TRUE(again->ordersInStep());
      EXPECT_TRUE(again->fullTextInStep());
      checkOrdersAndWords(run.path(), *again, again->recCount().valueOr(0));
      if (!died || HasFailure()) break;
    }
    // A deleted mark set or cleared leaves no record in doubt.
    if (operation.keysChange) {
      EXPECT_TRUE(stepsDiedAt.contains(QStringLiteral("index: before the keys of a record in doubt")))
          << operation.name << ": " << stepsDiedAt.join(u", ").toStdString();
    }
  }
}

// A writer dies between a record's bytes and its keys and entry, and another
// process locks the record before the next opener comes (a user who began
// to edit the document, and may give up without saving): the opener takes
// that lock for the writer's own and cannot repair the record, but it no
// longer says the orders and the words are in step while a live record is
// missing from them. Once the lock is given back, the next opener repairs it.
TEST_F(WriterCrash, ARecordLeftInDoubtThatAnotherHoldsLockedIsReportedNotPassedOver) {
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    QTemporaryDir run(scratchTemplate());
    startRun(run);
    auto holder = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    ASSERT_TRUE(holder->USED());
    ASSERT_TRUE(diedLeavingItsRecordInDoubt(operation));
    ASSERT_TRUE(holder->xbase::Table::goTo(operation.record).ok());
    ASSERT_TRUE(holder->lockRecord().ok());
    {
      auto opener = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      ASSERT_TRUE(opener->USED());
      checkOrdersAndWords(run.path(), *opener, opener->recCount().valueOr(0));
    }
    holder.reset();
    auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    EXPECT_TRUE(table->ordersInStep());
    EXPECT_TRUE(table->fullTextInStep());
    checkOrdersAndWords(run.path(), *table, table->recCount().valueOr(0));
  }
}

// A writer dies at each step of an append whose keys split index pages
// (between two of its page writes among them), while another writer that
// opened before and read the pages goes on and appends too: the fresh
// opener finds every record under its own key or says the orders are out
// of step, never a tree with keys lost.
TEST_F(WriterCrash, EveryStepOfAnAppendThatSplitsPagesThenALiveWritersAppend) {
  QTemporaryDir before(scratchTemplate());
  const int next = archiveBeforeASplit(before);
  ASSERT_GT(next, 0) << "no append added an index page";
  int killed = 0;
  for (int stop = 1;; ++stop) {
    SCOPED_TRACE("stopped at step " + std::to_string(stop));
    QTemporaryDir run(scratchTemplate());
    startRunFrom(before, run);
    auto other = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    ASSERT_TRUE(other->USED());
    ASSERT_TRUE(other->seek(QStringLiteral("0000000001")).valueOr(false));  // its pages in its cache
    const bool died = runWriter([&](Documents& table) { ASSERT_TRUE(appendNumbered(table, next)); }, stop);
    (void)appendNumbered(*other, next + 1);
    other.reset();
    auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    ASSERT_TRUE(table->USED());
    // A bag left unreadable is reported as damaged when it opens.
    if (table->orders().indexStatus().ok())
      checkOrdersAndWords(run.path(), *table, table->recCount().valueOr(0));
    if (!died || HasFailure()) break;
    ++killed;
  }
  EXPECT_GE(killed, 6);
}

// A writer that has every index page in its cache goes on after another
// died at each step of an append that splits pages, some of its pages
// written and the file header not: its own change (an append, a title
// moved among the split pages, a type moved to the front or to the end)
// must not write its cached pages over the dead writer's and lose the keys
// the split moved. The fresh opener finds every record by a seek on each of its keys
// and as Perl XBase walks the bag, or says the orders are out of step.
TEST_F(WriterCrash, AWriterWithEveryPageCachedGoesOnAfterAnotherDiedMidSplit) {
  QTemporaryDir before(scratchTemplate());
  // The seventh page added: the orders have more than one leaf by then, and
  // the split leaf's parent is a page another writer can change too.
  const int next = archiveBeforeASplit(before, 7);
  ASSERT_GT(next, 0) << "no append added an index page";
  const std::pair<const char*, std::function<void(Documents&)>> changes[] = {
      {"append", [&](Documents& table) { (void)appendNumbered(table, next + 1); }},
      {"title among the split",
       [&](Documents& table) { change(table, 5, u"OGGETTO", QStringLiteral("Pratica%1z").arg(next / 2)); }},
      {"type to the front", [](Documents& table) { change(table, 6, u"TIPODOC", QStringLiteral("A0")); }},
      {"type to the end", [](Documents& table) { change(table, 4, u"TIPODOC", QStringLiteral("Z9")); }}};
  for (const auto& [name, work] : changes) {
    int killed = 0;
    for (int stop = 1;; ++stop) {
      SCOPED_TRACE(std::string(name) + ", stopped at step " + std::to_string(stop));
      QTemporaryDir run(scratchTemplate());
      startRunFrom(before, run);
      auto other = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      ASSERT_TRUE(other->USED());
      for (int order = 1; order <= other->orders().orderCount(); ++order) {  // every page in its cache
        ASSERT_TRUE(other->setOrder(order).ok());
        ASSERT_TRUE(other->goTop().ok());
        while (!other->eof()) ASSERT_TRUE(other->skip(1).ok());
      }
      const bool died = runWriter([&](Documents& table) { ASSERT_TRUE(appendNumbered(table, next)); }, stop);
      work(*other);
      other.reset();
      auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      ASSERT_TRUE(table->USED());
      if (table->orders().indexStatus().ok()) {
        const std::uint32_t count = table->recCount().valueOr(0);
        checkOrdersAndWords(run.path(), *table, count);
        checkSeeks(*table, count);
      }
      if (!died || HasFailure()) break;
      ++killed;
    }
    EXPECT_GE(killed, 6) << name;
  }
}

// A live writer's save leaves its record's note for its next save to drop;
// meanwhile another writer stores its own change of that record in the word
// index and dies before the record's bytes, its note on the same record.
// The live writer's next save must not drop that note with its own: the
// next opener finds the record under the live writer's title, or says the
// words are out of step. Whatever the dead writer's change (a title, a
// delete).
TEST_F(WriterCrash, ANoteADeadWriterMadeAfterALiveWritersSaveStaysForTheOpener) {
  const std::pair<const char*, std::function<void(Documents&)>> deadChanges[] = {
      {"title", [](Documents& table) { change(table, 1, u"OGGETTO", QStringLiteral("Fattura Nera")); }},
      {"delete",
       [](Documents& table) {
         if (!table.xbase::Table::goTo(1).ok() || !table.lockRecord().ok()) return;
         (void)table.delete_();
       }},
  };
  for (const auto& [name, deadChange] : deadChanges) {
    SCOPED_TRACE(name);
    QTemporaryDir run(scratchTemplate());
    startRun(run);
    auto live = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    ASSERT_TRUE(live->USED());
    change(*live, 1, u"OGGETTO", QStringLiteral("Fattura Verdi"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      xbase::setWriteCheckpoint([](const char* step) {
        if (std::strcmp(step, "fulltext: after the entry") == 0) ::raise(SIGKILL);
      });
      auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      if (table->USED()) deadChange(*table);
      ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    change(*live, 2, u"OGGETTO", QStringLiteral("Contratto Gialli"));
    live.reset();
    auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    ASSERT_TRUE(table->USED());
    ASSERT_TRUE(table->xbase::Table::goTo(1).ok());
    EXPECT_EQ(table->FIELDGET(u"OGGETTO").toString().trimmed(), u"Fattura Verdi");
    EXPECT_FALSE(table->deleted());
    checkOrdersAndWords(run.path(), *table, table->recCount().valueOr(0));
  }
}

// Several writers append documents (blank then filled, or on their commit),
// change titles and types, delete and recall, and lock a record a while
// without writing it (an edit given up), while one of them is killed
// at a random moment; the others go on a little and stop. A fresh opener
// then either says the orders or the words are out of step, or finds every
// record under its own key in every order (Perl XBase's reading of the bag),
// every live document by its title, and every change a writer committed
// with the record as committed. The number of kills is ORLIX_CRASH_KILLS (a
// longer hunt:
// ORLIX_CRASH_KILLS=2000 build/tests/data_tests --gtest_filter='WriterCrash.Random*').
TEST_F(WriterCrash, RandomKillsOfSeveralWritersAtMixedWorkLeaveEveryRecordFoundOrSaySo) {
  const int kills =
      qEnvironmentVariableIsSet("ORLIX_CRASH_KILLS") ? qEnvironmentVariableIntValue("ORLIX_CRASH_KILLS") : 40;
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  constexpr int kWriters = 3;
  // What a writer tells the test: that it is ready, a change it begins (its
  // record, 0 for an append) and each change it committed, with the record
  // as it stands.
  enum Said : std::int32_t { kReady = -3, kBegins = -2, kTitleKept = -1 };
  struct Report {
    std::int32_t writer;
    std::uint32_t record;
    std::int32_t serial;  // the title's number, or what is said
    std::int32_t live;
  };
  int reported = 0;
  for (int kill = 0; kill < kills && !HasFailure(); ++kill) {
    QTemporaryDir run(scratchTemplate());
    ASSERT_TRUE(run.isValid());
    copyStart(run.path());
    useFolder(run.path());
    int reports[2], going[2];
    ASSERT_EQ(::pipe(reports), 0);
    ASSERT_EQ(::pipe(going), 0);
    const unsigned round = random();
    pid_t writers[kWriters];
    for (int w = 0; w < kWriters; ++w) {
      writers[w] = ::fork();
      ASSERT_GE(writers[w], 0);
      if (writers[w] != 0) continue;
      ::close(reports[0]);
      ::close(going[1]);
      ::fcntl(going[0], F_SETFL, O_NONBLOCK);
      std::mt19937 mine(round + unsigned(w));
      auto tell = [&](std::uint32_t record, int serial, bool live) {
        const Report report{w, record, serial, live};
        (void)!::write(reports[1], &report, sizeof report);
      };
      auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      if (!table->USED()) ::_exit(2);
      tell(0, kReady, false);
      auto title = [&](int serial) { return QStringLiteral("Pratica%1x%2").arg(kill).arg(serial); };
      for (int n = 0; n < 400; ++n) {
        char stop;
        if (::read(going[0], &stop, 1) == 0) break;  // the test closed the pipe
        const int serial = w * 1000 + n;
        const int work = std::uniform_int_distribution<int>(0, 6)(mine);
        const std::uint32_t count = table->recCount().valueOr(0);
        if (work <= 1) {
          tell(0, kBegins, false);
          if (!(work == 0 ? table->append() : table->appendOnCommit()).ok()) continue;
          (void)table->fieldPut(u"CODICE", QString::number(10000 + serial).rightJustified(10, u'0'));
          (void)table->fieldPut(u"OGGETTO", title(serial));
          (void)table->fieldPut(u"TIPODOC", QStringLiteral("T%1").arg(serial % 7));
          (void)table->fieldPut(u"DATADOC", xbase::Date::fromYmd(2024, 1 + serial % 12, 1 + serial % 28));
          if (table->commit().ok()) tell(table->recNo(), serial, true);
          (void)table->unlockAll();
          continue;
        }
        const auto record = std::uniform_int_distribution<std::uint32_t>(1, count)(mine);
        if (!table->xbase::Table::goTo(record).ok() || !table->lockRecord().ok()) continue;
        if (work == 6) {  // an edit begun and given up: the record locked a while, not written
          ::usleep(1000);
          (void)table->unlockAll();
          continue;
        }
        tell(record, kBegins, false);
        xbase::Status done;
        if (work <= 3) {
          (void)table->fieldPut(u"OGGETTO", title(serial));
          done = table->REPLACE(QStringLiteral("R%1").arg(serial % 5), u"TIPODOC");
        } else {
          done = work == 4 ? table->delete_() : table->recall();
        }
        if (done.ok()) tell(record, work <= 3 ? serial : kTitleKept, !table->deleted());
        (void)table->unlockAll();
      }
      ::_exit(0);
    }
    ::close(reports[1]);
    ::close(going[0]);
    // The writers are at work, one of them dies, the others go on a little.
    struct Committed {
      int serial = kTitleKept;  // a starting row's title stays unchecked
      bool live = true;
    };
    std::map<std::uint32_t, Committed> last;  // each record as last committed
    std::map<int, std::uint32_t> begun;       // each writer's change under way
    auto take = [&](const Report& report) {
      if (report.serial == kReady) return;
      if (report.serial == kBegins) {
        begun[report.writer] = report.record;
        return;
      }
      begun.erase(report.writer);
      Committed& now = last[report.record];
      if (report.serial != kTitleKept) now.serial = report.serial;
      now.live = report.live != 0;
    };
    for (int ready = 0; ready < kWriters;) {
      Report report;
      ASSERT_EQ(::read(reports[0], &report, sizeof report), ssize_t(sizeof report));
      ready += report.serial == kReady;
    }
    ::usleep(std::uniform_int_distribution<int>(0, 20000)(random));
    const int victim = std::uniform_int_distribution<int>(0, kWriters - 1)(random);
    ::kill(writers[victim], SIGKILL);
    ::usleep(std::uniform_int_distribution<int>(0, 5000)(random));
    ::close(going[1]);
    for (int w = 0; w < kWriters; ++w) {
      int status = 0;
      ASSERT_EQ(::waitpid(writers[w], &status, 0), writers[w]);
      if (w != victim) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w;
      }
    }
    for (Report report; ::read(reports[0], &report, sizeof report) == ssize_t(sizeof report);) take(report);
    ::close(reports[0]);

    SCOPED_TRACE("kill " + std::to_string(kill) + ", writer " + std::to_string(victim) + " killed, " +
                 std::to_string(last.size()) + " records committed");
    auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    ASSERT_TRUE(table->USED());
    if (!table->ordersInStep() || !table->fullTextInStep()) {
      ++reported;
      continue;
    }
    const std::uint32_t count = table->recCount().valueOr(0);
    // The dead writer's change under way may have been committed or not.
    const std::uint32_t unsure = begun.count(victim) ? begun[victim] : 0;
    for (const auto& [number, committed] : last) {
      if (number == unsure) continue;
      ASSERT_TRUE(table->xbase::Table::goTo(number).ok());
      EXPECT_EQ(table->deleted(), !committed.live) << number;
      if (committed.serial != kTitleKept) {
        EXPECT_TRUE(table->FIELDGET(u"OGGETTO").toString().trimmed().endsWith(
            QStringLiteral("x%1").arg(committed.serial)))
            << number;
      }
    }
    checkOrdersAndWords(run.path(), *table, count);
  }
  // Most kills leave nothing to report: the repair on opening mends them.
  EXPECT_LE(reported, kills / 2);
}

// A file-size limit (a full disc, a quota) reached by a writer in the middle
// of its saves, at each file a save makes grow: the memo file, the index's
// journal (the note before the record), the data file, the order bag, the
// index's journal and file (the entry after it). Each case first shapes the
// archive so that its file's growth is the first write past the limit (a
// few saves made before, the bag given room at its end). Whatever the
// instant, a save the writer was told of is there, and the next opener,
// with room again, finds every live document by its title and its keys,
// and says so.
TEST_F(WriterCrash, AFileSizeLimitAtAnyFileOfASaveLeavesDocumentsToldUnsavedOrFoundByTheNextOpener) {
  struct Case {
    const char* file;
    int savesBefore;  // saves made before the limit, so that the file is large enough
    bool memo;        // the saves write a memo
    qint64 bagRoom;   // unused room given to the bag at its end
    bool compact;     // the index without free pages, so that it grows at its end
    qint64 fromEnd;   // the limit, from the end of the file (the journal: from 0)
  };
  const Case cases[] = {
      {"Document.fpt", 0, true, 0, false, 0},
      {"Document.IA-journal", 0, false, 0, false, 4096},
      {"Document.dbf", 16, false, 0, false, 0},
      {"dOCUMENT.CDX", 0, false, 1 << 20, false, 0},
      {"Document.IA", 0, false, 0, true, 0},
  };
  // Save `n`, appended blank or on its commit: words of its own, and a type
  // that keeps the keys of a few saves from sharing their first bytes (so
  // that they soon split an order's page).
  auto save = [](Documents& table, int n, bool memo) {
    const bool blankFirst = n % 2 == 1;
    if (!(blankFirst ? table.append() : table.appendOnCommit()).ok()) return false;
    QString words = QStringLiteral("Pratica%1").arg(n);
    for (std::uint32_t x = std::uint32_t(n) * 2654435761u + 1, i = 0; i < 60; ++i, x = x * 1103515245u + 12345u)
      words += QChar(i % 8 == 0 ? u' ' : char16_t(u'a' + (x >> 16) % 26));
    (void)table.fieldPut(u"CODICE", QString::number(500 + n).rightJustified(10, u'0'));
    (void)table.fieldPut(u"OGGETTO", words);
    (void)table.fieldPut(u"TIPODOC", QString::number(std::uint32_t(n) * 7919u % 1000000000u).rightJustified(9, u'0'));
    if (memo) (void)table.fieldPut(u"MYNOTA", QStringLiteral("nota %1").arg(n));
    const bool saved = table.commit().ok();
    if (!saved) table.dropChanges();
    (void)table.unlockAll();
    return saved;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    QTemporaryDir run(scratchTemplate());
    startRun(run);
    int n = 0;
    {
      auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      for (; n < c.savesBefore; ++n) ASSERT_TRUE(save(*table, n, c.memo));
    }
    if (c.compact) {
      const auto vacuum = testsupport::runPython(
          QStringLiteral("import sys, sqlite3\nsqlite3.connect(sys.argv[1]).execute('VACUUM')"),
          {run.filePath(QStringLiteral("Document.IA"))});
      ASSERT_EQ(vacuum.exitCode, 0) << vacuum.err.toStdString();
    }
    if (c.bagRoom > 0) {
      QFile bag(run.filePath(QStringLiteral("dOCUMENT.CDX")));
      ASSERT_TRUE(bag.resize(bag.size() + c.bagRoom));
    }
    const QString file = run.filePath(QString::fromLatin1(c.file));
    const qint64 limit = QFileInfo(file).size() + c.fromEnd;
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(told[0]);
      const testsupport::FileSizeLimit full(limit);
      auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
      if (!table->USED()) ::_exit(2);
      // Saves until the first refused or not followed by the index, and two more.
      for (int failed = 0, tries = 0; failed < 3 && tries < 100; ++tries, ++n) {
        const bool saved = save(*table, n, c.memo);
        const std::int32_t said[3] = {saved ? std::int32_t(table->recNo()) : 0, n, table->indexInStep()};
        (void)!::write(told[1], said, sizeof said);
        failed += !saved || !table->indexInStep() || failed > 0;
      }
      ::_exit(0);
    }
    ::close(told[1]);
    std::vector<std::pair<std::uint32_t, int>> saved;
    int failed = 0;
    for (std::int32_t said[3]; ::read(told[0], said, sizeof said) == ssize_t(sizeof said);) {
      if (said[0] > 0) saved.emplace_back(std::uint32_t(said[0]), said[1]);
      failed += said[0] == 0 || said[2] == 0;
    }
    ::close(told[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(failed, 0) << "the limit was never reached";
    auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    ASSERT_TRUE(table->USED());
    // A bag whose pages did not all reach the file says so (the rebuild
    // sets it right); the words' notes are repaired.
    EXPECT_TRUE(table->ordersInStep() || std::strcmp(c.file, "dOCUMENT.CDX") == 0);
    EXPECT_TRUE(table->fullTextInStep());
    for (const auto& [number, serial] : saved) {
      ASSERT_TRUE(table->xbase::Table::goTo(number).ok());
      EXPECT_FALSE(table->deleted()) << number;
      EXPECT_TRUE(table->FIELDGET(u"OGGETTO").toString().startsWith(QStringLiteral("Pratica%1 ").arg(serial)));
    }
    checkOrdersAndWords(run.path(), *table, table->recCount().valueOr(0));
  }
}

// A writer that holds the table exclusively writes its index pages only
// when it closes: dying before leaves a bag that says it is out of step,
// and the index rebuild (reindex) sets it right.
TEST_F(WriterCrash, ExclusiveWriterThatDiesLeavesTheIndexMarkedOutOfStep) {
  QTemporaryDir run(scratchTemplate());
  copyStart(run.path());
  useFolder(run.path());
  ASSERT_TRUE(runWriter(kOperations[0].run, kAfterWork, false));
  // Other readers take the files as they are: the bag with its journal
  // marked, the table with the new record (live: its commit came first).
  const auto tags = perl_.dump(run.filePath(QStringLiteral("dOCUMENT.CDX")));
  EXPECT_EQ(tags.size(), 7u);
  const auto rows = testsupport::runPython(QStringLiteral(R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=True, char_decode_errors='replace')
print(len(t.records), len(t.deleted), t.records[-1]['CODICE'])
)"),
                                           {run.filePath(QStringLiteral("Document.dbf"))});
  EXPECT_EQ(rows.exitCode, 0) << rows.err.toStdString();
  EXPECT_EQ(rows.out.trimmed(), u"3 1 0000000004");
  {
    auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
    EXPECT_FALSE(table->ordersInStep());
    EXPECT_FALSE(table->indexesInStep());
  }
  auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = false});
  ASSERT_TRUE(table->reindex().ok());
  EXPECT_TRUE(table->ordersInStep());
  ASSERT_TRUE(table->close().ok());
  auto reopened = data::TableClass::make<Documents>({.fileName = {}, .shared = true});
  EXPECT_TRUE(reopened->ordersInStep());
  EXPECT_TRUE(reopened->seek(QStringLiteral("0000000004")).valueOr(false));
}

// A writer that dies between append and commit leaves a record stored
// deleted: lists hide it, python3-dbf reads it as a deleted record, and a
// pack removes it.
TEST_F(WriterCrash, AppendNeverCommittedLeavesADeletedRecordThatPackRemoves) {
  QTemporaryDir run(scratchTemplate());
  copyStart(run.path());
  useFolder(run.path());
  ASSERT_TRUE(runWriter([](Documents& table) { ASSERT_TRUE(table.append().ok()); }, kAfterWork));
  const auto flags = testsupport::runPython(QStringLiteral(R"(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp850')
t.open(dbf.READ_ONLY)
print(' '.join('D' if dbf.is_deleted(r) else 'L' for r in t))
)"),
                                            {run.filePath(QStringLiteral("Document.dbf"))});
  EXPECT_EQ(flags.exitCode, 0) << flags.err.toStdString();
  EXPECT_EQ(flags.out.trimmed(), u"L L D D");
  auto table = data::TableClass::make<Documents>({.fileName = {}, .shared = false});
  ASSERT_TRUE(table->USED());
  EXPECT_TRUE(table->ordersInStep());
  EXPECT_TRUE(table->fullTextInStep());
  EXPECT_FALSE(table->ISEMPTY());
  ASSERT_TRUE(table->S_PACK());
  EXPECT_EQ(table->recCount().valueOr(0), 2u);
}

}  // namespace
