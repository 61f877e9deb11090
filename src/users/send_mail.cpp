/*
 * Mails one document to a user picked by name. The constructor opens the mail table, builds the
 * controls and loads the recipient list; the mail table then stays open until the destructor.
 * recipientCode() turns the state of the combo box into a user code, and INVIA() checks that code
 * first and the sender's right second before it appends a row. A check or a write that fails shows
 * a message and returns with the dialog still open; only a stored mail is logged and ends the
 * dialog as accepted.
 */
#include "users/send_mail.h"

#include "data/dbutenti.h"
#include "platform/messages/write_failure.h"
#include "platform/texts/texts.h"
#include "services/lookup_functions.h"
#include "services/lookups.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "ui/controls/labels.h"
#include "ui/controls/picture_sle.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/dialog_units.h"
#include "ui/images/pictures.h"
#include "users/code_checks.h"
#include "users/internal_mail.h"
#include "users/window_parts.h"

#include <QComboBox>
#include <QDateTime>
#include <QPushButton>

#include <algorithm>

DWPOSTAINVIO::DWPOSTAINVIO(QWidget* owner, const QString& documentCode)
    : QDialog(owner),
      document_(documentCode),
      authorize_([](const QString& code) { return LOOKUPAUTORIZZA(programState().CCURRENTUSER(), code); }) {
  PREINIT();
  setObjectName(QStringLiteral("DWPOSTAINVIO"));
  setModal(true);
  resize(ui::dialogRect(0, 0, 220, 95).size());
  recipients_ = new QComboBox(this);
  recipients_->setObjectName(QStringLiteral("MUTENTE"));
  recipients_->setEditable(true);
  // Text confirmed with Enter must not become an entry of the list: it would carry no user code.
  recipients_->setInsertPolicy(QComboBox::NoInsert);
  recipients_->setGeometry(ui::dialogRect(55, 8, 150, 12));
  auto* recipientLabel = new MYFIXEDTEXT(this, texts::text(1234));
  recipientLabel->setObjectName(QStringLiteral("FIXEDTEXT1"));
  recipientLabel->setGeometry(ui::dialogRect(5, 10, 48, 10));
  message_ = new PICTURESLE(this);
  message_->setObjectName(QStringLiteral("MMESSAGGIO"));
  message_->setTEXTLIMIT(80);
  message_->setGeometry(ui::dialogRect(55, 28, 150, 12));
  auto* messageLabel = new MYFIXEDTEXT(this, texts::text(1249));
  messageLabel->setObjectName(QStringLiteral("FIXEDTEXT2"));
  messageLabel->setGeometry(ui::dialogRect(5, 30, 48, 10));
  auto* send = new QPushButton(texts::text(1243), this);
  send->setObjectName(QStringLiteral("INVIA"));
  send->setGeometry(ui::dialogRect(55, 55, 50, 25));
  auto* close = ui::imageButton(this, "ENDDIALOG", QIcon(USCITA()), ui::dialogRect(170, 55, 35, 25),
                                texts::text(1016), users::kButtonIcon);
  connect(send, &QPushButton::clicked, this, &DWPOSTAINVIO::INVIA);
  connect(close, &QPushButton::clicked, this, &DWPOSTAINVIO::ENDDIALOG);
  fillRecipients();
  setWindowTitle(texts::text(1245));
}

DWPOSTAINVIO::~DWPOSTAINVIO() {
  if (mail_) (void)mail_->close();
}

void DWPOSTAINVIO::PREINIT() {
  mail_ = data::TableClass::make<data::DBPOSTAINTERNA>();
}

// Reads the users through a table object of its own, closed before the list is built. A failed
// move ends the loop like the end of the table does, so the list then holds the users read so far.
void DWPOSTAINVIO::fillRecipients() {
  auto usersTable = data::TableClass::make<data::DBUTENTI>();
  QList<QPair<QString, QString>> entries;
  if (usersTable->USED()) {
    for (bool more = usersTable->goTop().ok(); more && !usersTable->eof(); more = usersTable->skip(1).ok())
      entries.append(
          {usersTable->FIELDGET(u"UTENTE").toString().trimmed(), usersTable->FIELDGET(u"CODICE").toString()});
    (void)usersTable->close();
  }
  // The sort is stable, so two users with the same name stay in the order the table gave them.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return QString::localeAwareCompare(a.first, b.first) < 0;
  });
  for (const auto& [name, code] : entries) recipients_->addItem(name, code);
  // Adding to an empty combo box can select the first entry; -1 makes the sender choose.
  recipients_->setCurrentIndex(-1);
}

// The chosen entry is tried first because names can repeat: with two entries "Rossi", choosing the
// second gives its own code, while a search by text would stop at the first. The index alone is
// not enough, as it can still point to the old entry while other text is being typed.
QString DWPOSTAINVIO::recipientCode() const {
  const QString typed = recipients_->currentText().trimmed();
  const int chosen = recipients_->currentIndex();
  if (chosen >= 0 && recipients_->itemText(chosen) == typed) return recipients_->itemData(chosen).toString();
  // Matches the whole name without regard to case: "rossi" finds "Rossi", "ros" finds nothing.
  const int match = recipients_->findText(typed, Qt::MatchFixedString);
  return typed.isEmpty() || match < 0 ? QString() : recipients_->itemData(match).toString();
}

void DWPOSTAINVIO::INVIA() {
  const QString recipient = recipientCode();
  // The row grants the document to its recipient: only to a user there is.
  if (recipient.isEmpty() || !LOOKUPUTENTEPRESENTE(recipient)) {
    MESSAGGIO(QStringLiteral("Scegliere un destinatario dall'elenco"));
    return;
  }
  if (!authorize_(document_)) {
    MESSAGGIO(texts::text(1252));
    return;
  }
  const QString sender = programState().CCURRENTUSER();
  const users::Mail mail{recipient, sender, document_, QDateTime::currentDateTime(), message_->text()};
  // Stays true when the table is not open, since appendMail() is then not called and the message
  // only names the file.
  bool takenBack = true;
  if (!mail_->USED() || !users::appendMail(*mail_, mail, &takenBack).ok()) {
    const QString file = mail_->dataFilePath();
    MESSAGGIO(QStringLiteral("Posta non inviata: impossibile scrivere ") + file +
              (takenBack ? QString() : QStringLiteral("\n") + messages::writeFailureText(file, {}, false)));
    return;
  }
  // Logged only once the row is stored, so a refused mail leaves no access entry here.
  logAccess(document_, texts::text(1236));
  accept();
}
