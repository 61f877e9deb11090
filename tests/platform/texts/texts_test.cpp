/*
 * Checks the program's numbered Italian texts and the language file that can replace them. A
 * translation source is written to a temporary folder, compiled by lrelease into ENGDLL.qm and
 * loaded through a LanguageFile, after which texts::text gives the translated wording. Loading
 * changes what the whole process reads, Qt's own dialog texts included, so the tests also check
 * that the earlier wording returns on unload and when the object is destroyed.
 */
#include "platform/texts/texts.h"
#include "platform/texts/text_table.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

TEST(TextTable, NumbersSortedUniqueAndInRange) {
  // Starting at 1000 with a strict comparison checks order, uniqueness and the lowest number,
  // 1001, in one pass: a second 1024 fails just as 1023 after it would.
  int previous = 1000;
  for (const texts::TextEntry& entry : texts::textTable()) {
    EXPECT_GT(entry.id, previous) << "table not sorted at " << entry.id;
    // The original table's numbers, then the program's own from 2001.
    EXPECT_TRUE(entry.id <= 1426 || (entry.id >= 2001 && entry.id <= 2999)) << entry.id;
    EXPECT_FALSE(QString::fromUtf8(entry.italian).isEmpty()) << entry.id;
    previous = entry.id;
  }
  // Variants need only a main text under their number; their order and repeats are not checked
  // here.
  for (const texts::TextEntry& entry : texts::textVariants())
    EXPECT_FALSE(texts::italianDefault(entry.id).isEmpty()) << "variant without main text " << entry.id;
}

TEST(TextTable, ItalianDefaults) {
  EXPECT_EQ(texts::italianDefault(1024), QStringLiteral("Attenzione"));
  EXPECT_EQ(texts::italianDefault(1025),
            QStringLiteral("Attenzione il file di configurazione colori non è stato creato"));
  // The two spaces before "criptate" belong to the text; the comparison is exact.
  EXPECT_EQ(texts::italianDefault(1109), QStringLiteral("Cartella delle Immagini  criptate:"));
  EXPECT_EQ(texts::italianDefault(1001), QStringLiteral("Archiviazione e Ricerca"));
  EXPECT_EQ(texts::italianDefault(1425), QStringLiteral("Mostra all avvio"));
  // A number without a text gives an empty string, even inside the table's range.
  EXPECT_TRUE(texts::italianDefault(1002).isEmpty());
}

class LanguageFileTest : public ::testing::Test {
 protected:
  // Builds ENGDLL.qm in the folder from a .ts with the given translations.
  void makeLanguageFile(const QMap<int, QString>& translations) {
    const QString source = folder.filePath(QStringLiteral("engdll.ts"));
    // ASSERT_TRUE leaves only this helper, so after a failure here the calling test still runs on
    // to its load.
    ASSERT_TRUE(
        testsupport::writeFile(source, texts::translationSource(QStringLiteral("en_GB"), translations)));
    const auto result = testsupport::runCommand(QStringLiteral(ORLIX_LRELEASE),
                                                {QStringLiteral("-silent"), source, QStringLiteral("-qm"),
                                                 folder.filePath(QStringLiteral("ENGDLL.qm"))});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  }
  // Each test gets its own fixture and folder, so no test finds another's ENGDLL.qm.
  QTemporaryDir folder;
};

TEST_F(LanguageFileTest, WithoutTheFileItalianDefaultsStand) {
  texts::LanguageFile language;
  EXPECT_FALSE(language.load(folder.path()));
  EXPECT_FALSE(language.isLoaded());
  EXPECT_EQ(texts::text(1024), QStringLiteral("Attenzione"));
  // With nothing loaded, the wording passed in comes back unchanged.
  EXPECT_EQ(texts::text(1020, QStringLiteral("Archiviazione Ottica Documenti")),
            QStringLiteral("Archiviazione Ottica Documenti"));
}

TEST_F(LanguageFileTest, FileReplacesTheTextsItTranslates) {
  makeLanguageFile({{1024, QStringLiteral("Warning")}, {1054, QStringLiteral("Login failed!")}});
  {
    texts::LanguageFile language;
    ASSERT_TRUE(language.load(folder.path()));
    EXPECT_EQ(texts::text(1024), QStringLiteral("Warning"));
    EXPECT_EQ(texts::text(1054), QStringLiteral("Login failed!"));
    EXPECT_EQ(texts::text(1058), QStringLiteral("Oggetto non presente"));  // not translated
    language.unload();
    EXPECT_EQ(texts::text(1024), QStringLiteral("Attenzione"));
    // Loaded again so that the object is destroyed while its texts are active; otherwise the check
    // after the block would only repeat the unload.
    ASSERT_TRUE(language.load(folder.path()));
  }
  EXPECT_EQ(texts::text(1054), QStringLiteral("Login fallito!"));  // gone with its object
}

// Qt's own dialog texts, as a message box's button and the file dialog ask
// for them.
QString platformCancel() {
  // translate() returns the source text when no installed translator knows it, so "Cancel" means
  // that no Italian translation is active.
  return QCoreApplication::translate("QPlatformTheme", "Cancel");
}
QString platformFileName() {
  return QCoreApplication::translate("QFileDialog", "File &name:");
}

TEST_F(LanguageFileTest, QtDialogsSpeakTheProgramsLanguage) {
  ASSERT_TRUE(QFileInfo::exists(QDir(texts::platformTranslationsFolder())
                                    .filePath(QString::fromLatin1(texts::kPlatformTranslation) + ".qm")))
      << "Qt's Italian translation missing: scripts/install-deps installs qt6-translations-l10n";
  EXPECT_EQ(platformCancel(), QStringLiteral("Cancel"));
  {
    texts::LanguageFile language;
    // load() returns false and still puts Qt's Italian texts in place.
    EXPECT_FALSE(language.load(folder.path()));  // no ENGDLL.qm: the Italian program
    EXPECT_TRUE(language.platformTextsItalian());
    EXPECT_EQ(platformCancel(), QStringLiteral("Annulla"));
    EXPECT_NE(platformFileName(), QStringLiteral("File &name:"));

    makeLanguageFile({{1024, QStringLiteral("Warning")}});
    ASSERT_TRUE(language.load(folder.path()));  // the English program
    EXPECT_FALSE(language.platformTextsItalian());
    EXPECT_EQ(platformCancel(), QStringLiteral("Cancel"));
    EXPECT_EQ(texts::text(1024), QStringLiteral("Warning"));

    // Unloading returns to the Italian program, not to untranslated Qt; only the object's end does
    // that.
    language.unload();
    EXPECT_EQ(platformCancel(), QStringLiteral("Annulla"));
  }
  EXPECT_EQ(platformCancel(), QStringLiteral("Cancel"));  // gone with its object
}

TEST_F(LanguageFileTest, SourceListsEveryTextForLinguist) {
  const QString ts = QString::fromUtf8(texts::translationSource(QStringLiteral("en_GB")));
  EXPECT_TRUE(ts.contains(QStringLiteral("<source>Attenzione</source>")));
  EXPECT_TRUE(ts.contains(QStringLiteral("<comment>1024</comment>")));
  EXPECT_TRUE(ts.contains(QStringLiteral("<source>Archiviazione Ottica Documenti</source>")));
  // One message per entry: equal wordings under different numbers must not be merged.
  EXPECT_EQ(ts.count(QStringLiteral("<message>")),
            qsizetype(texts::textTable().size() + texts::textVariants().size()));
}

}  // namespace
