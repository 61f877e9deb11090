#include "pdfimport/main_dialog.h"

#include "pdfimport/pdf_text.h"
#include "pdfimport/reduced_subjects.h"
#include "pdfimport_fixture.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/control_additions.h"

#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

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

class MainDialogTest : public pdfimporttest::PdfImportTest {
 protected:
  void SetUp() override {
    PdfImportTest::SetUp();
    folders.dataFolder = folder();
    folders.imageFolder = imageFolder();
  }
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
  EXPECT_EQ(dialog->card().TIPODOC, "         ");
  EXPECT_EQ(dialog->windowTitle(), "Archivio: " + folder());
  EXPECT_EQ(dialog->source().CPDFFILE, file);
  EXPECT_EQ(dialog->source().CUTENTE, "ABC");
  EXPECT_EQ(dialog->MSECURITY->count(), 5);
  EXPECT_TRUE(dialog->YTIPODOC2->isEnabled());
  dialog->SCELTANOMI_->click();  // does nothing
  EXPECT_TRUE(dialog->isEnabled());

  auto missing = open({"-" + folder() + "in/none.pdf"});
  EXPECT_TRUE(missing->VIEWATT_->isHidden());
}

// The level lists: sorted by text, typed names taken as their entry, the
// cascade on a choice, typed text naming nothing left blank.
TEST_F(MainDialogTest, CategoryListsAreSortedAndTakeTypedNames) {
  auto dialog = open({});
  dialog->show();
  const auto texts = [](QComboBox* list) {
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->itemText(i).trimmed();
    return shown;
  };
  const auto typeAndEnter = [](QComboBox* list, const QString& text) {
    list->lineEdit()->clear();
    QTest::keyClicks(list->lineEdit(), text);
    QTest::keyClick(list->lineEdit(), Qt::Key_Return);
  };
  for (QComboBox* list : {dialog->YTIPODOC, dialog->YTIPODOC1, dialog->YTIPODOC2}) {
    EXPECT_TRUE(list->isEditable());
    EXPECT_EQ(list->insertPolicy(), QComboBox::NoInsert);
  }
  EXPECT_EQ(texts(dialog->YTIPODOC), (QStringList{"", "alfa", "banca", "Zeta"}));

  typeAndEnter(dialog->YTIPODOC, "ALFA");
  EXPECT_EQ(texts(dialog->YTIPODOC1), (QStringList{"", "Clienti", "fornitori"}));
  EXPECT_FALSE(dialog->YTIPODOC2->isEnabled());
  EXPECT_EQ(dialog->card().TIPODOC, "BBB      ");

  typeAndEnter(dialog->YTIPODOC1, "nessuna");
  EXPECT_EQ(dialog->YTIPODOC1->count(), 3) << "typing adds no entry";
  EXPECT_EQ(dialog->card().TIPODOC, "BBB      ");

  typeAndEnter(dialog->YTIPODOC1, "fornitori");
  EXPECT_TRUE(dialog->YTIPODOC2->isEnabled());
  EXPECT_EQ(texts(dialog->YTIPODOC2), (QStringList{"", "Esteri"}));
  dialog->YTIPODOC2->setCurrentIndex(1);
  EXPECT_EQ(dialog->card().TIPODOC, "BBBFOREST");
  dialog->YTIPODOC2->setEditText("Esteri e altro");
  EXPECT_EQ(dialog->card().TIPODOC, "BBBFOR   ");

  // Another level 1 clears both levels below.
  dialog->YTIPODOC->setCurrentIndex(2);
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
    ASSERT_TRUE(held->lockFile().ok());
    dialog->MOGGETTO_->setPlainText("Contratto");
    dialog->AGGIUNGIDOCUMENTO_->click();
    held.reset();
    ASSERT_EQ(sink.boxes.size(), 1);
    EXPECT_EQ(sink.boxes.front().text, "RECORD NON BLOCCATO");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(QFile::exists(file));
    // The second try files it and ends the dialog.
    dialog->AGGIUNGIDOCUMENTO_->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->filed());
    EXPECT_FALSE(QFile::exists(file));
  }
  EXPECT_EQ(counter("DOCUMENTO"), 2);
  EXPECT_EQ(pageFiles(), QStringList{"00000002.PDF"});
}

TEST_F(MainDialogTest, LeavingWithoutFilingErasesTheFileUnlessATryFailed) {
  const QString file = pdf("c.pdf");
  auto dialog = open({"-" + file, "$1ABC"});
  dialog->show();
  dialog->ENDDIALOG_->click();
  EXPECT_FALSE(QFile::exists(file));

  const QString kept = pdf("d.pdf");
  auto other = open({"-" + kept});
  other->show();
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
  dialog->MNSRIFERIM->setFocus();
  EXPECT_EQ(dialog->DESCRIZIONE->text(), "Rossi Mario");
  dialog->MSOGGETTO_->setFocus();
  QTest::keyClick(dialog->MSOGGETTO_, Qt::Key_Home);
  QTest::keyClicks(dialog->MSOGGETTO_, "CLI009");
  dialog->MNSRIFERIM->setFocus();
  EXPECT_EQ(dialog->DESCRIZIONE->text(), "");
  // Leaving without a change looks nothing up.
  dialog->DESCRIZIONE->setText("untouched");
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
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<pdfimport::DWSOGGETTI*>(top)) picker = found;
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->ODCTIPOSOGGETTO->isHidden());
  EXPECT_TRUE(picker->OCCSTAMPA->isHidden());
  picker->SCELTA();
  QTest::qWait(20);
  EXPECT_EQ(ui::VALUE(dialog->MSOGGETTO_).toString().trimmed(), "CLI001");
  EXPECT_EQ(dialog->DESCRIZIONE->text(), "Rossi Mario");
  EXPECT_TRUE(dialog->isEnabled());
}

TEST_F(MainDialogTest, TextExtractionAppendsTheFirstSixteenLines) {
  const QString file = pdf("e.pdf", 20);
  const QStringList lines = pdfimport::pdfTextLines(file);
  const auto peer = testsupport::runCommand("pdftotext", {"-layout", "-l", "1", file, "-"});
  ASSERT_EQ(peer.exitCode, 0);
  QStringList peerLines;
  for (const QString& line : peer.out.split('\n'))
    if (!line.trimmed().isEmpty()) peerLines.append(line.trimmed());
  QStringList ours;
  for (const QString& line : lines)
    if (!line.trimmed().isEmpty()) ours.append(line.trimmed());
  ASSERT_EQ(ours.size(), 20);
  EXPECT_EQ(ours, peerLines.mid(0, 20));

  auto dialog = open({"-" + file});
  dialog->MMYNOTA->setPlainText("Nota:");
  dialog->CONVERT2TEXT_->click();
  const QString once = dialog->MMYNOTA->toPlainText();
  EXPECT_TRUE(once.startsWith("Nota:"));
  EXPECT_TRUE(once.contains("Riga numero 16"));
  EXPECT_FALSE(once.contains("Riga numero 17"));
  EXPECT_FALSE(once.contains('\n'));
  dialog->CONVERT2TEXT_->click();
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

}  // namespace
