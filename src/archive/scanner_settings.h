#pragma once

// The scanner choices of a document form's page tab and their keeping in
// section "TWAIN" of ORLIX.INI: read when the form opens, written whenever it
// closes. The lists are the ones the scanning methods read the chosen
// values from.

#include "data/category_lists.h"

#include <QString>
#include <QStringList>

namespace archive {

// FILLRESOLUTION: "Low", "High" with the WIA driver ("2"), else the DPI steps.
QStringList FILLRESOLUTION(const QString& driver);
// FILLPIXELTYPE: {text, TWAIN pixel type}, "None" -1 to "Palette" 3.
data::ListChoices FILLPIXELTYPE();
// FILLFORMATPAGE: {text, TWAIN page size}, "None" 0 to "Executive" 7.
data::ListChoices FILLFORMATPAGE();
// FILLIMAGETYPE: the file types of scanned pages.
QStringList FILLIMAGETYPE();
// FILLSECURITY: the secrecy levels a document may carry, blank first.
QStringList FILLSECURITY();

// INIREADSTRING: a key's value (at most 1023 characters), "" when the key or
// the file is missing.
QString INIREADSTRING(const QString& file, const QString& section, const QString& key);

// The page tab's scanner choices that ORLIX.INI keeps.
struct ScannerSettings {
  QString resolution;  // the resolution list's text
  QString imageType;   // the image-type list's value
  bool hideUi = true;  // "No UI" ticked
  bool operator==(const ScannerSettings&) const = default;
};

// As the page tab opens: "Low" with the WIA driver whatever the file says,
// else the key or "150"; the type or ".JPG"; "No UI" ticked unless "UI" is "1".
// `held`: whether the file holds the keys as answered (no default, no WIA rule).
ScannerSettings readScannerSettings(const QString& iniFile, const QString& driver, bool* held = nullptr);
// As the form closes: "Resolution", "Type", and "UI" "0" or "1".
void writeScannerSettings(const QString& iniFile, const ScannerSettings& settings);

}  // namespace archive
