// A numbered text has one wording in the whole program: the table's. A window
// that writes the Italian wording itself shows a text no language file can
// reach, and a changed wording would have to be changed twice. This reads
// every source file and fails on a string literal equal to a table wording.

#include "platform/texts/text_table.h"

#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

namespace {

const QString kSourceRoot = QStringLiteral(ORLIX_SOURCE_DIR "/src/");

// Files whose literals equal a table wording without being that text, each
// with its reason.
const QSet<QString> kKeptFiles = {
    // The table itself.
    QStringLiteral("platform/texts/text_table.cpp"),
    // Field captions that have no language number and the classes' names,
    // part of the tables' declared layout.
    QStringLiteral("data/tabledescriptions.cpp"),
    // Data files' base names ("Utenti", "Posta", "Soggetti").
    QStringLiteral("data/data_file_upgrade.cpp"),
    QStringLiteral("pages/disc_image.cpp"),
    // The index rebuild's list of bags, fixed texts of their own.
    QStringLiteral("data/index_rebuild.cpp"),
};

// The string literals of C++ source, comments and character literals left out.
QStringList stringLiterals(const QString& source) {
  QStringList found;
  const qsizetype size = source.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = source[i];
    if (c == u'/' && i + 1 < size && source[i + 1] == u'/') {
      i = source.indexOf(u'\n', i);
      if (i < 0) break;
    } else if (c == u'/' && i + 1 < size && source[i + 1] == u'*') {
      i = source.indexOf(QStringLiteral("*/"), i + 2);
      if (i < 0) break;
      ++i;
    } else if (c == u'\'') {
      for (++i; i < size && source[i] != u'\''; ++i)
        if (source[i] == u'\\') ++i;
    } else if (c == u'"') {
      QString literal;
      for (++i; i < size && source[i] != u'"'; ++i) {
        if (source[i] == u'\\' && i + 1 < size) ++i;
        literal += source[i];
      }
      found << literal;
    }
  }
  return found;
}

TEST(OneWording, NoSourceRepeatsATableWording) {
  QSet<QString> wordings;
  for (const texts::TextEntry& entry : texts::textTable()) {
    const QString wording = QString::fromUtf8(entry.italian);
    if (wording.size() > 1) wordings.insert(wording);
  }
  ASSERT_GT(wordings.size(), 300);

  int filesRead = 0;
  QStringList copies;
  QDirIterator files(kSourceRoot, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    const QString relative = path.mid(kSourceRoot.size());
    if (kKeptFiles.contains(relative)) continue;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    ++filesRead;
    for (const QString& literal : stringLiterals(QString::fromUtf8(file.readAll())))
      if (wordings.contains(literal)) copies << relative + QStringLiteral(": \"") + literal + u'"';
  }
  EXPECT_GT(filesRead, 300);
  EXPECT_TRUE(copies.isEmpty()) << "texts written out instead of asked from the table by number:\n"
                                << copies.join(u'\n').toStdString();
}

TEST(OneWording, TheReaderSkipsCommentsAndCharacters) {
  const QStringList literals = stringLiterals(
      QStringLiteral("// \"Stampa\" in a comment\n"
                     "/* \"Uscita\" */ const char q = '\"'; auto s = \"Inserimento\"; auto e = \"a\\\"b\";"));
  EXPECT_EQ(literals, (QStringList{QStringLiteral("Inserimento"), QStringLiteral("a\"b")}));
}

}  // namespace
