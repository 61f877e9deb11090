#pragma once

// The explorer beside another station, as the tests of its following use
// it: an archive of numbered documents, another station in a process of
// its own, this station's explorer shown, and the looks at the grid.

#include "archive/explorer_window.h"
#include "archive_fixture.h"
#include "data/documenti.h"
#include "data/tableclass.h"
#include "services/lookups.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/framework/table_models.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace following {

using archivetest::Row;
using xbase::Date;

inline QString codeOf(int n) {
  return QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
}

inline Row document(int n, const char* tipodoc) {
  return {{"CODICE", codeOf(n)},
          {"TIPODOC", tipodoc},
          {"DATADOC", Date::fromYmd(2025, 1 + n % 12, 1)},
          {"OGGETTO", QStringLiteral("Documento %1").arg(n)},
          {"UTENTE", "ROS"},
          {"SECURITY", "1"}};
}

// Another station in a process of its own, forked before this one opens
// the archive, with table objects of its own: told 'd' it deletes the
// document whose code follows, told 't' it changes that document's title,
// told 'm' it gives that document code 0 (first by protocol), told 's' it
// gives it subject CLI001, told 'a' it files a new document of that code under category "AAA", told
// 'c' it adds category "NEW"; told 'L' and a line of text, it does the
// line's work on the document whose code is its second word: "d CODE"
// deletes it, "k CODE NEW" gives it code NEW, "s CODE SUBJECT" gives it
// that subject, "D CODE YYYYMMDD" gives it that date, "a CODE SUBJECT" files a new document of that code and
// subject under category "B"; it answers '+' when the work is done.
class OtherStation {
 public:
  OtherStation()
      : child_([](testsupport::Child& self) {
          messages::RecordingMessageSink quiet;
          const messages::ScopedMessageSink scoped(&quiet);
          for (char work; (work = self.receive()) == 'd' || work == 't' || work == 'm' || work == 's' ||
                          work == 'a' || work == 'c' || work == 'L';) {
            if (work == 'L') {
              QByteArray line;
              for (char c; (c = self.receive()) != '\n' && c != '\0';) line += c;
              self.send(doLine(QString::fromLatin1(line).split(u' ')) ? '+' : '-');
              continue;
            }
            const int n =
                static_cast<unsigned char>(self.receive()) * 256 + static_cast<unsigned char>(self.receive());
            self.send(doWork(work, n) ? '+' : '-');
          }
          return 0;
        }) {}
  ~OtherStation() { child_.send('x'); }

  // The work of a line (see above).
  bool does(const QString& line) {
    child_.send('L');
    for (const char c : line.toLatin1()) child_.send(c);
    child_.send('\n');
    return child_.receive() == '+';
  }

  bool does(char work, int document) {
    child_.send(work);
    child_.send(static_cast<char>(document / 256));
    child_.send(static_cast<char>(document % 256));
    return child_.receive() == '+';
  }

 private:
  static bool doLine(const QStringList& words) {
    if (words.size() < 2) return false;
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    if (!documents->USED()) return false;
    const QString work = words[0];
    if (work == u"a") {
      if (!documents->append().ok() || !documents->FIELDPUT(u"CODICE", words[1]).ok() ||
          !documents->FIELDPUT(u"TIPODOC", QStringLiteral("B")).ok() ||
          !documents->FIELDPUT(u"SOGGETTO", words.value(2)).ok() ||
          !documents->FIELDPUT(u"OGGETTO", QStringLiteral("Nuovo ") + words[1]).ok() ||
          !documents->FIELDPUT(u"UTENTE", QStringLiteral("ROS")).ok() ||
          !documents->FIELDPUT(u"SECURITY", QStringLiteral("1")).ok())
        return false;
      return documents->commit().ok() && documents->unlockAll().ok();
    }
    for (auto s = documents->goTop(); s.ok() && !documents->eof(); s = documents->skip(1)) {
      if (documents->FIELDGET(u"CODICE").toString() != words[1]) continue;
      if (!documents->lockRecord().ok()) return false;
      const xbase::Status changed =
          work == u"d"   ? documents->delete_()
          : work == u"k" ? documents->FIELDPUT(u"CODICE", words.value(2))
          : work == u"s" ? documents->FIELDPUT(u"SOGGETTO", words.value(2))
          : work == u"D"
              ? documents->FIELDPUT(u"DATADOC", xbase::Value(Date::fromDtos(words.value(2).toStdString())))
              : xbase::Status(xbase::StatusCode::NotFound, work);
      return changed.ok() && documents->commit().ok() && documents->unlockAll().ok();
    }
    return false;
  }

  static bool doWork(char work, int n) {
    if (work == 'c') {
      auto categories = data::TableClass::make<data::DBGRUPPI>();
      return categories->USED() && categories->append().ok() &&
             categories->FIELDPUT(u"CODICE", QStringLiteral("NEW")).ok() &&
             categories->FIELDPUT(u"DENOM", QStringLiteral("Nuova")).ok() && categories->commit().ok() &&
             categories->unlockAll().ok();
    }
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    if (!documents->USED()) return false;
    if (work == 'a') {
      const Row row = document(n, "AAA");
      if (!documents->append().ok()) return false;
      for (const auto& [field, value] : row)
        if (!documents->FIELDPUT(field, value).ok()) return false;
      return documents->commit().ok() && documents->unlockAll().ok();
    }
    for (auto s = documents->goTop(); s.ok() && !documents->eof(); s = documents->skip(1)) {
      if (documents->FIELDGET(u"CODICE").toString() != codeOf(n)) continue;
      if (!documents->lockRecord().ok()) return false;
      const xbase::Status changed = work == 'd'   ? documents->delete_()
                                    : work == 'm' ? documents->FIELDPUT(u"CODICE", codeOf(0))
                                    : work == 's'
                                        ? documents->FIELDPUT(u"SOGGETTO", QStringLiteral("CLI001"))
                                        : documents->FIELDPUT(u"OGGETTO", QStringLiteral("Cambiato"));
      return changed.ok() && documents->commit().ok() && documents->unlockAll().ok();
    }
    return false;
  }

  testsupport::Child child_;
};

class FollowingTest : public archivetest::ArchiveTest {
 protected:
  // `count` documents under category "B", category "AAA" empty; the
  // station forked, then this station's logon and explorer, shown and active.
  // `title`, when given, gives each document's title, `subject` its subject.
  // `beforeOpening`, when given, runs on the archive made, before the explorer opens.
  void open(int count, const std::function<QString(int n)>& title = {},
            const std::function<void()>& beforeOpening = {},
            const std::function<QString(int n)>& subject = {}) {
    std::vector<Row> documents;
    for (int n = 1; n <= count; ++n) {
      documents.push_back(document(n, "B"));
      if (title) documents.back()["OGGETTO"] = title(n);
      if (subject) documents.back()["SOGGETTO"] = subject(n);
      if (codeNumber) documents.back()["CODICE"] = codeOf(codeNumber(n));
    }
    makeArchive(
        {{"DBGRUPPI", {{{"CODICE", "AAA"}, {"DENOM", "Vuota"}}, {{"CODICE", "B"}, {"DENOM", "Piena"}}}},
         {"DOCUMENTI", documents}});
    startStation();
    programState().setCCURRENTUSER("ROS");
    programState().setCPROTECTIONLEVEL("3");
    ASSERT_TRUE(OPENLOOKUPS());
    ASSERT_TRUE(OPENSOGGETTILK());
    {
      auto table = data::TableClass::make<data::DOCUMENTI>();
      ASSERT_TRUE(table->S_BUILD());
    }
    if (beforeOpening) beforeOpening();
    explorer = std::make_unique<DOCUMENTIEXPLORER>();
    ASSERT_TRUE(explorer->USED());
    explorer->resize(1000, 600);
    explorer->show();
    explorer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(explorer.get()));
    grid = explorer->BBROWSER1();
    model = grid->gridModel();
  }
  // The code of the n-th document, when not n.
  std::function<int(int n)> codeNumber;
  // Forked before this station opens the archive.
  virtual void startStation() { station.emplace(); }
  void TearDown() override {
    explorer.reset();
    station.reset();
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    programState().reset();
    ArchiveTest::TearDown();
  }

  // The events run until `done`, for as long as a look at another station's
  // writes may take.
  static bool within(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 3 * MYBBROWSER::kFollowIntervalMs) QTest::qWait(50);
    return done();
  }
  static void settle() {
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
  }
  // The events run while `busy` holds, given the time a loaded machine may
  // take (a walk off the window's thread is slower there than any count of
  // rounds of the event loop).
  static void runEventsWhile(const std::function<bool()>& busy) {
    const QDeadlineTimer deadline(120000);
    while (busy() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::yieldCurrentThread();
    }
  }
  // The events run until the listing walked off the window's thread is all shown.
  void walked() {
    runEventsWhile([this] { return explorer->listingUnderWay(); });
    settle();
  }
  // A click on the title of the row `rows` below the first on screen.
  void click(int rows) {
    const int row = grid->rowAt(0) + rows;
    // Where it shows: a row cut at the screen's edge is clicked on its part in view.
    const QRect cell = grid->visualRect(model->index(row, grid->GETCOLUMN(QStringLiteral("OGGETTO"))))
                           .intersected(grid->viewport()->rect());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    settle();
  }
  // The code of the highlighted row, "" when none is.
  QString highlighted() const {
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    if (rows.size() != 1) return {};
    return model->index(rows[0].row(), grid->GETCOLUMN(QStringLiteral("CODICE"))).data().toString();
  }
  QString current() const { return explorer->documents()->fieldText("CODICE"); }
  // Where the highlighted row stands on screen.
  int highlightedTop() const {
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    return rows.size() == 1 ? grid->visualRect(rows[0]).top() : -1;
  }
  QStringList shownCodes() const {
    QStringList codes;
    for (int row = 0; row < model->rowCount(); ++row) codes << model->index(row, 0).data().toString();
    return codes;
  }

  std::optional<OtherStation> station;
  std::unique_ptr<DOCUMENTIEXPLORER> explorer;
  MYSEEKBBROWSER* grid = nullptr;
  ui::NavigatorTableModel* model = nullptr;
};

}  // namespace following
