// The explorer window offscreen: the tree from the category tables, the
// listing following the tree and the pane, the reset, the grid's columns and
// menus, the in-place edit through the grid's owner hook, a drop of a grid
// row on a tree item, and damage in the documents' orders met by the listing.

#include "archive/explorer_window.h"
#include "archive/document_form.h"
#include "archive/subjects_window.h"
#include "archive/tell.h"
#include "archive_core/document_commands.h"
#include "archive_core/document_store.h"
#include "archive_fixture.h"
#include "data/arrayservers.h"
#include "data/documenti.h"
#include "platform/xbase/cdx_bag.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/date_text.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/io_counts.h"
#include "services/lookup_functions.h"
#include "services/lookups.h"
#include "shell/maintenance_commands.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/framework/table_models.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "support/child_process.h"
#include "support/index_damage.h"
#include "support/layout_check.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using archivetest::Row;
using xbase::Date;

Row document(const char* code, const char* tipodoc, Date date, const char* subject, const char* title) {
  return {{"CODICE", code},   {"TIPODOC", tipodoc}, {"DATADOC", date}, {"SOGGETTO", subject},
          {"OGGETTO", title}, {"UTENTE", "ROS"},    {"SECURITY", "1"}};
}

class ExplorerWindowTest : public archivetest::ArchiveTest {
 protected:
  void SetUp() override { ArchiveTest::SetUp(); }
  void open(const std::map<QString, std::vector<Row>>& rows) {
    prepare(rows);
    explorer = std::make_unique<DOCUMENTIEXPLORER>();
    ASSERT_TRUE(explorer->USED());
  }
  // The archive and the logon's work areas, the explorer not yet open.
  void prepare(const std::map<QString, std::vector<Row>>& rows) {
    makeArchive(rows);
    logOn();
  }
  // The logon's user and work areas on the archive made.
  void logOn() {
    programState().setCCURRENTUSER("ROS");
    programState().setCPROTECTIONLEVEL("3");
    ASSERT_TRUE(OPENLOOKUPS());
    ASSERT_TRUE(OPENSOGGETTILK());
    {
      auto documents = data::TableClass::make<data::DOCUMENTI>();
      ASSERT_TRUE(documents->S_BUILD());
    }
  }
  void TearDown() override {
    explorer.reset();
    CLOSESOGGETTILK();
    CLOSELOOKUPS();
    programState().reset();
    ArchiveTest::TearDown();
  }
  static std::map<QString, std::vector<Row>> archiveRows() {
    return {
        {"DBSOGGETTI", {{{"SUBCODIC", "CLI001"}, {"DESCRIZ_SU", "Rossi Mario"}}}},
        {"DBGRUPPI", {{{"CODICE", "AAA"}, {"DENOM", "Contratti"}}, {{"CODICE", "B"}, {"DENOM", "Bilanci"}}}},
        {"DBGRUPPI1",
         {{{"GRUPPO", "AAA"}, {"CODICE", "FOR"}, {"DESCRIZ", "Fornitori"}},
          {{"GRUPPO", "ZZZ"}, {"CODICE", "ORF"}, {"DESCRIZ", "Orfano"}}}},
        {"DBGRUPPI2", {{{"GRUPPO", "AAA"}, {"GRUPPO1", "FOR"}, {"CODICE", "EST"}, {"DESCRIZ", "Esteri"}}}},
        {"DOCUMENTI",
         {document("0000000001", "AAA", Date::fromYmd(2026, 1, 10), "CLI001", "Contratto carta"),
          document("0000000002", "AAAFOR", Date::fromYmd(2025, 5, 1), "", "Fattura fornitore"),
          document("0000000003", "AAAFOREST", Date::fromYmd(2026, 2, 1), "", "Ordine estero carta"),
          document("0000000004", "B", Date::fromYmd(2024, 12, 31), "", "Bilancio annuale")}},
    };
  }
  // The archive with 3,000 documents, a tenth in one category, so that a
  // walk of an order or of the records would show in a count of file calls.
  static std::map<QString, std::vector<Row>> manyDocuments() {
    auto rows = archiveRows();
    auto& documents = rows["DOCUMENTI"];
    documents.clear();
    for (int i = 1; i <= 3000; ++i)
      documents.push_back(document(qPrintable(QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'))),
                                   i % 10 == 0 ? "AAAFOR" : "B", Date::fromYmd(2020 + i % 5, 1 + i % 12, 1),
                                   i % 3 == 0 ? "CLI001" : "", "Documento"));
    return rows;
  }
  QString listed() {
    data::DOCUMENTI& documents = *explorer->documents();
    const std::uint32_t at = documents.recordNumber();
    QString codes;
    for (auto status = documents.goTop(); status.ok() && !documents.eof(); status = documents.skip(1))
      codes += documents.FIELDGET(u"CODICE").toString().right(1);
    (void)documents.goTo(at);
    return codes;
  }
  QStringList treeNames() {
    QStringList names;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
      names << TRVSTANDARD::NAMESYM(item);
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < explorer->TREEVIEW()->topLevelItemCount(); ++i)
      walk(explorer->TREEVIEW()->topLevelItem(i));
    return names;
  }
  void select(const char* name) { explorer->TREEVIEW()->setCurrentItem(explorer->TREEVIEW()->item(name)); }
  // The events run until `done`, for as long as a look at another station's
  // writes may take.
  static bool within(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 4 * MYBBROWSER::kFollowIntervalMs) QTest::qWait(50);
    return done();
  }

  // Sixty documents, each due on a day of its own.
  static std::map<QString, std::vector<Row>> dueDocuments() {
    std::vector<Row> documents;
    for (int i = 1; i <= 60; ++i)
      documents.push_back({{"CODICE", QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'))},
                           {"TIPODOC", "AAA"},
                           {"DATADOC", Date::fromYmd(2025, 1, 1)},
                           {"SCADENZA", Date::fromYmd(2025, 1 + i / 28, 1 + i % 28)},
                           {"OGGETTO", "Documento"},
                           {"UTENTE", "ROS"},
                           {"SECURITY", "1"}});
    return {{"DBGRUPPI", {{{"CODICE", "AAA"}, {"DENOM", "Contratti"}}}}, {"DOCUMENTI", documents}};
  }

  QString documentsIndex() const {
    return folder() + QDir(folder()).entryList({QStringLiteral("document.cdx")}, QDir::Files).value(0);
  }

  // A leaf entry of order SCADENZA names the record of the entry after it,
  // as in a file whose one byte changed: that record shows twice in the
  // order, the entry's own record never.
  void damageTheDueDateOrder() {
    const QString index = documentsIndex();
    std::uint32_t offset = 0;
    int keyLength = 0;
    std::uint8_t fill = ' ';
    {
      std::unique_ptr<xbase::cdx::Bag> bag;
      ASSERT_TRUE(xbase::cdx::Bag::open(QFile::encodeName(index).toStdString(), true, nullptr, bag).ok());
      xbase::cdx::Tag& tag = *bag->tag(bag->orderOf("SCADENZA"));
      xbase::cdx::BagReadLock lock(*bag);
      xbase::cdx::Cursor cursor;
      ASSERT_TRUE(tag.first(cursor).ok());
      offset = cursor.leaf->offset;
      keyLength = tag.keyLength();
      fill = tag.fill();
    }
    QByteArray bytes = testsupport::readFile(index);
    auto* page = reinterpret_cast<std::uint8_t*>(bytes.data()) + offset;
    xbase::cdx::Node leaf;
    ASSERT_TRUE(xbase::cdx::decodeNode(page, 0, keyLength, fill, leaf).ok());
    const int i = leaf.count() / 2;
    leaf.recnos()[i] = leaf.recnos()[i + 1];
    leaf.keysChanged();
    ASSERT_TRUE(xbase::cdx::encodeNode(leaf, fill, page));
    ASSERT_TRUE(testsupport::writeFile(index, bytes));
    xbase::cdx::Bag::dropKeptPages();
  }

  int damageBoxes() const {
    int boxes = 0;
    for (const auto& box : sink.boxes)
      boxes +=
          box.text.contains(documentsIndex()) && box.text.contains(QStringLiteral("«Ricostruzione Indici»"));
    return boxes;
  }

  std::unique_ptr<DOCUMENTIEXPLORER> explorer;
};

// The next opener is a program that starts later in a process of its own:
// forked before anything is read, it waits to be told to start.
class NextOpener {
 public:
  explicit NextOpener(const QString& folder) {
    if (::pipe(go_) != 0 || ::pipe(said_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) return;
    char start = 0;
    if (::read(go_[0], &start, 1) != 1) ::_exit(2);
    programState().setCDBFDIRECTORY(folder);
    messages::RecordingMessageSink sink;
    messages::ScopedMessageSink scoped(&sink);
    if (!OPENLOOKUPS()) ::_exit(3);
    offerIndexRebuildWhenOutOfStep(nullptr);  // answered No
    const QByteArray question = sink.questions.isEmpty() ? QByteArray() : sink.questions[0].text.toUtf8();
    if (::write(said_[1], question.constData(), question.size()) != question.size()) ::_exit(4);
    ::_exit(0);
  }
  // The question its start-up asked; empty when none.
  QString start() {
    EXPECT_GT(pid_, 0);
    if (pid_ <= 0 || ::write(go_[1], "g", 1) != 1) return {};
    ::close(said_[1]);
    QByteArray question;
    char buffer[4096];
    for (ssize_t got; (got = ::read(said_[0], buffer, sizeof buffer)) > 0;) question.append(buffer, got);
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return QString::fromUtf8(question);
  }

 private:
  int go_[2] = {-1, -1};
  int said_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST_F(ExplorerWindowTest, TreeHoldsTheLevelsWithPaddedCodesAndNoOrphans) {
  open(archiveRows());
  EXPECT_EQ(treeNames(),
            (QStringList{"CATEGX", "CATEG_AAA", "GRUPPO_AAAFOR", "SOTTOGR_AAAFOREST", "CATEG_B  "}));
  EXPECT_EQ(archive::itemPrefix(explorer->TREEVIEW()->item("CATEG_B  ")), "B  ");
  EXPECT_EQ(explorer->TREEVIEW()->item("CATEGX")->text(0), "<TUTTI I DOCUMENTI>");
  EXPECT_EQ(listed(), "1234");
  select("CATEG_B  ");
  EXPECT_EQ(listed(), "4");  // the short code matches the padded TIPODOC
}

TEST_F(ExplorerWindowTest, EmptyCategoryTablesGiveOnlyTheRoot) {
  auto rows = archiveRows();
  rows.erase("DBGRUPPI");
  rows.erase("DBGRUPPI1");
  rows.erase("DBGRUPPI2");
  open(rows);
  EXPECT_EQ(treeNames(), QStringList{"CATEGX"});
  EXPECT_EQ(listed(), "1234");
}

// The tree is built from the three category tables read whole and put in
// their orders' sequence in memory: it must be the tree a walk of the
// indexes gives (each level scoped by relation to the codes above, as the
// explorer once built it), whatever the codes hold, and a category another
// station adds shows when the explorer opens again.
TEST_F(ExplorerWindowTest, TheTreeIsTheIndexWalkOfAwkwardCodesAndShowsAnotherStationsCategory) {
  // Accents (cp850 above 0x80, in another order than Unicode's), case,
  // blanks at either end, equal keys (a code twice), signs and digits.
  const QStringList codes = {"ZZZ", "àbc", "Abc", "abc", "ÈLA", " A ", "A  ", "   ",
                             "ü1",  "Ç",   "~~~", "9  ", "A-B", "Abc", "é"};
  auto rows = archiveRows();
  auto& level1 = rows["DBGRUPPI"];
  auto& level2 = rows["DBGRUPPI1"];
  auto& level3 = rows["DBGRUPPI2"];
  level1.clear(), level2.clear(), level3.clear();
  for (int i = 0; i < codes.size(); ++i) {
    const QString name = QStringLiteral("Voce %1").arg(i);
    level1.push_back({{"CODICE", codes[i]}, {"DENOM", name}});
    level2.push_back(
        {{"GRUPPO", codes[i % 4]}, {"CODICE", codes[(i + 5) % codes.size()]}, {"DESCRIZ", name}});
    for (int k : {3, 7})
      level3.push_back({{"GRUPPO", codes[i % 4]},
                        {"GRUPPO1", codes[(i + 5) % codes.size()]},
                        {"CODICE", codes[(i * k) % codes.size()]},
                        {"DESCRIZ", name}});
  }
  prepare(rows);
  // A category with groups, a group with subgroups and a subgroup deleted.
  auto remove = [](std::unique_ptr<data::TableClass> table, std::uint32_t record) {
    ASSERT_TRUE(table->USED());
    ASSERT_TRUE(table->goTo(record).ok());
    ASSERT_TRUE(table->lockRecord().ok());
    ASSERT_TRUE(table->delete_().ok());
    ASSERT_TRUE(table->commit().ok());
    ASSERT_TRUE(table->unlockAll().ok());
  };
  remove(data::TableClass::make<data::DBGRUPPI>(), 3);
  remove(data::TableClass::make<data::DBGRUPPI1>(), 2);
  remove(data::TableClass::make<data::DBGRUPPI2>(), 5);

  struct Item {
    QString name, text, prefix;
    std::uint32_t record;
    bool operator==(const Item&) const = default;
  };
  // The tree as the explorer walked the indexes: relations scope each level.
  auto walked = [] {
    std::vector<Item> items;
    auto categories = data::TableClass::make<data::DBGRUPPI>();
    auto groups = data::TableClass::make<data::DBGRUPPI1>();
    auto subgroups = data::TableClass::make<data::DBGRUPPI2>();
    EXPECT_TRUE(categories->setSelectiveRelation(*groups, "_FIELD->CODICE").ok());
    EXPECT_TRUE(
        groups->setSelectiveRelation(*subgroups, "PadR(_FIELD->GRUPPO,3)+PadR(_FIELD->CODICE,3)").ok());
    auto add = [&](data::TableClass& table, const char* kind, const QString& above, const char16_t* text) {
      const QString code = table.FIELDGET(u"CODICE").toString();
      const QString description = xbase::text::trimRight(table.FIELDGET(text).toString());
      items.push_back({QLatin1String(kind) + above + code,
                       archive::categoryItemText(xbase::text::trimRight(code), description), above + code,
                       table.recordNumber()});
      return above + code;
    };
    for (auto c = categories->goTop(); c.ok() && !categories->eof(); c = categories->skip(1)) {
      const QString category = add(*categories, "CATEG_", {}, u"DENOM");
      for (auto g = groups->goTop(); g.ok() && !groups->eof(); g = groups->skip(1)) {
        const QString group = add(*groups, "GRUPPO_", category, u"DESCRIZ");
        for (auto s = subgroups->goTop(); s.ok() && !subgroups->eof(); s = subgroups->skip(1))
          add(*subgroups, "SOTTOGR_", group, u"DESCRIZ");
      }
    }
    categories->clearRelation();
    groups->clearRelation();
    return items;
  };
  auto shown = [this] {
    std::vector<Item> items;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
      for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        items.push_back({TRVSTANDARD::NAMESYM(child), child->text(0), archive::itemPrefix(child),
                         archive::itemRecord(child)});
        walk(child);
      }
    };
    walk(explorer->TREEVIEW()->item("CATEGX"));
    return items;
  };
  auto expectSame = [](const std::vector<Item>& got, const std::vector<Item>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], expected[i]) << i << ": " << got[i].name.toStdString() << " against "
                                     << expected[i].name.toStdString();
  };

  for (const bool hidden : {true, false}) {
    SCOPED_TRACE(hidden ? "deleted rows hidden" : "deleted rows shown");
    xbase::settings().deletedHidden = hidden;
    explorer = std::make_unique<DOCUMENTIEXPLORER>();
    ASSERT_TRUE(explorer->USED());
    const std::vector<Item> expected = walked();
    EXPECT_GT(expected.size(), std::size_t(3 * codes.size()));
    expectSame(shown(), expected);
    explorer.reset();
  }
  xbase::settings().deletedHidden = true;

  explorer = std::make_unique<DOCUMENTIEXPLORER>();
  {
    // Another station adds a category while this one's explorer shows.
    auto other = data::TableClass::make<data::DBGRUPPI>();
    ASSERT_TRUE(other->append().ok());
    ASSERT_TRUE(other->FIELDPUT(u"CODICE", QStringLiteral("NEW")).ok());
    ASSERT_TRUE(other->FIELDPUT(u"DENOM", QStringLiteral("Nuova")).ok());
    ASSERT_TRUE(other->commit().ok());
    ASSERT_TRUE(other->unlockAll().ok());
  }
  explorer.reset();
  explorer = std::make_unique<DOCUMENTIEXPLORER>();
  ASSERT_NE(explorer->TREEVIEW()->item("CATEG_NEW"), nullptr);
  expectSame(shown(), walked());
}

TEST_F(ExplorerWindowTest, PaneDrivesTheListingAndResetKeepsSortAndBox) {
  open(archiveRows());
  RICERCAWINDOW* pane = explorer->searchPane();
  select("CATEG_AAA");
  EXPECT_EQ(listed(), "123");
  pane->OCCMYDATA->click();
  EXPECT_EQ(explorer->documents()->orderNumber(), 5);
  EXPECT_EQ(pane->ODCTXTRICERCA->text(), "Data documento:");
  pane->OCCSCADENZA->click();
  EXPECT_EQ(pane->ODCTXTRICERCA->text(), "Scadenza");
  pane->OCCPROTOCOLLO->click();

  // A date filter on a category: the grid has as many rows as are listed.
  pane->ODCMDATADOC->setDate(Date::fromYmd(2026, 1, 10));
  const std::pair<QRadioButton*, const char*> sorts[] = {
      {pane->OCCMYDATA, "13"}, {pane->OCCSCADENZA, ""}, {pane->OCCPROTOCOLLO, "13"}};
  for (const auto& [sort, codes] : sorts) {
    sort->click();
    EXPECT_EQ(listed(), codes);
    EXPECT_EQ(explorer->BBROWSER1()->gridModel()->rowCount(), int(strlen(codes)));
  }
  pane->ODCMDATADOC->setDate({});
  explorer->REFRESHTEXT();

  pane->ODCMSOGGETTO->setText("CLI001");
  explorer->REFRESHTEXT();
  EXPECT_EQ(pane->ODCDESCRIZIONE->text(), "Rossi Mario");
  EXPECT_EQ(listed(), "1");
  pane->ODCMSOGGETTO->setText("X'Y");
  explorer->REFRESHTEXT();
  EXPECT_EQ(pane->ODCDESCRIZIONE->text(), "");
  EXPECT_EQ(listed(), "");

  pane->ODCMSOGGETTO->clear();
  explorer->REFRESHTEXT();
  EXPECT_EQ(pane->ODCDESCRIZIONE->text(), "");
  pane->ODCMOGGETTO->setText("carta");
  explorer->BUTTONCERCA();
  EXPECT_EQ(listed(), "13");

  pane->OCCMYDATA->click();
  pane->ODCSOLODAESEGUIRE->setChecked(true);
  explorer->BUTTONRESET();
  EXPECT_EQ(pane->ODCMOGGETTO->text(), " ");
  EXPECT_TRUE(pane->OCCMYDATA->isChecked());
  EXPECT_TRUE(pane->ODCSOLODAESEGUIRE->isChecked());
  EXPECT_EQ(TRVSTANDARD::NAMESYM(explorer->TREEVIEW()->currentItem()), "CATEGX");
  EXPECT_EQ(explorer->documents()->orderNumber(), 2);
}

// The pane disables the whole explorer while the subjects picker is open;
// closing the picker, with or without a choice, gives both back.
TEST_F(ExplorerWindowTest, SubjectPickerGivesTheExplorerBackWhenItCloses) {
  open(archiveRows());
  RICERCAWINDOW* pane = explorer->searchPane();
  const auto openPicker = [&]() -> DWSOGGETTI* {
    pane->RICERCASOGGETTO();
    QCoreApplication::processEvents();
    DWSOGGETTI* picker = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<DWSOGGETTI*>(top); found && found->OSUPER == pane) picker = found;
    return picker;
  };
  for (const bool choose : {true, false}) {
    SCOPED_TRACE(choose ? "chosen" : "closed without a choice");
    DWSOGGETTI* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(explorer->isEnabled());
    EXPECT_FALSE(pane->isEnabled());
    if (choose)
      picker->SCELTA();
    else
      picker->ENDWINDOW();
    QCoreApplication::processEvents();
    EXPECT_TRUE(explorer->isEnabled());
    EXPECT_TRUE(pane->isEnabled());
  }
}

TEST_F(ExplorerWindowTest, GridColumnsMenusAndBar) {
  open(archiveRows());
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  EXPECT_EQ(grid->objectName(), "BBROWSER1");
  QStringList names;
  for (const auto& column : grid->gridModel()->columns()) names << column.name;
  EXPECT_EQ(names, (QStringList{"CODICE", "DATADOC", "OGGETTO", "MYNAME", "NSRIFERIM", "FILENAME",
                                "FILENAME1", "WEBURL", "SCADENZA", "ESEGUITA"}));
  const QModelIndex subject = grid->gridModel()->index(0, 3);
  EXPECT_EQ(subject.data().toString().trimmed(), "Rossi Mario");

  QStringList items;
  for (QAction* action : explorer->gridMenu()->actions())
    if (!action->isSeparator()) items << action->text() + (action->isEnabled() ? "" : " (off)");
  EXPECT_EQ(items, (QStringList{"Aggiungi Documento", "Modifica Documento", "Documento Windows da Locale",
                                "Documento Windows da Backup", "Documento PDF", "Web URL", "Stampa",
                                "Invia documento (off)", "Stampa lista documenti"}));
  EXPECT_EQ(explorer->treeMenu()->actions().size(), 3);
  EXPECT_NE(explorer->outlookBar()->GETITEMFROMSYMBOL("ZWEICANCELLA"), nullptr);
  EXPECT_EQ(explorer->outlookBar()->ACTIVEHEADER(), "ZWEI");
}

TEST_F(ExplorerWindowTest, InPlaceEditGoesThroughTheOwnerHook) {
  open(archiveRows());
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  grid->setCurrentIndex(grid->gridModel()->index(0, 2));
  EXPECT_TRUE(explorer->CELLEDIT(ui::GridOwner::CellEdit::Begin, "OGGETTO"));
  ASSERT_TRUE(explorer->documents()->FIELDPUT(u"OGGETTO", xbase::Value("Contratto pergamena")).ok());
  EXPECT_TRUE(explorer->CELLEDIT(ui::GridOwner::CellEdit::Commit, "OGGETTO"));
  EXPECT_TRUE(explorer->CELLEDIT(ui::GridOwner::CellEdit::End, "OGGETTO"));
  EXPECT_FALSE(explorer->CELLEDIT(ui::GridOwner::CellEdit::Begin, "CODICE"));
  // The grid asks the hook before an editor opens: a protocol code never opens one.
  grid->setEditTriggers(QAbstractItemView::AllEditTriggers);
  {
    // Asked straight (not through a key), Qt's view says it did not edit.
    testsupport::ExpectedWarnings refused({QStringLiteral("edit: editing failed")});
    grid->edit(grid->gridModel()->index(0, 0));
    EXPECT_EQ(refused.seen().size(), 1);
  }
  EXPECT_FALSE(grid->INEDIT());
  explorer->searchPane()->ODCMOGGETTO->setText("pergamena");
  explorer->BUTTONCERCA();
  EXPECT_EQ(listed(), "1");
}

// A title edited in its cell whose write the damaged documents' index
// refuses: the change is dropped (the cell shows what the file holds), a
// box names the file and why, and the grid's table moves on.
TEST_F(ExplorerWindowTest, ARefusedCellEditIsDroppedToldAndLeavesTheGridUsable) {
  prepare(archiveRows());
  ASSERT_TRUE(testsupport::damageIndexPage(documentsIndex(), testsupport::IndexPage::OrderList));
  explorer = std::make_unique<DOCUMENTIEXPLORER>();
  ASSERT_TRUE(explorer->USED());
  QCoreApplication::processEvents();  // the opening tells that it lists without the index
  explorer->show();
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  ui::NavigatorTableModel* model = grid->gridModel();
  const QModelIndex title = model->index(0, grid->GETCOLUMN(QStringLiteral("OGGETTO")));
  ASSERT_TRUE(title.isValid());
  const QString stored = model->data(title).toString();
  grid->setCurrentIndex(title);
  grid->setFocus();
  sink.boxes.clear();
  QTest::keyClick(grid, Qt::Key_F2);
  ASSERT_TRUE(grid->INEDIT());
  auto* editor = grid->viewport()->findChild<QPlainTextEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setPlainText(QStringLiteral("Titolo rifiutato"));
  // As the cell's delegate ends an edit the user confirms.
  QAbstractItemDelegate* delegate = grid->itemDelegateForIndex(title);
  emit delegate->commitData(editor);
  emit delegate->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
  QCoreApplication::processEvents();
  EXPECT_FALSE(grid->INEDIT());
  EXPECT_EQ(model->data(title).toString(), stored);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].caption, QStringLiteral("Errore"));
  EXPECT_TRUE(sink.boxes[0].text.contains(explorer->documents()->path())) << sink.boxes[0].text.toStdString();
  EXPECT_TRUE(sink.boxes[0].text.contains(QStringLiteral("L'indice %1 è danneggiato").arg(documentsIndex())))
      << sink.boxes[0].text.toStdString();
  // The grid's table moves on: no held change refuses the next move.
  data::DOCUMENTI& documents = *explorer->documents();
  const std::uint32_t edited = documents.recordNumber();
  EXPECT_TRUE(documents.goTo(edited == 1 ? 2 : 1).ok());
  EXPECT_TRUE(documents.goTo(edited).ok());
  EXPECT_EQ(documents.FIELDGET(u"OGGETTO").toString().trimmed(), stored.trimmed());
}

// Boxes recorded, and shown as the program's own are: each a modal window
// with its own event loop that takes the focus until it is dismissed.
class ModalBoxSink : public messages::RecordingMessageSink {
 public:
  void showBox(messages::BoxKind kind, const QString& caption, const QString& text) override {
    RecordingMessageSink::showBox(kind, caption, text);
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    QTimer dismiss;
    QObject::connect(&dismiss, &QTimer::timeout, &box, [&box] {
      if (box.isActiveWindow()) box.accept();
    });
    dismiss.start(5);
    QTimer::singleShot(5000, &box, &QMessageBox::reject);  // a box that never came to the front
    box.exec();
  }
};

// A cell edit the damaged documents' index refuses, in the title's memo
// editor and in the reference's line editor, ended in each way a user ends
// one: the refusal is told once, after the editor is closed (a box inside
// the view's commit had the editor committed again as it lost the focus
// to the box, and closed under the view), the cell shows what the file
// holds, and the grid and its table go on.
TEST_F(ExplorerWindowTest, ARefusedCellEditIsToldOnceHoweverItEnds) {
  prepare(archiveRows());
  ASSERT_TRUE(testsupport::damageIndexPage(documentsIndex(), testsupport::IndexPage::OrderList));
  ModalBoxSink boxes;
  messages::ScopedMessageSink scoped(&boxes);
  explorer = std::make_unique<DOCUMENTIEXPLORER>();
  ASSERT_TRUE(explorer->USED());
  QCoreApplication::processEvents();  // the opening tells that it lists without the index
  explorer->show();
  QApplication::setActiveWindow(explorer.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(explorer.get()));
  QWidget elsewhere;  // another of the program's windows
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  ui::NavigatorTableModel* model = grid->gridModel();
  data::DOCUMENTI& documents = *explorer->documents();
  const auto otherRow = [&](QWidget*, const QModelIndex& cell) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(model->index(cell.row() + 1, cell.column())).center());
  };
  const auto otherCell = [&](QWidget*, const QModelIndex& cell) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(model->index(cell.row(), 0)).center());
  };
  const auto otherWindow = [&](QWidget*, const QModelIndex&) {
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    elsewhere.hide();
  };
  const auto key = [](Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) {
    return [pressed, modifiers](QWidget* editor, const QModelIndex&) {
      QTest::keyClick(editor, pressed, modifiers);
    };
  };
  struct Ending {
    const char* how;
    std::function<void(QWidget* editor, const QModelIndex& cell)> end;
    bool memoEnds;  // the title's memo takes Return and Enter as a new line
    int told;
  };
  const std::vector<Ending> endings{
      {"Tab", key(Qt::Key_Tab), true, 1},
      {"Shift+Tab", key(Qt::Key_Backtab, Qt::ShiftModifier), true, 1},
      {"Return", key(Qt::Key_Return), false, 1},
      {"Enter", key(Qt::Key_Enter), false, 1},
      {"a click on another row", otherRow, true, 1},
      {"a click on another cell", otherCell, true, 1},
      {"the focus going to another window", otherWindow, true, 1},
      {"Escape", key(Qt::Key_Escape), true, 0},
  };
  for (const char* field : {"OGGETTO", "NSRIFERIM"}) {
    for (const Ending& ending : endings) {
      if (!ending.memoEnds && QLatin1String(field) == QLatin1String("OGGETTO")) continue;
      SCOPED_TRACE(std::string(field) + ", " + ending.how);
      explorer->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(explorer.get()));
      const QModelIndex cell = model->index(0, grid->GETCOLUMN(QString::fromLatin1(field)));
      ASSERT_TRUE(cell.isValid());
      const QString stored = model->data(cell).toString();
      grid->setCurrentIndex(cell);
      grid->setFocus();
      const std::uint32_t edited = documents.recordNumber();
      boxes.boxes.clear();
      QTest::keyClick(grid, Qt::Key_F2);
      ASSERT_TRUE(grid->INEDIT());
      QWidget* editor = QApplication::focusWidget();
      ASSERT_NE(editor, grid);
      ASSERT_TRUE(editor && grid->viewport()->isAncestorOf(editor));
      QTest::keyClicks(editor, "rifiutato");
      ending.end(editor, cell);
      for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
      EXPECT_EQ(boxes.boxes.size(), ending.told);
      for (const auto& box : boxes.boxes) {
        EXPECT_EQ(box.caption, QStringLiteral("Errore"));
        EXPECT_TRUE(box.text.contains(QStringLiteral("L'indice %1 è danneggiato").arg(documentsIndex())))
            << box.text.toStdString();
      }
      // Whatever editor the ending left open goes as the user dismisses it.
      if (grid->INEDIT()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      EXPECT_FALSE(grid->INEDIT());
      EXPECT_EQ(model->data(cell).toString(), stored);
      // The table moves on, holds no lock of the edit and shows the file's value.
      EXPECT_TRUE(documents.goTo(edited == 1 ? 2 : 1).ok());
      EXPECT_TRUE(documents.goTo(edited).ok());
      EXPECT_EQ(documents.FIELDGET(QString::fromLatin1(field)).toString().trimmed(), stored.trimmed());
      auto other = data::TableClass::make<data::DOCUMENTI>();
      ASSERT_TRUE(other->goTo(edited).ok());
      EXPECT_TRUE(other->lockRecord().ok());
      (void)other->unlockAll();
    }
  }
}

// Tab writes the reference and opens the next cell's editor: the document
// stays locked for that editor, and is let go when it closes.
TEST_F(ExplorerWindowTest, TabOnToTheNextCellKeepsTheDocumentLockedForItsEditor) {
  open(archiveRows());
  explorer->show();
  explorer->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(explorer.get()));
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  grid->setCurrentIndex(grid->gridModel()->index(0, grid->GETCOLUMN(QStringLiteral("NSRIFERIM"))));
  grid->setFocus();
  const std::uint32_t edited = explorer->documents()->recordNumber();
  QTest::keyClick(grid, Qt::Key_F2);
  ASSERT_TRUE(grid->INEDIT());
  QTest::keyClicks(QApplication::focusWidget(), "RIF-7");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCoreApplication::processEvents();
  ASSERT_TRUE(grid->INEDIT());
  EXPECT_EQ(grid->currentIndex().column(), grid->GETCOLUMN(QStringLiteral("FILENAME")));
  auto other = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(other->goTo(edited).ok());
  EXPECT_EQ(other->FIELDGET(u"NSRIFERIM").toString().trimmed(), QStringLiteral("RIF-7"));
  EXPECT_FALSE(other->lockRecord().ok());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(grid->INEDIT());
  EXPECT_TRUE(other->lockRecord().ok());
  (void)other->unlockAll();
}

TEST_F(ExplorerWindowTest, ADoubleClickOnARowOpensTheFormOnlyAndF2StillEdits) {
  open(archiveRows());
  explorer->show();
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  const QModelIndex title = grid->gridModel()->index(0, grid->GETCOLUMN(QStringLiteral("OGGETTO")));
  ASSERT_TRUE(title.isValid());
  const QPoint cell = grid->visualRect(title).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
  QCoreApplication::processEvents();
  ARCHEDITWINDOW* form = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* found = dynamic_cast<ARCHEDITWINDOW*>(window); found && found->isVisible()) form = found;
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(grid->INEDIT());
  form->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The key still opens the cell's editor.
  explorer->setEnabled(true);
  grid->setCurrentIndex(title);
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_F2);
  EXPECT_TRUE(grid->INEDIT());
}

TEST_F(ExplorerWindowTest, ClosingWithAnEditedSubjectInFocusRefreshesNothing) {
  open(archiveRows());
  explorer->show();
  QApplication::setActiveWindow(explorer.get());
  RICERCAWINDOW* pane = explorer->searchPane();
  pane->ODCMSOGGETTO->setFocus();
  QApplication::processEvents();
  QTest::keyClicks(pane->ODCMSOGGETTO, "CLI");
  ASSERT_TRUE(pane->ODCMSOGGETTO->hasFocus());
  // The edit loses its focus while the explorer is destroyed: no refresh of a
  // window half gone, so no listing and no subject looked up.
  const xbase::IoCounts before = xbase::io::processCounts();
  explorer.reset();
  EXPECT_EQ((xbase::io::processCounts() - before).readCalls, 0u);
}

// Typing over the date filter: blanks typed over the date clear it as
// surely as deleting it, and the list shows every document again; the
// filter edits carry the documents table's field specs.
TEST_F(ExplorerWindowTest, BlanksTypedOverTheDateFilterClearIt) {
  open(archiveRows());
  explorer->show();
  QApplication::setActiveWindow(explorer.get());
  RICERCAWINDOW* pane = explorer->searchPane();
  const auto typeOver = [&](const QString& typed) {
    pane->ODCMDATADOC->setFocus();
    QApplication::processEvents();
    QTest::keyClick(pane->ODCMDATADOC, Qt::Key_Home);
    QTest::keyClicks(pane->ODCMDATADOC, typed);
    pane->ODCMSOGGETTO->setFocus();
    QApplication::processEvents();
  };
  // The date typed as the program writes dates, its separators left to the picture.
  typeOver(xbase::dtoc(Date::fromYmd(2026, 1, 10)).remove(QRegularExpression("[^0-9]")));
  EXPECT_EQ(pane->ODCMDATADOC->date(), Date::fromYmd(2026, 1, 10)) << pane->ODCMDATADOC->text().toStdString();
  EXPECT_EQ(listed(), "13");
  typeOver(QString(10, u' '));
  EXPECT_TRUE(pane->ODCMDATADOC->date().isEmpty()) << pane->ODCMDATADOC->text().toStdString();
  EXPECT_EQ(listed(), "1234");
  ASSERT_NE(pane->ODCMDATADOC->FIELDSPEC(), nullptr);
  EXPECT_EQ(pane->ODCMDATADOC->FIELDSPEC()->className(), "DOCUMENTI_DATADOC");
  ASSERT_NE(pane->ODCMSOGGETTO->FIELDSPEC(), nullptr);
  EXPECT_EQ(pane->ODCMSOGGETTO->FIELDSPEC()->className(), "DOCUMENTI_SOGGETTO");
}

// The date filter typed and ended by Tab (which leaves the edit), Return or
// Enter (which keep it): each applies it, and each applies its clearing.
TEST_F(ExplorerWindowTest, TheDateFilterIsAppliedByTabReturnAndEnterAlike) {
  open(archiveRows());
  explorer->show();
  QApplication::setActiveWindow(explorer.get());
  RICERCAWINDOW* pane = explorer->searchPane();
  const auto typeAndEnd = [&](const QString& typed, Qt::Key key) {
    pane->ODCMDATADOC->setFocus();
    QApplication::processEvents();
    QTest::keyClick(pane->ODCMDATADOC, Qt::Key_Home);
    QTest::keyClicks(pane->ODCMDATADOC, typed);
    QTest::keyClick(pane->ODCMDATADOC, key);
    QApplication::processEvents();
  };
  for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    typeAndEnd(xbase::dtoc(Date::fromYmd(2026, 1, 10)).remove(QRegularExpression("[^0-9]")), key);
    EXPECT_EQ(pane->ODCMDATADOC->date(), Date::fromYmd(2026, 1, 10));
    EXPECT_EQ(listed(), "13");
    typeAndEnd(QString(10, u' '), key);
    EXPECT_TRUE(pane->ODCMDATADOC->date().isEmpty());
    EXPECT_EQ(listed(), "1234");
  }
}

// The two captions of the pane in their own colours (the library's 4 and
// 1); the explorer's own status bar is on, while its messages go to the
// main window's.
TEST_F(ExplorerWindowTest, PaneCaptionColoursAndTheStatusBar) {
  open(archiveRows());
  explorer->resize(1000, 700);
  explorer->show();
  QApplication::processEvents();
  const auto holds = [](QWidget* box, const QColor& colour) {
    const QImage picture = box->grab(QRect(0, 0, box->width(), box->fontMetrics().height() + 4)).toImage();
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QColor seen(picture.pixel(x, y));
        if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                std::abs(seen.blue() - colour.blue()) <
            40)
          return true;
      }
    return false;
  };
  auto* search = explorer->searchPane()->findChild<QWidget*>("GROUPBOX1");
  auto* sort = explorer->searchPane()->findChild<QWidget*>("GROUPSORT");
  ASSERT_TRUE(search && sort);
  EXPECT_TRUE(holds(search, QColor(0, 0, 128)));
  EXPECT_TRUE(holds(sort, QColor(128, 0, 0)));
  EXPECT_FALSE(holds(sort, QColor(0, 0, 128)));
  ASSERT_NE(explorer->statusBar(), nullptr);
  EXPECT_TRUE(explorer->statusBar()->isVisible());
  sink.statusTexts.clear();
  explorer->CELLDRAGDROP(ui::GridOwner::DragPhase::Refused);
  EXPECT_EQ(sink.statusTexts, QStringList{"Impossibile spostare"});
}

// "Attendere prego: caricamento in corso ....." stands while the explorer
// loads and goes once it has.
TEST_F(ExplorerWindowTest, TheLoadingTextGoesOnceLoaded) {
  open(archiveRows());
  EXPECT_TRUE(main.status.contains(QStringLiteral("Attendere prego: caricamento in corso .....")));
  explorer->resize(1000, 700);
  explorer->show();
  QApplication::processEvents();
  EXPECT_EQ(main.lastStatus(), QString()) << main.status.join("\n").toStdString();
}

TEST_F(ExplorerWindowTest, DropOnATreeItemMovesAndSelectsTheTarget) {
  open(archiveRows());
  data::DOCUMENTI& documents = *explorer->documents();
  (void)documents.goTop();
  const std::uint32_t first = documents.recordNumber();
  QTreeWidgetItem* target = explorer->TREEVIEW()->item("SOTTOGR_AAAFOREST");
  explorer->DROPRECORDS(explorer->TREEVIEW(), target, {first});
  EXPECT_EQ(explorer->TREEVIEW()->currentItem(), target);
  EXPECT_EQ(listed(), "13");
  const auto rows = readWithDbfread("Document.dbf");
  EXPECT_EQ(rows[0]["TIPODOC"].toString(), "AAAFOREST");
}

}  // namespace

namespace {

// Every text of the explorer fits its control, at the screen's scale.
// On a network share each read, lock, unlock and size query of the tables
// is a round trip: the explorer's open with its first screen painted, a
// category chosen and then a date, each with its first screen, are held to
// the calls they make: no lock per step of the category tree, no count
// walking an order's leaves or the records, no read of every record's
// deletion flag, one read of each table's header, no walk back to the top
// to learn that the first row is the first. 3,000 documents, a tenth in
// one category, so that a walk would show.
TEST_F(ExplorerWindowTest, OpenCategoryAndDateChangesKeepTheirFileCalls) {
  prepare(manyDocuments());
  auto paint = [&] { (void)explorer->BBROWSER1()->viewport()->grab(); };

  const xbase::IoCounts beforeOpen = xbase::io::processCounts();
  explorer = std::make_unique<DOCUMENTIEXPLORER>();
  ASSERT_TRUE(explorer->USED());
  explorer->resize(1000, 700);
  paint();
  const xbase::IoCounts opened = xbase::io::processCounts() - beforeOpen;
  EXPECT_EQ(explorer->BBROWSER1()->gridModel()->rowCount(), 3000);
  EXPECT_LE(opened.calls(), 66u);  // the category tables read whole, each other index locked once
  EXPECT_LE(opened.lockCalls, 6u);

  const xbase::IoCounts beforeCategory = xbase::io::processCounts();
  select("CATEG_AAA");
  paint();
  const xbase::IoCounts changed = xbase::io::processCounts() - beforeCategory;
  EXPECT_EQ(explorer->BBROWSER1()->gridModel()->rowCount(), 300);
  EXPECT_LE(changed.calls(), 62u);
  EXPECT_LE(changed.readCalls, 54u);

  // A date from which half of the category's documents are listed.
  const xbase::IoCounts beforeDate = xbase::io::processCounts();
  explorer->searchPane()->ODCMDATADOC->setDate(Date::fromYmd(2020, 7, 1));
  explorer->REFRESHTEXT();
  paint();
  const xbase::IoCounts dated = xbase::io::processCounts() - beforeDate;
  EXPECT_EQ(explorer->BBROWSER1()->gridModel()->rowCount(), 150);
  EXPECT_LE(dated.calls(), 73u);
}

// A word found in a third of 20,000 documents (in a few in their note
// alone), searched as the user
// searches it and its rows counted and shown as the grid shows them, in
// step and then while the word index is marked out of step (a rebuild cut
// short after the documents' pack, which moved most documents to lower
// numbers, its offer declined): under the mark every record is checked,
// the table read in record order in large blocks, and the grid is given
// the search's own count instead of walking every hit through the order;
// the rows are the same, the search runs off the window's thread, which
// keeps painting, and it says the index waits for its rebuild.
TEST_F(ExplorerWindowTest, ACommonWordUnderTheWordIndexsMarkCostsAboutWhatItCostsInStep) {
  constexpr int kDocuments = 20000;
  // The subjects' names as the program finds them: one at a time through
  // its lookup, all at once for a pass over many documents.
  struct ProgramsSubjectLookup {
    ProgramsSubjectLookup() {
      data::setDefaultSubjectLookup([](const QString& code) { return LOOKUPSOGGETTI(code); },
                                    [] { return subjectNamesByCode(); });
    }
    ~ProgramsSubjectLookup() { data::setDefaultSubjectLookup({}); }
  } subjectLookup;
  std::map<QString, std::vector<Row>> rows = archiveRows();
  std::vector<Row>& documents = rows["DOCUMENTI"];
  documents.clear();
  for (int i = 1; i <= kDocuments; ++i)
    documents.push_back(document(qPrintable(QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'))),
                                 i % 10 == 0 ? "AAAFOR" : "B", Date::fromYmd(2020 + i % 5, 1 + i % 12, 1),
                                 qPrintable(QStringLiteral("S%1").arg(i % 2000, 5, 10, QLatin1Char('0'))),
                                 i % 3 == 0 ? "Fattura Verdi" : "Fattura"));
  // A few name the word in their note alone: a hit checked on its fields
  // less the note is checked on its note too.
  int expected = kDocuments / 3;
  for (int i = 7; i <= kDocuments; i += 7) {
    if (i % 3 == 0) continue;
    documents[static_cast<std::size_t>(i - 1)]["MYNOTA"] = QStringLiteral("nota per Verdi");
    ++expected;
  }
  // Each document names one of 2,000 subjects: its text holds the subject's name.
  for (int s = 0; s < 2000; ++s)
    rows["DBSOGGETTI"].push_back({{"SUBCODIC", QStringLiteral("S%1").arg(s, 5, 10, QLatin1Char('0'))},
                                  {"DESCRIZ_SU", QStringLiteral("Ditta %1").arg(s)}});
  makeArchive(rows);
  // Some documents deleted, the first early in the table, so that the pack
  // moves nearly every record to a lower number.
  {
    auto table = data::TableClass::make<data::DOCUMENTI>(data::InitArgs{.shared = false});
    ASSERT_TRUE(table->USED()) << table->status().message().toStdString();
    ASSERT_TRUE(table->S_BUILD());
    for (int i = 5; i <= kDocuments; i += 97) {
      ASSERT_TRUE(table->goTo(static_cast<std::uint32_t>(i)).ok());
      ASSERT_TRUE(table->delete_().ok());
      const QString title = documents[static_cast<std::size_t>(i - 1)]["OGGETTO"].toString();
      const QString note = documents[static_cast<std::size_t>(i - 1)]["MYNOTA"].toString();
      expected -= title.contains(u"Verdi") || note.contains(u"Verdi");
    }
  }
  const QString words = data::wordIndexPath(folder());
  // The word index as the pack finds it, in step with the table then.
  const QByteArray beforePack = testsupport::readFile(words);
  ASSERT_FALSE(beforePack.isEmpty()) << words.toStdString();
  {
    maintenancetest::RecordingFeedback feedback;
    ASSERT_TRUE(data::CREAINDICICDX(feedback, data::rebuildLists().back(), folder()).ok());
  }
  logOn();
  explorer = std::make_unique<DOCUMENTIEXPLORER>();
  ASSERT_TRUE(explorer->USED());
  explorer->resize(1000, 700);
  ui::NavigatorTableModel* model = explorer->BBROWSER1()->gridModel();
  auto show = [&] {
    (void)explorer->BBROWSER1()->viewport()->grab();
    QCoreApplication::processEvents();
    (void)explorer->BBROWSER1()->viewport()->grab();
  };
  show();
  struct Searched {
    xbase::IoCounts used;
    int rows = 0;
    QStringList codes;
    QString told;
    int waits = 0;  // told waits (the windows kept painting)
  };
  auto search = [&] {
    Searched searched;
    explorer->searchPane()->ODCMOGGETTO->setText(QStringLiteral("verdi"));
    const qsizetype boxes = sink.boxes.size();
    const int waits = sink.waitsBegun;
    const xbase::IoCounts before = xbase::io::processCounts();
    explorer->BUTTONCERCA();
    searched.waits = sink.waitsBegun - waits;
    searched.rows = model->rowCount();
    show();
    searched.used = xbase::io::processCounts() - before;
    for (qsizetype b = boxes; b < sink.boxes.size(); ++b) searched.told += sink.boxes[b].text;
    data::DOCUMENTI& table = *explorer->documents();
    for (auto status = table.goTop(); status.ok() && !table.eof(); status = table.skip(1))
      searched.codes << table.FIELDGET(u"CODICE").toString();
    return searched;
  };
  const Searched inStep = search();
  EXPECT_EQ(inStep.rows, expected);
  EXPECT_EQ(inStep.codes.size(), expected);
  EXPECT_TRUE(inStep.told.isEmpty()) << inStep.told.toStdString();
  EXPECT_EQ(inStep.waits, 0);

  // The word index the pack left behind, marked, as a rebuild cut short
  // after the pack leaves them.
  ASSERT_TRUE(testsupport::writeFile(words + QStringLiteral(".before"), beforePack));
  ASSERT_EQ(::rename(QFile::encodeName(words + QStringLiteral(".before")).constData(),
                     QFile::encodeName(words).constData()),
            0);
  ASSERT_TRUE(testsupport::writeFile(xbase::damage::markPath(words), QByteArray()));
  explorer->BUTTONRESET();
  show();
  const Searched marked = search();
  EXPECT_EQ(marked.rows, inStep.rows);
  // Off the window's thread, the windows painting meanwhile.
  EXPECT_EQ(marked.waits, 1);
  EXPECT_EQ(marked.codes, inStep.codes);
  EXPECT_TRUE(marked.told.contains(QStringLiteral("L'indice delle parole attende la ricostruzione")) &&
              marked.told.contains(words) && !marked.told.contains(QStringLiteral("potrebbero")))
      << marked.told.toStdString();
  // What told the search under way goes once it is over.
  if (!sink.statusTexts.isEmpty()) {
    EXPECT_FALSE(sink.statusTexts.constLast().contains(QStringLiteral("Ricerca in corso")))
        << sink.statusTexts.constLast().toStdString();
  }

  const auto table = static_cast<std::uint64_t>(
      QFileInfo(folder() + QDir(folder()).entryList({QStringLiteral("document.dbf")}, QDir::Files).value(0))
          .size());
  RecordProperty("in_step_calls", QString::number(inStep.used.calls()).toStdString());
  RecordProperty("in_step_bytes", QString::number(inStep.used.bytesRead).toStdString());
  RecordProperty("marked_calls", QString::number(marked.used.calls()).toStdString());
  RecordProperty("marked_bytes", QString::number(marked.used.bytesRead).toStdString());
  RecordProperty("table_bytes", QString::number(table).toStdString());
  EXPECT_LE(marked.used.calls(), 1000u) << "in step: " << inStep.used.calls();
  EXPECT_LE(marked.used.bytesRead, table * 3 / 2) << "in step: " << inStep.used.bytesRead;
  // About one reading of the table in blocks of 64 KB beside what the
  // search costs in step.
  EXPECT_LE(marked.used.calls(), inStep.used.calls() + table / 65536 * 5 / 4);
}

// The documents' index emptied and marked, as a rebuild that ran out of room
// at the documents' pack leaves it, the offer at the start declined: the
// explorer walks the table without the index and lists every document, on
// opening, on "<TUTTI I DOCUMENTI>", in a category and with a date filter,
// and tells it once, naming the index and the cure; a word search over both
// marks (the word index's too) tells in one box.
TEST_F(ExplorerWindowTest, AListingOverAMarkedDocumentsIndexShowsEveryDocumentAndTellsOnce) {
  std::map<QString, std::vector<Row>> none = manyDocuments();
  none["DOCUMENTI"].clear();
  makeArchive(none);
  const QByteArray emptied = testsupport::readFile(documentsIndex());
  makeArchive(manyDocuments());
  const QString index = documentsIndex();
  ASSERT_TRUE(testsupport::writeFile(index, emptied));
  ASSERT_TRUE(testsupport::writeFile(xbase::damage::markPath(index), QByteArray()));
  xbase::cdx::Bag::dropKeptPages();
  (void)xbase::files::listedAnew(QFileInfo(index).path());  // as the start that offered the rebuild lists it
  logOn();
  archive::tellOrderDamageFromGrids();

  explorer = std::make_unique<DOCUMENTIEXPLORER>();
  ASSERT_TRUE(explorer->USED());
  explorer->resize(1000, 700);
  ui::NavigatorTableModel* model = explorer->BBROWSER1()->gridModel();
  // The rows an action lists, and the boxes it told.
  auto rows = [&](const std::function<void()>& action) {
    const qsizetype boxes = sink.boxes.size();
    action();
    // A listing walked off the window's thread: all its rows.
    for (const QDeadlineTimer deadline(120000); explorer->listingUnderWay() && !deadline.hasExpired();) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::yieldCurrentThread();
    }
    const int count = model->rowCount();
    model->readRows(0, std::min(count, 40) - 1);
    (void)explorer->BBROWSER1()->viewport()->grab();
    QCoreApplication::processEvents();
    return std::pair(count, int(sink.boxes.size() - boxes));
  };
  // Every document listed once, from the first row on.
  const auto listedCodes = [&] {
    QSet<QString> codes;
    data::DOCUMENTI& documents = *explorer->documents();
    for (auto status = documents.goTop(); status.ok() && !documents.eof(); status = documents.skip(1))
      codes.insert(documents.FIELDGET(u"CODICE").toString());
    return codes.size();
  };
  const auto opened = rows([] {});
  EXPECT_EQ(opened.first, 3000);
  EXPECT_FALSE(model->index(0, 0).data().toString().isEmpty());
  EXPECT_EQ(listedCodes(), 3000);
  ASSERT_EQ(sink.boxes.size(), 1);
  const QString told = sink.boxes[0].text;
  EXPECT_TRUE(told.contains(index) && told.contains(QStringLiteral("«Ricostruzione Indici»")) &&
              told.contains(QStringLiteral("elencati nell'ordine in cui sono stati archiviati")))
      << told.toStdString();
  EXPECT_EQ(rows([&] { select("CATEG_AAA"); }), std::pair(300, 0));
  EXPECT_EQ(rows([&] { explorer->searchPane()->OCCMYDATA->click(); }), std::pair(300, 0));
  EXPECT_EQ(rows([&] {
              explorer->searchPane()->ODCMDATADOC->setDate(Date::fromYmd(2020, 7, 1));
              explorer->REFRESHTEXT();
            }),
            std::pair(150, 0));
  EXPECT_EQ(rows([&] { explorer->BUTTONRESET(); }), std::pair(3000, 0));
  EXPECT_EQ(rows([&] { select("CATEGX"); }), std::pair(3000, 0));
  EXPECT_EQ(listedCodes(), 3000);

  // The word index marked too: the search tells its state, and nothing
  // more, in one box; its rows are the documents it found.
  const QString words =
      folder() + QDir(folder()).entryList({QStringLiteral("document.ia")}, QDir::Files).value(0);
  ASSERT_TRUE(testsupport::writeFile(xbase::damage::markPath(words), QByteArray()));
  const auto searched = rows([&] {
    explorer->searchPane()->ODCMOGGETTO->setText(QStringLiteral("documento"));
    explorer->BUTTONCERCA();
  });
  EXPECT_EQ(searched, std::pair(3000, 1));
  EXPECT_TRUE(sink.boxes.last().text.contains(words)) << sink.boxes.last().text.toStdString();
  ui::setOrderDamageTeller({});
}

// A documents' table whose header counts three records its file lost: the
// explorer opens (where the archive was "non disponibile"), lists every
// document the file holds whole, each once, and tells it once a session,
// naming the table, the index and the cure; an explorer opened again tells
// nothing more.
TEST_F(ExplorerWindowTest, ADocumentsTableCountingRecordsPastItsEndListsItsDocumentsAndTellsOnce) {
  makeArchive(manyDocuments());
  const QString table =
      folder() + QDir(folder()).entryList({QStringLiteral("document.dbf")}, QDir::Files).value(0);
  QByteArray bytes = testsupport::readFile(table);
  const int recordLength = int(std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8);
  bytes.chop(3 * recordLength + 1);
  ASSERT_TRUE(testsupport::writeFile(table, bytes));
  logOn();
  archive::tellOrderDamageFromGrids();
  const auto listedOnce = [&] {
    explorer = std::make_unique<DOCUMENTIEXPLORER>();
    EXPECT_TRUE(explorer->USED());
    explorer->resize(1000, 700);
    ui::NavigatorTableModel* model = explorer->BBROWSER1()->gridModel();
    model->readRows(0, 39);
    (void)explorer->BBROWSER1()->viewport()->grab();
    QCoreApplication::processEvents();
    QSet<QString> codes;
    int rows = 0;
    data::DOCUMENTI& documents = *explorer->documents();
    for (auto status = documents.goTop(); status.ok() && !documents.eof(); status = documents.skip(1), ++rows)
      codes.insert(documents.FIELDGET(u"CODICE").toString());
    EXPECT_EQ(model->rowCount(), 2997);
    return rows == 2997 && codes.size() == 2997 && !codes.contains("0000002998");
  };
  EXPECT_TRUE(listedOnce());
  ASSERT_EQ(sink.boxes.size(), 1);
  const QString told = sink.boxes[0].text;
  EXPECT_TRUE(
      told.startsWith(QStringLiteral("La tabella %1 è danneggiata: la sua intestazione conta 3000 record, "
                                     "ma il file ne contiene 2997 completi.")
                          .arg(table)))
      << told.toStdString();
  EXPECT_TRUE(told.contains(documentsIndex()) && told.contains(QStringLiteral("«Ricostruzione Indici»")))
      << told.toStdString();
  EXPECT_TRUE(listedOnce());
  EXPECT_EQ(sink.boxes.size(), 1);
  ui::setOrderDamageTeller({});
}

// Opened as the menu opens it, in a main window's client area, the explorer
// reads the rows of its first screen (and the subjects they name) while its
// opening holds each index: the paint that follows reads no file, and takes
// no index lock of its own with the change counter read again.
TEST_F(ExplorerWindowTest, TheOpeningReadsTheFirstScreenSoThatItsPaintReadsNoFile) {
  prepare(manyDocuments());
  QMainWindow main;
  main.setCentralWidget(new QMdiArea);
  main.resize(1000, 700);
  main.show();
  std::unique_ptr<DOCUMENTIEXPLORER> opened(archive::openDocumentExplorer(&main));
  ASSERT_TRUE(opened);
  MYSEEKBBROWSER* grid = opened->BBROWSER1();
  ASSERT_GT(grid->gridModel()->rowCount(), 0);
  const xbase::IoCounts before = xbase::io::processCounts();
  (void)grid->viewport()->grab();
  EXPECT_EQ((xbase::io::processCounts() - before).calls(), 0u);
  EXPECT_GT(grid->rowAt(grid->viewport()->height() - 1), 10) << "a screen of rows shown";
  EXPECT_FALSE(grid->gridModel()->index(0, 0).data().toString().isEmpty());
}

// A document's form opened from the list (the permission check, the
// record's lock, its fields, the three category lists, its pages, its
// subject, the access-log row) as a user first meets it, the logon's lookups
// reserved and not read yet, and again: the category tables read in one
// call each, the permission check on the list's own record, not through the
// lookups' documents index, the page rows through the explorer's page table,
// kept open from the first form to the next.
TEST_F(ExplorerWindowTest, TheFormOpenedFromTheListKeepsItsFileCalls) {
  prepare(manyDocuments());
  programState().setCWORKDIR(folder());  // where the form's close leaves its scanner keys
  explorer = std::make_unique<DOCUMENTIEXPLORER>();
  ASSERT_TRUE(explorer->USED());
  explorer->resize(1000, 700);
  explorer->show();
  select("CATEG_AAA");  // its documents are all of category AAAFOR
  (void)explorer->BBROWSER1()->viewport()->grab();
  MYSEEKBBROWSER* grid = explorer->BBROWSER1();
  struct Opening {
    int row;
    std::uint64_t calls, locks;
  };
  for (const Opening& opening : {Opening{0, 37, 8}, Opening{1, 19, 4}}) {
    SCOPED_TRACE(opening.row);
    const QModelIndex code = grid->gridModel()->index(opening.row, grid->GETCOLUMN(QStringLiteral("CODICE")));
    grid->setCurrentIndex(code);
    QCoreApplication::processEvents();
    // A form left open by an earlier test of this process is not this one.
    QSet<QWidget*> earlier;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (dynamic_cast<ARCHEDITWINDOW*>(window)) earlier.insert(window);
    const xbase::IoCounts before = xbase::io::processCounts();
    explorer->BUTTONMOD();
    ARCHEDITWINDOW* form = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<ARCHEDITWINDOW*>(window);
          found && found->isVisible() && !earlier.contains(window))
        form = found;
    ASSERT_NE(form, nullptr);
    (void)form->grab();
    const xbase::IoCounts used = xbase::io::processCounts() - before;
    EXPECT_EQ(form->TXTCODICE->text(), code.data().toString().trimmed());
    EXPECT_EQ(form->YTIPODOC->currentData().toString(), "AAA");
    EXPECT_EQ(form->YTIPODOC1->currentData().toString(), "FOR");
    EXPECT_EQ(form->YTIPODOC1->count(), 2);
    EXPECT_EQ(form->tab1->BBROWSERIMM->model()->rowCount(), 0);
    EXPECT_LE(used.calls(), opening.calls)
        << used.readCalls << " reads, " << used.statCalls << " size queries";
    EXPECT_LE(used.lockCalls, opening.locks);
    form->BUTTONESCI();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    explorer->setEnabled(true);
  }
}

// A document the user has open for a change in a form (opened from another
// explorer of the program) is told as open in that form, at once: no lock
// wait, no "File bloccato da altro utente" in the status bar, and no second
// form. Held by another station it is still another user's; once the form
// has closed, "Modifica" opens it.
TEST_F(ExplorerWindowTest, ADocumentOpenInTheUsersOwnFormIsToldAsSuch) {
  open(archiveRows());
  explorer->show();
  DOCUMENTIEXPLORER second;
  ASSERT_TRUE(second.USED());
  second.show();
  const auto onTheFirstDocument = [](DOCUMENTIEXPLORER& window) {
    window.TREEVIEW()->setCurrentItem(window.TREEVIEW()->item("CATEG_AAA"));
    MYSEEKBBROWSER* grid = window.BBROWSER1();
    const int column = grid->GETCOLUMN(QStringLiteral("CODICE"));
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
      const QModelIndex code = grid->model()->index(row, column);
      if (code.data().toString().trimmed() == u"0000000001") grid->setCurrentIndex(code);
    }
    QCoreApplication::processEvents();
    return window.documents()->FIELDGET(u"CODICE").toString().trimmed() == u"0000000001";
  };
  const auto forms = [] {
    QList<ARCHEDITWINDOW*> open;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* form = dynamic_cast<ARCHEDITWINDOW*>(window); form && form->isVisible()) open << form;
    return open;
  };
  ASSERT_TRUE(forms().isEmpty());
  ASSERT_TRUE(onTheFirstDocument(*explorer));
  ASSERT_TRUE(onTheFirstDocument(second));
  explorer->BUTTONMOD();
  ASSERT_EQ(forms().size(), 1);
  ARCHEDITWINDOW* form = forms().first();

  int pauses = 0;
  setNetLockPause([&pauses] { ++pauses; });
  sink.boxes.clear();
  sink.statusTexts.clear();
  second.BUTTONMOD();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Documento già aperto in modifica in un'altra finestra"));
  EXPECT_EQ(pauses, 0);
  EXPECT_FALSE(sink.statusTexts.join(u'|').contains(QStringLiteral("altro utente")))
      << sink.statusTexts.join(u'|').toStdString();
  EXPECT_EQ(forms().size(), 1);
  EXPECT_TRUE(second.isEnabled());

  form->BUTTONESCI();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(forms().isEmpty());
  {
    auto station = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(station->goTo(second.documents()->recordNumber()).ok());
    ASSERT_TRUE(station->lockRecord().ok());
    sink.boxes.clear();
    second.BUTTONMOD();
    ASSERT_EQ(sink.boxes.size(), 1);
    EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Documento in uso da altro utente"));
    EXPECT_GT(pauses, 0);
  }
  setNetLockPause([] {});
  sink.boxes.clear();
  second.BUTTONMOD();
  EXPECT_TRUE(sink.boxes.isEmpty());
  ASSERT_EQ(forms().size(), 1);
  forms().first()->BUTTONESCI();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main windows open with room for the explorer in their client area:
// the size its panes ask for and the margin it keeps.
TEST_F(ExplorerWindowTest, TheMainWindowsOpenWithRoomForIt) {
  open(archiveRows());
  explorer->show();
  const QSize needed = explorer->sizeHint() + QSize(20, 20);
  EXPECT_LE(needed.width(), ui::kMainClientArea.width());
  EXPECT_LE(needed.height(), ui::kMainClientArea.height());
}

TEST_F(ExplorerWindowTest, LayoutTextsFit) {
  open(archiveRows());
  explorer->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(explorer.get()));
  EXPECT_TRUE(layoutcheck::textsFit(explorer.get(), "Explorer"));
  // A subject code typed into the filter shows from its first letter.
  auto* subject = explorer->findChild<QLineEdit*>("MSOGGETTO");
  subject->setText("WMW001");
  QStyleOptionFrame option;
  option.initFrom(subject);
  const QRect room = subject->style()->subElementRect(QStyle::SE_LineEditContents, &option, subject);
  EXPECT_LE(subject->fontMetrics().horizontalAdvance(subject->text()), room.width() - 4);
  // The bar's header captions, drawn by the bar itself, whole in their box.
  OUTLOOKBAR* bar = explorer->outlookBar();
  for (int i = 0; i < bar->headerCount(); ++i) {
    const OUTLOOKBARHEADER* header = bar->header(i);
    EXPECT_LE(QFontMetricsF(bar->font()).horizontalAdvance(header->CAPTION()), header->AREA().WIDTH() - 4)
        << header->CAPTION().toStdString();
  }
}

// The subjects' index with a damaged root (of its order by code, which the
// grid's subject column seeks in through SOGGETTILK): the names cannot be
// read, and the window says so once a session, naming the index and the
// rebuild, instead of showing blank names alone; the damage is marked for
// the next start.
TEST_F(ExplorerWindowTest, ADamagedSubjectsIndexIsToldOnceASessionAndMarked) {
  prepare(archiveRows());
  const QString index =
      folder() + QDir(folder()).entryList({QStringLiteral("soggetti.cdx")}, QDir::Files).value(0);
  ASSERT_TRUE(testsupport::damageIndexPage(index, testsupport::IndexPage::FirstOrderRoot));

  const auto told = [&] {
    int boxes = 0;
    for (const auto& box : sink.boxes)
      boxes += box.text.startsWith(QStringLiteral("L'indice %1 è danneggiato").arg(index)) &&
               box.text.contains(QStringLiteral("«Ricostruzione Indici»"));
    return boxes;
  };
  for (int opening = 0; opening < 2; ++opening) {
    auto window = std::make_unique<DOCUMENTIEXPLORER>();
    ASSERT_TRUE(window->USED());
    ui::NavigatorTableModel* model = window->BBROWSER1()->gridModel();
    model->readRows(0, model->rowCount() - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(told(), 1);
  }
  EXPECT_TRUE(QFile::exists(index + QStringLiteral(".damaged")));
}

// Damage in the documents' orders that the listing meets: the window says
// so once a session, naming the index and the rebuild, and the listing goes
// on; the damage is marked for the next program that opens the archive,
// whose start-up offers the rebuild naming the file; the rebuild takes the
// mark away and every key is found again.
TEST_F(ExplorerWindowTest, TheExplorerTellsItOnceTheNextOpenerIsOfferedTheRebuildWhichCuresIt) {
  NextOpener next(folder());
  prepare(dueDocuments());
  damageTheDueDateOrder();
  const QString mark = documentsIndex() + QStringLiteral(".damaged");
  archive::tellOrderDamageFromGrids();

  for (int opening = 0; opening < 2; ++opening) {
    auto explorer = std::make_unique<DOCUMENTIEXPLORER>();
    ASSERT_TRUE(explorer->USED());
    RICERCAWINDOW* pane = explorer->searchPane();
    for (QRadioButton* sort : {pane->OCCSCADENZA, pane->OCCPROTOCOLLO, pane->OCCSCADENZA}) {
      sort->click();
      explorer->BBROWSER1()->gridModel()->readRows(0, 59);
      QCoreApplication::processEvents();
      // The listing goes on, the damage told once a session.
      EXPECT_EQ(explorer->BBROWSER1()->gridModel()->rowCount(), 60);
      EXPECT_EQ(damageBoxes(), 1);
    }
  }
  EXPECT_TRUE(QFile::exists(mark));

  const QString question = next.start();
  EXPECT_TRUE(question.contains(
      QStringLiteral("l'indice %1 è danneggiato").arg(QFileInfo(documentsIndex()).fileName())))
      << question.toStdString();
  EXPECT_TRUE(question.endsWith(QStringLiteral("Eseguire ora la Ricostruzione Indici?")));

  CLOSESOGGETTILK();
  CLOSELOOKUPS();
  maintenancetest::RecordingFeedback feedback;
  ASSERT_TRUE(data::CREAINDICICDX(feedback, data::rebuildLists()[2], folder()).ok());
  EXPECT_FALSE(QFile::exists(mark));
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->setOrder(u"SCADENZA").ok());
  const auto archive = dueDocuments();
  for (const Row& row : archive.at("DOCUMENTI")) {
    const Date due = row.at("SCADENZA").toDate();
    EXPECT_TRUE(documents->seek(xbase::Value(due.dtos())).valueOr(false)) << due.dtos().toStdString();
  }
  EXPECT_TRUE(documents->ordersInStep());
  ASSERT_TRUE(OPENLOOKUPS());
  EXPECT_TRUE(archiveIndexesInStep());
  ui::setOrderDamageTeller({});
}

// Another station in a process of its own, forked before this one opens
// the archive: it saves the title of document 0000000001 through the
// document store ('t'), and deletes document 0000000002 under its lock
// ('d'), each when told, with table objects of its own; it answers '+'
// when the work is done.
class OtherStation {
 public:
  static constexpr char kTitle[] = "TITOLO A r1";

  OtherStation()
      : child_([](testsupport::Child& self) {
          messages::RecordingMessageSink quiet;
          const messages::ScopedMessageSink scoped(&quiet);
          if (!OPENLOOKUPS()) return 3;
          for (char work; (work = self.receive()) == 't' || work == 'd';)
            self.send(work == 't' ? retitle() : erase() ? '+' : '-');
          CLOSELOOKUPS();
          return 0;
        }) {}
  ~OtherStation() { child_.send('x'); }

  bool does(char work) {
    child_.send(work);
    return child_.receive() == '+';
  }

 private:
  static std::unique_ptr<data::DOCUMENTI> lockedDocument(const char* code) {
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    for (auto s = documents->goTop(); s.ok() && !documents->eof(); s = documents->skip(1))
      if (documents->FIELDGET(u"CODICE").toString() == QLatin1String(code))
        return documents->lockRecord().ok() ? std::move(documents) : nullptr;
    return nullptr;
  }
  static char retitle() {
    auto documents = lockedDocument("0000000001");
    if (!documents) return '-';
    archive::DocumentValues values = archive::readDocument(*documents);
    values.OGGETTO = QString::fromLatin1(kTitle);
    data::TEMPIMMAGINI pages;
    const bool stored = archive::DocumentStore(*documents, pages, archive::StoreSetup::ofProgram())
                            .MODIFICADOCUMENTO(values)
                            .stored;
    return documents->unlockAll().ok() && stored ? '+' : '-';
  }
  static bool erase() {
    auto documents = lockedDocument("0000000002");
    return documents && documents->delete_().ok() && documents->commit().ok() && documents->unlockAll().ok();
  }

  testsupport::Child child_;
};

// The explorer beside another station: the archive made, the station
// forked, then this station's logon and explorer, shown and active.
class TwoStationsTest : public ExplorerWindowTest {
 protected:
  void SetUp() override {
    ExplorerWindowTest::SetUp();
    makeArchive(archiveRows());
    station.emplace();
    logOn();
    explorer = std::make_unique<DOCUMENTIEXPLORER>();
    ASSERT_TRUE(explorer->USED());
    explorer->show();
    explorer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(explorer.get()));
    grid = explorer->BBROWSER1();
    model = grid->gridModel();
    titleColumn = grid->GETCOLUMN(QStringLiteral("OGGETTO"));
  }
  void TearDown() override {
    explorer.reset();
    station.reset();
    ExplorerWindowTest::TearDown();
  }
  // The title cell of the row of a record, made current with the focus on the grid.
  QModelIndex standOnTitle(std::uint32_t record) {
    const QModelIndex title = model->index(model->rowOf(record), titleColumn);
    grid->setCurrentIndex(title);
    grid->setFocus();
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    return title;
  }
  QStringList shownTitles() {
    QStringList titles;
    for (int row = 0; row < model->rowCount(); ++row)
      titles << model->data(model->index(row, titleColumn)).toString().trimmed();
    return titles;
  }
  QString storedTitle(const char* code) {
    for (const QJsonObject& row : readWithDbfread("Document.dbf"))
      if (row["CODICE"].toString() == QLatin1String(code)) return row["OGGETTO"].toString();
    return {};
  }

  std::optional<OtherStation> station;
  MYSEEKBBROWSER* grid = nullptr;
  ui::NavigatorTableModel* model = nullptr;
  int titleColumn = -1;
};

// The other station saves the title of the row this explorer shows; F2 on
// that title opens the editor on the saved title, read under the edit's
// lock, and what is typed goes on top of it: nothing of the other
// station's save is lost unseen.
TEST_F(TwoStationsTest, AnInPlaceEditStartsFromTheTitleAnotherStationSaved) {
  const QModelIndex title = standOnTitle(1);
  ASSERT_EQ(model->data(title).toString().trimmed(), QStringLiteral("Contratto carta"));
  ASSERT_TRUE(station->does('t'));
  QTest::keyClick(grid, Qt::Key_F2);
  ASSERT_TRUE(grid->INEDIT());
  auto* editor = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->toPlainText().trimmed(), QLatin1String(OtherStation::kTitle));
  QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(editor, " (B)");
  QTest::keyClick(editor, Qt::Key_Tab);
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
  if (grid->INEDIT()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(storedTitle("0000000001"), QStringLiteral("TITOLO A r1 (B)"));
  EXPECT_TRUE(sink.boxes.isEmpty());
}

// The other station changes one row's title and deletes another row while
// the explorer is shown: within its refresh the grid shows the new title
// and no longer the deleted row, and the current row stays current.
TEST_F(TwoStationsTest, TheListingFollowsAnotherStationsChangeAndDelete) {
  const QModelIndex current = standOnTitle(4);
  ASSERT_TRUE(current.isValid());
  ASSERT_TRUE(shownTitles().contains(QStringLiteral("Fattura fornitore")));
  ASSERT_TRUE(station->does('t'));
  ASSERT_TRUE(station->does('d'));
  EXPECT_TRUE(within([&] {
    const QStringList titles = shownTitles();
    return titles.contains(QLatin1String(OtherStation::kTitle)) && !titles.contains("Fattura fornitore");
  })) << shownTitles().join(" | ").toStdString();
  EXPECT_EQ(shownTitles().size(), 3);
  EXPECT_EQ(explorer->documents()->recordNumber(), 4u);
  EXPECT_EQ(model->recordAt(grid->currentIndex().row()), 4u);
  EXPECT_EQ(grid->currentIndex().column(), titleColumn);
}

// F2 on the title of a document the other station deleted meanwhile: no
// editor, the words "Documento cancellato da un'altra postazione", nothing
// written into the deleted record, and the row leaves the listing.
TEST_F(TwoStationsTest, AnInPlaceEditOfADocumentDeletedElsewhereTellsAndWritesNothing) {
  standOnTitle(2);
  ASSERT_TRUE(station->does('d'));
  const QString table = path("Document.dbf");
  const QByteArray deleted = testsupport::readFile(table);
  sink.boxes.clear();
  QTest::keyClick(grid, Qt::Key_F2);
  if (grid->INEDIT()) {
    QTest::keyClicks(QApplication::focusWidget(), " scritto");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    if (grid->INEDIT()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ADD_FAILURE() << "an editor opened on a deleted document";
  }
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(testsupport::readFile(table), deleted);
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes[0].text, QStringLiteral("Documento cancellato da un'altra postazione"));
  EXPECT_TRUE(within([&] { return !shownTitles().contains("Fattura fornitore"); }))
      << shownTitles().join(" | ").toStdString();
  EXPECT_EQ(shownTitles().size(), 3);
}

// The explorer in the main window's area beside a form, and another station
// in a process of its own, forked before this one opens the archive, with
// table objects of its own; told '1' it adds category NEW, renames group
// AAAFOR and deletes group AAACLI, told '2' it deletes subgroup AAAFOREST,
// and answers '+' when the work is done.
class CategoryTreeBesideAnotherStationTest : public ExplorerWindowTest {
 protected:
  void SetUp() override {
    ExplorerWindowTest::SetUp();
    auto rows = archiveRows();
    rows["DBGRUPPI1"].push_back({{"GRUPPO", "AAA"}, {"CODICE", "CLI"}, {"DESCRIZ", "Clienti"}});
    rows["DBGRUPPI1"].push_back({{"GRUPPO", "B"}, {"CODICE", "ANN"}, {"DESCRIZ", "Annuali"}});
    makeArchive(rows);
    station.emplace([](testsupport::Child& self) {
      messages::RecordingMessageSink quiet;
      const messages::ScopedMessageSink scoped(&quiet);
      // A record changed under its lock, as a station's save does.
      const auto change = [](data::TableClass& table, std::uint32_t record,
                             const std::function<xbase::Status()>& what) {
        return table.USED() && table.goTo(record).ok() && table.lockRecord().ok() && what().ok() &&
               table.commit().ok() && table.unlockAll().ok();
      };
      for (char work; (work = self.receive()) == '1' || work == '2';) {
        bool done = false;
        if (work == '1') {
          auto categories = data::TableClass::make<data::DBGRUPPI>();
          auto groups = data::TableClass::make<data::DBGRUPPI1>();
          done = categories->USED() && categories->append().ok() &&
                 categories->FIELDPUT(u"CODICE", QStringLiteral("NEW")).ok() &&
                 categories->FIELDPUT(u"DENOM", QStringLiteral("Nuova")).ok() && categories->commit().ok() &&
                 categories->unlockAll().ok() &&
                 change(*groups, 1,
                        [&] { return groups->FIELDPUT(u"DESCRIZ", QStringLiteral("Fornitori esteri")); }) &&
                 change(*groups, 3, [&] { return groups->delete_(); });
        } else {
          auto subgroups = data::TableClass::make<data::DBGRUPPI2>();
          done = change(*subgroups, 1, [&] { return subgroups->delete_(); });
        }
        self.send(done ? '+' : '-');
      }
      return 0;
    });
    logOn();
    main.setCentralWidget(area);
    explorer = std::make_unique<DOCUMENTIEXPLORER>();
    ASSERT_TRUE(explorer->USED());
    area->addSubWindow(explorer.get());
    form = area->addSubWindow(new QWidget);
    explorer->show();
    form->show();
    main.show();
    area->setActiveSubWindow(explorer.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    tree = explorer->TREEVIEW();
  }
  void TearDown() override {
    if (explorer) area->removeSubWindow(explorer.get());
    if (station) station->send('x');
    station.reset();
    ExplorerWindowTest::TearDown();
  }
  bool stationDoes(char work) {
    station->send(work);
    return station->receive() == '+';
  }
  QStringList openItems() const {
    QStringList open;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->isExpanded()) open << TRVSTANDARD::NAMESYM(*it);
    return open;
  }

  std::optional<testsupport::Child> station;
  QMainWindow main;
  QMdiArea* area = new QMdiArea;
  QMdiSubWindow* form = nullptr;
  TRVSTANDARD* tree = nullptr;
};

// Another station adds a category, renames one group and deletes another
// while this station's explorer shows a subgroup current with its branch
// open. The explorer, disabled under a form meanwhile, looks at nothing;
// activated again, it reads the tree anew at once, the current and open
// items kept. Left as it is, its periodic look then takes the deletion of
// the current subgroup elsewhere: the group above becomes current and is
// listed.
TEST_F(CategoryTreeBesideAnotherStationTest, TheTreeFollowsKeepingItsCurrentAndOpenItems) {
  ASSERT_NE(tree->item("GRUPPO_AAACLI"), nullptr);
  select("SOTTOGR_AAAFOREST");
  tree->item("CATEG_AAA")->setExpanded(true);
  tree->item("GRUPPO_AAAFOR")->setExpanded(true);
  tree->item("CATEG_B  ")->setExpanded(true);  // a branch open away from the current item
  const QStringList open = openItems();
  ASSERT_TRUE(open.contains("CATEG_AAA") && open.contains("GRUPPO_AAAFOR") && open.contains("CATEG_B  "));
  ASSERT_FALSE(open.contains("GRUPPO_AAACLI"));
  ASSERT_EQ(listed(), "3");

  // A form over the explorer, as the document commands open it.
  explorer->setEnabled(false);
  area->setActiveSubWindow(form);
  ASSERT_TRUE(stationDoes('1'));
  QTest::qWait(MYBBROWSER::kFollowIntervalMs + 500);
  EXPECT_NE(tree->item("GRUPPO_AAACLI"), nullptr) << "a disabled explorer looked";
  // The form closes and the user comes back to the explorer.
  explorer->setEnabled(true);
  area->setActiveSubWindow(explorer.get());
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
  EXPECT_EQ(treeNames(), (QStringList{"CATEGX", "CATEG_AAA", "GRUPPO_AAAFOR", "SOTTOGR_AAAFOREST",
                                      "CATEG_B  ", "GRUPPO_B  ANN", "CATEG_NEW"}));
  ASSERT_NE(tree->item("GRUPPO_AAAFOR"), nullptr);
  EXPECT_EQ(tree->item("GRUPPO_AAAFOR")->text(0).toStdString(), "FOR fornitori esteri");
  EXPECT_EQ(tree->currentItem(), tree->item("SOTTOGR_AAAFOREST"));
  EXPECT_EQ(openItems(), open);
  EXPECT_EQ(listed(), "3");

  ASSERT_TRUE(stationDoes('2'));
  EXPECT_TRUE(within([&] { return !tree->item("SOTTOGR_AAAFOREST"); }))
      << treeNames().join(" ").toStdString();
  EXPECT_EQ(tree->currentItem(), tree->item("GRUPPO_AAAFOR"));
  EXPECT_TRUE(openItems().contains("CATEG_AAA") && openItems().contains("CATEG_B  "));
  EXPECT_EQ(listed(), "23");
  EXPECT_TRUE(sink.boxes.isEmpty());
}

// Questions answered Yes, and boxes shown, the first of them once
// `meanwhile` has run: the events run under it as under the program's own
// box.
class SlowYesSink : public messages::RecordingMessageSink {
 public:
  std::function<void()> meanwhile;
  bool askYesNo(const QString& caption, const QString& text) override {
    RecordingMessageSink::askYesNo(caption, text);
    runMeanwhile();
    return true;
  }
  void showBox(messages::BoxKind kind, const QString& caption, const QString& text) override {
    RecordingMessageSink::showBox(kind, caption, text);
    runMeanwhile();
  }

 private:
  void runMeanwhile() {
    if (const auto run = std::exchange(meanwhile, {})) run();
  }
};

// The tree is read anew, following another station, while the question of
// a deletion is up: the Yes deletes the category asked about, and its item
// goes from the tree read anew.
TEST_F(CategoryTreeBesideAnotherStationTest, ADeletionAskedWhileTheTreeIsReadAnewDeletesWhatWasAsked) {
  SlowYesSink slow;
  const messages::ScopedMessageSink scoped(&slow);
  select("GRUPPO_B  ANN");
  slow.meanwhile = [&] {
    ASSERT_TRUE(stationDoes('1'));
    EXPECT_TRUE(within([&] { return tree->item("CATEG_NEW") != nullptr; }));
  };
  explorer->CANCELLA();
  ASSERT_EQ(slow.questions.size(), 1);
  EXPECT_EQ(treeNames(), (QStringList{"CATEGX", "CATEG_AAA", "GRUPPO_AAAFOR", "SOTTOGR_AAAFOREST",
                                      "CATEG_B  ", "CATEG_NEW"}));
  QStringList groups;
  for (const QJsonObject& row : readWithDbfread("grupp1.dbf"))
    if (!row["_deleted"].toBool()) groups << row["GRUPPO"].toString() + row["CODICE"].toString();
  EXPECT_EQ(groups, (QStringList{"AAAFOR", "ZZZORF"}));
  EXPECT_EQ(slow.boxes.size(), 1);
}

// A document dropped on a category, its move refused with a box while the
// tree is read anew: the category dropped on is current afterwards, and
// listed.
TEST_F(CategoryTreeBesideAnotherStationTest, ADropToldWhileTheTreeIsReadAnewSelectsItsTarget) {
  SlowYesSink slow;
  const messages::ScopedMessageSink scoped(&slow);
  programState().setCCURRENTUSER("BIA");  // another user, whose move is refused, and told
  programState().setCPROTECTIONLEVEL("0");
  slow.meanwhile = [&] {
    ASSERT_TRUE(stationDoes('1'));
    EXPECT_TRUE(within([&] { return tree->item("CATEG_NEW") != nullptr; }));
  };
  explorer->DROPRECORDS(tree, tree->item("CATEG_B  "), {1});
  EXPECT_FALSE(slow.boxes.isEmpty());
  EXPECT_NE(tree->item("CATEG_NEW"), nullptr);
  EXPECT_EQ(tree->currentItem(), tree->item("CATEG_B  "));
  EXPECT_EQ(listed(), "4");
}

// The tree read anew while the user looks down a long list, the current
// item far above: the view stays on the items it showed, though a category
// was added above them.
TEST_F(ExplorerWindowTest, TheTreeReadAnewStaysWhereTheUserScrolled) {
  auto rows = archiveRows();
  for (int i = 0; i < 80; ++i)
    rows["DBGRUPPI"].push_back(
        {{"CODICE", QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'))}, {"DENOM", "Categoria"}});
  open(rows);
  explorer->resize(700, 500);
  explorer->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(explorer.get()));
  TRVSTANDARD* tree = explorer->TREEVIEW();
  tree->item("CATEGX")->setExpanded(true);
  select("CATEG_AAA");
  tree->scrollToItem(tree->item("CATEG_C40"), QAbstractItemView::PositionAtTop);
  const auto topName = [tree] { return TRVSTANDARD::NAMESYM(tree->itemAt(0, 0)).toStdString(); };
  ASSERT_EQ(topName(), "CATEG_C40");
  {
    // Another station's category, listed above the items shown.
    auto other = data::TableClass::make<data::DBGRUPPI>();
    ASSERT_TRUE(other->append().ok());
    ASSERT_TRUE(other->FIELDPUT(u"CODICE", QStringLiteral("BZZ")).ok());
    ASSERT_TRUE(other->commit().ok());
    ASSERT_TRUE(other->unlockAll().ok());
  }
  ASSERT_TRUE(within([&] { return tree->item("CATEG_BZZ") != nullptr; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(topName(), "CATEG_C40");
  EXPECT_EQ(tree->currentItem(), tree->item("CATEG_AAA"));
}

}  // namespace
