#pragma once

// An archive for the document-form tests: the tables with the given rows,
// the image, file, working and source folders, the program state of a
// logged-on user, the lookup work areas open and the word index built.

#include "archive_fixture.h"
#include "data/contatori.h"
#include "data/documenti.h"
#include "services/lookups.h"

#include <QDir>

namespace archivetest {

inline constexpr char kDocumentPassword[] = "Archivio-42";

class DocumentArchiveTest : public ArchiveTest {
 protected:
  void makeDocumentArchive(const std::map<QString, std::vector<Row>>& rows) {
    makeArchive(rows);
    for (const char* sub : {"imm", "file", "tmp", "src"}) ASSERT_TRUE(QDir(folder()).mkpath(sub));
    ProgramState& state = programState();
    state.setCTIFDIRECTORY(folder() + "imm/");
    state.setCFILEDIRECTORY(folder() + "file/");
    state.setCTMPDIRECTORY(folder() + "tmp/");
    state.setCWORKDIR(folder());
    state.setCARCHIVEPASSWORD(kDocumentPassword);
    state.setCCURRENTUSER("ROS");
    state.setCPROTECTIONLEVEL("3");
    ASSERT_TRUE(OPENLOOKUPS());
    // The word index file, which a new archive gets with its tables.
    auto index = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(index->S_BUILD());
  }
  void TearDown() override {
    testsupport::runDeferredDeletes();
    CLOSELOOKUPS();
    programState().reset();
    ArchiveTest::TearDown();
  }

  static qint64 counter(const char* field = "DOCUMENTO") {
    auto counters = data::TableClass::make<data::CONTATORI>();
    return static_cast<qint64>(counters->FIELDGET(QString::fromLatin1(field)).toNumber());
  }
  // A file of the source folder with these bytes.
  QString source(const QString& name, const QByteArray& bytes) {
    const QString file = folder() + "src/" + name;
    EXPECT_TRUE(testsupport::writeFile(file, bytes));
    return file;
  }
  // The boxes shown so far as "caption|text".
  QStringList boxes() const {
    QStringList shown;
    for (const auto& box : sink.boxes) shown << box.caption + "|" + box.text;
    return shown;
  }
  // The access log as "code text".
  QStringList logTexts() {
    QStringList texts;
    for (const auto& row : readWithDbfread("LOGFILE.dbf"))
      texts << row["NDOC"].toString() + " " + row["TESTO"].toString();
    return texts;
  }
};

}  // namespace archivetest
