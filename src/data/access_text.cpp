#include "data/access_text.h"

#include "platform/xbase/damage_mark.h"

#include <QFileInfo>

#include <grp.h>
#include <pwd.h>

#include <cerrno>

namespace data {

namespace {

QString userName(unsigned uid) {
  const passwd* user = ::getpwuid(static_cast<uid_t>(uid));
  return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
}

QString groupName(unsigned gid) {
  const group* found = ::getgrgid(static_cast<gid_t>(gid));
  return found ? QString::fromLocal8Bit(found->gr_name) : QString::number(gid);
}

QString bits(const xbase::files::Access& access) {
  return QStringLiteral("%1").arg(access.permissions & 07777, 4, 8, QLatin1Char('0'));
}

// "proprietario rossi, gruppo ufficio, permessi 0644"
QString accessText(const xbase::files::Access& access) {
  return QStringLiteral("proprietario %1, gruppo %2, permessi %3")
      .arg(userName(access.owner), groupName(access.group), bits(access));
}

// What the office must do for the files, given the access of the archive's tables.
QString cureText(const xbase::files::Access& archive) {
  return QStringLiteral(
             "Chi amministra la cartella condivisa deve dare loro il gruppo e i permessi delle tabelle "
             "dell'archivio (gruppo %1, permessi %2): finché non li hanno, le postazioni degli altri utenti "
             "rispondono «Archivio non disponibile».")
      .arg(groupName(archive.group), bits(archive));
}

}  // namespace

QString filesLeftNarrowerText(const std::vector<xbase::files::LeftNarrower>& files) {
  // A mark of damage is looked for by its name alone, never opened: its
  // access keeps nobody out.
  QStringList lines;
  for (const auto& file : files)
    if (xbase::damage::markedName(QFileInfo(file.path).fileName()).isEmpty())
      lines << file.path + QStringLiteral(": ") + accessText(file.now);
  if (lines.isEmpty()) return {};
  return QStringLiteral("La cartella condivisa non ha permesso di dare a questi file l'accesso delle tabelle "
                        "dell'archivio:\n") +
         lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + cureText(files.front().wanted);
}

QString accessRefusedText(const QString& path, int error) {
  if (error != EACCES && error != EPERM) return {};
  // The archive's folder gives every user of the office its files (its
  // group, reading and writing as it has them); its tables may be the very
  // files that lost that access.
  const auto now = xbase::files::accessOf(path);
  const auto folder = xbase::files::accessOf(QFileInfo(path).path());
  if (!now || !folder) return QStringLiteral("Accesso al file negato a questo utente.");
  const xbase::files::Access archive{folder->permissions & 0666, folder->group};
  return QStringLiteral("Accesso al file negato a questo utente (%1).\n").arg(accessText(*now)) +
         cureText(archive);
}

}  // namespace data
