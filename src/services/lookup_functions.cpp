/*
 * Answers lookups by key and decides whether the logged-on user may use a document, over tables
 * reached through a function from alias to work area. The overloads that take this function or a
 * context hold the logic; the short ones further down pass programArea, which finds the program's
 * own areas. A typical lookup seeks exactly and then reads fields from the record the seek found,
 * so position and order of an area are state shared between calls. The permission check reports
 * refusals through the callbacks of its context, which lets permissionOf collect the texts instead
 * of showing them.
 */
#include "services/lookup_functions.h"

#include "data/dbutenti.h"
#include "platform/texts/texts.h"
#include "platform/xbase/data_server.h"
#include "platform/xbase/dbf_file.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table_image.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "services/shell_messages.h"

namespace {

using xbase::text::padLeft;
using xbase::text::padRight;

QString code6(QStringView code) {
  return padRight(code, 6);
}
QString code9(QStringView code) {
  return padRight(code, 9);
}

// An exact seek in the area's current order; false when the area is closed.
// An area still in record order is put on its first order, where the lookup
// work areas start.
bool seekExact(xbase::DataServer* area, const QString& key) {
  if (!area) return false;
  // Only order 0 is replaced, and order 1 then stays set. An area already on another order is
  // sought in that one, which LOOKUPDOCCOLLEGATIACATEGORIA needs for its order 4.
  if (area->orderNumber() == 0 && !area->setOrder(1).ok()) return false;
  const auto found = area->seek(xbase::Value(key), false, false);
  return found.ok() && found.value();
}

// `area` is not tested for null, so call this only after a successful seekExact or another check.
// A field that cannot be read gives the text of a default Value instead of an error.
QString text(const xbase::DataServer* area, QStringView field) {
  return area->fieldGet(field).valueOr(xbase::Value()).toString();
}

bool logical(const xbase::DataServer* area, QStringView field) {
  return area->fieldGet(field).valueOr(xbase::Value()).toLogical();
}

// The field of the record found by an exact seek, "" when none.
QString lookUp(const LookupAreas& areas, QStringView alias, const QString& key, QStringView field) {
  xbase::DataServer* area = areas(alias);
  return seekExact(area, key) ? text(area, field) : QString();
}

// A category code down to its last filled level: "AAA      " is level 1
// "AAA", "AAABBB   " level 2 "AAABBB"; a level keeps its own blanks.
QString categoryPrefix(const QString& categoryCode) {
  // Padding first makes the length 9, so chopping by 3 stays on level borders. "AAAB" becomes
  // "AAAB     ", loses its last three blanks and stays "AAAB  ". A blank code ends as three
  // blanks, never shorter.
  QString code = code9(categoryCode);
  while (code.size() > 3 && code.right(3).trimmed().isEmpty()) code.chop(3);
  return code;
}

}  // namespace

// Order 1 is set even when the area is on another order, because seekExact by itself would keep
// that order and seek the code among the wrong keys.
QString LOOKUPSOGGETTI(const LookupAreas& areas, const QString& subjectCode) {
  xbase::DataServer* area = areas(u"SOGGETTILK");
  if (!area || !area->setOrder(1).ok()) return QString();
  return seekExact(area, code6(subjectCode)) ? text(area, u"DESCRIZ_SU") : QString();
}

std::optional<QHash<QString, QString>> subjectNamesByCode(const LookupAreas& areas) {
  const xbase::DataServer* area = areas(u"SOGGETTILK");
  if (!area) return std::nullopt;
  // The table is small: read whole, in a read or two, its orders untouched.
  const auto image = area->readImage();
  if (!image.ok()) return std::nullopt;
  const xbase::TableImage& subjects = image.value();
  const int codeField = subjects.fieldPos(u"SUBCODIC");
  const int nameField = subjects.fieldPos(u"DESCRIZ_SU");
  // A field position of 0 means that the table has no such field; the caller then gets nullopt,
  // not an empty hash, which stands for a table without subjects.
  if (codeField == 0 || nameField == 0) return std::nullopt;
  QHash<QString, QString> names;
  for (std::uint32_t number = 1; number <= subjects.recordCount(); ++number) {
    if (subjects.deleted(number)) continue;
    // The hash is keyed by the padded code, so a caller must pad before looking up: "12    " is
    // found, "12" is not.
    const QString key = code6(subjects.field(number, codeField).toString());
    if (!names.contains(key)) names.insert(key, subjects.field(number, nameField).toString());
  }
  return names;
}

QString LOOKUPGRUPPOUTENTE(const LookupAreas& areas, const QString& groupCode) {
  return lookUp(areas, u"GRUTENTI", data::code3(groupCode), u"DESCRIZ");
}

// UTENTE is here both the alias and the field read; the file behind the alias is UTENTI (see
// OPENLOOKUPS).
QString LOOKUPUTENTE(const LookupAreas& areas, const QString& userCode) {
  return lookUp(areas, u"UTENTE", data::code3(userCode), u"UTENTE");
}

QString LOOKUPDOCUMENTOTITOLO(const LookupAreas& areas, const QString& documentCode) {
  return lookUp(areas, u"DOCUMENT", documentCode, u"OGGETTO");
}

// Fills the code with zeros on the left to 10, so "123" is sought as "0000000123";
// LOOKUPDOCUMENTOTITOLO seeks the code as it is passed.
bool LOOKUPDOCUMENTOESISTE(const LookupAreas& areas, const QString& documentCode) {
  return seekExact(areas(u"DOCUMENT"), padLeft(documentCode, 10, QLatin1Char('0')));
}

// Uses order 4 for the one seek and goes back to order 1 before answering. Left on order 4, the
// area would have document codes sought among category keys by the next lookup, since seekExact
// changes only order 0.
bool LOOKUPDOCCOLLEGATIACATEGORIA(const LookupAreas& areas, const QString& categoryCode) {
  xbase::DataServer* area = areas(u"DOCUMENT");
  if (!area || !area->setOrder(4).ok()) return false;
  // A key that starts with the category: a document filed in it or below it.
  const bool found = seekExact(area, categoryPrefix(categoryCode));
  (void)area->setOrder(1);
  return found;
}

// Seeks one table per level with 3, 6 and 9 characters: "AAABBBCCC" asks for "AAA", "AAABBB" and
// the whole code. A level not found below the first adds neither name nor line break, so the third
// name can follow the first directly.
QString LOOKUPCATEGORIADOCUMENTO(const LookupAreas& areas, const QString& categoryCode) {
  const QString code = code9(categoryCode);
  QString names = lookUp(areas, u"GRUPP", code.left(3), u"DENOM");
  const QString crlf = QStringLiteral("\r\n");
  if (xbase::DataServer* level2 = areas(u"GRUPP1"); seekExact(level2, code.left(6))) {
    names += crlf + text(level2, u"DESCRIZ");
  }
  if (xbase::DataServer* level3 = areas(u"GRUPP2"); seekExact(level3, code))
    names += crlf + text(level3, u"DESCRIZ");
  return names;
}

namespace {

// Rule 6 for one group: the subject and the category (or one above it).
bool groupGrants(const LookupAreas& areas, xbase::DataServer* group, const QString& groupCode,
                 const QString& subject, const QString& category) {
  // The flag is read first, so a group with TUTTISOG set needs no row in GRSOGG. Otherwise the key
  // is the group filled to 3 characters followed by the subject filled to 6.
  const bool subjectGranted =
      logical(group, u"TUTTISOG") || seekExact(areas(u"GRSOGG"), data::code3(groupCode) + code6(subject));
  if (!subjectGranted) return false;
  if (logical(group, u"TUTTICAT")) return true;
  xbase::DataServer* categories = areas(u"GRCATEG");
  const QString padded = code9(category);
  bool granted = false;
  // Each prefix is filled up to 9 again, as a row for a higher level is keyed: "AAABBBCCC" tries
  // "AAA      ", "AAABBB   " and "AAABBBCCC". With a category of one level the three keys are the
  // same.
  for (const int length : {3, 6, 9}) {
    if (seekExact(categories, data::code3(groupCode) + code9(padded.left(length)))) granted = true;
  }
  return granted;
}

// `user` must come already filled to 3 characters, as it is compared with padded fields. The walk
// starts at the user's first membership and ends at the first row of another user, so it relies on
// an order that keeps a user's rows together.
bool groupsGrant(const LookupAreas& areas, const QString& user, const QString& subject,
                 const QString& category) {
  xbase::DataServer* memberships = areas(u"UTENTIGR");
  xbase::DataServer* groups = areas(u"GRUTENTI");
  if (!seekExact(memberships, user) || !groups) return false;
  while (!memberships->eof() && data::code3(text(memberships, u"UTENTE")) == user) {
    const QString groupCode = data::code3(text(memberships, u"GRUPPO"));
    if (seekExact(groups, groupCode)) {
      // Several GRUTENTI rows may carry the same code; one of them that grants is enough.
      while (!groups->eof() && data::code3(text(groups, u"CODICE")) == groupCode) {
        // The seeks of the grants move other areas only.
        if (groupGrants(areas, groups, groupCode, subject, category)) return true;
        if (!groups->skip(1).ok()) break;
      }
    }
    // Without this break a failed skip could leave the area on the same row and the loop would not
    // end.
    if (!memberships->skip(1).ok()) break;
  }
  return false;
}

}  // namespace

bool LOOKUPAUTORIZZA(const PermissionContext& context, const QString& documentCode) {
  const QString user = data::code3(context.currentUser);
  if (user == QLatin1String("SUP")) return true;
  // Stands before the document is looked for, so a POSTA row grants even when DOCUMENT has no
  // record of that code.
  if (seekExact(context.areas(u"POSTA"), user + documentCode)) return true;
  // A copy, because the context is const and a record that does not fit is dropped here to make
  // way for the seek.
  std::optional<DocumentGrantFields> document = context.document;
  if (document && (document->code != documentCode || (document->deleted && xbase::settings().deletedHidden)))
    document.reset();
  if (!document) {
    xbase::DataServer* area = context.areas(u"DOCUMENT");
    if (!seekExact(area, documentCode)) return false;
    document = DocumentGrantFields{text(area, u"CODICE"), text(area, u"UTENTE"), text(area, u"SECURITY"),
                                   text(area, u"SOGGETTO"), text(area, u"TIPODOC"), area->deleted()};
  }
  if (data::code3(document->owner) == user) return true;
  // Log rows carry the code as the record holds it, not as the caller passed it. The reference
  // points into `document`, which must not be reset from here on.
  const QString& storedCode = document->code;
  // Padding guarantees a character to read when the field is empty. A blank sorts below the
  // digits, so a document without a level passes any logon level from "1" to "5", while a logon
  // without a level is refused a document of level "1".
  const QChar level = padRight(document->security, 1).at(0);
  const QChar logonLevel = padRight(context.protectionLevel, 1).at(0);
  const QString refused = texts::text(1348);
  // Comes after the owner rule and before the groups: an owner is not held back by the level, and
  // no group grant can lift it. Level "3" against logon "2" is refused, "2" against "2" goes on to
  // the groups.
  if (level > logonLevel) {
    if (context.log) context.log(storedCode, refused);
    if (context.warn) context.warn(texts::text(1336) + level);
    return false;
  }
  if (groupsGrant(context.areas, user, document->subject, document->category)) return true;
  if (context.log) context.log(storedCode, refused);
  return false;
}

namespace {

// The program's work areas as the lookups read them: data servers with
// their orders.
xbase::DataServer* programArea(QStringView alias) {
  // The cast gives null for a closed area and also for a table that is not a DataServer; the
  // lookups treat both as not open.
  return dynamic_cast<xbase::DataServer*>(LOOKUPAREA(alias.toLatin1().constData()));
}

}  // namespace

QString LOOKUPSOGGETTI(const QString& subjectCode) {
  return LOOKUPSOGGETTI(programArea, subjectCode);
}
std::optional<QHash<QString, QString>> subjectNamesByCode() {
  return subjectNamesByCode(programArea);
}
QString LOOKUPGRUPPOUTENTE(const QString& groupCode) {
  return LOOKUPGRUPPOUTENTE(programArea, groupCode);
}
QString LOOKUPUTENTE(const QString& userCode) {
  return LOOKUPUTENTE(programArea, userCode);
}
QString LOOKUPDOCUMENTOTITOLO(const QString& documentCode) {
  return LOOKUPDOCUMENTOTITOLO(programArea, documentCode);
}
bool LOOKUPDOCUMENTOESISTE(const QString& documentCode) {
  return LOOKUPDOCUMENTOESISTE(programArea, documentCode);
}
bool LOOKUPDOCCOLLEGATIACATEGORIA(const QString& categoryCode) {
  return LOOKUPDOCCOLLEGATIACATEGORIA(programArea, categoryCode);
}
QString LOOKUPCATEGORIADOCUMENTO(const QString& categoryCode) {
  return LOOKUPCATEGORIADOCUMENTO(programArea, categoryCode);
}

namespace {

// Built anew for each check, so user and level are those of the moment. `document` stays unset,
// which makes the check seek in DOCUMENT unless the caller fills it.
PermissionContext programPermissionContext() {
  const ProgramState& state = programState();
  PermissionContext context;
  context.areas = programArea;
  context.currentUser = state.CCURRENTUSER();
  context.protectionLevel = state.CPROTECTIONLEVEL();
  context.log = logAccess;
  context.warn = [](const QString& text) { MESSAGGIO(text); };
  return context;
}

// The record `table` stands on read anew (one read, the table not moved),
// its permission fields decoded; none when it cannot be read.
std::optional<DocumentGrantFields> grantFieldsOf(const xbase::Table& table) {
  // At either end of the table, or on record 0, there is no record to read; the check then falls
  // back to its seek.
  if (!table.used() || table.eof() || table.bof() || table.recNo() == 0) return std::nullopt;
  QByteArray record(table.recordLength(), '\0');
  if (!table.readRecords(table.recNo(), 1, record.data()).ok()) return std::nullopt;
  const auto field = [&](QStringView name) {
    return table.fieldFromRecord(record, table.fieldPos(name)).valueOr(xbase::Value()).toString();
  };
  // Tested before the fields are decoded: a list table lacking one of them gives no record,
  // instead of one with an empty owner or level.
  for (const char16_t* name : {u"CODICE", u"UTENTE", u"SECURITY", u"SOGGETTO", u"TIPODOC"})
    if (table.fieldPos(QStringView(name)) == 0) return std::nullopt;
  // The first byte of a DBF record is its deletion mark; the fields follow it.
  return DocumentGrantFields{field(u"CODICE"),   field(u"UTENTE"),  field(u"SECURITY"),
                             field(u"SOGGETTO"), field(u"TIPODOC"), record.at(0) == xbase::dbf::kDeletedFlag};
}

}  // namespace

bool LOOKUPAUTORIZZA(const QString& /*userCode*/, const QString& documentCode) {
  return LOOKUPAUTORIZZA(programPermissionContext(), documentCode);
}

PermissionAnswer permissionOf(const QString& documentCode, const xbase::Table& standingOn) {
  PermissionAnswer answer;
  PermissionContext context = programPermissionContext();
  context.document = grantFieldsOf(standingOn);
  // The log row is still written during the check; only the text of a failed write is kept for the
  // caller. Both callbacks hold `answer` by reference and run inside the call below, while it is
  // alive.
  context.log = [&answer](const QString& code, const QString& text) {
    answer.logFailure = logAccessFailure(code, text);
  };
  context.warn = [&answer](const QString& text) { answer.warning = text; };
  answer.granted = LOOKUPAUTORIZZA(context, documentCode);
  return answer;
}
