// OrlixDocViewer over a disc written by the disc-image writer from a small
// archive, made read-only: start-up, browsing, the card, the page window,
// printing and the attached files, and a check after every test that no
// file of the disc changed (content, name, time).

#include "../pages/disc_archive_fixture.h"

#include "archive_core/document_commands.h"
#include "archive/tell.h"
#include "data/documenti.h"
#include "pages/disc_image.h"
#include "pages/page_printing.h"
#include "pages/print_documents.h"
#include "pages/zoom_window.h"
#include "platform/crypto/archive_file_cipher.h"
#include "platform/messages/message_sink.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/settings.h"
#include "services/lookups.h"
#include "shell/startup.h"
#include "support/layout_check.h"
#include "support/pseudo_language.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/right_sle.h"
#include "ui/framework/edit_window_document.h"
#include "ui/framework/seek_browse_grid.h"
#include "viewer/document_card.h"
#include "viewer/viewer_explorer.h"
#include "viewer/viewer_main_window.h"
#include "viewer/viewer_startup.h"

#include <QApplication>

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLockFile>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>

namespace {

// Every file under a folder with its content hash, size and modification time.
QStringList snapshot(const QString& folder) {
  QStringList lines;
  // Hidden entries are listed too, so a dot file left on the disc would show. The iterator gives
  // what lies below the folder, not the folder itself.
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    // Stays empty for a folder, whose line still carries its modification time. Where the file
    // system updates that time, even a file created and deleted again inside a subfolder leaves a
    // trace.
    QByteArray hash;
    if (info.isFile()) {
      QFile file(info.filePath());
      if (file.open(QIODevice::ReadOnly))
        hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }
    lines << info.filePath() + u' ' + QString::fromLatin1(hash) + u' ' + QString::number(info.size()) + u' ' +
                 QString::number(info.lastModified().toMSecsSinceEpoch());
  }
  // QDirIterator promises no order, and two snapshots are compared as lists, so the lines must be
  // sorted.
  lines.sort();
  return lines;
}

// Takes the write permission from a whole tree or gives it back. Read and execute bits are left
// alone, so folders can still be entered.
void setWritable(const QString& folder, bool writable) {
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  // The paths are gathered before a mode is changed, so the walk does not run over a tree that is
  // changing. The top folder is added by hand, as the iterator leaves it out.
  QStringList paths{folder};
  while (it.hasNext()) paths << it.next();
  for (const QString& path : paths) {
    QFile::Permissions mode = QFile::permissions(path);
    const QFile::Permissions write =
        QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;
    // Removing clears the write bit for everyone; restoring sets it for the owner alone. A folder
    // with mode 0775 becomes 0555 and then 0755.
    QFile::setPermissions(path, writable ? mode | QFile::WriteOwner | QFile::WriteUser : mode & ~write);
  }
}

QImage picture(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Sets one field in each record with the given code, not just in the first. The stored code is
// trimmed because the table pads it with blanks. A code that does not occur changes nothing.
void putField(xbase::Table& table, const char* code, const char* field, const xbase::Value& value) {
  for (auto status = table.goTop(); status.ok() && !table.eof(); status = table.skip(1)) {
    if (table.fieldGet(u"CODICE").valueOr(xbase::Value()).toString().trimmed() == QLatin1String(code)) {
      ASSERT_TRUE(table.fieldPut(QString::fromLatin1(field), value).ok());
      ASSERT_TRUE(table.commit().ok());
    }
  }
}

// The open window of a class, wherever its owner put it.
template <typename Window>
Window* openWindow() {
  // A window that was closed but still waits for its deferred delete is hidden and so is passed
  // over. Null means that no window of the class is showing, and callers must check for it.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* window = qobject_cast<Window*>(widget); window && !window->isHidden()) return window;
  return nullptr;
}

// Lists the codes in the order and under the filter the server has at that moment, so one call
// checks both. It moves the server and leaves it at the top.
QStringList codes(data::DOCUMENTI& documents) {
  QStringList found;
  for (auto status = documents.goTop(); status.ok() && !documents.eof(); status = documents.skip(1))
    found << documents.FIELDGET(QStringLiteral("CODICE")).toString().trimmed();
  (void)documents.goTop();
  return found;
}

// A test's life: makeDisc prepares the archive, writes the disc and records its state in `before`;
// start() opens the viewer on it; TearDown closes the viewer and compares the disc with `before`.
// Tests therefore need no check of their own that nothing was written. The viewer's settings and
// hooks are shared by the whole process, so TearDown also puts those back.
class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override { makeDisc(true); }

  // The single-instance guard lives in the temporary folder: one of its own,
  // so test processes running side by side do not meet there.
  ViewerTest() : lockFolder(qgetenv("TMPDIR")) { qputenv("TMPDIR", privateTemp.path().toLocal8Bit()); }
  // The members are destroyed after this body, so TMPDIR points away from the private folder
  // before that folder is removed.
  ~ViewerTest() override { qputenv("TMPDIR", lockFolder); }
  QTemporaryDir privateTemp;
  // Holds the former TMPDIR, read in the initialiser list before the constructor's body replaces
  // it.
  QByteArray lockFolder;

  // The order matters: the tables are filled and closed, the disc is written from them, real
  // pictures replace the placeholder pages, the write permission is taken away, and last the
  // snapshot is taken.
  void makeDisc(bool readOnly) {
    {
      // The archive's documents get categories, dates, a subject and a web address.
      xbase::Table documents;
      // Opened for exclusive use. The tables are local to this block, so they are closed before
      // the disc writer reads the files.
      ASSERT_TRUE(documents.open(archive.data() + QStringLiteral("Document.dbf"), {.shared = false}).ok());
      // The category code grows by three digits per level: 001 is the category, 001002 a group in
      // it, 001002003 a subgroup. A1 thus sits one level deeper than A3, which the browsing test
      // relies on.
      putField(documents, "A1", "TIPODOC", xbase::Value(QStringLiteral("001002003")));
      putField(documents, "A3", "TIPODOC", xbase::Value(QStringLiteral("001002")));
      putField(documents, "A3", "SOGGETTO", xbase::Value(QStringLiteral("S1")));
      // A1 expires after A3, so a list sorted by expiry ends with A3, A1, the reverse of their
      // code order.
      putField(documents, "A1", "SCADENZA", xbase::Value(xbase::Date::fromYmd(2030, 1, 1)));
      putField(documents, "A3", "SCADENZA", xbase::Value(xbase::Date::fromYmd(2029, 1, 1)));
      putField(documents, "A1", "DATADOC", xbase::Value(xbase::Date::fromYmd(2020, 1, 1)));
      putField(documents, "A3", "DATADOC", xbase::Value(xbase::Date::fromYmd(2019, 1, 1)));
      // One address has its scheme, a query and an accented letter, and A5's below has no scheme,
      // so the card's web button meets both forms.
      putField(documents, "A3", "WEBURL",
               xbase::Value(QStringLiteral("https://esempio.it/doc?id=3&q=città")));
      putField(documents, "A5", "WEBURL", xbase::Value(QStringLiteral("www.esempio.it/pagina")));
      // A3's only page is a PDF.
      xbase::Table pages;
      ASSERT_TRUE(pages.open(archive.data() + QStringLiteral("immagini.dbf"), {.shared = false}).ok());
      ASSERT_TRUE(pages.append().ok());
      ASSERT_TRUE(pages.fieldPut(u"CODICE", xbase::Value(QStringLiteral("A3"))).ok());
      ASSERT_TRUE(pages.fieldPut(u"NOMEFILE", xbase::Value(QStringLiteral("00000006.pdf"))).ok());
      // The page number is a text field, not a number.
      ASSERT_TRUE(pages.fieldPut(u"NUMPAGINA", xbase::Value(QStringLiteral("1"))).ok());
      ASSERT_TRUE(pages.commit().ok());
      const QString plain = archive.base() + QStringLiteral("page.pdf");
      ASSERT_TRUE(testsupport::writeFile(plain, "%PDF-1.4 page"));
      // The images folder gets the page in enciphered form, made with the archive's password; the
      // plain file stays outside it, in the base folder.
      ASSERT_TRUE(crypto::cipherArchiveFile(crypto::CipherDirection::Encrypt, plain,
                                            archive.images() + QStringLiteral("00000006.pdf"),
                                            QString::fromLatin1(disctest::kPassword))
                      .ok);
      xbase::Table subjects;
      ASSERT_TRUE(subjects.open(archive.data() + QStringLiteral("Soggetti.dbf"), {.shared = false}).ok());
      // Set on the record where the table stands once opened. The subject picker starts with its
      // CLIENTE choice checked and is expected to offer this subject.
      ASSERT_TRUE(subjects.fieldPut(u"CLIENTE", xbase::Value(true)).ok());
      ASSERT_TRUE(subjects.commit().ok());
    }
    // The writer's target folder must exist beforehand; the CDROOT folder that disc() names lies
    // in it.
    QDir().mkpath(archive.base() + QStringLiteral("export"));
    {
      // The archive's one damaged page is told, and the copy goes on.
      messages::RecordingMessageSink told;
      // This sink lives for the block only, so the writer's box does not enter the fixture's
      // `sink`, where tests count boxes.
      const messages::ScopedMessageSink telling(&told);
      ASSERT_EQ(writeDiscImage(disc(), DiscImageSources::fromProgramState()), DiscImageOutcome::Written);
      ASSERT_EQ(told.boxes.size(), 1);
      EXPECT_TRUE(told.boxes[0].text.contains(QStringLiteral("00000005.jpg")));
    }
    // Real pictures for the pages the fixture gives as bytes.
    ASSERT_TRUE(picture(60, 40, Qt::red).save(disc() + QStringLiteral("OrlixData/IMM/00000001.jpg")));
    ASSERT_TRUE(picture(40, 60, Qt::blue).save(disc() + QStringLiteral("OrlixData/IMM/00000003.tif")));
    // Writing the disc used the program state and default folder of the archive. Both are cleared
    // so that the viewer has to find its paths from the disc itself.
    programState().reset();
    xbase::settings().defaultFolder.clear();
    if (readOnly) setWritable(disc(), false);
    // Taken last, once the pictures and permissions are in place: this is the state the disc must
    // still have at the end.
    before = snapshot(disc());
  }

  void TearDown() override {
    // The windows a test closed go as the event loop would take them, before
    // their owner: a page window left to a later test's loop would reach the
    // card's page list after the card had gone with the main window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The recording sink is taken off before the viewer goes, and the viewer goes before the
    // lookups it uses are closed.
    scoped.reset();
    run.reset();
    closeLookups();
    // Compared after the windows and lookups have closed, so a write made on closing is noticed
    // too.
    EXPECT_EQ(snapshot(disc()), before) << "the disc changed";
    xbase::settings().readOnlyFiles = false;
    // Without the write permission the temporary folders could not be deleted.
    setWritable(disc(), true);
    // The openers set in start() capture this fixture, so they must be gone before it is
    // destroyed. The other lookups are cleared with them.
    DOCUMENT::setOpener({});
    DOCUMENT::setIconLookup({});
    DOCUMENT::setAssociationLookup({});
    archive::setDesktopOpener({});
  }

  static void closeLookups() { CLOSESOGGETTILK(); }

  QString disc() const { return archive.base() + QStringLiteral("export/CDROOT/"); }

  // The returned window belongs to `run` and lives until TearDown. The sink and the desktop hooks
  // are set after the viewer has started, so `sink` holds no box from the start-up itself.
  viewer::MAINWINDOW& start() {
    run = std::make_unique<viewer::ViewerRun>(viewer::startViewer(disc(), 0));
    EXPECT_TRUE(run->window);
    // Boxes are recorded, files and addresses handed to a recording desktop.
    scoped = std::make_unique<messages::ScopedMessageSink>(&sink);
    DOCUMENT::setOpener([this](const QUrl& url) {
      // Files are recorded as local paths and web addresses, in the hook further down, as full
      // URLs. Both go into `opened`, so its order is the order of the calls.
      opened << url.toLocalFile();
      return true;
    });
    DOCUMENT::setIconLookup([](const QString&) { return QIcon(); });
    // Answering with a name for each type says that a program exists for it, so no test gets the
    // "no application" box unless it sets its own lookup.
    DOCUMENT::setAssociationLookup([](const QString&) { return QStringLiteral("viewer"); });
    archive::setDesktopOpener([this](const QUrl& url) {
      opened << url.toString();
      return true;
    });
    return *run->window;
  }

  // start() must have run, as the explorer opens inside its main window.
  viewer::DOCUMENTIEXPLORER& explorer() {
    auto* window = viewer::openDocumentExplorer(&*run->window);
    EXPECT_NE(window, nullptr);
    return *window;
  }

  // Leaves the server on the document found. It walks the rows instead of seeking, so it works in
  // whatever order is set, but a document hidden by the present filter counts as missing and fails
  // the test.
  static void goToCode(data::DOCUMENTI& documents, const QString& code) {
    for (auto status = documents.goTop(); status.ok() && !documents.eof(); status = documents.skip(1))
      if (documents.FIELDGET(QStringLiteral("CODICE")).toString().trimmed() == code) return;
    ADD_FAILURE() << "no document " << code.toStdString();
  }

  // BUTTONMOD opens the card for the row on which the explorer's server stands, so the server is
  // moved first. The result is null if no card came up.
  viewer::ARCHEDITWINDOW* openCard(viewer::DOCUMENTIEXPLORER& window, const QString& code) {
    goToCode(*window.documents(), code);
    window.BUTTONMOD();
    return openWindow<viewer::ARCHEDITWINDOW>();
  }

  disctest::DiscArchive archive;
  QStringList before;
  std::unique_ptr<viewer::ViewerRun> run;
  messages::RecordingMessageSink sink;
  std::unique_ptr<messages::ScopedMessageSink> scoped;
  QStringList opened;
};

TEST_F(ViewerTest, StartsReadOnlyItalianAndOnlyOnce) {
  // A running main program (another caption) does not hold the viewer back.
  const auto mainProgram = ISALREADYRUNNING(QStringLiteral("Archiviazione Documenti ( Rel. Versione 3.1 )"));
  // Held until the end of the test, so the viewer starts while the other program's guard exists.
  ASSERT_TRUE(mainProgram);
  viewer::MAINWINDOW& window = start();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Archiviazione Ottica Documenti ( Rel. Versione 1.5 )"));
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(xbase::settings().readOnlyFiles);
  // The disc's ORLIX.INI carries DateFormat=AMERICAN.
  EXPECT_EQ(xbase::settings().dateFormat, xbase::DateFormat::American);
  // Derived from the disc's own folder, since makeDisc cleared the program state before the start.
  EXPECT_EQ(programState().CTIFDIRECTORY(), disc() + QStringLiteral("OrlixData/IMM/"));
  EXPECT_EQ(viewer::enteredFilesFolder(), disc() + QStringLiteral("OrlixData/FILE1/"));
  // A second viewer quits without a window.
  EXPECT_FALSE(viewer::startViewer(disc(), 0).window);
}

TEST(ViewerMissingDataTest, AFolderWithoutTheArchiveReportsTheTableAndOpensNoExplorer) {
  QTemporaryDir dir, temp;
  qputenv("TMPDIR", temp.path().toLocal8Bit());
  messages::RecordingMessageSink sink;
  {
    // The inner block ends the run before the folder is looked at, so files made while closing
    // would count too.
    viewer::ViewerRun run = viewer::startViewer(dir.path(), 0);
    ASSERT_TRUE(run.window);
    messages::ScopedMessageSink scoped(&sink);
    // The main window opens even without an archive; it is the explorer that is refused, with a
    // message.
    EXPECT_EQ(viewer::openDocumentExplorer(run.window.get()), nullptr);
  }
  EXPECT_FALSE(sink.boxes.isEmpty());
  // Hidden entries included, the folder must still be empty: the failed opening may leave no
  // table, index or lock file behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
  // No fixture cleans up here, so the test puts back the process-wide settings that the viewer
  // changed.
  xbase::settings().readOnlyFiles = false;
  programState().reset();
}

TEST(ViewerStartupTest, DateFormatAndFoldersInAnyCase) {
  QTemporaryDir dir;
  const QString program = dir.path() + u'/';
  // Spelled in capitals, unlike the OrlixData of a written disc. The image path expected below
  // keeps this spelling, as it must on a file system that tells the cases apart.
  QDir().mkpath(program + QStringLiteral("ORLIXDATA/IMM"));
  const struct {
    const char* ini;  // nullptr: no ORLIX.INI
    xbase::DateFormat expected;
  } cases[] = {{"[VARIE]\r\nDateFormat=AMERICAN\r\n", xbase::DateFormat::American},
               {"[VARIE]\r\nDateFormat=BRITISH\r\n", xbase::DateFormat::British},
               {nullptr, xbase::DateFormat::British}};
  for (const auto& c : cases) {
    // Each case starts without the file, so the last one does not read the settings of the case
    // before it.
    QFile::remove(program + QStringLiteral("ORLIX.INI"));
    if (c.ini) {
      ASSERT_TRUE(testsupport::writeFile(program + QStringLiteral("ORLIX.INI"), c.ini));
    }
    viewer::prepareViewer(program);
    // The message picks a text for the case with no file, because its pointer is null and must not
    // be streamed.
    EXPECT_EQ(xbase::settings().dateFormat, c.expected) << (c.ini ? c.ini : "none");
    EXPECT_EQ(programState().CTIFDIRECTORY(), program + QStringLiteral("ORLIXDATA/IMM/"));
    EXPECT_EQ(viewer::viewerCaption(),
              QStringLiteral("Archiviazione Ottica Documenti ( Rel. Versione 1.5 )"));
  }
  // The last case ran without an ORLIX.INI, and preparing the viewer must not have created one.
  EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("ORLIX.INI")));
  xbase::settings().readOnlyFiles = false;
  programState().reset();
}

TEST_F(ViewerTest, BrowsesByExactCategorySortAndWords) {
  start();
  viewer::DOCUMENTIEXPLORER& window = explorer();
  data::DOCUMENTI& documents = *window.documents();
  EXPECT_EQ(codes(documents).size(), 7);
  TRVSTANDARD* tree = window.TREEVIEW();
  const struct {
    const char* node;
    QStringList expected;
  } nodes[] = {{"CATEG_001", {}}, {"GRUPPO_001002", {"A3"}}, {"SOTTOGR_001002003", {"A1"}}};
  // Each node shows the documents with exactly its code. CATEG_001 is empty although A1 and A3
  // both begin with 001, and the group 001002 shows A3 but not A1, whose code is 001002003.
  for (const auto& n : nodes) {
    tree->setCurrentItem(tree->item(QString::fromLatin1(n.node)));
    EXPECT_EQ(codes(documents), n.expected) << n.node;
  }
  // The root by expiry: the label says so and the order follows.
  tree->setCurrentItem(tree->item(QStringLiteral("CATEGX")));
  window.searchPane()->OCCSCADENZA->click();
  EXPECT_EQ(window.searchPane()->ODCTXTRICERCA->text(), QStringLiteral("Scadenza"));
  // Just the last two rows are compared, the ones that makeDisc gave an expiry: A3 in 2029, then
  // A1 in 2030.
  EXPECT_EQ(codes(documents).mid(codes(documents).size() - 2), (QStringList{"A3", "A1"}));
  // Words.
  window.searchPane()->ODCMOGGETTO->setText(QStringLiteral("alpha"));
  window.BUTTONCERCA();
  EXPECT_EQ(codes(documents), QStringList{"A1"});
  // Reading only: no in-place edit, no drag, no tree menu.
  EXPECT_FALSE(window.CELLEDIT(ui::GridOwner::CellEdit::Begin, QStringLiteral("OGGETTO")));
  EXPECT_FALSE(window.BBROWSER1()->dragEnabled());
  EXPECT_EQ(window.TREEVIEW()->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_EQ(window.gridMenu()->actions().size(), 6);
}

TEST_F(ViewerTest, SubjectPickerFillsAndFilters) {
  start();
  viewer::DOCUMENTIEXPLORER& window = explorer();
  window.searchPane()->RICERCASOGGETTO();
  auto* picker = openWindow<viewer::DWSOGGETTI>();
  ASSERT_NE(picker, nullptr);
  // The picker blocks the explorer while it is open, and the choice gives the explorer back.
  EXPECT_FALSE(window.isEnabled());
  EXPECT_TRUE(picker->OCCCLIENTE->isChecked());
  EXPECT_FALSE(picker->OCCSALVA->isVisible());
  picker->SCELTA();
  // Lets the picker finish closing before the explorer is looked at.
  QApplication::processEvents();
  EXPECT_TRUE(window.isEnabled());
  EXPECT_EQ(window.searchPane()->ODCMSOGGETTO->text().trimmed(), QStringLiteral("S1"));
  EXPECT_EQ(window.searchPane()->ODCDESCRIZIONE->text(), QStringLiteral("Rossi"));
  // The choice also filters the list at once, with no click on the search button: A3 is the
  // document that makeDisc gave the subject S1.
  EXPECT_EQ(codes(*window.documents()), QStringList{"A3"});
}

TEST_F(ViewerTest, CardShowsTheDocumentReadOnlyWithItsPages) {
  start();
  viewer::DOCUMENTIEXPLORER& window = explorer();
  viewer::ARCHEDITWINDOW* card = openCard(window, QStringLiteral("A1"));
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(window.isEnabled());
  EXPECT_EQ(card->windowTitle(), QStringLiteral("Documento"));
  EXPECT_EQ(card->TXTCODICE->text(), QStringLiteral("A1"));
  EXPECT_EQ(card->MOGGETTO->toPlainText(), QStringLiteral("alpha contract"));
  EXPECT_TRUE(card->MOGGETTO->isReadOnly());
  // Three pages in page order, the last one previewed.
  QStringList pages;
  // pageList reads from the row on which ODBTEMPIMMAGINI stands, so walking the one moves the
  // other.
  for (auto status = card->ODBTEMPIMMAGINI.goTop(); status.ok() && !card->ODBTEMPIMMAGINI.eof();
       status = card->ODBTEMPIMMAGINI.skip(1))
    pages << card->pageList.NUMPAGINA();
  EXPECT_EQ(pages, (QStringList{"1", "2", "3"}));
  (void)card->ODBTEMPIMMAGINI.goBottom();
  // Moving the server does not redraw the preview by itself here; VEDETIF shows the page it now
  // stands on. This is page 3, the blue TIFF from makeDisc.
  card->VEDETIF();
  EXPECT_TRUE(card->TWAINIMG->ISVALID());
  // The missing second page: an empty preview, no export, and the box for the program.
  (void)card->ODBTEMPIMMAGINI.goTo(2);
  card->VEDETIF();
  EXPECT_FALSE(card->TWAINIMG->ISVALID());
  card->BUTTONZOOM1();
  EXPECT_EQ(sink.boxes.last().text, QStringLiteral("Immagine non presente"));
  // The page window: page 1, back at the card's row on close.
  (void)card->ODBTEMPIMMAGINI.goTo(1);
  card->BUTTONZOOM();
  auto* zoom = openWindow<ZOOMWINDOW>();
  ASSERT_NE(zoom, nullptr);
  EXPECT_FALSE(zoom->shownImage().isNull());
  zoom->BUTTONPROSSIMA();
  // Page 2 has no file, so the page window shows nothing for it but does not stop there: the next
  // step reaches page 3.
  EXPECT_TRUE(zoom->shownImage().isNull());
  zoom->BUTTONPROSSIMA();
  EXPECT_FALSE(zoom->shownImage().isNull());
  zoom->BUTTONESCI();
  QApplication::processEvents();
  // The page window went on to page 3, yet the card is back on the row from which it was opened.
  EXPECT_EQ(card->ODBTEMPIMMAGINI.recordNumber(), 1u);
  EXPECT_TRUE(card->isEnabled());
  // Closing gives the explorer back.
  card->close();
  QApplication::processEvents();
  EXPECT_TRUE(window.isEnabled());
}

TEST_F(ViewerTest, PdfPagesGoToTheirProgramAndImagePagesToThePrintDialog) {
  start();
  viewer::DOCUMENTIEXPLORER& window = explorer();
  const QString pdf = programState().CTIFDIRECTORY() + QStringLiteral("00000006.pdf");
  goToCode(*window.documents(), QStringLiteral("A3"));
  window.BUTTONSTAMPA();
  // A3's single page is a PDF, so printing hands it to the desktop's program, and no print dialog
  // appears.
  EXPECT_EQ(opened, QStringList{pdf});
  EXPECT_EQ(openWindow<DWPRINTDOCUMENTS>(), nullptr);
  goToCode(*window.documents(), QStringLiteral("A1"));
  window.BUTTONSTAMPA();
  auto* dialog = openWindow<DWPRINTDOCUMENTS>();
  ASSERT_NE(dialog, nullptr);
  dialog->close();
  // The card over the PDF page: no preview; zoom and print open the PDF.
  viewer::ARCHEDITWINDOW* card = openCard(window, QStringLiteral("A3"));
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->TWAINIMG->ISVALID());
  opened.clear();
  card->BUTTONZOOM();
  card->STAMPA();
  // Zoom and print each hand over the PDF once, hence the same path twice.
  EXPECT_EQ(opened, (QStringList{pdf, pdf}));
  card->close();
}

TEST(ViewerCardTest, TheRecordedPathIsTheMemosFirstLine) {
  // The outer blanks go, and the first line ends at CR LF as well as at a bare LF. For example,
  // "/first", a line feed and "second" give "/first", and an empty memo gives an empty path.
  const struct {
    const char* memo;
    const char* path;
  } cases[] = {{"", ""},
               {"  /home/a/b.pdf  ", "/home/a/b.pdf"},
               {"C:\\doc\\x.doc\r\nsecond line", "C:\\doc\\x.doc"},
               {"/first\nsecond", "/first"}};
  for (const auto& c : cases)
    EXPECT_EQ(viewer::recordedPath(QString::fromLatin1(c.memo)), QString::fromLatin1(c.path)) << c.memo;
}

TEST_F(ViewerTest, EmptyListOpensAnEmptyCard) {
  start();
  viewer::DOCUMENTIEXPLORER& window = explorer();
  // No document has exactly the code 001, so the list is empty and BUTTONMOD has no row to show.
  window.TREEVIEW()->setCurrentItem(window.TREEVIEW()->item(QStringLiteral("CATEG_001")));
  window.BUTTONMOD();
  auto* card = openWindow<viewer::ARCHEDITWINDOW>();
  ASSERT_NE(card, nullptr);
  // With no document the card keeps this caption instead of "Documento".
  EXPECT_EQ(card->windowTitle(), QStringLiteral("DataWindow Caption"));
  EXPECT_TRUE(card->pageList.ISEMPTY());
  card->BUTTONZOOM();
  EXPECT_EQ(sink.boxes.last().text, QStringLiteral("Immagine non presente"));
  // "Stampa" opens the print window over the empty list, without a box.
  const auto boxes = sink.boxes.size();
  card->STAMPA();
  auto* printing = openWindow<DWPRINTDOCUMENTS>();
  ASSERT_NE(printing, nullptr);
  EXPECT_EQ(sink.boxes.size(), boxes);
  printing->close();
  card->close();
  QApplication::processEvents();
  EXPECT_TRUE(window.isEnabled());
}

TEST_F(ViewerTest, PrintsEveryPageWithTheMissingOneNamed) {
  start();
  viewer::DOCUMENTIEXPLORER& window = explorer();
  viewer::ARCHEDITWINDOW* card = openCard(window, QStringLiteral("A1"));
  ASSERT_NE(card, nullptr);
  pages::FolderPageSource source(programState().CTIFDIRECTORY());
  // The walker goes through the card's own page list and thereby moves its current row.
  pages::PagePrintWalker walker(card->pageList, source);
  // A picture serves as the sheet, so the walker can be stepped through page by page without a
  // printer.
  QImage sheetImage(200, 300, QImage::Format_RGB32);
  QPainter painter(&sheetImage);
  const pages::Sheet sheet{&painter, sheetImage.rect(), 96};
  (void)card->ODBTEMPIMMAGINI.goTop();
  // PRINTPAGEBODY returns -1 while another page follows and -2 at the last. With three pages that
  // is -1, -1, -2, and the missing page 2 counts as a page like the others.
  EXPECT_EQ(walker.PRINTPAGEBODY(sheet, true), -1);
  EXPECT_EQ(walker.PRINTPAGEBODY(sheet, true), -1);
  EXPECT_EQ(walker.PRINTPAGEBODY(sheet, true), -2);
  painter.end();
  // The dialog has no printer choice; a PDF printed elsewhere names the missing page.
  QTemporaryDir out;
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(out.filePath(QStringLiteral("pages.pdf")));
  // printAll starts again from the first page although the calls above went to the last one;
  // otherwise the PDF's second sheet would not be page 2.
  ASSERT_TRUE(walker.printAll(printer));
  // The options -f 2 and -l 2 limit the text to the second sheet, and the final "-" sends it to
  // the standard output.
  const auto text = testsupport::runCommand(
      QStringLiteral("pdftotext"),
      {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
       out.filePath(QStringLiteral("pages.pdf")), QStringLiteral("-")});
  EXPECT_TRUE(text.out.contains(QStringLiteral("FILE NOT FOUND")) &&
              text.out.contains(QStringLiteral("00000002.jpg")))
      << text.out.toStdString();
  card->STAMPA();
  auto* dialog = openWindow<DWPRINTDOCUMENTS>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->myPrinters() == nullptr || !dialog->myPrinters()->isVisible());
  dialog->close();
  // Exporting the shown page writes outside the disc only.
  (void)card->ODBTEMPIMMAGINI.goTo(1);
  const QString target = out.filePath(QStringLiteral("export.jpg"));
  // Takes the place of the file dialog. The name proposed to the user is the page's stored file
  // name.
  card->setSaveAsChooser([&](const QString& proposed) {
    EXPECT_EQ(proposed, QStringLiteral("00000001.jpg"));
    return target;
  });
  card->SAVEASFILE();
  // Loading the file as a picture proves more than its existence: a whole image was written.
  EXPECT_FALSE(QImage(target).isNull());
  // A target that cannot be written: the warning, nothing left behind.
  card->setSaveAsChooser(
      [&](const QString&) { return out.filePath(QStringLiteral("no/such/folder/x.jpg")); });
  card->SAVEASFILE();
  EXPECT_EQ(sink.boxes.last().caption, QStringLiteral("Attenzione"));
  // The choosers hold references to locals of this test, so the card is closed while those still
  // exist.
  card->close();
}

TEST_F(ViewerTest, AttachedFilesFromTheDiscAndSafeAddresses) {
  start();
  viewer::DOCUMENTIEXPLORER& window = explorer();
  data::DOCUMENTI& documents = *window.documents();
  const QString data = disc() + QStringLiteral("OrlixData/");
  // Covers both folders of the disc: the archive's copies in FILE and the users' own files in
  // FILE1. A5 and A6 must not get each other's file, so one opens same.txt and the other
  // A6_same.txt.
  const struct {
    const char* code;
    bool backup;     // OPENBACKUP, else OPENLOCAL
    QString opened;  // empty: "File non trovato"
  } cases[] = {
      {"A3", true, data + QStringLiteral("FILE/00000010.pdf")},
      {"A5", false, data + QStringLiteral("FILE1/same.txt")},
      {"A6", false, data + QStringLiteral("FILE1/A6_same.txt")},
      {"A7", true, {}},
      {"A1", false, {}},
  };
  for (const auto& c : cases) {
    // Both records are emptied for each case, or a box or path from the case before could satisfy
    // the checks.
    opened.clear();
    sink.boxes.clear();
    goToCode(documents, QString::fromLatin1(c.code));
    c.backup ? window.OPENBACKUP() : window.OPENLOCAL();
    if (c.opened.isEmpty()) {
      EXPECT_TRUE(opened.isEmpty()) << c.code;
      ASSERT_FALSE(sink.boxes.isEmpty()) << c.code;
      EXPECT_TRUE(sink.boxes.last().text.startsWith(QStringLiteral("File non trovato"))) << c.code;
    } else {
      EXPECT_EQ(opened, QStringList{c.opened}) << c.code;
    }
  }
  // The card's web button hands on http and https addresses only.
  viewer::ARCHEDITWINDOW* card = openCard(window, QStringLiteral("A3"));
  ASSERT_NE(card, nullptr);
  const struct {
    const char* stored;
    const char* opened;  // nullptr: refused
  } addresses[] = {{"https://example.org/a", "https://example.org/a"},
                   {"www.example.org", "http://www.example.org"},
                   {"file:///etc/passwd", nullptr},
                   {"/usr/bin/xterm", nullptr},
                   {"javascript:alert(1)", nullptr}};
  for (const auto& a : addresses) {
    opened.clear();
    // Put straight into the field, so each form can be tried without a document for it. The text
    // stays in the window, as TearDown's comparison confirms.
    card->MWEBURL->setText(QString::fromLatin1(a.stored));
    card->BUTTONZOOM2();
    EXPECT_EQ(opened, a.opened ? QStringList{QString::fromLatin1(a.opened)} : QStringList()) << a.stored;
  }
  // The archive's copy: its button shows once the copy is chosen.
  card->BACKUPFILE->click();
  // The button is hidden until the archive's copy is chosen, so the click on BACKUPFILE has to
  // come first.
  EXPECT_FALSE(card->VIEWATT_->isHidden());
  opened.clear();
  card->VIEWATT();
  EXPECT_EQ(opened, QStringList{data + QStringLiteral("FILE/00000010.pdf")});
  card->close();
}

// The web address as the card shows it, from its first character (the
// field is 200 wide, its blanks after the address), and as the globe
// button, clicked, hands it to the desktop: a bare "www." one as http; a
// desktop with no program for web addresses is told, not handed it.
TEST_F(ViewerTest, CardShowsTheWebAddressFromItsStartAndTheGlobeOpensIt) {
  start();
  viewer::DOCUMENTIEXPLORER& window = explorer();
  const struct {
    const char* code;
    QString stored, opened;
  } cases[] = {
      {"A3", QStringLiteral("https://esempio.it/doc?id=3&q=città"),
       QStringLiteral("https://esempio.it/doc?id=3&q=città")},
      {"A5", QStringLiteral("www.esempio.it/pagina"), QStringLiteral("http://www.esempio.it/pagina")}};
  for (const auto& c : cases) {
    viewer::ARCHEDITWINDOW* card = openCard(window, QString::fromLatin1(c.code));
    ASSERT_NE(card, nullptr) << c.code;
    PICTURESLE* address = card->MWEBURL;
    EXPECT_EQ(address->text().trimmed(), c.stored) << c.code;
    // Painted as the user sees it: the character at the field's left edge is the first.
    (void)address->grab();
    // Asks which character lies just inside the left edge. Position 0 means the text starts there;
    // a field scrolled towards its trailing blanks would give a higher number.
    EXPECT_EQ(address->cursorPositionAt(address->contentsRect().topLeft() + QPoint(4, 4)), 0) << c.code;
    opened.clear();
    QTest::mouseClick(card->BUTTONZOOM2_, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{c.opened}) << c.code;
    card->close();
    // Finishes the closing, which gives the explorer back before the next card is opened from it.
    QApplication::processEvents();
  }
  QStringList asked;
  DOCUMENT::setAssociationLookup([&asked](const QString& type) {
    asked << type;
    // The empty answer says that no program handles web addresses, while file types still have
    // one. The types asked for are kept, to check what the card looked up.
    return type.startsWith(u"x-scheme-handler/") ? QString() : QStringLiteral("viewer");
  });
  viewer::ARCHEDITWINDOW* card = openCard(window, QStringLiteral("A5"));
  ASSERT_NE(card, nullptr);
  opened.clear();
  sink.boxes.clear();
  QTest::mouseClick(card->BUTTONZOOM2_, Qt::LeftButton);
  EXPECT_TRUE(opened.isEmpty());
  // A5's address has no scheme, so this also shows that http was added before the lookup was made.
  EXPECT_TRUE(asked.contains(QStringLiteral("x-scheme-handler/http"))) << asked.join(u' ').toStdString();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes.last().text,
            QStringLiteral("There is no application associated  with the given filename extension"));
  card->close();
}

// A writable disc: the read-only descriptors hold whoever runs the viewer.
class ViewerWritableDiscTest : public ViewerTest {
 protected:
  // With the write permission left in place, a stray write would succeed and show in TearDown's
  // comparison, instead of being stopped by the file permissions.
  void SetUp() override { makeDisc(false); }
};

// The test has no check for writes in its body: it works through search, card, page window,
// turning and zooming, and TearDown then compares the disc.
TEST_F(ViewerWritableDiscTest, ASessionWritesNothing) {
  start();
  viewer::DOCUMENTIEXPLORER& window = explorer();
  window.searchPane()->ODCMOGGETTO->setText(QStringLiteral("contract"));
  window.BUTTONCERCA();
  viewer::ARCHEDITWINDOW* card = openCard(window, QStringLiteral("A1"));
  ASSERT_NE(card, nullptr);
  card->BUTTONZOOM();
  auto* zoom = openWindow<ZOOMWINDOW>();
  ASSERT_NE(zoom, nullptr);
  zoom->BUTTON90();
  zoom->ZOOMMORE();
  zoom->BUTTONESCI();
  card->close();
  // The explorer and the main window are closed here as a user would close them, so what their
  // closing does is part of the session as well.
  window.close();
  run->window->close();
}

}  // namespace

namespace {

// Every text of the viewer's explorer and card fits its control, at the
// screen's scale.
TEST_F(ViewerTest, LayoutTextsFit) {
  start();
  viewer::DOCUMENTIEXPLORER& window = explorer();
  EXPECT_TRUE(layoutcheck::textsFit(&window, "ViewerExplorer"));
  viewer::ARCHEDITWINDOW* card = openCard(window, QStringLiteral("A1"));
  ASSERT_NE(card, nullptr);
  // The card is measured once it is on the screen, when its layout has been applied.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(card));
  EXPECT_TRUE(layoutcheck::textsFit(card, "ViewerCard"));
  card->close();
  QApplication::processEvents();
}

// The viewer under a language file that marks every numbered text: its main
// window, explorer, card and page window show none in Italian.
class ViewerLanguageTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // The base class has already made the disc read-only, so it is opened for the language file
    // and closed again.
    setWritable(disc(), true);
    // An empty string means success; otherwise the returned text appears in the failure.
    ASSERT_EQ(testsupport::writePseudoLanguage(disc()), QString());
    setWritable(disc(), false);
    // The added file changes the disc, so the snapshot is taken again; with the old one TearDown
    // would report a change.
    before = snapshot(disc());
  }
};

TEST_F(ViewerLanguageTest, EveryWindowShowsTheLanguageFilesTexts) {
  viewer::MAINWINDOW& window = start();
  // The findings of all the windows are collected and checked once at the end, so one run names
  // every text that was missed.
  QStringList found = testsupport::untranslatedTexts(&window, QStringLiteral("main window"));
  viewer::DOCUMENTIEXPLORER& documents = explorer();
  // The explorer belongs to the main window, so searching the main window again now takes in the
  // explorer too.
  found << testsupport::untranslatedTexts(&window, QStringLiteral("explorer"));
  viewer::ARCHEDITWINDOW* card = openCard(documents, QStringLiteral("A1"));
  ASSERT_NE(card, nullptr);
  found << testsupport::untranslatedTexts(card, QStringLiteral("card"));
  // The list of missed texts alone is not proof enough, so at least one text on the card must
  // carry the language file's opening mark.
  const auto shown = testsupport::shownTexts(card);
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const testsupport::ShownText& text) {
    return text.text.startsWith(u'⟦');
  })) << "the language file was not loaded";
  (void)card->ODBTEMPIMMAGINI.goTo(1);
  card->BUTTONZOOM();
  auto* zoom = openWindow<ZOOMWINDOW>();
  ASSERT_NE(zoom, nullptr);
  found << testsupport::untranslatedTexts(zoom, QStringLiteral("page window"));
  zoom->close();
  card->close();
  QApplication::processEvents();
  EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

}  // namespace
