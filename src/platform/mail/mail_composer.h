#pragma once

// A mail handed to the user's mail program through xdg-email (xdg-utils),
// which opens the program's compose window with subject, text, attachments
// and recipients filled in. The program is started without a shell, with an
// argument list, so no text of the mail can become a command or an option.
//
// xdg-email ends before the mail program has read the attachments, and it
// cannot tell a sent mail from an abandoned one: an exit code of 0 means the
// mail was handed over, nothing more. Because the files a caller attaches
// (a working copy, an archive the next mail rewrites) may change or go
// before the mail program reads them, each mail's attachments are copied
// into a folder of their own under the user's cache folder (mode 0700).
// Those copies may be plain copies of encrypted documents, so they live no
// longer than the mail needs them: a folder the mail program never had goes
// at once, the others when the program ends (removeStagedMails, and at the
// latest as the process exits), and the folders a run that crashed left
// behind (no running process holds them) go when a later run stages a mail
// or starts (sweepStaleMails).

#include <QString>
#include <QStringList>

#include <optional>

namespace mail {

struct Message {
  QString subject;
  QString body;
  QStringList attachments;  // full paths, attached in this order
  QStringList recipients;   // addresses for "To", in this order
};

// The argument list of xdg-email for a message: --utf8, --subject, --body,
// --attach per file, then the recipients. None when a recipient begins with
// "-", which xdg-email would take for an option.
std::optional<QStringList> composeArguments(const Message& message);

// The xdg-email program on PATH; empty when there is none.
QString findComposer();

// The folder under which mail attachments are copied:
// <user cache folder>/OrlixDoc/mail.
QString attachmentStore();

// Copies the files into a new private folder under store that this process
// holds, after removing the store's stale folders. Answers the copies'
// paths in the files' order (each keeps its file name); none when a file
// cannot be copied, in which case nothing of this mail is kept.
std::optional<QStringList> stageAttachments(const QStringList& files, const QString& store);

// Removes the mail folders under store that no running program holds.
void sweepStaleMails(const QString& store = attachmentStore());
// Removes the mail folders this run staged (the program's end).
void removeStagedMails();
// The mail folders this run staged and still keeps.
QStringList stagedMailFolders();

enum class ComposeResult {
  HandedOver,   // xdg-email ended with 0
  NotSent,      // it ended with another code or crashed
  Unavailable,  // it could not be started
  Refused,      // the message cannot be expressed safely (composeArguments)
  NotStaged,    // the attachments could not be copied
};

// Stages the attachments, runs program (xdg-email) with the message's
// arguments and waits for it to end while the calling thread's events keep
// being processed (process::runAndWait; the caller's windows stay painted,
// it disables them).
ComposeResult compose(const Message& message, const QString& program,
                      const QString& store = attachmentStore());

}  // namespace mail
