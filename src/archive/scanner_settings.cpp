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

ScannerSettings readScannerSettings(const QString& iniFile, const QString& driver) {
  const auto read = [&](const OrlixIniKey& key) { return INIREADSTRING(iniFile, section(key), name(key)); };
  ScannerSettings settings;
  if (driver == QLatin1String(kWiaDriver)) {
    settings.resolution = QStringLiteral("Low");
  } else {
    settings.resolution = read(orlixini::Resolution);
    if (settings.resolution.isEmpty())
      settings.resolution = QString::fromLatin1(orlixini::kDefaultResolution);
  }
  settings.imageType = read(orlixini::Type);
  if (settings.imageType.isEmpty()) settings.imageType = QString::fromLatin1(orlixini::kDefaultType);
  settings.hideUi = read(orlixini::UI) != QLatin1String("1");
  return settings;
}

void writeScannerSettings(const QString& iniFile, const ScannerSettings& settings) {
  // The first write that fails is told and ends the writing: one box.
  (void)(WRITETOINI(section(orlixini::Resolution), name(orlixini::Resolution), settings.resolution, iniFile) &&
         WRITETOINI(section(orlixini::Type), name(orlixini::Type), settings.imageType, iniFile) &&
         WRITETOINI(section(orlixini::UI), name(orlixini::UI),
                    settings.hideUi ? QStringLiteral("0") : QStringLiteral("1"), iniFile));
}

}  // namespace archive
