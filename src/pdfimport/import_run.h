#pragma once
// The run of OrlixDocPDF apart from its dialog: where the file to import
// comes from (the command line of the folder listener, or the PDF995
// driver's INI), whose behalf it is filed on, the folders of the archive,
// and what the end of the run does with the file.
//
// The file is only ever opened, copied and erased, never run. A path from
// the command line is taken as given; a relative one names no file, so
// nothing is filed or erased for it.
#include <QString>
#include <QStringList>

namespace pdfimport {

// What PROCESSCOMMANDLINE makes of the arguments after the program's name:
// joined by blanks, one leading "-" dropped, split at the last "$1" (and
// the blank in front of it). The path keeps its letter case; the user code
// is trimmed and upper-cased. Without "$1" it is all path and no user.
struct CommandLine {
  QString path;
  QString user;
};
CommandLine PROCESSCOMMANDLINE(const QStringList& arguments);

// The file of the run (CPDFFILE), whether it came from the command line
// (LCMDLINEFILE) and the user code (CUTENTE).
struct SourceFile {
  QString CPDFFILE;
  bool LCMDLINEFILE = false;
  QString CUTENTE;
};
// Finds the file: from the command line when it names a path; else from
// "Launch" of the driver INI's [Parameters], or "PDF File" when that is
// empty. The user code is kept only when checkedUser() accepts it.
SourceFile findSourceFile(const QStringList& arguments, const QString& driverIni);

// The user code when UTENTI holds it (read-only, padded to 3) or it is
// "SUP", the administrator, who may have no row; "" otherwise.
QString checkedUser(const QString& code);

// True when `path` names an existing plain file by an absolute path.
bool sourceExists(const QString& path);

// The extension of the page file: the file's own, upper-cased when it came
// from the command line (which the listener gives in upper case), as
// written when it came from the driver's INI.
QString pageExtension(const SourceFile& source);

// The program's folders: the data folder ("DBFDirectory"; empty means the
// current folder) with its closing "/", the image folder "imm/" under it in
// whatever letter case it exists, and the driver INI ("Varie" "PDFini", no
// default).
struct ImportFolders {
  QString dataFolder;
  QString imageFolder;
  QString driverIni;
};
ImportFolders readFolders(const QString& orlixIni);
// The "imm" subfolder of a data folder as it exists on disk in any letter
// case, with its closing "/"; "imm/" when none exists yet.
QString imageFolderOf(const QString& dataFolder);

// Start-up without a window: folders read, the data folder made, the
// runtime conventions and cipher keys of the main program, the language
// file, the subjects work area SOGGETTILK. Never creates ORLIX.INI.
ImportFolders prepareImport(const QString& programFolder);

// The end of the run. The file is erased when it exists and either it was
// filed or no filing was tried and failed; "Output File" = "1" goes to the
// driver INI when the file came from it; SOGGETTILK is closed.
void finishImport(const SourceFile& source, bool filed, bool failedTry, const QString& driverIni);

}  // namespace pdfimport
