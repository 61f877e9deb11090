#pragma once
// An archive for OrlixDocPDF's tests: the tables indexed, a word index,
// counters at 0 with an administrator password, one subject, one user, a
// few categories, the image folder "imm/", a source folder "in/" and lock
// retries that do not wait.
#include "archive/archive_fixture.h"
#include "data/contatori.h"
#include "data/documenti.h"
#include "pages/pages_fixture.h"
#include "services/lookup_functions.h"
#include "services/lookups.h"
#include "services/program_state.h"

#include <QDir>

#include <sys/resource.h>

#include <csignal>

namespace pdfimporttest {

inline constexpr char kPassword[] = "Archivio42";

// While it lives, this process cannot make a file longer than `bytes`: a
// write past it fails as on a full disk (EFBIG, the signal ignored).
class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, handler_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit previous_{};
  void (*handler_)(int);
};

class PdfImportTest : public archivetest::ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // The record text names the subject through SOGGETTILK, as at start-up.
    data::setDefaultSubjectLookup([](const QString& code) { return LOOKUPSOGGETTI(code); });
    for (const char* sub : {"imm", "in"}) ASSERT_TRUE(QDir(folder()).mkpath(sub));
    freshArchive();
  }
  // The archive as new: counters at 0, one subject, one user, no document.
  void freshArchive() {
    CLOSESOGGETTILK();
    makeArchive({
        {"CONTATORI", {{{"DOCUMENTO", 0.0}, {"IMMAGINE", 0.0}, {"GRUPPDOC", 0.0}}}},
        {"DBSOGGETTI", {{{"SUBCODIC", "CLI001"}, {"DESCRIZ_SU", "Rossi Mario"}}}},
        {"DBUTENTI", {{{"CODICE", "ABC"}, {"UTENTE", "Bianchi"}}}},
        {"DBGRUPPI",
         {{{"CODICE", "CCC"}, {"DENOM", "banca"}},
          {{"CODICE", "AAA"}, {"DENOM", "Zeta"}},
          {{"CODICE", "BBB"}, {"DENOM", "alfa"}}}},
        {"DBGRUPPI1",
         {{{"GRUPPO", "BBB"}, {"CODICE", "FOR"}, {"DESCRIZ", "fornitori"}},
          {{"GRUPPO", "BBB"}, {"CODICE", "CLI"}, {"DESCRIZ", "Clienti"}}}},
        {"DBGRUPPI2", {{{"GRUPPO", "BBB"}, {"GRUPPO1", "FOR"}, {"CODICE", "EST"}, {"DESCRIZ", "Esteri"}}}},
    });
    setAdministratorPassword(kPassword);
    ASSERT_TRUE(OPENSOGGETTILK());
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(documents->S_BUILD());
  }
  void TearDown() override {
    testsupport::runDeferredDeletes();
    CLOSESOGGETTILK();
    programState().reset();
    ArchiveTest::TearDown();
  }
  static void setAdministratorPassword(const QString& password) {
    auto counters = data::TableClass::make<data::CONTATORI>();
    ASSERT_TRUE(counters->lockRecord(1).ok());
    ASSERT_TRUE(
        data::writeArchivePassword(*counters, u"PASSADMIN", password, programState().archivePasswordKey())
            .ok());
    ASSERT_TRUE(counters->commit().ok());
    ASSERT_TRUE(counters->unlockAll().ok());
  }
  static qint64 counter(const char* field) {
    auto counters = data::TableClass::make<data::CONTATORI>();
    return static_cast<qint64>(counters->FIELDGET(QString::fromLatin1(field)).toNumber());
  }
  QString source(const QString& name, const QByteArray& bytes) {
    const QString file = folder() + "in/" + name;
    EXPECT_TRUE(testsupport::writeFile(file, bytes));
    return file;
  }
  QString imageFolder() const { return folder() + "imm/"; }
  QStringList pageFiles() const { return QDir(imageFolder()).entryList(QDir::Files); }
  qsizetype rowCount(const QString& fileName) { return readWithDbfread(fileName).size(); }
  // The index rebuild as its menu command runs it, answered yes: the
  // subjects' lookup closed and opened again, the word index made anew.
  std::optional<data::RebuildResult> rebuildIndexes() {
    sink.answers = {true};
    maintenancetest::RecordingFeedback feedback;
    data::IndexRebuildSteps steps;
    steps.lookups.closeSubjects = [] { CLOSESOGGETTILK(); };
    steps.lookups.openSubjects = [] { (void)OPENSOGGETTILK(); };
    steps.rebuildFullText = data::rebuildWordIndex;
    return data::rebuildArchiveIndexes(folder(), feedback, steps);
  }
};

}  // namespace pdfimporttest
