// The folder listener over a real archive: with no form open a file goes to
// a stub OrlixDocPDF as one argument and the stub erases it; a file the
// stub leaves stays and is not offered again; other types and symbolic
// links stay untouched; with one form open TIF and PDF become its pages, TIF
// first, and are erased; the dialog's start, hide and close.

#include "pages/folder_listener.h"
#include "archive/document_form.h"
#include "document_fixture.h"
#include "shell/main_window.h"
#include "shell/services/orlix_ini.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Caller : public QWidget, public archive::DocumentFormCaller {
 public:
  std::optional<QString> selectedCategoryPrefix() const override { return QString(); }
};

// Records its argument and erases the file it names unless told to keep it.
constexpr char kEraseNamedFile[] =
    "p=\"${1#-}\"; p=\"${p% \\$1*}\"; [ -e \"$(dirname \"$p\")/keep\" ] || rm -f \"$p\"";

class FolderListenerTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    makeDocumentArchive({{"CONTATORI", {{{"DOCUMENTO", 41.0}, {"IMMAGINE", 0.0}, {"GRUPPDOC", 0.0}}}}});
    ASSERT_TRUE(QDir(folder()).mkpath("watch"));
    main = std::make_unique<MAINWINDOW>(QStringLiteral("OrlixDoc"));
    scoped = std::make_unique<messages::ScopedMessageSink>(&sink);
    stub =
        std::make_unique<testsupport::StubProgram>(folder(), QStringLiteral("OrlixDocPDF"), kEraseNamedFile);
    listener = new ODLISTENER(main.get());
    main->ADDCHILDWINDOW(listener);
    listener->PATHTOWATCH->setText(watched());
  }
  void TearDown() override {
    if (listener) listener->close();
    delete listener;
    for (const auto& form : main->ADOCINPUTWINDOW)
      if (auto* window = qobject_cast<ARCHEDITWINDOW*>(form.data())) {
        sink.answers = {true};
        window->ENDWINDOW();
      }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scoped.reset();
    main.reset();
    DocumentArchiveTest::TearDown();
  }
  QString watched() const { return folder() + "watch"; }
  QString put(const QString& name, const QByteArray& bytes = "contenuto") {
    const QString path = watched() + "/" + name;
    EXPECT_TRUE(testsupport::writeFile(path, bytes));
    return path;
  }
  QStringList events() const {
    QStringList names;
    for (int i = 0; i < listener->EVENTS->count(); ++i) names << listener->EVENTS->item(i)->text();
    return names;
  }
  QStringList watchedFiles() const { return QDir(watched()).entryList(QDir::Files | QDir::System); }

  std::unique_ptr<MAINWINDOW> main;
  std::unique_ptr<messages::ScopedMessageSink> scoped;
  std::unique_ptr<testsupport::StubProgram> stub;
  QPointer<ODLISTENER> listener;
  Caller caller;
};

TEST_F(FolderListenerTest, WithoutAFormFilesGoWholeToTheImportProgram) {
  put("a.JPG");
  put("nota.DOC");
  ASSERT_TRUE(QFile::link(put("other.txt"), watched() + "/link.pdf"));
  listener->STARTPB();
  ASSERT_TRUE(listener->isWatching());
  listener->ONDIRWATCH();
  ASSERT_EQ(stub->runs().size(), 1);
  EXPECT_EQ(stub->runs()[0], QStringList{"-" + watched() + "/a.JPG $1ROS"});
  EXPECT_EQ(events(), QStringList{"a.JPG"});
  EXPECT_EQ(watchedFiles(), (QStringList{"link.pdf", "nota.DOC", "other.txt"}));
  EXPECT_TRUE(logTexts().contains("EXT a.JPG")) << logTexts().join(",").toStdString();

  // A name with blanks, "-", "$" and ";" arrives as one argument.
  const QString odd = put("- a $HOME; b.pdf");
  listener->ONDIRWATCH();
  ASSERT_EQ(stub->runs().size(), 2);
  EXPECT_EQ(stub->runs()[1], QStringList{"-" + odd + " $1ROS"});
  EXPECT_FALSE(QFile::exists(odd));

  // A file the program leaves stays and is not offered again.
  put("keep");
  stub->setExitCode(3);
  const QString kept = put("b.tif");
  listener->ONDIRWATCH();
  listener->ONDIRWATCH();
  EXPECT_EQ(stub->runs().size(), 3);
  EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(FolderListenerTest, TwoFormsOpenSendTheFileToTheImportProgram) {
  auto* first = new ARCHEDITWINDOW(main.get(), nullptr, "INSERIMENTO", &caller);
  auto* second = new ARCHEDITWINDOW(main.get(), nullptr, "INSERIMENTO", &caller);
  ASSERT_EQ(main->ADOCINPUTWINDOW.size(), 2);
  put("a.pdf", "%PDF-1.4");
  listener->STARTPB();
  listener->ONDIRWATCH();
  EXPECT_EQ(stub->runs().size(), 1);
  EXPECT_TRUE(first->pageList.ISEMPTY());
  EXPECT_TRUE(second->pageList.ISEMPTY());
}

TEST_F(FolderListenerTest, OneFormTakesTifThenPdfAsPagesAndTheFilesGo) {
  auto* form = new ARCHEDITWINDOW(main.get(), nullptr, "INSERIMENTO", &caller);
  ASSERT_EQ(main->ADOCINPUTWINDOW.size(), 1);
  const QString tif = put("scan.tif", QByteArray("II*\0", 4) + QByteArray(300, 'x'));
  const QString pdf = put("doc.pdf", "%PDF-1.4 " + QByteArray(300, 'y'));
  listener->STARTPB();
  listener->ONDIRWATCH();
  EXPECT_TRUE(stub->runs().isEmpty());
  EXPECT_EQ(watchedFiles(), QStringList());
  QStringList pages;
  for (auto status = form->ODBTEMPIMMAGINI.goTop(); status.ok() && !form->ODBTEMPIMMAGINI.eof();
       status = form->ODBTEMPIMMAGINI.skip(1))
    pages << QFileInfo(form->pageList.NOMEFILE().trimmed()).suffix().toLower();
  EXPECT_EQ(pages, (QStringList{"tif", "pdf"}));
  const QStringList log = logTexts();
  EXPECT_TRUE(log.contains("EXT " + tif.left(30))) << log.join(",").toStdString();
  EXPECT_TRUE(log.contains("EXT " + pdf.left(30)));
}

TEST_F(FolderListenerTest, AFileStillBeingWrittenIsTakenOnlyAfterItCloses) {
  auto* form = new ARCHEDITWINDOW(main.get(), nullptr, "INSERIMENTO", &caller);
  const QString pdf = put("doc.pdf", "%PDF-1.4 " + QByteArray(300, 'y'));
  // A writer that holds the file open and appends its end before closing.
  QProcess writer;
  writer.start("/bin/sh", {"-c", "exec 3>>\"$0\"; sleep 0.6; printf '%%EOF' >&3", pdf});
  ASSERT_TRUE(writer.waitForStarted());
  QTest::qWait(150);
  listener->STARTPB();
  listener->ONDIRWATCH();
  EXPECT_EQ(writer.state(), QProcess::NotRunning);
  EXPECT_FALSE(QFile::exists(pdf));
  ASSERT_FALSE(form->pageList.ISEMPTY());
}

TEST_F(FolderListenerTest, DialogStartsOnlyOnAFolderHidesWhileWatchingAndSavesOnClose) {
  listener->PATHTOWATCH->setText(folder() + "missing");
  listener->STARTPB();
  EXPECT_FALSE(listener->isWatching());
  ASSERT_FALSE(sink.boxes.isEmpty());
  EXPECT_EQ(sink.boxes[0].caption, folder() + "missing");
  EXPECT_EQ(sink.boxes[0].text, "File non trovato");

  listener->PATHTOWATCH->setText(watched());
  listener->STARTPB();
  EXPECT_TRUE(listener->isWatching());
  EXPECT_FALSE(listener->PATHTOWATCH->isEnabled());
  listener->show();
  listener->CANCELBUTTON();
  EXPECT_FALSE(listener->isVisible());
  EXPECT_TRUE(listener->isWatching());
  EXPECT_EQ(main->ODLISTENER1.size(), 1);

  listener->STOPPB();
  listener->LISTENER->setChecked(true);
  listener->CANCELBUTTON();
  EXPECT_TRUE(main->ODLISTENER1.isEmpty());
  const QString ini = orlixini::path(folder());
  EXPECT_EQ(orlixini::read(orlixini::PathToWatch, ini), watched());
  EXPECT_EQ(orlixini::read(orlixini::Listener, ini), "SI");

  // The next start watches unseen.
  STARTLISTENER(main.get());
  ASSERT_EQ(main->ODLISTENER1.size(), 1);
  auto* started = qobject_cast<ODLISTENER*>(main->ODLISTENER1.first().data());
  ASSERT_NE(started, nullptr);
  EXPECT_TRUE(started->isWatching());
  EXPECT_FALSE(started->isVisible());
  EXPECT_EQ(started->PATHTOWATCH->text(), watched());
  started->close();
}

}  // namespace
