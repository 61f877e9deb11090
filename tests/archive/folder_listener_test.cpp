// The folder listener over a real archive: with no form open a file goes to
// a stub OrlixDocPDF as one argument and the stub erases it; a file the
// stub leaves stays and is not offered again; other types and symbolic
// links stay untouched; with one form open TIF and PDF become its pages, TIF
// first, and are erased; a file is taken only whole, also from a slow writer
// where no lease tells that it is still writing; the dialog's start, hide and
// close.

#include "pages/folder_listener.h"
#include "archive/document_form.h"
#include "document_fixture.h"
#include "services/orlix_ini.h"
#include "shell/main_window.h"
#include "ui/framework/desktop_windows.h"

#include "platform/watch/folder_files.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/table.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class Caller : public QWidget, public archive::DocumentFormCaller {
 public:
  std::optional<QString> selectedCategoryPrefix() const override { return QString(); }
};

// Records its argument and erases the file it names unless told to keep it.
constexpr char kEraseNamedFile[] =
    "p=\"${1#-}\"; p=\"${p% \\$1*}\"; [ -e \"$(dirname \"$p\")/keep\" ] || rm -f \"$p\"";

// Whole files of each kind the listener takes.
QByteArray wholeContent(const QString& name) {
  const QString suffix = QFileInfo(name).suffix().toLower();
  if (suffix == "pdf") return testsupport::smallPdf(2, 300);
  if (suffix != "jpg" && suffix != "tif") return "contenuto";
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, suffix.toLatin1().constData()));
  return bytes;
}

class FolderListenerTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    makeDocumentArchive({{"CONTATORI", {{{"DOCUMENTO", 41.0}, {"IMMAGINE", 0.0}, {"GRUPPDOC", 0.0}}}}});
    ASSERT_TRUE(watchedDir.isValid());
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
    // Newest first: a new document's number is given back only while it is
    // the last one taken, and a form whose number cannot go back stays open.
    const auto forms = main->ADOCINPUTWINDOW;
    for (auto form = forms.crbegin(); form != forms.crend(); ++form)
      if (auto* window = qobject_cast<ARCHEDITWINDOW*>(form->data())) {
        sink.answers = {true};
        window->ENDWINDOW();
      }
    EXPECT_TRUE(main->ADOCINPUTWINDOW.isEmpty()) << "a form left open outlives its test";
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scoped.reset();
    main.reset();
    DocumentArchiveTest::TearDown();
  }
  QString watched() const { return watchedDir.path(); }
  QString put(const QString& name, const std::optional<QByteArray>& bytes = {}) {
    const QString path = watched() + "/" + name;
    EXPECT_TRUE(testsupport::writeFile(path, bytes.value_or(wholeContent(name))));
    return path;
  }
  QStringList events() const {
    QStringList names;
    for (int i = 0; i < listener->EVENTS->count(); ++i) names << listener->EVENTS->item(i)->text();
    return names;
  }
  QStringList watchedFiles() const { return QDir(watched()).entryList(QDir::Files | QDir::System); }

  QTemporaryDir watchedDir;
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

// A file its content check refuses stays, with a line in the events that
// names it and tells why; it is not offered again until it changes, and
// then it is. A JPG with bytes after its end is handed over.
TEST_F(FolderListenerTest, AFileSetAsideIsToldAndOfferedAgainOnceItChanges) {
  const QByteArray pdf = wholeContent("a.pdf");
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* line;
  } const cases[] = {
      {"picture.pdf", wholeContent("a.jpg"), "picture.pdf - non importato: il contenuto non è un PDF"},
      {"cut.pdf", pdf.left(pdf.size() * 6 / 10), "cut.pdf - non importato: PDF non leggibile"},
      {"empty.pdf", "", "empty.pdf - non importato: file vuoto"},
      {"cut.jpg", wholeContent("a.jpg").left(200), "cut.jpg - non importato: immagine non leggibile"},
  };
  listener->STARTPB();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listener->EVENTS->clear();
    const qsizetype runs = stub->runs().size();
    const QString path = put(c.name, c.bytes);
    listener->ONDIRWATCH();
    listener->ONDIRWATCH();
    EXPECT_EQ(stub->runs().size(), runs);
    EXPECT_EQ(events(), QStringList{QString::fromUtf8(c.line)});
    EXPECT_EQ(testsupport::readFile(path), c.bytes);

    // Written anew in place: the folder's names do not change, the file does.
    QFile rewritten(path);
    ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rewritten.write(wholeContent(c.name));
    rewritten.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(path); }, 5000));
    EXPECT_EQ(stub->runs().size(), runs + 1);
    EXPECT_EQ(events().last(), QFileInfo(path).fileName());
  }

  const QString tail = put("tail.jpg", wholeContent("a.jpg") + QByteArray(3000, 'x'));
  const qsizetype runs = stub->runs().size();
  listener->ONDIRWATCH();
  EXPECT_EQ(stub->runs().size(), runs + 1);
  EXPECT_FALSE(QFile::exists(tail));
}

// The listener runs unseen: an access-log row it cannot write, the log held
// by another station past the lock wait or refused by the file, is a line
// in its events, never a box that would hold the import until someone
// found and clicked it. The file is imported all the same.
TEST_F(FolderListenerTest, ALogRowNotWrittenIsALineInItsEventsNeverABox) {
  const QString log = xbase::files::resolve(folder() + "LOGFILE", ".dbf");
  xbase::Table holder;  // a lock holder of its own, as another station is
  ASSERT_TRUE(holder.open(log).ok());
  ASSERT_TRUE(holder.lockFile().ok());
  listener->STARTPB();
  const QString held = put("held.pdf");
  listener->ONDIRWATCH();
  EXPECT_EQ(stub->runs().size(), 1);
  EXPECT_FALSE(QFile::exists(held));
  EXPECT_EQ(events(), (QStringList{"held.pdf - riga del log non scritta: " + QFileInfo(log).fileName() +
                                       " in uso da un'altra postazione",
                                   "held.pdf"}));
  EXPECT_TRUE(sink.boxes.isEmpty());
  ASSERT_TRUE(holder.unlockAll().ok());

  // The file refuses the row, as a full disc would.
  ASSERT_GT(testsupport::makeReadOnlyUnderItsOpeners(log), 0);
  auto* form = new ARCHEDITWINDOW(main.get(), nullptr, "INSERIMENTO", &caller);
  sink.boxes.clear();  // the form's own row, told in the form the user opened
  listener->EVENTS->clear();
  const QString refused = put("refused.pdf");
  listener->ONDIRWATCH();
  EXPECT_FALSE(QFile::exists(refused));
  EXPECT_FALSE(form->pageList.ISEMPTY());
  ASSERT_EQ(events().size(), 1);
  EXPECT_TRUE(
      events()[0].startsWith("refused.pdf - riga del log non scritta: Errore di scrittura: " + log + ": "))
      << events()[0].toStdString();
  EXPECT_TRUE(sink.boxes.isEmpty());
  EXPECT_TRUE(logTexts().filter("EXT").isEmpty());
}

// The form is a window of its own over the maximized main window. When the
// listener's window closes, the desktop hands the activation back to the
// main window (done here as the desktop would, which offscreen does not):
// the window manager keeps the form above it, as it is told the form
// belongs to the main window (Qt tells it of a dialog only), not leaving it
// behind while the explorer it greys looks frozen. To the user the form is
// still a window of its own, not modal. (tests/tour watches the stacking on
// a real desktop.)
TEST_F(FolderListenerTest, TheFormStaysAboveTheMainWindowWhenTheListenersWindowCloses) {
  main->showMaximized();
  auto* form = new ARCHEDITWINDOW(main.get(), nullptr, "INSERIMENTO", &caller);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  ASSERT_EQ(form->windowHandle()->transientParent(), main->windowHandle());
  EXPECT_EQ(form->windowHandle()->type(), Qt::Dialog);
  EXPECT_TRUE(ui::ownedNormalWindow(form));
  listener->show();
  QApplication::setActiveWindow(listener);
  listener->CANCELBUTTON();  // not watching: it closes
  EXPECT_TRUE(main->ODLISTENER1.isEmpty());
  QApplication::setActiveWindow(main.get());
  EXPECT_EQ(QApplication::activeWindow(), main.get());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowHandle()->transientParent(), main->windowHandle());
  EXPECT_EQ(form->windowModality(), Qt::NonModal);
}

TEST_F(FolderListenerTest, TwoFormsOpenSendTheFileToTheImportProgram) {
  auto* first = new ARCHEDITWINDOW(main.get(), nullptr, "INSERIMENTO", &caller);
  auto* second = new ARCHEDITWINDOW(main.get(), nullptr, "INSERIMENTO", &caller);
  ASSERT_EQ(main->ADOCINPUTWINDOW.size(), 2);
  put("a.pdf");
  listener->STARTPB();
  listener->ONDIRWATCH();
  EXPECT_EQ(stub->runs().size(), 1);
  EXPECT_TRUE(first->pageList.ISEMPTY());
  EXPECT_TRUE(second->pageList.ISEMPTY());
}

TEST_F(FolderListenerTest, OneFormTakesTifThenPdfAsPagesAndTheFilesGo) {
  auto* form = new ARCHEDITWINDOW(main.get(), nullptr, "INSERIMENTO", &caller);
  ASSERT_EQ(main->ADOCINPUTWINDOW.size(), 1);
  const QString tif = put("scan.tif");
  const QString pdf = put("doc.pdf");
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
  const QByteArray whole = wholeContent("doc.pdf");
  const QString pdf = put("doc.pdf", whole.left(whole.size() - 20));
  // A writer that holds the file open and appends its end before closing.
  QProcess writer;
  writer.start("/bin/sh", {"-c", "exec 3>>\"$0\"; echo open; sleep 0.6; printf '%s' \"$1\" >&3", pdf,
                           QString::fromLatin1(whole.right(20))});
  ASSERT_TRUE(writer.waitForStarted());
  ASSERT_TRUE(writer.waitForReadyRead(30000));  // the file open for writing
  listener->STARTPB();
  listener->ONDIRWATCH();
  EXPECT_EQ(writer.state(), QProcess::NotRunning);
  EXPECT_FALSE(QFile::exists(pdf));
  ASSERT_FALSE(form->pageList.ISEMPTY());
}

// Where no lease can be had only a pause tells that a writer is done. A
// writer that pauses for less than the steady time gets its file taken
// whole; one that pauses for longer gets it set aside, never filed, never
// erased.
TEST_F(FolderListenerTest, ASlowWriterWithoutALeaseNeverHasItsFileTakenHalfOrErased) {
  auto* form = new ARCHEDITWINDOW(main.get(), nullptr, "INSERIMENTO", &caller);
  listener->STARTPB();
  listener->setCompletionCheck(watch::CompletionCheck(false, 1000));
  const QByteArray whole = wholeContent("slow.pdf");
  auto slowWriter = [&](QProcess& writer, const QString& path, const char* pause) {
    // Ten bytes, a pause, the rest: the file's size holds during the pause.
    writer.start("/bin/sh",
                 {"-c",
                  QStringLiteral("printf '%s' \"$1\" > \"$0\"; sleep %1; printf '%s' \"$2\" >> \"$0\"")
                      .arg(QString::fromLatin1(pause)),
                  path, QString::fromLatin1(whole.left(10)), QString::fromLatin1(whole.mid(10))});
    ASSERT_TRUE(writer.waitForStarted());
    QTest::qWait(100);
  };

  const QString shortPause = watched() + "/short.pdf";
  QProcess first;
  slowWriter(first, shortPause, "0.7");
  listener->ONDIRWATCH();
  EXPECT_TRUE(first.state() == QProcess::NotRunning || first.waitForFinished(5000));
  EXPECT_FALSE(QFile::exists(shortPause));
  EXPECT_EQ(form->ODBTEMPIMMAGINI.recCount().valueOr(0), 1u);

  const QString longPause = watched() + "/long.pdf";
  QProcess second;
  slowWriter(second, longPause, "1.8");
  listener->ONDIRWATCH();
  EXPECT_TRUE(listener->FILENAME.setAsideFiles().contains(longPause));
  EXPECT_EQ(events(), QStringList{"long.pdf - non importato: PDF non leggibile"});
  EXPECT_EQ(form->ODBTEMPIMMAGINI.recCount().valueOr(0), 1u);  // nothing of it filed
  EXPECT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(5000));
  EXPECT_EQ(testsupport::readFile(longPause), whole);
  // Changed since it was set aside, it is offered again, and now it is whole.
  listener->ONDIRWATCH();
  EXPECT_FALSE(QFile::exists(longPause));
  EXPECT_EQ(form->ODBTEMPIMMAGINI.recCount().valueOr(0), 2u);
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
