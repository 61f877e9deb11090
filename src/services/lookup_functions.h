#pragma once

// The small lookups by key over the shared lookup work areas, and the
// document permission check LOOKUPAUTORIZZA. None of them locks; each seeks
// exactly (no soft seek) and leaves the work area where the seek put it.
//
// Keys: user and group codes are filled with blanks to 3 characters, subject
// codes to 6, category codes to 9; document codes are used as passed.
//
// The upper-case functions read the program's work areas (LOOKUPAREA); the
// functions with a LookupAreas argument read the areas it answers, so the
// logic runs over any set of open tables.

#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace xbase {
class DataServer;
class Table;
}

// The open work area of an alias, null when it is not open.
using LookupAreas = std::function<xbase::DataServer*(QStringView alias)>;

QString LOOKUPSOGGETTI(const LookupAreas& areas, const QString& subjectCode);
// Every subject's name as LOOKUPSOGGETTI answers it, by the code padded to 6,
// the table of the area SOGGETTILK read whole (TableImage: its orders left
// as they are), in record order (a deleted subject is none, the first of a
// code stands); nullopt when it is not open or cannot be read.
std::optional<QHash<QString, QString>> subjectNamesByCode(const LookupAreas& areas);
QString LOOKUPGRUPPOUTENTE(const LookupAreas& areas, const QString& groupCode);
QString LOOKUPUTENTE(const LookupAreas& areas, const QString& userCode);
QString LOOKUPDOCUMENTOTITOLO(const LookupAreas& areas, const QString& documentCode);
bool LOOKUPDOCUMENTOESISTE(const LookupAreas& areas, const QString& documentCode);
bool LOOKUPDOCCOLLEGATIACATEGORIA(const LookupAreas& areas, const QString& categoryCode);
QString LOOKUPCATEGORIADOCUMENTO(const LookupAreas& areas, const QString& categoryCode);

// The fields of a document's record that the permission check reads.
struct DocumentGrantFields {
  QString code, owner, security, subject, category;  // CODICE, UTENTE, SECURITY, SOGGETTO, TIPODOC
  bool deleted = false;
};

// What the permission check needs of the logon besides the work areas.
struct PermissionContext {
  LookupAreas areas;
  // The document's record as its caller has just read it, when it has:
  // the check then reads it instead of seeking it in the DOCUMENT work
  // area. A record of another code, or deleted while navigation hides
  // deleted records, is sought there as before.
  std::optional<DocumentGrantFields> document;
  QString currentUser;      // CCURRENTUSER
  QString protectionLevel;  // CPROTECTIONLEVEL, "1".."5"
  // Writes the access-log row (AGGIUNGILOG) of a refusal.
  std::function<void(const QString& documentCode, const QString& text)> log;
  // Shows the warning box (caption "Attenzione") of a refusal by level.
  std::function<void(const QString& text)> warn;
};

// Whether the logged-on user may use the document. Every rule reads the
// logged-on user of `context`: the administrator "SUP"; a mail row for the
// document; no such document (refused, silently); the owner; the document's
// level above the logon's (refused: log row and box); a group of the user
// that grants both the document's subject and its category or one above it
// (else refused with a log row).
bool LOOKUPAUTORIZZA(const PermissionContext& context, const QString& documentCode);

// The same over the program's work areas and logon.
QString LOOKUPSOGGETTI(const QString& subjectCode);
std::optional<QHash<QString, QString>> subjectNamesByCode();
QString LOOKUPGRUPPOUTENTE(const QString& groupCode);
QString LOOKUPUTENTE(const QString& userCode);
QString LOOKUPDOCUMENTOTITOLO(const QString& documentCode);
bool LOOKUPDOCUMENTOESISTE(const QString& documentCode);
bool LOOKUPDOCCOLLEGATIACATEGORIA(const QString& categoryCode);
QString LOOKUPCATEGORIADOCUMENTO(const QString& categoryCode);
// The first argument is not used: callers pass CCURRENTUSER, and the check
// always reads the logged-on user.
bool LOOKUPAUTORIZZA(const QString& userCode, const QString& documentCode);
// The check's decision with what it has for the user, in the order to show,
// for a caller that shows it itself: nothing is shown here.
struct PermissionAnswer {
  bool granted = false;
  QString logFailure;  // the refusal's access-log row not written: the "Errore" box's text
  QString warning;     // the refusal by level: the "Attenzione" box's text
};
// The check for the document `standingOn` stands on (a window's list): its
// record is read anew from that table, one read that neither moves it nor
// tells its observers, instead of a seek in the DOCUMENT work area, whose
// index a first check would read whole. `documentCode` is the code the
// caller shows for it: a record that now holds another is sought as before.
PermissionAnswer permissionOf(const QString& documentCode, const xbase::Table& standingOn);
