#pragma once

// An archive of its own for each users test: the users, links, groups,
// mail and log tables (with their orders) in a fresh data folder, a
// recording message sink, no pause between lock tries, and a logon.

#include "data/table_fixture.h"
#include "platform/messages/message_sink.h"
#include "services/netlock.h"
#include "services/program_state.h"
#include "support/test_support.h"

#include <QFile>

namespace userstest {

class UsersTest : public datatest::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    for (const char* name : {"DBUTENTI", "DBUTENTIGR", "DBGRUPPIUTENTI", "DBPOSTAINTERNA", "DBLOGFILE"})
      createIndexedTable(name);
    setNetLockPause([] {});
    programState().setCCURRENTUSER(QStringLiteral("SUP"));
  }
  void TearDown() override {
    programState().setCCURRENTUSER(QString());
    setNetLockPause({});
    DataFolderTest::TearDown();
  }

  void createIndexedTable(const char* className) {
    createTable(className);
    data::InitArgs exclusive;
    exclusive.shared = false;
    auto table = data::TableClass::create(QString::fromLatin1(className), exclusive);
    ASSERT_TRUE(table && table->USED()) << className;
    ASSERT_TRUE(table->createOrders().ok()) << className;
    ASSERT_TRUE(table->close().ok());
  }

  // Appends a row to a table of the class; the values by field name.
  static void addRow(const char* className, const QList<QPair<QString, xbase::Value>>& values,
                     bool deleted = false) {
    auto table = data::TableClass::create(QString::fromLatin1(className));
    ASSERT_TRUE(table && table->USED());
    ASSERT_TRUE(table->append().ok());
    for (const auto& [field, value] : values)
      ASSERT_TRUE(table->fieldPut(field, value).ok()) << field.toStdString();
    if (deleted) {
      ASSERT_TRUE(table->delete_().ok());
    }
    ASSERT_TRUE(table->commit().ok());
    ASSERT_TRUE(table->close().ok());
  }
  static void addUser(const QString& code, const QString& name) {
    addRow("DBUTENTI", {{"CODICE", xbase::Value(code)}, {"UTENTE", xbase::Value(name)}});
  }
  static void addLink(const QString& user, const QString& group) {
    addRow("DBUTENTIGR", {{"UTENTE", xbase::Value(user)}, {"GRUPPO", xbase::Value(group)}});
  }
  static void addGroup(const QString& code, const QString& description) {
    addRow("DBGRUPPIUTENTI", {{"CODICE", xbase::Value(code)}, {"DESCRIZ", xbase::Value(description)}});
  }

  QByteArray fileBytes(const QString& name) const { return testsupport::readFile(folder() + name); }

  // The live rows of a table as dbfread reads them: each row's values joined by "|".
  QStringList dbfreadRows(const QString& name, const QStringList& fields) const {
    const auto result = testsupport::runPython(
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp850')\n"
        "for r in t:\n"
        "    print('|'.join(str(r[f]).rstrip() for f in sys.argv[2].split(',')))\n",
        {folder() + name, fields.join(',')});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return result.out.split('\n', Qt::SkipEmptyParts);
  }

  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink scopedSink{&sink};
};

}  // namespace userstest
