// A document changed in its form and saved while another station holds the
// documents' index, the explorer's grid over the same table on screen and
// the window resized meanwhile: the save waits for the index inside its
// write, and that wait runs none of the program's events, so no paint of
// the grid reads (and moves) the table between the write's listeners and
// the record's bytes. The record is written once, with its keys in every
// order and its words in the word index once; the resize and the grid's
// paint come after the save.

#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "data/documenti.h"
#include "document_fixture.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/locks.h"
#include "platform/xbase/table.h"
#include "services/lookups.h"
#include "shell/qt_message_sink.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/framework/table_models.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

using archivetest::Row;
using xbase::Date;

Row document(const char* code, Date date, const char* title, const char* note) {
  return {{"CODICE", code}, {"TIPODOC", "AAA"}, {"DATADOC", date}, {"OGGETTO", title},
          {"MYNOTA", note}, {"UTENTE", "ROS"},  {"SECURITY", "1"}};
}

// Another station: takes the lock of an index for a write, says whether it
// has it, and lets go when told to (by itself after twenty seconds, so that
// a test gone wrong does not hang), its process ending with the lock.
class OtherStation {
 public:
  explicit OtherStation(const QString& index) {
    const QByteArray file = QFile::encodeName(index);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC);
      struct flock lock = xbase::cdx::indexLockRequest(F_WRLCK);
      const char held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 'h' : 'n';
      if (::send(ends_[1], &held, 1, MSG_NOSIGNAL) != 1) ::_exit(2);
      struct pollfd told {
        ends_[1], POLLIN, 0
      };
      (void)::poll(&told, 1, 20'000);
      ::_exit(held == 'h' ? 0 : 1);
    }
    ::close(ends_[1]);
  }
  ~OtherStation() {
    if (pid_ > 0) {
      EXPECT_TRUE(ended());
    }
  }

  // Whether it has the lock.
  bool holds() {
    char held = 0;
    return pid_ > 0 && ::recv(ends_[0], &held, 1, 0) == 1 && held == 'h';
  }
  void letGo() { (void)::send(ends_[0], "g", 1, MSG_NOSIGNAL); }
  // Let go, and its process ended well.
  bool ended() {
    letGo();
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    ::close(ends_[0]);
    return ended;
  }

 private:
  int ends_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// The lock waits as the running program's window tells them (outside a
// write their pauses keep the windows painting, inside one they repaint the
// status bar alone), each pause noted with whether a write was under way;
// boxes and questions recorded as the fixture's sink has them.
class WaitWatchingSink : public messages::RecordingMessageSink {
 public:
  struct Pause {
    bool paint;
    bool insideAWrite;
  };
  explicit WaitWatchingSink(QStatusBar* bar)
      : window_(bar->parentWidget(), [this, bar](const QString& text) {
          statusTexts.append(text);
          bar->showMessage(text);
        }) {}
  void lockWaitBegins(const QString& text) override {
    ++waitsBegun;
    window_.lockWaitBegins(text);
  }
  void lockWaitGoesOn(bool paint) override {
    RecordingMessageSink::lockWaitGoesOn(paint);
    pauses.push_back({paint, xbase::locks::WriteScope::active()});
    if (paused) paused();
    window_.lockWaitGoesOn(paint);
  }
  void lockWaitEnds() override {
    RecordingMessageSink::lockWaitEnds();
    window_.lockWaitEnds();
  }

  std::vector<Pause> pauses;
  std::function<void()> paused;

 private:
  QtMessageSink window_;
};

// Counts the writes of a table's records, by record number.
class WriteCount : public xbase::RecordListener {
 public:
  xbase::Status beforeRecordWrite(xbase::Table&, std::uint32_t record, QByteArrayView,
                                  QByteArrayView) override {
    begun.push_back(record);
    return {};
  }
  xbase::Status afterRecordWrite(xbase::Table&, std::uint32_t record, QByteArrayView,
                                 QByteArrayView) override {
    done.push_back(record);
    return {};
  }
  std::vector<std::uint32_t> begun, done;
};

// Notes the events of one kind a widget gets.
class EventWatch : public QObject {
 public:
  EventWatch(QObject* watched, QEvent::Type type, std::function<void()> seen)
      : type_(type), seen_(std::move(seen)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) seen_();
    return false;
  }

 private:
  QEvent::Type type_;
  std::function<void()> seen_;
};

// Every warning Qt prints while it lives, but the offscreen platform's
// word that it cannot pass a window's size limits on.
class QtWarnings {
 public:
  QtWarnings() {
    caught_ = &texts;
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtDebugMsg && type != QtInfoMsg &&
          text != QLatin1String("This plugin does not support propagateSizeHints()"))
        caught_->append(text);
    });
  }
  ~QtWarnings() {
    qInstallMessageHandler(previous_);
    caught_ = nullptr;
  }
  QStringList texts;

 private:
  static inline QStringList* caught_ = nullptr;
  QtMessageHandler previous_;
};

class DocumentSaveLockWaitTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    makeDocumentArchive({
        {"DBGRUPPI", {{{"CODICE", "AAA"}, {"DENOM", "Amministrazione"}}}},
        {"DOCUMENTI",
         {document("0000000001", Date::fromYmd(2026, 1, 10), "Contratto carta", "Firmato in sede"),
          document("0000000002", Date::fromYmd(2025, 5, 1), "Fattura fornitore", "Pagare entro marzo"),
          document("0000000003", Date::fromYmd(2026, 2, 1), "Ordine estero", "Spedizione via mare"),
          document("0000000004", Date::fromYmd(2024, 12, 31), "Bilancio annuale", "Approvato")}},
    });
    ASSERT_TRUE(OPENSOGGETTILK());
  }
  void TearDown() override {
    explorer.reset();
    CLOSESOGGETTILK();
    DocumentArchiveTest::TearDown();
  }
  QString documentsIndex() const {
    return folder() + QDir(folder()).entryList({QStringLiteral("document.cdx")}, QDir::Files).value(0);
  }
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The explorer on screen over the archive, `rounds` of events run after.
  void showExplorer(int rounds) {
    explorer = std::make_unique<DOCUMENTIEXPLORER>();
    ASSERT_TRUE(explorer->USED());
    explorer->resize(1000, 700);
    explorer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(explorer.get()));
    for (int round = 0; round < rounds; ++round) settle();
  }

  // Each order of the documents' index holds every record once under the
  // key its fields give, as Perl XBase reads the bag; a seek of `record`'s
  // key finds it in each.
  void expectOrdersHold(std::uint32_t record) {
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(documents->USED());
    const std::uint32_t count = documents->recCount().valueOr(0);
    ASSERT_EQ(documents->orders().orderCount(), 7);
    for (int order = 1; order <= documents->orders().orderCount(); ++order) {
      ASSERT_TRUE(documents->setOrder(order).ok());
      const QString tag = documents->orderName().toUpper();
      SCOPED_TRACE(tag.toStdString());
      std::vector<std::pair<QByteArray, std::uint32_t>> keys;
      for (std::uint32_t number = 1; number <= count; ++number) {
        ASSERT_TRUE(documents->xbase::Table::goTo(number).ok());
        keys.emplace_back(documents->keyValue().value().toString().toLatin1(), number);
      }
      std::sort(keys.begin(), keys.end());
      QStringList expected;
      for (auto& [key, number] : keys) {
        while (key.endsWith(' ')) key.chop(1);
        expected.append(QString::fromLatin1(key) + u' ' + QString::number(number));
      }
      const auto dump = testsupport::runCommand("index_dump", {"--type", "char", documentsIndex(), tag});
      ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
      EXPECT_EQ(dump.out.split(u'\n', Qt::SkipEmptyParts), expected);

      ASSERT_TRUE(documents->xbase::Table::goTo(record).ok());
      const xbase::Value key = documents->keyValue().value();
      ASSERT_TRUE(documents->seek(key).valueOr(false));
      bool found = false;
      for (; !found && !documents->eof() && documents->keyValue().value() == key; (void)documents->skip(1))
        found = documents->recNo() == record;
      EXPECT_TRUE(found);
    }
  }

  // The explorer on screen, a document's form open from it for a change,
  // saved while another station holds the documents' index.
  void saveWhileTheIndexIsHeld() {
    QtWarnings warnings;
    ASSERT_NO_FATAL_FAILURE(showExplorer(1));
    MYSEEKBBROWSER* grid = explorer->BBROWSER1();
    ui::NavigatorTableModel* rows = grid->gridModel();
    ASSERT_EQ(rows->rowCount(), 4);
    const int title = grid->GETCOLUMN(QStringLiteral("OGGETTO"));
    const std::uint32_t changed = 2;
    int row = 0;
    while (row < rows->rowCount() && rows->recordAt(row) != changed) ++row;
    ASSERT_LT(row, rows->rowCount());
    {
      auto documents = data::TableClass::make<data::DOCUMENTI>();
      ASSERT_EQ(documents->S_FIND("fornitore"), (std::vector<std::uint32_t>{changed}));
    }

    // The form open for a change of the document: its title and note
    // changed, and a due date given, so that the write changes keys and
    // takes the index's lock.
    grid->setCurrentIndex(rows->index(row, title));
    settle();
    explorer->BUTTONMOD();
    QPointer<ARCHEDITWINDOW> form;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<ARCHEDITWINDOW*>(window); found && found->isVisible()) form = found;
    ASSERT_FALSE(form.isNull());
    ASSERT_EQ(form->TXTCODICE->text(), "0000000002");
    form->MOGGETTO->setPlainText("Quietanza saldata");
    form->MMYNOTA->setPlainText("Ricevuta archiviata");
    form->MSCADENZA->setDate(Date::fromYmd(2025, 6, 30));

    WaitWatchingSink waits(explorer->statusBar());
    const messages::ScopedMessageSink scoped(&waits);
    WriteCount writes;
    explorer->documents()->addRecordListener(&writes);

    // What happens on screen around the save: the window manager's resize of
    // the explorer and a queued resize with a repaint of the grid; either
    // run inside the save would paint the grid.
    bool saving = false, saved = false;
    int resizesInside = 0, paints = 0, paintsInside = 0, paintsAfterQueued = 0;
    bool queuedRan = false, queuedInside = false;
    EventWatch resizes(explorer.get(), QEvent::Resize, [&] { resizesInside += saving; });
    EventWatch painted(grid->viewport(), QEvent::Paint, [&] {
      ++paints;
      paintsInside += saving;
      paintsAfterQueued += queuedRan;
    });
    // The windows painted, as they stand when the user clicks: two rounds
    // of events in a row without a paint of the grid.
    for (int round = 0, still = 0; round < 50 && still < 2; ++round) {
      const int before = paints;
      settle();
      still = paints == before ? still + 1 : 0;
    }

    OtherStation other(documentsIndex());
    ASSERT_TRUE(other.holds());
    // Let go once the wait has gone on past two pauses.
    waits.paused = [&] {
      if (waits.pauses.size() == 2) other.letGo();
    };
    explorer->windowHandle()->resize(1100, 760);
    QMetaObject::invokeMethod(
        explorer.get(),
        [&] {
          queuedInside = saving;
          queuedRan = true;
          explorer->resize(1200, 800);
          grid->repaint();
        },
        Qt::QueuedConnection);

    saving = true;
    saved = form->BUTTONOK();
    saving = false;
    explorer->documents()->removeRecordListener(&writes);
    EXPECT_TRUE(other.ended());

    EXPECT_TRUE(saved);
    EXPECT_TRUE(waits.boxes.isEmpty()) << waits.boxes.value(0).text.toStdString();
    // The save waited, told, and only inside its write, quietly.
    EXPECT_EQ(waits.waitsBegun, 1);
    EXPECT_EQ(waits.waitsEnded, 1);
    EXPECT_EQ(waits.statusTexts, QStringList{messages::lockWaitingText()});
    EXPECT_EQ(explorer->statusBar()->currentMessage(), messages::lockWaitingText());
    ASSERT_GE(waits.pauses.size(), 2u);
    for (const auto& pause : waits.pauses) {
      EXPECT_FALSE(pause.paint);
      EXPECT_TRUE(pause.insideAWrite);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Nothing on screen moved meanwhile.
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(resizesInside, 0);
    EXPECT_EQ(paintsInside, 0);
    // The record written once.
    EXPECT_EQ(writes.begun, std::vector<std::uint32_t>{changed});
    EXPECT_EQ(writes.done, std::vector<std::uint32_t>{changed});

    // After the save, the resizes and the grid's paint, the changed row shown.
    for (int round = 0; round < 100 && !(queuedRan && paintsAfterQueued > 0 && form.isNull()); ++round)
      settle();
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(queuedRan);
    EXPECT_FALSE(queuedInside);
    EXPECT_GT(paintsAfterQueued, 0);
    EXPECT_TRUE(explorer->isEnabled());
    const int shown = rows->rowOf(changed);
    ASSERT_GE(shown, 0);
    EXPECT_EQ(rows->index(shown, title).data().toString().trimmed(), "Quietanza saldata");

    // The file: the same records, the changed one once, as another reader sees them.
    const auto records = readWithDbfread("Document.dbf");
    ASSERT_EQ(records.size(), 4);
    QStringList titles;
    for (const auto& record : records) titles << record["OGGETTO"].toString();
    EXPECT_EQ(titles,
              QStringList({"Contratto carta", "Quietanza saldata", "Ordine estero", "Bilancio annuale"}));
    EXPECT_EQ(records[1]["CODICE"].toString(), "0000000002");
    EXPECT_EQ(records[1]["MYNOTA"].toString(), "Ricevuta archiviata");
    EXPECT_EQ(records[1]["SCADENZA"].toString(), "2025-06-30");
    EXPECT_FALSE(records[1]["_deleted"].toBool());
    expectOrdersHold(changed);
    // Its words in the word index once, the old ones gone.
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    EXPECT_EQ(documents->S_FIND("quietanza"), (std::vector<std::uint32_t>{changed}));
    EXPECT_EQ(documents->S_FIND("ricevuta"), (std::vector<std::uint32_t>{changed}));
    EXPECT_TRUE(documents->S_FIND("fornitore").empty());
    EXPECT_TRUE(documents->S_FIND("marzo").empty());

    EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(u'\n').toStdString();
  }

  std::unique_ptr<DOCUMENTIEXPLORER> explorer;
};

TEST_F(DocumentSaveLockWaitTest, AChangeSavedWhileAnotherStationHoldsTheIndexWaitsWithoutEvents) {
  saveWhileTheIndexIsHeld();
}

// A read outside a write waits for another station (the grid's count asked
// anew, as after another station's change was noticed) while the window
// manager resizes the explorer: the wait's pause runs the resize, whose
// layout asks the grid's count again, a read of the same index. Once both
// are over this station holds no lock on the index, so that the other
// station can write it and a document saved here is stored.
TEST_F(DocumentSaveLockWaitTest, AReadRunDuringAReadsWaitLeavesNoLockOnTheIndex) {
  QtWarnings warnings;
  ASSERT_NO_FATAL_FAILURE(showExplorer(5));
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();

  WaitWatchingSink waits(explorer->statusBar());
  const messages::ScopedMessageSink scoped(&waits);
  {
    OtherStation other(documentsIndex());
    ASSERT_TRUE(other.holds());
    waits.paused = [&] { other.letGo(); };
    explorer->windowHandle()->resize(1100, 760);
    grid->gridModel()->notify(xbase::Notification::FileChange);
    EXPECT_TRUE(other.ended());
  }
  EXPECT_EQ(grid->gridModel()->rowCount(), 4);
  ASSERT_GE(waits.pauses.size(), 1u);
  EXPECT_TRUE(waits.pauses[0].paint);
  for (int round = 0; round < 5; ++round) settle();

  // Seen from another description of the file: no lock of this station.
  const int fd = ::open(QFile::encodeName(documentsIndex()).constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock probe = xbase::cdx::indexLockRequest(F_WRLCK);
  ASSERT_EQ(::fcntl(fd, F_OFD_GETLK, &probe), 0);
  ::close(fd);
  EXPECT_EQ(probe.l_type, F_UNLCK);
  {
    OtherStation other(documentsIndex());
    EXPECT_TRUE(other.holds());
  }
  data::DOCUMENTI& documents = *explorer->documents();
  ASSERT_TRUE(documents.xbase::Table::goTo(2).ok());
  ASSERT_TRUE(documents.lockRecord(2).ok());
  ASSERT_TRUE(documents.fieldPut(u"SCADENZA", Date::fromYmd(2025, 6, 30)).ok());
  const xbase::Status stored = documents.commit();
  EXPECT_TRUE(stored.ok()) << stored.message().toStdString();
  (void)documents.unlockAll();
  EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(u'\n').toStdString();
}

}  // namespace
