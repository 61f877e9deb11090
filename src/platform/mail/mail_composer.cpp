#include "platform/mail/mail_composer.h"

#include "platform/process/run_and_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace mail {

namespace {

// Folders of earlier mails that the mail program has had a day to read.
void removeOldMails(const QString& store, const QDateTime& now) {
  const QDateTime limit = now.addDays(-1);
  for (const QFileInfo& folder :
       QDir(store).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
    if (folder.lastModified() < limit) QDir(folder.absoluteFilePath()).removeRecursively();
  }
}

}  // namespace

std::optional<QStringList> composeArguments(const Message& message) {
  QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                        QStringLiteral("--body"), message.body};
  for (const QString& file : message.attachments) arguments << QStringLiteral("--attach") << file;
  for (const QString& recipient : message.recipients) {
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

std::optional<QStringList> stageAttachments(const QStringList& files, const QString& store,
                                            const QDateTime& now) {
  if (files.isEmpty()) return QStringList();
  if (!QDir().mkpath(store)) return std::nullopt;
  QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  removeOldMails(store, now);
  QTemporaryDir folder(store + QStringLiteral("/mail-XXXXXX"));  // made with mode 0700
  if (!folder.isValid()) return std::nullopt;
  QStringList copies;
  for (int i = 0; i < files.size(); ++i) {
    // Two files of one name each keep it, the later one in a subfolder of its own.
    QString into = folder.path();
    const QString name = QFileInfo(files[i]).fileName();
    if (QFileInfo::exists(into + QLatin1Char('/') + name)) {
      into += QLatin1Char('/') + QString::number(i + 1);
      if (!QDir().mkdir(into)) return std::nullopt;
    }
    const QString copy = into + QLatin1Char('/') + name;
    if (!QFile::copy(files[i], copy)) return std::nullopt;
    copies << copy;
  }
  folder.setAutoRemove(false);
  return copies;
}

ComposeResult compose(const Message& message, const QString& program, const QString& store) {
  if (!composeArguments(message)) return ComposeResult::Refused;
  const std::optional<QStringList> copies = stageAttachments(message.attachments, store);
  if (!copies) return ComposeResult::NotStaged;
  Message staged = message;
  staged.attachments = *copies;

  const process::RunResult run = process::runAndWait(program, *composeArguments(staged));
  if (!run.started) return ComposeResult::Unavailable;
  return run.succeeded() ? ComposeResult::HandedOver : ComposeResult::NotSent;
}

}  // namespace mail
