#pragma once

// The in-memory tables of the windows: MYBARRAYSERVER, the editable
// two-column lists of the user and group windows, and TEMPIMMAGINI, a
// document form's page list. Both are array servers with the emptiness test
// that every table object has.

#include "platform/xbase/array_server.h"

#include <QStringList>

namespace data {

// TRUE when the navigator shows no record under its current order, scope,
// filter and the hiding of deleted records. The record position is put back
// as it was (end of file stays end of file).
bool ISEMPTY(xbase::Navigator& navigator);

class MYBARRAYSERVER : public xbase::ArrayServer {
 public:
  using ArrayServer::ArrayServer;

  bool ISEMPTY() { return data::ISEMPTY(*this); }
  // The rows taken out by delete_(), the array itself.
  const std::vector<Row>& ADELETED() const { return deletedRows(); }
};

// The rows of an edit list (a MYBARRAYSERVER of owner and item codes).
// The values of a field, row by row from the first; the position stays.
QStringList listValues(xbase::Navigator& rows, QStringView field);
// From the first row, the row whose field equals `value` (compared as a
// bound value, never as expression text); true when found, and then current.
bool listHolds(xbase::Navigator& rows, const QString& field, const QString& value);
// Appends a link row and commits it; a row that did not take both values
// is taken back again, and the status says what failed.
[[nodiscard]] xbase::Status appendListRow(xbase::Navigator& rows, const QString& ownerField,
                                          const QString& owner, const QString& itemField,
                                          const QString& item);

// The page list: CODICE, NOMEDOC, NOMEFILE, NUMPAGINA (note the order, which
// differs from the page table's; copies between them go by field name).
class TEMPIMMAGINI : public xbase::ArrayServer {
 public:
  TEMPIMMAGINI();

  bool ISEMPTY() { return data::ISEMPTY(*this); }

  xbase::Value CODICE() const { return fieldGet(u"CODICE").valueOr(xbase::Value()); }
  xbase::Status CODICE(const xbase::Value& value) { return fieldPut(u"CODICE", value); }
  xbase::Value NOMEFILE() const { return fieldGet(u"NOMEFILE").valueOr(xbase::Value()); }
  xbase::Status NOMEFILE(const xbase::Value& value) { return fieldPut(u"NOMEFILE", value); }
  xbase::Value NUMPAGINA() const { return fieldGet(u"NUMPAGINA").valueOr(xbase::Value()); }
  xbase::Status NUMPAGINA(const xbase::Value& value) { return fieldPut(u"NUMPAGINA", value); }

  // Finds, from the first row, the row of a page by its file and page name
  // (as read from a page row, so blank-padded); true when found, else at end
  // of file. The names are bound values, never part of an expression text.
  xbase::Result<bool> locatePage(const QString& nomeFile, const QString& nomeDoc);
};

}  // namespace data
