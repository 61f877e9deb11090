#include "platform/xbase/damage_mark.h"

#include "platform/xbase/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace xbase::damage {

namespace {

const QString kSuffix = QStringLiteral(".damaged");

// What this process made or took away, by index path in lower case: it
// stands over a listing made before.
std::mutex knownMutex;
QHash<QString, bool> known;

QString keyOf(const QString& indexPath) {
  return QDir::cleanPath(QFileInfo(indexPath).absoluteFilePath()).toLower();
}

void note(const QString& indexPath, bool isMarked) {
  const std::lock_guard guard(knownMutex);
  known.insert(keyOf(indexPath), isMarked);
}

}  // namespace

QString markPath(const QString& indexPath) {
  return indexPath + kSuffix;
}

bool marked(const QString& indexPath) {
  {
    const std::lock_guard guard(knownMutex);
    if (const auto it = known.constFind(keyOf(indexPath)); it != known.constEnd()) return it.value();
  }
  const QFileInfo index(indexPath);
  return !files::nameAsLastListed(index.path(), index.fileName() + kSuffix).isEmpty();
}

bool markedIn(const QStringList& listing, const QString& indexName) {
  return !files::nameInListing(listing, indexName + kSuffix).isEmpty();
}

Status mark(const QString& indexPath) {
  const QByteArray native = QFile::encodeName(markPath(indexPath));
  int fd;
  do fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status(StatusCode::IoError, QStringLiteral("cannot write %1").arg(markPath(indexPath)));
  ::close(fd);
  note(indexPath, true);
  return {};
}

Status unmark(const QString& indexPath) {
  const QFileInfo index(indexPath);
  if (Status status = files::erase(index.path(), index.fileName() + kSuffix); !status.ok()) return status;
  note(indexPath, false);
  return {};
}

}  // namespace xbase::damage
