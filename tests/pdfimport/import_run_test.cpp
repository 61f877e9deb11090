/*
 * Checks how an import run finds its source file, from the program's arguments or from a driver
 * INI, and what becomes of that file at the end. The tests call the free functions without a
 * dialog: findSourceFile gives a result, finishImport takes it with two flags and the INI path,
 * and the disk and the INI are then read back. Smaller tests cover the splitting of the arguments,
 * the user codes that are kept and the folders read from an INI.
 */
#include "pdfimport/import_run.h"

#include "pdfimport_fixture.h"
#include "services/ini_access.h"

#include <gtest/gtest.h>

namespace {

using pdfimport::PROCESSCOMMANDLINE;

TEST(CommandLine, SplitsAtTheLastMarkerAndKeepsThePathAsGiven) {
  struct Case {
    QStringList arguments;
    const char* path;
    const char* user;
  };
  // Only the last "$1" splits: in "-/in/a$1b.pdf $1XY" the first stays in the path and the user is
  // XY. A dash is dropped only at the very front, so "/in/-x.pdf" stays whole.
  const Case cases[] = {
      {{"-/in/b.pdf", "$1abc"}, "/in/b.pdf", "ABC"},
      {{"-/in/b.pdf"}, "/in/b.pdf", ""},
      {{"-/scan-2006/b.pdf", "$1ABC"}, "/scan-2006/b.pdf", "ABC"},
      {{"-$1ABC"}, "", "ABC"},
      {{"-/in/Fattura Marzo.Pdf", "$1", "abc "}, "/in/Fattura Marzo.Pdf", "ABC"},
      {{"-/in/a$1b.pdf", "$1XY"}, "/in/a$1b.pdf", "XY"},
      {{"/in/-x.pdf"}, "/in/-x.pdf", ""},
  };
  for (const Case& c : cases) {
    const auto line = PROCESSCOMMANDLINE(c.arguments);
    EXPECT_EQ(line.path, QString::fromUtf8(c.path)) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(line.user, QString::fromUtf8(c.user)) << c.arguments.join(' ').toStdString();
  }
}

class ImportRunTest : public pdfimporttest::PdfImportTest {
 protected:
  QString driverIni() {
    const QString ini = folder() + "pdf995.ini";
    return ini;
  }
};

TEST_F(ImportRunTest, WithoutAPathTheDriverIniNamesTheFile) {
  const QString ini = driverIni();
  WRITETOINI("Parameters", "PDF File", "/tmp/stampa.pdf", ini);
  // A user without a path still counts as no file, so both argument lists fall back to the INI.
  for (const QStringList& arguments : {QStringList(), QStringList{"-$1ABC"}}) {
    auto found = pdfimport::findSourceFile(arguments, ini);
    EXPECT_EQ(found.CPDFFILE, "/tmp/stampa.pdf");
    EXPECT_FALSE(found.LCMDLINEFILE);
  }
  // "PDF File" is still in the INI here, so this shows that "Launch" goes before it.
  WRITETOINI("Parameters", "Launch", "/tmp/lancio.pdf", ini);
  auto found = pdfimport::findSourceFile({}, ini);
  EXPECT_EQ(found.CPDFFILE, "/tmp/lancio.pdf");
  EXPECT_EQ(pdfimport::pageExtension(found), ".pdf");

  // The end marks the driver's file done and erases it.
  const QString printed = source("stampa.pdf", "%PDF-1.4");
  found.CPDFFILE = printed;
  pdfimport::finishImport(found, false, false, ini);
  EXPECT_EQ(SETFROMINI("Parameters", "Output File", ini), "1");
  EXPECT_FALSE(QFile::exists(printed));

  // No driver INI set: no file, nothing written.
  EXPECT_TRUE(pdfimport::findSourceFile({}, QString()).CPDFFILE.isEmpty());
}

TEST_F(ImportRunTest, ACommandLineFileIsTheOneErasedAndTheIniIsLeftAlone) {
  const QString ini = driverIni();
  const QString file = source("Scan-2006 $1 è.pdf", "%PDF-1.4");
  const auto found = pdfimport::findSourceFile({"-" + file, "$1abc"}, ini);
  EXPECT_EQ(found.CPDFFILE, file);
  EXPECT_TRUE(found.LCMDLINEFILE);
  EXPECT_EQ(found.CUTENTE, "ABC");
  EXPECT_EQ(pdfimport::pageExtension(found), ".PDF");
  const QString other = source("keep.pdf", "x");
  pdfimport::finishImport(found, false, false, ini);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(QFile::exists(other));
  // driverIni() only composes the name, so a missing INI shows that finishImport wrote none.
  EXPECT_FALSE(QFile::exists(ini));
}

TEST_F(ImportRunTest, ARelativePathOrAFailedFilingErasesNothing) {
  const QString file = source("b.pdf", "%PDF-1.4");
  const QString current = QDir::currentPath();
  // From this folder "b.pdf" does resolve to the file, so sourceExists refuses it for being
  // relative, not for being absent.
  ASSERT_TRUE(QDir::setCurrent(folder() + "in"));
  const auto relative = pdfimport::findSourceFile({"-b.pdf", "$1ABC"}, QString());
  EXPECT_FALSE(pdfimport::sourceExists(relative.CPDFFILE));
  pdfimport::finishImport(relative, false, false, QString());
  QDir::setCurrent(current);
  EXPECT_TRUE(QFile::exists(file));

  const auto given = pdfimport::findSourceFile({"-" + file}, QString());
  // With the flags false and true the file stays; with true and true it goes, so the first flag
  // outweighs the second.
  pdfimport::finishImport(given, false, true, QString());
  EXPECT_TRUE(QFile::exists(file));
  pdfimport::finishImport(given, true, true, QString());
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ImportRunTest, OnlyKnownUsersOrTheAdministratorAreKept) {
  struct Case {
    const char* given;
    const char* kept;
  };
  // A code of the wrong length is not cut to fit: ABCD does not come back as ABC.
  for (const Case& c : {Case{"ABC", "ABC"}, Case{"abc", "ABC"}, Case{"SUP", "SUP"}, Case{"XYZ", ""},
                        Case{"ABCD", ""}, Case{"AB", ""}, Case{"", ""}}) {
    EXPECT_EQ(pdfimport::checkedUser(c.given), QString::fromUtf8(c.kept)) << c.given;
  }
}

TEST_F(ImportRunTest, TheImageFolderIsFoundInAnyLetterCase) {
  // Only one spelling may exist at a time, or the lookup would have two folders to choose from.
  ASSERT_TRUE(QDir(folder() + "imm").removeRecursively());
  EXPECT_EQ(pdfimport::imageFolderOf(folder()), folder() + "imm/");
  ASSERT_TRUE(QDir(folder()).mkdir("IMM"));
  EXPECT_EQ(pdfimport::imageFolderOf(folder()), folder() + "IMM/");

  const QString ini = folder() + "ORLIX.INI";
  WRITETOINI("DBFPath", "DBFDirectory", folder(), ini);
  WRITETOINI("Varie", "PDFini", "/etc/pdf995.ini", ini);
  const auto folders = pdfimport::readFolders(ini);
  EXPECT_EQ(folders.dataFolder, folder());
  EXPECT_EQ(folders.imageFolder, folder() + "IMM/");
  EXPECT_EQ(folders.driverIni, "/etc/pdf995.ini");
}

}  // namespace
