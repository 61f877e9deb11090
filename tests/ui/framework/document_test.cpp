/*
 * Tests how a document object splits its path, chooses its viewer and icon, and opens its file
 * through the desktop. The plain tests need nothing but a path. The others use a fixture that
 * replaces the static lookups and the opener with lambdas reading the fixture's own fields, so a
 * test steers the next answer by assigning a field and then checks the counters or the list of
 * opened files. The fixture clears these replacements after each test.
 */
#include "support/test_support.h"
#include "ui/framework/edit_window_document.h"
#include "ui/images/pictures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

namespace {

TEST(SplitPath, SplitsAsTheRuntimeDoes) {
  struct Case {
    const char* path;
    const char* drive;
    const char* folder;
    const char* name;
    const char* extension;
  };
  // The last dot starts the extension, so "a.b.pdf" gives "a.b" and ".pdf", and a dot in a folder
  // name does not count. Both kinds of slash end the folder, and a share path has no drive: its
  // server and share belong to the folder.
  const Case cases[] = {
      {"C:\\Archivio\\lettera.doc", "C:", "\\Archivio\\", "lettera", ".doc"},
      {"\\\\server\\share\\cartella\\a.b.pdf", "", "\\\\server\\share\\cartella\\", "a.b", ".pdf"},
      {"/srv/doc/a.pdf", "", "/srv/doc/", "a", ".pdf"},
      {"lettera", "", "", "lettera", ""},
      {"D:nota.txt", "D:", "", "nota", ".txt"},
      {"/srv/doc.d/senza", "", "/srv/doc.d/", "senza", ""},
      {"C:/misto\\percorso/x.TIF", "C:", "/misto\\percorso/", "x", ".TIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ui::SplitPath parts = ui::splitPath(QString::fromLatin1(c.path));
    EXPECT_EQ(parts.drive, c.drive);
    EXPECT_EQ(parts.folder, c.folder);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.extension, c.extension);
  }
  // No length limit.
  const QString deep = "/" + QString(300, 'a') + "/" + QString(300, 'b') + ".pdf";
  const DOCUMENT document(nullptr, deep, {});
  EXPECT_EQ(document.FILENAME(), QString(300, 'b') + ".pdf");
  EXPECT_EQ(document.FILEPATH().size(), 302);
}

TEST(Document, PathPartsOfTheObject) {
  const DOCUMENT windows(nullptr, "C:\\Archivio\\lettera.doc", {});
  EXPECT_EQ(windows.FILEPATH(), "C:\\Archivio\\");
  EXPECT_EQ(windows.FILENAME(), "lettera.doc");
  EXPECT_EQ(windows.FILEFULLPATH(), "C:\\Archivio\\lettera.doc");
  const DOCUMENT share(nullptr, "\\\\server\\share\\a.pdf", {});
  EXPECT_EQ(share.FILEPATH(), "\\\\server\\share\\");
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambdas read the fields at each call, so a change made in mid-test reaches documents
    // that already exist.
    DOCUMENT::setAssociationLookup([this](const QString& mime) {
      ++associationLookups;
      return association;
    });
    DOCUMENT::setIconLookup([this](const QString&) {
      ++iconLookups;
      return icon;
    });
    DOCUMENT::setOpener([this](const QUrl& url) {
      opened << url.toLocalFile();
      return openerAnswer;
    });
  }
  void TearDown() override {
    // The lambdas hold this fixture's address and the setters are static, so they must go before
    // the fixture does.
    DOCUMENT::setAssociationLookup({});
    DOCUMENT::setIconLookup({});
    DOCUMENT::setOpener({});
  }
  QString file(const QString& name, const QByteArray& contents = "contenuto\n") {
    const QString path = folder.filePath(name);
    // An ASSERT macro cannot be used in a function that returns a value, so a failed write is
    // reported and the test goes on.
    EXPECT_TRUE(testsupport::writeFile(path, contents));
    return path;
  }

  QTemporaryDir folder;
  QString association = QStringLiteral("org.example.Viewer.desktop");
  QIcon icon;
  bool openerAnswer = true;
  int associationLookups = 0;
  int iconLookups = 0;
  QStringList opened;
};

TEST_F(DocumentTest, ViewerTableRowsMatchExactlyAndTheFirstWins) {
  // The row with an empty extension serves files without one; a.doc, which has no row, falls back
  // to the association.
  const ui::ViewerTable table{{"pdf", "/opt/primo"}, {"pdf", "/opt/secondo"}, {"", "/opt/senza"}};
  struct Case {
    const char* name;
    const char* viewer;
    bool overwritten;
  };
  const Case cases[] = {
      {"a.pdf", "/opt/primo", true},
      {"a.PDF", "org.example.Viewer.desktop", false},
      {"senza", "/opt/senza", true},
      {"a.doc", "org.example.Viewer.desktop", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DOCUMENT document(nullptr, folder.filePath(c.name), table);
    EXPECT_EQ(document.VIEWER(), c.viewer);
    EXPECT_EQ(document.VIEWEROVERWRITTEN(), c.overwritten);
  }
  // An empty table: always the association.
  DOCUMENT plain(nullptr, folder.filePath("a.pdf"), {});
  EXPECT_EQ(plain.VIEWER(), association);
}

TEST_F(DocumentTest, AnUnknownViewerIsAskedForAgainTheIconOnlyOnce) {
  association.clear();
  DOCUMENT document(nullptr, file("a.xyz"), {});
  EXPECT_TRUE(document.VIEWER().isEmpty());
  EXPECT_TRUE(document.VIEWER().isEmpty());
  // An empty answer is not kept, so both calls asked. Once a name is found it is kept: the third
  // call raises the count to 3 and the fourth leaves it there.
  EXPECT_EQ(associationLookups, 2);
  association = "trovato.desktop";
  EXPECT_EQ(document.VIEWER(), "trovato.desktop");
  EXPECT_EQ(document.VIEWER(), "trovato.desktop");
  EXPECT_EQ(associationLookups, 3);

  // No icon for the type: the placeholder, looked up once.
  const QIcon first = document.ICON();
  const QIcon second = document.ICON();
  EXPECT_EQ(iconLookups, 1);
  EXPECT_EQ(first.pixmap(32, 32).toImage(), NULL_ICO().pixmap(32, 32).toImage());
  EXPECT_EQ(first.cacheKey(), second.cacheKey());
  QPixmap red(16, 16);
  red.fill(Qt::red);
  icon = QIcon(red);
  DOCUMENT typed(nullptr, file("b.xyz"), {});
  EXPECT_EQ(typed.ICON().pixmap(16, 16).toImage().pixel(1, 1), qRgb(255, 0, 0));
}

TEST_F(DocumentTest, OpenAndItsReasons) {
  const QString letter = file("lettera.pdf", "%PDF-1.4\n");
  DOCUMENT document(nullptr, letter, {{"pdf", "/opt/lettore"}});
  // Before the first OPEN the reason is already this text; it becomes empty once an open succeeds.
  EXPECT_EQ(document.ERRORSTRING(), "The operating system is out of memory or resources");
  EXPECT_FALSE(document.OPENEDOK());
  EXPECT_TRUE(document.OPEN());
  EXPECT_TRUE(document.OPENEDOK());
  EXPECT_EQ(document.ERRORSTRING(), "");
  // The desktop opens it, not the table's program.
  EXPECT_EQ(opened, QStringList{letter});
  document.ENDPROCESS();
  EXPECT_FALSE(document.OPENEDOK());

  openerAnswer = false;
  EXPECT_FALSE(document.OPEN());
  EXPECT_EQ(document.ERRORSTRING(), "The filename association is incomplete or invalid");
  openerAnswer = true;
  // Even though the table names a program for pdf, OPEN fails without an association, and it
  // notices the change on a document opened before.
  association.clear();
  EXPECT_FALSE(document.OPEN());
  EXPECT_EQ(document.ERRORSTRING(), "There is no application associated with the given filename extension");
  association = "x.desktop";

  struct Case {
    QString path;
    const char* reason;
  };
  const QString unreadable = file("segreto.pdf", "%PDF-1.4\n");
  // Leaves the owner write access only, so that reading is refused; root can read the file all the
  // same, and the loop then skips the case.
  QFile::setPermissions(unreadable, QFile::WriteOwner);
  // The reasons tell a missing file from a missing folder, and a file that would run as a program
  // gets the same refusal as an unreadable one.
  const Case cases[] = {
      {folder.filePath("manca.pdf"), "The specified file was not found"},
      {folder.filePath("nessuna/cartella/a.pdf"), "The specified path was not found"},
      {unreadable, "The operating system denied access to the specified file"},
      {file("avvia.sh", "#!/bin/sh\necho ciao\n"),
       "The operating system denied access to the specified file"},
      {file("avvia.desktop", "[Desktop Entry]\nType=Application\nExec=true\n"),
       "The operating system denied access to the specified file"},
  };
  opened.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    if (c.path == unreadable && QFileInfo(unreadable).isReadable()) continue;  // run as root
    DOCUMENT failing(nullptr, c.path, {});
    EXPECT_FALSE(failing.OPEN());
    EXPECT_FALSE(failing.OPENEDOK());
    EXPECT_EQ(failing.ERRORSTRING(), c.reason);
  }
  // Each failure is found before the opener is called, as the list emptied above stays empty.
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(DocumentTest, ProgramsScriptsAndDesktopEntriesRunSoTheyAreRefused) {
  EXPECT_TRUE(DOCUMENT::runsAsProgram(file("avvia.sh", "#!/bin/sh\n")));
  EXPECT_TRUE(DOCUMENT::runsAsProgram(file("lancia.desktop", "[Desktop Entry]\n")));
  EXPECT_TRUE(DOCUMENT::runsAsProgram(file("setup.exe", "MZ\x90")));
  EXPECT_FALSE(DOCUMENT::runsAsProgram(file("lettera.pdf", "%PDF-1.4\n")));
  EXPECT_FALSE(DOCUMENT::runsAsProgram(file("nota.txt", "testo\n")));
  // A document on a share that marks every file executable still opens.
  const QString marked = file("fattura.pdf", "%PDF-1.4\n");
  QFile::setPermissions(marked, QFile::permissions(marked) | QFile::ExeOwner);
  DOCUMENT document(nullptr, marked, {});
  EXPECT_TRUE(document.OPEN());
}

}  // namespace
