/*
 * Supplies the fixed choice lists of the scanner controls and carries three scanner choices
 * between a ScannerSettings and the INI file. Reading and writing meet in storedForm, the settings
 * as the three texts the file would hold. The reader compares that form with the stored texts to
 * answer `held`, and the writer compares them to skip a rewrite. Both depend on the texts keeping
 * the order of kKeys.
 */
#include "archive/scanner_settings.h"

#include "services/ini_access.h"
#include "services/orlix_ini.h"

namespace archive {

namespace {

constexpr char kWiaDriver[] = "2";

QString section(const OrlixIniKey& key) {
  return QString::fromLatin1(key.section);
}
QString name(const OrlixIniKey& key) {
  return QString::fromLatin1(key.key);
}

}  // namespace

QStringList FILLRESOLUTION(const QString& driver) {
  if (driver == QLatin1String(kWiaDriver)) return {QStringLiteral("Low"), QStringLiteral("High")};
  return {QStringLiteral("100"), QStringLiteral("150"), QStringLiteral("200"), QStringLiteral("300")};
}

data::ListChoices FILLPIXELTYPE() {
  return {{QStringLiteral("None"), -1},
          {QStringLiteral("B/W"), 0},
          {QStringLiteral("Gray"), 1},
          {QStringLiteral("RGB"), 2},
          {QStringLiteral("Palette"), 3}};
}

data::ListChoices FILLFORMATPAGE() {
  return {{QStringLiteral("None"), 0},         {QStringLiteral("A4"), 1},       {QStringLiteral("A5"), 2},
          {QStringLiteral("A5 Landscape"), 3}, {QStringLiteral("B5"), 4},       {QStringLiteral("Legal"), 5},
          {QStringLiteral("Letter"), 6},       {QStringLiteral("Executive"), 7}};
}

QStringList FILLIMAGETYPE() {
  return {QStringLiteral(".JPG"), QStringLiteral(".TIF")};
}

QStringList FILLSECURITY() {
  return {QStringLiteral(" "), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
          QStringLiteral("4")};
}

QString INIREADSTRING(const QString& file, const QString& sectionName, const QString& key) {
  return INIFILESPEC(file).GETSTRING(sectionName, key);
}

namespace {

// The three keys, all of section "TWAIN".
const OrlixIniKey kKeys[] = {orlixini::Resolution, orlixini::Type, orlixini::UI};

// Their values as the file holds them, from one reading of it.
QStringList storedSettings(const QString& iniFile) {
  // The answers are used by position, in the order of kKeys: 0 the resolution, 1 the image type, 2
  // the UI flag. A key added or moved there needs the same change in storedForm and
  // readScannerSettings.
  QStringList names;
  for (const OrlixIniKey& key : kKeys) names << name(key);
  return INIFILESPEC(iniFile).GETSTRINGS(section(orlixini::Resolution), names);
}

// The three keys' texts for the settings.
QStringList storedForm(const ScannerSettings& settings) {
  // The flag is stored the other way round: hideUi true becomes "0", false becomes "1".
  return {settings.resolution, settings.imageType, settings.hideUi ? QStringLiteral("0") : QStringLiteral("1")};
}

}  // namespace

ScannerSettings readScannerSettings(const QString& iniFile, const QString& driver, bool* held) {
  const QStringList stored = storedSettings(iniFile);
  ScannerSettings settings;
  if (driver == QLatin1String(kWiaDriver)) {
    settings.resolution = QStringLiteral("Low");
  } else {
    settings.resolution = stored.at(0);
    if (settings.resolution.isEmpty())
      settings.resolution = QString::fromLatin1(orlixini::kDefaultResolution);
  }
  settings.imageType = stored.at(1);
  if (settings.imageType.isEmpty()) settings.imageType = QString::fromLatin1(orlixini::kDefaultType);
  settings.hideUi = stored.at(2) != QLatin1String("1");
  // The raw texts are compared, so a default that had to be filled in counts as not held. With an
  // empty UI key, hideUi is true and its form is "0", which differs from "", so the answer is
  // false.
  if (held) *held = storedForm(settings) == stored;
  return settings;
}

void writeScannerSettings(const QString& iniFile, const ScannerSettings& settings) {
  const QStringList wanted = storedForm(settings);
  // A file that holds them already is left as it is: no rewrite for nothing.
  if (storedSettings(iniFile) == wanted) return;
  // The first write that fails is told and ends the writing: one box.
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    if (!WRITETOINI(section(kKeys[i]), name(kKeys[i]), wanted.at(qsizetype(i)), iniFile)) return;
}

}  // namespace archive
