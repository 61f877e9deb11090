// The document form as a user drives it: a new document from a caller whose
// tree selects a group, stored with its words, pages and attached copy;
// leaving gives the number back; a locked counter closes the form; a stored
// document reopens the same; the attached-file and web-address tabs; the
// page export; the pages opened, exported and printed; where the form opens.

#include "platform/texts/texts.h"
#include "archive/document_form.h"
#include "archive/document_groups_window.h"
#include "data/tableclass.h"
#include "document_fixture.h"
#include "pages/image_container.h"
#include "pages/pages_fixture.h"
#include "pages/print_documents.h"
#include "platform/fulltext/share_files.h"
#include "platform/xbase/checkpoint.h"
#include "platform/xbase/damage_mark.h"
#include "platform/xbase/file_names.h"
#include "platform/xbase/io_counts.h"
#include "platform/xbase/table.h"
#include "services/ini_access.h"
#include "services/lookups.h"
#include "services/working_copies.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/seek_browse_grid.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "support/index_damage.h"
#include "support/late_failure.h"
#include "support/layout_check.h"
#include "support/other_station.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <sys/stat.h>

namespace {

constexpr const char* kPassword = archivetest::kDocumentPassword;

class Caller : public QWidget, public archive::DocumentFormCaller {
 public:
  std::optional<QString> selectedCategoryPrefix() const override { return prefix; }
  std::optional<QString> prefix;
};

class DocumentFormTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    makeDocumentArchive({
        {"CONTATORI", {{{"DOCUMENTO", 41.0}, {"IMMAGINE", 0.0}, {"GRUPPDOC", 0.0}}}},
        {"DBSOGGETTI", {{{"SUBCODIC", "CLI001"}, {"DESCRIZ_SU", "Rossi Mario"}, {"CLIENTE", true}}}},
        {"DBNOMI", {{{"NOME", "fattura"}}}},
        {"DBGRUPPI",
         {{{"CODICE", "AAA"}, {"DENOM", "Amministrazione"}}, {{"CODICE", "BBB"}, {"DENOM", "Bilanci"}}}},
        {"DBGRUPPI1",
         {{{"GRUPPO", "AAA"}, {"CODICE", "FOR"}, {"DESCRIZ", "Fatture fornitori"}},
          {{"GRUPPO", "BBB"}, {"CODICE", "CLI"}, {"DESCRIZ", "Clienti"}}}},
        {"DBGRUPPI2",
         {{{"GRUPPO", "AAA"}, {"GRUPPO1", "FOR"}, {"CODICE", "EST"}, {"DESCRIZ", "Fornitori esteri UE"}}}},
    });
  }
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Documents 0000000001 and 0000000002, titled "Titolo " and their code.
  static void appendTwoDocuments(data::DOCUMENTI& documents) {
    for (const char* code : {"0000000001", "0000000002"}) {
      ASSERT_TRUE(documents.append().ok());
      ASSERT_TRUE(documents.FIELDPUT(u"CODICE", xbase::Value(code)).ok());
      ASSERT_TRUE(documents.FIELDPUT(u"OGGETTO", xbase::Value(QStringLiteral("Titolo ") + code)).ok());
      ASSERT_TRUE(documents.commit().ok());
      ASSERT_TRUE(documents.unlockAll().ok());
    }
  }
  // Document 0000000001, "Pratica", with pages 1 and 2 whose files are
  // `pageFile` with the page's number; the files written in the image
  // folder too `withFiles`.
  void storeDocumentWithTwoPages(data::DOCUMENTI& documents, const QString& pageFile,
                                 bool withFiles = false) {
    ASSERT_TRUE(documents.append().ok());
    ASSERT_TRUE(documents.FIELDPUT(u"CODICE", xbase::Value("0000000001")).ok());
    ASSERT_TRUE(documents.FIELDPUT(u"OGGETTO", xbase::Value("Pratica")).ok());
    ASSERT_TRUE(documents.commit().ok());
    ASSERT_TRUE(documents.unlockAll().ok());
    auto rows = data::TableClass::make<data::IMMAGINI>();
    for (int page = 1; page <= 2; ++page) {
      const QString file = pageFile.arg(page);
      if (withFiles) {
        ASSERT_TRUE(testsupport::writeFile(folder() + "imm/" + file, QByteArray(300, 'a' + page)));
      }
      ASSERT_TRUE(rows->append().ok());
      ASSERT_TRUE(rows->FIELDPUT(u"CODICE", xbase::Value("0000000001")).ok());
      ASSERT_TRUE(rows->FIELDPUT(u"NOMEFILE", xbase::Value(file)).ok());
      ASSERT_TRUE(rows->FIELDPUT(u"NUMPAGINA", xbase::Value(QString::number(page))).ok());
      ASSERT_TRUE(rows->commit().ok());
    }
    ASSERT_TRUE(rows->unlockAll().ok());
  }
  static QStringList values(QComboBox* list) {
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->itemData(i).toString();
    return shown;
  }

  Caller caller;
};

TEST_F(DocumentFormTest, NewDocumentFromAGroupIsStoredWithWordsPagesAndCopy) {
  caller.prefix = "AAAFOR";
  caller.setEnabled(false);
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  form->show();
  EXPECT_EQ(form->CPROTOCOLLO, "0000000042");
  EXPECT_EQ(form->TXTCODICE->text(), "0000000042");
  EXPECT_EQ(counter(), 42);
  EXPECT_EQ(form->YTIPODOC->currentData().toString(), "AAA");
  EXPECT_EQ(form->YTIPODOC1->currentData().toString(), "FOR");
  EXPECT_EQ(form->YTIPODOC2->currentData().toString(), "   ");
  EXPECT_EQ(values(form->YTIPODOC2), QStringList({"   ", "EST"}));
  EXPECT_TRUE(form->tab1->MULTIPAGINA->isEnabled());

  form->MOGGETTO->setPlainText("Contratto");
  form->SCELTANOMIAGGIUNGI("fattura                       ");
  form->SCELTANOMIAGGIUNGI("carta");
  EXPECT_EQ(form->MOGGETTO->toPlainText(), "Contratto fattura carta");
  // The subject picked in the subjects register.
  form->RICERCASOGGETTO();
  DWSOGGETTI* picker = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* found = dynamic_cast<DWSOGGETTI*>(window)) picker = found;
  ASSERT_NE(picker, nullptr);
  EXPECT_FALSE(form->isEnabled());
  picker->SCELTA();
  settle();
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->MSOGGETTOSLE->text().trimmed(), "CLI001");
  EXPECT_EQ(form->DESCRIZIONE->text(), "Rossi Mario");

  const QByteArray attached = QByteArray("contenuto\n").repeated(20);
  const QString attachedFile = source("offerta.doc", attached);
  form->tab2->chooseFile = [&](QWidget*, const QString&) { return attachedFile; };
  form->tab2->RICERCAFILE();
  EXPECT_EQ(form->tab2->FILEPATHSLE->text().trimmed(), "offerta.doc");
  EXPECT_EQ(form->CATTACHEDFILEPATHNAME, attachedFile);
  form->tab2->COPIADOCUMENTO->setChecked(true);

  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(
        form->IMPORTFILEESTERNODASCANNER(source(QStringLiteral("p%1.png").arg(i), QByteArray(300, 'a' + i)))
            .ok());
  EXPECT_FALSE(form->tab1->MULTIPAGINA->isEnabled());
  EXPECT_EQ(form->tab1->BBROWSERIMM->model()->rowCount(), 3);

  EXPECT_TRUE(form->BUTTONOK());
  settle();
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(caller.isEnabled());

  const auto record = readWithDbfread("Document.dbf").value(0);
  EXPECT_EQ(record["CODICE"].toString(), "0000000042");
  EXPECT_EQ(record["OGGETTO"].toString(), "Contratto fattura carta");
  EXPECT_EQ(record["TIPODOC"].toString(), "AAAFOR");
  EXPECT_EQ(record["SOGGETTO"].toString(), "CLI001");
  EXPECT_EQ(record["FILENAME"].toString(), "offerta.doc");
  EXPECT_EQ(record["FILENAME1"].toString(), "offerta.doc");
  EXPECT_EQ(record["DATADOC"].toString(), QDate::currentDate().toString(Qt::ISODate));
  EXPECT_EQ(pagestest::peerDecrypt(folder() + "file/offerta.doc", kPassword), attached);
  EXPECT_EQ(readWithDbfread("Immagini.dbf").size(), 3);
  EXPECT_EQ(logTexts(), QStringList({"0000000042 Inserimento nuovo", "0000000042 Salva inserimento"}));
  // A close writes the scanner keys the file lacks.
  EXPECT_EQ(SETFROMINI("TWAIN", "Resolution", folder() + "ORLIX.INI"), "150");
  EXPECT_EQ(SETFROMINI("TWAIN", "Type", folder() + "ORLIX.INI"), ".JPG");
  EXPECT_EQ(SETFROMINI("TWAIN", "UI", folder() + "ORLIX.INI"), "0");

  // Reopened for a change: the same fields and pages.
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->seek(xbase::Value("0000000042")).valueOr(false));
  ASSERT_TRUE(documents->lockRecord(documents->recNo()).ok());
  QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
  EXPECT_EQ(change->MOGGETTO->toPlainText(), "Contratto fattura carta");
  EXPECT_EQ(change->YTIPODOC1->currentData().toString(), "FOR");
  EXPECT_EQ(change->tab2->FILEPATHSLE->text().trimmed(), "offerta.doc");
  EXPECT_EQ(change->CATTACHEDFILEPATHNAMENET, folder() + "file/offerta.doc");
  EXPECT_EQ(change->tab1->BBROWSERIMM->model()->rowCount(), 3);
  EXPECT_EQ(logTexts().last(), "0000000042 Apertura modifica");

  // Middle page file missing: two working copies in order, the row kept.
  ASSERT_TRUE(change->ODBTEMPIMMAGINI.goTo(2).ok());
  const QString middle = change->pageList.NOMEFILE().trimmed();
  ASSERT_TRUE(QFile::remove(folder() + "imm/" + middle));
  const QStringList copies = change->DECRIPTAPAGINE();
  EXPECT_EQ(copies.size(), 2);
  EXPECT_FALSE(copies.join(",").contains(middle));
  EXPECT_EQ(change->pageList.NOMEFILE().trimmed(), middle);

  sink.answers = {true};
  change->ENDWINDOW();
  settle();
  EXPECT_TRUE(change.isNull());
}

// On a network share each file call is a round trip: a form opened from the
// list (fields, categories, pages, subject) and a save with three page rows
// read each list and the page rows in one walk, not a lock and a size query
// per record; the save appends its three page rows together, in one append
// span.
TEST_F(DocumentFormTest, OpeningAndSavingAFormCostFewFileCalls) {
  ASSERT_TRUE(OPENSOGGETTILK());
  // Read at its first use, as the explorer's first screen does before any form.
  ASSERT_NE(LOOKUPAREA("SOGGETTILK"), nullptr);
  const auto callsOf = [](const std::function<void()>& action) {
    const xbase::IoCounts before = xbase::io::processCounts();
    action();
    return xbase::io::processCounts() - before;
  };
  const auto described = [](const xbase::IoCounts& used) {
    return std::to_string(used.calls()) + " calls: " + std::to_string(used.readCalls) + " reads, " +
           std::to_string(used.writeCalls) + " writes, " + std::to_string(used.statCalls) +
           " size queries, " + std::to_string(used.lockCalls) + " locks";
  };
  caller.prefix = "AAAFOR";
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  form->show();
  form->MOGGETTO->setPlainText("Contratto");
  form->MSOGGETTOSLE->setTEXTVALUE("CLI001");
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(
        form->IMPORTFILEESTERNODASCANNER(source(QStringLiteral("p%1.png").arg(i), QByteArray(300, 'a' + i)))
            .ok());
  const xbase::IoCounts saved = callsOf([&] { EXPECT_TRUE(form->BUTTONOK()); });
  settle();
  EXPECT_LE(saved.calls(), 48u) << described(saved);

  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->seek(xbase::Value("0000000042")).valueOr(false));
  QPointer<ARCHEDITWINDOW> change;
  const xbase::IoCounts opened = callsOf([&] {
    change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
    change->show();
  });
  EXPECT_EQ(change->tab1->BBROWSERIMM->model()->rowCount(), 3);
  EXPECT_EQ(change->YTIPODOC1->currentData().toString(), "FOR");
  EXPECT_EQ(change->DESCRIZIONE->text(), "Rossi Mario");
  EXPECT_LE(opened.calls(), 48u) << described(opened);
  sink.answers = {true};
  change->ENDWINDOW();
  settle();
  CLOSESOGGETTILK();
}

// A change saved with three new page rows, as a user saves one from the list
// on a share: the title changed, the notes written again unchanged. The
// record is written once with its keys, the page rows appended together,
// the unchanged notes not written, and the word index changed in one
// transaction through the share layer (pages in blocks, writes in runs).
TEST_F(DocumentFormTest, SavingAChangeWithThreePagesCostsFewFileCalls) {
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->append().ok());
  ASSERT_TRUE(documents->FIELDPUT(u"CODICE", xbase::Value("0000000001")).ok());
  ASSERT_TRUE(documents->FIELDPUT(u"OGGETTO", xbase::Value("Offerta fornitura")).ok());
  ASSERT_TRUE(documents->FIELDPUT(u"MYNOTA", xbase::Value("Importo da saldare entro marzo")).ok());
  ASSERT_TRUE(documents->FIELDPUT(u"SOGGETTO", xbase::Value("CLI001")).ok());
  ASSERT_TRUE(documents->commit().ok());
  ASSERT_TRUE(documents->unlockAll().ok());
  ASSERT_TRUE(documents->goTo(1).ok());
  ASSERT_TRUE(documents->lockRecord(1).ok());
  QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
  change->show();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(
        change->IMPORTFILEESTERNODASCANNER(source(QStringLiteral("p%1.png").arg(i), QByteArray(300, 'a' + i)))
            .ok());
  change->MOGGETTO->setPlainText(change->MOGGETTO->toPlainText() + " rivisto");

  const xbase::IoCounts tablesBefore = xbase::io::processCounts();
  const fulltext::ShareFileCalls indexBefore = fulltext::shareFileCalls();
  EXPECT_TRUE(change->BUTTONOK());
  settle();
  const xbase::IoCounts tables = xbase::io::processCounts() - tablesBefore;
  const fulltext::ShareFileCalls index = fulltext::shareFileCalls();
  // Four of them make sure the share holds what was written (the documents'
  // and the pages' files synced) before the save counts as done.
  EXPECT_LE(tables.calls(), 41u) << tables.calls() << " calls: " << tables.readCalls << " reads, "
                                 << tables.writeCalls << " writes, " << tables.statCalls << " size queries, "
                                 << tables.lockCalls << " locks, " << tables.unlockCalls << " unlocks";
  EXPECT_LE(index.reads - indexBefore.reads, 1u) << "reads of the word index";
  EXPECT_LE(index.writes - indexBefore.writes, 2u) << "writes of the word index: its journal, then its pages";

  const auto records = readWithDbfread("Document.dbf");
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records[0]["OGGETTO"].toString(), "Offerta fornitura rivisto");
  EXPECT_EQ(records[0]["MYNOTA"].toString(), "Importo da saldare entro marzo");
  EXPECT_EQ(readWithDbfread("Immagini.dbf").size(), 3);
  change.clear();
  auto searched = data::TableClass::make<data::DOCUMENTI>();
  EXPECT_EQ(searched->S_FIND("rivisto"), (std::vector<std::uint32_t>{1}));

  // Opened again, the rows it read as it opened serve its save: the middle
  // page taken out goes with its file, the others stay once each.
  ASSERT_TRUE(documents->goTo(1).ok());
  ASSERT_TRUE(documents->lockRecord(1).ok());
  change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
  change->show();
  ASSERT_EQ(change->tab1->BBROWSERIMM->model()->rowCount(), 3);
  ASSERT_TRUE(change->ODBTEMPIMMAGINI.goTo(2).ok());
  const QString middle = change->pageList.NOMEFILE().trimmed();
  ASSERT_TRUE(QFile::exists(folder() + "imm/" + middle));
  sink.answers = {true};
  change->BUTTONCANC();
  ASSERT_EQ(change->tab1->BBROWSERIMM->model()->rowCount(), 2) << boxes().join("|").toStdString();
  EXPECT_TRUE(change->BUTTONOK());
  settle();
  QStringList left, taken;
  for (const auto& row : readWithDbfread("Immagini.dbf"))
    (row["_deleted"].toBool() ? taken : left) << row["NOMEFILE"].toString().trimmed();
  EXPECT_EQ(left.size(), 2) << left.join(",").toStdString();
  EXPECT_EQ(taken, QStringList{middle});
  EXPECT_FALSE(QFile::exists(folder() + "imm/" + middle));
}

// A note keeps the archive's line ends: typed on several lines in the form,
// it is stored with CR LF between them, as the other writers and every
// Windows reader have them; opened again, the edit shows its lines; saved
// unchanged, it stays as it was, and the memo file is not written. The same
// for a note another writer stored with CR LF.
TEST_F(DocumentFormTest, NotesAreStoredWithCrLfBetweenTheirLines) {
  const QString typed = "Pagare entro marzo\nSollecito inviato\n\nVedi contratto";
  const QString stored = "Pagare entro marzo\r\nSollecito inviato\r\n\r\nVedi contratto";
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  form->MOGGETTO->setPlainText("Contratto");
  form->MMYNOTA->setPlainText(typed);
  ASSERT_TRUE(form->BUTTONOK());
  settle();
  const QString fpt = QDir(folder()).entryList({"document.fpt"}, QDir::Files).value(0);
  ASSERT_FALSE(fpt.isEmpty());
  EXPECT_TRUE(testsupport::readFile(path(fpt)).contains(stored.toLatin1()));
  EXPECT_EQ(readWithDbfread("Document.dbf").value(0)["MYNOTA"].toString(), stored);
  {
    // Another writer's note, with CR LF.
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(documents->append().ok());
    ASSERT_TRUE(documents->FIELDPUT(u"CODICE", xbase::Value("0000000043")).ok());
    ASSERT_TRUE(documents->FIELDPUT(u"OGGETTO", xbase::Value("Offerta")).ok());
    ASSERT_TRUE(documents->FIELDPUT(u"MYNOTA", xbase::Value("Prima riga\r\nSeconda riga")).ok());
    ASSERT_TRUE(documents->commit().ok());
    ASSERT_TRUE(documents->unlockAll().ok());
  }

  const struct {
    const char* code;
    QString shown, kept;
  } notes[] = {{"0000000042", typed, stored},
               {"0000000043", "Prima riga\nSeconda riga", "Prima riga\r\nSeconda riga"}};
  for (const auto& note : notes) {
    SCOPED_TRACE(note.code);
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(documents->seek(xbase::Value(note.code)).valueOr(false));
    ASSERT_TRUE(documents->lockRecord(documents->recNo()).ok());
    QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
    change->show();
    EXPECT_EQ(change->MMYNOTA->toPlainText(), note.shown);
    change->MOGGETTO->setPlainText(change->MOGGETTO->toPlainText() + " rivisto");
    const QByteArray memosBefore = testsupport::readFile(path(fpt));
    EXPECT_TRUE(change->BUTTONOK());
    settle();
    EXPECT_EQ(testsupport::readFile(path(fpt)), memosBefore) << "the note unchanged is not written again";
    for (const auto& row : readWithDbfread("Document.dbf"))
      if (row["CODICE"].toString() == note.code) {
        EXPECT_EQ(row["MYNOTA"].toString(), note.kept);
      }
  }
}

// A change whose note the share fails to give as the form opens (an I/O
// error at each read of the memo file from the first on): the open tells
// it with the file and the reason, and a save is refused with the same
// words while the form stays open, where the note was shown blank and the
// save stored the blank over it. The note, the title and the memo file
// stay as they were.
TEST_F(DocumentFormTest, AChangeWhoseNoteCouldNotBeReadIsNeverSaved) {
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->append().ok());
  ASSERT_TRUE(documents->FIELDPUT(u"CODICE", xbase::Value("0000000001")).ok());
  ASSERT_TRUE(documents->FIELDPUT(u"OGGETTO", xbase::Value("Pratica")).ok());
  ASSERT_TRUE(documents->FIELDPUT(u"MYNOTA", xbase::Value("Importo da saldare")).ok());
  ASSERT_TRUE(documents->commit().ok());
  ASSERT_TRUE(documents->unlockAll().ok());
  const QString fpt = QFileInfo(folder() + QDir(folder()).entryList({"document.fpt"}, QDir::Files).value(0))
                          .absoluteFilePath();
  const QByteArray memos = testsupport::readFile(fpt);
  ASSERT_TRUE(documents->goTo(1).ok());
  ASSERT_TRUE(documents->lockRecord(1).ok());
  sink.boxes.clear();
  testsupport::gFailingReads = {fpt, 1, EIO, 0, {}};
  xbase::setFileCallFailure(testsupport::failReads);
  QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
  change->show();
  settle();
  xbase::setFileCallFailure(nullptr);
  ASSERT_FALSE(testsupport::gFailingReads.failed.isEmpty());
  const QString told = "La nota e il file allegato del documento non sono stati letti: il documento non può "
                       "essere salvato.\nimpossibile leggere " +
                       fpt + ": " + texts::systemReason(EIO);
  EXPECT_TRUE(boxes().join("\n").contains(told)) << boxes().join("\n").toStdString();
  change->MOGGETTO->setPlainText("Pratica rivista");
  sink.boxes.clear();
  EXPECT_FALSE(change->BUTTONOK());
  settle();
  EXPECT_TRUE(boxes().join("\n").contains(told)) << boxes().join("\n").toStdString();
  EXPECT_TRUE(change);
  const auto stored = readWithDbfread("Document.dbf").value(0);
  EXPECT_EQ(stored["OGGETTO"].toString().trimmed(), "Pratica");
  EXPECT_EQ(stored["MYNOTA"].toString(), "Importo da saldare");
  EXPECT_EQ(testsupport::readFile(fpt), memos);
  if (change) {
    sink.answers = {true};
    change->ENDWINDOW();
    settle();
  }
}

// The caller's table may stand elsewhere by the time a change is saved: the
// change goes to the record the form was opened on, never over another.
TEST_F(DocumentFormTest, AChangeIsSavedOnTheRecordItWasOpenedOn) {
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_NO_FATAL_FAILURE(appendTwoDocuments(*documents));
  ASSERT_TRUE(documents->goTo(1).ok());
  ASSERT_TRUE(documents->lockRecord(1).ok());
  QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
  ASSERT_TRUE(documents->goTo(2).ok());
  change->MOGGETTO->setPlainText("Titolo cambiato");
  EXPECT_TRUE(change->BUTTONOK());
  settle();
  const auto records = readWithDbfread("Document.dbf");
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(records[0]["OGGETTO"].toString(), "Titolo cambiato");
  EXPECT_EQ(records[1]["OGGETTO"].toString(), "Titolo 0000000002");
}

TEST_F(DocumentFormTest, CategoryPresetAndCascade) {
  caller.prefix = "";
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  EXPECT_EQ(form->YTIPODOC->currentData().toString(), "");
  EXPECT_EQ(values(form->YTIPODOC1), QStringList({"   "}));
  EXPECT_EQ(values(form->YTIPODOC2), QStringList({"   "}));

  form->YTIPODOC->setCurrentIndex(form->YTIPODOC->findData("BBB"));
  form->categoryChosen(1);
  EXPECT_EQ(values(form->YTIPODOC1), QStringList({"   ", "CLI"}));
  EXPECT_EQ(values(form->YTIPODOC2), QStringList({"   "}));
  EXPECT_FALSE(form->YTIPODOC2->isEnabled());
  EXPECT_EQ(form->formValues().TIPODOC, "BBB      ");

  sink.answers = {true};
  form->ENDWINDOW();
  settle();
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(counter(), 41);
}

TEST_F(DocumentFormTest, LockedCounterClosesTheFormWithoutALogRow) {
  data::CONTATORI other;
  other.INIT();
  ASSERT_TRUE(other.lockRecord(1).ok());
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  EXPECT_TRUE(form->CPROTOCOLLO.isEmpty());
  EXPECT_FALSE(form->BUTTONOK());
  settle();
  (void)other.unlockAll();
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(boxes().contains("ERRORE|RECORD NON BLOCCATO"));
  EXPECT_TRUE(logTexts().isEmpty());
  EXPECT_TRUE(readWithDbfread("Document.dbf").isEmpty());
}

TEST_F(DocumentFormTest, AttachedFileAndWebAddressTabs) {
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  const QString missing = folder() + "src/gone.doc";
  EXPECT_FALSE(form->tab2->SETVIEWATTPAGE(missing));
  EXPECT_EQ(form->tab2->PATHDOCUMENTO->text(), "MANCA: " + missing + "...");

  // The same file keeps its DOCUMENT; the radio buttons switch without opening.
  const QString file = source("a.txt", "testo");
  form->CATTACHEDFILEPATHNAME = file;
  ASSERT_TRUE(form->tab2->SETVIEWATTPAGE(file));
  const DOCUMENT* first = form->tab2->ODOCUMENT.get();
  ASSERT_TRUE(form->tab2->SETVIEWATTPAGE(file));
  EXPECT_EQ(form->tab2->ODOCUMENT.get(), first);
  form->tab2->BACKUPFILE->click();
  EXPECT_EQ(form->tab2->PATHDOCUMENTO->text(), "Documento non presente");
  form->tab2->LOCALFILE->click();
  EXPECT_EQ(form->tab2->PATHDOCUMENTO->text(), file);

  // The name edit's double click picks the attached file, not only its name.
  const QString other = source("b.txt", "altro");
  form->tab2->chooseFile = [&](QWidget*, const QString&) { return other; };
  form->show();
  QTest::mouseDClick(form->tab2->FILEPATHSLE, Qt::LeftButton);
  EXPECT_EQ(form->CATTACHEDFILEPATHNAME, other);
  EXPECT_EQ(form->tab2->FILEPATHSLE->text().trimmed(), "b.txt");

  // Only http and https reach the desktop.
  sink.boxes.clear();
  form->tab3->MWEBURL->setTEXTVALUE("file:///etc/passwd");
  form->tab3->BUTTONZOOM2();
  EXPECT_EQ(boxes().value(0), "Error|Viewer error!");

  sink.answers = {true};
  form->ENDWINDOW();
  settle();
}

}  // namespace

namespace {

// "Esporta File" writes the page's plain bytes over an earlier file through
// a temporary name; a target that cannot be written gets the warning and
// leaves nothing; the working copy the export made goes with the form.
TEST_F(DocumentFormTest, PageExportWritesThePlainPageAndItsWorkingCopyGoesWithTheForm) {
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  const QByteArray page(300, 'p');
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("page.png", page)).ok());
  const QString name = form->pageList.NOMEFILE().trimmed();
  const QString target = source("export.png", "an earlier file");
  const QString missingFolder = folder() + "src/no/such/folder/export.png";
  QStringList proposed;
  QString chosen = target;
  form->tab1->pageView().setSaveAsChooser([&](const QString& name) {
    proposed << name;
    return chosen;
  });
  form->SAVEASFILE();
  EXPECT_EQ(proposed, QStringList{name});
  EXPECT_EQ(testsupport::readFile(target), page);
  EXPECT_FALSE(QFileInfo::exists(target + ".part"));
  chosen = missingFolder;
  form->SAVEASFILE();
  EXPECT_EQ(boxes().last(), "Attenzione|Impossibile esportare il file in " + missingFolder + "\n" +
                               texts::systemReason(ENOENT));
  EXPECT_FALSE(QFileInfo::exists(missingFolder + ".part"));
  EXPECT_TRUE(QFileInfo::exists(folder() + "tmp/" + name));
  sink.answers = {true};
  form->ENDWINDOW();
  settle();
  EXPECT_TRUE(form.isNull());
  EXPECT_FALSE(QFileInfo::exists(folder() + "tmp/" + name));
}

// The exported plain page is made as the user's umask makes any new file,
// a new target and one it replaces alike (under 077 nobody else reads the
// decrypted page); a disc that runs full in the middle of the copy leaves
// the earlier file as it was and no temporary file beside it.
TEST_F(DocumentFormTest, PageExportTakesTheUmaskAndAFullDiscLeavesTheEarlierFile) {
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  const QByteArray page(1 << 20, 'p');
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("page.png", page)).ok());
  QString chosen;
  form->tab1->pageView().setSaveAsChooser([&](const QString&) { return chosen; });
  const auto modeOf = [](const QString& file) { return QFileInfo(file).permissions() & 0x7777; };
  const QString fresh = folder() + "src/nuovo.png";
  const QString earlier = source("vecchio.png", "an earlier file");
  ASSERT_TRUE(QFile::setPermissions(earlier, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                 QFile::ReadOther));
  const mode_t umask = ::umask(077);
  for (const QString& target : {fresh, earlier}) {
    chosen = target;
    form->SAVEASFILE();
    EXPECT_EQ(testsupport::readFile(target), page) << target.toStdString();
    EXPECT_EQ(modeOf(target), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
        << target.toStdString();
  }
  ::umask(umask);

  // The disc runs full once the copy's own file is made (the page was
  // decrypted before): room for 32 KB of the page's megabyte.
  static std::optional<testsupport::FileSizeLimit> full;
  xbase::setFileChangeCheckpoint([](const char* call) {
    if (std::strcmp(call, "file: made") == 0 && !full) full.emplace(32 * 1024);
  });
  chosen = earlier;
  ASSERT_TRUE(testsupport::writeFile(earlier, "an earlier file"));
  sink.boxes.clear();
  form->SAVEASFILE();
  xbase::setFileChangeCheckpoint(nullptr);
  EXPECT_TRUE(full.has_value());
  full.reset();
  EXPECT_EQ(boxes(), QStringList{"Attenzione|Impossibile esportare il file in " + earlier + "\n" +
                                 texts::systemReason(EFBIG)});
  EXPECT_EQ(testsupport::readFile(earlier), QByteArray("an earlier file"));
  EXPECT_EQ(QDir(folder() + "src").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            (QStringList{"nuovo.png", "page.png", "vecchio.png"}));
  sink.answers = {true};
  form->ENDWINDOW();
  settle();
}

TEST_F(DocumentFormTest, LinkedDocumentsFromTheFormAndAMemberOpened) {
  // An insert with an empty title stores nothing and opens nothing.
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  form->DOCUMENTICOLLEGATI();
  EXPECT_TRUE(boxes().contains("Attenzione|Oggetto non presente"));
  EXPECT_FALSE(form.isNull());
  // Stored first, then the groups of the new document.
  form->MOGGETTO->setPlainText("Primo");
  form->DOCUMENTICOLLEGATI();
  settle();
  EXPECT_TRUE(form.isNull());
  DWSCELTADOCUMENTI* groups = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* found = dynamic_cast<DWSCELTADOCUMENTI*>(window)) groups = found;
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->groups().code(), "0000000042");

  // Linking the document itself makes a group of it; the member opens in a form.
  programState().setCCURRENTUSER("SUP");
  groups->BBROWSER2->setCurrentIndex(groups->BBROWSER2->model()->index(0, 0));
  groups->SPOSTASINISTRA();
  EXPECT_EQ(groups->BBROWSER3->model()->rowCount(), 1);
  EXPECT_EQ(groups->BBROWSER1->model()->rowCount(), 1);
  groups->MODIFICADOCUMENTO();
  QPointer<ARCHEDITWINDOW> member;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* found = dynamic_cast<ARCHEDITWINDOW*>(window)) member = found;
  ASSERT_FALSE(member.isNull());
  EXPECT_EQ(member->CMODO, "MODIFICA");
  EXPECT_EQ(member->MOGGETTO->toPlainText(), "Primo");
  sink.answers = {true};
  member->ENDWINDOW();
  groups->close();
  settle();
  EXPECT_TRUE(member.isNull());
}

}  // namespace

namespace {

// Every text of the form fits its control, at the screen's scale.
TEST_F(DocumentFormTest, LayoutTextsFit) {
  caller.prefix = "AAAFOR";
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  EXPECT_TRUE(layoutcheck::textsFit(form, "DocumentForm"));
  sink.answers = {true};
  form->ENDWINDOW();
  settle();
}

// Runs `answer` on the next modal dialog once it is up (the call that opens
// it returns when `answer` closes it).
void whenModal(std::function<void(QWidget*)> answer) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    answer(dialog);
  });
  poll->start();
}

TEST_F(DocumentFormTest, PagesGoToTheirProgramTheExportAndThePrintAsWorkingCopies) {
  QStringList opened;  // working copies handed to their desktop program
  DOCUMENT::setOpener([&](const QUrl& url) {
    opened << url.toLocalFile();
    return true;
  });
  DOCUMENT::setIconLookup([](const QString&) { return QIcon(); });
  DOCUMENT::setAssociationLookup([](const QString&) { return QStringLiteral("viewer"); });
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);

  // No page yet: the external program and the print say so, the export does nothing.
  form->BUTTONZOOM1();
  form->STAMPA();
  form->SAVEASFILE();
  EXPECT_EQ(boxes(), QStringList(2, "Attenzione|Immagine non presente"));
  EXPECT_TRUE(opened.isEmpty());

  QByteArray image;
  {
    QBuffer buffer(&image);
    buffer.open(QIODevice::WriteOnly);
    QImage(40, 30, QImage::Format_RGB32).save(&buffer, "JPEG");
  }
  const QByteArray pdf = "%PDF-1.4\n" + QByteArray(300, 'x') + "\n%%EOF\n";
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("foto.jpg", image)).ok());
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("offerta.pdf", pdf)).ok());
  ASSERT_TRUE(form->ODBTEMPIMMAGINI.goTo(1).ok());
  const QString imagePage = form->pageList.NOMEFILE().trimmed();
  ASSERT_TRUE(form->ODBTEMPIMMAGINI.goTo(2).ok());
  const QString pdfPage = form->pageList.NOMEFILE().trimmed();
  const auto plain = [&](const QString& file) { return testsupport::readFile(file); };

  // A PDF page goes to its program from the external button and from print.
  form->BUTTONZOOM1();
  form->STAMPA();
  EXPECT_EQ(opened, QStringList(2, folder() + "tmp/" + pdfPage));
  EXPECT_EQ(plain(opened.value(0)), pdf);
  // A PDF file that is not there: nothing at all.
  form->RUNEXECUTABLEPDF(folder() + "imm/99999999.pdf");
  EXPECT_EQ(opened.size(), 2);

  // An image page: its working copy to its program; print opens the page printing.
  ASSERT_TRUE(form->ODBTEMPIMMAGINI.goTo(1).ok());
  form->BUTTONZOOM1();
  EXPECT_EQ(opened.value(2), folder() + "tmp/" + imagePage);
  EXPECT_EQ(plain(opened.value(2)), image);
  bool printing = false;
  whenModal([&](QWidget* dialog) {
    printing = dynamic_cast<DWPRINTDOCUMENTS*>(dialog) != nullptr;
    dialog->close();
  });
  form->STAMPA();
  EXPECT_TRUE(printing);
  EXPECT_EQ(opened.size(), 3);

  // Export: the plain page under the chosen name, replacing what was there;
  // the next export, from any form, proposes the folder chosen last.
  ASSERT_TRUE(QDir(folder()).mkpath("export"));
  const QString target = folder() + "export/copia.jpg";
  ASSERT_TRUE(testsupport::writeFile(target, "vecchio"));
  QString proposed;
  const auto exportTo = [&](const QString& file) {
    whenModal([&proposed, file](QWidget* dialog) {
      auto* files = qobject_cast<QFileDialog*>(dialog);
      ASSERT_NE(files, nullptr);
      proposed = files->directory().absolutePath();
      files->setOption(QFileDialog::DontConfirmOverwrite);  // the user said yes
      // The whole path typed in, as the folder's listing may still be loading.
      auto* typed = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(typed, nullptr);
      typed->setText(file);
      QMetaObject::invokeMethod(files, "accept");
    });
  };
  exportTo(target);
  form->SAVEASFILE();
  EXPECT_EQ(plain(target), image);
  exportTo(folder() + "export/seconda.jpg");
  QPointer<ARCHEDITWINDOW> other = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  ASSERT_TRUE(other->IMPORTFILEESTERNODASCANNER(source("altra.jpg", image)).ok());
  other->SAVEASFILE();
  EXPECT_EQ(QDir(proposed), QDir(folder() + "export"));
  EXPECT_EQ(plain(folder() + "export/seconda.jpg"), image);

  sink.answers = {true, true};
  other->ENDWINDOW();
  form->ENDWINDOW();
  settle();
  DOCUMENT::setOpener({});
  DOCUMENT::setIconLookup({});
  DOCUMENT::setAssociationLookup({});
}

// A page imported through the page tab's folder button is encoded again
// through a plain copy in the working folder: the copy goes once the page
// is stored, and nothing is left there once the new document is saved.
TEST_F(DocumentFormTest, APageImportedThroughTheFolderButtonLeavesNoPlainCopy) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  ASSERT_TRUE(image.save(folder() + "src/foto.png", "PNG"));
  caller.prefix = "AAAFOR";
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  form->show();
  form->MOGGETTO->setPlainText("Foto");
  whenModal([this](QWidget* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_NE(files, nullptr);
    auto* typed = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(typed, nullptr);
    typed->setText(folder() + "src/foto.png");
    QMetaObject::invokeMethod(files, "accept");
  });
  QTest::mouseClick(form->tab1->RICERCAFILE1, Qt::LeftButton);
  ASSERT_EQ(form->tab1->BBROWSERIMM->model()->rowCount(), 1);
  EXPECT_EQ(form->pageList.NOMEFILE().trimmed(), "00000001.JPG");
  EXPECT_EQ(QDir(folder() + "tmp").entryList(QDir::Files), QStringList());
  EXPECT_TRUE(form->BUTTONOK());
  settle();
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(readWithDbfread("Immagini.dbf").size(), 1);
  EXPECT_EQ(QDir(folder() + "tmp").entryList(QDir::Files), QStringList());
}

// A page's working copy opened with its program is the form's: it goes
// when the form closes, not at the session's end; but a copy a program
// still has then (here one whose command line names it, as xdg-open and
// the program it starts do) stays until that program ends.
TEST_F(DocumentFormTest, APageOpenedWithItsProgramGoesWithTheFormOnceNoProgramHasIt) {
  QProcess holder;  // the program that keeps the image page open
  DOCUMENT::setOpener([&](const QUrl& url) {
    if (url.toLocalFile().endsWith(".jpg", Qt::CaseInsensitive)) {
      holder.start("/bin/sh", {"-c", "read line", "viewer", url.toLocalFile()});
      return holder.waitForStarted();
    }
    return true;  // a program that read the page and let it go
  });
  DOCUMENT::setIconLookup([](const QString&) { return QIcon(); });
  DOCUMENT::setAssociationLookup([](const QString&) { return QStringLiteral("viewer"); });
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("foto.jpg", "jpeg bytes")).ok());
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("offerta.pdf", "%PDF-1.4 offerta")).ok());
  ASSERT_TRUE(form->ODBTEMPIMMAGINI.goTo(1).ok());
  const QString image = folder() + "tmp/" + form->pageList.NOMEFILE().trimmed();
  form->BUTTONZOOM1();
  ASSERT_TRUE(form->ODBTEMPIMMAGINI.goTo(2).ok());
  const QString pdf = folder() + "tmp/" + form->pageList.NOMEFILE().trimmed();
  form->BUTTONZOOM1();
  ASSERT_TRUE(QFileInfo::exists(image) && QFileInfo::exists(pdf));

  sink.answers = {true};
  form->ENDWINDOW();
  settle();
  ASSERT_TRUE(form.isNull());
  EXPECT_FALSE(QFileInfo::exists(pdf));
  EXPECT_TRUE(QFileInfo::exists(image));
  EXPECT_EQ(workingCopiesInUse(), QStringList{image});
  holder.kill();
  holder.waitForFinished();
  EXPECT_EQ(workingCopiesInUse(), QStringList());
  EXPECT_FALSE(QFileInfo::exists(image));
  DOCUMENT::setOpener({});
  DOCUMENT::setIconLookup({});
  DOCUMENT::setAssociationLookup({});
}

// Leaving asks "Esco senza salvare i dati?" only after a change the user
// made: looking at, moving through, printing or decrypting the pages leaves
// the form unchanged, a new document untouched gives its number back
// without a question.
TEST_F(DocumentFormTest, OnlyAChangeTheUserMadeAsksBeforeLeaving) {
  QByteArray image;
  {
    QBuffer buffer(&image);
    buffer.open(QIODevice::WriteOnly);
    QImage(40, 30, QImage::Format_RGB32).save(&buffer, "JPEG");
  }
  const struct {
    const char* what;
    const char* mode;
    std::function<void(ARCHEDITWINDOW&)> act;
    bool asks;
  } cases[] = {
      {"nothing", "MODIFICA", [](ARCHEDITWINDOW&) {}, false},
      {"pages looked at and printed", "MODIFICA",
       [](ARCHEDITWINDOW& form) {
         ASSERT_TRUE(form.ODBTEMPIMMAGINI.goTo(2).ok());
         form.tab1->VEDETIF();
         (void)form.DECRIPTAPAGINE();
         whenModal([](QWidget* dialog) { dialog->close(); });
         form.STAMPA();
       },
       false},
      {"title typed", "MODIFICA", [](ARCHEDITWINDOW& form) { form.MOGGETTO->setPlainText("Altro titolo"); },
       true},
      {"category chosen", "MODIFICA",
       [](ARCHEDITWINDOW& form) {
         form.YTIPODOC->setCurrentIndex(form.YTIPODOC->findData("BBB"));
         form.categoryChosen(1);
       },
       true},
      {"page added", "MODIFICA",
       [&](ARCHEDITWINDOW& form) {
         ASSERT_TRUE(form.IMPORTFILEESTERNODASCANNER(source("nuova.jpg", image)).ok());
       },
       true},
      {"new document untouched", "INSERIMENTO", [](ARCHEDITWINDOW&) {}, false},
      {"new document titled", "INSERIMENTO",
       [](ARCHEDITWINDOW& form) { form.MOGGETTO->setPlainText("Fattura"); }, true},
  };
  {
    QPointer<ARCHEDITWINDOW> stored = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
    stored->MOGGETTO->setPlainText("Contratto");
    for (const char* name : {"p1.jpg", "p2.jpg"})
      ASSERT_TRUE(stored->IMPORTFILEESTERNODASCANNER(source(name, image)).ok());
    ASSERT_TRUE(stored->BUTTONOK());
    settle();
  }
  for (const auto& c : cases) {
    const bool change = QLatin1String(c.mode) == QLatin1String("MODIFICA");
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    if (change) {
      ASSERT_TRUE(documents->seek(xbase::Value("0000000042")).valueOr(false));
      ASSERT_TRUE(documents->lockRecord(documents->recNo()).ok());
    }
    QPointer<ARCHEDITWINDOW> form =
        new ARCHEDITWINDOW(nullptr, change ? documents.get() : nullptr, c.mode, change ? nullptr : &caller);
    c.act(*form);
    const auto asked = sink.questions.size();
    sink.answers = {true};
    form->ENDWINDOW();
    settle();
    EXPECT_EQ(sink.questions.size() - asked, c.asks ? 1 : 0) << c.what;
    EXPECT_TRUE(form.isNull()) << c.what;
    EXPECT_EQ(counter(), 42) << c.what;
  }
}

// A stored document's page is previewed as sharp as the preview shows it:
// read while the form is still being built (its preview not laid out yet),
// it is never read at a smaller size than the one it is shown at.
TEST_F(DocumentFormTest, AStoredPageIsPreviewedAtTheSizeItIsShown) {
  QByteArray image;
  {
    QBuffer buffer(&image);
    buffer.open(QIODevice::WriteOnly);
    QImage page(600, 800, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.save(&buffer, "JPEG");
  }
  {
    QPointer<ARCHEDITWINDOW> stored = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
    stored->MOGGETTO->setPlainText("Fattura");
    ASSERT_TRUE(stored->IMPORTFILEESTERNODASCANNER(source("pagina.jpg", image)).ok());
    ASSERT_TRUE(stored->BUTTONOK());
    settle();
  }
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_TRUE(documents->seek(xbase::Value("0000000042")).valueOr(false));
  ASSERT_TRUE(documents->lockRecord(documents->recNo()).ok());
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  auto* preview = form->tab1->findChild<CCIMAGECONTAINER*>();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(preview->ISVALID());
  const QSize shown = QSize(600, 800).scaled(preview->viewport()->size(), Qt::KeepAspectRatio);
  EXPECT_GE(preview->IMAGE().width(), shown.width());
  EXPECT_GE(preview->IMAGE().height(), shown.height());
  sink.answers = {true};
  form->ENDWINDOW();
  settle();
}

// The form opens at the top of the screen, centred across it, its size kept.
// The scanner choices go to ORLIX.INI as the form closes when they differ
// from what the file held as it opened: choices left alone leave the file
// to what another window wrote meanwhile (and cost no reading of it).
TEST_F(DocumentFormTest, ScannerChoicesLeftAloneLeaveTheFileToOtherWindows) {
  const QString ini = folder() + "ORLIX.INI";
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    ASSERT_TRUE(WRITETOINI("TWAIN", "Resolution", "150", ini));
    ASSERT_TRUE(WRITETOINI("TWAIN", "Type", ".JPG", ini));
    ASSERT_TRUE(WRITETOINI("TWAIN", "UI", "0", ini));
    QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
    ASSERT_TRUE(WRITETOINI("TWAIN", "Type", ".TIF", ini));  // another window's choice
    QComboBox* type = form->tab1->IMAGETYPE;
    ASSERT_GT(type->count(), 1);
    if (changed) type->setCurrentIndex((type->currentIndex() + 1) % type->count());
    const QString chosen = type->currentText();
    sink.answers = {true};
    form->ENDWINDOW();
    settle();
    EXPECT_EQ(SETFROMINI("TWAIN", "Type", ini), changed ? chosen : QStringLiteral(".TIF"));
  }
}

// A document's pages saved while the pages' index is damaged on disc in a
// way only a read of its page finds (the form opened before, another
// station's write since): the rows the file held stay until their
// replacements stand, so the document keeps its pages as they were, or as
// saved when no refusal is told, never fewer. A page renamed alone is
// written where its row stands and meets no key; the form opened again
// meets the damage, marks it for the next start and says its pages may not
// all be there. A page renamed and one added: the append meets the damage,
// the box names the index and its cure in Italian, and nothing is written.
TEST_F(DocumentFormTest, ASaveOverADamagedPagesIndexKeepsThePagesItHad) {
  {
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    auto rows = data::TableClass::make<data::IMMAGINI>();
    for (int doc = 1; doc <= 60; ++doc) {
      const QString code = QStringLiteral("%1").arg(doc, 10, 10, QLatin1Char('0'));
      ASSERT_TRUE(documents->append().ok());
      ASSERT_TRUE(documents->FIELDPUT(u"CODICE", xbase::Value(code)).ok());
      ASSERT_TRUE(documents->FIELDPUT(u"OGGETTO", xbase::Value(QStringLiteral("Pratica %1").arg(doc))).ok());
      ASSERT_TRUE(documents->commit().ok());
      for (int page = 1; page <= 2; ++page) {
        ASSERT_TRUE(rows->append().ok());
        ASSERT_TRUE(rows->FIELDPUT(u"CODICE", xbase::Value(code)).ok());
        const QString file = QStringLiteral("%1.TIF").arg(doc * 2 + page, 8, 10, QLatin1Char('0'));
        ASSERT_TRUE(rows->FIELDPUT(u"NOMEFILE", xbase::Value(file)).ok());
        ASSERT_TRUE(rows->FIELDPUT(u"NUMPAGINA", xbase::Value(QString::number(page))).ok());
        ASSERT_TRUE(rows->FIELDPUT(u"NOMEDOC", xbase::Value(QStringLiteral("Pagina %1").arg(page))).ok());
        ASSERT_TRUE(rows->commit().ok());
      }
    }
    ASSERT_TRUE(documents->unlockAll().ok());
    ASSERT_TRUE(rows->unlockAll().ok());
  }
  const QString index = xbase::files::resolve(folder() + "immagini", ".cdx");
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  struct Case {
    std::uint32_t document;
    bool runOfRows;
  };
  for (const Case& edit : {Case{3, false}, Case{5, true}}) {
    SCOPED_TRACE(edit.document);
    const QString code = QStringLiteral("%1").arg(edit.document, 10, 10, QLatin1Char('0'));
    // The document's live page rows as "page:file:name".
    const auto storedPages = [&] {
      QStringList pages;
      for (const auto& row : readWithDbfread("Immagini.dbf"))
        if (!row["_deleted"].toBool() && row["CODICE"].toString() == code)
          pages << row["NUMPAGINA"].toString().trimmed() + ":" + row["NOMEFILE"].toString().trimmed() + ":" +
                       row["NOMEDOC"].toString().trimmed();
      pages.sort();
      return pages;
    };
    const QStringList before = storedPages();
    ASSERT_EQ(before.size(), 2);

    ASSERT_TRUE(documents->goTo(edit.document).ok());
    ASSERT_TRUE(documents->lockRecord(edit.document).ok());
    QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
    change->show();
    QAbstractItemModel* grid = change->tab1->BBROWSERIMM->model();
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_TRUE(grid->setData(grid->index(0, 0), "Fronte"));
    if (edit.runOfRows) {
      ASSERT_TRUE(change->IMPORTFILEESTERNODASCANNER(source("retro.png", QByteArray(300, 'r'))).ok());
    }
    QStringList saved;
    for (auto status = change->ODBTEMPIMMAGINI.goTop(); status.ok() && !change->ODBTEMPIMMAGINI.eof();
         status = change->ODBTEMPIMMAGINI.skip(1))
      saved << change->ODBTEMPIMMAGINI.fieldText(u"NUMPAGINA").trimmed() + ":" +
                   change->ODBTEMPIMMAGINI.fieldText(u"NOMEFILE").trimmed() + ":" +
                   change->ODBTEMPIMMAGINI.fieldText(u"NOMEDOC").trimmed();
    saved.sort();
    ASSERT_NE(saved, before);

    // Meanwhile another station adds a page to another document, then the
    // index is damaged on the share.
    {
      auto other = data::TableClass::make<data::IMMAGINI>();
      ASSERT_TRUE(other->append().ok());
      ASSERT_TRUE(other->FIELDPUT(u"CODICE", xbase::Value(QStringLiteral("0000000060"))).ok());
      ASSERT_TRUE(other->FIELDPUT(u"NOMEFILE", xbase::Value(QStringLiteral("00000999.TIF"))).ok());
      ASSERT_TRUE(other->FIELDPUT(u"NUMPAGINA", xbase::Value(QString::number(3 + edit.document))).ok());
      ASSERT_TRUE(other->commit().ok());
      ASSERT_TRUE(other->unlockAll().ok());
    }
    ASSERT_TRUE(testsupport::damageIndexPage(index, testsupport::IndexPage::FirstOrderRoot));
    sink.boxes.clear();
    (void)change->BUTTONOK();
    settle();
    const QString told = boxes().join("\n");
    const bool refused = told.contains("Pagine non salvate");
    EXPECT_EQ(storedPages(), refused ? before : saved) << told.toStdString();
    // A page renamed is written where its row stands, its key untouched:
    // the damage is met when the pages are read again. A page appended
    // meets it, and nothing of the change is written.
    EXPECT_EQ(refused, edit.runOfRows) << told.toStdString();
    if (edit.runOfRows) {
      EXPECT_TRUE(QFile::exists(xbase::damage::markPath(index)));
      EXPECT_TRUE(told.contains(index, Qt::CaseInsensitive)) << told.toStdString();
      EXPECT_TRUE(told.contains(QString::fromUtf8("è danneggiato"))) << told.toStdString();
      EXPECT_TRUE(told.contains(QString::fromUtf8("«Ricostruzione Indici»"))) << told.toStdString();
    }
    EXPECT_FALSE(told.contains("damaged index")) << told.toStdString();
    if (change) {
      sink.answers = {true};
      change->ENDWINDOW();
      settle();
    }

    // Opened again, the form says its pages may not all be there (once a
    // session for the index file).
    if (!edit.runOfRows) {
      sink.boxes.clear();
      ASSERT_TRUE(documents->goTo(edit.document).ok());
      ASSERT_TRUE(documents->lockRecord(edit.document).ok());
      QPointer<ARCHEDITWINDOW> reopened = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
      reopened->show();
      settle();
      const QString toldAtOpen = boxes().join("\n");
      EXPECT_TRUE(toldAtOpen.contains(index, Qt::CaseInsensitive)) << toldAtOpen.toStdString();
      EXPECT_TRUE(toldAtOpen.contains(QString::fromUtf8("«Ricostruzione Indici»"))) << toldAtOpen.toStdString();
      sink.answers = {true};
      reopened->ENDWINDOW();
      settle();
    }
    ASSERT_TRUE(documents->unlockAll().ok());
    // Made anew for the next case.
    maintenancetest::RecordingFeedback feedback;
    ASSERT_TRUE(data::CREAINDICICDX(feedback, {{QStringLiteral("IMMAGINI"), QStringLiteral("File IMMAGINI")}},
                                    folder())
                    .ok());
    ASSERT_FALSE(QFile::exists(xbase::damage::markPath(index)));
  }
}

// The page files of the image folder.
QStringList pageFilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A new document whose page rows another station's file lock refuses (the
// user not trying again): the document stands, the form stays open with
// its pages and names them; saved again once the table is free, the same
// form stores them under the same document.
TEST_F(DocumentFormTest, ARefusedPageSaveKeepsTheFormOpenAndASaveAgainStoresThePages) {
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  form->show();
  form->MOGGETTO->setPlainText("Contratto");
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(
        form->IMPORTFILEESTERNODASCANNER(source(QStringLiteral("p%1.png").arg(i), QByteArray(300, 'a' + i)))
            .ok());
  xbase::Table holder;
  ASSERT_TRUE(holder.open(xbase::files::resolve(folder() + "immagini", ".dbf"), {.shared = true}).ok());
  ASSERT_TRUE(holder.lockFile().ok());
  sink.answers = {false};
  EXPECT_FALSE(form->BUTTONOK());
  settle();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->tab1->BBROWSERIMM->model()->rowCount(), 2);
  const QString told = boxes().join("\n");
  EXPECT_TRUE(told.contains("Pagine non salvate: 00000001.png, 00000002.png")) << told.toStdString();
  EXPECT_EQ(readWithDbfread("Document.dbf").size(), 1);
  EXPECT_TRUE(readWithDbfread("Immagini.dbf").isEmpty());

  ASSERT_TRUE(holder.unlockAll().ok());
  EXPECT_TRUE(form->BUTTONOK());
  settle();
  EXPECT_FALSE(form);
  const auto documents = readWithDbfread("Document.dbf");
  ASSERT_EQ(documents.size(), 1);
  EXPECT_EQ(documents[0]["CODICE"].toString(), "0000000042");
  QStringList rows;
  for (const auto& row : readWithDbfread("Immagini.dbf"))
    rows << row["CODICE"].toString() + ":" + row["NUMPAGINA"].toString().trimmed() + ":" +
                row["NOMEFILE"].toString().trimmed();
  EXPECT_EQ(rows, QStringList({"0000000042:1:00000001.png", "0000000042:2:00000002.png"}));
}

// A new document left unsaved takes its page files with it: those in its
// list and one taken out of it. Pages of stored documents stay.
TEST_F(DocumentFormTest, AnAbandonedNewDocumentLeavesNoPageFile) {
  const QStringList before = pageFilesIn(folder() + "imm");
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  form->show();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(
        form->IMPORTFILEESTERNODASCANNER(source(QStringLiteral("p%1.png").arg(i), QByteArray(300, 'a' + i)))
            .ok());
  sink.answers = {true};
  form->BUTTONCANC();
  ASSERT_EQ(pageFilesIn(folder() + "imm").size(), before.size() + 3);
  sink.answers = {true};
  form->ENDWINDOW();
  settle();
  EXPECT_FALSE(form);
  EXPECT_EQ(pageFilesIn(folder() + "imm"), before);
}

// The pages' index known damaged as a change opens (a mark left, the
// rebuild declined), or a page of it found damaged as the form reads the
// document's pages (which it then shows none of): a page added is numbered
// after the stored ones, and the save tells the damaged index and its cure,
// as a write that meets the damage does, and writes no page row.
TEST_F(DocumentFormTest, APagesIndexKnownDamagedIsToldAtTheSaveAndANewPageFollowsTheStoredOnes) {
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_NO_FATAL_FAILURE(storeDocumentWithTwoPages(*documents, "0000000%1.TIF"));
  const QString index = xbase::files::resolve(folder() + "immagini", ".cdx");
  const QByteArray whole = testsupport::readFile(index);
  for (const bool pageDamaged : {false, true}) {
    SCOPED_TRACE(pageDamaged ? "a damaged page" : "a mark");
    if (pageDamaged) {
      ASSERT_TRUE(testsupport::damageIndexPage(index, testsupport::IndexPage::FirstOrderRoot));
    } else {
      ASSERT_TRUE(xbase::damage::mark(index).ok());
    }
    ASSERT_TRUE(documents->goTo(1).ok());
    ASSERT_TRUE(documents->lockRecord(1).ok());
    QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
    change->show();
    settle();
    ASSERT_TRUE(change->IMPORTFILEESTERNODASCANNER(source("nuova.png", QByteArray(300, 'n'))).ok());
    ASSERT_TRUE(change->ODBTEMPIMMAGINI.goBottom().ok());
    EXPECT_EQ(change->pageList.NUMPAGINA(), "3");
    sink.boxes.clear();
    sink.questions.clear();
    EXPECT_FALSE(change->BUTTONOK());
    settle();
    ASSERT_TRUE(change);
    const QString told = boxes().join("\n");
    EXPECT_TRUE(told.contains(index, Qt::CaseInsensitive)) << told.toStdString();
    EXPECT_TRUE(told.contains(QString::fromUtf8("«Ricostruzione Indici»"))) << told.toStdString();
    EXPECT_FALSE(told.contains("RECORD NON BLOCCATO")) << told.toStdString();
    EXPECT_TRUE(sink.questions.isEmpty());
    EXPECT_EQ(readWithDbfread("Immagini.dbf").size(), 2);
    sink.answers = {true};
    change->ENDWINDOW();
    settle();
    ASSERT_TRUE(documents->unlockAll().ok());
    // The index whole again for the next case.
    ASSERT_TRUE(testsupport::writeFile(index, whole));
    xbase::cdx::Bag::dropKeptPages();
    ASSERT_TRUE(xbase::damage::unmark(index).ok());
  }
}

// A change opened while the share fails every read of the page table: the
// form says so with the file and the system's reason and lists no page;
// saved once the share answers again, the title is stored and the pages
// stay as they were (no row taken away or renumbered, no page file erased);
// a page added meanwhile is told not saved, the document keeping its pages.
TEST_F(DocumentFormTest, AChangeWhosePagesTheShareCouldNotReadKeepsTheStoredPages) {
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_NO_FATAL_FAILURE(storeDocumentWithTwoPages(*documents, "0000010%1.png", true));
  const auto storedPages = [&] {
    QStringList pages;
    for (const auto& row : readWithDbfread("Immagini.dbf"))
      if (!row["_deleted"].toBool())
        pages << row["CODICE"].toString() + ":" + row["NUMPAGINA"].toString().trimmed() + ":" +
                     row["NOMEFILE"].toString().trimmed();
    return pages;
  };
  const QStringList before = storedPages();
  const QStringList filesBefore = pageFilesIn(folder() + "imm");
  ASSERT_EQ(before.size(), 2);
  for (const bool pageAdded : {false, true}) {
    SCOPED_TRACE(pageAdded ? "a page added" : "the title changed");
    ASSERT_TRUE(documents->goTo(1).ok());
    ASSERT_TRUE(documents->lockRecord(1).ok());
    sink.boxes.clear();
    testsupport::gFailingReads = {"/Immagini.dbf", 1, EIO, 0, {}};
    xbase::setFileCallFailure(testsupport::failReads);
    QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
    change->show();
    settle();
    xbase::setFileCallFailure(nullptr);
    const QString toldAtOpen = boxes().join("\n");
    ASSERT_FALSE(testsupport::gFailingReads.failed.isEmpty());
    EXPECT_TRUE(toldAtOpen.contains("impossibile leggere " + testsupport::gFailingReads.failed + ": " +
                                    texts::systemReason(EIO)))
        << toldAtOpen.toStdString();
    EXPECT_FALSE(toldAtOpen.contains("RECORD NON BLOCCATO")) << toldAtOpen.toStdString();
    EXPECT_EQ(change->tab1->BBROWSERIMM->model()->rowCount(), 0);

    change->MOGGETTO->setPlainText(pageAdded ? "Pratica con pagina" : "Pratica rivista");
    if (pageAdded) {
      ASSERT_TRUE(change->IMPORTFILEESTERNODASCANNER(source("nuova.png", QByteArray(300, 'n'))).ok());
    }
    sink.boxes.clear();
    EXPECT_NE(change->BUTTONOK(), pageAdded);
    settle();
    const QString told = boxes().join("\n");
    EXPECT_EQ(storedPages(), before) << told.toStdString();
    for (const QString& file : filesBefore)
      EXPECT_TRUE(QFile::exists(folder() + "imm/" + file)) << file.toStdString();
    EXPECT_EQ(readWithDbfread("Document.dbf").value(0)["OGGETTO"].toString().trimmed(),
              pageAdded ? "Pratica con pagina" : "Pratica rivista");
    EXPECT_EQ(told.contains("Il documento conserva le pagine che aveva."), pageAdded) << told.toStdString();
    if (change) {
      sink.answers = {true};
      change->ENDWINDOW();
      settle();
    }
    EXPECT_FALSE(change);
    ASSERT_TRUE(documents->unlockAll().ok());
  }
  // The page added and not saved went with the form.
  EXPECT_EQ(pageFilesIn(folder() + "imm"), filesBefore);
}

// The page rows read as the form opens on a document it holds, and as a
// page is added (its number follows every stored page's, whatever the list
// shows: here the last page taken off the list first), with the share
// failing every read of the page table from each read in turn: a read that
// failed is told with the file and the system's reason and is never taken
// for no rows. The form lists no page rather than none read; the import is
// refused, no page numbered, no page file written. Else the form lists both
// pages and the new page is the third. The stored rows and files stay.
TEST_F(DocumentFormTest, PageRowsTheShareFailsToGiveAreNeverTakenForNone) {
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_NO_FATAL_FAILURE(storeDocumentWithTwoPages(*documents, "0000030%1.png", true));
  const QString index = xbase::files::resolve(folder() + "immagini", ".cdx");
  const auto storedPages = [&] {
    QStringList pages;
    for (const auto& row : readWithDbfread("Immagini.dbf"))
      if (!row["_deleted"].toBool())
        pages << row["NUMPAGINA"].toString().trimmed() + ":" + row["NOMEFILE"].toString().trimmed();
    return pages;
  };
  const QStringList before = storedPages();
  const QStringList filesBefore = pageFilesIn(folder() + "imm");
  ASSERT_EQ(before.size(), 2);
  enum class Read { AtTheOpen, AtAnImport, AtAnImportThroughAMarkedIndex };
  for (const Read read : {Read::AtTheOpen, Read::AtAnImport, Read::AtAnImportThroughAMarkedIndex}) {
    int refused = 0;
    for (int from = 1;; ++from) {
      SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(read) << ", from read " << from);
      if (read == Read::AtAnImportThroughAMarkedIndex) {
        ASSERT_TRUE(xbase::damage::mark(index).ok());
      }
      ASSERT_TRUE(documents->goTo(1).ok());
      ASSERT_TRUE(documents->lockRecord(1).ok());
      sink.boxes.clear();
      testsupport::gFailingReads = {"/Immagini.dbf", from, EIO, 0, {}};
      if (read == Read::AtTheOpen) xbase::setFileCallFailure(testsupport::failReads);
      QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
      change->show();
      settle();
      const int listed = change->tab1->BBROWSERIMM->model()->rowCount();
      bool failed = false;
      if (read == Read::AtTheOpen) {
        xbase::setFileCallFailure(nullptr);
        failed = listed != 2;
      } else {
        ASSERT_EQ(listed, 2);
        ASSERT_TRUE(change->ODBTEMPIMMAGINI.goBottom().ok());
        sink.answers = {true};
        change->BUTTONCANC();
        ASSERT_EQ(change->tab1->BBROWSERIMM->model()->rowCount(), 1);
        sink.boxes.clear();
        xbase::setFileCallFailure(testsupport::failReads);
        const pages::PageStoreResult added =
            change->IMPORTFILEESTERNODASCANNER(source(QStringLiteral("nuova.png"), QByteArray(300, 'n')));
        xbase::setFileCallFailure(nullptr);
        failed = !added.ok();
        if (added.ok()) {
          ASSERT_TRUE(change->ODBTEMPIMMAGINI.goBottom().ok());
          EXPECT_EQ(change->pageList.NUMPAGINA(), "3");
        } else {
          EXPECT_EQ(change->tab1->BBROWSERIMM->model()->rowCount(), 1);
          EXPECT_EQ(pageFilesIn(folder() + "imm"), filesBefore);
        }
      }
      const QString told = boxes().join("\n");
      if (failed) {
        ++refused;
        ASSERT_FALSE(testsupport::gFailingReads.failed.isEmpty());
        EXPECT_TRUE(told.contains("impossibile leggere " + testsupport::gFailingReads.failed + ": " +
                                  texts::systemReason(EIO)))
            << told.toStdString();
        if (read == Read::AtTheOpen) {
          EXPECT_EQ(listed, 0);
        }
      }
      sink.answers = {true};
      change->ENDWINDOW();
      settle();
      EXPECT_FALSE(change);
      ASSERT_TRUE(documents->unlockAll().ok());
      if (read == Read::AtAnImportThroughAMarkedIndex) {
        ASSERT_TRUE(xbase::damage::unmark(index).ok());
      }
      EXPECT_EQ(storedPages(), before);
      EXPECT_EQ(pageFilesIn(folder() + "imm"), filesBefore);
      if (HasFailure() || testsupport::gFailingReads.failed.isEmpty()) break;
    }
    EXPECT_GE(refused, 1) << "no read of the page table was failed";
  }
}

// A change that added a page and was left unsaved while a save of the
// document stands unfinished, its journal giving that page: the form's
// close keeps the page's file, also when the share fails to give the
// journal (nothing is known then of the files it needs).
TEST_F(DocumentFormTest, ClosingUnsavedKeepsThePageFilesAnUnfinishedSaveMayNeed) {
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_NO_FATAL_FAILURE(storeDocumentWithTwoPages(*documents, "0000010%1.png", true));
  int run = 0;
  for (const bool journalRead : {true, false}) {
    SCOPED_TRACE(journalRead ? "the journal read" : "the journal's read failing");
    ASSERT_TRUE(documents->goTo(1).ok());
    ASSERT_TRUE(documents->lockRecord(1).ok());
    QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
    change->show();
    settle();
    ASSERT_TRUE(
        change->IMPORTFILEESTERNODASCANNER(source(QStringLiteral("nuova%1.png").arg(++run), QByteArray(300, 'n')))
            .ok());
    ASSERT_TRUE(change->ODBTEMPIMMAGINI.goBottom().ok());
    const QString added = change->pageList.NOMEFILE().trimmed();
    ASSERT_FALSE(added.isEmpty());
    ASSERT_TRUE(QFile::exists(folder() + "imm/" + added));
    ASSERT_TRUE(archivetest::pageSaveCutShortAtItsJournal(
        "0000000001", {{"1", "00000101.png", ""}, {"2", "00000102.png", ""}, {"3", added, ""}},
        folder() + "imm/"));
    testsupport::gFailingReads = {".pgj", 1};
    if (!journalRead) xbase::setFileCallFailure(testsupport::failReads);
    sink.answers = {true};
    change->ENDWINDOW();
    settle();
    xbase::setFileCallFailure(nullptr);
    EXPECT_FALSE(change);
    EXPECT_EQ(testsupport::gFailingReads.failed.isEmpty(), journalRead);
    EXPECT_TRUE(QFile::exists(folder() + "imm/" + added)) << added.toStdString();
    ASSERT_TRUE(documents->unlockAll().ok());
  }
}

// A change that added a page and saved it, closed while the share fails
// the reads of the page table: the saved page's file stays, since the rows
// that name it could not be read (a read refused named none, and the file
// went from under its row).
TEST_F(DocumentFormTest, ClosingWhileThePageRowsCannotBeReadErasesNoPageFile) {
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_NO_FATAL_FAILURE(storeDocumentWithTwoPages(*documents, "0000020%1.png", true));
  ASSERT_TRUE(documents->goTo(1).ok());
  ASSERT_TRUE(documents->lockRecord(1).ok());
  QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
  change->show();
  settle();
  ASSERT_TRUE(change->IMPORTFILEESTERNODASCANNER(source(QStringLiteral("salvata.png"), QByteArray(300, 's'))).ok());
  ASSERT_TRUE(change->ODBTEMPIMMAGINI.goBottom().ok());
  const QString added = change->pageList.NOMEFILE().trimmed();
  ASSERT_TRUE(change->BUTTONOK(false));
  settle();
  ASSERT_TRUE(QFile::exists(folder() + "imm/" + added));
  testsupport::gFailingReads = {"/Immagini.dbf", 1, EIO, 0, {}};
  xbase::setFileCallFailure(testsupport::failReads);
  sink.answers = {true};
  change->ENDWINDOW();
  settle();
  xbase::setFileCallFailure(nullptr);
  EXPECT_FALSE(change);
  EXPECT_FALSE(testsupport::gFailingReads.failed.isEmpty());
  EXPECT_TRUE(QFile::exists(folder() + "imm/" + added)) << added.toStdString();
  ASSERT_TRUE(documents->unlockAll().ok());
}

TEST_F(DocumentFormTest, OpensAtTheTopCentreOfTheScreen) {
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  const QRect screen = form->screen()->geometry();
  const QSize size = form->size();
  EXPECT_EQ(form->pos(),
            QPoint(screen.left() + screen.width() / 2 - form->frameGeometry().width() / 2, screen.top()));
  EXPECT_EQ(form->size(), size);
  // The page tab's labels, each over its own button.
  QStringList labels;
  for (auto* label : form->tab1->findChildren<QLabel*>()) labels << label->text();
  for (const char* text :
       {"Acquisizione:", "Sostituzione:", "Cancellazione:", "Zoom:", "Visualizza con programma esterno:"})
    EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
  sink.answers = {true};
  form->ENDWINDOW();
  settle();
}

// Choosing a category, level by level through each list's drop-down, with
// a longer name filed meanwhile by another station under the first group,
// keeps the form where it stands and as large as it opened, at the right
// edge of the screen: each list keeps its width, the longer name is cut in
// its list and read whole in the drop-down.
TEST_F(DocumentFormTest, ChoosingACategoryKeepsTheFormsSizeAndPlace) {
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  const QRect screen = form->screen()->availableGeometry();
  form->move(screen.right() - form->frameGeometry().width() + 1, screen.top());
  settle();
  {
    auto other = data::TableClass::make<data::DBGRUPPI1>();
    ASSERT_TRUE(other->append().ok());
    ASSERT_TRUE(other->FIELDPUT(u"GRUPPO", xbase::Value(QStringLiteral("AAA"))).ok());
    ASSERT_TRUE(other->FIELDPUT(u"CODICE", xbase::Value(QStringLiteral("LNG"))).ok());
    ASSERT_TRUE(other->FIELDPUT(u"DESCRIZ", xbase::Value(QStringLiteral("Fatture dei fornitori esteri"))).ok());
    ASSERT_TRUE(other->commit().ok());
    ASSERT_TRUE(other->unlockAll().ok());
  }
  const QRect opened = form->frameGeometry();
  QList<int> widths;
  for (QComboBox* list : {form->YTIPODOC, form->YTIPODOC1, form->YTIPODOC2}) widths << list->width();
  const auto choose = [&](QComboBox* list, const QString& code) {
    list->showPopup();
    settle();
    QAbstractItemView* view = list->view();
    const QModelIndex item = view->model()->index(list->findData(code), 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
    settle();
    return list->currentData().toString();
  };
  EXPECT_EQ(choose(form->YTIPODOC, "AAA"), "AAA");
  EXPECT_EQ(choose(form->YTIPODOC1, "LNG"), "LNG");
  EXPECT_EQ(choose(form->YTIPODOC, "BBB"), "BBB");
  EXPECT_EQ(choose(form->YTIPODOC1, "CLI"), "CLI");
  EXPECT_EQ(choose(form->YTIPODOC, "AAA"), "AAA");
  EXPECT_EQ(choose(form->YTIPODOC1, "FOR"), "FOR");
  EXPECT_EQ(choose(form->YTIPODOC2, "EST"), "EST");
  EXPECT_EQ(form->frameGeometry(), opened);
  int level = 0;
  for (QComboBox* list : {form->YTIPODOC, form->YTIPODOC1, form->YTIPODOC2})
    EXPECT_EQ(list->width(), widths.value(level++));
  sink.answers = {true};
  form->ENDWINDOW();
  settle();
}

// The form is a window of its own over the main window's client area: the
// subjects picker it opens is one too, owned by the form (so the window
// manager keeps it above the form), under the subject's edit, whole on the
// screen with its code column, where it once opened in the client area
// behind the form.
TEST_F(DocumentFormTest, TheSubjectPickerOpensAboveTheFormWholeOnTheScreen) {
  QMainWindow main;
  main.setCentralWidget(new QMdiArea);
  main.resize(800, 600);
  main.show();
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(&main, nullptr, "INSERIMENTO", &caller);
  form->show();
  ASSERT_TRUE(form->isWindow());
  QTest::mouseClick(form->RICERCASOGGETTO_, Qt::LeftButton);
  DWSOGGETTI* picker = nullptr;
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* found = dynamic_cast<DWSOGGETTI*>(widget)) picker = found;
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->isWindow());
  EXPECT_EQ(ui::ownerWindow(picker), form.data());
  EXPECT_FALSE(form->isEnabled());
  const QRect screen = picker->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(picker->frameGeometry()))
      << picker->frameGeometry().x() << "," << picker->frameGeometry().y();
  EXPECT_EQ(picker->pos(), form->MSOGGETTOSLE->mapToGlobal(QPoint(0, form->MSOGGETTOSLE->height())));
  MYSEEKBBROWSER* list = picker->OTPTAB1SOGGETTI->ODCBBROWSER1;
  const int code = list->GETCOLUMN(QStringLiteral("SUBCODIC"));
  ASSERT_GE(code, 0);
  const QRect codeCell = list->visualRect(list->model()->index(0, code));
  EXPECT_TRUE(list->viewport()->rect().contains(codeCell));
  EXPECT_TRUE(screen.contains(QRect(list->viewport()->mapToGlobal(codeCell.topLeft()), codeCell.size())));
  picker->SCELTA();
  settle();
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->MSOGGETTOSLE->text().trimmed(), "CLI001");
  sink.answers = {true};
  form->ENDWINDOW();
  settle();
}

}  // namespace

// Two stations: a document listed here is deleted by the other station
// before "Modifica" locks it (the lock reads it again). The form says so as
// it opens and closes, and nothing is written into the deleted record.
TEST_F(DocumentFormTest, AFormOpenedOnADocumentAnotherStationDeletedTellsAndWritesNothing) {
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  ASSERT_NO_FATAL_FAILURE(appendTwoDocuments(*documents));
  ASSERT_TRUE(documents->goTo(2).ok());  // as this station's listing read it
  const QString table = xbase::files::resolve(folder() + "Document", ".dbf");
  ASSERT_TRUE(testsupport::deletedByAnotherStation(table, 2));
  const QByteArray before = testsupport::readFile(table);

  ASSERT_TRUE(documents->lockRecord(2).ok());  // "Modifica" locks the listed row
  QPointer<ARCHEDITWINDOW> change = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
  if (change) {
    change->MOGGETTO->setPlainText("Titolo scritto dopo la cancellazione");
    EXPECT_FALSE(change->BUTTONOK());
  }
  settle();
  EXPECT_TRUE(change.isNull());
  EXPECT_TRUE(boxes().contains("Attenzione|Il documento 0000000002 è stato cancellato da un'altra postazione."))
      << boxes().join('\n').toStdString();
  EXPECT_FALSE(documents->isRecordLocked(2));
  EXPECT_EQ(testsupport::readFile(table), before);
  EXPECT_FALSE(logTexts().contains("0000000002 Apertura modifica"));
}

// Two stations: this one starts a new document in category BBB; the other
// deletes BBB (no document is filed under it yet). The save is refused with
// a word, the form stays open with all it holds, and no document is filed.
TEST_F(DocumentFormTest, ANewDocumentInACategoryAnotherStationDeletedIsRefusedAndKeptInTheForm) {
  caller.prefix = "BBB";
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, nullptr, "INSERIMENTO", &caller);
  ASSERT_EQ(form->YTIPODOC->currentData().toString(), "BBB");
  form->MOGGETTO->setPlainText("Bilancio 2026");
  ASSERT_TRUE(testsupport::deletedByAnotherStation(xbase::files::resolve(folder() + "GRUPP", ".dbf"), 2));

  EXPECT_FALSE(form->BUTTONOK());
  settle();
  ASSERT_FALSE(form.isNull());
  EXPECT_TRUE(
      boxes().contains("Attenzione|La categoria scelta è stata cancellata da un'altra postazione: "
                       "il documento non è stato salvato. Scegliere un'altra categoria."))
      << boxes().join('\n').toStdString();
  EXPECT_EQ(form->MOGGETTO->toPlainText(), "Bilancio 2026");
  EXPECT_EQ(form->formValues().TIPODOC.left(3), "BBB");
  EXPECT_TRUE(readWithDbfread("Document.dbf").isEmpty());

  // Another category chosen: stored.
  form->YTIPODOC->setCurrentIndex(form->YTIPODOC->findData("AAA"));
  form->categoryChosen(1);
  EXPECT_TRUE(form->BUTTONOK());
  settle();
  ASSERT_EQ(readWithDbfread("Document.dbf").size(), 1);
  EXPECT_EQ(readWithDbfread("Document.dbf").value(0)["TIPODOC"].toString().trimmed(), "AAA");
}
