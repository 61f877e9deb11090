#pragma once

// The physical layout of every table of the archive, declared once: file
// name, default order, fields (name as the class writes it, type, width,
// decimals, caption, help context) and the index bag with its orders (tag
// names and key expressions as they are stored in the CDX). The table
// classes, the index rebuild and the data-file upgrade all read it from here,
// so these rows are the stored format: change them only together with the
// upgrade of existing archives.

#include "platform/xbase/value.h"

#include <QString>
#include <QStringView>

#include <vector>

namespace data {

struct FieldDescription {
  const char* name;  // as the class writes it ("DOCUMENTO", "pass1", "PassAdmin")
  xbase::FieldType type;
  int length;
  int decimals;
  const char* caption;      // fixed text; nullptr: the language text textId
  int textId;               // language text number of the caption, 0 for a fixed text
  const char* helpContext;  // "Contatori_DOCUMENTO"
  // Suffix of the field-spec class when it is not the field name
  // (DBPOSTAINTERNA_DATA for DATAINVIO); null otherwise.
  const char* specSuffix = nullptr;
};

struct OrderDescription {
  const char* tag;
  const char* key;  // key expression, stored in the index bag character for character
};

struct IndexDescription {
  const char* file;    // "dOCUMENT", "soggetti.CDX": without an extension it means name + ".CDX"
  const char* folder;  // always empty: the table's folder
  std::vector<OrderDescription> orders;  // in order-number sequence
};

struct TableDescription {
  const char* className;  // "DBGRUPPI"
  const char* caption;    // the class name in its mixed case: label caption and help context
  const char* fileName;   // CNAME
  int defaultOrder;       // NORDER
  std::vector<FieldDescription> fields;
  std::vector<IndexDescription> indexes;
};

// Every table class of the archive, in the order of the data-file upgrade.
const std::vector<TableDescription>& tableDescriptions();
// The description of a class named in any letter case, or null.
const TableDescription* findTableDescription(QStringView className);

// Width of the user table's PASSWORD field: it holds a password hash string.
inline constexpr int kUserPasswordWidth = 128;

}  // namespace data
