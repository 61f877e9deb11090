// The document form's mail buttons: the page tab mails the selected page or
// every page, the attached-file tab the attached file, packed into
// "Document.ZIP" (a PDF page goes as the plain PDF itself) and handed to the
// user's mail program through SENDMAILMAPI. The plain copies and the archive
// made for a mail go once it is sent or given up.

#include "archive/document_form.h"
#include "pages/page_store.h"
#include "pages/zip_window.h"
#include "platform/texts/texts.h"
#include "services/file_encryption.h"
#include "services/mapi_mail.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "services/stored_names.h"
#include "services/working_copies.h"

#include <QDir>
#include <QFileInfo>
#include <QRadioButton>

namespace {

void nothingToSend() {
  MESSAGGIO(texts::text(1089), texts::text(1139));
}

// A plain copy of an archive file in the temporary folder under the name
// given, the mail's until it is sent or given up; empty when it could not
// be made.
QString plainCopy(const QString& stored, const QString& name, WorkingCopyJob& mail) {
  const ProgramState& state = programState();
  const QString plain = storedFileTarget(state.CTMPDIRECTORY(), name);
  if (plain.isEmpty()) return {};
  mail.keep(plain);
  return DECRYPTFILE(stored, plain, state.CARCHIVEPASSWORD()) ? plain : QString();
}

// Packs the files and mails the archive, the mail's like the files: the
// mail program is handed a copy of its own (SENDMAILMAPI).
void mailZipped(ARCHEDITWINDOW* form, const QStringList& files, WorkingCopyJob& mail) {
  const QString zip = QDir(programState().CTMPDIRECTORY()).filePath(QStringLiteral("Document.ZIP"));
  mail.keep(zip);
  if (!form->ZIP(files)) return;
  (void)SENDMAILMAPI(kDocumentMailSubject, kDocumentMailText, {zip});
}

}  // namespace

bool ARCHEDITWINDOW::ZIP(const QStringList& files) {
  return ZIPDOCUMENT(this, files);
}

void TAB1DOCUMENTI::EMAIL1() {
  ARCHEDITWINDOW* form = this->form();
  WorkingCopyJob mail;  // its plain copies go once it is sent or given up
  if (form->pageList.ISEMPTY()) return nothingToSend();
  const QString name = form->pageList.NOMEFILE();
  QStringList files;
  const bool pdf = pages::fileExtension(name.trimmed()).toUpper() == QLatin1String(".PDF");
  if (pdf || !ALLPAGES->isChecked()) {
    // Decrypted afresh: what lies under the name in the temporary folder
    // may be another document's copy.
    const QString stored = existingStoredFile(programState().CTIFDIRECTORY(), name);
    if (stored.isEmpty()) return nothingToSend();
    const QString plain = plainCopy(stored, name, mail);
    if (plain.isEmpty()) return;  // the decryption told the user
    files << plain;
  } else {
    files = form->DECRIPTAPAGINE();
    for (const QString& file : std::as_const(files)) mail.keep(file);
    if (files.isEmpty()) return nothingToSend();
  }
  if (pdf)
    (void)SENDMAILMAPI(kDocumentMailSubject, kDocumentMailText, files);
  else
    mailZipped(form, files, mail);
  setFocus();
}

void TAB2DOCUMENTI::EMAIL() {
  WorkingCopyJob mail;  // its plain copies go once it is sent or given up
  QStringList files;
  const QString net = form_->CATTACHEDFILEPATHNAMENET;
  if (TIPOVIEWER() == QLatin1String("1") && QFileInfo(form_->CATTACHEDFILEPATHNAME).isFile()) {
    files << form_->CATTACHEDFILEPATHNAME;
  } else if (TIPOVIEWER() == QLatin1String("2") && QFileInfo(net).isFile()) {
    const QString plain = plainCopy(net, QFileInfo(net).fileName(), mail);
    if (plain.isEmpty()) return;  // the decryption told the user
    files << plain;
  } else {
    return nothingToSend();
  }
  mailZipped(form_, files, mail);
  setFocus();
}
