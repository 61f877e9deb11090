#include "services/working_copies.h"

#include "platform/mail/mail_composer.h"
#include "platform/process/file_users.h"
#include "platform/process/held_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr char kWorkingCopyFolders[] = "OrlixDoc-*";
// How often a copy left for a program that still has it is looked at.
constexpr int kInUseLookMilliseconds = 5000;

// The copies of jobs not ended, with how many jobs keep each; the copies
// whose jobs ended while a program still had them.
struct KeptCopies {
  QHash<QString, int> jobs;
  QStringList inUse;
  QPointer<QTimer> look;
};

KeptCopies& keptCopies() {
  // Never destroyed: a window freed among the program's last steps ends its job.
  static auto* kept = new KeptCopies;
  return *kept;
}

// Erases the copies no program has; answers the ones that stay.
QStringList eraseUnused(const QStringList& copies) {
  QStringList there;
  for (const QString& copy : copies)
    if (QFileInfo::exists(copy)) there << copy;
  const QStringList staying = process::filesInUse(there);
  for (const QString& copy : std::as_const(there))
    if (!staying.contains(copy)) QFile::remove(copy);
  return staying;
}

void lookAgainLater() {
  KeptCopies& kept = keptCopies();
  if (kept.inUse.isEmpty()) {
    if (kept.look) kept.look->stop();
    return;
  }
  if (!kept.look && QCoreApplication::instance()) {
    kept.look = new QTimer(QCoreApplication::instance());
    kept.look->setInterval(kInUseLookMilliseconds);
    QObject::connect(kept.look, &QTimer::timeout, [] { (void)workingCopiesInUse(); });
  }
  if (kept.look && !kept.look->isActive()) kept.look->start();
}

// The jobs of the copies end; the copies no job keeps any more go.
void release(const QStringList& copies) {
  KeptCopies& kept = keptCopies();
  QStringList unkept;
  for (const QString& copy : copies) {
    auto job = kept.jobs.find(copy);
    if (job == kept.jobs.end() || --job.value() > 0) continue;
    kept.jobs.erase(job);
    unkept << copy;
  }
  if (unkept.isEmpty()) return;
  for (const QString& staying : eraseUnused(unkept))
    if (!kept.inUse.contains(staying)) kept.inUse << staying;
  lookAgainLater();
}

// A window's job: a child of the window, so it ends as the window goes.
class WindowJob : public QObject {
 public:
  explicit WindowJob(QObject* window) : QObject(window) {}
  WorkingCopyJob copies;
};

}  // namespace

WorkingCopyJob::~WorkingCopyJob() {
  release(copies_);
}

void WorkingCopyJob::keep(const QString& copy) {
  if (copy.isEmpty() || copies_.contains(copy)) return;
  copies_ << copy;
  KeptCopies& kept = keptCopies();
  ++kept.jobs[copy];
  kept.inUse.removeAll(copy);  // a job of its own again
}

void keepWorkingCopy(QObject* owner, const QString& copy) {
  if (!owner || copy.isEmpty()) return;
  WindowJob* job = nullptr;
  for (QObject* child : owner->children())
    if ((job = dynamic_cast<WindowJob*>(child))) break;
  if (!job) job = new WindowJob(owner);
  job->copies.keep(copy);
}

QStringList workingCopiesInUse() {
  KeptCopies& kept = keptCopies();
  kept.inUse = eraseUnused(kept.inUse);
  lookAgainLater();
  return kept.inUse;
}

QString makeWorkingCopyFolder(const QString& configuredFolder) {
  const QString parent = configuredFolder.trimmed().isEmpty() ? QDir::tempPath() : configuredFolder.trimmed();
  QDir().mkpath(parent);
  // What a run that crashed left here goes first; a running program's folder stays.
  process::sweepStaleFolders(parent, QString::fromLatin1(kWorkingCopyFolders));
  QTemporaryDir folder(QDir(parent).filePath(QStringLiteral("OrlixDoc-XXXXXX")));
  if (!folder.isValid()) return QString();
  QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (!process::holdFolder(folder.path())) return QString();
  folder.setAutoRemove(false);
  QString path = folder.path();
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

void removeWorkingCopyFolder(const QString& folder) {
  // The session ends: the mails' plain copies go with the working copies.
  mail::removeStagedMails();
  KeptCopies& kept = keptCopies();
  kept.inUse.clear();
  if (kept.look) kept.look->stop();
  if (folder.isEmpty()) return;
  process::releaseFolder(folder);
  QDir(folder).removeRecursively();
}
