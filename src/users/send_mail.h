#pragma once

// DWPOSTAINVIO: "Invio posta interna", the modal dialog that mails one
// document to a user of the archive: a recipient picked from the users by
// name, a message of up to 80 characters, "Invia". The mail row is also the
// recipient's grant to the document, so the dialog sends only to a user
// that exists and only when the sender may open the document himself; a
// mail that could not be stored is said so and the dialog stays open.

#include "data/tableclass.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class PICTURESLE;

class DWPOSTAINVIO : public QDialog {
  Q_OBJECT
 public:
  DWPOSTAINVIO(QWidget* owner, const QString& documentCode);
  ~DWPOSTAINVIO() override;

  // The recipient's code: the chosen entry's, or the entry whose name was
  // typed in full; empty when none matches.
  QString recipientCode() const;
  QComboBox* MUTENTE() const { return recipients_; }
  PICTURESLE* MMESSAGGIO() const { return message_; }

  // Sends and ends the dialog; see above for when it does not.
  void INVIA();
  void ENDDIALOG() { reject(); }

  // The sender's permission check (LOOKUPAUTORIZZA by default).
  void setAuthorization(std::function<bool(const QString& documentCode)> check) {
    authorize_ = std::move(check);
  }

 private:
  void PREINIT();
  void fillRecipients();

  QString document_;
  std::unique_ptr<data::DBPOSTAINTERNA> mail_;
  QComboBox* recipients_ = nullptr;
  PICTURESLE* message_ = nullptr;
  std::function<bool(const QString&)> authorize_;
};
