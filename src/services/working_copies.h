#pragma once

// The folder of plain working copies: decrypted pages and files a window
// shows or opens live there until their window or the program closes.

#include <QString>
#include <QStringList>

class QObject;

// The program's temporary folder for decrypted working copies: a private
// subfolder (mode 0700) made inside the configured folder, or inside the
// system's temporary folder when none is configured, held by this process
// (process::holdFolder) for as long as it runs. The working-copy folders
// that runs which crashed left there (ours, held by nobody) are removed
// first; another running program's folder stays. Answers it with its
// closing "/", or an empty string when it could not be made.
QString makeWorkingCopyFolder(const QString& configuredFolder);
// The session's end: empties and removes the working-copy folder made
// above, and the mail folders this run staged.
void removeWorkingCopyFolder(const QString& folder);

// Plain copies a job made (a page or a stored file opened with its desktop
// program, a mail's "Document.ZIP") go when the last job that made them
// ends, not at the session's end. A copy some other program still has then
// (open, or named on its command line: the program the desktop started for
// it) stays until that program lets it go, looked at every few seconds,
// and at the latest until the session ends.
class WorkingCopyJob {
 public:
  WorkingCopyJob() = default;
  // The job ends: each copy it kept goes (as above).
  ~WorkingCopyJob();
  WorkingCopyJob(WorkingCopyJob&& other) noexcept : copies_(std::move(other.copies_)) { other.copies_.clear(); }
  WorkingCopyJob(const WorkingCopyJob&) = delete;
  WorkingCopyJob& operator=(const WorkingCopyJob&) = delete;

  // The copy is this job's until it ends (once, however often it is kept).
  void keep(const QString& copy);
  const QStringList& copies() const { return copies_; }

 private:
  QStringList copies_;
};

// The copy is the job of `owner` (a window) until `owner` is destroyed.
void keepWorkingCopy(QObject* owner, const QString& copy);
// The copies that stayed for a program that still has them; looks at each
// again first (the look the timer makes).
QStringList workingCopiesInUse();
