// Every save of the users side against a write that fails: a lock held by
// another station, the file made read-only under the program that has it
// open, a disc that takes no more bytes. Each save claims nothing, the
// caller's box names the file (a lock asks to retry), the tables still read
// with dbfread, their orders stay in step and no row stands half written.

#include "data/dbutenti.h"
#include "platform/xbase/data_server.h"
#include "services/shell_messages.h"
#include "ui/controls/picture_sle.h"
#include "users/group_save.h"
#include "users/send_mail.h"
#include "users/users_window.h"
#include "windows_fixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabBar>

#include <functional>
#include <optional>

namespace {

enum class Fault { LockHeldElsewhere, ReadOnlyAfterOpen, FileSizeLimit };

struct SavePath {
  const char* name;
  const char* file;        // the table the save writes first
  const char* tableClass;  // its class, for the orders
  QStringList fields;      // the columns compared before and after
  // Opens what the save needs, then (after the fault is set) saves;
  // answers whether the caller claimed the save done.
  std::function<std::function<bool()>(struct SaveFaultsTest&)> prepare;
};

struct SaveFaultsTest : userstest::WindowsTest {
  using WindowsTest::main;
  using WindowsTest::sink;

  void SetUp() override {
    WindowsTest::SetUp();
    createIndexedTable("DBGRSOGG");
    createIndexedTable("DBGRCATEG");
    addUser("SUP", "Amministratore");
    addUser("VER", "Verdi");
    addGroup("G1", "Contabilita");
    addLink("VER", "G1");
  }
  static void type(PICTURESLE* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  DWUTENTI* usersWindow() {
    auto* window = DWUTENTI::open(&main);
    if (window) show(window);
    return window;
  }
  std::unique_ptr<data::DBGRUPPIUTENTI> groups;
  std::unique_ptr<data::DBGRSOGG> groupSubjects;
  std::unique_ptr<data::DBGRCATEG> groupCategories;
  std::unique_ptr<data::DBUTENTIGR> members;
  std::optional<users::GroupWriter> groupWriter;
};

// The save through the users window: true when the window took it as done.
bool saveUser(DWUTENTI* window) {
  QTest::mouseClick(window->button("SALVA"), Qt::LeftButton);
  return !window->button("SALVA")->isEnabled();
}

std::function<bool()> groupSave(SaveFaultsTest& test, const QString& mode, const users::GroupCopy& copy) {
  test.groups = data::TableClass::make<data::DBGRUPPIUTENTI>();
  test.groups->setConcurrencyControl(xbase::ConcurrencyControl::None);
  test.groupSubjects = data::TableClass::make<data::DBGRSOGG>();
  test.groupCategories = data::TableClass::make<data::DBGRCATEG>();
  test.members = data::TableClass::make<data::DBUTENTIGR>();
  EXPECT_TRUE(test.members->setOrder(2).ok());
  EXPECT_TRUE(test.groups->seek(xbase::Value("G1 ")).value());
  test.groupWriter.emplace(
      users::GroupTables{*test.groups, *test.groupSubjects, *test.groupCategories, *test.members},
      QStringLiteral("SUP"));
  return [&test, mode, copy] {
    const users::GroupWrite written = test.groupWriter->write(mode, copy);
    // What the window shows for it.
    if (written == users::GroupWrite::NotWritten)
      users::tellGivenUp(test.groupWriter->failure().text(), test.groupWriter->abandonNew(), *test.groups);
    else if (written == users::GroupWrite::Busy)
      (void)AFYNBOX(QStringLiteral("Database in uso, Riprovo?"), QStringLiteral("Attenzione!"));
    return written == users::GroupWrite::Written;
  };
}

const SavePath kPaths[] = {
    {"a user changed",
     "UTENTI.dbf",
     "DBUTENTI",
     {"CODICE", "UTENTE"},
     [](SaveFaultsTest& test) -> std::function<bool()> {
       DWUTENTI* window = test.usersWindow();
       EXPECT_TRUE(window->ODBSERVER().seek(xbase::Value("VER")).value());
       window->page1()->BBROWSER1()->showServerRecord();
       QTabBar* bar = window->ODCV4TABCONTROL()->tabBar();
       QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
       SaveFaultsTest::type(window->page2()->UTENTE(), "Verdi Anna");
       return [window] { return saveUser(window); };
     }},
    {"a new user",
     "UTENTI.dbf",
     "DBUTENTI",
     {"CODICE", "UTENTE"},
     [](SaveFaultsTest& test) -> std::function<bool()> {
       DWUTENTI* window = test.usersWindow();
       QTest::mouseClick(window->button("CREA"), Qt::LeftButton);
       SaveFaultsTest::type(window->page2()->CODICE(), "NEW");
       SaveFaultsTest::type(window->page2()->UTENTE(), "Nuovo");
       SaveFaultsTest::type(window->page2()->PASSWORD(), "pw");
       return [window] { return saveUser(window); };
     }},
    {"a group changed",
     "GRUTENTI.dbf",
     "DBGRUPPIUTENTI",
     {"CODICE", "DESCRIZ"},
     [](SaveFaultsTest& test) {
       return groupSave(test, QStringLiteral("EDIT"),
                        {"G1", "Amministrazione", true, false, {}, {}, {"VER"}});
     }},
    {"a new group",
     "GRUTENTI.dbf",
     "DBGRUPPIUTENTI",
     {"CODICE", "DESCRIZ"},
     [](SaveFaultsTest& test) {
       return groupSave(test, QStringLiteral("NEW"), {"G2", "Legale", false, false, {}, {}, {}});
     }},
    {"a mail sent",
     "POSTA.dbf",
     "DBPOSTAINTERNA",
     {"UTENTE", "MITTENTE", "DOCUMENTO"},
     [](SaveFaultsTest& test) -> std::function<bool()> {
       auto dialog = std::make_shared<DWPOSTAINVIO>(&test.main, "0000000007");
       dialog->MUTENTE()->setCurrentIndex(dialog->MUTENTE()->findText("Verdi"));
       return [dialog] {
         dialog->INVIA();
         return dialog->result() == QDialog::Accepted;
       };
     }},
};

TEST_F(SaveFaultsTest, AFailedWriteClaimsNothingNamesTheFileAndLeavesTheTablesWhole) {
  programState().setCCURRENTUSER("SUP");
  for (const Fault fault : {Fault::LockHeldElsewhere, Fault::ReadOnlyAfterOpen, Fault::FileSizeLimit}) {
    for (const SavePath& path : kPaths) {
      SCOPED_TRACE(std::string(path.name) + " / fault " + std::to_string(static_cast<int>(fault)));
      sink.boxes.clear();
      sink.questions.clear();
      sink.answers = {false};  // no retry
      const QStringList before = dbfreadRows(path.file, path.fields);
      const QByteArray logBefore = fileBytes("LOGFILE.dbf");
      const QString file = folder() + path.file;
      const std::function<bool()> save = path.prepare(*this);
      auto other = data::TableClass::create(QString::fromLatin1(path.tableClass));
      ASSERT_TRUE(other && other->USED());
      if (fault == Fault::LockHeldElsewhere) {
        ASSERT_TRUE(other->lockFile().ok());
      }
      if (fault == Fault::ReadOnlyAfterOpen) {
        ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(file), 0);
      }
      bool claimed = false;
      {
        std::optional<testsupport::FileSizeLimit> limit;
        if (fault == Fault::FileSizeLimit) limit.emplace(0);
        claimed = save();
      }
      EXPECT_FALSE(claimed);
      // A lock not had asks to retry (a descriptor made read-only takes no
      // write lock either); a refused write is a box naming the file.
      ASSERT_FALSE(sink.boxes.isEmpty());
      if (sink.questions.isEmpty() || fault == Fault::FileSizeLimit) {
        EXPECT_TRUE(sink.boxes.last().text.contains(file)) << sink.boxes.last().text.toStdString();
      }
      ASSERT_TRUE(other->unlockAll().ok());
      // Closed before the check, so that nothing held is written afterwards.
      testsupport::runDeferredDeletes();
      for (QMdiSubWindow* window : area->subWindowList()) delete window;
      groupWriter.reset();
      groups.reset();
      groupSubjects.reset();
      groupCategories.reset();
      members.reset();
      other.reset();
      EXPECT_EQ(dbfreadRows(path.file, path.fields), before);
      EXPECT_EQ(fileBytes("LOGFILE.dbf"), logBefore);
      auto fresh = data::TableClass::create(QString::fromLatin1(path.tableClass));
      ASSERT_TRUE(fresh && fresh->USED());
      EXPECT_TRUE(fresh->indexesInStep());
    }
  }
}

}  // namespace
