// The document form's mail buttons: the page tab mails the selected page or
// every page, the attached-file tab the attached file, packed into
// "Document.ZIP" (a PDF page goes as the plain PDF itself) and handed to the
// user's mail program through SENDMAILMAPI.

#include "archive/document_form.h"
#include "pages/page_store.h"
#include "pages/zip_window.h"
#include "platform/texts/texts.h"
#include "services/file_encryption.h"
#include "services/mapi_mail.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "services/stored_names.h"

#include <QDir>
#include <QFileInfo>
#include <QRadioButton>

namespace {

const QString kSubject = QStringLiteral("OrlixDoc Dcument");
const QString kText = QStringLiteral("OrlixDoc");

void nothingToSend() {
  MESSAGGIO(texts::text(1089), texts::text(1139));
}

// A plain copy of an archive file in the temporary folder under the name
// given; empty when it could not be made.
QString plainCopy(const QString& stored, const QString& name) {
  const ProgramState& state = programState();
  const QString plain = storedFileTarget(state.CTMPDIRECTORY(), name);
  if (plain.isEmpty() || !DECRYPTFILE(stored, plain, state.CARCHIVEPASSWORD())) return {};
  return plain;
}

// Packs the files and mails the archive.
void mailZipped(ARCHEDITWINDOW* form, const QStringList& files) {
  if (!form->ZIP(files)) return;
  (void)SENDMAILMAPI(kSubject, kText,
                     {QDir(programState().CTMPDIRECTORY()).filePath(QStringLiteral("Document.ZIP"))});
}

}  // namespace

bool ARCHEDITWINDOW::ZIP(const QStringList& files) {
  return ZIPDOCUMENT(this, files);
}

void TAB1DOCUMENTI::EMAIL1() {
  ARCHEDITWINDOW* form = this->form();
  if (form->pageList.ISEMPTY()) return nothingToSend();
  const QString name = form->pageList.NOMEFILE();
  QStringList files;
  const bool pdf = pages::fileExtension(name.trimmed()).toUpper() == QLatin1String(".PDF");
  if (pdf || !ALLPAGES->isChecked()) {
    // Decrypted afresh: what lies under the name in the temporary folder
    // may be another document's copy.
    const QString stored = existingStoredFile(programState().CTIFDIRECTORY(), name);
    if (stored.isEmpty()) return nothingToSend();
    const QString plain = plainCopy(stored, name);
    if (plain.isEmpty()) return;  // the decryption told the user
    files << plain;
  } else {
    files = form->DECRIPTAPAGINE();
    if (files.isEmpty()) return nothingToSend();
  }
  if (pdf)
    (void)SENDMAILMAPI(kSubject, kText, files);
  else
    mailZipped(form, files);
  setFocus();
}

void TAB2DOCUMENTI::EMAIL() {
  QStringList files;
  const QString net = form_->CATTACHEDFILEPATHNAMENET;
  if (TIPOVIEWER() == QLatin1String("1") && QFileInfo(form_->CATTACHEDFILEPATHNAME).isFile()) {
    files << form_->CATTACHEDFILEPATHNAME;
  } else if (TIPOVIEWER() == QLatin1String("2") && QFileInfo(net).isFile()) {
    const QString plain = plainCopy(net, QFileInfo(net).fileName());
    if (plain.isEmpty()) return;  // the decryption told the user
    files << plain;
  } else {
    return nothingToSend();
  }
  mailZipped(form_, files);
  setFocus();
}
