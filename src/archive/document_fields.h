#pragma once

// A document's catalogue fields as a window's edit controls show them. The
// document form, the viewer's card and OrlixDocPDF's dialog map them onto
// DocumentValues and back through here, each naming the controls it has;
// a field without a control is left as it is.

#include "archive_core/document_store.h"

#include <array>

class PICTURESLE;
class SLE_CAL;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace archive {

struct DocumentFieldControls {
  QPlainTextEdit* OGGETTO = nullptr;
  QPlainTextEdit* MYNOTA = nullptr;
  PICTURESLE* NUMERODOC = nullptr;
  PICTURESLE* SOGGETTO = nullptr;
  PICTURESLE* NSRIFERIM = nullptr;
  PICTURESLE* WEBURL = nullptr;
  SLE_CAL* DATADOC = nullptr;
  SLE_CAL* SCADENZA = nullptr;
  QCheckBox* ESEGUITA = nullptr;
  QComboBox* SECURITY = nullptr;
  // The three category levels, read only: the window fills and presets them,
  // each level's choices following the one above.
  std::array<QComboBox*, 3> TIPODOC{};
};

// How a window reads its controls.
struct FieldReading {
  // A picture edit's shown text, or its value as its field spec takes it (ui::VALUE).
  enum class Edit { Text, Value } edits = Edit::Text;
  // A category level's current entry's code, or the code of the entry whose
  // text was typed (text naming none is blank).
  enum class Category { Current, Chosen } categories = Category::Current;
  bool trimSecurity = false;
};

// How a window fills its picture edits: their text as it stands (setText),
// or as a value their picture shows (setTEXTVALUE).
enum class EditFilling { Text, TextValue };

DocumentValues readFields(const DocumentFieldControls& controls, const FieldReading& how = {});
void showFields(const DocumentFieldControls& controls, const DocumentValues& values, EditFilling how);

}  // namespace archive
