#include "archive/document_fields.h"

#include "ui/controls/picture_sle.h"
#include "ui/controls/sle_button.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using archive::DocumentValues;
using archive::EditFilling;
using archive::FieldReading;

// Every catalogue field's control, each field with a value of its own, so
// that a field mapped onto another's control shows.
class DocumentFieldsTest : public ::testing::Test {
 protected:
  DocumentFieldsTest() {
    SECURITY->addItems({" ", "1", "2"});
    const QStringList codes[3] = {{"", "AAA", "BBB"}, {"", "FOR"}, {"", "EST"}};
    for (int level = 0; level < 3; ++level) {
      levels[level] = new QComboBox(&window);
      levels[level]->setEditable(true);
      for (const QString& code : codes[level]) levels[level]->addItem(code.toLower(), code);
    }
  }

  archive::DocumentFieldControls all() const {
    return {OGGETTO, MYNOTA,   NUMERODOC, SOGGETTO, NSRIFERIM, WEBURL,
            DATADOC, SCADENZA, ESEGUITA,  SECURITY, levels};
  }
  void chooseCategory(const QString& tipodoc) {
    for (int level = 0; level < 3; ++level)
      levels[level]->setCurrentIndex(levels[level]->findData(tipodoc.mid(level * 3, 3).trimmed()));
  }

  QWidget window;
  QPlainTextEdit* OGGETTO = new QPlainTextEdit(&window);
  QPlainTextEdit* MYNOTA = new QPlainTextEdit(&window);
  PICTURESLE* NUMERODOC = new PICTURESLE(&window);
  PICTURESLE* SOGGETTO = new PICTURESLE(&window);
  PICTURESLE* NSRIFERIM = new PICTURESLE(&window);
  PICTURESLE* WEBURL = new PICTURESLE(&window);
  SLE_CAL* DATADOC = new SLE_CAL(&window, {});
  SLE_CAL* SCADENZA = new SLE_CAL(&window, {});
  QCheckBox* ESEGUITA = new QCheckBox(&window);
  QComboBox* SECURITY = new QComboBox(&window);
  std::array<QComboBox*, 3> levels{};
};

// The form fills its edits through their picture, the viewer's card sets
// their text: either way each field comes back from its own control, and a
// window that names fewer controls reads and fills only those.
TEST_F(DocumentFieldsTest, AFieldShownIsReadBackFromItsOwnControl) {
  const DocumentValues card{.OGGETTO = "Contratto",
                            .NUMERODOC = "N 17",
                            .SOGGETTO = "CLI001",
                            .NSRIFERIM = "Rif. 9",
                            .MYNOTA = "Da saldare",
                            .SECURITY = "2",
                            .WEBURL = "www.example.org",
                            .DATADOC = xbase::Date::fromYmd(2024, 3, 1),
                            .SCADENZA = xbase::Date::fromYmd(2025, 6, 30),
                            .ESEGUITA = true,
                            .TIPODOC = "AAAFOREST"};
  for (const EditFilling filling : {EditFilling::Text, EditFilling::TextValue}) {
    SCOPED_TRACE(static_cast<int>(filling));
    archive::showFields(all(), {}, filling);
    chooseCategory("");
    EXPECT_EQ(archive::readFields(all()), (DocumentValues{.SECURITY = " ", .TIPODOC = "         "}))
        << "a blank security level is the list's blank entry";
    archive::showFields(all(), card, filling);
    chooseCategory(card.TIPODOC);
    EXPECT_EQ(archive::readFields(all()), card);
  }

  archive::showFields({.OGGETTO = OGGETTO, .WEBURL = WEBURL}, {}, EditFilling::Text);
  EXPECT_EQ(NUMERODOC->text(), card.NUMERODOC);
  EXPECT_EQ(archive::readFields({.OGGETTO = OGGETTO, .NUMERODOC = NUMERODOC, .WEBURL = WEBURL}),
            (DocumentValues{.NUMERODOC = card.NUMERODOC}));
}

// OrlixDocPDF's dialog reads its edits' values, the category code of an
// entry only where its text was typed in full, and the security level
// trimmed; the form reads what the controls show.
TEST_F(DocumentFieldsTest, TheDialogsReadingDiffersFromTheFormsWhereItSays) {
  for (PICTURESLE* edit : {NUMERODOC, SOGGETTO, NSRIFERIM, WEBURL}) edit->setPICTURE("XXXXXXXXXXXX");
  const std::pair<PICTURESLE*, QString> stored[] = {
      {NUMERODOC, "N 17"}, {SOGGETTO, "CLI001"}, {NSRIFERIM, "Rif. 9"}, {WEBURL, "www.a.it"}};
  for (const auto& [edit, value] : stored) {
    edit->setVALUE_(xbase::Value(value));
    edit->setText(value.toUpper() + "!");  // shown, not typed: the value stays
  }
  SECURITY->setCurrentText(" ");
  chooseCategory("AAAFOREST");
  levels[2]->setEditText("Esteri e altro");

  const struct {
    FieldReading how;
    DocumentValues read;
  } cases[] = {
      {{},
       {.NUMERODOC = "N 17!",
        .SOGGETTO = "CLI001!",
        .NSRIFERIM = "RIF. 9!",
        .SECURITY = " ",
        .WEBURL = "WWW.A.IT!",
        .TIPODOC = "AAAFOREST"}},
      {{.edits = FieldReading::Edit::Value,
        .categories = FieldReading::Category::Chosen,
        .trimSecurity = true},
       {.NUMERODOC = "N 17",
        .SOGGETTO = "CLI001",
        .NSRIFERIM = "Rif. 9",
        .WEBURL = "www.a.it",
        .TIPODOC = "AAAFOR   "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read.NUMERODOC.toStdString());
    EXPECT_EQ(archive::readFields(all(), c.how), c.read);
  }
}

}  // namespace
