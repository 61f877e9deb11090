#pragma once

// An archive for the window tests of src/archive: every table of the
// archive made from its description with the given rows and indexed, the
// runtime's folder pointing at it, a main window that records status texts
// and boxes, a message sink that records questions and answers them from a
// queue, and lock retries that do not wait.

#include "archive_core/page_save.h"
#include "data/index_rebuild.h"
#include "data/maintenance_fixture.h"
#include "data/tableclass.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/checkpoint.h"
#include "services/netlock.h"
#include "services/program_state.h"
#include "support/test_support.h"
#include "ui/framework/main_window_services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QJsonObject>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string_view>

namespace archivetest {

using maintenancetest::Row;

// A page save of `code` whose pages become `pages`, its saver killed once
// its journal stood, no row written (another station's save cut short).
// True when it was.
inline bool pageSaveCutShortAtItsJournal(const QString& code, const std::vector<archive::PageRow>& pages,
                                         const QString& imageFolder) {
  const pid_t saver = ::fork();
  if (saver == 0) {
    xbase::setWriteCheckpoint([](const char* step) {
      if (std::string_view(step) == "page journal") ::raise(SIGKILL);
    });
    auto rows = data::TableClass::make<data::IMMAGINI>();
    (void)archive::savePageRows(*rows, code, archive::pageRowsOf(*rows, code).valueOr({}), pages, imageFolder);
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(saver, &status, 0) == saver && WIFSIGNALED(status);
}

class RecordingMainWindow : public ui::MainWindowServices {
 public:
  RecordingMainWindow() { ui::setMainWindowServices(this); }
  ~RecordingMainWindow() override { ui::setMainWindowServices(nullptr); }
  bool hasStatusBar() const override { return true; }
  void STATUSMESSAGE(const QString& text, int) override {
    status.append(text);
    ++statusShown;
  }
  quint64 statusMessageCount() const override { return statusShown; }
  quint64 statusShown = 0;
  bool MAKEMODAL(QWidget* window, bool modal) override { return modalList.MAKEMODAL(window, modal); }
  bool AMIMODAL(const QWidget* window) const override { return modalList.AMIMODAL(window); }
  int warningBox(const QString& text, const QString& caption) override {
    boxes.append(caption + QLatin1Char('|') + text);
    return 1;
  }
  QString lastStatus() const { return status.isEmpty() ? QString() : status.last(); }

  QStringList status;
  QStringList boxes;
  ui::ModalWindowList modalList;
};

class ArchiveTest : public maintenancetest::ArchiveFolder {
 protected:
  // The archive's tables with these rows (class name → rows), all indexed.
  void makeArchive(const std::map<QString, std::vector<Row>>& rows) {
    for (const auto& table : data::tableDescriptions()) {
      const auto found = rows.find(QString::fromLatin1(table.className));
      makeClassTable(table.className, found == rows.end() ? std::vector<Row>{} : found->second);
    }
    maintenancetest::RecordingFeedback feedback;
    for (const auto& list : data::rebuildLists())
      ASSERT_TRUE(data::CREAINDICICDX(feedback, list, folder()).ok());
    programState().setCDBFDIRECTORY(folder());
  }
  void SetUp() override {
    ArchiveFolder::SetUp();
    setNetLockPause([] {});
    // The program's folder, where the windows keep their settings
    // (ORLIX.INI): one of the test's own, never the folder it runs in.
    programState().setCWORKDIR(programFolder_.path() + QLatin1Char('/'));
  }
  void TearDown() override {
    testsupport::runDeferredDeletes();
    setNetLockPause({});
    programState().setCWORKDIR(QString());
    ArchiveFolder::TearDown();
  }

  // Another workstation holds the table's file; during the first lock wait
  // it appends a row with `field` := `code` and lets go.
  void appendWhileWaiting(data::TableClass& other, const char* field, const QString& code) {
    ASSERT_TRUE(other.lockFile().ok());
    setNetLockPause([&other, field, code] {
      if (!other.isFileLocked()) return;
      ASSERT_TRUE(other.append().ok());
      ASSERT_TRUE(other.FIELDPUT(QString::fromLatin1(field), code).ok());
      ASSERT_TRUE(other.commit().ok());
      ASSERT_TRUE(other.unlockAll().ok());
    });
  }

  // Every record of a table file as dbfread reads it: its fields (text
  // without trailing blanks) and "_deleted".
  QList<QJsonObject> readWithDbfread(const QString& fileName) {
    const auto result = testsupport::runPython(QStringLiteral(R"(
import sys, json
from dbfread import DBF
t = DBF(sys.argv[1], encoding='cp850', ignorecase=True)
rows = []
for deleted, records in ((False, t), (True, t.deleted)):
    for r in records:
        row = {k: (v.rstrip() if isinstance(v, str) else v) for k, v in r.items()}
        row['_deleted'] = deleted
        rows.append(row)
print(json.dumps(rows, default=str))
)"),
                                               {path(fileName)});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QList<QJsonObject> rows;
    for (const auto& row : QJsonDocument::fromJson(result.out.toUtf8()).array()) rows.append(row.toObject());
    return rows;
  }

  QTemporaryDir programFolder_;
  RecordingMainWindow main;
  messages::RecordingMessageSink sink;
  messages::ScopedMessageSink sinkScope{&sink};
};

}  // namespace archivetest
