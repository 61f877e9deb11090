// The explorer beside another station: the listing's refresh keeps the
// highlighted row and the current document one and the same, at its place
// on screen; a question or a menu about a document acts on that document or,
// gone meanwhile, on none; an empty listing follows as a full one does.

#include "archive/category_dialogs.h"
#include "archive/explorer_window.h"
#include "archive/tell.h"
#include "archive_core/document_listing.h"
#include "close_during_search.h"
#include "following_fixture.h"
#include "data/documenti.h"
#include "data/tableclass.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/io_counts.h"
#include "services/lookups.h"
#include "shell/qt_message_sink.h"
#include "shell/work_thread.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/framework/station_following.h"
#include "ui/framework/table_models.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>

namespace {

using namespace following;
using archivetest::Row;
using xbase::Date;

// The whole list, a row below the first highlighted; another station
// deletes a document above it, and later changes one off screen: after
// each refresh the highlighted row is the current document, the one the
// user clicked, where it stood on screen.
TEST_F(FollowingTest, ARefreshKeepsTheHighlightedRowTheCurrentDocumentAtItsPlace) {
  open(300);
  grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->value() + 20);
  settle();
  click(6);
  const QString clicked = highlighted();
  ASSERT_FALSE(clicked.isEmpty());
  ASSERT_EQ(current(), clicked);
  const int top = highlightedTop();
  const int above = clicked.toInt() - 3;

  ASSERT_TRUE(station->does('d', above));
  ASSERT_TRUE(within([&] { return !shownCodes().contains(codeOf(above)); }));
  settle();
  EXPECT_EQ(highlighted(), clicked);
  EXPECT_EQ(current(), clicked);
  EXPECT_EQ(highlightedTop(), top);

  ASSERT_TRUE(station->does('t', 250));
  const int titles = grid->GETCOLUMN(QStringLiteral("OGGETTO"));
  ASSERT_TRUE(
      within([&] { return model->index(model->rowOf(250), titles).data().toString() == "Cambiato"; }));
  settle();
  EXPECT_EQ(highlighted(), clicked);
  EXPECT_EQ(current(), clicked);
  EXPECT_EQ(highlightedTop(), top);

  // This station's own in-place edit of the title, saved: its refresh too.
  QTest::keyClick(grid, Qt::Key_F2);
  ASSERT_TRUE(grid->INEDIT());
  QTest::keyClicks(QApplication::focusWidget(), " (rivisto)");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  settle();
  if (grid->INEDIT()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QTest::qWait(MYBBROWSER::kFollowIntervalMs + 500);
  settle();
  EXPECT_TRUE(explorer->documents()->fieldText("OGGETTO").contains(QStringLiteral("(rivisto)")));
  EXPECT_EQ(highlighted(), clicked);
  EXPECT_EQ(current(), clicked);
  EXPECT_EQ(highlightedTop(), top);
  EXPECT_TRUE(sink.boxes.isEmpty());
}

// The yes/no question as the program asks it: a box over the explorer,
// answered Yes once it has stood open for `answeredAfterMs` (by default
// longer than a refresh of the list); `meanwhile` runs just after it opened.
class SlowBoxSink : public messages::RecordingMessageSink {
 public:
  std::function<void()> meanwhile;
  int answeredAfterMs = MYBBROWSER::kFollowIntervalMs + 1500;
  bool askYesNo(const QString& caption, const QString& text) override {
    RecordingMessageSink::askYesNo(caption, text);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    QTimer::singleShot(100, &box, [this] {
      if (const auto run = std::exchange(meanwhile, {})) run();
    });
    QTimer::singleShot(answeredAfterMs, &box, [&box] { box.button(QMessageBox::Yes)->click(); });
    return box.exec() == QMessageBox::Yes;
  }
};

// "Vuoi cancellare il documento: 0000000002" stands open while another
// station deletes that document, for longer than a refresh: the row stays
// current under the box, and the Yes deletes nothing else; the user is
// told, once, and the list then stands on the document after it.
TEST_F(FollowingTest, ADeleteAnsweredAfterAnotherStationDeletedTheDocumentDeletesNothingElse) {
  open(5);
  click(1);
  ASSERT_EQ(current(), codeOf(2));
  SlowBoxSink slow;
  const messages::ScopedMessageSink scoped(&slow);
  QString underTheBox;
  slow.meanwhile = [&] {
    ASSERT_TRUE(station->does('d', 2));
    QTest::qWait(MYBBROWSER::kFollowIntervalMs + 500);
    underTheBox = highlighted();
  };
  explorer->CANCELLADOCUMENTO();
  ASSERT_EQ(slow.questions.size(), 1);
  EXPECT_EQ(slow.questions[0].text, QStringLiteral("Vuoi cancellare il documento: ") + codeOf(2));
  EXPECT_EQ(underTheBox, codeOf(2));
  settle();
  QStringList deleted;
  for (const QJsonObject& row : readWithDbfread("Document.dbf"))
    if (row["_deleted"].toBool()) deleted << row["CODICE"].toString();
  EXPECT_EQ(deleted, QStringList{codeOf(2)});
  QTest::qWait(MYBBROWSER::kFollowIntervalMs + 500);
  ASSERT_EQ(slow.boxes.size(), 2) << slow.boxes.last().text.toStdString();
  EXPECT_EQ(slow.boxes[1].text, QStringLiteral("Documento cancellato da un'altra postazione"));
  EXPECT_EQ(highlighted(), codeOf(3));
  EXPECT_EQ(current(), codeOf(3));
}

// A delete answered in the "Cancella Documento" box while another station
// deleted a document: the one asked about, the other station's (0: none),
// whether it deleted before the question or while it stood open, and the
// document the list is to stand on after the Yes.
struct DeleteCase {
  int asked;
  int elsewhere;
  bool whileAsked;
  int next;
};

void PrintTo(const DeleteCase& c, std::ostream* out) {
  *out << c.asked << " asked, " << c.elsewhere << (c.whileAsked ? " deleted meanwhile" : " deleted before")
       << ", " << c.next << " next";
}

class DeleteBesideAnotherStation : public FollowingTest, public testing::WithParamInterface<DeleteCase> {};

// 400 documents by protocol code, the list scrolled to the middle: the
// document deleted by the box's Yes leaves the list on the document that
// followed it, highlighted and current, whatever the other station deleted
// above it, and nothing is told. The one after it deleted elsewhere too: the
// next that stands; the last deleted: the one before it.
TEST_P(DeleteBesideAnotherStation, TheListStandsOnTheNextDocument) {
  const DeleteCase c = GetParam();
  open(400);
  grid->scrollTo(model->index(model->rowOf(c.asked), 0), QAbstractItemView::PositionAtCenter);
  settle();
  click(model->rowOf(c.asked) - grid->rowAt(0));
  ASSERT_EQ(current(), codeOf(c.asked));
  ASSERT_EQ(highlighted(), codeOf(c.asked));
  SlowBoxSink box;
  box.answeredAfterMs = 600;
  const messages::ScopedMessageSink scoped(&box);
  if (c.elsewhere && c.whileAsked) {
    box.meanwhile = [&] { ASSERT_TRUE(station->does('d', c.elsewhere)); };
  } else if (c.elsewhere) {
    ASSERT_TRUE(station->does('d', c.elsewhere));
  }
  explorer->CANCELLADOCUMENTO();
  ASSERT_EQ(box.questions.size(), 1);
  settle();
  QStringList deleted;
  for (const QJsonObject& row : readWithDbfread("Document.dbf"))
    if (row["_deleted"].toBool()) deleted << row["CODICE"].toString();
  QStringList expected{codeOf(c.asked)};
  if (c.elsewhere) expected << codeOf(c.elsewhere);
  deleted.sort();
  expected.sort();
  EXPECT_EQ(deleted, expected);
  EXPECT_EQ(highlighted(), codeOf(c.next));
  EXPECT_EQ(current(), codeOf(c.next));
  // The refresh that reads the other station's delete keeps it so.
  QTest::qWait(MYBBROWSER::kFollowIntervalMs + 500);
  EXPECT_TRUE(within([&] { return !shownCodes().contains(codeOf(c.elsewhere ? c.elsewhere : c.asked)); }));
  settle();
  EXPECT_EQ(highlighted(), codeOf(c.next));
  EXPECT_EQ(current(), codeOf(c.next));
  EXPECT_EQ(box.boxes.size(), 1) << box.boxes.last().text.toStdString();  // the question alone
}

INSTANTIATE_TEST_SUITE_P(FollowingTest, DeleteBesideAnotherStation,
                         testing::Values(DeleteCase{150, 0, false, 151}, DeleteCase{222, 213, true, 223},
                                         DeleteCase{217, 214, false, 218}, DeleteCase{265, 266, true, 267},
                                         DeleteCase{400, 390, true, 399}),
                         [](const testing::TestParamInfo<DeleteCase>& info) {
                           const DeleteCase& c = info.param;
                           if (!c.elsewhere) return "Asked" + std::to_string(c.asked) + "Alone";
                           return "Asked" + std::to_string(c.asked) + "Elsewhere" +
                                  std::to_string(c.elsewhere) + (c.whileAsked ? "WhileAsked" : "BeforeAsked");
                         });

// The list ended with ctrl+End and its last document deleted through the
// question's box, at window heights that leave the grid's lowest row cut
// or whole, every other title over several lines: once the box is gone
// and the list has looked at the table again, the document before it, now
// the last, is highlighted whole on screen, not half or wholly under the
// grid's lower edge.
TEST_F(FollowingTest, AfterTheLastRowIsDeletedTheHighlightedRowIsWholeOnScreen) {
  open(60, [](int n) {
    return n % 2 ? QStringLiteral("Documento %1").arg(n)
                 : QStringLiteral("Documento %1, il cui titolo va a capo su piu righe della griglia: "
                                  "fattura di fornitura della carta per le stampanti dell'ufficio")
                       .arg(n);
  });
  SlowBoxSink box;
  box.answeredAfterMs = 300;
  const messages::ScopedMessageSink scoped(&box);
  for (const int height : {600, 607, 613}) {
    SCOPED_TRACE(height);
    explorer->resize(1000, height);
    settle();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    settle();
    const QString last = highlighted();
    ASSERT_FALSE(last.isEmpty());
    explorer->CANCELLADOCUMENTO();
    QTest::qWait(MYBBROWSER::kFollowIntervalMs + 500);
    settle();
    ASSERT_EQ(current(), codeOf(last.toInt() - 1));
    ASSERT_EQ(highlighted(), current());
    const int row = grid->currentIndex().row();
    EXPECT_GE(grid->rowViewportPosition(row), 0);
    EXPECT_LE(grid->rowViewportPosition(row) + grid->rowHeight(row), grid->viewport()->height());
  }
}

// The grid's menu opened on 0000000002, which another station deletes while
// the menu stands open for longer than a refresh: "Modifica Documento"
// opens no form (on 0000000003 or any), locks nothing, and the user is told.
TEST_F(FollowingTest, AMenuItemChosenAfterAnotherStationDeletedTheDocumentOpensNothing) {
  open(5);
  click(1);
  ASSERT_EQ(current(), codeOf(2));
  QMenu* menu = explorer->gridMenu();
  const QRect row = grid->visualRect(grid->currentIndex());
  emit grid->customContextMenuRequested(row.center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  ASSERT_TRUE(station->does('d', 2));
  QTest::qWait(MYBBROWSER::kFollowIntervalMs + 500);
  EXPECT_EQ(highlighted(), codeOf(2)) << "the list moved under the menu";
  QAction* change = nullptr;
  for (QAction* action : menu->actions())
    if (action->data().toInt() == 9102) change = action;
  ASSERT_NE(change, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(change).center());
  settle();
  EXPECT_TRUE(explorer->isEnabled()) << "a form opened on " << current().toStdString();
  EXPECT_FALSE(explorer->documents()->isRecordLocked(3));
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Documento cancellato da un'altra postazione"));
  QTest::qWait(MYBBROWSER::kFollowIntervalMs + 500);
  EXPECT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(highlighted(), current());
}

// A category that lists no document yet: the document another station files
// under it shows within a refresh, as in a full list.
TEST_F(FollowingTest, AnEmptyListingShowsADocumentFiledElsewhere) {
  open(5);
  explorer->TREEVIEW()->setCurrentItem(explorer->TREEVIEW()->item("CATEG_AAA"));
  settle();
  ASSERT_EQ(model->rowCount(), 0);
  ASSERT_TRUE(station->does('a', 9));
  EXPECT_TRUE(within([&] { return shownCodes() == QStringList{codeOf(9)}; }))
      << shownCodes().join(' ').toStdString();
}

// A long work on a thread of its own (the index rebuild's kind) hands a
// question over to the GUI thread, and the question stands for longer than
// a refresh while another station adds a category: the tree is not read
// anew under it, as no timer runs for the windows meanwhile; it is once the
// work has ended.
TEST_F(FollowingTest, TheTreeIsNotReadAnewUnderABoxAWorkThreadHandedOver) {
  open(5);
  TRVSTANDARD* tree = explorer->TREEVIEW();
  bool readUnderTheBox = true;
  struct WaitingSink : messages::RecordingMessageSink {
    std::function<void()> meanwhile;
    bool askYesNo(const QString& caption, const QString& text) override {
      RecordingMessageSink::askYesNo(caption, text);
      meanwhile();
      return true;
    }
  } waiting;
  waiting.meanwhile = [&] {
    ASSERT_TRUE(station->does('c', 0));
    QTest::qWait(MYBBROWSER::kFollowIntervalMs + 1000);
    readUnderTheBox = tree->item("CATEG_NEW") != nullptr;
  };
  const messages::ScopedMessageSink scoped(&waiting);
  shell::runOffGuiThread(
      [] { messages::messageSink()->askYesNo(QStringLiteral("Domanda"), QStringLiteral("Sì?")); });
  ASSERT_EQ(waiting.questions.size(), 1);
  EXPECT_FALSE(readUnderTheBox);
  EXPECT_TRUE(within([&] { return tree->item("CATEG_NEW") != nullptr; }));
}

// A category added here stands in its place among the others as the
// dialog closes, the current item; the refresh that reads the tree anew
// after this station's write moves nothing: the current item stays where it
// stands, and the item under the mouse is the one it was.
TEST_F(FollowingTest, ANewCategoryStandsInItsPlaceAtOnceAndTheRefreshMovesNothing) {
  open(5);
  TRVSTANDARD* tree = explorer->TREEVIEW();
  tree->expandAll();
  tree->setCurrentItem(tree->item("CATEGX"));
  settle();
  explorer->AGGIUNGI();
  QPointer<DWGRUPPIDOC> dialog = explorer->findChild<DWGRUPPIDOC*>();
  ASSERT_TRUE(dialog);
  for (const auto& [edit, text] : {std::pair{dialog->MCODICE, "AB"}, std::pair{dialog->MDENOM, "Nuova"}}) {
    edit->setFocus();
    QTest::keyClicks(edit, text);
  }
  QTest::mouseClick(dialog->OCCSALVA, Qt::LeftButton);
  const auto shown = [&] {
    QStringList names;
    const QTreeWidgetItem* root = tree->item("CATEGX");
    for (int i = 0; i < root->childCount(); ++i) names << TRVSTANDARD::NAMESYM(root->child(i));
    return names;
  };
  const QStringList inOrder{"CATEG_AAA", "CATEG_AB ", "CATEG_B  "};
  EXPECT_EQ(shown(), inOrder);
  QTreeWidgetItem* added = tree->currentItem();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(TRVSTANDARD::NAMESYM(added), "CATEG_AB ");
  const QRect place = tree->visualItemRect(added);
  const QPoint mouse = tree->visualItemRect(tree->item("CATEG_B  ")).center();
  constexpr int kMark = Qt::UserRole + 50;
  added->setData(0, kMark, true);

  settle();
  explorer->followCategories(true);
  settle();
  ASSERT_FALSE(tree->currentItem()->data(0, kMark).isValid()) << "the tree was read anew";
  EXPECT_EQ(shown(), inOrder);
  EXPECT_EQ(TRVSTANDARD::NAMESYM(tree->currentItem()), "CATEG_AB ");
  EXPECT_EQ(tree->visualItemRect(tree->currentItem()), place);
  ASSERT_NE(tree->itemAt(mouse), nullptr);
  EXPECT_EQ(TRVSTANDARD::NAMESYM(tree->itemAt(mouse)), "CATEG_B  ");
}

// The highlighted document deleted by another station: the refresh tells
// the user, once, and highlights the document after it, which is then the
// current one. "Modifica" on a highlighted document deleted elsewhere
// before the refresh looked opens no form and tells the same, once.
TEST_F(FollowingTest, AHighlightedDocumentDeletedElsewhereIsToldBeforeAnythingActsOnAnother) {
  open(6);
  click(1);
  ASSERT_EQ(current(), codeOf(2));
  ASSERT_TRUE(station->does('d', 2));
  ASSERT_TRUE(within([&] { return !sink.boxes.isEmpty(); }));
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Documento cancellato da un'altra postazione"));
  EXPECT_EQ(highlighted(), codeOf(3));
  EXPECT_EQ(current(), codeOf(3));

  click(3);
  ASSERT_EQ(current(), codeOf(5));
  ASSERT_TRUE(station->does('d', 5));
  sink.boxes.clear();
  explorer->BUTTONMOD();
  settle();
  EXPECT_TRUE(explorer->isEnabled()) << "a form opened on " << current().toStdString();
  QTest::qWait(MYBBROWSER::kFollowIntervalMs + 500);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Documento cancellato da un'altra postazione"));
  EXPECT_EQ(highlighted(), codeOf(6));
  EXPECT_EQ(current(), codeOf(6));
}

}  // namespace

// The listings whose end is not an entry of the index that counts them: a
// word's result (a third of 3,000 documents), the documents from a date
// listed by protocol (half of them), and the whole archive in record order
// over a marked documents' index whose last documents are deleted. ctrl+End,
// End and the scroll bar dragged to its bottom each show the listing's last
// document, the rows on screen read, for about the file calls of its first
// screen: the last one is gone to, never every row walked to reach it.
enum class LongListing { WordFound, FromADate, OverAMarkedIndex };

class TheEndOfAListing : public FollowingTest, public testing::WithParamInterface<LongListing> {};

TEST_P(TheEndOfAListing, CostsWhatItsStartCosts) {
  constexpr int kDocuments = 3000;
  const auto title = [](int n) {
    return n % 3 == 0 ? QStringLiteral("Fattura Verdi %1").arg(n) : QStringLiteral("Documento %1").arg(n);
  };
  QString last;
  // The listing made anew before each action: no row known from the last.
  std::function<void()> list = [&] { explorer->REFRESHTEXT(); };
  switch (GetParam()) {
    case LongListing::WordFound:
      open(kDocuments, title);
      explorer->searchPane()->ODCMOGGETTO->setText(QStringLiteral("verdi"));
      list = [&] { explorer->BUTTONCERCA(); };
      last = codeOf(3000);
      break;
    case LongListing::FromADate:
      open(kDocuments, title);
      explorer->searchPane()->ODCMDATADOC->setDate(Date::fromYmd(2025, 7, 1));
      last = codeOf(2999);  // its month is December; 3000's January
      break;
    case LongListing::OverAMarkedIndex:
      open(kDocuments, title, [&] {
        auto documents = data::TableClass::make<data::DOCUMENTI>();
        for (int n = kDocuments - 9; n <= kDocuments; ++n)
          ASSERT_TRUE(documents->goTo(std::uint32_t(n)).ok() && documents->lockRecord().ok() &&
                      documents->delete_().ok() && documents->commit().ok() && documents->unlockAll().ok());
        const QString index =
            folder() + QDir(folder()).entryList({QStringLiteral("document.cdx")}, QDir::Files).value(0);
        ASSERT_TRUE(testsupport::writeFile(xbase::damage::markPath(index), QByteArray()));
        xbase::cdx::Bag::dropKeptPages();
        (void)xbase::files::listedAnew(QFileInfo(index).path());  // as the start that offered the rebuild lists it
      });
      ASSERT_EQ(explorer->documents()->orderNumber(), 0);  // record order
      last = codeOf(kDocuments - 10);
      break;
  }
  const auto lastShown = [&] {
    const int bottom = grid->rowAt(grid->viewport()->height() - 1);
    return model->index(bottom >= 0 ? bottom : model->rowCount() - 1, 0).data().toString();
  };
  struct Action {
    const char* name;
    std::function<void()> run;
    bool highlights;
  };
  const Action actions[] = {
      {"ctrl+End", [&] { QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier); }, true},
      {"End", [&] { QTest::keyClick(grid, Qt::Key_End); }, true},
      {"scroll bar to its bottom",
       [&] { grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum()); }, false},
  };
  for (const Action& action : actions) {
    SCOPED_TRACE(action.name);
    list();
    settle();
    (void)grid->viewport()->grab();
    ASSERT_GT(model->rowCount(), 900);
    ASSERT_EQ(grid->rowAt(0), 0);
    grid->setFocus();
    const xbase::IoCounts before = xbase::io::processCounts();
    action.run();
    settle();
    (void)grid->viewport()->grab();
    settle();
    const xbase::IoCounts used = xbase::io::processCounts() - before;
    EXPECT_EQ(lastShown(), last);
    if (action.highlights) {
      EXPECT_EQ(highlighted(), last);
    }
    EXPECT_LE(used.calls(), 30u) << used.readCalls << " reads, " << used.lockCalls << " locks";
  }
}

INSTANTIATE_TEST_SUITE_P(FollowingTest, TheEndOfAListing,
                         testing::Values(LongListing::WordFound, LongListing::FromADate,
                                         LongListing::OverAMarkedIndex),
                         [](const testing::TestParamInfo<LongListing>& info) {
                           switch (info.param) {
                             case LongListing::WordFound:
                               return "WordFound";
                             case LongListing::FromADate:
                               return "FromADate";
                             case LongListing::OverAMarkedIndex:
                               return "OverAMarkedIndex";
                           }
                           return "";
                         });

// Another station deletes a document and changes another, both among a
// word's result of a third of 3,000 documents and both off screen: the look
// at the change reads the rows on screen anew for about what the same look
// costs on the whole listing, never the whole result again to count it.
TEST_F(FollowingTest, ALookAtAnotherStationsChangeInAResultCostsWhatItCostsInTheListing) {
  open(3000, [](int n) {
    return n % 3 == 0 ? QStringLiteral("Fattura Verdi %1").arg(n) : QStringLiteral("Documento %1").arg(n);
  });
  // The category tree's own looks (its clock's) are not the grid's: held,
  // so its first, which reads the whole tree, falls in neither look counted.
  auto* treeLooks =
      explorer->TREEVIEW()->findChild<ui::StationFollowing*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(treeLooks, nullptr);
  treeLooks->setOn(false);
  // The calls of the look after the station's delete and change, and the
  // rows then shown.
  const auto look = [&](int deleted, int changed) {
    settle();
    (void)grid->viewport()->grab();
    EXPECT_FALSE(grid->followOtherStations());
    EXPECT_TRUE(station->does('d', deleted));
    EXPECT_TRUE(station->does('t', changed));
    // Past the file system's time resolution, so that the look tells the
    // change. The grid's own look may come in the wait (its timer, on a slow
    // machine): then it is the one counted, and the one asked for finds
    // nothing more to read.
    const xbase::IoCounts before = xbase::io::processCounts();
    QTest::qWait(1100);
    (void)grid->followOtherStations();
    (void)grid->viewport()->grab();
    settle();
    return std::pair(xbase::io::processCounts() - before, model->rowCount());
  };
  const auto [listing, listed] = look(1502, 1501);
  EXPECT_GE(listed, 2999);
  explorer->searchPane()->ODCMOGGETTO->setText(QStringLiteral("verdi"));
  explorer->BUTTONCERCA();
  const auto [result, found] = look(1500, 2001);
  EXPECT_LE(found, 1000);
  EXPECT_EQ(highlighted(), codeOf(3));
  EXPECT_LE(result.calls(), listing.calls() + 10)
      << result.readCalls << " reads, " << result.lockCalls << " locks; the listing: " << listing.calls();
}

// The same result, or the listing of the same documents by their subject
// (counted by walking them), shown from its 504th document, highlighted
// there, while another station changes a document off screen below and,
// above the screen, deletes two documents of the result, or gives one from
// below the first code, or gives two other documents above or below the
// listing's subject: the look reads the screen anew for about what the same
// look costs at the top of the whole listing, never walking the result
// from either end; the highlighted document stays, the screen shows the
// result's documents in order, and so does each screen page by page up to
// its first document and ctrl+End, or page by page down to its last
// document and ctrl+Home. So too with the list scrolled 350 rows further
// down before the look, the highlighted row off screen: the screen stays
// where it was scrolled. The subject's listing is never walked whole again
// to count it: its count grows and shrinks as its ends are met.
enum class ChangedAbove { Nothing, TwoDeleted, OneMovedToTheTop, TwoJoinedAbove, TwoJoinedBelow };

struct DeepCase {
  ChangedAbove change;
  bool upwards;
  bool scrolledAway;
  bool bySubject = false;
};

class AResultFollowedDeepDown : public FollowingTest, public testing::WithParamInterface<DeepCase> {};

TEST_P(AResultFollowedDeepDown, KeepsItsPlaceForWhatALookCostsAtTheTop) {
  // The subject's listing walked on the filter by the window: the looks
  // counted are the window's alone (a listing walked off its thread is
  // walked again there after a change, ListingWalkBesideAStation).
  struct WalkedFrom {
    std::int64_t before = archive::setListingWalkedFrom(std::numeric_limits<std::int64_t>::max());
    ~WalkedFrom() { archive::setListingWalkedFrom(before); }
  } walkedFrom;
  open(
      3000,
      [](int n) {
        return n % 3 == 0 ? QStringLiteral("Fattura Verdi %1").arg(n) : QStringLiteral("Documento %1").arg(n);
      },
      {}, [](int n) { return QString::fromLatin1(n % 3 == 0 ? "CLI001" : "FOR001"); });
  // The category tree's looks, made when the clock says or when the window
  // is activated again, are not the listing's: its first one reads the whole
  // tree (its tables opened just after they were written), and a slow run
  // brought it into a look or the delete counted below. Held throughout.
  auto* treeLooks =
      explorer->TREEVIEW()->findChild<ui::StationFollowing*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(treeLooks, nullptr);
  treeLooks->setOn(false);
  const int codeColumn = grid->GETCOLUMN(QStringLiteral("CODICE"));
  QStringList result;
  for (int n = 3; n <= 3000; n += 3) result << codeOf(n);
  const auto lookCalls = [&](const std::function<void()>& change) {
    settle();
    (void)grid->viewport()->grab();
    EXPECT_FALSE(grid->followOtherStations());
    // The grid's own looks wait meanwhile: the one counted is the first after the change.
    grid->setFollowsOtherStations(false);
    change();
    // Past the file system's time resolution, so that the look tells the change.
    QTest::qWait(1100);
    grid->setFollowsOtherStations(true);
    const xbase::IoCounts before = xbase::io::processCounts();
    EXPECT_TRUE(grid->followOtherStations());
    (void)grid->viewport()->grab();
    settle();
    const xbase::IoCounts used = xbase::io::processCounts() - before;
    // No look of the grid's own comes between what follows, however slow the run.
    grid->setFollowsOtherStations(false);
    return used;
  };
  // Whether the rows on screen are the result's, one after the other.
  const auto screenOfTheResult = [&]() -> testing::AssertionResult {
    settle();
    (void)grid->viewport()->grab();
    settle();
    const int first = grid->rowAt(0);
    int last = grid->rowAt(grid->viewport()->height() - 1);
    if (last < 0) last = model->rowCount() - 1;
    QStringList shown;
    for (int row = first; row <= last; ++row) shown << model->index(row, codeColumn).data().toString();
    const qsizetype at = result.indexOf(shown.value(0));
    if (first < 0 || at < 0 || result.mid(at, shown.size()) != shown)
      return testing::AssertionFailure() << "rows " << first << ".." << last << ": "
                                         << shown.join(u' ').toStdString();
    return testing::AssertionSuccess();
  };

  const xbase::IoCounts listing = lookCalls([&] { EXPECT_TRUE(station->does('t', 1501)); });
  const DeepCase deep = GetParam();
  if (deep.bySubject) {
    explorer->searchPane()->ODCMSOGGETTO->setText(QStringLiteral("CLI001"));
    explorer->REFRESHTEXT();
  } else {
    explorer->searchPane()->ODCMOGGETTO->setText(QStringLiteral("verdi"));
    explorer->BUTTONCERCA();
  }
  walked();
  (void)grid->viewport()->grab();
  ASSERT_EQ(model->rowCount(), 1000);
  grid->verticalScrollBar()->setValue(500);
  settle();
  (void)grid->viewport()->grab();
  click(3);
  ASSERT_EQ(highlighted(), codeOf(1512));
  if (deep.scrolledAway) {
    grid->verticalScrollBar()->setValue(850);
    settle();
    (void)grid->viewport()->grab();
  }
  const QString firstShown = model->index(grid->rowAt(0), codeColumn).data().toString();
  const xbase::IoCounts look = lookCalls([&] {
    EXPECT_TRUE(station->does('t', 2400));
    switch (deep.change) {
      case ChangedAbove::Nothing:
        break;
      case ChangedAbove::TwoDeleted:
        EXPECT_TRUE(station->does('d', 300));
        EXPECT_TRUE(station->does('d', 1200));
        result.removeOne(codeOf(300));
        result.removeOne(codeOf(1200));
        break;
      case ChangedAbove::OneMovedToTheTop:
        EXPECT_TRUE(station->does('m', 2700));
        result.removeOne(codeOf(2700));
        result.prepend(codeOf(0));
        break;
      case ChangedAbove::TwoJoinedAbove:
      case ChangedAbove::TwoJoinedBelow:
        // Into the subject's listing; the word's result stays as it was found.
        for (const int n : deep.change == ChangedAbove::TwoJoinedAbove ? std::array{301, 302} : std::array{2998, 2999}) {
          EXPECT_TRUE(station->does('s', n));
          if (deep.bySubject) result << codeOf(n);
        }
        result.sort();
        break;
    }
  });
  EXPECT_EQ(highlighted(), codeOf(1512));
  EXPECT_EQ(current(), codeOf(1512));
  EXPECT_TRUE(screenOfTheResult());
  if (deep.scrolledAway) {
    EXPECT_EQ(model->index(grid->rowAt(0), codeColumn).data().toString(), firstShown);
  }
  EXPECT_LE(look.calls(), listing.calls() + 10)
      << look.readCalls << " reads, " << look.lockCalls << " locks; the listing: " << listing.calls();

  // Deleted here in its turn, the document after it takes its row, read
  // with the rows near it, not walked to from either end.
  {
    SlowBoxSink box;
    box.answeredAfterMs = 100;
    const messages::ScopedMessageSink scoped(&box);
    // The delete's calls alone: the grid's own looks, made when the clock
    // says, wait meanwhile, and a walk of the listing still going on off
    // the window's thread is not the window's.
    grid->setFollowsOtherStations(false);
    const xbase::IoCounts before = xbase::io::threadCounts();
    explorer->CANCELLADOCUMENTO();
    ASSERT_EQ(box.questions.size(), 1);
    settle();
    const xbase::IoCounts deleted = xbase::io::threadCounts() - before;
    result.removeOne(codeOf(1512));
    EXPECT_EQ(highlighted(), codeOf(1515));
    EXPECT_EQ(current(), codeOf(1515));
    EXPECT_TRUE(screenOfTheResult());
    EXPECT_LE(deleted.calls(), 60u) << deleted.readCalls << " reads, " << deleted.lockCalls << " locks";
  }

  // Paged with the grid's own looks still held: whether the clock brings
  // one between two pages is the machine's speed.
  const bool upwards = deep.upwards;
  const QString end = upwards ? result.front() : result.back();
  for (int page = 0; page < 60 && highlighted() != end; ++page) {
    QTest::keyClick(grid, upwards ? Qt::Key_PageUp : Qt::Key_PageDown);
    ASSERT_TRUE(screenOfTheResult()) << "page " << page;
  }
  EXPECT_EQ(highlighted(), end);
  EXPECT_EQ(current(), end);
  settle();
  // Paged down to its end from rows numbered right (nothing came or went
  // above them), the listing is counted as it stands.
  if (!upwards && (deep.change == ChangedAbove::Nothing || deep.change == ChangedAbove::TwoJoinedBelow)) {
    EXPECT_EQ(model->rowCount(), result.size());
  }
  const int lastRow = model->rowCount() - 1;
  EXPECT_EQ(model->index(upwards ? 0 : lastRow, codeColumn).data().toString(), end);
  EXPECT_TRUE(upwards ? grid->rowAt(0) == 0 : grid->rowAt(grid->viewport()->height() - 1) < 0 ||
                                                  grid->rowAt(grid->viewport()->height() - 1) == lastRow);
  QTest::keyClick(grid, upwards ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier);
  EXPECT_TRUE(screenOfTheResult());
  EXPECT_EQ(highlighted(), upwards ? result.back() : result.front());
  EXPECT_EQ(current(), upwards ? result.back() : result.front());
}

INSTANTIATE_TEST_SUITE_P(
    FollowingTest, AResultFollowedDeepDown,
    testing::Values(DeepCase{ChangedAbove::Nothing, true, false}, DeepCase{ChangedAbove::Nothing, false, false},
                    DeepCase{ChangedAbove::TwoDeleted, true, false}, DeepCase{ChangedAbove::TwoDeleted, false, false},
                    DeepCase{ChangedAbove::OneMovedToTheTop, true, false},
                    DeepCase{ChangedAbove::OneMovedToTheTop, false, false},
                    DeepCase{ChangedAbove::TwoDeleted, true, true},
                    DeepCase{ChangedAbove::OneMovedToTheTop, false, true},
                    DeepCase{ChangedAbove::Nothing, true, false, true},
                    DeepCase{ChangedAbove::TwoDeleted, false, false, true},
                    DeepCase{ChangedAbove::OneMovedToTheTop, true, true, true},
                    DeepCase{ChangedAbove::TwoJoinedAbove, true, false, true},
                    DeepCase{ChangedAbove::TwoJoinedAbove, false, false, true},
                    DeepCase{ChangedAbove::TwoJoinedBelow, false, false, true},
                    DeepCase{ChangedAbove::TwoJoinedBelow, true, true, true}),
    [](const testing::TestParamInfo<DeepCase>& info) {
      const char* change = "";
      switch (info.param.change) {
        case ChangedAbove::Nothing:
          change = "Nothing";
          break;
        case ChangedAbove::TwoDeleted:
          change = "TwoDeleted";
          break;
        case ChangedAbove::OneMovedToTheTop:
          change = "OneMovedToTheTop";
          break;
        case ChangedAbove::TwoJoinedAbove:
          change = "TwoJoinedAbove";
          break;
        case ChangedAbove::TwoJoinedBelow:
          change = "TwoJoinedBelow";
          break;
      }
      return std::string(info.param.bySubject ? "Subject" : "Word") + change +
             (info.param.scrolledAway ? "ScrolledAway" : "") +
             (info.param.upwards ? "ThenUp" : "ThenDown");
    });

// An explorer in a main window's area, a word found in a third of 12,000
// documents, the word index marked out of step so that the search reads
// every document off the window's thread: the explorer's own close button
// pressed during the search (in a pause of its wait, where the windows
// paint and what the user does is dropped) is told that the search cannot
// be interrupted and that the window closes at its end, and the explorer
// closes once the search is over.
TEST_F(FollowingTest, TheCloseButtonPressedDuringASearchClosesTheExplorerAtItsEnd) {
  open(12000, [](int n) { return n % 3 ? QStringLiteral("Documento") : QStringLiteral("Fattura Verdi"); });
  archivetest::closeDuringSearch(folder(), [](QMdiSubWindow* window) {
    const QPointF button = titleBarCloseButton(window).center();
    QMouseEvent press(QEvent::MouseButtonPress, button, window->mapToGlobal(button), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    DroppedRequests::dropped(window, &press);
  });
}
