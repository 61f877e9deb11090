#include "platform/xbase/damage_mark.h"

#include "platform/xbase/checkpoint.h"
#include "platform/xbase/file_handle.h"
#include "platform/xbase/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace xbase::damage {

namespace {

const QString kSuffix = QStringLiteral(".damaged");

// What this process made or took away, by index path in lower case (with
// the index file's path as its mark spells it and the listings made until
// then): it stands over a listing of its folder made before, and yields to
// one made since.
struct Known {
  QString path;
  bool marked = false;
  std::uint64_t listings = 0;
};
std::mutex knownMutex;
QHash<QString, Known> known;

QString keyOf(const QString& indexPath) {
  return QDir::cleanPath(QFileInfo(indexPath).absoluteFilePath()).toLower();
}

void note(const QString& indexPath, bool isMarked) {
  const std::lock_guard guard(knownMutex);
  known.insert(keyOf(indexPath), {indexPath, isMarked, files::listingsMade()});
}

// The index file's name as its mark spells it: as a mark of it already
// does in any letter case (made here, or in the folder's last listing),
// else as the folder's last listing spells the file, else as given. So a
// file has one mark whoever names it how; nothing is looked at on the disc.
QString spelling(const QString& indexPath) {
  const QFileInfo index(indexPath);
  {
    const std::lock_guard guard(knownMutex);
    if (const auto it = known.constFind(keyOf(indexPath)); it != known.constEnd() && it->marked)
      return QFileInfo(it->path).fileName();
  }
  const QStringList listing = files::asLastListed(index.path());
  if (const QString mark = files::nameInListing(listing, index.fileName() + kSuffix); !mark.isEmpty())
    return markedName(mark);
  const QString file = files::nameInListing(listing, index.fileName());
  return file.isEmpty() ? index.fileName() : file;
}

}  // namespace

QString markPath(const QString& indexPath) {
  return QFileInfo(indexPath).dir().filePath(spelling(indexPath)) + kSuffix;
}

bool marked(const QString& indexPath) {
  const QFileInfo index(indexPath);
  {
    const std::lock_guard guard(knownMutex);
    if (const auto it = known.constFind(keyOf(indexPath));
        it != known.constEnd() && it->listings >= files::lastListedAt(index.path()))
      return it->marked;
  }
  return !files::nameAsLastListed(index.path(), index.fileName() + kSuffix).isEmpty();
}

QString markedName(const QString& entry) {
  if (entry.size() <= kSuffix.size() || !entry.endsWith(kSuffix, Qt::CaseInsensitive)) return {};
  return entry.chopped(kSuffix.size());
}

bool markedIn(const QStringList& listing, const QString& indexName) {
  return !files::nameInListing(listing, indexName + kSuffix).isEmpty();
}

QStringList markedFiles(const QString& folder) {
  QStringList names;
  const auto add = [&names](const QString& name) {
    if (!names.contains(name, Qt::CaseInsensitive)) names << name;
  };
  QString listed = folder;
  QStringList listing = files::asLastListed(listed);
  if (listing.isEmpty()) listing = files::asLastListed(listed = QDir::cleanPath(folder));
  const std::uint64_t listedAt = files::lastListedAt(listed);
  const QDir inFolder(folder);
  const std::lock_guard guard(knownMutex);
  // What this process made or took away since the listing stands over it.
  const auto knownSince = [&](const QString& name) -> const Known* {
    const auto it = known.constFind(keyOf(inFolder.filePath(name)));
    return it != known.constEnd() && it->listings >= listedAt ? &*it : nullptr;
  };
  for (const QString& entry : listing) {
    const QString index = markedName(entry);
    if (index.isEmpty()) continue;
    if (const Known* since = knownSince(index); since && !since->marked) continue;
    const QString onDisc = files::nameInListing(listing, index);
    add(onDisc.isEmpty() ? index : onDisc);
  }
  for (const Known& mark : std::as_const(known)) {
    const QString name = QFileInfo(mark.path).fileName();
    if (mark.marked && knownSince(name) == &mark) {
      const QString onDisc = files::nameInListing(listing, name);
      add(onDisc.isEmpty() ? name : onDisc);
    }
  }
  return names;
}

Result<bool> mark(const QString& indexPath, const std::optional<files::Access>& access) {
  const QString path = markPath(indexPath);
  // Made only where there is none: one already there is the same mark,
  // another user's perhaps, and opening it again could be refused.
  auto made = files::makeNewFile(path, access ? access : files::accessToKeep(indexPath));
  if (!made.ok() && made.status().failure().error != EEXIST) return made.status();
  note(path.chopped(kSuffix.size()), true);
  return made.ok();
}

Status unmark(const QString& indexPath) {
  const QFileInfo index(indexPath);
  if (Status status = files::erase(index.path(), index.fileName() + kSuffix); !status.ok()) return status;
  note(indexPath, false);
  return {};
}

}  // namespace xbase::damage
