#pragma once

// Which files of a watched folder are taken, and when a file is complete.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace watch {

struct FolderFile {
  QString extension;  // as asked, for example "PDF"
  QString name;       // the file's name in the folder
  QString path;       // folder + "/" + name
};

// For each extension in the order given, the first file of the folder with
// that extension (matched without regard to case), in name order without
// regard to case; extensions without a file are left out. Only regular
// files are taken — a symbolic link could make another of the user's files
// be filed — and paths set aside are passed over.
QList<FolderFile> firstFiles(const QString& folder, const QStringList& extensions,
                             const QSet<QString>& setAside = {});

enum class FileState {
  Complete,  // nobody is writing it: it may be taken
  Busy,      // still being written, or not yet seen steady
  Gone,      // no longer a regular file of that name
};

// Whether a file is written to its end. A read lease (F_SETLEASE) is granted
// only while no process has the file open for writing, which answers at
// once. Where a lease cannot be had (network file systems, a file of
// another owner) the file counts as complete once its size and modification
// time have held over looks at least the steady time apart; call check()
// again every kLookMs until it answers Complete or Gone. Without a lease
// that is only a guess from a pause: the caller reads the content whole
// (whole_file.h) before it erases anything.
//
// A lease that a writer breaks while it is held makes the kernel signal the
// holder (SIGIO), whose default action ends the process; the check gives
// SIGIO a handler that does nothing, unless the program has its own.
class CompletionCheck {
 public:
  static constexpr int kLookMs = 300;
  // Without a lease a pause of a few seconds is asked for: a writer on a
  // share pauses longer than a local one.
  static constexpr int kSteadyMs = 5000;

  // Without leases every file is judged by its steadiness alone (as on a
  // network file system).
  explicit CompletionCheck(bool useLeases = true, int steadyMs = kSteadyMs)
      : useLeases_(useLeases), steadyMs_(steadyMs) {}

  FileState check(const QString& path);
  void forget(const QString& path) { looks_.remove(path); }
  int steadyMs() const { return steadyMs_; }
  // The clock the looks are timed on: the system's unless another is given.
  void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

 private:
  struct Look {
    qint64 size;
    qint64 modifiedNs;
    QDateTime at;
  };
  FileState steady(const QString& path, qint64 size, qint64 modifiedNs);

  bool useLeases_;
  int steadyMs_;
  std::function<QDateTime()> clock_ = &QDateTime::currentDateTimeUtc;
  QHash<QString, Look> looks_;
};

}  // namespace watch
