// The page-list grid follows its list and shows the page of the current row;
// the word picker hands words to its owner, adds and deletes words, and
// takes no key that closed a box over it for its own.

#include "archive_core/document_store.h"
#include "archive/page_grid.h"
#include "archive/word_picker.h"
#include "archive_fixture.h"
#include "support/test_support.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

TEST(PageGrid, FollowsTheListAndShowsTheCurrentPage) {
  data::TEMPIMMAGINI rows;
  for (const char* name : {"00000001.jpg", "00000002.pdf", "00000003.tif"}) {
    ASSERT_TRUE(rows.append().ok());
    ASSERT_TRUE(rows.NOMEFILE(QString(name)).ok());
    ASSERT_TRUE(rows.commit().ok());
  }
  archive::FormPageList list(rows);
  MYNOTIFYBBROWSER grid;
  grid.usePageList(rows);
  list.setGrid(&grid);
  QStringList shown;
  grid.VEDETIF = [&] { shown << list.NOMEFILE().trimmed(); };
  grid.show();

  grid.setCurrentIndex(grid.model()->index(1, 0));
  EXPECT_EQ(shown.value(shown.size() - 1), "00000002.pdf");
  EXPECT_TRUE(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_FALSE(grid.model()->flags(grid.model()->index(0, 2)) & Qt::ItemIsEditable);

  // A row added by the store while suspended reaches the grid once resumed.
  shown.clear();
  {
    pages::SuspendedNotifications quiet(list);
    ASSERT_TRUE(rows.append().ok());
    ASSERT_TRUE(rows.NOMEFILE(QString("00000004.jpg")).ok());
    ASSERT_TRUE(rows.commit().ok());
    list.NOTIFYRECORDCHANGE();
    EXPECT_TRUE(shown.isEmpty());
  }
  list.NOTIFYFILECHANGE();
  list.NOTIFYRECORDCHANGE();
  EXPECT_EQ(grid.model()->rowCount(), 4);
  EXPECT_EQ(shown.value(shown.size() - 1), "00000004.jpg");
}

class WordOwner : public archive::WordPickerOwner {
 public:
  void SCELTANOMIAGGIUNGI(const QString& word) override { title = archive::titleWithWord(title, word); }
  QString title;
};

class WordPickerTest : public archivetest::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    makeArchive({{"DBNOMI", {{{"NOME", "gamma"}}, {{"NOME", "Alfa"}}, {{"NOME", "beta"}}}}});
    words = data::TableClass::make<data::DBNOMI>();
    ASSERT_TRUE(words->USED());
  }
  QStringList stored() {
    QStringList names;
    for (const auto& row : readWithDbfread("Nomi.dbf"))
      if (!row["_deleted"].toBool()) names << row["NOME"].toString();
    return names;
  }
  std::unique_ptr<data::DBNOMI> words;
  WordOwner owner;
};

TEST_F(WordPickerTest, ThreeEntersComposeTheTitle) {
  DWNOMI picker(nullptr, owner, *words);
  picker.show();
  for (int row = 0; row < 3; ++row) {
    picker.BBROWSER1()->setCurrentIndex(picker.BBROWSER1()->model()->index(row, 0));
    QTest::keyClick(picker.BBROWSER1(), Qt::Key_Return);
  }
  EXPECT_EQ(owner.title, "Alfa beta gamma");
  EXPECT_TRUE(picker.isVisible());
  owner.title = "Contratto";
  EXPECT_TRUE(picker.ITEMSELECTED());
  EXPECT_EQ(owner.title, "Contratto gamma");
  QTest::keyClick(picker.BBROWSER1(), Qt::Key_Escape);
  EXPECT_FALSE(picker.isVisible());
}

TEST_F(WordPickerTest, DeleteWithoutAsking) {
  DWNOMI picker(nullptr, owner, *words);
  picker.show();
  picker.BBROWSER1()->setCurrentIndex(picker.BBROWSER1()->model()->index(1, 0));
  QTest::keyClick(picker.BBROWSER1(), Qt::Key_Delete);
  EXPECT_TRUE(sink.questions.isEmpty());
  EXPECT_EQ(words->FIELDGET(u"NOME").toString().trimmed(), "Alfa");
  EXPECT_EQ(stored(), QStringList({"gamma", "Alfa"}));
}

// Insert, then the new row left empty (Return, Esc, or blanks typed): no
// word is stored, the row current before is again, and a blank word never
// reaches the owner's title (nor makes its form changed); a word typed is
// stored and picked as any other.
TEST_F(WordPickerTest, InsertWithNothingTypedStoresNoWord) {
  DWNOMI picker(nullptr, owner, *words);
  picker.show();
  picker.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
  owner.title = "Contratto";
  const auto typeNew = [&](const QString& typed, Qt::Key end) {
    QTest::keyClick(picker.BBROWSER1(), Qt::Key_Insert);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, picker.BBROWSER1());
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, end);
    // The editor commits from a queued call, the picker looks at the new row after it.
    for (int turn = 0; turn < 2; ++turn) QApplication::processEvents();
  };
  picker.BBROWSER1()->setCurrentIndex(picker.BBROWSER1()->model()->index(1, 0));  // "beta"
  for (const auto& [typed, end] : {std::pair{QString(), Qt::Key_Return}, {QString(), Qt::Key_Escape},
                                   {QStringLiteral("   "), Qt::Key_Return}}) {
    SCOPED_TRACE(end);
    typeNew(typed, end);
    EXPECT_EQ(stored(), QStringList({"gamma", "Alfa", "beta"}));
    QTest::keyClick(picker.BBROWSER1(), Qt::Key_Return);
    EXPECT_EQ(owner.title, "Contratto beta");
    owner.title = "Contratto";
  }
  typeNew(QStringLiteral("delta"), Qt::Key_Return);
  EXPECT_EQ(stored(), QStringList({"gamma", "Alfa", "beta", "delta"}));
  QTest::keyClick(picker.BBROWSER1(), Qt::Key_Return);
  EXPECT_EQ(owner.title, "Contratto delta");
  {
    // The dialog closed by its close box over a new row's editor.
    DWNOMI closed(nullptr, owner, *words);
    closed.show();
    closed.APPENDRECORD();
    closed.close();
  }
  EXPECT_EQ(stored(), QStringList({"gamma", "Alfa", "beta", "delta"}));

  // A blank word stored before (by an older program, another station) is no word either.
  owner.title = "Contratto";
  ASSERT_TRUE(words->append().ok() && words->commit().ok());
  (void)words->unlock(words->recNo());
  picker.BBROWSER1()->showServerRecord();
  QTest::keyClick(picker.BBROWSER1(), Qt::Key_Return);
  EXPECT_EQ(owner.title, "Contratto");
  EXPECT_TRUE(picker.isVisible());
}

// Insert, Return with nothing typed, Esc, typed on the shown dialog as the
// user types them, each key's release coming once the program has answered
// its press: no word is stored and none reaches the title (the Return that
// ended the new row's edit picks nothing).
TEST_F(WordPickerTest, InsertReturnEscTypedOnTheDialogAddNothing) {
  DWNOMI picker(nullptr, owner, *words);
  picker.show();
  picker.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
  QWindow* window = picker.windowHandle();
  const auto type = [&](Qt::Key key) {
    QTest::keyPress(window, key);
    QApplication::processEvents();
    QTest::keyRelease(window, key);
    QApplication::processEvents();
  };
  type(Qt::Key_Insert);
  ASSERT_TRUE(picker.BBROWSER1()->INEDIT());
  type(Qt::Key_Return);
  EXPECT_FALSE(picker.BBROWSER1()->INEDIT());
  EXPECT_EQ(owner.title, "");
  type(Qt::Key_Escape);
  EXPECT_FALSE(picker.isVisible());
  EXPECT_EQ(owner.title, "");
  EXPECT_EQ(stored(), QStringList({"gamma", "Alfa", "beta"}));
}

// Another station holds the word list's file: a new word (Insert) and a
// deleted one (Delete) are each refused with the box that names the list and
// says it is held as every busy table is told ("RECORD NON BLOCCATO"), not
// the engine's English reason; the list is left as it was.
TEST_F(WordPickerTest, AListAnotherStationHoldsIsToldInItalian) {
  DWNOMI picker(nullptr, owner, *words);
  picker.show();
  auto other = data::TableClass::make<data::DBNOMI>();
  ASSERT_TRUE(other->lockFile().ok());
  const QString told = "Errore di scrittura: " + words->dataFilePath() + "\nRECORD NON BLOCCATO";
  for (const Qt::Key key : {Qt::Key_Insert, Qt::Key_Delete}) {
    SCOPED_TRACE(key);
    sink.boxes.clear();
    QTest::keyClick(picker.BBROWSER1(), key);
    ASSERT_EQ(sink.boxes.size(), 1);
    EXPECT_EQ(sink.boxes.first().caption, "Errore");
    EXPECT_EQ(sink.boxes.first().text, told);
  }
  ASSERT_TRUE(other->unlockAll().ok());
  EXPECT_EQ(stored(), QStringList({"gamma", "Alfa", "beta"}));
}

// The boxes of the program as the user meets them: a real modal box over
// the window, which the user closes with a key of his own.
class BoxesClosedByKey : public messages::RecordingMessageSink {
 public:
  explicit BoxesClosedByKey(Qt::Key key) : key_(key) {}
  void showBox(messages::BoxKind kind, const QString& caption, const QString& text) override {
    RecordingMessageSink::showBox(kind, caption, text);
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    QTimer::singleShot(0, &box, [this, &box] { QTest::keyPress(&box, key_); });
    box.exec();
  }

 private:
  Qt::Key key_;
};

TEST_F(WordPickerTest, TheKeyThatClosesAnErrorBoxNeitherPicksNorCloses) {
  DWNOMI picker(nullptr, owner, *words);
  picker.show();
  picker.activateWindow();
  picker.BBROWSER1()->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&picker));
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    BoxesClosedByKey boxes(key);
    const messages::ScopedMessageSink shown(&boxes);
    for (int box = 0; box < 5; ++box) {
      {
        // A new word that cannot be written: "Errore", closed by the key's press.
        const testsupport::FileSizeLimit full(0);
        QTest::keyPress(picker.BBROWSER1(), Qt::Key_Insert);
      }
      QTest::keyRelease(picker.BBROWSER1(), Qt::Key_Insert);
      // The key's release comes to the grid, which has the focus again.
      QTest::keyRelease(picker.BBROWSER1(), key);
    }
    ASSERT_EQ(boxes.boxes.size(), 5);
    EXPECT_EQ(boxes.boxes.first().caption, "Errore");
    EXPECT_EQ(owner.title, "");
    EXPECT_TRUE(picker.isVisible());
  }
  // The picker's own keys still pick and close.
  picker.BBROWSER1()->setCurrentIndex(picker.BBROWSER1()->model()->index(0, 0));
  QTest::keyClick(picker.BBROWSER1(), Qt::Key_Return);
  EXPECT_EQ(owner.title, "Alfa");
  QTest::keyClick(picker.BBROWSER1(), Qt::Key_Escape);
  EXPECT_FALSE(picker.isVisible());
}

}  // namespace
