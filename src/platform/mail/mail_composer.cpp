/*
 * Hands a message to an external mail program as command-line arguments. Attachments are first
 * copied into a new folder under the store, and the program is given the paths of those copies,
 * not of the originals. After a successful run the copies stay on disk, since the mail may still
 * be open in the mail program; after a failed one they are removed at once. A process-wide list
 * records the folders still staged, and what it holds is deleted at normal program end.
 */
#include "platform/mail/mail_composer.h"

#include "platform/process/held_folders.h"
#include "platform/process/run_and_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace mail {

namespace {

constexpr char kMailFolders[] = "mail-*";

// The mail folders this run staged; whatever is left of them goes when the
// program ends.
struct StagedMails {
  QStringList folders;
  // The holds end with the process itself.
  ~StagedMails() {
    for (const QString& folder : std::as_const(folders)) QDir(folder).removeRecursively();
  }
};

StagedMails& stagedMails() {
  static StagedMails staged;
  return staged;
}

}  // namespace

std::optional<QStringList> composeArguments(const Message& message) {
  QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                        QStringLiteral("--body"), message.body};
  for (const QString& file : message.attachments) arguments << QStringLiteral("--attach") << file;
  for (const QString& recipient : message.recipients) {
    // A leading dash would make the address read as an option, so one such recipient refuses the
    // whole message.
    if (recipient.startsWith(QLatin1Char('-'))) return std::nullopt;
    arguments << recipient;
  }
  return arguments;
}

QString findComposer() {
  return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}

QString attachmentStore() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
         QStringLiteral("/OrlixDoc/mail");
}

void sweepStaleMails(const QString& store) {
  process::sweepStaleFolders(store, QString::fromLatin1(kMailFolders));
}

void removeStagedMail(const QString& folder) {
  process::releaseFolder(folder);
  QDir(folder).removeRecursively();
  stagedMails().folders.removeAll(folder);
}

void removeStagedMails() {
  // Walks a copy of the list, because removeStagedMail takes entries out of the original.
  for (const QString& folder : QStringList(stagedMails().folders)) removeStagedMail(folder);
}

QStringList stagedMailFolders() {
  return stagedMails().folders;
}

std::optional<QStringList> stageAttachments(const QStringList& files, const QString& store) {
  // An empty list means success with no folder made; compose relies on this to know there is
  // nothing to remove.
  if (files.isEmpty()) return QStringList();
  if (!QDir().mkpath(store)) return std::nullopt;
  QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  sweepStaleMails(store);
  QTemporaryDir folder(store + QStringLiteral("/mail-XXXXXX"));  // made with mode 0700
  if (!folder.isValid() || !process::holdFolder(folder.path())) return std::nullopt;
  QStringList copies;
  for (int i = 0; i < files.size(); ++i) {
    // Two files of one name each keep it, the later one in a subfolder of its own.
    QString into = folder.path();
    const QString name = QFileInfo(files[i]).fileName();
    // With two files named a.pdf, the second (i = 1) is copied to 2/a.pdf.
    if (QFileInfo::exists(into + QLatin1Char('/') + name)) {
      into += QLatin1Char('/') + QString::number(i + 1);
      if (!QDir().mkdir(into)) break;
    }
    const QString copy = into + QLatin1Char('/') + name;
    if (!QFile::copy(files[i], copy)) break;
    copies << copy;
  }
  // Any break above leaves fewer copies than files, so a partial set is never handed on.
  if (copies.size() != files.size()) {
    process::releaseFolder(folder.path());
    return std::nullopt;  // the folder goes with what was copied into it
  }
  // From here the folder outlives this function, and the staged list takes over its removal.
  folder.setAutoRemove(false);
  stagedMails().folders << folder.path();
  return copies;
}

ComposeResult compose(const Message& message, const QString& program, const QString& store) {
  // Checked before copying, so a refusal leaves nothing on disk. Staging changes only the
  // attachments, so the second composeArguments call below cannot be refused.
  if (!composeArguments(message)) return ComposeResult::Refused;
  const std::optional<QStringList> copies = stageAttachments(message.attachments, store);
  if (!copies) return ComposeResult::NotStaged;
  Message staged = message;
  staged.attachments = *copies;

  const process::RunResult run = process::runAndWait(program, *composeArguments(staged));
  if (run.started && run.succeeded()) return ComposeResult::HandedOver;
  // The mail program never had the copies: they go at once.
  if (!copies->isEmpty()) removeStagedMail(stagedMails().folders.last());
  return run.started ? ComposeResult::NotSent : ComposeResult::Unavailable;
}

}  // namespace mail
