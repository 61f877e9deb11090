// The form's mail buttons with a stub xdg-email alone on PATH: nothing to
// send gives the warning and no mail; a PDF page goes plain; the selected
// page and the whole document (skipping a page whose file is gone) go in
// "Document.ZIP"; the attached file goes as entered or as the archive's copy.

#include "archive/document_form.h"
#include "document_fixture.h"
#include "services/file_encryption.h"
#include "services/mapi_mail.h"
#include "services/program_state.h"
#include "services/working_copies.h"

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Caller : public QWidget, public archive::DocumentFormCaller {
 public:
  std::optional<QString> selectedCategoryPrefix() const override { return QString(); }
};

class DocumentMailTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    makeDocumentArchive({{"CONTATORI", {{{"DOCUMENTO", 41.0}, {"IMMAGINE", 0.0}, {"GRUPPDOC", 0.0}}}}});
    MAPIEXIT_();
    form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  }
  void TearDown() override {
    sink.answers = {true};
    form->ENDWINDOW();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MAPIEXIT_();
    DocumentArchiveTest::TearDown();
  }
  QString zipPath() const { return folder() + "tmp/Document.ZIP"; }
  // The entries of the "Document.ZIP" the last mail handed over (the mail
  // program's own copy: the working folder's went with the mail).
  QStringList zipEntries() const {
    const QString out = folder() + "unzipped";
    QDir(out).removeRecursively();
    const QString zip = attachedPaths().value(0);
    EXPECT_EQ(QFileInfo(zip).fileName(), "Document.ZIP");
    EXPECT_EQ(testsupport::runCommand("/usr/bin/unzip", {"-q", zip, "-d", out}).exitCode, 0);
    return QDir(out).entryList(QDir::Files);
  }
  // The files handed to the mail program by the last run, with their folders.
  QStringList attachedPaths() const {
    const QStringList run = stub.runs().value(stub.runs().size() - 1);
    QStringList files;
    for (int i = 0; i + 1 < run.size(); ++i)
      if (run[i] == "--attach") files << run[i + 1];
    return files;
  }
  // The names of the files handed to the mail program by the last run.
  QStringList attached() const {
    QStringList names;
    for (const QString& file : attachedPaths()) names << QFileInfo(file).fileName();
    return names;
  }
  QString page(int index) const {
    (void)form->ODBTEMPIMMAGINI.goTo(index);
    return form->pageList.NOMEFILE().trimmed();
  }

  Caller caller;
  QPointer<ARCHEDITWINDOW> form;
  QTemporaryDir bin, cacheFolder;
  testsupport::StubProgram stub{bin.path(), QStringLiteral("xdg-email")};
  testsupport::ScopedEnvironment path{"PATH", bin.path().toLocal8Bit()};
  testsupport::ScopedEnvironment cache{"XDG_CACHE_HOME", cacheFolder.path().toLocal8Bit()};
};

TEST_F(DocumentMailTest, NothingToSendWarnsWithoutZipOrMail) {
  EXPECT_TRUE(form->tab1->EMAIL1_->isEnabled());
  form->tab1->EMAIL1();
  EXPECT_EQ(boxes(), QStringList{"ATTENZIONE!|File non trovato"});
  // "Originale" whose file has moved warns though the archive's copy exists.
  const QString original = source("offerta.doc", "testo");
  form->CATTACHEDFILEPATHNAME = original;
  form->CATTACHEDFILEPATHNAMENET = folder() + "file/00000042.doc";
  ASSERT_TRUE(ENCRYPTFILE(original, form->CATTACHEDFILEPATHNAMENET, archivetest::kDocumentPassword));
  ASSERT_TRUE(QFile::remove(original));
  sink.boxes.clear();
  form->tab2->EMAIL();
  EXPECT_EQ(boxes(), QStringList{"ATTENZIONE!|File non trovato"});
  EXPECT_TRUE(stub.runs().isEmpty());
  EXPECT_FALSE(QFile::exists(zipPath()));

  // "Copia in OrlixDoc": the archive's copy, decrypted and zipped.
  form->tab2->BACKUPFILE->setChecked(true);
  form->tab2->EMAIL();
  ASSERT_EQ(stub.runs().size(), 1);
  EXPECT_EQ(attached(), QStringList{"Document.ZIP"});
  EXPECT_EQ(zipEntries(), QStringList{"00000042.doc"});
  const QStringList run = stub.runs().first();
  EXPECT_EQ(run.mid(0, 5), (QStringList{"--utf8", "--subject", "Documento OrlixDoc", "--body", "OrlixDoc"}));
}

TEST_F(DocumentMailTest, PagesGoZippedAndAPdfPagePlain) {
  for (const char* name : {"uno.jpg", "due.jpg", "tre.jpg"})
    ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source(name, QByteArray(name).repeated(500))).ok());
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("quattro.pdf", "%PDF-1.4 quattro")).ok());
  const QString first = page(1), second = page(2), third = page(3), pdf = page(4);

  // A PDF page goes as itself whatever the choice, without "Document.ZIP".
  form->tab1->ALLPAGES->setChecked(true);
  form->tab1->EMAIL1();
  ASSERT_EQ(stub.runs().size(), 1);
  EXPECT_EQ(attached(), QStringList{pdf});
  EXPECT_FALSE(QFile::exists(zipPath()));

  // The whole document, the second page's file gone: the others zipped.
  page(1);
  ASSERT_TRUE(QFile::remove(folder() + "imm/" + second));
  form->tab1->EMAIL1();
  ASSERT_EQ(stub.runs().size(), 2);
  EXPECT_EQ(attached(), QStringList{"Document.ZIP"});
  EXPECT_EQ(zipEntries(), (QStringList{first, third, pdf}));

  // The selected page, decrypted afresh over whatever lay under its name.
  form->tab1->ONEPAGE->setChecked(true);
  page(3);
  ASSERT_TRUE(testsupport::writeFile(folder() + "tmp/" + third, "stale"));
  form->tab1->EMAIL1();
  EXPECT_EQ(zipEntries(), QStringList{third});
  EXPECT_EQ(testsupport::readFile(folder() + "unzipped/" + third), QByteArray("tre.jpg").repeated(500));

  // A refusing mail program: the box, and its copies go at once.
  const QList<QByteArray> plain = {QByteArray("uno.jpg").repeated(500), QByteArray("tre.jpg").repeated(500),
                                   "%PDF-1.4 quattro"};
  const QString store = cacheFolder.path() + "/OrlixDoc/mail";
  const QStringList mailsBefore = QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  stub.setExitCode(4);
  sink.boxes.clear();
  form->tab1->EMAIL1();
  EXPECT_EQ(boxes(), QStringList{"Email|Email non inviata!"});
  EXPECT_EQ(QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot), mailsBefore);

  // The mails handed over keep their copies for the mail program while the
  // program runs; once it ends no plain copy of a page stays anywhere.
  EXPECT_FALSE(testsupport::filesContaining(cacheFolder.path(), plain).isEmpty());
  removeWorkingCopyFolder(programState().CTMPDIRECTORY());
  EXPECT_EQ(testsupport::filesContaining(cacheFolder.path(), plain), QStringList());
  EXPECT_TRUE(QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
  for (const char* sub : {"tmp", "imm", "file"})
    EXPECT_EQ(testsupport::filesContaining(folder() + sub, plain), QStringList()) << sub;
}

// The plain copies and the "Document.ZIP" a mail makes in the working folder
// go once the mail is handed over or given up, not at the session's end:
// the mail program has a copy of its own. The attached file sent as
// entered is the user's and stays.
TEST_F(DocumentMailTest, AMailsPlainCopiesGoOnceItIsSentOrGivenUp) {
  const QString entered = source("offerta.doc", "testo");
  form->CATTACHEDFILEPATHNAME = entered;
  form->CATTACHEDFILEPATHNAMENET = folder() + "file/00000042.doc";
  ASSERT_TRUE(ENCRYPTFILE(entered, form->CATTACHEDFILEPATHNAMENET, archivetest::kDocumentPassword));
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("quattro.pdf", "%PDF-1.4 quattro")).ok());
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("uno.jpg", QByteArray("uno").repeated(500))).ok());
  const QString pdf = page(1);
  // What the mails make there (the image page's copy may be the page view's).
  const auto mailsCopies = [&] {
    QStringList left = QDir(folder() + "tmp").entryList(QDir::Files);
    return left.filter(QRegularExpression("^(Document\\.ZIP|00000042\\.doc|" + QRegularExpression::escape(pdf) + ")$"));
  };

  struct Case {
    const char* what;
    QRadioButton* choice;
    int row;  // the page row mailed from the page tab; 0: the attached-file tab
    int exitCode;
    QStringList attached;
  };
  const Case cases[] = {
      {"the attached file's archive copy", form->tab2->BACKUPFILE, 0, 0, {"Document.ZIP"}},
      {"the attached file as entered", form->tab2->LOCALFILE, 0, 0, {"Document.ZIP"}},
      {"a PDF page", form->tab1->ONEPAGE, 1, 0, {pdf}},
      {"the whole document", form->tab1->ALLPAGES, 2, 0, {"Document.ZIP"}},
      {"the whole document, refused", form->tab1->ALLPAGES, 2, 4, {"Document.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qsizetype runs = stub.runs().size();
    stub.setExitCode(c.exitCode);
    c.choice->setChecked(true);
    if (c.row) {
      page(c.row);
      form->tab1->EMAIL1();
    } else {
      form->tab2->EMAIL();
    }
    ASSERT_EQ(stub.runs().size(), runs + 1);
    EXPECT_EQ(attached(), c.attached);
    EXPECT_EQ(mailsCopies(), QStringList());
  }
  EXPECT_EQ(testsupport::readFile(entered), QByteArray("testo"));
}

}  // namespace
