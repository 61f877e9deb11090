#pragma once

// The image of an archive disc: the viewer program and a plain copy of the
// archive in one root folder, laid out as the viewer reads it from its own
// folder:
//
//   OrlixDocViewer, ENGDLL.qm, website.*, Autorun.*   from the program folder
//   ORLIX.INI                                         [VARIE] DateFormat alone
//   OrlixData/document.dbf .cdx .fpt .IA, immagini.dbf .cdx,
//             Soggetti.dbf .cdx, grupp.dbf .cdx, grupp1.*, grupp2.*
//   OrlixData/IMM/<NOMEFILE>     each live document's pages, decrypted
//   OrlixData/FILE/<FILENAME1>   its stored attached file, decrypted
//   OrlixData/FILE1/<FILENAME>   its attached file from where it was entered
//                                (protocol code + "_" + name when two share one)
//
// The six tables are built, not copied: created from their class's
// structure, given the live records only (deleted documents, their memo
// texts and their page rows never reach the disc), indexed by the index rebuild and the
// documents' full-text index rebuilt; pages and files follow the rows of
// these new tables. No settings file of the program is copied (they hold
// folders and cipher keys), and no user, rights, mail, log or counter table.
//
// The copy is plain by purpose (the viewer has no password). On this machine
// it stays private until burned: folders 0700, files 0600; the disc image
// rationalises the modes.

#include <QString>
#include <QStringList>

#include <functional>

// Where the archive is read from: the program-wide values of a logon.
struct DiscImageSources {
  QString programFolder;  // CWORKDIR
  QString dataFolder;     // CDBFDIRECTORY
  QString imageFolder;    // CTIFDIRECTORY
  QString fileFolder;     // CFILEDIRECTORY
  QString password;       // CARCHIVEPASSWORD
  static DiscImageSources fromProgramState();
};

enum class DiscImageOutcome {
  Written,
  RootNotMade,   // the root folder could not be made: its box was shown
  WriteFailed,   // a write into the image failed (a full disk): its box was shown, the copy stopped
  TablesFailed,  // the tables could not be built: its box was shown
  HoldsArchive,  // the image's OrlixData would be the archive or hold it: its box was shown, nothing touched
};

// The names the image's table files bear, as the viewer's layout writes them.
const QStringList& discTableFiles();

// Fills the image in `root` (made one level deep when missing; its
// "OrlixData" emptied first). `eachDocument` runs once per document after
// its status text (the caller lets window messages through there). A page
// or file that is missing is skipped; one whose stored name is not a plain
// name, or that is a link or no file at all, is left out and named, one
// line each ("Pagina ../x del documento A7"), in `leftOut`.
DiscImageOutcome writeDiscImage(const QString& root, const DiscImageSources& sources,
                                const std::function<void()>& eachDocument = {}, QStringList* leftOut = nullptr);
