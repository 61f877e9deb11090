#pragma once

// The documents table's 19 fields, as the archive creates them, for the
// engine's benchmarks.

#include "platform/xbase/navigator.h"

#include <QList>

namespace benchlayout {

inline QList<xbase::FieldDef> documentFields() {
  using xbase::FieldType;
  return {
      {"CODICE", FieldType::Character, 10, 0},     {"DATADOC", FieldType::Date, 8, 0},
      {"OGGETTO", FieldType::Character, 200, 0},   {"TIPODOC", FieldType::Character, 9, 0},
      {"PATHDBF", FieldType::Memo, 10, 0},         {"FILENAME", FieldType::Character, 100, 0},
      {"FILENAME1", FieldType::Character, 100, 0}, {"SCADENZA", FieldType::Date, 8, 0},
      {"ESEGUITA", FieldType::Logical, 1, 0},      {"SOGGETTO", FieldType::Character, 6, 0},
      {"MYNOTA", FieldType::Memo, 10, 0},          {"WEBURL", FieldType::Character, 200, 0},
      {"NSRIFERIM", FieldType::Character, 15, 0},  {"SECURITY", FieldType::Character, 1, 0},
      {"UTENTE", FieldType::Character, 3, 0},      {"NUMERODOC", FieldType::Character, 15, 0},
      {"DATAINS", FieldType::Date, 8, 0},          {"COLLEGAM", FieldType::Character, 10, 0},
      {"MULTIPAG", FieldType::Logical, 1, 0},
  };
}

}  // namespace benchlayout
