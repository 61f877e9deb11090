/*
 * Reads, searches and fills small tables through the one current record that a navigator holds.
 * The emptiness test and the value listing put that position back, while the searches and the
 * append leave it moved. A caller that still needs its old row must therefore remember the record
 * number first.
 */
#include "data/arrayservers.h"

#include "platform/xbase/condition.h"

namespace data {

bool ISEMPTY(xbase::Navigator& navigator) {
  const std::uint32_t remembered = navigator.recNo();
  (void)navigator.goTop();
  // Taken before the position is restored, since goTo changes what eof() answers.
  const bool empty = navigator.eof();
  (void)navigator.goTo(remembered);
  return empty;
}

QStringList listValues(xbase::Navigator& rows, QStringView field) {
  QStringList values;
  const std::uint32_t at = rows.recNo();
  // A failed move ends the loop like the end of file, so the list may come back short with no
  // error told.
  for (bool more = rows.goTop().ok(); more && !rows.eof(); more = rows.skip(1).ok())
    values << rows.fieldText(field);
  (void)rows.goTo(at);
  return values;
}

bool listHolds(xbase::Navigator& rows, const QString& field, const QString& value) {
  if (!rows.goTop().ok()) return false;
  // Only the value is bound: `field` becomes expression text and must be a plain field name.
  const auto found = rows.locate(xbase::Condition::compare(QStringLiteral("Server:") + field,
                                                           xbase::Comparison::Exact, xbase::Value(value)));
  return found.ok() && found.value();
}

xbase::Status appendListRow(xbase::Navigator& rows, const QString& ownerField, const QString& owner,
                            const QString& itemField, const QString& item) {
  xbase::Status status = rows.append();
  if (!status.ok()) return status;
  status = rows.fieldPut(ownerField, xbase::Value(owner));
  if (status.ok()) status = rows.fieldPut(itemField, xbase::Value(item));
  if (status.ok()) status = rows.commit();
  // The undo's own results are dropped, so the caller gets the first failure.
  if (!status.ok()) {
    // A row without both codes would name nothing: it goes again (the
    // windows' lists it serves live in memory: nothing reaches a file).
    (void)rows.delete_();
    (void)rows.commit();
  }
  return status;
}

TEMPIMMAGINI::TEMPIMMAGINI()
    : ArrayServer({{QStringLiteral("CODICE"), xbase::FieldType::Character, 10, 0},
                   {QStringLiteral("NOMEDOC"), xbase::FieldType::Character, 15, 0},
                   {QStringLiteral("NOMEFILE"), xbase::FieldType::Character, 12, 0},
                   {QStringLiteral("NUMPAGINA"), xbase::FieldType::Character, 3, 0}}) {}

xbase::Result<bool> TEMPIMMAGINI::locatePage(const QString& nomeFile, const QString& nomeDoc) {
  if (auto status = goTop(); !status.ok()) return status;
  // NOMEFILE fills 12 characters, so NOMEDOC starts at the 13th; an 8-character unpadded nomeFile
  // would shift it to the 9th.
  return locate(xbase::Condition::compare(u"Server:NOMEFILE+Server:NOMEDOC", xbase::Comparison::Exact,
                                          xbase::Value(nomeFile + nomeDoc)));
}

}  // namespace data
