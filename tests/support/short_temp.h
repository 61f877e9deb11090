#pragma once

#include <QDir>
#include <QString>

namespace testsupport {

// The template of a temporary folder (for QTemporaryDir) whose path leaves
// `room` characters for the names under it within the 79 characters a value
// of ORLIX.INI is read back with (the archive's folder, the folder to
// watch): in TMPDIR when that is short enough, else in /tmp.
inline QString shortTempTemplate(const QString& name, int room) {
  constexpr int kIniValue = 79;
  const QString leaf = QLatin1Char('/') + name + QStringLiteral("-XXXXXX");
  const QString inTemp = QDir::tempPath() + leaf;
  return inTemp.size() + room <= kIniValue ? inTemp : QStringLiteral("/tmp") + leaf;
}

}  // namespace testsupport
