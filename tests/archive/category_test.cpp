/*
 * Drives the category tree window and its add, change and delete commands against real table
 * files, then checks the tree, the message boxes, the status line and the rows on disk. The
 * fixture writes the tables, fills the tree by hand to match them and lends the window a documents
 * area. A typical test selects an item by name, calls a window command, fetches the dialog it
 * opened, types into it and saves. Rows are read back by a separate Python reader, not by the
 * table code being tested. Some tests let a second table handle or another station step in before
 * the save.
 */
#include "archive/category_dialogs.h"
#include "archive/category_tree.h"
#include "archive_fixture.h"
#include "ui/controls/picture_sle.h"
#include "ui/framework/control_additions.h"

#include "platform/xbase/data_server.h"
#include "support/other_station.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using archive::CategoryTreeWindow;
using archivetest::Row;

// The explorer's tree over the fixture's categories, and its documents area.
class CategoryTest : public archivetest::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // The order of the rows matters: the tree items below and the tests that act as another
    // station address these rows by record number, so BBB is record 2 and CCC record 3 of the
    // category table. A row inserted in the middle would shift them.
    makeArchive({
        {"DBGRUPPI",
         {{{"CODICE", "AAA"}, {"DENOM", "Contratti"}},
          {{"CODICE", "BBB"}, {"DENOM", "Bilanci"}},
          {{"CODICE", "CCC"}, {"DENOM", "Varie"}},
          {{"CODICE", "DDD"}, {"DENOM", "Diversi"}}}},
        {"DBGRUPPI1",
         {{{"GRUPPO", "AAA"}, {"CODICE", "FOR"}, {"DESCRIZ", "Fornitori"}},
          {{"GRUPPO", "BBB"}, {"CODICE", "FOR"}, {"DESCRIZ", "Fornitori"}}}},
        {"DBGRUPPI2", {{{"GRUPPO", "AAA"}, {"GRUPPO1", "FOR"}, {"CODICE", "EST"}, {"DESCRIZ", "Esteri"}}}},
        {"DOCUMENTI",
         {{{"CODICE", "0000000001"}, {"TIPODOC", "AAAFOREST"}},
          {{"CODICE", "0000000002"}, {"TIPODOC", "DDD"}}}},
    });
    // The documents table exists once makeArchive has run, so it is opened after it. It is shared
    // and read-only, as these tests only look documents up.
    documents_ = std::make_unique<xbase::DataServer>();
    MT_ASSERT_OK(documents_->open(path(QStringLiteral("Document.dbf")), {.shared = true, .readOnly = true}));
    window_ = std::make_unique<CategoryTreeWindow>();
    // The window reaches the documents through this callback, which hands out a raw pointer and
    // gives null for other aliases. documents_ must therefore outlive the window.
    window_->documentAreas = [this](QStringView alias) {
      return alias == u"DOCUMENT" ? documents_.get() : nullptr;
    };
    // The tree is filled here item by item, not read from the tables. Whoever adds a row above
    // must add its item with the same record number, or commands will act on another row.
    TRVSTANDARD& tree = *window_->TREEVIEW();
    auto* root = tree.addItem(nullptr, QStringLiteral("CATEGX"), QStringLiteral("<TUTTI I DOCUMENTI>"),
                              archive::categoryItemValue(0, QString()));
    // The prefix joins the three-character codes from the category down, and its last three
    // characters are the item's own code: AAAFOREST gives EST under AAAFOR.
    const auto add = [&](QTreeWidgetItem* parent, archive::CategoryLevel level, std::uint32_t record,
                         const QString& prefix, const QString& description) {
      return archive::addCategoryItem(tree, parent, level, record, prefix, prefix.right(3), description);
    };
    using archive::CategoryLevel;
    auto* aaa = add(root, CategoryLevel::Category, 1, "AAA", "Contratti");
    auto* aaafor = add(aaa, CategoryLevel::Group, 1, "AAAFOR", "Fornitori");
    add(aaafor, CategoryLevel::Subgroup, 1, "AAAFOREST", "Esteri");
    auto* bbb = add(root, CategoryLevel::Category, 2, "BBB", "Bilanci");
    // Groups are numbered across their whole table, not within their category: BBB's FOR is the
    // second row there, hence record 2.
    add(bbb, CategoryLevel::Group, 2, "BBBFOR", "Fornitori");
    add(root, CategoryLevel::Category, 3, "CCC", "Varie");
    add(root, CategoryLevel::Category, 4, "DDD", "Diversi");
    window_->show();
  }
  // Takes things down in order of dependence: dialogs a failed test left open, then the window
  // that owns them, then the documents area the window's callback points to, and the base fixture
  // last.
  void TearDown() override {
    for (auto* dialog : window_->findChildren<archive::CategoryDialog*>()) delete dialog;
    window_.reset();
    documents_.reset();
    ArchiveTest::TearDown();
  }

  // Makes the named item current, which is what the window's commands act on. A name the tree
  // lacks gives null and so clears the selection, and the next command then warns instead of
  // opening a dialog.
  QTreeWidgetItem* select(const char* name) {
    QTreeWidgetItem* item = window_->TREEVIEW()->item(QString::fromLatin1(name));
    window_->TREEVIEW()->setCurrentItem(item);
    return item;
  }
  // Returns the last dialog of the wanted type among the window's children, or null. A closed
  // dialog still awaiting deletion is found too, so tests expecting none after a failed opening
  // first flush the deferred deletes.
  template <class Dialog>
  Dialog* openDialog() {
    QCoreApplication::processEvents();
    auto dialogs = window_->findChildren<Dialog*>();
    return dialogs.isEmpty() ? nullptr : dialogs.last();
  }
  // Goes through real key events, so the edit's own input handling takes part. The old text is
  // selected and deleted first; otherwise the new text would mix with it.
  static void type(PICTURESLE* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  static void save(archive::CategoryDialog* dialog) { QTest::mouseClick(dialog->OCCSALVA, Qt::LeftButton); }
  // Gives one string per record with the chosen fields joined by a bar, such as
  // "BBB|ORD|Ordini|false". Live records come first and deleted ones after them, whatever their
  // place in the file, and trailing blanks are gone.
  QStringList rowsOf(const char* file, std::initializer_list<const char*> fields) {
    QStringList rows;
    for (const auto& row : readWithDbfread(QString::fromLatin1(file))) {
      QStringList values;
      for (const char* field : fields) values << row.value(QString::fromLatin1(field)).toVariant().toString();
      rows << values.join(QLatin1Char('|'));
    }
    return rows;
  }
  // A dialog counts as closed when it is destroyed or merely hidden. Deferred deletes are sent by
  // hand because no event loop runs here to deliver them. Callers hold a QPointer, which turns
  // null once the dialog is deleted.
  static bool closed(QPointer<archive::CategoryDialog> dialog) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog.isNull() || !dialog->isVisible();
  }

  std::unique_ptr<xbase::DataServer> documents_;
  std::unique_ptr<CategoryTreeWindow> window_;
};

// Adding with no item chosen asks for one, as a change does; under a
// subgroup it is the fourth level that is refused.
TEST_F(CategoryTest, CommandsWarnBeyondThreeLevelsAndWithoutSelection) {
  window_->TREEVIEW()->setCurrentItem(nullptr);
  window_->AGGIUNGI();
  // AAAFOREST already has three codes of three characters, so a child would be the fourth level.
  select("SOTTOGR_AAAFOREST");
  window_->AGGIUNGI();
  window_->TREEVIEW()->setCurrentItem(nullptr);
  window_->MODIFICA();
  ASSERT_EQ(sink.boxes.size(), 3);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("Attenzione"));
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Selezionare una categoria documenti"));
  EXPECT_EQ(sink.boxes[1].caption, QStringLiteral("Attenzione"));
  EXPECT_EQ(sink.boxes[1].text, QStringLiteral("Impossibile aggiungere quarto livello (Max 3)"));
  EXPECT_EQ(sink.boxes[2].text, QStringLiteral("Selezionare una categoria documenti"));
  // The three refusals above must also have left no dialog behind.
  EXPECT_EQ(openDialog<archive::CategoryDialog>(), nullptr);
  select("CATEGX");
  window_->MODIFICA();
  EXPECT_EQ(openDialog<archive::CategoryDialog>(), nullptr) << "the root has nothing to change";
}

// The parent code handed to a dialog is the whole prefix of the selected item, not its last code:
// AAA for a new group, AAAFOR for a new subgroup. The level of the selected item decides which
// dialog class opens.
TEST_F(CategoryTest, DialogsTakeTheParentCodesFromTheSelectedItem) {
  select("CATEG_AAA");
  window_->AGGIUNGI();
  auto* group = openDialog<DWGRUPPIDOC_1>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->CCODICE, QStringLiteral("AAA"));
  EXPECT_TRUE(group->windowTitle().isEmpty());
  // The edits' hyperlabels: caption and description.
  EXPECT_EQ(ui::HYPERLABELCAPTION(group->MCODICE) + ui::HYPERLABELDESCRIPTION(group->MCODICE),
            QStringLiteral("Codice:DBGruppi_CODICE"));
  EXPECT_EQ(ui::HYPERLABELCAPTION(group->MDENOM) + ui::HYPERLABELDESCRIPTION(group->MDENOM),
            QStringLiteral("Denom:DBGruppi_DENOM"));
  group->ENDWINDOW();
  select("GRUPPO_AAAFOR");
  window_->AGGIUNGI();
  auto* subgroup = openDialog<DWGRUPPIDOC_2>();
  ASSERT_NE(subgroup, nullptr);
  EXPECT_EQ(subgroup->CCODICE, QStringLiteral("AAAFOR"));
  subgroup->ENDWINDOW();
  select("CATEGX");
  window_->AGGIUNGI();
  EXPECT_NE(openDialog<DWGRUPPIDOC>(), nullptr);
}

// A group code must be unique within its category, not in the whole table. FOR is refused under
// BBB, which has it already, and accepted under CCC, although AAA and BBB both use it.
TEST_F(CategoryTest, NewGroupIsRefusedUnderItsOwnCategoryAndAddedSelectedOtherwise) {
  select("CATEG_BBB");
  window_->AGGIUNGI();
  QPointer<archive::CategoryDialog> dialog = openDialog<DWGRUPPIDOC_1>();
  ASSERT_TRUE(dialog);
  type(dialog->MCODICE, "FOR");
  save(dialog);
  // A refused code is reported in the status line, and the dialog stays open with the edit
  // coloured so that the user can correct it.
  EXPECT_EQ(main.lastStatus(), QStringLiteral("Error: Errore di inserimento Codice presente: FOR"));
  EXPECT_FALSE(closed(dialog));
  EXPECT_EQ(ui::BACKGROUND(dialog->MCODICE).color(), QColor(255, 150, 150));
  EXPECT_EQ(rowsOf("GRUPP1.dbf", {"GRUPPO", "CODICE"}), (QStringList{"AAA|FOR", "BBB|FOR"}));

  // The same dialog goes on after the refusal, which shows that a failed save leaves it usable.
  type(dialog->MCODICE, "ORD");
  type(dialog->MDENOM, "Ordini");
  save(dialog);
  EXPECT_TRUE(closed(dialog));
  EXPECT_EQ(rowsOf("GRUPP1.dbf", {"GRUPPO", "CODICE", "DESCRIZ", "_deleted"}),
            (QStringList{"AAA|FOR|Fornitori|false", "BBB|FOR|Fornitori|false", "BBB|ORD|Ordini|false"}));
  QTreeWidgetItem* item = window_->TREEVIEW()->currentItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(TRVSTANDARD::NAMESYM(item), QStringLiteral("GRUPPO_BBBORD"));
  EXPECT_EQ(item->parent(), window_->TREEVIEW()->item(QStringLiteral("CATEG_BBB")));
  // The table had two groups, so the appended row is record 3. The item must carry that number,
  // because later changes and deletions find the row by it.
  EXPECT_EQ(archive::itemRecord(item), 3u);
  EXPECT_EQ(archive::itemPrefix(item), QStringLiteral("BBBORD"));
  // The item shows the code as typed and the description in lower case, while the table keeps
  // "Ordini".
  EXPECT_TRUE(item->text(0).startsWith(QStringLiteral("ORD ordini"))) << item->text(0).toStdString();

  // The same group code under another category is accepted.
  select("CATEG_CCC");
  window_->AGGIUNGI();
  dialog = openDialog<DWGRUPPIDOC_1>();
  type(dialog->MCODICE, "FOR");
  save(dialog);
  EXPECT_TRUE(closed(dialog));
  EXPECT_NE(window_->TREEVIEW()->item(QStringLiteral("GRUPPO_CCCFOR")), nullptr);
}

// Codes are padded with blanks to three characters, since a prefix is cut into codes by position.
// An unpadded Z would shift the codes of the levels below it.
TEST_F(CategoryTest, ShortCodesArePaddedAndEmptyCodesRefused) {
  select("CATEGX");
  window_->AGGIUNGI();
  QPointer<archive::CategoryDialog> dialog = openDialog<DWGRUPPIDOC>();
  ASSERT_TRUE(dialog);
  save(dialog);
  EXPECT_EQ(main.lastStatus(), QStringLiteral("Error: Data error  Inserire valore"));
  EXPECT_FALSE(closed(dialog));
  type(dialog->MCODICE, "Z");
  type(dialog->MDENOM, "Zeta");
  save(dialog);
  ASSERT_TRUE(closed(dialog));
  // The two trailing blanks belong to the item's name; looking up "CATEG_Z" would not match it.
  auto* item = window_->TREEVIEW()->item(QStringLiteral("CATEG_Z  "));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->parent(), window_->TREEVIEW()->item(QStringLiteral("CATEGX")));
  EXPECT_EQ(archive::itemPrefix(item), QStringLiteral("Z  "));

  select("GRUPPO_AAAFOR");
  window_->AGGIUNGI();
  dialog = openDialog<DWGRUPPIDOC_2>();
  type(dialog->MCODICE, "E");
  save(dialog);
  ASSERT_TRUE(closed(dialog));
  EXPECT_NE(window_->TREEVIEW()->item(QStringLiteral("SOTTOGR_AAAFORE  ")), nullptr);
  // The prefix AAAFOR is split over GRUPPO and GRUPPO1. The code reads as plain E here because the
  // reader strips the trailing blanks.
  EXPECT_TRUE(rowsOf("GRUPP2.dbf", {"GRUPPO", "GRUPPO1", "CODICE"}).contains(QStringLiteral("AAA|FOR|E")));
}

// A new category, group or subgroup stands at once where the tree read
// anew puts it, among the others in the order of their codes, under the
// item the dialog was opened for even when another item became current
// meanwhile, and is the current item.
TEST_F(CategoryTest, ANewLevelStandsInItsPlaceUnderTheItemItWasAddedTo) {
  struct Case {
    const char* under;
    const char* currentMeanwhile;
    const char* code;
    const char* added;
    QStringList children;
  };
  // The new codes are chosen to sort before existing ones, so an item simply appended at the end
  // fails. "BB " comes before "BBB" because a blank sorts below a letter, and AAA and ABC come
  // before FOR and EST.
  const Case cases[] = {
      {"CATEGX",
       "CATEG_DDD",
       "BB",
       "CATEG_BB ",
       {"CATEG_AAA", "CATEG_BB ", "CATEG_BBB", "CATEG_CCC", "CATEG_DDD"}},
      {"CATEG_BBB", "CATEG_CCC", "AAA", "GRUPPO_BBBAAA", {"GRUPPO_BBBAAA", "GRUPPO_BBBFOR"}},
      {"GRUPPO_AAAFOR", "CATEG_BBB", "ABC", "SOTTOGR_AAAFORABC", {"SOTTOGR_AAAFORABC", "SOTTOGR_AAAFOREST"}},
  };
  TRVSTANDARD* tree = window_->TREEVIEW();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added);
    select(c.under);
    window_->AGGIUNGI();
    // Asking for the base class lets one loop serve the dialogs of the three levels.
    QPointer<archive::CategoryDialog> dialog = openDialog<archive::CategoryDialog>();
    ASSERT_TRUE(dialog);
    type(dialog->MCODICE, c.code);
    type(dialog->MDENOM, "Nuova");
    // Moves the selection while the dialog is open. A save that took its parent from the current
    // item, not from the one remembered at opening, would put the new item in the wrong branch.
    select(c.currentMeanwhile);
    save(dialog);
    ASSERT_TRUE(closed(dialog));
    QTreeWidgetItem* item = tree->currentItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(TRVSTANDARD::NAMESYM(item), QString::fromLatin1(c.added));
    ASSERT_EQ(item->parent(), tree->item(QString::fromLatin1(c.under)));
    QStringList children;
    for (int i = 0; i < item->parent()->childCount(); ++i)
      children << TRVSTANDARD::NAMESYM(item->parent()->child(i));
    EXPECT_EQ(children, c.children);
  }
}

TEST_F(CategoryTest, ChangeRenamesRowAndItemAndExitWritesNothing) {
  select("GRUPPO_AAAFOR");
  window_->MODIFICA();
  QPointer<archive::CategoryDialog> dialog = openDialog<DWGRUPPIDOC_1MODIFICA>();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("Gruppo: Fornitori")));
  EXPECT_TRUE(dialog->MCODICE->isReadOnly());
  EXPECT_EQ(dialog->MCODICE->text().trimmed(), QStringLiteral("FOR"));
  type(dialog->MDENOM, "Fornitori esteri");
  save(dialog);
  EXPECT_TRUE(closed(dialog));
  // Both groups have the code FOR, so this also shows that the change reached the selected record
  // and not its namesake under BBB.
  EXPECT_EQ(rowsOf("GRUPP1.dbf", {"GRUPPO", "CODICE", "DESCRIZ"}),
            (QStringList{"AAA|FOR|Fornitori esteri", "BBB|FOR|Fornitori"}));
  EXPECT_TRUE(window_->TREEVIEW()
                  ->item(QStringLiteral("GRUPPO_AAAFOR"))
                  ->text(0)
                  .startsWith(QStringLiteral("FOR fornitori esteri")));

  // The whole file is compared byte by byte, so even a rewrite that leaves the field values as
  // they were would show.
  const QByteArray before = bytes(QStringLiteral("GRUPP.dbf"));
  select("CATEG_BBB");
  window_->MODIFICA();
  dialog = openDialog<DWGRUPPIDOCMODIFICA>();
  ASSERT_TRUE(dialog);
  type(dialog->MDENOM, "Altro");
  QTest::mouseClick(dialog->OCCENDWINDOW, Qt::LeftButton);
  EXPECT_TRUE(closed(dialog));
  EXPECT_EQ(bytes(QStringLiteral("GRUPP.dbf")), before);
  EXPECT_TRUE(window_->TREEVIEW()
                  ->item(QStringLiteral("CATEG_BBB"))
                  ->text(0)
                  .startsWith(QStringLiteral("BBB bilanci")));
}

TEST_F(CategoryTest, ChangeOfARowThatIsGoneClosesAtOnce) {
  QTreeWidgetItem* item = select("CATEG_CCC");
  // Points the item at record 99 of a table with four rows, as if the row had vanished since the
  // tree was filled.
  item->setData(0, TRVSTANDARD::ValueRole, archive::categoryItemValue(99, QStringLiteral("CCC")));
  window_->MODIFICA();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(openDialog<DWGRUPPIDOCMODIFICA>(), nullptr);
}

TEST_F(CategoryTest, TableThatCannotBeOpenedOpensNoDialog) {
  // Adding under a category needs the groups table, which is now missing. The file is looked up in
  // the folder first, as its name on disk may differ in case.
  ASSERT_TRUE(QFile::remove(path(xbase::files::findInFolder(folder(), QStringLiteral("grupp1.dbf")))));
  select("CATEG_AAA");
  window_->AGGIUNGI();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(openDialog<archive::CategoryDialog>(), nullptr);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_TRUE(sink.boxes[0].text.startsWith(QStringLiteral("Archivio non disponibile: ")));
}

TEST_F(CategoryTest, DeletionOnlyOfAFreeLeafAfterYes) {
  const QList<const char*> kept = {"GRUPPO_AAAFOR", "SOTTOGR_AAAFOREST", "CATEG_DDD", "CATEG_CCC"};
  select("GRUPPO_AAAFOR");  // has a subgroup: not even asked
  window_->CANCELLA();
  EXPECT_TRUE(sink.questions.isEmpty());
  // Three answers for the three questions to come. The refused command above asked nothing and
  // used none of them.
  sink.answers = {true, true, false};
  select("SOTTOGR_AAAFOREST");  // a document carries its prefix
  window_->CANCELLA();
  select("CATEG_DDD");  // documents filed under its bare code
  window_->CANCELLA();
  select("CATEG_CCC");  // No
  window_->CANCELLA();
  ASSERT_EQ(sink.questions.size(), 3);
  EXPECT_EQ(sink.questions[0].caption, QStringLiteral("CANCELLAZIONE CATEGORIA"));
  EXPECT_EQ(sink.questions[0].text, QStringLiteral("Vuoi cancellare la categoria :"));
  // Each "Sì" over documents is told why nothing happened; "No" is not.
  const messages::RecordingMessageSink::Box refused{
      messages::BoxKind::Warning, QStringLiteral("Attenzione"),
      QStringLiteral("Impossibile cancellare, categoria con documenti collegati")};
  const auto asked = sink.questions[0];
  // The sink records questions among the boxes too, so this list gives the full order: question
  // and refusal for the subgroup, the same for DDD, and a lone question for CCC. The questions
  // compare equal as their text names no category.
  EXPECT_EQ(sink.boxes, (QList{asked, refused, asked, refused, asked}));
  for (const char* name : kept)
    EXPECT_NE(window_->TREEVIEW()->item(QString::fromLatin1(name)), nullptr) << name;
  EXPECT_EQ(rowsOf("GRUPP.dbf", {"CODICE", "_deleted"}),
            (QStringList{"AAA|false", "BBB|false", "CCC|false", "DDD|false"}));

  sink.answers = {true};
  select("CATEG_CCC");
  window_->CANCELLA();
  EXPECT_EQ(window_->TREEVIEW()->item(QStringLiteral("CATEG_CCC")), nullptr);
  // CCC moves to the end because the reader lists deleted records last; the row is marked as
  // deleted but still in the file.
  EXPECT_EQ(rowsOf("GRUPP.dbf", {"CODICE", "_deleted"}),
            (QStringList{"AAA|false", "BBB|false", "DDD|false", "CCC|true"}));
}

TEST_F(CategoryTest, RowHeldElsewhereIsNotDeleted) {
  // A second handle on the same table plays the other workstation and keeps CCC's record locked.
  // The fixture's lock retries do not wait, so the command gives up quickly although the answer
  // was yes.
  auto other = data::TableClass::make<data::DBGRUPPI>();
  ASSERT_TRUE(other->seek(xbase::Value(QStringLiteral("CCC"))).value());
  MT_ASSERT_OK(other->lockRecord());
  sink.answers = {true};
  select("CATEG_CCC");
  window_->CANCELLA();
  EXPECT_NE(window_->TREEVIEW()->item(QStringLiteral("CATEG_CCC")), nullptr);
  EXPECT_EQ(rowsOf("GRUPP.dbf", {"_deleted"}).count(QStringLiteral("true")), 0);
}

TEST_F(CategoryTest, CodeTakenWhileWaitingForTheLockIsRefused) {
  select("CATEGX");
  window_->AGGIUNGI();
  QPointer<archive::CategoryDialog> dialog = openDialog<DWGRUPPIDOC>();
  ASSERT_TRUE(dialog);
  type(dialog->MCODICE, "NEW");

  // Another workstation holds the file, appends the same code and lets go.
  auto other = data::TableClass::make<data::DBGRUPPI>();
  // The file is locked from here on, and the first retry of the save appends NEW and releases it.
  // The save then gets its lock, but a duplicate check made before locking would be out of date,
  // so the code must be checked under the lock.
  appendWhileWaiting(*other, "CODICE", QStringLiteral("NEW"));
  save(dialog);
  EXPECT_EQ(main.lastStatus(), QStringLiteral("Error: Errore di inserimento Codice presente: NEW"));
  EXPECT_FALSE(closed(dialog));
  EXPECT_EQ(rowsOf("GRUPP.dbf", {"CODICE"}).count(QStringLiteral("NEW")), 1);
  EXPECT_EQ(window_->TREEVIEW()->item(QStringLiteral("CATEG_NEW")), nullptr);

  // A file held to the end: the lock texts, nothing written, the dialog stays.
  MT_ASSERT_OK(other->lockFile());
  // Replaces the pause that released the file, so this time the lock outlasts the retries.
  setNetLockPause([] {});
  type(dialog->MCODICE, "NW2");
  save(dialog);
  EXPECT_TRUE(
      sink.statusTexts.contains(QStringLiteral("ATTENZIONE .......    File bloccato da altro utente")));
  EXPECT_FALSE(closed(dialog));
  EXPECT_FALSE(rowsOf("GRUPP.dbf", {"CODICE"}).contains(QStringLiteral("NW2")));
}

}  // namespace

// Two stations rename one category. The second save finds the name changed
// since its dialog read it: it says so, "No" shows the stored name again and
// writes nothing, "Sì" writes this dialog's name. A category deleted
// meanwhile is told, nothing is written into it and the dialog closes.
TEST_F(CategoryTest, AChangeOverACategoryAnotherStationRenamedOrDeletedTellsFirst) {
  const QString table = path(xbase::files::findInFolder(folder(), QStringLiteral("grupp.dbf")));
  select("CATEG_BBB");
  window_->MODIFICA();
  QPointer<archive::CategoryDialog> dialog = openDialog<DWGRUPPIDOCMODIFICA>();
  ASSERT_TRUE(dialog);
  // Record 2 is BBB. The change comes after the dialog has read the row and before it saves, which
  // is the gap this test is about.
  ASSERT_TRUE(testsupport::changedByAnotherStation(table, 2, [](xbase::DataServer& other) {
    return other.fieldPut(u"DENOM", xbase::Value(QStringLiteral("Bilanci annuali")));
  }));
  type(dialog->MDENOM, "Bilanci 2026");
  // Taken after the other station's write, so answering "No" must leave exactly that station's
  // version on disk.
  const QByteArray renamed = bytes(QStringLiteral("GRUPP.dbf"));
  sink.answers = {false};
  save(dialog);
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_TRUE(sink.questions[0].text.startsWith(
      QStringLiteral("La categoria BBB è stata modificata da un'altra postazione dopo la lettura")))
      << sink.questions[0].text.toStdString();
  EXPECT_EQ(bytes(QStringLiteral("GRUPP.dbf")), renamed);
  ASSERT_FALSE(closed(dialog));
  EXPECT_EQ(dialog->MDENOM->text().trimmed(), QStringLiteral("Bilanci annuali"));

  // After "No" the dialog has the stored name as its new starting point. The same text now saves
  // without a question, and the count of questions stays at one.
  type(dialog->MDENOM, "Bilanci 2026");
  save(dialog);  // read again: nobody changed it since
  EXPECT_EQ(sink.questions.size(), 1);
  EXPECT_TRUE(closed(dialog));
  EXPECT_TRUE(rowsOf("GRUPP.dbf", {"CODICE", "DENOM"}).contains(QStringLiteral("BBB|Bilanci 2026")));

  select("CATEG_CCC");
  window_->MODIFICA();
  dialog = openDialog<DWGRUPPIDOCMODIFICA>();
  ASSERT_TRUE(dialog);
  // Record 3 is CCC, deleted while its dialog is open. The bytes taken next include the deletion
  // mark, so the final comparison would reveal a write into the deleted row or its recall.
  ASSERT_TRUE(testsupport::deletedByAnotherStation(table, 3));
  const QByteArray deleted = bytes(QStringLiteral("GRUPP.dbf"));
  type(dialog->MDENOM, "Varie 2026");
  save(dialog);
  EXPECT_TRUE(sink.boxes.last().text.startsWith(
      QStringLiteral("La categoria CCC è stata cancellata da un'altra postazione")))
      << sink.boxes.last().text.toStdString();
  EXPECT_TRUE(closed(dialog));
  EXPECT_EQ(bytes(QStringLiteral("GRUPP.dbf")), deleted);
}
