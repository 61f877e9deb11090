#pragma once

// DWPOSTAINTERNA: the current user's mailbox, the mails received ("R") or
// sent ("I"), oldest first with the newest selected. "Cancella invio"
// deletes the selected mail when it is the user's own in the view shown;
// "Modifica" opens the mailed document in the document form, which the
// program provides through setDocumentFormOpener: until it does, the button
// stays disabled.

#include "data/documenti.h"
#include "data/tableclass.h"
#include "ui/framework/edit_window.h"
#include "ui/framework/seek_browse_grid.h"

#include <functional>
#include <memory>

class QPushButton;
class QRadioButton;

class DWPOSTAINTERNA : public V4_DATAWINDOW {
  Q_OBJECT
 public:
  // Opens the document form over the documents table, which stands on the
  // mailed document with its record locked; the form releases the lock and
  // enables `caller` again when it closes. False when no form opened (the
  // lock is then released here).
  using DocumentFormOpener = std::function<bool(QWidget* owner, data::DOCUMENTI& documents, QWidget* caller)>;
  static void setDocumentFormOpener(DocumentFormOpener opener);

  // The window keeps both tables; it closes them after its grid.
  DWPOSTAINTERNA(QWidget* owner, std::unique_ptr<data::DBPOSTAINTERNA> mail,
                 std::unique_ptr<data::DOCUMENTI> documents);
  ~DWPOSTAINTERNA() override;

  // The mailbox of the archive; null after a message naming the file when
  // POSTA.dbf or its orders (posta.cdx) cannot be had: an unscoped list
  // would show everybody's mail.
  static DWPOSTAINTERNA* open(QWidget* owner);

  // The view: "R" received, "I" sent.
  QString POSTA() const;
  void setPOSTA(const QString& view);

  void REFRESHTEXT(QWidget* control = nullptr) override;
  void BUTTONCANC();
  void BUTTONMOD();
  void SCELTA() override { BUTTONMOD(); }

  // The permission check of BUTTONMOD (LOOKUPAUTORIZZA by default).
  void setAuthorization(std::function<bool(const QString& documentCode)> check) {
    authorize_ = std::move(check);
  }

  MYSEEKBBROWSER* BBROWSER1() const { return grid_; }
  data::DBPOSTAINTERNA& mail() const { return *mail_; }

 private:
  void POSTINIT();
  void CLOSE() override;

  std::unique_ptr<data::DBPOSTAINTERNA> mail_;
  std::unique_ptr<data::DOCUMENTI> documents_;
  MYSEEKBBROWSER* grid_ = nullptr;
  QRadioButton* received_ = nullptr;
  QRadioButton* sent_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* open_ = nullptr;
  std::function<bool(const QString&)> authorize_;
};
