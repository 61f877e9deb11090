/*
 * Drives a MYSEEKBBROWSER grid in a real window with key clicks and checks how its incremental
 * search moves the server. A typed character starts a scan of the active column over a
 * MemoryNavigator; the outcome is read back from the server's record number, the window title and
 * the status messages. Scans handle events while they run, so zero timers set before a key click
 * act in the middle of one: they press Escape, click, type or destroy the grid. The last tests
 * cover captions, editing, dragging and the text for an empty server.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/framework/grid_paint.h"
#include "ui/framework/main_window_services.h"
#include "ui/framework/memory_navigator.h"
#include "ui/framework/seek_browse_grid.h"

namespace {

using xbase::FieldType;
using xbase::Value;

// Keeps modal registrations in a real ui::ModalWindowList and records status texts, so a test can
// see whether a scan has undone its registration.
class FakeServices : public ui::MainWindowServices {
 public:
  bool hasStatusBar() const override { return true; }
  void STATUSMESSAGE(const QString& text, int) override {
    messages.append(text);
    ++statusShown;
  }
  quint64 statusMessageCount() const override { return statusShown; }
  quint64 statusShown = 0;
  bool MAKEMODAL(QWidget* window, bool modal) override {
    bool unknown = false;
    const bool any = list.MAKEMODAL(window, modal, &unknown);
    if (unknown) ++modalProblems;
    return any;
  }
  bool AMIMODAL(const QWidget* window) const override { return list.AMIMODAL(window); }
  int warningBox(const QString&, const QString&) override { return 0; }

  ui::ModalWindowList list;
  QStringList messages;
  int modalProblems = 0;
};

class ListWindow : public QWidget, public ui::GridOwner {
 public:
  ListWindow() {
    setWindowTitle("Soggetti");
    auto* layout = new QVBoxLayout(this);
    grid = new MYSEEKBBROWSER;
    layout->addWidget(grid);
    resize(400, 300);
  }
  bool ITEMSELECTED() override {
    ++selected;
    return true;
  }
  void CELLDRAGDROP(DragPhase phase) override {
    if (phase == DragPhase::Refused) ++refusedDrags;
  }
  MYSEEKBBROWSER* grid;
  int selected = 0;
  int refusedDrags = 0;
};

// Records of NOME (text), NUMERO (number) and DATA (date).
MemoryNavigator serverWith(const QStringList& names, const QList<double>& numbers = {}) {
  MemoryNavigator server({{"NOME", FieldType::Character, 20, 0},
                          {"NUMERO", FieldType::Numeric, 6, 0},
                          {"DATA", FieldType::Date, 8, 0}});
  // A name with no number of its own gets 0.0. addRecord leaves the server on the last record,
  // which is why goTop follows.
  for (int i = 0; i < names.size(); ++i)
    server.addRecord(
        {Value(names.at(i)), Value(numbers.value(i, 0.0)), Value(xbase::Date::fromYmd(2020, 1, 12))});
  (void)server.goTop();
  return server;
}

class SeekGridTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::setMainWindowServices(&services); }
  void TearDown() override { ui::setMainWindowServices(nullptr); }

  // The server outlives the window that shows it.
  MemoryNavigator& open(MemoryNavigator table) {
    // The table is moved into the fixture before USE takes its address, so the pointer stays good
    // for the window's life. Call open once per test: a second emplace would destroy a server that
    // the old window still shows.
    stored.emplace(std::move(table));
    MemoryNavigator& server = *stored;
    window = std::make_unique<ListWindow>();
    grid = window->grid;
    grid->USE(&server, {ui::GridColumn::field(server, "NOME"), ui::GridColumn::field(server, "NUMERO"),
                        ui::GridColumn::field(server, "DATA")});
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(paintWhole(*grid));
    grid->setFocus();
    return server;
  }
  // Each character is a full key press and release, and its scan has ended when keyClick returns.
  void type(const QString& text) {
    for (QChar c : text) QTest::keyClick(grid, c.toLatin1());
  }
  void ctrl(Qt::Key key) { QTest::keyClick(grid, key, Qt::ControlModifier); }

  FakeServices services;
  std::optional<MemoryNavigator> stored;
  std::unique_ptr<ListWindow> window;
  MYSEEKBBROWSER* grid = nullptr;
};

TEST_F(SeekGridTest, FirstCharacterWithoutMatchReturnsToTheFirstRecordAndSaysSo) {
  MemoryNavigator& server = open(serverWith({"ROSSI", "BIANCHI", "VERDI"}));
  (void)server.goTo(3);
  // The server was moved directly, so the grid is told to show record 3. The miss must then end on
  // record 1, not back on 3.
  grid->showServerRecord();
  type("x");
  EXPECT_EQ(grid->searchString(), "");
  EXPECT_EQ(server.recNo(), 1u);
  EXPECT_EQ(grid->currentIndex().row(), 0);
  EXPECT_EQ(window->windowTitle(), "Soggetti: Trovato..-> Non Trovato ..X");
  EXPECT_EQ(grid->LINLOCATE(), false);
}

TEST_F(SeekGridTest, LaterCharactersScanOnFromTheHitAndAMissReturnsToIt) {
  // A is first found in CASA (record 2), AB is not there but in CABINA (3), and ABX is nowhere, so
  // the server returns to 3 and the string stays AB.
  MemoryNavigator& server = open(serverWith({"ZZ", "CASA", "CABINA", "BANCA"}));
  type("a");
  EXPECT_EQ(server.recNo(), 2u);
  EXPECT_EQ(window->windowTitle(), "Soggetti: Trovato ..A");
  type("b");
  EXPECT_EQ(server.recNo(), 3u);
  type("x");
  EXPECT_EQ(server.recNo(), 3u);
  EXPECT_EQ(grid->searchString(), "AB");
  EXPECT_EQ(window->windowTitle(), "Soggetti: Trovato..AB-> Non Trovato ..ABX");
  EXPECT_EQ(grid->currentIndex().row(), 2);
  // Backspace steps back along the trail, then to where the search began.
  QTest::keyClick(grid, Qt::Key_Backspace);
  EXPECT_EQ(server.recNo(), 2u);
  EXPECT_EQ(window->windowTitle(), "Soggetti: Trovato ..A");
  QTest::keyClick(grid, Qt::Key_Backspace);
  EXPECT_EQ(server.recNo(), 1u);
  EXPECT_EQ(window->windowTitle(), "Soggetti");
}

TEST_F(SeekGridTest, NumericColumnMatchesDigitsAnywhereAndLocateWalksTheHits) {
  // 12 occurs inside 112 and at the start of 120, so the hits are records 2 and 4.
  MemoryNavigator& server = open(serverWith({"A", "B", "C", "D"}, {5, 112, 7, 120}));
  grid->SETACTIVECOLUMN(grid->GETCOLUMN("NUMERO"));
  type("12");
  EXPECT_EQ(server.recNo(), 2u);
  ctrl(Qt::Key_L);
  EXPECT_EQ(server.recNo(), 2u);
  ctrl(Qt::Key_N);
  EXPECT_EQ(server.recNo(), 4u);
  ctrl(Qt::Key_N);  // no further hit: back on the last one, hits unchanged
  EXPECT_EQ(server.recNo(), 4u);
  EXPECT_EQ(window->windowTitle(), "Soggetti-> Non Trovato ..12");
  const int numero = grid->GETCOLUMN("NUMERO");
  EXPECT_EQ(grid->recordList(numero, MYSEEKBBROWSER::ANEXTFOUND), (QList<std::uint32_t>{2, 4}));
  ctrl(Qt::Key_P);
  EXPECT_EQ(server.recNo(), 2u);
  ctrl(Qt::Key_P);  // stops at the first hit
  EXPECT_EQ(server.recNo(), 2u);
  EXPECT_EQ(grid->searchString(), "12");
}

TEST_F(SeekGridTest, DateColumnNeverMatchesAndIsNotScanned) {
  MemoryNavigator& server = open(serverWith({"A", "B"}));
  grid->SETACTIVECOLUMN(grid->GETCOLUMN("DATA"));
  server.fieldReads = 0;
  type("1");
  EXPECT_EQ(grid->searchString(), "");
  EXPECT_EQ(server.recNo(), 1u);
  EXPECT_EQ(server.fieldReads, 0);
}

TEST_F(SeekGridTest, CtrlLWithAnEmptySearchFindsNothingAndStays) {
  MemoryNavigator& server = open(serverWith({"A", "B", "C"}));
  (void)server.goTo(2);
  grid->showServerRecord();
  ctrl(Qt::Key_L);
  // Unlike a failed first character, this miss leaves the server where it was, on record 2.
  EXPECT_EQ(server.recNo(), 2u);
  EXPECT_EQ(window->windowTitle(), "Soggetti-> Non Trovato ..");
}

TEST_F(SeekGridTest, BackspaceOnAnEmptySearchRestoresTitleEmptiesTrailAndGoesToTheFirstRecord) {
  MemoryNavigator& server = open(serverWith({"ZZ", "CASA", "ROMA"}));
  type("r");
  ASSERT_EQ(server.recNo(), 3u);
  QTest::keyClick(grid, Qt::Key_Backspace);  // "R" -> "", back to the start record
  // The title and the record are changed from outside. The search is already empty, so the next
  // Backspace has to put both right by itself.
  window->setWindowTitle("Soggetti: qualcosa");
  (void)server.goTo(3);
  QTest::keyClick(grid, Qt::Key_Backspace);
  EXPECT_EQ(window->windowTitle(), "Soggetti");
  EXPECT_EQ(server.recNo(), 1u);
  EXPECT_TRUE(grid->recordList(grid->GETACTIVECOLUMN(), MYSEEKBBROWSER::ASEARCHRECNO).isEmpty());
}

TEST_F(SeekGridTest, ColumnMarkedNotSelectableNeverBecomesTheSearchColumn) {
  open(serverWith({"A", "B"}, {1, 2}));
  const int nome = grid->GETCOLUMN("NOME");
  const int numero = grid->GETCOLUMN("NUMERO");
  grid->SETACTIVECOLUMN(nome);
  type("b");
  ASSERT_EQ(grid->searchString(), "B");
  grid->SETNOTSELECTABLECOLUMN(numero);
  // The heading's background marks the search column. It is kept here to be compared after the
  // attempts below.
  const QVariant background = grid->model()->headerData(nome, Qt::Horizontal, Qt::BackgroundRole);

  // Four ways to choose a column are tried on NUMERO: a caption click, making one of its cells
  // current, Ctrl+A on that cell, and Tab.
  grid->CAPTIONCLICK(numero);
  grid->setCurrentIndex(grid->model()->index(0, numero));
  ctrl(Qt::Key_A);
  grid->setCurrentIndex(grid->model()->index(0, nome));
  QTest::keyClick(grid, Qt::Key_Tab);  // moves onto NUMERO
  EXPECT_EQ(grid->currentIndex().column(), numero);

  EXPECT_EQ(grid->GETACTIVECOLUMN(), nome);
  EXPECT_EQ(grid->searchString(), "B");
  EXPECT_EQ(grid->model()->headerData(nome, Qt::Horizontal, Qt::BackgroundRole), background);
  EXPECT_FALSE(grid->model()->headerData(numero, Qt::Horizontal, Qt::BackgroundRole).isValid());

  grid->SETACTIVECOLUMN(grid->GETCOLUMN("DATA"));  // a selectable one takes over and clears the search
  EXPECT_EQ(grid->GETACTIVECOLUMN(), grid->GETCOLUMN("DATA"));
  EXPECT_EQ(grid->searchString(), "");
  EXPECT_FALSE(grid->model()->headerData(nome, Qt::Horizontal, Qt::BackgroundRole).isValid());
}

// A long scan with no hit: 100000 records of which none holds "Z".
MemoryNavigator longTable() {
  MemoryNavigator server({{"NOME", FieldType::Character, 20, 0}});
  for (int i = 0; i < 100000; ++i) server.addRecord({Value("AAAA")});
  (void)server.goTop();
  return server;
}

TEST_F(SeekGridTest, EscapeDuringALongScanStopsItWithin100RecordsAndAllIsRestored) {
  MemoryNavigator& server = open(longTable());
  bool modalDuringScan = false;
  // A zero timer fires only when events are handled, which here happens inside the scan, while
  // type is still waiting for it to end.
  QTimer::singleShot(0, grid, [&] {
    modalDuringScan = services.AMIMODAL(window.get()) && grid->LINLOCATE();
    QTest::keyClick(grid, Qt::Key_Escape);
  });
  server.fieldReads = 0;
  type("z");
  EXPECT_TRUE(modalDuringScan);
  // Each record checked costs a field read, so at most 100 records pass before the scan sees the
  // Escape.
  EXPECT_LE(server.fieldReads, 100);
  EXPECT_TRUE(services.messages.contains("Search aborted....."));
  EXPECT_EQ(grid->searchString(), "");
  EXPECT_FALSE(grid->LINLOCATE());
  EXPECT_FALSE(services.AMIMODAL(window.get()));
  EXPECT_EQ(services.modalProblems, 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(SeekGridTest, ClickOnTheCaptionsDuringAScanStopsItAndChangesNoColumn) {
  MemoryNavigator& server = open(longTable());
  QTimer::singleShot(0, grid, [&] {
    QHeaderView* header = grid->horizontalHeader();
    // The point is 5 pixels inside the second column's caption. With a scan running the click only
    // stops it, and column 0 stays the search column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(1) + 5, 5));
  });
  server.fieldReads = 0;
  type("z");
  EXPECT_LE(server.fieldReads, 100);
  EXPECT_TRUE(services.messages.contains("Search aborted....."));
  EXPECT_FALSE(grid->LINLOCATE());
  EXPECT_EQ(grid->GETACTIVECOLUMN(), 0);
}

TEST_F(SeekGridTest, KeysTypedDuringAScanAreIgnoredAndTheScanKeepsItsHit) {
  MemoryNavigator table({{"NOME", FieldType::Character, 20, 0}});
  // The hit at 900 lies far enough down that the scan handles events on the way, so q arrives
  // before it is found.
  for (int i = 1; i <= 1000; ++i) table.addRecord({Value(i == 900 ? "MM" : "AAAA")});
  (void)table.goTop();
  MemoryNavigator& server = open(std::move(table));
  QTimer::singleShot(0, grid, [&] { QTest::keyClick(grid, 'q'); });
  type("m");
  EXPECT_EQ(grid->searchString(), "M");
  EXPECT_EQ(server.recNo(), 900u);
  EXPECT_EQ(window->windowTitle(), "Soggetti: Trovato ..M");
  EXPECT_FALSE(grid->LINLOCATE());
}

TEST_F(SeekGridTest, FailedSkipEndsTheScanAsAMissAndLeavesNoModalRegistration) {
  MemoryNavigator& server = open(longTable());
  // skip fails when it is asked to leave record 50, so the scan ends there with no hit and goes
  // back to record 1.
  server.failSkipOn = 50;
  type("z");
  EXPECT_EQ(grid->searchString(), "");
  EXPECT_EQ(server.recNo(), 1u);
  EXPECT_FALSE(grid->LINLOCATE());
  EXPECT_FALSE(services.AMIMODAL(window.get()));
  EXPECT_TRUE(services.messages.last().startsWith("Search aborted....."));
  server.failSkipOn = 0;
  type("a");  // the grid searches again afterwards
  EXPECT_EQ(grid->searchString(), "A");
}

TEST_F(SeekGridTest, GridDestroyedByAnEventInsideTheScanEndsItSafely) {
  open(longTable());
  // The window is the timer's context, since the grid is deleted inside the callback.
  QTimer::singleShot(0, window.get(), [&] { delete grid; });
  QTest::keyClick(grid, 'z');
  // grid now points to a deleted object, so only the services and the cursor may be examined.
  EXPECT_FALSE(services.AMIMODAL(window.get()));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(SeekGridTest, DestroyStopsTheScanAndDeletesLater) {
  MemoryNavigator& server = open(longTable());
  QPointer<MYSEEKBBROWSER> watched(grid);
  QTimer::singleShot(0, grid, [&] { grid->DESTROY(); });
  server.fieldReads = 0;
  type("z");
  EXPECT_LE(server.fieldReads, 100);
  EXPECT_FALSE(watched.isNull());
  // Deferred deletions are asked for by type here, because the test runs no event loop that would
  // deliver them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull());
}

TEST_F(SeekGridTest, BrowseGridCaptionsReadOnlyColumnsAndEnterHook) {
  open(serverWith({"A"}));
  // nullopt leaves a caption as it was. This list goes by column position, while SETSYMCAPTION
  // goes by field name without regard to case, data for DATA.
  grid->SETCAPTION({std::nullopt, QString("Numero")});
  EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "NOME");
  EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Numero");
  grid->SETSYMCAPTION({{"data", "Data documento"}});
  EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), "Data documento");
  EXPECT_GE(grid->columnWidth(2), grid->horizontalHeader()->sectionSizeHint(2));

  EXPECT_TRUE(grid->model()->flags(grid->model()->index(0, 0)) & Qt::ItemIsEditable);
  grid->SETNOEDIT(QStringList{"NOME"});
  EXPECT_FALSE(grid->model()->flags(grid->model()->index(0, 0)) & Qt::ItemIsEditable);
  grid->SETALLNOEDIT();
  EXPECT_FALSE(grid->model()->flags(grid->model()->index(0, 1)) & Qt::ItemIsEditable);

  grid->setColumnHidden(1, true);
  // Positions count from 1 among the visible columns: with column 1 hidden, column 2 is the second
  // one shown, and a hidden column gives 0.
  EXPECT_EQ(grid->GETCOLUMNNUMBER(2), 2);
  EXPECT_EQ(grid->GETCOLUMNNUMBER(1), 0);

  QTest::keyPress(grid, Qt::Key_Return);
  // The press alone does nothing; ITEMSELECTED is called on the release.
  EXPECT_EQ(window->selected, 0);
  QTest::keyRelease(grid, Qt::Key_Return);
  EXPECT_EQ(window->selected, 1);
}

TEST_F(SeekGridTest, RowDraggedWhereNothingTakesItTellsTheOwner) {
  MemoryNavigator& server = open(serverWith({"ROSSI", "BIANCHI"}));
  // The press alone already moves the server to record 2. The two moves below then go 2 and 4
  // times startDragDistance() down, past the distance at which a drag begins.
  const QPoint from = grid->visualRect(grid->model()->index(1, 0)).center();
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
  EXPECT_EQ(server.recNo(), 2u);
  // Nothing here takes a drop (the offscreen desktop ends every drag unaccepted).
  for (int step = 1; step <= 2; ++step)
    QTest::mouseMove(grid->viewport(), from + QPoint(0, 2 * step * QApplication::startDragDistance()));
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton);
  EXPECT_EQ(window->refusedDrags, 1);
  EXPECT_EQ(server.recNo(), 2u);
}

TEST_F(SeekGridTest, EmptyServerShowsTheNoDataText) {
  open(serverWith({}));
  EXPECT_EQ(MYBBROWSER::emptyText(), "(Non ci sono dati da visualizzare)");
  const QImage image = grid->viewport()->grab().toImage();
  int dark = 0;
  const int y = image.height() / 2;
  // The text is looked for in 13 rows around the middle, y - 6 to y + 6; more than 20 dark pixels
  // count as text.
  for (int dy = -6; dy <= 6; ++dy)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y + dy)) < 128;
  EXPECT_GT(dark, 20);
}

}  // namespace
