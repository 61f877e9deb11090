// The layers of docs/architecture.md, checked against the sources: every
// folder of src that holds sources stands in the folder map, no folder sits
// inside one above it in the map, and every #include runs from a folder to one
// of a lower level.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

namespace {

const QString kRoot = QStringLiteral(ORLIX_SOURCE_DIR);

struct FolderMap {
  QHash<QString, int> levels;  // folder relative to the root, such as "src/data"
  QStringList problems;        // rows out of order, folders twice
};

// The folder map's rows: | level | `src/folder` | ... |, top to bottom.
FolderMap readFolderMap(const QString& text) {
  static const QRegularExpression row(QStringLiteral(R"(^\|\s*(\d+)\s*\|\s*`(src/[^`]+)`\s*\|)"),
                                      QRegularExpression::MultilineOption);
  FolderMap map;
  int last = 0;
  for (auto it = row.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    const int level = match.captured(1).toInt();
    const QString folder = match.captured(2);
    if (level < last) map.problems << folder + QStringLiteral(" stands below a row of a lower level");
    if (map.levels.contains(folder)) map.problems << folder + QStringLiteral(" stands twice");
    last = level;
    map.levels.insert(folder, level);
  }
  return map;
}

bool isSource(const QString& path) {
  return path.endsWith(QLatin1String(".h")) || path.endsWith(QLatin1String(".cpp"));
}

// Every source file of src, relative to the root.
QStringList sourceFiles(const QString& root) {
  QStringList files;
  QDirIterator it(root + QStringLiteral("/src"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (isSource(path)) files << QDir(root).relativeFilePath(path);
  }
  files.sort();
  return files;
}

QString folderOf(const QString& file) {
  return QFileInfo(file).path();
}

// The tree's own headers a file includes, as paths relative to the root;
// system and library headers (found in neither place) are left out.
QStringList projectIncludes(const QString& root, const QString& file) {
  static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*["<]([^">]+)[">])"),
                                          QRegularExpression::MultilineOption);
  QFile source(root + QLatin1Char('/') + file);
  if (!source.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(source.readAll());
  QStringList found;
  for (auto it = include.globalMatch(text); it.hasNext();) {
    const QString name = it.next().captured(1);
    for (const QString& candidate : {QDir::cleanPath(folderOf(file) + QLatin1Char('/') + name),
                                     QDir::cleanPath(QStringLiteral("src/") + name)}) {
      if (QFileInfo::exists(root + QLatin1Char('/') + candidate)) {
        found << candidate;
        break;
      }
    }
  }
  return found;
}

// What breaks the layers: folders missing from the map or mapped without
// sources, a folder inside one above it in the map, includes sideways or upwards.
QStringList layerFaults(const QString& root, const FolderMap& map) {
  QStringList faults = map.problems;
  QSet<QString> folders;
  const QStringList files = sourceFiles(root);
  for (const QString& file : files) folders.insert(folderOf(file));
  for (const QString& folder : folders)
    if (!map.levels.contains(folder)) faults << folder + QStringLiteral(" is missing from the folder map");
  for (auto it = map.levels.cbegin(); it != map.levels.cend(); ++it)
    if (!folders.contains(it.key()))
      faults << it.key() + QStringLiteral(" is in the folder map but holds no sources");
  for (auto inner = map.levels.cbegin(); inner != map.levels.cend(); ++inner)
    for (auto outer = map.levels.cbegin(); outer != map.levels.cend(); ++outer)
      if (inner.key().startsWith(outer.key() + QLatin1Char('/')) && outer.value() < inner.value())
        faults << QStringLiteral("%1 sits inside %2: level %3 in level %4")
                      .arg(inner.key(), outer.key())
                      .arg(inner.value())
                      .arg(outer.value());
  for (const QString& file : files) {
    const QString from = folderOf(file);
    if (!map.levels.contains(from)) continue;
    for (const QString& included : projectIncludes(root, file)) {
      const QString to = folderOf(included);
      if (to == from || !map.levels.contains(to)) continue;
      if (map.levels.value(to) <= map.levels.value(from))
        faults << QStringLiteral("%1 includes %2: level %3 on level %4")
                      .arg(file, included)
                      .arg(map.levels.value(from))
                      .arg(map.levels.value(to));
    }
  }
  faults.sort();
  return faults;
}

QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(Layers, EveryIncludeRunsDownTheFolderMap) {
  const QString doc = readText(kRoot + QStringLiteral("/docs/architecture.md"));
  const FolderMap map = readFolderMap(doc);
  ASSERT_FALSE(map.levels.isEmpty()) << "no folder map in docs/architecture.md";
  const QStringList faults = layerFaults(kRoot, map);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// The check itself, on a small tree: it must see an upward include, a
// sideways one, a folder the map lacks, a row out of order and a folder
// inside one above it in the map.
TEST(Layers, TheCheckSeesEachKindOfFault) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto write = [&](const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(dir.path() + QLatin1Char('/') + path).path());
    QFile file(dir.path() + QLatin1Char('/') + path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  };
  write(QStringLiteral("src/top/a.h"), "#include \"low/b.h\"\n#include <QString>\n#include \"top/a2.h\"\n");
  write(QStringLiteral("src/top/a2.h"), "");
  write(QStringLiteral("src/low/b.h"), "#include \"peer/c.h\"\n");
  write(QStringLiteral("src/peer/c.h"), "#include \"top/a.h\"\n");
  write(QStringLiteral("src/stray/d.cpp"), "");
  write(QStringLiteral("src/top/inner/e.h"), "");

  const FolderMap map =
      readFolderMap(QStringLiteral("| level | folder |\n|---|---|\n"
                                   "| 1 | `src/top` | top |\n"
                                   "| 2 | `src/top/inner` | inside a higher level |\n"
                                   "| 3 | `src/low` | low |\n"
                                   "| 3 | `src/peer` | peer |\n"
                                   "| 2 | `src/late` | out of order |\n"));
  const QStringList faults = layerFaults(dir.path(), map);
  EXPECT_EQ(faults, (QStringList{
                        QStringLiteral("src/late is in the folder map but holds no sources"),
                        QStringLiteral("src/late stands below a row of a lower level"),
                        QStringLiteral("src/low/b.h includes src/peer/c.h: level 3 on level 3"),
                        QStringLiteral("src/peer/c.h includes src/top/a.h: level 3 on level 1"),
                        QStringLiteral("src/stray is missing from the folder map"),
                        QStringLiteral("src/top/inner sits inside src/top: level 2 in level 1"),
                    }))
      << faults.join(QLatin1Char('\n')).toStdString();
}

// A source's unit: its header and its .cpp as one, named by the path
// without the extension.
QString unitOf(const QString& file) {
  return file.left(file.lastIndexOf(QLatin1Char('.')));
}

// The units that `unit`'s files include, directly or through others.
QSet<QString> unitsReached(const QString& root, const QString& unit) {
  QSet<QString> reached;
  QStringList todo{unit};
  while (!todo.isEmpty()) {
    const QString from = todo.takeLast();
    for (const char* extension : {".h", ".cpp"})
      for (const QString& included : projectIncludes(root, from + QLatin1String(extension))) {
        const QString to = unitOf(included);
        if (to != from && !reached.contains(to)) {
          reached.insert(to);
          todo << to;
        }
      }
  }
  return reached;
}

// The options dialog is opened by the main window, which the logon's first
// run reaches in turn: the dialog includes neither of them back, so no
// circle of the shell runs through it.
TEST(Layers, TheOptionsDialogStandsInNoIncludeCircle) {
  const QString setup = QStringLiteral("src/shell/setup_window");
  EXPECT_FALSE(unitsReached(kRoot, setup).contains(setup));
}

}  // namespace
