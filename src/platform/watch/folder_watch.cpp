/*
 * Turns the file system's reports into changed() signals and polls single files until they are
 * complete or gone. Reports that arrive during a hold are merged into one, sent after the last
 * release. Files set aside are remembered by their stamp, and a different stamp makes them
 * eligible again.
 */
#include "platform/watch/folder_watch.h"

#include "platform/messages/message_sink.h"

#include <QFileInfo>

namespace watch {

FolderWatch::FolderWatch(QObject* parent) : QObject(parent) {
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::folderChanged);
  // A folder's watch reports new and removed names, not a file written anew in place.
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FolderWatch::folderChanged);
}

bool FolderWatch::start(const QString& folder) {
  stop();
  const QFileInfo info(folder);
  if (!info.isDir() || !watcher_.addPath(info.absoluteFilePath())) return false;
  folder_ = folder;
  // Reached only on success: a failed start leaves the watch stopped but keeps the files set
  // aside.
  forgetSetAside();
  return true;
}

void FolderWatch::stop() {
  if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
  folder_.clear();
  // holds_ is left as it is, since whoever holds the watch will still call release().
  pending_ = false;
}

void FolderWatch::setAside(const QString& path) {
  const std::optional<FileStamp> stamp = stampOf(path);
  if (!stamp) return;  // gone already: nothing to pass over
  setAside_.insert(path, *stamp);
  if (!watcher_.files().contains(path)) watcher_.addPath(path);
}

QSet<QString> FolderWatch::setAsideFiles() {
  QSet<QString> unchanged;
  for (auto file = setAside_.begin(); file != setAside_.end();) {
    // A file that has gone has no stamp, which never equals the stored one, so it is dropped too.
    if (stampOf(file.key()) == file.value()) {
      unchanged.insert(file.key());
      ++file;
      continue;
    }
    watcher_.removePath(file.key());
    file = setAside_.erase(file);
  }
  return unchanged;
}

void FolderWatch::forgetSetAside() {
  if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
  setAside_.clear();
}

void FolderWatch::folderChanged() {
  if (!isWatching()) return;
  if (isHeld()) {
    pending_ = true;
  } else {
    emit changed();
  }
}

void FolderWatch::release() {
  // Of two holds the first release leaves one and sends nothing; a release without a hold is
  // ignored.
  if (holds_ == 0 || --holds_ > 0 || !pending_) return;
  pending_ = false;
  // After the releasing work has returned, not inside it; held again by then, it waits once more.
  messages::later(this, [this] { emit folderChanged(); });
}

CompletionWait::CompletionWait(QObject* parent) : QObject(parent) {
  connect(&timer_, &QTimer::timeout, this, &CompletionWait::look);
}

void CompletionWait::start(const QString& path) {
  // Comes before path_ changes, because cancel() forgets the earlier look under the old path.
  cancel();
  path_ = path;
  timer_.start(0);
}

void CompletionWait::cancel() {
  timer_.stop();
  check_.forget(path_);
}

void CompletionWait::look() {
  // start() set the interval to 0 for an immediate first look; left so, the timer would fire on
  // every turn of the event loop.
  timer_.setInterval(CompletionCheck::kLookMs);
  switch (check_.check(path_)) {
    case FileState::Complete:
      // Stopped before the signal, since a listener may start the next wait from it.
      timer_.stop();
      emit complete(path_);
      break;
    case FileState::Gone:
      timer_.stop();
      emit gone(path_);
      break;
    case FileState::Busy:
      break;
  }
}

}  // namespace watch
