// The road of one document through the explorer, as an ordinary user (not
// SUP) logged on with a level password works it, checked on the files by independent readers: added under a
// group with its words, subject, attached copy and two pages, then found,
// reopened, its copy opened and finally deleted. dbfread reads the tables,
// Perl XBase's index_dump the orders, pycryptodome the encrypted files.

#include "archive/document_fixture.h"
#include "archive/document_form.h"
#include "archive/explorer_window.h"
#include "archive/tell.h"
#include "archive/word_picker.h"
#include "archive_core/document_commands.h"
#include "data/dbutenti.h"
#include "pages/pages_fixture.h"
#include "platform/crypto/password_hash.h"
#include "platform/crypto/string_cipher.h"
#include "services/lookups.h"
#include "shell/logon_dialog.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/right_sle.h"
#include "ui/controls/sle_button.h"
#include "ui/framework/edit_window_document.h"
#include "ui/framework/seek_browse_grid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using archivetest::Row;
using xbase::Date;

// The password under which peerDecrypt reads back the page files and the attached copy.
constexpr const char* kPassword = archivetest::kDocumentPassword;
// The code the new document must get: the DOCUMENTO counter starts at 41, and the next number is
// padded to ten digits.
constexpr char kCode[] = "0000000042";

// `tipodoc` joins the group codes without a separator: "AAA" and "FOR" give "AAAFOR". Date and
// SECURITY are the same for both seeded documents.
Row document(const char* code, const char* tipodoc, const char* title, const char* user) {
  return {{"CODICE", code},   {"TIPODOC", tipodoc}, {"DATADOC", Date::fromYmd(2025, 6, 1)},
          {"OGGETTO", title}, {"UTENTE", user},     {"SECURITY", "1"}};
}

// SetUp builds a small archive, logs ROS on and shows an explorer over it; TearDown closes them
// again. The helpers either drive the explorer through its own menu and search pane or read the
// files with outside tools, so that an error in the engine's writing is not hidden by the same
// error in its reading.
class DocumentRoadTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    // These rows fix the numbers and lists expected later. DOCUMENTO 41 and IMMAGINE 7 lead to
    // document 42 and pages 8 and 9. Document 41 has "fornitura" in its title but lies under
    // BBBCLI, which lets the searches show that they stay within the chosen group.
    makeDocumentArchive({
        {"CONTATORI",
         {{{"DOCUMENTO", 41.0},
           {"IMMAGINE", 7.0},
           {"GRUPPDOC", 0.0},
           {"PASSADMIN", crypto::Crypt("AMMINISTRA", programState().archivePasswordKey())},
           {"PASS3", crypto::Crypt("3LIVELLO", programState().archivePasswordKey())}}}},
        {"DBSOGGETTI", {{{"SUBCODIC", "CLI001"}, {"DESCRIZ_SU", "Rossi Mario"}, {"CLIENTE", true}}}},
        {"DBNOMI", {{{"NOME", "fornitura"}}, {{"NOME", "carta"}}}},
        {"DBGRUPPI",
         {{{"CODICE", "AAA"}, {"DENOM", "Contratti"}}, {{"CODICE", "BBB"}, {"DENOM", "Bilanci"}}}},
        {"DBGRUPPI1",
         {{{"GRUPPO", "AAA"}, {"CODICE", "FOR"}, {"DESCRIZ", "Fornitori"}},
          {{"GRUPPO", "BBB"}, {"CODICE", "CLI"}, {"DESCRIZ", "Clienti"}}}},
        {"DBGRUPPI2", {{{"GRUPPO", "AAA"}, {"GRUPPO1", "FOR"}, {"CODICE", "EST"}, {"DESCRIZ", "Esteri"}}}},
        {"DOCUMENTI",
         {document("0000000040", "AAAFOR", "Ordine cancelleria", "BIA"),
          document("0000000041", "BBBCLI", "Fattura carta fornitura", "ROS")}},
    });
    logOn();
    // An ASSERT inside logOn() leaves just that method, so SetUp has to look for the failure
    // itself before it goes on.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OPENSOGGETTILK());
    explorer = std::make_unique<DOCUMENTIEXPLORER>();
    ASSERT_TRUE(explorer->USED());
    explorer->show();
    // Takes the place of the desktop, so no program is started. The bytes are read during the
    // call, which keeps the later comparison independent of what becomes of the working copy.
    archive::setDesktopOpener([this](const QUrl& url) {
      opened << url;
      openedBytes << testsupport::readFile(url.toLocalFile());
      return true;
    });
    // A desktop with a program for every file.
    DOCUMENT::setAssociationLookup([](const QString&) { return QStringLiteral("viewer.desktop"); });
  }
  void TearDown() override {
    // Forms already waiting for deletion go first, so the loop below meets those that are really
    // still open.
    testsupport::runDeferredDeletes();
    archive::setDesktopOpener({});
    DOCUMENT::setAssociationLookup({});
    // A test that stopped at an ASSERT can leave its form open; it has to go before the explorer
    // and the subject tables do.
    for (QWidget* window : QApplication::topLevelWidgets())
      if (dynamic_cast<ARCHEDITWINDOW*>(window)) delete window;
    explorer.reset();
    CLOSESOGGETTILK();
    DocumentArchiveTest::TearDown();
  }

  // ROS logs on with the archive's level-3 password and his own.
  void logOn() {
    // The lookups are closed while ROS is appended and opened again afterwards, so that the logon
    // dialog can find him. The inner block lets go of the writing handle before they reopen.
    CLOSELOOKUPS();
    {
      auto users = data::TableClass::make<data::DBUTENTI>();
      ASSERT_TRUE(users->append().ok());
      ASSERT_TRUE(users->FIELDPUT(u"CODICE", QStringLiteral("ROS")).ok());
      ASSERT_TRUE(users->FIELDPUT(u"UTENTE", QStringLiteral("Rossi Anna")).ok());
      ASSERT_TRUE(data::storeUserPassword(*users, "segreta", crypto::PasswordHashLimits::minimal()).ok());
      ASSERT_TRUE(users->unlockAll().ok());
    }
    ASSERT_TRUE(OPENLOOKUPS());
    // Emptied first, so the checks after OKBUTTON show that the logon itself set user and level.
    programState().setCCURRENTUSER(QString());
    programState().setCPROTECTIONLEVEL(QString());
    LOGONDIALOG logon(nullptr);
    logon.UTENTE->setCurrentIndex(logon.UTENTE->findData("ROS"));
    logon.LISTBOXSELECT();
    // PASS3 in CONTATORI holds this word with a 3 in front, and the logon must come out at level
    // "3".
    logon.PASSWORD->setText("LIVELLO");
    logon.PASSPERSONALE->setText("segreta");
    logon.OKBUTTON();
    ASSERT_TRUE(logon.LOGONOK) << boxes().join('\n').toStdString();
    ASSERT_EQ(programState().CCURRENTUSER(), "ROS");
    ASSERT_EQ(programState().CPROTECTIONLEVEL(), "3");
  }
  // processEvents() can leave objects of deleteLater() waiting, so the second call deletes them
  // explicitly. The form.isNull() checks after a close depend on it.
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <typename Window>
  static Window* topLevel() {
    // Hidden windows are passed over, because a closed one stays in this list until its deferred
    // delete has run.
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* found = dynamic_cast<Window*>(window); found && found->isVisible()) return found;
    return nullptr;
  }
  // Runs the grid menu's command of that text.
  void command(const QString& text) {
    // Leaves at the first item with that text; falling out of the loop is reported as a failure. A
    // disabled action ignores trigger(), which shows up in the checks after the call and not here.
    for (QAction* action : explorer->gridMenu()->actions())
      if (action->text() == text) return action->trigger();
    ADD_FAILURE() << "no menu item " << text.toStdString();
  }
  // The protocol codes in the grid, top to bottom, as it paints them.
  QStringList gridCodes() {
    // Pending events run first, so that the model is read after any refresh they bring.
    settle();
    auto* model = explorer->BBROWSER1()->gridModel();
    QStringList codes;
    for (int row = 0; row < model->rowCount(); ++row)
      codes << model->index(row, 0).data().toString().trimmed();
    return codes;
  }
  void search(const QString& word) {
    explorer->searchPane()->ODCMOGGETTO->setText(word);
    explorer->searchPane()->OCCBUTTONCERCA->click();
  }
  // The keys of a tag as index_dump prints them ("key recno", trailing blanks cut).
  QStringList indexKeys(const QString& bagName, const char* tag) {
    // QDir's name filter ignores letter case by default, so "document.cdx" is found however the
    // file is spelt on the disk.
    const QString bag = folder() + QDir(folder()).entryList({bagName}, QDir::Files).value(0);
    const auto dump = testsupport::runCommand("index_dump", {"--type", "char", bag, tag});
    EXPECT_EQ(dump.exitCode, 0) << tag << dump.err.toStdString();
    return dump.out.split('\n', Qt::SkipEmptyParts);
  }
  QList<QJsonObject> liveRows(const QString& table) {
    QList<QJsonObject> rows;
    // Deleting a DBF record just marks it and the reader still returns it, so marked rows are left
    // out here.
    for (const auto& row : readWithDbfread(table))
      if (!row["_deleted"].toBool()) rows << row;
    return rows;
  }
  // One line for a log row: user, NDOC, text. The logon's own row has "LOGIN" in NDOC where the
  // others have the document's code.
  QStringList logRows() {
    QStringList rows;
    for (const auto& row : readWithDbfread("LOGFILE.dbf"))
      rows << row["UTENTE"].toString() + " " + row["NDOC"].toString() + " " + row["TESTO"].toString();
    return rows;
  }

  std::unique_ptr<DOCUMENTIEXPLORER> explorer;
  // Runs parallel to openedBytes: the same index in both lists belongs to the same call of the
  // desktop opener.
  QList<QUrl> opened;
  QList<QByteArray> openedBytes;
};

// The steps build on one another: the document added first is the one later found, reopened and
// deleted. ASSERT guards what the following lines need, such as a window pointer or a row count,
// while EXPECT lets the road go on.
TEST_F(DocumentRoadTest, OneDocumentFromAddingToDeletingCheckedOnTheFiles) {
  // Under the group "Fornitori" of "Contratti": "Aggiungi Documento".
  explorer->TREEVIEW()->setCurrentItem(explorer->TREEVIEW()->item("GRUPPO_AAAFOR"));
  EXPECT_EQ(gridCodes(), QStringList{"0000000040"});
  command("Aggiungi Documento");
  // A QPointer turns null when its window is destroyed, so the later isNull() checks tell a
  // deleted form from one that is merely hidden.
  QPointer<ARCHEDITWINDOW> form = topLevel<ARCHEDITWINDOW>();
  ASSERT_FALSE(form.isNull());
  EXPECT_FALSE(explorer->isEnabled());
  EXPECT_EQ(form->CMODO, "INSERIMENTO");
  EXPECT_EQ(form->CPROTOCOLLO, kCode);
  // Both boxes come filled from the group chosen in the tree: "AAAFOR" is split into "AAA" and
  // "FOR".
  EXPECT_EQ(form->YTIPODOC->currentData().toString(), "AAA");
  EXPECT_EQ(form->YTIPODOC1->currentData().toString(), "FOR");

  // The fields; the title gets two words from the word picker.
  form->MOGGETTO->setPlainText("Contratto");
  // Queued before the click below, which does not return while the modal picker is open. The timer
  // fires inside the picker's own event loop, chooses the words and closes it.
  QTimer::singleShot(0, [] {
    auto* picker = qobject_cast<DWNOMI*>(QApplication::activeModalWidget());
    ASSERT_NE(picker, nullptr);
    // Rows 0 and 1 are "carta" and "fornitura", as the title checked below shows, although the
    // table was filled in the opposite order.
    for (int row : {0, 1}) {
      picker->BBROWSER1()->setCurrentIndex(picker->BBROWSER1()->model()->index(row, 0));
      EXPECT_TRUE(picker->ITEMSELECTED());
    }
    EXPECT_TRUE(picker->MYESCAPE());
  });
  form->SCELTANOMI_->click();
  EXPECT_EQ(form->MOGGETTO->toPlainText(), "Contratto carta fornitura");
  form->MNUMERODOC->setTEXTVALUE("F-2026/17");
  form->MNSRIFERIM->setTEXTVALUE("RIF-9");
  // This date and the next come back as the index keys 20260314 and 20270314.
  form->MDATADOC->setDate(Date::fromYmd(2026, 3, 14));
  form->MSCADENZA->setDate(Date::fromYmd(2027, 3, 14));
  form->MSECURITY->setCurrentText("2");
  form->MMYNOTA->setPlainText("risme A4 e A3");
  form->tab3->MWEBURL->setTEXTVALUE("https://example.org/contratto");

  // The subject, chosen in the subjects register.
  form->RICERCASOGGETTO_->click();
  DWSOGGETTI* subjects = topLevel<DWSOGGETTI>();
  ASSERT_NE(subjects, nullptr);
  // No timer is needed here, since the click returns while the subjects window is still open. The
  // register holds a single subject, so SCELTA can take no other.
  subjects->SCELTA();
  settle();
  EXPECT_EQ(form->MSOGGETTOSLE->text().trimmed(), "CLI001");
  EXPECT_EQ(form->DESCRIZIONE->text(), "Rossi Mario");

  // The attached file, with a copy kept in the archive.
  const QByteArray attached = QByteArray("offerta firmata\n").repeated(64);
  const QString attachedFile = source("offerta.odt", attached);
  // Replaces the file dialog, which would wait for a user.
  form->tab2->chooseFile = [&](QWidget*, const QString&) { return attachedFile; };
  form->tab2->RICERCAFILE_->click();
  form->tab2->COPIADOCUMENTO->setChecked(true);

  // Two pages from files: a JPEG and a TIFF.
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString jpeg = folder() + "src/pagina1.jpg";
  const QString tiff = folder() + "src/pagina2.tif";
  ASSERT_TRUE(image.save(jpeg, "JPEG"));
  image.fill(Qt::darkYellow);
  ASSERT_TRUE(image.save(tiff, "TIFF"));
  // The order of these two calls decides the page numbers: the JPEG becomes page 1, the TIFF page
  // 2.
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(jpeg).ok());
  ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(tiff).ok());
  EXPECT_EQ(form->tab1->BBROWSERIMM->model()->rowCount(), 2);

  form->BUTTONOK_->click();
  settle();
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(explorer->isEnabled());
  EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();

  // The counters: one protocol number, two page numbers.
  const auto counters = readWithDbfread("CONTATORI.DBF");
  ASSERT_EQ(counters.size(), 1);
  // One document takes DOCUMENTO from 41 to 42; two pages take IMMAGINE from 7 to 9.
  EXPECT_EQ(counters[0]["DOCUMENTO"].toInt(), 42);
  EXPECT_EQ(counters[0]["IMMAGINE"].toInt(), 9);

  // The record, field by field.
  const auto records = readWithDbfread("Document.dbf");
  ASSERT_EQ(records.size(), 3);
  // The new record is appended after the two seeded ones, so it is the third.
  const QJsonObject& r = records[2];
  const std::map<QString, QJsonValue> expected = {
      {"CODICE", kCode},
      {"DATADOC", "2026-03-14"},
      {"OGGETTO", "Contratto carta fornitura"},
      {"TIPODOC", "AAAFOR"},
      {"PATHDBF", attachedFile},
      {"FILENAME", "offerta.odt"},
      {"FILENAME1", "offerta.odt"},
      {"SCADENZA", "2027-03-14"},
      {"ESEGUITA", false},
      {"SOGGETTO", "CLI001"},
      {"MYNOTA", "risme A4 e A3"},
      {"WEBURL", "https://example.org/contratto"},
      {"NSRIFERIM", "RIF-9"},
      {"SECURITY", "2"},
      {"UTENTE", "ROS"},
      {"NUMERODOC", "F-2026/17"},
      {"DATAINS", QDate::currentDate().toString(Qt::ISODate)},
      {"COLLEGAM", ""},
      {"MULTIPAG", false},
      {"_deleted", false},
  };
  // The loop below looks at the listed fields alone; comparing the sizes also catches a field that
  // the table has and this list lacks.
  EXPECT_EQ(r.size(), qsizetype(expected.size()));
  for (const auto& [field, value] : expected) EXPECT_EQ(r[field], value) << field.toStdString();

  // The page rows in page order, each naming an encrypted copy of its source.
  const auto pageRows = liveRows("Immagini.dbf");
  ASSERT_EQ(pageRows.size(), 2);
  const QStringList sources = {jpeg, tiff};
  // The names come from the IMMAGINE counter, padded to eight digits, with an extension for the
  // kind of picture.
  const QStringList names = {"00000008.jpg", "00000009.tif"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pageRows[i]["CODICE"].toString(), kCode);
    EXPECT_EQ(pageRows[i]["NUMPAGINA"].toString(), QString::number(i + 1));
    EXPECT_EQ(pageRows[i]["NOMEFILE"].toString(), names[i]);
    const QByteArray plain = testsupport::readFile(sources[i]);
    // An empty source would make the two comparisons below prove nothing about the encryption.
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_NE(testsupport::readFile(folder() + "imm/" + names[i]), plain);
    EXPECT_EQ(pagestest::peerDecrypt(folder() + "imm/" + names[i], kPassword), plain)
        << names[i].toStdString();
  }
  EXPECT_EQ(pagestest::peerDecrypt(folder() + "file/offerta.odt", kPassword), attached);

  // The new keys in every order, as another reader of the bags sees them.
  const std::map<const char*, QString> keys = {
      {"NAME", "0000000042 3"},          {"MYDATA", "20260314 3"},         {"SCADENZA", "20270314 3"},
      {"TIPO", "AAAFOR   0000000042 3"}, {"TIPO1", "AAAFOR   20260314 3"}, {"TIPO2", "AAAFOR   20270314 3"},
      {"TIPO3", "0000000000 3"},
  };
  // The 3 after the blank is the record number. The TIPO keys begin with TIPODOC filled up to nine
  // characters, so "AAAFOR" is followed by three blanks before the code or date. Three keys in a
  // tag mean that the new record is there and the two older ones were kept.
  for (const auto& [tag, key] : keys) {
    const QStringList dump = indexKeys("document.cdx", tag);
    EXPECT_EQ(dump.size(), 3) << tag;
    EXPECT_TRUE(dump.contains(key)) << tag << " " << dump.join(" | ").toStdString();
  }
  // The page number stands right-aligned in three places after the code, so that page 10 sorts
  // after page 9 when compared as text; the last figure is the record number.
  EXPECT_EQ(indexKeys("immagini.cdx", "NOME"), QStringList({"0000000042  1 1", "0000000042  2 2"}));

  // Listed under its group, after the group's older document.
  EXPECT_EQ(gridCodes(), QStringList({"0000000040", kCode}));

  // Found by a title word within the group.
  search("fornitura");
  // Document 41 has the word too but belongs to another group, so its absence shows that the
  // search keeps to the chosen one.
  EXPECT_EQ(gridCodes(), QStringList{kCode});
  EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();

  // "Modifica Documento" reopens it with its pages.
  command("Modifica Documento");
  form = topLevel<ARCHEDITWINDOW>();
  ASSERT_FALSE(form.isNull());
  EXPECT_EQ(form->CMODO, "MODIFICA");
  EXPECT_EQ(form->TXTCODICE->text(), kCode);
  EXPECT_EQ(form->MOGGETTO->toPlainText(), "Contratto carta fornitura");
  EXPECT_EQ(form->MSOGGETTOSLE->text().trimmed(), "CLI001");
  // The form shows the stored file name, not the full source path kept in PATHDBF.
  EXPECT_EQ(form->tab2->FILEPATHSLE->text().trimmed(), "offerta.odt");
  ASSERT_EQ(form->tab1->BBROWSERIMM->model()->rowCount(), 2);
  QStringList reopenedPages;
  // pageList reads the current row of ODBTEMPIMMAGINI, so moving through the table is what changes
  // the name collected here.
  for (auto s = form->ODBTEMPIMMAGINI.goTop(); s.ok() && !form->ODBTEMPIMMAGINI.eof();
       s = form->ODBTEMPIMMAGINI.skip(1))
    reopenedPages << form->pageList.NOMEFILE().trimmed();
  EXPECT_EQ(reopenedPages, names);
  // Set before the click, because a question asked while the form closes takes its answer from
  // this list.
  sink.answers = {true};
  form->BUTTONESCI_->click();
  settle();
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(explorer->isEnabled());

  // "Documento Windows da Backup": a plain working copy equal to the source.
  command("Documento Windows da Backup");
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].isLocalFile());
  // The plain copy goes to tmp/, apart from the encrypted one in file/.
  EXPECT_EQ(opened[0].toLocalFile(), folder() + "tmp/offerta.odt");
  EXPECT_EQ(openedBytes[0], attached);

  // "Cancella Documento": asked with the full code, then deleted.
  sink.questions.clear();
  // With the earlier questions cleared above, the count below covers the deletion alone, and this
  // is the yes it receives.
  sink.answers = {true};
  explorer->OLBITEMCLICKED(explorer->outlookBar()->GETITEMFROMSYMBOL("ZWEICANCELLA"));
  ASSERT_EQ(sink.questions.size(), 1);
  EXPECT_EQ(sink.questions[0].caption, "Cancellazione documento");
  EXPECT_EQ(sink.questions[0].text, "Vuoi cancellare il documento: 0000000042");
  const auto afterDelete = readWithDbfread("Document.dbf");
  int deleted = 0;
  // The record count stays at 3, because deletion sets a mark; exactly one row may carry it, and
  // it must be the new document's.
  for (const auto& row : afterDelete)
    if (row["_deleted"].toBool()) {
      ++deleted;
      EXPECT_EQ(row["CODICE"].toString(), kCode);
    }
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(afterDelete.size(), 3);
  EXPECT_FALSE(gridCodes().contains(kCode));

  // No longer listed nor found; pages, page files and the copy stay.
  explorer->TREEVIEW()->setCurrentItem(explorer->TREEVIEW()->item("CATEGX"));
  // Coming back from another tree item makes this a real change of selection, so the group's list
  // is built anew.
  explorer->TREEVIEW()->setCurrentItem(explorer->TREEVIEW()->item("GRUPPO_AAAFOR"));
  EXPECT_EQ(gridCodes(), QStringList{"0000000040"});
  sink.boxes.clear();
  search("fornitura");
  // The whole list of boxes is compared, which is why it was cleared before the search. When
  // nothing is found, the grid goes on showing the group's documents.
  EXPECT_EQ(boxes(), QStringList{"Attenzione|Nessun record trovato per:fornitura"});
  EXPECT_EQ(gridCodes(), QStringList{"0000000040"});
  // Deleting the document leaves its two page rows unmarked.
  EXPECT_EQ(liveRows("Immagini.dbf").size(), 2);
  for (const QString& name : names)
    EXPECT_TRUE(QFile::exists(folder() + "imm/" + name)) << name.toStdString();
  EXPECT_EQ(pagestest::peerDecrypt(folder() + "file/offerta.odt", kPassword), attached);

  // The access log holds every step of the road, in order.
  EXPECT_EQ(logRows(), QStringList({
                           "ROS LOGIN LOGIN eseguito Rossi Anna",
                           "ROS 0000000042 Inserimento nuovo",
                           "ROS 0000000042 Salva inserimento",
                           "ROS 0000000042 Apertura modifica",
                           "ROS 0000000042 Apri documento backup",
                           "ROS 0000000042 Cancellazione documento",
                       }));
}

}  // namespace
