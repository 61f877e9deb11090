/*
 * Drives the import dialog through its widgets as a user would, then reads the outcome back from
 * the tables, the counters, the page files and the recorded message boxes. Most tests write a
 * source file first, pass its path to open(), press buttons and then check whether the file was
 * filed, kept or erased. The folders member is handed to the dialog when it is built, so a test
 * that needs another image folder or driver INI changes it before open(). Further tests cover the
 * category lists, the subjects picker, text extraction, mail, viewing, copying, translation and
 * layout.
 */
#include "pdfimport/main_dialog.h"

#include "pdfimport/pdf_text.h"
#include "pdfimport/reduced_subjects.h"
#include "pdfimport_fixture.h"
#include "services/mapi_mail.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/control_additions.h"
#include "ui/framework/edit_window_document.h"

#include <QBuffer>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include "support/layout_check.h"
#include "support/pseudo_language.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using pdfimport::MAINDIALOG;

// A PDF of `lines` numbered lines, one page.
void writePdf(const QString& file, int lines) {
  QPdfWriter writer(file);
  writer.setResolution(72);
  QPainter painter(&writer);
  painter.setFont(QFont("DejaVu Sans", 10));
  for (int i = 1; i <= lines; ++i) painter.drawText(40, 40 + i * 16, QString("Riga numero %1").arg(i));
}

// Adds the dialog and its source PDFs to the shared import fixture. The sink it records boxes in
// comes from the base class and is shared by all dialogs of a test, so a test that opens several
// clears sink.boxes in between when it counts them.
class MainDialogTest : public pdfimporttest::PdfImportTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, because the two paths below are asked from the base class.
    PdfImportTest::SetUp();
    folders.dataFolder = folder();
    folders.imageFolder = imageFolder();
  }
  // The caller owns the dialog. The sink is installed after the construction, so it is the one in
  // force when the dialog is handed back.
  std::unique_ptr<MAINDIALOG> open(const QStringList& arguments) {
    auto dialog = std::make_unique<MAINDIALOG>(arguments, folders);
    // The dialog's own boxes would wait for a click: the test records them.
    messages::setMessageSink(&sink);
    return dialog;
  }
  QString pdf(const QString& name, int lines = 3) {
    const QString file = folder() + "in/" + name;
    writePdf(file, lines);
    return file;
  }
  pdfimport::ImportFolders folders;
};

TEST_F(MainDialogTest, OpensWithTodayBlankCategoriesAndTheArchiveInTheCaption) {
  const QString file = pdf("a.pdf");
  auto dialog = open({"-" + file, "$1abc"});
  const QDate today = QDate::currentDate();
  EXPECT_EQ(dialog->MDATADOC->date(), xbase::Date::fromYmd(today.year(), today.month(), today.day()));
  // The category is one field of nine characters, three for each of the three levels, so a card
  // without a choice holds nine blanks.
  EXPECT_EQ(dialog->card().TIPODOC, "         ");
  EXPECT_EQ(dialog->windowTitle(), "Archivio: " + folder());
  EXPECT_EQ(dialog->source().CPDFFILE, file);
  EXPECT_EQ(dialog->source().CUTENTE, "ABC");
  EXPECT_EQ(dialog->MSECURITY->count(), 5);
  EXPECT_TRUE(dialog->YTIPODOC2->isEnabled());
  dialog->SCELTANOMI_->click();  // does nothing
  EXPECT_TRUE(dialog->isEnabled());

  // For a path with no file behind it the view button is hidden, not merely disabled.
  auto missing = open({"-" + folder() + "in/none.pdf"});
  EXPECT_TRUE(missing->VIEWATT_->isHidden());
}

// The level lists: sorted by text, typed names taken as their entry, the
// cascade on a choice, typed text naming nothing left blank.
TEST_F(MainDialogTest, CategoryListsAreSortedAndTakeTypedNames) {
  auto dialog = open({});
  dialog->show();
  // Trimmed, so the comparison is about wording and order and not about blanks that pad an entry.
  const auto texts = [](QComboBox* list) {
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->itemText(i).trimmed();
    return shown;
  };
  // Sends real key events and ends with Return, so the editable list goes through its own handling
  // of typed text. Setting the text from code would leave out the Return that takes the entry.
  const auto typeAndEnter = [](QComboBox* list, const QString& text) {
    list->lineEdit()->clear();
    QTest::keyClicks(list->lineEdit(), text);
    QTest::keyClick(list->lineEdit(), Qt::Key_Return);
  };
  // With Qt's default policy, Return on an unknown text would add it to the list as a new entry.
  // NoInsert prevents that, and the count after "nessuna" below checks it.
  for (QComboBox* list : {dialog->YTIPODOC, dialog->YTIPODOC1, dialog->YTIPODOC2}) {
    EXPECT_TRUE(list->isEditable());
    EXPECT_EQ(list->insertPolicy(), QComboBox::NoInsert);
  }
  // The order ignores case: by character codes the capital of "Zeta" would put it before "alfa".
  EXPECT_EQ(texts(dialog->YTIPODOC), (QStringList{"", "alfa", "banca", "Zeta"}));

  // Typed in capitals, the text still finds the entry "alfa". Its code BBB fills the first three
  // of the nine characters and the other six stay blank.
  typeAndEnter(dialog->YTIPODOC, "ALFA");
  EXPECT_EQ(texts(dialog->YTIPODOC1), (QStringList{"", "Clienti", "fornitori"}));
  // Level 3 is enabled when the dialog opens, but a choice at level 1 closes it until level 2 has
  // a choice too.
  EXPECT_FALSE(dialog->YTIPODOC2->isEnabled());
  EXPECT_EQ(dialog->card().TIPODOC, "BBB      ");

  typeAndEnter(dialog->YTIPODOC1, "nessuna");
  EXPECT_EQ(dialog->YTIPODOC1->count(), 3) << "typing adds no entry";
  EXPECT_EQ(dialog->card().TIPODOC, "BBB      ");

  typeAndEnter(dialog->YTIPODOC1, "fornitori");
  EXPECT_TRUE(dialog->YTIPODOC2->isEnabled());
  EXPECT_EQ(texts(dialog->YTIPODOC2), (QStringList{"", "Esteri"}));
  dialog->YTIPODOC2->setCurrentIndex(1);
  // BBB, FOR and EST are the codes of the three chosen levels, joined in order without separators.
  EXPECT_EQ(dialog->card().TIPODOC, "BBBFOREST");
  // This changes only the shown text, while the list's current index can still stand on "Esteri".
  // The card has to go by the text: one that merely begins like an entry names nothing, so the
  // last three characters fall back to blanks.
  dialog->YTIPODOC2->setEditText("Esteri e altro");
  EXPECT_EQ(dialog->card().TIPODOC, "BBBFOR   ");

  // Another level 1 clears both levels below.
  dialog->YTIPODOC->setCurrentIndex(2);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the signal
  // that starts the cascade is sent by hand. Index 2 is "banca", whose code is CCC.
  emit dialog->YTIPODOC->activated(2);
  EXPECT_EQ(texts(dialog->YTIPODOC1), QStringList{""});
  EXPECT_EQ(dialog->card().TIPODOC, "CCC      ");
}

TEST_F(MainDialogTest, FilingErasesTheSourceOnceAndAFailedTryKeepsIt) {
  const QString file = pdf("b.pdf");
  {
    auto dialog = open({"-" + file, "$1ABC"});
    dialog->show();
    // A try that fails: the documents table held elsewhere.
    auto held = data::TableClass::make<data::DOCUMENTI>();
    // A second table object takes the file lock, as another station would, so the dialog cannot
    // add its row while this object lives.
    ASSERT_TRUE(held->lockFile().ok());
    dialog->MOGGETTO_->setPlainText("Contratto");
    dialog->AGGIUNGIDOCUMENTO_->click();
    // Frees the lock before anything is checked, so only the first press runs against it.
    held.reset();
    ASSERT_EQ(sink.boxes.size(), 1);
    // The box has several lines: the message comes first and the name of the table's file closes
    // the text.
    EXPECT_EQ(sink.boxes.front().text.section(u'\n', 0, 0), "RECORD NON BLOCCATO");
    EXPECT_TRUE(sink.boxes.front().text.endsWith("Document.dbf")) << sink.boxes.front().text.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(QFile::exists(file));
    // The second try files it and ends the dialog.
    dialog->AGGIUNGIDOCUMENTO_->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->filed());
    EXPECT_FALSE(QFile::exists(file));
  }
  // The failed try had already drawn number 1, and numbers are not given back. The second try
  // therefore files under 2, and no page file 00000001 is left behind.
  EXPECT_EQ(counter("DOCUMENTO"), 2);
  EXPECT_EQ(pageFiles(), QStringList{"00000002.PDF"});
}

// An impossible "Scadenza" is told and the document not filed: the text
// stays for correcting, and once corrected the document is filed with it.
TEST_F(MainDialogTest, AnImpossibleExpiryIsToldAndNotFiledUntilCorrected) {
  const QString file = pdf("c.pdf");
  auto dialog = open({"-" + file, "$1ABC"});
  dialog->show();
  // Keyboard focus is only given inside an active window, and both the typing and the focus check
  // below depend on it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  dialog->MOGGETTO_->setPlainText("Contratto");
  // Puts the cursor at the start so that new digits replace those typed before. Pending events run
  // first, so nothing set off by the focus change can move the cursor afterwards.
  const auto type = [&](const QString& digits) {
    dialog->MSCADENZA->setFocus();
    QCoreApplication::processEvents();
    dialog->MSCADENZA->setCursorPosition(0);
    QTest::keyClicks(dialog->MSCADENZA, digits);
  };
  type("310226");
  // Read back instead of written out, so the later checks do not depend on how the year is
  // displayed. Only day and month are compared literally: 31 and 02, a date that no year has.
  const QString impossible = dialog->MSCADENZA->text();
  ASSERT_TRUE(impossible.startsWith("31/02/")) << impossible.toStdString();
  dialog->AGGIUNGIDOCUMENTO_->click();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes.front().text, "Error: Data non valida: " + impossible);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->filed());
  EXPECT_EQ(dialog->MSCADENZA->text(), impossible);
  EXPECT_TRUE(dialog->MSCADENZA->hasFocus());

  // 28 February exists in every year, so this date is valid however the two year digits are read.
  type("280226");
  dialog->AGGIUNGIDOCUMENTO_->click();
  EXPECT_TRUE(dialog->filed());
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->goTop().ok());
  EXPECT_EQ(documents->FIELDGET(u"SCADENZA").toDate(), dialog->MSCADENZA->date());
  // Guards the comparison above, which two empty dates would pass as well.
  EXPECT_FALSE(dialog->MSCADENZA->date().isEmpty());
}

// A file that readers read is filed under its own extension and erased,
// whatever stands before a PDF's header or after its end, or wherever its
// cross-reference table points, and a JPG with bytes after its end.
TEST_F(MainDialogTest, WhatReadersReadIsFiledUnderItsOwnExtension) {
  const QByteArray page = testsupport::smallPdf(1);
  QByteArray jpg;
  {
    // A complete picture encoded in memory, so the only odd thing about the JPG case is the 3000
    // bytes added after its end.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer(&jpg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPG"));
  }
  // The second name is the page file expected in the archive, where the extension is in capitals.
  // In the first case 17 bytes stand before the header, so the PDF does not begin at the file's
  // first byte; in the second, 3072 bytes follow its end.
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* page;
  } const cases[] = {
      {"before.pdf", "JUNK 0123456789\r\n" + page, "00000001.PDF"},
      {"after.pdf", page + QByteArray(3072, '\x9c'), "00000001.PDF"},
      {"offsets.pdf", testsupport::smallPdf(1, 0, 3), "00000001.PDF"},
      {"scan.jpg", jpg + QByteArray(3000, '\x9c'), "00000001.JPG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshArchive();
    // The archive is fresh in each case, so each expects number 1. Pages of the case before are
    // removed by hand, or they would show up in the list compared at the end.
    for (const QString& name : pageFiles()) QFile::remove(imageFolder() + name);
    const QString file = source(c.name, c.bytes);
    auto dialog = open({"-" + file, "$1ABC"});
    dialog->show();
    dialog->MOGGETTO_->setPlainText("Documento");
    dialog->AGGIUNGIDOCUMENTO_->click();
    EXPECT_TRUE(dialog->filed());
    dialog.reset();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(pageFiles(), QStringList{c.page});
  }
}

TEST_F(MainDialogTest, LeavingWithoutFilingErasesTheFileUnlessATryFailed) {
  const QString file = pdf("c.pdf");
  auto dialog = open({"-" + file, "$1ABC"});
  dialog->show();
  // No filing was tried, so leaving discards the file although nothing was stored.
  dialog->ENDDIALOG_->click();
  EXPECT_FALSE(QFile::exists(file));

  const QString kept = pdf("d.pdf");
  auto other = open({"-" + kept});
  other->show();
  // Changed after the dialog is open, and the filing below then fails. That one failed try is what
  // makes leaving keep the file, in contrast to the first half of the test.
  setAdministratorPassword("abc");
  other->MOGGETTO_->setPlainText("Titolo");
  other->AGGIUNGIDOCUMENTO_->click();
  EXPECT_TRUE(other->failedTry());
  other->ENDDIALOG_->click();
  EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(MainDialogTest, SubjectCodeShowsItsDescriptionWhenLeftChanged) {
  auto dialog = open({});
  dialog->show();
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  dialog->MSOGGETTO_->setFocus();
  QTest::keyClick(dialog->MSOGGETTO_, Qt::Key_Home);
  QTest::keyClicks(dialog->MSOGGETTO_, "CLI001");
  // The lookup runs when the code field loses the focus, so moving to another field stands for the
  // user pressing Tab.
  dialog->MNSRIFERIM->setFocus();
  EXPECT_EQ(dialog->DESCRIZIONE->text(), "Rossi Mario");
  dialog->MSOGGETTO_->setFocus();
  // Typing from the first position overwrites the old code; otherwise CLI009 would be added behind
  // CLI001.
  QTest::keyClick(dialog->MSOGGETTO_, Qt::Key_Home);
  QTest::keyClicks(dialog->MSOGGETTO_, "CLI009");
  dialog->MNSRIFERIM->setFocus();
  // An unknown code must also replace the old description, or "Rossi Mario" would stand beside a
  // code that is not his.
  EXPECT_EQ(dialog->DESCRIZIONE->text(), "");
  // Leaving without a change looks nothing up.
  dialog->DESCRIZIONE->setText("untouched");
  // The field still holds CLI009 from before. A lookup now would overwrite the marker text, so its
  // survival shows that none was made.
  dialog->MSOGGETTO_->setFocus();
  dialog->MNSRIFERIM->setFocus();
  EXPECT_EQ(dialog->DESCRIZIONE->text(), "untouched");
}

TEST_F(MainDialogTest, ThePickerFillsTheCodeAndEnablesTheDialogAgain) {
  auto dialog = open({});
  dialog->show();
  dialog->RICERCASOGGETTO_->click();
  EXPECT_FALSE(dialog->isEnabled());
  pdfimport::DWSOGGETTI* picker = nullptr;
  // The picker is a top-level window of its own, so it is found by its type among all windows.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<pdfimport::DWSOGGETTI*>(top)) picker = found;
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->ODCTIPOSOGGETTO->isHidden());
  EXPECT_TRUE(picker->OCCSTAMPA->isHidden());
  // No row is selected by the test, so the choice takes the row the picker opened on, here CLI001.
  picker->SCELTA();
  // Lets the event loop turn, so that work the choice leaves queued is done before the dialog is
  // checked.
  QTest::qWait(20);
  EXPECT_EQ(ui::VALUE(dialog->MSOGGETTO_).toString().trimmed(), "CLI001");
  EXPECT_EQ(dialog->DESCRIZIONE->text(), "Rossi Mario");
  EXPECT_TRUE(dialog->isEnabled());
}

// The subjects picker opens over the dialog, centred on it, not at the
// screen's corner.
TEST_F(MainDialogTest, ThePickerOpensCentredOverTheDialog) {
  auto dialog = open({});
  // Moves the dialog away from the screen's corner, so a picker left in the corner could not pass
  // as centred.
  dialog->move(300, 200);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  dialog->RICERCASOGGETTO_->click();
  pdfimport::DWSOGGETTI* picker = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<pdfimport::DWSOGGETTI*>(top)) picker = found;
  ASSERT_NE(picker, nullptr);
  // The window's final place and size are known only once it is shown, so the geometry is read
  // after this wait.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
  const QPoint off = picker->geometry().center() - dialog->geometry().center();
  // The length is the horizontal plus the vertical distance: 2 across and 2 down still pass, 3 and
  // 2 do not. The margin absorbs the rounding of centres.
  EXPECT_LE(off.manhattanLength(), 4) << picker->geometry().x() << "," << picker->geometry().y();
  picker->close();
  QApplication::processEvents();
}

// Started with no file, or with one that is gone: ✓ says there is nothing
// to file and the dialog stays with what was typed; nothing is numbered.
TEST_F(MainDialogTest, NothingToFileIsToldAndTheDialogStays) {
  const QString gone = folder() + "in/sparito.pdf";
  const struct {
    QStringList arguments;
    QString told;
  } cases[] = {
      {{}, "Attenzione|Nessun file da archiviare"},
      {{"-" + gone}, "Attenzione|Nessun file da archiviare:\nFile non trovato " + gone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told.toStdString());
    sink.boxes.clear();
    auto dialog = open(c.arguments);
    dialog->show();
    dialog->MOGGETTO_->setPlainText("Contratto");
    dialog->AGGIUNGIDOCUMENTO_->click();
    QStringList told;
    for (const auto& box : sink.boxes) told << box.caption + "|" + box.text;
    // The whole list is compared, so a second box for the same press would fail the test as well
    // as a wrong text.
    EXPECT_EQ(told, QStringList{c.told});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->MOGGETTO_->toPlainText(), "Contratto");
    EXPECT_FALSE(dialog->filed());
    // The missing file is noticed before a number is drawn. This differs from a write that fails
    // midway, which uses its numbers up.
    EXPECT_EQ(counter("DOCUMENTO"), 0);
    dialog->ENDDIALOG_->click();
  }
}

// Started with no file, or with one that is gone: "Estrai testo", "Email
// Doc" and "Salva esternamente" each tell that the file is not there, and do
// nothing else.
TEST_F(MainDialogTest, CommandsOnTheFileTellWhenThereIsNone) {
  // The folders are declared before the stub and the environment changes. Destruction runs in
  // reverse, so PATH and the cache setting are restored before the folders they name disappear.
  QTemporaryDir bin, cache;
  testsupport::StubProgram stub{bin.path(), "xdg-email"};
  testsupport::ScopedEnvironment path{"PATH", bin.path().toLocal8Bit()};
  testsupport::ScopedEnvironment cacheHome{"XDG_CACHE_HOME", cache.path().toLocal8Bit()};
  // Called at both ends of the test so that mail state neither comes in from an earlier test nor
  // goes on to a later one.
  MAPIEXIT_();
  const QString gone = folder() + "in/sparito.pdf";
  const struct {
    QStringList arguments;
    QString told;
  } cases[] = {
      {{}, "Attenzione|File non trovato"},
      {{"-" + gone}, "Attenzione|File non trovato " + gone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told.toStdString());
    auto dialog = open(c.arguments);
    bool asked = false;
    // Stands in for the file dialog, which would wait for a click. The flag shows whether the
    // question was reached at all; with no file to copy it must not be.
    dialog->askSaveName = [&](QWidget*, const QString&, const QString&) {
      asked = true;
      return QString();
    };
    dialog->show();
    dialog->MMYNOTA->setPlainText("Nota");
    for (QPushButton* button : {dialog->CONVERT2TEXT_, dialog->EMAIL1_, dialog->SAVEPDF_}) {
      SCOPED_TRACE(button->text().toStdString());
      // Cleared for each button, so every one of the three has to give the message itself and give
      // it once.
      sink.boxes.clear();
      button->click();
      QStringList told;
      for (const auto& box : sink.boxes) told << box.caption + "|" + box.text;
      EXPECT_EQ(told, QStringList{c.told});
    }
    EXPECT_EQ(dialog->MMYNOTA->toPlainText(), "Nota");
    EXPECT_TRUE(stub.runs().isEmpty());
    EXPECT_FALSE(asked);
    EXPECT_TRUE(dialog->isVisible());
    dialog->ENDDIALOG_->click();
  }
  MAPIEXIT_();
}

TEST_F(MainDialogTest, TextExtractionAppendsTheFirstSixteenLines) {
  const QString file = pdf("e.pdf", 20);
  // The extracted lines are first held against those of pdftotext, an independent reader, before
  // the dialog's use of them is tested.
  const QStringList lines = pdfimport::pdfTextLines(file);
  const auto peer = testsupport::runCommand("pdftotext", {"-layout", "-l", "1", file, "-"});
  ASSERT_EQ(peer.exitCode, 0);
  QStringList peerLines;
  // The -layout option keeps the page's indentation and empty lines, so both sides drop blank
  // lines and outer blanks before they are compared.
  for (const QString& line : peer.out.split('\n'))
    if (!line.trimmed().isEmpty()) peerLines.append(line.trimmed());
  QStringList ours;
  for (const QString& line : lines)
    if (!line.trimmed().isEmpty()) ours.append(line.trimmed());
  // Extraction itself returns all twenty lines; the limit of sixteen belongs to the dialog's
  // button.
  ASSERT_EQ(ours.size(), 20);
  EXPECT_EQ(ours, peerLines.mid(0, 20));

  auto dialog = open({"-" + file});
  dialog->MMYNOTA->setPlainText("Nota:");
  dialog->CONVERT2TEXT_->click();
  const QString once = dialog->MMYNOTA->toPlainText();
  // One blank between the lines, so that no two words become one.
  QString joined = "Nota:";
  for (int i = 1; i <= 16; ++i) joined += QString(" Riga numero %1").arg(i);
  EXPECT_EQ(once, joined);
  dialog->CONVERT2TEXT_->click();
  // The first five characters are "Nota:", so mid(5) is exactly what one press adds. A second
  // press appends the same sixteen lines again and does not replace the first set.
  EXPECT_EQ(dialog->MMYNOTA->toPlainText(), once + once.mid(5));

  // A picture or a damaged PDF leaves the note as it was.
  const QString jpg = source("f.JPG", QByteArray("\xFF\xD8\xFF\xE0 not really", 15));
  const QString broken = source("g.pdf", "%PDF-1.4 broken");
  for (const QString& other : {jpg, broken}) {
    auto picture = open({"-" + other});
    picture->MMYNOTA->setPlainText("Nota");
    picture->CONVERT2TEXT_->click();
    EXPECT_EQ(picture->MMYNOTA->toPlainText(), "Nota");
  }
}

// The file goes to the mail program as it lies, under its own name, with
// the subject and text of a document mail and no recipient.
TEST_F(MainDialogTest, MailHandsThePlainFileToTheMailProgram) {
  QTemporaryDir bin, cache;
  testsupport::StubProgram stub{bin.path(), "xdg-email"};
  testsupport::ScopedEnvironment path{"PATH", bin.path().toLocal8Bit()};
  testsupport::ScopedEnvironment cacheHome{"XDG_CACHE_HOME", cache.path().toLocal8Bit()};
  MAPIEXIT_();
  const QString file = pdf("Fattura Marzo.PDF");
  const QByteArray bytes = testsupport::readFile(file);
  auto dialog = open({"-" + file, "$1ABC"});
  dialog->EMAIL1_->click();
  ASSERT_EQ(stub.runs().size(), 1);
  const QStringList run = stub.runs().first();
  // Six fixed arguments and the attached path. A recipient would make an eighth.
  ASSERT_EQ(run.size(), 7);
  EXPECT_EQ(run.mid(0, 6),
            (QStringList{"--utf8", "--subject", "Documento OrlixDoc", "--body", "OrlixDoc", "--attach"}));
  EXPECT_EQ(QFileInfo(run[6]).fileName(), "Fattura Marzo.PDF");
  // The attached path may differ from the source's, so the file's name and bytes are compared
  // instead of the path. The source must be unchanged as well.
  EXPECT_EQ(testsupport::readFile(run[6]), bytes);
  EXPECT_EQ(testsupport::readFile(file), bytes);
  EXPECT_TRUE(sink.boxes.isEmpty());

  // No file: no mail (told: CommandsOnTheFileTellWhenThereIsNone).
  auto missing = open({"-" + folder() + "in/none.pdf"});
  missing->EMAIL1();
  EXPECT_EQ(stub.runs().size(), 1);
  MAPIEXIT_();
}

// Save As starts at home with the file's own extension; the copy is the
// file byte for byte; a cancel copies nothing; a copy that cannot be
// written is reported and leaves nothing under the chosen name.
TEST_F(MainDialogTest, SaveAsCopiesTheFileWholeOrNotAtAll) {
  // The content is 9 + 200 * 1024 = 204809 bytes, more than three times the 64 * 1024 = 65536
  // allowed in the full disk case, so that copy breaks off partway.
  const QString file = source("scan-2006.PDF", QByteArray("%PDF-1.4\n") + QByteArray(200 * 1024, 'z'));
  auto dialog = open({"-" + file});
  // The callback refers to these variables, so each case only sets the answer before the press and
  // reads afterwards what was asked.
  QString answer, askedStart, askedFilter;
  dialog->askSaveName = [&](QWidget* owner, const QString& start, const QString& filter) {
    EXPECT_EQ(owner, dialog.get());
    askedStart = start;
    askedFilter = filter;
    return answer;
  };
  struct Case {
    const char* name;
    QString target;
    bool copied;
  };
  // The order matters: the second case creates copia.pdf, and the third needs it there to test the
  // replacing of an existing file.
  const Case cases[] = {
      {"cancelled", QString(), false},
      {"a copy", folder() + "copia.pdf", true},
      {"an existing name replaced", folder() + "copia.pdf", true},
      {"no such folder", folder() + "manca/copia.pdf", false},
      {"onto a full disk", folder() + "piena.pdf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.boxes.clear();
    answer = c.target;
    if (c.target.endsWith("piena.pdf")) {
      // The limit is confined to this block, so the checks that follow run without it.
      const pdfimporttest::FullDisk full(64 * 1024);
      dialog->SAVEPDF_->click();
    } else {
      dialog->SAVEPDF_->click();
    }
    EXPECT_EQ(askedStart, QDir::homePath());
    EXPECT_EQ(askedFilter, "*.PDF");
    if (c.target.isEmpty()) {
      EXPECT_TRUE(sink.boxes.isEmpty());
      continue;
    }
    EXPECT_EQ(QFile::exists(c.target), c.copied);
    if (c.copied) {
      EXPECT_EQ(testsupport::readFile(c.target), testsupport::readFile(file));
    }
    EXPECT_EQ(sink.boxes.size(), c.copied ? 0 : 1);
  }
  // The trailing wildcards also catch leftovers whose name continues after the extension, such as
  // a partly written copy. Only the finished copia.pdf may remain.
  EXPECT_EQ(QDir(folder()).entryList({"copia.pdf*", "piena.pdf*"}, QDir::Files), QStringList{"copia.pdf"});
  EXPECT_TRUE(QFile::exists(file));
}

// The view button opens the file with the desktop's program for its type
// and never runs it; what cannot be opened is reported.
TEST_F(MainDialogTest, ViewOpensTheFileWithItsProgramAndNeverRunsIt) {
  // The lookups and the opener below are replaced for the whole program and refer to these
  // variables. Opening a file then only notes its path, and a case changes the association by
  // assigning to the variable.
  QStringList opened;
  QString association = "org.example.Viewer.desktop";
  QPixmap red(16, 16);
  red.fill(Qt::red);
  DOCUMENT::setAssociationLookup([&](const QString&) { return association; });
  DOCUMENT::setIconLookup([&](const QString&) { return QIcon(red); });
  DOCUMENT::setOpener([&](const QUrl& url) {
    opened << url.toLocalFile();
    return true;
  });
  const QString file = pdf("vista.pdf");
  auto dialog = open({"-" + file});
  EXPECT_FALSE(dialog->VIEWATT_->isHidden());
  dialog->VIEWATT_->click();
  EXPECT_EQ(opened, QStringList{file});
  EXPECT_TRUE(sink.boxes.isEmpty());

  // If this script were ever run it would create the file "ran", whose absence is checked at the
  // end. It gets the execute permission so that nothing else stops it from running.
  const QString script = source("avvia.sh", "#!/bin/sh\ntouch " + (folder() + "ran").toUtf8() + "\n");
  QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  struct Case {
    const char* name;
    QString file;
    QString association;
    const char* box;  // "caption|text", empty for none
  };
  // The script has an association like any document, so its refusal comes from its being a program
  // and not from a missing viewer.
  const Case cases[] = {
      {"no program for the type", file, QString(),
       "Error|There is no application associated  with the given filename extension"},
      {"a program", script, "org.example.Viewer.desktop", "Error|Viewer error!"},
      {"no file", folder() + "in/none.pdf", "org.example.Viewer.desktop", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.boxes.clear();
    opened.clear();
    association = c.association;
    dialog->RUNEXECUTABLEPDF(c.file);
    EXPECT_TRUE(opened.isEmpty());
    QStringList boxes;
    for (const auto& box : sink.boxes) boxes << box.caption + "|" + box.text;
    EXPECT_EQ(boxes, *c.box ? QStringList{c.box} : QStringList());
  }
  EXPECT_FALSE(QFile::exists(folder() + "ran"));
  // The installed functions refer to local variables, so they are taken out before those variables
  // end.
  DOCUMENT::setAssociationLookup({});
  DOCUMENT::setIconLookup({});
  DOCUMENT::setOpener({});
}

// The picker's register: a new subject is stored without a type, a taken
// code is refused in a box (the dialog has no status bar), and a change of
// a row held elsewhere asks to retry, keeping the fields it has no edit for.
TEST_F(MainDialogTest, TheReducedSubjectsWindowSavesAndAsksWhenTheRowIsHeld) {
  {
    // The table object lives only in this block and its lock is released, so the picker finds the
    // row free and the new values on disk.
    auto subjects = data::TableClass::make<data::DBSOGGETTI>();
    ASSERT_TRUE(subjects->goTo(1).ok());
    ASSERT_TRUE(subjects->lockRecord().ok());
    // CAP, PROV and CLIENTE have no edit in the picker. With values in them, a later save that
    // blanked such fields would show.
    for (const auto& [field, value] : std::initializer_list<std::pair<const char*, xbase::Value>>{
             {"CAP", QString("20100")}, {"PROV", QString("MI")}, {"CLIENTE", true}})
      ASSERT_TRUE(subjects->FIELDPUT(QString::fromLatin1(field), value).ok());
    ASSERT_TRUE(subjects->commit().ok());
    ASSERT_TRUE(subjects->unlockAll().ok());
  }
  auto dialog = open({});
  dialog->show();
  dialog->RICERCASOGGETTO_->click();
  pdfimport::DWSOGGETTI* window = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<pdfimport::DWSOGGETTI*>(top)) window = found;
  ASSERT_NE(window, nullptr);
  TAB2SOGGETTI* page = window->OTPTAB2SOGGETTI;
  const auto type = [](PICTURESLE* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  };
  // Reads the table with a separate reader, so the test sees what is on disk and not what the
  // window holds. Each row becomes one string in the order of the field list, for example
  // "CLI001|Rossi Mario|555|20100|MI|true|false".
  const auto stored = [this] {
    QStringList rows;
    for (const auto& row : readWithDbfread("soggetti.dbf")) {
      QStringList values;
      for (const char* field : {"SUBCODIC", "DESCRIZ_SU", "TELEFONO", "CAP", "PROV", "CLIENTE", "FORNITORE"})
        values << row.value(field).toVariant().toString();
      rows << values.join('|');
    }
    return rows;
  };
  const QStringList before = stored();

  window->OCCCREA->click();
  EXPECT_TRUE(page->NUOVO->isVisible());
  // CLI001 is the code of an existing subject, so the save must be refused and every row stay as
  // it was.
  type(page->SUBCODIC, "CLI001");
  window->OCCSALVA->click();
  ASSERT_EQ(sink.boxes.size(), 1);
  EXPECT_EQ(sink.boxes.front().caption, "Validation problem!");
  EXPECT_EQ(sink.boxes.front().text, "Error: Attenzione Codice presente");
  EXPECT_EQ(stored(), before);

  type(page->SUBCODIC, "NW1");
  type(page->DESCRIZ_SU, "Nuovo srl");
  window->OCCSALVA->click();
  // A stored subject brings the window back to its list; a refused save stays on the edit page.
  EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), "TAB1SOGGETTI");
  EXPECT_EQ(stored(), before + QStringList{"NW1|Nuovo srl||||false|false"});

  // A change while another station holds the row.
  ASSERT_TRUE(window->ODBSOGGETTI->goTo(1).ok());
  // Tab 1 is the edit page, filled from the row selected just before. For an existing subject the
  // code itself is locked.
  window->ODCTABCONTROL1->tabBar()->setCurrentIndex(1);
  EXPECT_FALSE(page->SUBCODIC->isEnabled());
  type(page->TELEFONO, "555");
  auto other = data::TableClass::make<data::DBSOGGETTI>();
  ASSERT_TRUE(other->goTo(1).ok());
  // The lock belongs to a second table object, which plays the other station. It stays held
  // through the first save.
  ASSERT_TRUE(other->lockRecord().ok());
  sink.boxes.clear();
  // The answer "No" gives up the save: the page stays open and marked as changed, so the typed 555
  // is still there for another try.
  sink.answers = {false};
  window->OCCSALVA->click();
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions.front().caption, "Attenzione!");
  EXPECT_EQ(sink.questions.front().text, "Database in uso, Riprovo?");
  EXPECT_TRUE(page->DIRTY());
  EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), "TAB2SOGGETTI");
  EXPECT_EQ(stored().front(), before.front());

  // "Yes" writes it all again: the other side lets go during the second wait.
  sink.answers = {true};
  int pauses = 0;
  // The hook runs at each pause while waiting for the lock, and the seventh call frees the row.
  // The first wait has to run out before that, or no question would be asked.
  setNetLockPause([&] {
    if (++pauses == 7) (void)other->unlockAll();
  });
  window->OCCSALVA->click();
  // Replaced before the counter and the table it refers to go out of scope.
  setNetLockPause([] {});
  // The questions are not cleared between the saves: one comes from the save answered "No", one
  // from this save.
  EXPECT_EQ(sink.questions.size(), 2);
  EXPECT_EQ(stored().front(), "CLI001|Rossi Mario|555|20100|MI|true|false");
  EXPECT_EQ(window->ODCTABCONTROL1->SELECTEDTAB(), "TAB1SOGGETTI");
  window->close();
  QTest::qWait(20);
  EXPECT_TRUE(dialog->isEnabled());
}

// A PDF that opens only with the user password `segreta`: RC4 40-bit,
// the standard security handler, written with pycryptodome.
void writeProtectedPdf(const QString& file) {
  // The script must stay at the left margin, since Python reads indentation, and it gets the
  // output path as its first argument. Only the page content, object 4, is enciphered, with a key
  // derived from that object number; renumbering the objects would make it unreadable. The -44 in
  // the key and the one in /P must stay equal for the same reason.
  const auto made = testsupport::runPython(QStringLiteral(R"(
import sys, hashlib
from Cryptodome.Cipher import ARC4
PAD = bytes.fromhex('28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A')
def padded(p): return (p.encode('latin-1') + PAD)[:32]
out = sys.argv[1]
ident = hashlib.md5(out.encode()).digest()
O = ARC4.new(hashlib.md5(padded('padrone')).digest()[:5]).encrypt(padded('segreta'))
key = hashlib.md5(padded('segreta') + O + (-44).to_bytes(4, 'little', signed=True) + ident).digest()[:5]
U = ARC4.new(key).encrypt(PAD)
objkey = hashlib.md5(key + (4).to_bytes(3, 'little') + bytes(2)).digest()[:10]
content = ARC4.new(objkey).encrypt(b'BT /F1 12 Tf 20 100 Td (Riservato) Tj ET')
objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R'
        b' /Resources << /Font << /F1 5 0 R >> >> >>',
        b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream',
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
        b'<< /Filter /Standard /V 1 /R 2 /O <%s> /U <%s> /P -44 >>' % (O.hex().encode(), U.hex().encode())]
pdf = bytearray(b'%PDF-1.4\n')
offsets = []
for number, body in enumerate(objs, 1):
    offsets.append(len(pdf))
    pdf += b'%d 0 obj\n' % number + body + b'\nendobj\n'
xref = len(pdf)
pdf += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
for offset in offsets: pdf += b'%010d 00000 n \n' % offset
pdf += b'trailer\n<< /Size %d /Root 1 0 R /Encrypt 6 0 R /ID [<%s> <%s>] >>\nstartxref\n%d\n%%%%EOF\n' % (
    len(objs) + 1, ident.hex().encode(), ident.hex().encode(), xref)
open(out, 'wb').write(pdf)
)"),
                                           {file});
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
}

// Awkward input from the command line to the archive: the named file and
// no other is filed and erased; a protected PDF is filed though its text
// cannot be read; a page file that cannot be written leaves nothing
// filed, the numbers spent and the file kept for another try.
TEST_F(MainDialogTest, AwkwardInputIsFiledWholeOrNotAtAll) {
  enum class Trouble { None, FullDisk, ImageFolderUnwritable };
  struct Case {
    const char* name;
    const char* file;
    bool oneArgument;  // as the folder listener starts the program, else split at blanks
    Trouble trouble;
    bool textRead;
  };
  const Case cases[] = {
      {"dash and marker, one argument", "scan-2006 $1 fattura-03.pdf", true, Trouble::None, true},
      {"dash and marker, split at blanks", "scan-2006 $1 fattura-03.pdf", false, Trouble::None, true},
      {"protected", "riservato.pdf", true, Trouble::None, false},
      {"full disk", "grande-1.pdf", true, Trouble::FullDisk, true},
      {"image folder unwritable", "b.pdf", true, Trouble::ImageFolderUnwritable, true},
  };
  // The pieces the awkward name would break into at its own "$1". Had the path been cut there, one
  // of these files would be filed and erased instead.
  const QStringList decoys = {source("scan-2006", "x"), source("fattura-03.pdf", "y")};
  const pdfimport::ImportFolders normal = folders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshArchive();
    for (const QString& name : pageFiles()) QFile::remove(imageFolder() + name);
    sink.boxes.clear();
    const QString file = folder() + "in/" + c.file;
    if (c.trouble == Trouble::None && c.textRead) {
      writePdf(file, 3);
    } else if (c.trouble == Trouble::None) {
      writeProtectedPdf(file);
      // Makes sure that the file really is protected: the outside reader fails without the
      // password and finds the word with it.
      EXPECT_NE(testsupport::runCommand("pdftotext", {file, "-"}).exitCode, 0);
      EXPECT_TRUE(
          testsupport::runCommand("pdftotext", {"-upw", "segreta", file, "-"}).out.contains("Riservato"));
    } else {
      writePdf(file, 3);
      QFile grow(file);
      ASSERT_TRUE(grow.open(QIODevice::Append));
      // Adds 262144 bytes after the PDF's end, so the page cannot fit into the 65536 allowed by
      // the full disk, while its text stays readable.
      grow.write(QByteArray(256 * 1024, '\n'));
    }
    // Each case starts from the normal folders, since the unwritable case below points the image
    // folder elsewhere.
    folders = normal;
    if (c.trouble == Trouble::ImageFolderUnwritable) {
      source("blocco", "a file, not a folder");
      // The path runs through a plain file, so no folder can exist there. Unlike removed
      // permissions, this also holds for a user with full rights.
      folders.imageFolder = folder() + "in/blocco/imm/";
    }
    // Read before the dialog opens, because a filed document's source is gone by the time the page
    // is compared.
    const QByteArray bytes = testsupport::readFile(file);
    const QString line = "-" + file + " $1abc";
    // Split at blanks, the name with its own marker arrives in pieces: the path up to "scan-2006",
    // "$1", "fattura-03.pdf" and "$1abc". Both forms must lead to the same file and user.
    auto dialog = open(c.oneArgument ? QStringList{line} : line.split(' '));
    dialog->show();
    EXPECT_EQ(dialog->source().CPDFFILE, file);
    EXPECT_EQ(dialog->source().CUTENTE, "ABC");

    dialog->MMYNOTA->setPlainText("Nota");
    dialog->CONVERT2TEXT_->click();
    EXPECT_EQ(dialog->MMYNOTA->toPlainText().startsWith("Nota Riga numero 1"), c.textRead);
    if (!c.textRead) {
      EXPECT_EQ(dialog->MMYNOTA->toPlainText(), "Nota");
    }

    dialog->MOGGETTO_->setPlainText("Documento");
    if (c.trouble == Trouble::FullDisk) {
      // The limit covers the filing alone; opening the dialog and extracting the text ran before
      // it.
      const pdfimporttest::FullDisk full(64 * 1024);
      dialog->AGGIUNGIDOCUMENTO_->click();
    } else {
      dialog->AGGIUNGIDOCUMENTO_->click();
    }
    const bool filed = c.trouble == Trouble::None;
    EXPECT_EQ(dialog->filed(), filed);
    EXPECT_EQ(dialog->isVisible(), !filed);
    EXPECT_EQ(sink.boxes.size(), filed ? 0 : 1);
    if (!filed) {
      ASSERT_EQ(sink.boxes.size(), 1);
      EXPECT_EQ(sink.boxes.front().caption, "Errore");
      EXPECT_TRUE(sink.boxes.front().text.startsWith("Errore di scrittura: ")) << sink.boxes.front().text.toStdString();
      // Leaving after the failed try must not erase the source, which is checked once the dialog
      // is gone.
      dialog->ENDDIALOG_->click();
    }
    dialog.reset();

    EXPECT_EQ(QFile::exists(file), !filed);
    for (const QString& decoy : decoys) EXPECT_TRUE(QFile::exists(decoy));
    EXPECT_EQ(counter("DOCUMENTO"), 1);
    EXPECT_EQ(counter("IMMAGINE"), 1);
    const auto documents = readWithDbfread("Document.dbf");
    EXPECT_EQ(documents.size(), filed ? 1 : 0);
    EXPECT_EQ(rowCount("Immagini.dbf"), filed ? 1 : 0);
    // Hidden files are listed too, so a temporary page left behind under a dotted name would be
    // seen.
    const QStringList stored = QDir(imageFolder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(stored, filed ? QStringList{"00000001.PDF"} : QStringList());
    if (filed) {
      EXPECT_EQ(documents.front().value("UTENTE"), "ABC");
      // The page is stored encrypted, so it is decrypted outside the program and compared with the
      // source's bytes.
      EXPECT_EQ(pagestest::peerDecrypt(imageFolder() + "00000001.PDF", pdfimporttest::kPassword), bytes);
    } else {
      EXPECT_EQ(testsupport::readFile(file), bytes);
      QFile::remove(file);
    }
  }
  folders = normal;
}

// Under a language file that marks every numbered text, the dialog and its
// subjects picker show none in Italian.
// A file that is not a readable PDF, by the command line or by the
// driver's INI, a picture named as a PDF among them: the save is refused in
// a box naming it, nothing is filed or numbered, and neither the refusal nor
// leaving erases the file.
TEST_F(MainDialogTest, AFileThatIsNotAReadablePdfIsRefusedAndKept) {
  const QByteArray whole = testsupport::smallPdf(2, 500);
  struct Case {
    const char* name;
    // An ASSERT inside one of these functions leaves only that function, not the whole test, and
    // it needs a function that returns void.
    std::function<void(const QString&)> make;
    bool fromDriver;
  };
  // The "zeros" file is 200 * 2^20 = 209715200 bytes long, though as a sparse file it takes hardly
  // any disk space. The two cut files keep half and six tenths of a whole PDF, header included, so
  // a look at the first bytes would not be enough to refuse them.
  const Case cases[] = {
      {"empty", [](const QString& f) { ASSERT_TRUE(testsupport::writeFile(f, {})); }, false},
      {"zeros", [](const QString& f) { ASSERT_TRUE(QFile(f).resize(200LL << 20)); }, false},  // sparse
      {"cut short", [&](const QString& f) { ASSERT_TRUE(testsupport::writeFile(f, whole.left(whole.size() / 2))); },
       false},
      {"text", [](const QString& f) { ASSERT_TRUE(testsupport::writeFile(f, "Fattura n. 12\n")); }, true},
      {"picture",
       [](const QString& f) {
         // The format is named in the save call, because the file's own extension says PDF.
         QImage picture(40, 30, QImage::Format_RGB32);
         picture.fill(Qt::darkCyan);
         ASSERT_TRUE(picture.save(f, "PNG"));
       },
       false},
      {"cut at 60", [&](const QString& f) { ASSERT_TRUE(testsupport::writeFile(f, whole.left(whole.size() * 6 / 10))); },
       false},
      {"no pages", [](const QString& f) { ASSERT_TRUE(testsupport::writeFile(f, testsupport::smallPdf(0))); }, false},
  };
  const QString driverIni = folder() + "pdf995.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = folder() + "in/" + c.name + ".pdf";
    {
      // The file has to exist first: QFile::resize, used by the "zeros" case, does not create one.
      QFile made(file);
      ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    c.make(file);
    const qint64 size = QFileInfo(file).size();
    // Only the driver case names an INI. The others set it back to nothing, so the setting does
    // not carry over to the next case.
    folders.driverIni = c.fromDriver ? driverIni : QString();
    if (c.fromDriver) {
      ASSERT_TRUE(testsupport::writeFile(driverIni, "[Parameters]\r\nLaunch=" + file.toUtf8() + "\r\n"));
    }
    sink.boxes.clear();
    auto dialog = open(c.fromDriver ? QStringList{} : QStringList{"-" + file, "$1ABC"});
    dialog->show();
    ASSERT_EQ(dialog->source().CPDFFILE, file);
    dialog->MOGGETTO_->setPlainText("Documento");
    dialog->AGGIUNGIDOCUMENTO_->click();
    ASSERT_EQ(sink.boxes.size(), 1);
    EXPECT_TRUE(sink.boxes.front().text.endsWith(file)) << sink.boxes.front().text.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->filed());
    // The refused save counts as a failed try, so leaving keeps the file here as well.
    dialog->ENDDIALOG_->click();
    dialog.reset();
    EXPECT_EQ(QFileInfo(file).size(), size);
    // The refusal comes before any number is drawn. A page that cannot be written, as in the test
    // before, leaves both counters at 1.
    EXPECT_EQ(counter("DOCUMENTO"), 0);
    EXPECT_EQ(counter("IMMAGINE"), 0);
    EXPECT_EQ(rowCount("Document.dbf"), 0);
    EXPECT_TRUE(pageFiles().isEmpty());
    QFile::remove(file);
  }
}

TEST_F(MainDialogTest, EveryTextComesFromTheLanguageFile) {
  QTemporaryDir languageFolder;
  ASSERT_EQ(testsupport::writePseudoLanguage(languageFolder.path()), QString());
  // Declared before the dialog and loaded before it is built, so texts set during construction
  // come from this language too, and the language outlives the dialog.
  texts::LanguageFile language;
  ASSERT_TRUE(language.load(languageFolder.path()));
  auto dialog = open({});
  dialog->show();
  // Gathers the offending texts instead of stopping at the first; the final check prints those of
  // the dialog and the picker together.
  QStringList found = testsupport::untranslatedTexts(dialog.get(), QStringLiteral("OrlixDocPDF"));
  dialog->RICERCASOGGETTO_->click();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* picker = qobject_cast<pdfimport::DWSOGGETTI*>(top)) {
      found << testsupport::untranslatedTexts(picker, QStringLiteral("subjects"));
      picker->close();
    }
  }
  QApplication::processEvents();
  EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

}  // namespace

// Every text of the dialog fits its control, at the screen's scale.
TEST_F(MainDialogTest, LayoutTextsFit) {
  auto dialog = open({"-" + pdf("a.pdf"), "$1abc"});
  dialog->show();
  // Controls get their final sizes when the window is laid out and shown, so the texts are
  // measured only after that.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  EXPECT_TRUE(layoutcheck::textsFit(dialog.get(), "OrlixDocPDF"));
}
