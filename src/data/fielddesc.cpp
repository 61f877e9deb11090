/*
 * Turns table descriptions into field specs, field and index rows, and the column list of a data
 * file. The lookup by class name and fieldDescOf both end in the makeFieldSpec that takes a
 * description, and structureOf reads fieldDescOf's rows, so a column and its field spec cannot
 * disagree.
 */
#include "data/fielddesc.h"

#include "platform/texts/texts.h"

namespace data {

namespace {

// Used both to build a class name and to look one up, so the two stay in step.
QString specSuffix(const FieldDescription& field) {
  return QString::fromLatin1(field.specSuffix ? field.specSuffix : field.name).toUpper();
}

}  // namespace

std::unique_ptr<FieldSpec> makeFieldSpec(const TableDescription& table, const FieldDescription& field) {
  const QString name = QString::fromLatin1(field.name);
  // A fixed caption wins over the language text; the text number is kept either way.
  HyperLabel label{name.toUpper(),
                   field.caption ? QString::fromUtf8(field.caption) : texts::italianDefault(field.textId),
                   QString(), QString::fromLatin1(field.helpContext), field.textId};
  return std::make_unique<FieldSpec>(
      QString::fromLatin1(table.className) + QLatin1Char('_') + specSuffix(field), std::move(label),
      field.type, field.length, field.decimals);
}

std::unique_ptr<FieldSpec> makeFieldSpec(QStringView className) {
  const auto underscore = className.indexOf(QLatin1Char('_'));
  // Refuses a missing underscore (-1) and a leading one (0). The split is at the first underscore,
  // so a field suffix may hold more of them but a table class name none.
  if (underscore <= 0) return nullptr;
  const TableDescription* table = findTableDescription(className.left(underscore));
  if (!table) return nullptr;
  const QStringView suffix = className.mid(underscore + 1);
  for (const auto& field : table->fields) {
    if (suffix.compare(specSuffix(field), Qt::CaseInsensitive) == 0) return makeFieldSpec(*table, field);
  }
  return nullptr;
}

FieldDescList fieldDescOf(const TableDescription& table) {
  FieldDescList rows;
  rows.reserve(table.fields.size());
  for (const auto& field : table.fields) {
    const QString name = QString::fromLatin1(field.name);
    rows.push_back(FieldDescRow{name.toUpper(), name, makeFieldSpec(table, field)});
  }
  return rows;
}

IndexList indexListOf(const TableDescription& table) {
  IndexList rows;
  for (const auto& index : table.indexes) {
    IndexRow row{QString::fromLatin1(index.file), QString::fromLatin1(index.folder), {}};
    for (const auto& order : index.orders) {
      // Ascending is true in every row, so rebuildTable never sets a descending order from it.
      row.orders.push_back(
          OrderRow{QString::fromLatin1(order.tag), true, true, QString::fromLatin1(order.key), {}});
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

QString indexFileName(const QString& declared) {
  const auto slash = declared.lastIndexOf(QLatin1Char('/'));
  // Only a dot after the last slash counts: "a.b/GRUPP" still gets ".CDX". Without a slash the
  // search starts at 0.
  if (declared.indexOf(QLatin1Char('.'), slash + 1) >= 0) return declared;
  return declared + QStringLiteral(".CDX");
}

}  // namespace data

namespace data {

QList<xbase::FieldDef> structureOf(const TableDescription& table) {
  QList<xbase::FieldDef> fields;
  for (const auto& row : fieldDescOf(table)) {
    fields.append(xbase::FieldDef{row.fieldSpec->name(), row.fieldSpec->type(), row.fieldSpec->length(),
                                  row.fieldSpec->decimals()});
  }
  return fields;
}

}  // namespace data
