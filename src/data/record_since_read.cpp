/*
 * Keeps a copy of a record's fields and later compares it with the same record read again, to tell
 * a save what it may write. The constructor fills the copy through currentFields; since() turns
 * the comparison into a state and a list of headings, and toWrite() uses that state to thin out
 * the window's values. Both comparisons go through sameStoredValue, so padding alone never counts
 * as a change. The two text functions only word the outcome; the caller shows them and acts on the
 * answer.
 */
#include "data/record_since_read.h"

#include "platform/xbase/expression.h"

namespace data {

namespace {

// " è stato <participle>o", " è stata <participle>a" for a feminine noun.
QString wasDone(const RecordNaming& record, const char* participle) {
  const QChar ending = record.feminine ? u'a' : u'o';
  // The stem comes without its vowel, and the ending goes in twice: "cancellat" with a feminine
  // noun gives " è stata cancellata".
  return QStringLiteral(" è stat") + ending + u' ' + QString::fromLatin1(participle) + ending;
}

}  // namespace

bool sameStoredValue(const xbase::Value& a, const xbase::Value& b) {
  if (a.isString() && b.isString())
    return xbase::text::trimRight(a.toString()) == xbase::text::trimRight(b.toString());
  return a == b;
}

QString deletedElsewhereText(const RecordNaming& record, bool atSave) {
  return record.name + wasDone(record, "cancellat") + QStringLiteral(" da un'altra postazione") +
         (atSave ? QStringLiteral(": le modifiche non sono state salvate.") : QStringLiteral("."));
}

QString changedElsewhereQuestion(const RecordNaming& record, const QStringList& fields) {
  return record.name + wasDone(record, "modificat") +
         QStringLiteral(" da un'altra postazione dopo la lettura (") + fields.join(QStringLiteral(", ")) +
         QStringLiteral(
             ").\n\nSalvare comunque le modifiche?\n"
             "Sì: si scrivono i campi modificati qui; gli altri restano come li ha salvati "
             "l'altra postazione.\n"
             "No: si rileggono i dati salvati e le modifiche fatte qui si perdono.");
}

RecordAsRead::RecordAsRead(const xbase::Navigator& record) {
  // At the end of the table record_ stays 0, so held() is false, since() answers AsRead and
  // toWrite() passes everything through.
  if (record.eof()) return;
  record_ = record.recNo();
  fields_ = currentFields(record);
}

xbase::Value RecordAsRead::value(QStringView field) const {
  for (const auto& [name, value] : fields_)
    if (name.compare(field, Qt::CaseInsensitive) == 0) return value;
  return {};
}

SinceRead RecordAsRead::since(const xbase::Navigator& now) const {
  SinceRead result;
  if (!held()) return result;
  // Another record number counts as deleted too, so fields of two different records are never
  // compared.
  if (now.eof() || now.recNo() != record_ || now.deleted()) {
    result.state = SinceRead::State::Deleted;
    return result;
  }
  for (const auto& [name, value] : fields_) {
    if (sameStoredValue(value, now.fieldGet(name).valueOr(xbase::Value()))) continue;
    // Named as the windows head the field, where the table gives a heading.
    QString caption = now.fieldCaption(now.fieldPos(name)).trimmed();
    while (caption.endsWith(u':')) caption.chop(1);
    result.changedFields << (caption.isEmpty() ? name : caption);
  }
  if (!result.changedFields.isEmpty()) result.state = SinceRead::State::Changed;
  return result;
}

FieldValues RecordAsRead::toWrite(const SinceRead& since, FieldValues mine) const {
  if (since.asRead() || !held()) return mine;
  // The test is against the value first read, not the one stored now. With CITTA read as "Roma",
  // left alone here and set to "Milano" elsewhere, the field is dropped and "Milano" stays; had it
  // been changed here as well, this window's value would win.
  std::erase_if(mine, [&](const auto& field) { return sameStoredValue(field.second, value(field.first)); });
  return mine;
}

FieldValues currentFields(const xbase::Navigator& record) {
  FieldValues fields;
  // Field positions count from 1, so the last one equals fieldCount().
  for (int position = 1; position <= record.fieldCount(); ++position)
    fields.emplace_back(record.fieldName(position), record.fieldGet(position).valueOr(xbase::Value()));
  return fields;
}

}  // namespace data
