// What the document form shows and writes is its own: the page viewer over
// a form shows the form's date and title, not those of the row the caller's
// list stands on; a category or secrecy level the form's lists cannot show
// is written back as it was while the user leaves those lists alone.

#include "archive/document_form.h"
#include "document_fixture.h"
#include "pages/zoom_window.h"
#include "platform/xbase/date_text.h"
#include "shell/main_window.h"
#include "ui/controls/sle_button.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Caller : public QWidget, public archive::DocumentFormCaller {
 public:
  std::optional<QString> selectedCategoryPrefix() const override { return std::nullopt; }
};

class DocumentFormOwnValuesTest : public archivetest::DocumentArchiveTest {
 protected:
  void SetUp() override {
    DocumentArchiveTest::SetUp();
    makeDocumentArchive({
        {"CONTATORI", {{{"DOCUMENTO", 41.0}, {"IMMAGINE", 0.0}, {"GRUPPDOC", 0.0}}}},
        {"DBGRUPPI",
         {{{"CODICE", "AAA"}, {"DENOM", "Amministrazione"}}, {{"CODICE", "BBB"}, {"DENOM", "Bilanci"}}}},
        {"DBGRUPPI1", {{{"GRUPPO", "AAA"}, {"CODICE", "FOR"}, {"DESCRIZ", "Fatture fornitori"}}}},
    });
  }
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A stored document, as another station or an older version wrote it.
  void storeDocument(const char* code, const char* title, xbase::Date date, const char* tipodoc = "",
                     const char* security = "") {
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(documents->append().ok());
    ASSERT_TRUE(documents->FIELDPUT(u"CODICE", xbase::Value(code)).ok());
    ASSERT_TRUE(documents->FIELDPUT(u"OGGETTO", xbase::Value(title)).ok());
    ASSERT_TRUE(documents->FIELDPUT(u"DATADOC", xbase::Value(date)).ok());
    ASSERT_TRUE(documents->FIELDPUT(u"TIPODOC", xbase::Value(tipodoc)).ok());
    ASSERT_TRUE(documents->FIELDPUT(u"SECURITY", xbase::Value(security)).ok());
    ASSERT_TRUE(documents->commit().ok());
    ASSERT_TRUE(documents->unlockAll().ok());
  }
  QByteArray picture() {
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }

  Caller caller;
};

TEST_F(DocumentFormOwnValuesTest, ThePageViewerShowsTheFormsOwnDateAndTitle) {
  storeDocument("0000000001", "Documento uno", xbase::Date::fromYmd(2020, 1, 1));
  {
    MAINWINDOW window(QStringLiteral("OrlixDoc"));
    messages::setMessageSink(&sink);
    // The explorer's table, standing on document 1.
    auto documents = data::TableClass::make<data::DOCUMENTI>();
    ASSERT_TRUE(documents->goTop().ok());
    for (const char* mode : {"INSERIMENTO", "MODIFICA"}) {
      SCOPED_TRACE(mode);
      if (QLatin1String(mode) == u"MODIFICA") {
        ASSERT_TRUE(documents->lockRecord(documents->recNo()).ok());
      }
      QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, documents.get(), mode, &caller);
      form->show();
      const xbase::Date date = xbase::Date::fromYmd(2026, 2, 14);
      form->MOGGETTO->setPlainText("Fattura di febbraio");
      form->MDATADOC->setDate(date);
      ASSERT_TRUE(form->IMPORTFILEESTERNODASCANNER(source("pagina.png", picture())).ok());

      form->tab1->BUTTONZOOM();
      ZOOMWINDOW* viewer = nullptr;
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && !viewer) viewer = window->findChild<ZOOMWINDOW*>();
      ASSERT_NE(viewer, nullptr);
      EXPECT_EQ(viewer->findChild<QLabel*>("FTOGGETTO")->text(), "Fattura di febbraio");
      EXPECT_EQ(viewer->findChild<QLabel*>("FTDATADOC")->text(), xbase::dtoc(date));
      viewer->BUTTONESCI();
      settle();
      sink.answers = {true};  // leave without saving
      form->ENDWINDOW();
      settle();
      EXPECT_TRUE(form.isNull());
    }
  }
  ui::setMainWindowServices(&main);
  messages::setMessageSink(&sink);
}

TEST_F(DocumentFormOwnValuesTest, ListValuesTheUserLeftAloneAreWrittenBackAsStored) {
  const struct {
    const char* code;
    const char* tipodoc;
    const char* security;
  } stored[] = {
      {"0000000001", "ZZZQQQXXX", "7"},  // no level of the category known here
      {"0000000002", "AAAQQQ", "4"},     // the first level known, the second not
      {"0000000003", "AAAFOR", " "},     // all known
  };
  for (const auto& s : stored)
    storeDocument(s.code, "Titolo", xbase::Date::fromYmd(2024, 5, 6), s.tipodoc, s.security);
  const auto row = [this](const char* code) {
    for (const auto& record : readWithDbfread("Document.dbf"))
      if (record["CODICE"].toString() == QLatin1String(code)) return record;
    return QJsonObject();
  };
  auto documents = data::TableClass::make<data::DOCUMENTI>();
  for (const auto& s : stored) {
    SCOPED_TRACE(s.code);
    ASSERT_TRUE(documents->seek(xbase::Value(s.code)).valueOr(false));
    ASSERT_TRUE(documents->lockRecord(documents->recNo()).ok());
    QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
    EXPECT_FALSE(form->changedByUser());
    form->MOGGETTO->setPlainText("Titolo rivisto");
    ASSERT_TRUE(form->BUTTONOK());
    settle();
    EXPECT_EQ(row(s.code)["OGGETTO"].toString(), "Titolo rivisto");
    EXPECT_EQ(row(s.code)["TIPODOC"].toString(), QString::fromLatin1(s.tipodoc));
    EXPECT_EQ(row(s.code)["SECURITY"].toString(), QString::fromLatin1(s.security).trimmed());
  }

  // Chosen in the lists by the user's keys, they are written as chosen.
  ASSERT_TRUE(documents->seek(xbase::Value("0000000001")).valueOr(false));
  ASSERT_TRUE(documents->lockRecord(documents->recNo()).ok());
  QPointer<ARCHEDITWINDOW> form = new ARCHEDITWINDOW(nullptr, documents.get(), "MODIFICA", nullptr);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  form->YTIPODOC->setFocus();
  QTest::keyClick(form->YTIPODOC, Qt::Key_Down);  // the blank entry to the first group
  EXPECT_EQ(form->YTIPODOC->currentData().toString(), "AAA");
  form->MSECURITY->setFocus();
  QTest::keyClick(form->MSECURITY, Qt::Key_Down);  // from the blank (a level it lacks) to "1"
  EXPECT_TRUE(form->changedByUser());
  ASSERT_TRUE(form->BUTTONOK());
  settle();
  EXPECT_EQ(row("0000000001")["TIPODOC"].toString(), "AAA");
  EXPECT_EQ(row("0000000001")["SECURITY"].toString(), "1");
}

}  // namespace
