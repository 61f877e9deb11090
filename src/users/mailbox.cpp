/*
 * Shows the current user's internal mail in a read-only grid, deletes the selected row, or hands
 * its document to a form for editing. open prepares the mail table and its order, the constructor
 * builds and connects the controls, and POSTINIT then attaches the grid. The view in force is held
 * by the radio buttons alone: POSTA reads it from them for REFRESHTEXT and BUTTONCANC. BUTTONMOD
 * goes from the mail row to its document by a seek, a permission check and a record lock, and
 * disables this window before the form opens.
 */
#include "users/mailbox.h"

#include "platform/texts/texts.h"
#include "services/held_for_change.h"
#include "services/lookup_functions.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/dynamic_layout.h"
#include "ui/images/pictures.h"
#include "users/internal_mail.h"
#include "users/window_parts.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

DWPOSTAINTERNA::DocumentFormOpener& documentFormOpener() {
  static DWPOSTAINTERNA::DocumentFormOpener opener;
  return opener;
}

}  // namespace

void DWPOSTAINTERNA::setDocumentFormOpener(DocumentFormOpener opener) {
  documentFormOpener() = std::move(opener);
}

DWPOSTAINTERNA::DWPOSTAINTERNA(QWidget* owner, std::unique_ptr<data::DBPOSTAINTERNA> mail,
                               std::unique_ptr<data::DOCUMENTI> documents)
    : V4_DATAWINDOW(owner, ui::dialogRect(0, 0, 330, 220).size()),
      mail_(std::move(mail)),
      documents_(std::move(documents)),
      authorize_([](const QString& code) { return LOOKUPAUTORIZZA(programState().CCURRENTUSER(), code); }) {
  setObjectName(QStringLiteral("DWPOSTAINTERNA"));
  QWidget* surface = SURFACE();
  grid_ = new MYSEEKBBROWSER(surface);
  grid_->setObjectName(QStringLiteral("BBROWSER1"));
  grid_->setGeometry(ui::dialogRect(5, 35, 320, 155));
  ui::DYNALIGNMENT(grid_, ui::DynAlignment::WIDTH_AND_HEIGHT);

  auto* group = new QGroupBox(texts::text(1258), surface);
  group->setObjectName(QStringLiteral("POSTA"));
  group->setGeometry(ui::dialogRect(5, 2, 150, 30));
  received_ = new QRadioButton(texts::text(1260), group);
  received_->setObjectName(QStringLiteral("RICEVUTA"));
  received_->setGeometry(ui::dialogRect(8, 12, 60, 12));
  sent_ = new QRadioButton(texts::text(1244), group);
  sent_->setObjectName(QStringLiteral("INVIATA"));
  sent_->setGeometry(ui::dialogRect(80, 12, 60, 12));

  delete_ = ui::imageButton(surface, "BUTTONCANC", CESTINO(), ui::dialogRect(165, 5, 30, 25),
                            texts::text(1294), users::kButtonIcon);
  open_ = ui::imageButton(surface, "BUTTONMOD", APRE(), ui::dialogRect(200, 5, 30, 25), texts::text(1012),
                          users::kButtonIcon);
  auto* close = ui::imageButton(surface, "ENDWINDOW", QIcon(USCITA()), ui::dialogRect(290, 193, 35, 25),
                                texts::text(1016), users::kButtonIcon);
  ui::DYNALIGNMENT(close, ui::DynAlignment::X_AND_Y);
  // Read once, at construction: the opener has to be set before the window is built for its button
  // to be enabled.
  open_->setEnabled(static_cast<bool>(documentFormOpener()));

  connect(delete_, &QPushButton::clicked, this, &DWPOSTAINTERNA::BUTTONCANC);
  connect(open_, &QPushButton::clicked, this, &DWPOSTAINTERNA::BUTTONMOD);
  connect(close, &QPushButton::clicked, this, [this] { this->close(); });
  connect(grid_, &QAbstractItemView::doubleClicked, this, [this] { CELLDOUBLECLICK(); });
  // A switch of view toggles both buttons, one off and one on; acting only on the one turned on
  // refreshes the list once.
  connect(received_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) REFRESHTEXT(received_);
  });
  connect(sent_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) REFRESHTEXT(sent_);
  });
  setCAPTION(texts::text(1229));
  POSTINIT();
}

DWPOSTAINTERNA::~DWPOSTAINTERNA() {
  // The tables are still alive here, since members are destroyed only after this body; the call
  // runs this class's CLOSE.
  CLOSE();
}

DWPOSTAINTERNA* DWPOSTAINTERNA::open(QWidget* owner) {
  std::unique_ptr<data::DBPOSTAINTERNA> mail;
  if (!users::openTable(mail)) return nullptr;
  if (mail->orderNumber() == 0 || !mail->setOrder(3).ok()) {
    MESSAGGIO(QStringLiteral("Impossibile aprire il file indice ") +
              mail->indexFilePath(mail->INDEXLIST().front()));
    return nullptr;
  }
  // The documents table is not checked here: the mail can be read without it, and BUTTONMOD tests
  // USED() before seeking.
  return new DWPOSTAINTERNA(owner, std::move(mail), data::TableClass::make<data::DOCUMENTI>());
}

void DWPOSTAINTERNA::POSTINIT() {
  // The signals are already connected, so this runs REFRESHTEXT and scopes the table before the
  // grid is attached to it; the call at the end then places the grid.
  received_->setChecked(true);
  users::showReadOnly(
      grid_, mail_.get(),
      users::captionedColumns(*mail_, {"UTENTE", "MITTENTE", "DOCUMENTO", "DATAINVIO", "ORA", "MESSAGGIO"}));
  REFRESHTEXT();
}

QString DWPOSTAINTERNA::POSTA() const {
  return sent_->isChecked() ? QStringLiteral("I") : QStringLiteral("R");
}

void DWPOSTAINTERNA::setPOSTA(const QString& view) {
  (view == QLatin1String("I") ? sent_ : received_)->setChecked(true);
}

void DWPOSTAINTERNA::REFRESHTEXT(QWidget*) {
  if (!mail_ || !mail_->USED()) return;
  (void)users::applyMailView(*mail_, POSTA().at(0), programState().CCURRENTUSER());
  mail_->notify(xbase::Notification::FileChange);
  grid_->showServerRecord();
}

void DWPOSTAINTERNA::BUTTONCANC() {
  if (!mail_->USED() || mail_->eof()) return;
  // A row locked elsewhere stays; the retrying lock has said so on the status bar.
  if (users::deleteMail(*mail_, POSTA().at(0), programState().CCURRENTUSER()) ==
      users::MailDelete::NotWritten)
    tellWriteFailure(mail_->dataFilePath());
  REFRESHTEXT();
}

void DWPOSTAINTERNA::BUTTONMOD() {
  const QString notFound = texts::text(1331);
  if (!mail_->USED() || mail_->eof()) {
    MESSAGGIO(notFound);
    return;
  }
  // The seek key is exactly 10 characters: "AB12" gets six trailing spaces, and a longer value is
  // cut to its first 10. A seek that fails counts as not found.
  const QString code = mail_->FIELDGET(u"DOCUMENTO").toString().leftJustified(10, u' ', true);
  if (!documents_ || !documents_->USED() || !documents_->seek(xbase::Value(code)).valueOr(false)) {
    MESSAGGIO(notFound);
    return;
  }
  if (!authorize_(documents_->FIELDGET(u"CODICE").toString())) {
    MESSAGGIO(texts::text(1252));
    return;
  }
  if (!lockForChange(*documents_)) return;
  // SCELTA calls this method without going through the button, so a missing opener is met here
  // too, and the lock just taken is given back.
  if (!documentFormOpener()) {
    (void)documents_->unlockAll();  // releasing locks only
    return;
  }
  // Disabled before the opener runs, because the form enables this window again when it closes;
  // disabling afterwards could undo that.
  setEnabled(false);
  if (!documentFormOpener()(OWNER(), *documents_, this)) {
    (void)documents_->unlockAll();  // releasing locks only
    setEnabled(true);
  }
}

void DWPOSTAINTERNA::CLOSE() {
  // The grid goes first because it shows mail_. Clearing the pointer lets a second run, such as
  // the destructor's, skip the delete.
  if (grid_) {
    delete grid_;
    grid_ = nullptr;
  }
  // Each change of the mail and of its documents was committed and told where it was made.
  if (documents_) (void)documents_->close();
  if (mail_) (void)mail_->close();
  V4_DATAWINDOW::CLOSE();
}
