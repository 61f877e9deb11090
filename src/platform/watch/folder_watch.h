#pragma once

// The watch of one folder's file names, and the wait for a file to be
// complete. Both live on the GUI thread: QFileSystemWatcher reports a
// change of the folder without naming a file, so the listener looks at the
// folder again on each report.

#include "platform/watch/folder_files.h"
#include "platform/watch/whole_file.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

namespace watch {

class FolderWatch : public QObject {
  Q_OBJECT
 public:
  explicit FolderWatch(QObject* parent = nullptr);

  // Watches the folder itself (not its subfolders); false when it is not a
  // folder or cannot be watched. Starting again forgets the files set aside.
  bool start(const QString& folder);
  void stop();
  bool isWatching() const { return !folder_.isEmpty(); }
  const QString& folder() const { return folder_; }

  // While work on a file is under way (an import, a hand-over, a wait) the
  // reports are held: the changes meanwhile make one changed() after the
  // last release, so one look follows the work and no file is taken twice.
  void hold() { ++holds_; }
  void release();
  bool isHeld() const { return holds_ > 0; }

  // A file that is not whole, or that stayed after its work failed, is not
  // offered again (else it would block the files after it) until it changes
  // or watching starts again; its own changes are reported as the folder's.
  void setAside(const QString& path);
  // The files set aside and unchanged since; the others are forgotten here.
  QSet<QString> setAsideFiles();

 signals:
  void changed();

 private:
  void folderChanged();
  void forgetSetAside();

  QFileSystemWatcher watcher_;
  QString folder_;
  int holds_ = 0;
  bool pending_ = false;
  QHash<QString, FileStamp> setAside_;  // as each file was when set aside
};

// Holds a watch's reports for the lifetime of the object.
class HeldReports {
 public:
  explicit HeldReports(FolderWatch& watch) : watch_(watch) { watch_.hold(); }
  ~HeldReports() { watch_.release(); }
  HeldReports(const HeldReports&) = delete;
  HeldReports& operator=(const HeldReports&) = delete;

 private:
  FolderWatch& watch_;
};

// Waits on a timer until a file is complete (CompletionCheck) or gone:
// the first look at the next turn of the event loop, then one every
// CompletionCheck::kLookMs, without limit until cancel().
class CompletionWait : public QObject {
  Q_OBJECT
 public:
  explicit CompletionWait(QObject* parent = nullptr);

  void start(const QString& path);
  void cancel();
  // How the following waits judge a file (see CompletionCheck).
  void setCheck(const CompletionCheck& check) {
    cancel();
    check_ = check;
  }
  bool isWaiting() const { return timer_.isActive(); }
  const QString& path() const { return path_; }

 signals:
  void complete(const QString& path);
  void gone(const QString& path);

 private:
  void look();

  QTimer timer_;
  CompletionCheck check_;
  QString path_;
};

}  // namespace watch
