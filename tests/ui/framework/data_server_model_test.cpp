#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "platform/messages/message_sink.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/io_counts.h"
#include "support/child_process.h"
#include "support/index_damage.h"
#include "ui/framework/grid_paint.h"
#include "ui/framework/seek_browse_grid.h"

namespace {

using xbase::FieldType;
using xbase::Value;

// Another station, a forked process: it appends a record of its own through
// the engine, then takes the index's lock for a write, as a writer in the
// middle of its change, and holds it until told to let go.
class IndexHolder {
 public:
  IndexHolder(const QString& table, const QString& index)
      : child_([table, index](testsupport::Child& self) { return hold(table, index, self); }) {}
  ~IndexHolder() { (void)letGo(); }
  // Once the station holds the lock; false when it failed.
  bool holding() { return child_.started() && child_.receive() == 'h'; }
  // Tells the station to let go and waits for its end: its exit code.
  int letGo() {
    if (!child_.started()) return -1;
    child_.send('g');
    return child_.wait();
  }

 private:
  static int hold(const QString& table, const QString& index, testsupport::Child& self) {
    {
      xbase::DataServer writer;
      if (!writer.open(table, {.shared = true}).ok() || !writer.append().ok() ||
          !writer.fieldPut(1, Value("DOC 0")).ok() || !writer.commit().ok() || !writer.unlockAll().ok())
        return 1;
    }
    const int fd = ::open(index.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    struct flock lock = xbase::cdx::indexLockRequest(F_WRLCK);
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) return 2;
    self.send('h');
    (void)self.receive();
    ::close(fd);
    return 0;
  }

  testsupport::Child child_;
};

// The status sink, whose lock waits' pauses also run `events`; and every Qt
// warning said while it is registered.
class WaitWatch : public messages::RecordingMessageSink {
 public:
  WaitWatch() : previous_(qInstallMessageHandler(&WaitWatch::noteWarning)) { warnings_ = &warnings; }
  ~WaitWatch() override {
    qInstallMessageHandler(previous_);
    warnings_ = nullptr;
  }
  void lockWaitGoesOn(bool paint) override {
    RecordingMessageSink::lockWaitGoesOn(paint);
    if (events) events();
  }

  std::function<void()> events;
  QStringList warnings;

 private:
  static void noteWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg && warnings_) warnings_->append(text);
  }
  static inline QStringList* warnings_ = nullptr;
  QtMessageHandler previous_;
  messages::ScopedMessageSink scoped_{this};
};

// A documents-like table of 300 records, NOME "DOC n", opened as a data server.
class DataServerModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xbase::settings().deletedHidden = true;
    path = dir.filePath("DOCS.dbf");
    ASSERT_TRUE(
        xbase::Table::create(path, {{"NOME", FieldType::Character, 20, 0}, {"N", FieldType::Numeric, 5, 0}})
            .ok());
    ASSERT_TRUE(server.open(path, {.shared = false}).ok());
    for (int i = 1; i <= 300; ++i) {
      ASSERT_TRUE(server.append().ok());
      ASSERT_TRUE(server.fieldPut(1, Value(QStringLiteral("DOC %1").arg(i))).ok());
      ASSERT_TRUE(server.fieldPut(2, Value(double(i))).ok());
    }
    ASSERT_TRUE(server.commit().ok());
    ASSERT_TRUE(server.goTop().ok());
  }

  // The table shared, in its NOME order, shown by `grid` with its first screen painted.
  void showShared(MYBBROWSER& grid) {
    ASSERT_TRUE(server.createOrder("NOME", dir.filePath("DOCS"), "NOME").ok());
    ASSERT_TRUE(server.close().ok());
    ASSERT_TRUE(server.open(path, {.shared = true}).ok());
    ASSERT_TRUE(server.setOrder(1).ok());
    ASSERT_TRUE(server.goTop().ok());
    grid.USE(&server, {ui::GridColumn::field(server, "NOME"), ui::GridColumn::field(server, "N")});
    grid.resize(300, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_TRUE(paintWhole(grid));
  }
  // The rows on the grid's screen, all read.
  static bool screenRead(const MYBBROWSER& grid) {
    const int last = grid.rowAt(grid.viewport()->height() - 1);
    for (int row = grid.rowAt(0); row <= last; ++row)
      if (!grid.gridModel()->rowRead(row)) return false;
    return grid.rowAt(0) >= 0;
  }

  QTemporaryDir dir;
  QString path;
  xbase::DataServer server;
};

TEST_F(DataServerModelTest, ModelFollowsTheServersOwnNotificationsOfAppendAndDelete) {
  ui::NavigatorTableModel model(&server,
                                {ui::GridColumn::field(server, "NOME"), ui::GridColumn::field(server, "N")});
  ASSERT_EQ(model.rowCount(), 300);
  EXPECT_EQ(model.data(model.index(9, 0)).toString(), "DOC 10");
  EXPECT_EQ(server.recNo(), 1u);

  int inserted = -1, removed = -1;
  QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int) { inserted = first; });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                   [&](const QModelIndex&, int first, int) { removed = first; });
  ASSERT_TRUE(server.append().ok());
  ASSERT_TRUE(server.fieldPut(1, Value("ULTIMO")).ok());
  ASSERT_TRUE(server.commit().ok());
  EXPECT_EQ(inserted, 300);
  EXPECT_EQ(model.rowCount(), 301);
  EXPECT_EQ(model.data(model.index(300, 0)).toString(), "ULTIMO");

  ASSERT_TRUE(server.goTo(10).ok());
  ASSERT_TRUE(server.delete_().ok());
  EXPECT_EQ(removed, 9);
  EXPECT_EQ(model.rowCount(), 300);
  EXPECT_EQ(model.data(model.index(9, 0)).toString(), "DOC 11");
}

// A change of one record's fields reads that row anew and keeps the rows
// read already: a grid repainted after a form's save reads one record.
TEST_F(DataServerModelTest, AFieldChangeReadsOnlyItsOwnRowAnew) {
  ASSERT_TRUE(server.close().ok());
  ASSERT_TRUE(server.open(path, {.shared = true}).ok());
  ui::NavigatorTableModel model(&server, {ui::GridColumn::field(server, "NOME")});
  ASSERT_EQ(model.rowCount(), 300);
  for (int row = 0; row < 30; ++row) (void)model.data(model.index(row, 0));
  ASSERT_TRUE(server.goTo(12).ok());
  ASSERT_TRUE(server.fieldPut(1, Value("CAMBIATO")).ok());
  ASSERT_TRUE(server.commit().ok());
  ASSERT_TRUE(server.notify(xbase::Notification::FieldChange));
  const xbase::IoCounts before = server.ioCounts();
  EXPECT_EQ(model.data(model.index(11, 0)).toString(), "CAMBIATO");
  for (int row = 0; row < 30; ++row) (void)model.data(model.index(row, 0));
  EXPECT_EQ(model.data(model.index(12, 0)).toString(), "DOC 13");
  EXPECT_LE((server.ioCounts() - before).readCalls, 3u);

  // The paint's pass over the screen: the changed row read, the cached rows
  // after it not walked through.
  ASSERT_TRUE(server.goTo(3).ok());
  ASSERT_TRUE(server.fieldPut(1, Value("ANCORA")).ok());
  ASSERT_TRUE(server.commit().ok());
  ASSERT_TRUE(server.notify(xbase::Notification::FieldChange));
  const xbase::IoCounts beforePaint = server.ioCounts();
  model.readRows(0, 29);
  EXPECT_LE((server.ioCounts() - beforePaint).readCalls, 3u);
  EXPECT_EQ(model.data(model.index(2, 0)).toString(), "ANCORA");
  EXPECT_EQ(model.data(model.index(29, 0)).toString(), "DOC 30");
}

TEST_F(DataServerModelTest, TypeAheadScanOverADataServerFindsAndShowsTheRecord) {
  QWidget window;
  window.setWindowTitle("Documenti");
  auto* grid = new MYSEEKBBROWSER(&window);
  grid->resize(300, 200);
  grid->USE(&server, {ui::GridColumn::field(server, "NOME"), ui::GridColumn::field(server, "N")});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  grid->setFocus();
  for (char c : QByteArray("doc 25")) QTest::keyClick(grid, c);
  EXPECT_EQ(server.recNo(), 25u);
  EXPECT_EQ(grid->currentIndex().row(), 24);
  EXPECT_EQ(window.windowTitle(), "Documenti: Trovato ..DOC 25");
  EXPECT_EQ(server.notificationSuspended(), 0);
}

// A shared table in an order, painted by the grid: the rows on screen are
// the order's, the paint lets the index go, so a writer beside it gets
// through, and the next paint reads what it wrote.
TEST_F(DataServerModelTest, GridPaintsASharedOrderedTableAndLetsAWriterThrough) {
  ASSERT_TRUE(server.createOrder("NOME", dir.filePath("DOCS"), "NOME").ok());
  ASSERT_TRUE(server.close().ok());
  ASSERT_TRUE(server.open(path, {.shared = true}).ok());
  ASSERT_TRUE(server.setOrder(1).ok());
  ASSERT_TRUE(server.goTop().ok());
  MYBBROWSER grid;
  grid.USE(&server, {ui::GridColumn::field(server, "NOME")});
  grid.resize(300, 300);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  const QAbstractItemModel* model = grid.model();
  auto shown = [&](int row) { return model->data(model->index(row, 0)).toString().trimmed(); };
  // In NOME order "DOC 10" follows "DOC 1", and row 150 holds "DOC 234".
  EXPECT_EQ(shown(grid.rowAt(0)), "DOC 1");
  EXPECT_EQ(shown(grid.rowAt(0) + 1), "DOC 10");
  grid.scrollTo(model->index(150, 0), QAbstractItemView::PositionAtTop);
  ASSERT_TRUE(paintWhole(grid));
  EXPECT_EQ(shown(150), "DOC 234");

  xbase::DataServer writer;
  ASSERT_TRUE(writer.open(path, {.shared = true}).ok());
  ASSERT_TRUE(writer.append().ok());
  ASSERT_TRUE(writer.fieldPut(1, Value("DOC 0")).ok());
  ASSERT_TRUE(writer.commit().ok());
  ASSERT_TRUE(writer.unlockAll().ok());
  grid.gridModel()->notify(ui::Notification::FileChange);
  grid.scrollToTop();
  ASSERT_TRUE(paintWhole(grid));
  EXPECT_EQ(model->rowCount(), 301);
  EXPECT_EQ(shown(0), "DOC 0");
  EXPECT_EQ(shown(1), "DOC 1");
}

// Another station holds the index's lock, after a change of its own, while
// the grid is scrolled to rows it has not read. Its paint makes no file call:
// it waits for no lock (whose told wait would paint the windows inside the
// paint, a repaint Qt refuses), and paints the rows it has. The rows it
// lacked are read just after it, once the lock is let go, and painted.
TEST_F(DataServerModelTest, APaintWhileAnotherStationHoldsTheIndexWaitsForNothing) {
  MYBBROWSER grid;
  ASSERT_NO_FATAL_FAILURE(showShared(grid));
  const QString index = xbase::files::sibling(path, ".cdx");
  ASSERT_FALSE(index.isEmpty());
  WaitWatch watch;
  IndexHolder other(path, index);
  ASSERT_TRUE(other.holding());
  // A paint that waited would be told a wait: the other station then lets
  // go, so that the wait ends and is seen.
  watch.events = [&] { (void)other.letGo(); };

  grid.scrollTo(grid.model()->index(150, 0), QAbstractItemView::PositionAtTop);
  ASSERT_FALSE(screenRead(grid));
  const xbase::IoCounts before = xbase::io::processCounts();
  grid.viewport()->repaint();
  EXPECT_EQ((xbase::io::processCounts() - before).calls(), 0u);
  EXPECT_EQ(watch.waitsBegun, 0);
  EXPECT_TRUE(watch.statusTexts.isEmpty());
  EXPECT_TRUE(grid.gridModel()->paintLackedRows());

  EXPECT_EQ(other.letGo(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.gridModel()->paintLackedRows(); }));
  EXPECT_TRUE(screenRead(grid));
  EXPECT_TRUE(grid.model()->data(grid.model()->index(grid.rowAt(0), 0)).toString().startsWith("DOC "));
  EXPECT_TRUE(watch.warnings.isEmpty()) << watch.warnings.join('\n').toStdString();
}

// A paint of rows not read yet neither moves the table from the record it
// stands on nor writes that record's pending change, which another station
// does not see.
// A cell's write that the table refuses (its index cannot be read, so no
// record is written): the change is dropped, so that the cell shows what
// the file holds and the next move of the table is not refused with it;
// the refusal is kept once for the grid's owner to tell.
TEST_F(DataServerModelTest, ARefusedCellWriteIsDroppedAndTheTableMovesOn) {
  ASSERT_TRUE(server.createOrder("NOME", dir.filePath("DOCS"), "NOME").ok());
  ASSERT_TRUE(server.close().ok());
  ASSERT_TRUE(testsupport::damageIndexPage(dir.filePath(xbase::files::findInFolder(dir.path(), "DOCS.cdx")),
                                           testsupport::IndexPage::OrderList));
  ASSERT_TRUE(server.open(path, {.shared = true}).ok());
  ASSERT_FALSE(server.orders().unreadableBags().isEmpty());
  ASSERT_TRUE(server.goTop().ok());
  MYBBROWSER grid;
  grid.USE(&server, {ui::GridColumn::field(server, "NOME"), ui::GridColumn::field(server, "N")});
  ui::NavigatorTableModel* model = grid.gridModel();
  const QModelIndex cell = model->index(2, 0);
  ASSERT_TRUE(model->flags(cell) & Qt::ItemIsEditable);
  EXPECT_EQ(model->data(cell).toString().trimmed(), QStringLiteral("DOC 3"));
  EXPECT_TRUE(model->takeRefusedWrite().ok());

  EXPECT_FALSE(model->setData(cell, QStringLiteral("RIFIUTATO")));
  EXPECT_EQ(model->data(cell).toString().trimmed(), QStringLiteral("DOC 3"));
  const xbase::Status refused = model->takeRefusedWrite();
  EXPECT_EQ(refused.code(), xbase::StatusCode::Corrupt) << refused.message().toStdString();
  EXPECT_TRUE(model->takeRefusedWrite().ok());  // told once
  for (const std::uint32_t record : {7u, 3u}) EXPECT_TRUE(server.goTo(record).ok()) << record;
  EXPECT_EQ(server.fieldGet(1).value().toString().trimmed(), QStringLiteral("DOC 3"));

  // Typed into the grid's own editor, in a grid whose window tells nothing
  // itself, and confirmed with Return: the grid tells the refusal once,
  // from the event loop once the editor is closed (a box opened inside the
  // view's commit would have the editor lose the focus to it, and be
  // committed again and closed under the view), and the cell shows the
  // file's value.
  QStringList told;
  ui::setRefusedWriteTeller([&](const xbase::DataServer& table, const xbase::Status& refusal) {
    EXPECT_FALSE(grid.INEDIT());
    told << table.path() + QStringLiteral(": ") + refusal.message();
  });
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  grid.setCurrentIndex(cell);
  grid.edit(cell);
  auto* editor = grid.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("RIFIUTATO"));
  QTest::keyClick(editor, Qt::Key_Return);
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();  // the commit is queued
  ui::setRefusedWriteTeller({});
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told.front().startsWith(server.path())) << told.front().toStdString();
  EXPECT_EQ(model->data(cell).toString().trimmed(), QStringLiteral("DOC 3"));
  EXPECT_TRUE(server.goTo(7).ok());
  EXPECT_TRUE(server.close().ok());
}

TEST_F(DataServerModelTest, APaintNeitherMovesTheTableNorWritesItsPendingChange) {
  MYBBROWSER grid;
  ASSERT_NO_FATAL_FAILURE(showShared(grid));
  ASSERT_TRUE(server.goTo(5).ok());
  ASSERT_TRUE(server.fieldPut(2, Value(999.0)).ok());
  grid.scrollTo(grid.model()->index(200, 0), QAbstractItemView::PositionAtTop);
  ASSERT_FALSE(screenRead(grid));
  const xbase::IoCounts before = xbase::io::processCounts();
  grid.viewport()->repaint();
  EXPECT_EQ((xbase::io::processCounts() - before).calls(), 0u);
  EXPECT_EQ(server.recNo(), 5u);
  EXPECT_EQ(server.fieldGet(2).value().toNumber(), 999.0);
  xbase::DataServer other;
  ASSERT_TRUE(other.open(path, {.shared = true}).ok());
  ASSERT_TRUE(other.goTo(5).ok());
  EXPECT_EQ(other.fieldGet(2).value().toNumber(), 5.0);
}

}  // namespace

// In an order the rows come from the index's key count and positions; the
// model still follows appends and deletes, before and after a deleted record
// turns the positions back into a walk.
TEST_F(DataServerModelTest, OrderedModelCountsByKeysAndFollowsAppendAndDelete) {
  ASSERT_TRUE(server.createOrder("NOME", dir.filePath("DOCS"), "NOME").ok());
  ASSERT_TRUE(server.setOrder(1).ok());
  ASSERT_TRUE(server.goTop().ok());
  ui::NavigatorTableModel model(&server, {ui::GridColumn::field(server, "NOME")});
  auto expectRowsAsWalked = [&](const char* label) {
    SCOPED_TRACE(label);
    QStringList walked;
    const std::uint32_t record = server.recNo();
    server.suspendNotification();
    EXPECT_TRUE(server.goTop().ok());
    while (!server.eof()) {
      walked << server.fieldGet(1).value().toString().trimmed();
      if (!server.skip(1).ok()) break;
    }
    EXPECT_TRUE(server.goTo(record).ok());
    server.resetNotification();
    ASSERT_EQ(model.rowCount(), walked.size());
    for (int row : {0, 1, 150, 298, int(walked.size()) - 1, 77})
      EXPECT_EQ(model.data(model.index(row, 0)).toString().trimmed(), walked[row]) << "row " << row;
  };
  ASSERT_TRUE(server.keysOnIndex());
  expectRowsAsWalked("opened");

  ASSERT_TRUE(server.append().ok());
  ASSERT_TRUE(server.fieldPut(1, Value("DOC 0")).ok());
  ASSERT_TRUE(server.commit().ok());
  expectRowsAsWalked("appended");
  EXPECT_EQ(model.data(model.index(0, 0)).toString().trimmed(), "DOC 0");

  ASSERT_TRUE(server.goTo(150).ok());
  ASSERT_TRUE(server.delete_().ok());
  ASSERT_TRUE(server.commit().ok());
  EXPECT_FALSE(server.keysCountable());
  expectRowsAsWalked("deleted");
  EXPECT_EQ(model.rowCount(), 300);
}

// Deleted records hidden among the index's keys, in record order and in an
// order, before the model opens: the count starts as the keys', no deleted
// record is ever shown, a far row is reached by the index's positions as
// the most it can be, and each deleted record met, stepped over or landed
// on, is left out of them from then on: a screen is a run of the rows, the
// count shrinks by one for each, and once every one is met the rows are
// numbered as walked.
TEST_F(DataServerModelTest, DeletedRecordsAmongTheKeysAreMetWhilePaintingAndTheCountShrinks) {
  ASSERT_TRUE(server.createOrder("NOME", dir.filePath("DOCS"), "NOME").ok());
  for (std::uint32_t record : {2u, 150u, 151u, 299u, 300u}) {
    ASSERT_TRUE(server.goTo(record).ok());
    ASSERT_TRUE(server.delete_().ok());
  }
  ASSERT_TRUE(server.commit().ok());
  for (int order : {0, 1}) {
    SCOPED_TRACE(order);
    ASSERT_TRUE(server.setOrder(order).ok());
    ASSERT_TRUE(server.goTop().ok());
    QStringList walked;
    for (auto s = server.goTop(); s.ok() && !server.eof(); s = server.skip(1))
      walked << server.fieldGet(1).value().toString().trimmed();
    ASSERT_EQ(walked.size(), 295);
    ASSERT_TRUE(server.goTop().ok());

    ui::NavigatorTableModel model(&server, {ui::GridColumn::field(server, "NOME")});
    int removedFrom = -1;
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int) { removedFrom = first; });
    EXPECT_EQ(model.rowCount(), 300);  // the keys', deleted records among them
    auto shown = [&](int row) { return model.data(model.index(row, 0)).toString().trimmed(); };
    // A far row first, reached by the index while no deleted record was met.
    const QString far = shown(200);
    EXPECT_TRUE(walked.contains(far));
    model.readRows(0, 40);  // the first screen steps over record 2
    for (int row = 0; row <= 40; ++row) EXPECT_EQ(shown(row), walked[row]) << "row " << row;
    // A screen far below, reached by the index: a run of the rows.
    model.readRows(200, 240);
    const qsizetype first = walked.indexOf(shown(200));
    ASSERT_GE(first, 0);
    for (int row = 200; row <= 240; ++row) EXPECT_EQ(shown(row), walked.value(first + row - 200)) << "row " << row;
    // Read from the top down (a paint at a time, the count taken between):
    // every deleted record met, the rows are as walked and end at 295.
    for (int round = 0; round < 4; ++round) {
      for (int row = 0; row < model.rowCount(); row += 40) model.readRows(row, row + 39);
      QCoreApplication::processEvents();
    }
    EXPECT_GE(removedFrom, 295);
    EXPECT_EQ(model.rowCount(), 295);
    for (int row = 0; row < 295; ++row) EXPECT_EQ(shown(row), walked[row]) << "row " << row;
    EXPECT_EQ(shown(295), "");
  }
}

namespace {

// A record filter's rows counted by walking them, the count kept as a
// guess after a change elsewhere, read from a record taken to stand three
// rows lower than it does (records above it gone): the rows past the
// guessed count are none that came, as the record filter holds no more.
// The count never outnumbers its records; the rows are numbered anew.
TEST_F(DataServerModelTest, RowsFoundPastAGuessedCountNeverOutnumberTheRecordFilter) {
  ASSERT_TRUE(server.createOrder("NOME", dir.filePath("DOCS"), "NOME").ok());
  ASSERT_TRUE(server.setOrder(1).ok());
  std::vector<std::uint32_t> records;
  for (std::uint32_t record = 3; record <= 300; record += 3) records.push_back(record);
  server.setRecordFilter(records);
  QStringList walked;
  std::vector<std::uint32_t> inOrder;
  for (auto s = server.goTop(); s.ok() && !server.eof(); s = server.skip(1)) {
    walked << server.fieldGet(1).value().toString().trimmed();
    inOrder.push_back(server.recNo());
  }
  ASSERT_EQ(walked.size(), 100);
  ASSERT_TRUE(server.goTop().ok());
  ui::NavigatorTableModel model(&server, {ui::GridColumn::field(server, "NOME")});
  model.setRowCounter([] { return std::optional<ui::RowPositions::Counted>(); });
  auto shown = [&](int row) { return model.data(model.index(row, 0)).toString().trimmed(); };
  EXPECT_EQ(model.rowCount(), 100);
  model.readRows(0, 40);
  model.forgetWhatWasRead(93, inOrder[90]);
  model.readRows(85, 99);
  QCoreApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 100);
  for (int round = 0; round < 3; ++round) {
    model.readRows(0, 99);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(model.rowCount(), 100);
  for (int row = 0; row < 100; ++row) EXPECT_EQ(shown(row), walked[row]) << "row " << row;
}

}  // namespace
