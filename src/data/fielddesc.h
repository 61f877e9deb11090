#pragma once

// What a table class tells about itself: FIELDDESC (one row per field, each
// with a new field-spec object) and INDEXLIST (the index bag with its
// orders). Both are built anew at every read from the table's description.
//
// Field-spec classes are named table class + "_" + field
// ("DOCUMENTI_CODICE"); makeFieldSpec makes one from that name in any case.

#include "data/fieldspec.h"
#include "data/tabledescriptions.h"
#include "platform/xbase/navigator.h"

#include <QList>

#include <memory>
#include <vector>

namespace data {

struct FieldDescRow {
  QString symbol;  // the field name in upper case
  QString name;    // the field name as the class writes it
  std::shared_ptr<FieldSpec> fieldSpec;
};
using FieldDescList = std::vector<FieldDescRow>;

struct OrderRow {
  QString tag;
  bool flag = true;  // carried in every row, read by nothing
  bool ascending = true;
  QString key;
  QString condition;  // always empty
};

struct IndexRow {
  QString file;    // as declared, with or without extension
  QString folder;  // always empty
  std::vector<OrderRow> orders;
};
using IndexList = std::vector<IndexRow>;

FieldDescList fieldDescOf(const TableDescription& table);
IndexList indexListOf(const TableDescription& table);

// A new field spec of the class named (e.g. "DOCUMENTI_OGGETTO",
// "dbpostainterna_data"), or null when there is no such class.
std::unique_ptr<FieldSpec> makeFieldSpec(QStringView className);
// The field spec of one field of a table description.
std::unique_ptr<FieldSpec> makeFieldSpec(const TableDescription& table, const FieldDescription& field);

// The index file name with the driver's index extension when it has none
// ("GRUPP" -> "GRUPP.CDX", "immagini.cdx" stays).
QString indexFileName(const QString& declared);

}  // namespace data

namespace data {

// The structure a table's data file is created with: per FIELDDESC row the
// field spec's name, type, length and decimals, in FIELDDESC order.
QList<xbase::FieldDef> structureOf(const TableDescription& table);

}  // namespace data
