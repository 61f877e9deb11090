#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace testsupport {

// A path of exactly `length` characters, its closing "/" included, that
// leads to `folder`: a link at the end of a chain of new folders under
// `base`, as a share mounted deep in a user's home gives. Empty when `base`
// leaves no room or the link cannot be made.
inline QString deepPathTo(const QString& folder, const QString& base, int length) {
  const qsizetype room = length - base.size() - 2;  // the "/" after base and the closing one
  if (room < 1) return QString();
  QString below(room, u'p');
  for (qsizetype at = 60; at < room - 1; at += 61) below[at] = u'/';
  const QString link = base + QLatin1Char('/') + below;
  if (!QDir().mkpath(link.section(u'/', 0, -2))) return QString();
  if (!QFile::link(QDir(folder).absolutePath(), link)) return QString();
  return link + QLatin1Char('/');
}

}  // namespace testsupport
