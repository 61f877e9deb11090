/*
 * Carries the steps around one PDF import. prepareImport comes first: it reads the folders, sets
 * the default data folder and opens a lookup that finishImport closes at the end. In between,
 * findSourceFile takes the file from the command line or, failing that, from the driver's ini, and
 * records which, because the page extension and the final clean-up depend on it.
 */
#include "pdfimport/import_run.h"

#include "data/category_lists.h"
#include "data/dbutenti.h"
#include "pages/page_store.h"
#include "platform/texts/texts.h"
#include "platform/xbase/settings.h"
#include "services/ini_access.h"
#include "services/lookups.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "services/utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pdfimport {

namespace {

constexpr char kAdministrator[] = "SUP";
const QString kParameters = QStringLiteral("Parameters");

}  // namespace

CommandLine PROCESSCOMMANDLINE(const QStringList& arguments) {
  // Rejoins a path that was split at its spaces: "-C:/in/my file.pdf $1ab" gives the path
  // "C:/in/my file.pdf" and the user "AB".
  QString text = arguments.join(QLatin1Char(' '));
  if (text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
  CommandLine line;
  // The last marker counts, so an earlier "$1" stays part of the path.
  const qsizetype marker = text.lastIndexOf(QStringLiteral("$1"));
  if (marker < 0) {
    line.path = text;
    return line;
  }
  line.user = text.mid(marker + 2).trimmed().toUpper();
  qsizetype pathEnd = marker;
  // Drops just the one separating space; any others belong to the path.
  if (pathEnd > 0 && text.at(pathEnd - 1) == QLatin1Char(' ')) --pathEnd;
  line.path = text.left(pathEnd);
  return line;
}

QString checkedUser(const QString& code) {
  const QString user = code.trimmed().toUpper();
  // An empty result means no usable user, whether the code is empty, too long or not found.
  if (user.isEmpty() || user.size() > 3) return QString();
  // Accepted without a lookup, so it works even if the user table cannot be opened.
  if (user == QLatin1String(kAdministrator)) return user;
  auto users = data::TableClass::make<data::DBUTENTI>({.readOnly = true});
  // The code is padded to three characters for the search, so "AB" is sought as "AB ".
  const bool found = users->USED() && users->seek(xbase::Value(data::fixedWidth(user, 3))).valueOr(false);
  (void)users->close();
  return found ? user : QString();
}

SourceFile findSourceFile(const QStringList& arguments, const QString& driverIni) {
  SourceFile source;
  if (!arguments.isEmpty()) {
    const CommandLine line = PROCESSCOMMANDLINE(arguments);
    // Kept even if no path was given: "$1AB" alone sets the user, and the file then comes from the
    // ini.
    source.CUTENTE = checkedUser(line.user);
    if (!line.path.trimmed().isEmpty()) {
      source.CPDFFILE = line.path;
      source.LCMDLINEFILE = true;
      return source;
    }
  }
  if (driverIni.isEmpty()) return source;
  source.CPDFFILE = pathFromIni(kParameters, QStringLiteral("Launch"), driverIni);
  // "Launch" wins; "PDF File" is read only when it is empty.
  if (source.CPDFFILE.isEmpty())
    source.CPDFFILE = pathFromIni(kParameters, QStringLiteral("PDF File"), driverIni);
  return source;
}

bool sourceExists(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // A relative path is refused, as its meaning would change with the current folder.
  return info.isAbsolute() && info.isFile();
}

QString pageExtension(const SourceFile& source) {
  const QString extension = pages::fileExtension(QFileInfo(source.CPDFFILE).fileName());
  // From the command line ".pdf" becomes ".PDF"; from the ini the case is kept.
  return source.LCMDLINEFILE ? extension.toUpper() : extension;
}

QString imageFolderOf(const QString& dataFolder) {
  const QDir folder(dataFolder);
  // An existing folder is used as spelled on disk, such as "IMM", which matters where file names
  // are case-sensitive. The data folder must already end with a separator, because the name is
  // appended directly.
  for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (name.compare(QLatin1String("imm"), Qt::CaseInsensitive) == 0)
      return dataFolder + name + QLatin1Char('/');
  }
  return dataFolder + QStringLiteral("imm/");
}

ImportFolders readFolders(const QString& orlixIni) {
  ImportFolders folders;
  QString data = orlixini::read(orlixini::DBFDirectory, orlixIni).trimmed();
  // An empty setting means the current folder, made absolute so that the
  // tables and the image folder are found in the same place.
  if (data.isEmpty()) data = QDir::currentPath();
  folders.dataFolder = PATHAGGIUSTA(QDir(data).absolutePath());
  folders.imageFolder = imageFolderOf(folders.dataFolder);
  folders.driverIni = orlixini::read(orlixini::PDFini, orlixIni);
  return folders;
}

ImportFolders prepareImport(const QString& programFolder) {
  ProgramState& state = programState();
  const QString iniFile = orlixini::path(programFolder);
  ImportFolders folders = readFolders(iniFile);
  QDir().mkpath(folders.dataFolder);
  state.setCDBFDIRECTORY(folders.dataFolder);
  state.setCTIFDIRECTORY(folders.imageFolder);
  state.setCWORKDIR(PATHAGGIUSTA(programFolder));
  xbase::settings().defaultFolder = folders.dataFolder;
  setRuntimeConventions(state, iniFile);
  state.HLANGUAGEDLL().load(programFolder);
  state.setCAPPTITLE(QStringLiteral("OrlixDoc"));
  // Read after the language has been loaded above.
  state.setCAPPDESCRIPTION(texts::text(1107));
  (void)OPENSOGGETTILK();
  return folders;
}

void finishImport(const SourceFile& source, bool filed, bool failedTry, const QString& driverIni) {
  // A file whose filing stopped stays where it is, so nothing is lost.
  if ((filed || !failedTry) && sourceExists(source.CPDFFILE)) QFile::remove(source.CPDFFILE);
  // Written after a failed try too, but not for a file from the command line.
  if (!source.LCMDLINEFILE && !driverIni.isEmpty())
    WRITETOINI(kParameters, QStringLiteral("Output File"), QStringLiteral("1"), driverIni);
  CLOSESOGGETTILK();
}

}  // namespace pdfimport
