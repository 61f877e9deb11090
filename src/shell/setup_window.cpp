#include "shell/setup_window.h"

#include "data/write_refusal.h"
#include "platform/crypto/string_cipher.h"
#include "platform/messages/write_failure.h"
#include "platform/texts/texts.h"
#include "platform/xbase/codepage.h"
#include "platform/xbase/settings.h"
#include "platform/xbase/table.h"
#include "services/lookups.h"
#include "services/orlix_ini.h"
#include "services/program_state.h"
#include "services/shell_messages.h"
#include "shell/archive_passwords.h"
#include "shell/scanner_choice.h"
#include "ui/framework/desktop_windows.h"
#include "ui/images/pictures.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <tuple>

namespace {

QString passwordField(int level) {
  return QStringLiteral("PASS%1").arg(level);
}

// Why the logon could never take a level password as it would be stored;
// empty when it could. An empty one leaves the level without a password.
QString levelPasswordRefusal(int level, const QString& stored) {
  if (stored.isEmpty()) return {};
  if (stored.size() < kShortestArchivePassword || stored.size() > SETUPWINDOW::kPasswordLength)
    return QStringLiteral("La password del livello %1 deve avere da %2 a %3 caratteri")
        .arg(level)
        .arg(kShortestArchivePassword)
        .arg(SETUPWINDOW::kPasswordLength);
  if (xbase::codepage::fromCp850(xbase::codepage::toCp850(stored)) != stored)
    return QStringLiteral("La password del livello %1 contiene caratteri che l'archivio non può conservare")
        .arg(level);
  return {};
}

}  // namespace

SETUPWINDOW::SETUPWINDOW(QWidget* owner, xbase::Table* counters)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint),
      counters_(counters != nullptr ? counters : LOOKUPAREA("LKCONTATORI")) {
  setObjectName(QStringLiteral("SetupWindow"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);

  auto* scanner = new QPushButton(texts::text(1072), this);
  scanner->setObjectName(QStringLiteral("SELEZIONESCANNER"));
  connect(scanner, &QPushButton::clicked, this, [this] { SELEZIONESCANNER(); });
  layout->addWidget(scanner);

  // A radio-button group of two values, "1" and "2".
  const auto addGroup = [this, layout](int textId, const char* name, QRadioButton*& first,
                                       const QString& firstText, const char* firstName, QRadioButton*& second,
                                       const QString& secondText, const char* secondName) {
    auto* box = new QGroupBox(texts::text(textId), this);
    box->setObjectName(QString::fromLatin1(name));
    auto* boxLayout = new QVBoxLayout(box);
    auto* group = new QButtonGroup(this);
    int value = 1;
    for (auto [button, text, buttonName] :
         {std::tuple{&first, firstText, firstName}, {&second, secondText, secondName}}) {
      *button = new QRadioButton(text, box);
      (*button)->setObjectName(QString::fromLatin1(buttonName));
      boxLayout->addWidget(*button);
      group->addButton(*button, value++);
    }
    layout->addWidget(box);
    return group;
  };
  driverGroup_ = addGroup(1265, "TIPODRIVER", nativo_, texts::text(1250), "NATIVO", wia_,
                          QStringLiteral("WIA XP"), "RADIOBUTTON3");
  dateGroup_ = addGroup(1122, "DATEFORMAT", usa_, QStringLiteral("MM/DD/YY"), "USA", british_,
                        QStringLiteral("DD/MM/YY"), "BRITISH");

  auto* passwordBox = new QGroupBox(texts::text(1401), this);
  passwordBox->setObjectName(QStringLiteral("GROUPBOX1"));
  auto* passwordLayout = new QGridLayout(passwordBox);
  for (int level = 1; level <= 4; ++level) {
    passwordLayout->addWidget(new QLabel(QString::number(level), passwordBox), level - 1, 0);
    auto* edit = new QLineEdit(passwordBox);
    edit->setObjectName(QStringLiteral("PROTEZIONE%1").arg(level));
    // A level password is a secret: it is never shown. Nothing typed is cut
    // off unseen: one the logon could not take is refused on leaving.
    edit->setEchoMode(QLineEdit::Password);
    passwordLayout->addWidget(edit, level - 1, 1);
    passwords_[level - 1] = edit;
  }
  auto* hint = new QLabel(texts::text(1254), passwordBox);
  hint->setObjectName(QStringLiteral("FIXEDTEXT6"));
  hint->setStyleSheet(QStringLiteral("color: rgb(128, 0, 0);"));
  passwordLayout->addWidget(hint, 4, 0, 1, 2);
  layout->addWidget(passwordBox);

  listener_ = new QCheckBox(texts::text(1247), this);
  listener_->setObjectName(QStringLiteral("LISTENER"));
  layout->addWidget(listener_);

  // The exit shows the USCITA picture and no text.
  const QPixmap exit = USCITA();
  esci_ = new QPushButton(QIcon(exit), QString(), this);
  esci_->setObjectName(QStringLiteral("BUTTONESCI"));
  esci_->setIconSize(exit.size());
  connect(esci_, &QPushButton::clicked, this, [this] { BUTTONESCI(); });
  layout->addWidget(esci_, 0, Qt::AlignHCenter);

  POSTINIT();
  // Without a caption it is placed before it is shown (see the helper).
  ui::placeCentredOverOwner(this);
}

QString SETUPWINDOW::iniFile() const {
  return orlixini::path(programState().CWORKDIR());
}

bool SETUPWINDOW::editsPasswords() const {
  return programState().CPROTECTIONLEVEL() == QLatin1String("5");
}

void SETUPWINDOW::POSTINIT() {
  const QString ini = iniFile();
  (orlixini::isAmericanDates(orlixini::read(orlixini::DateFormat, ini)) ? usa_ : british_)->setChecked(true);
  listener_->setChecked(orlixini::beginsWithSI(orlixini::read(orlixini::Listener, ini)));
  (orlixini::read(orlixini::TipoDriver, ini).startsWith(QLatin1Char('2')) ? wia_ : nativo_)->setChecked(true);

  // Below level 5 the level passwords are neither loaded nor shown.
  const bool edits = editsPasswords();
  for (QLineEdit* edit : passwords_) {
    edit->clear();
    edit->setEnabled(edits);
    edit->setVisible(edits);
  }
  if (edits) loadPasswords();
}

void SETUPWINDOW::loadPasswords() {
  passwordsUnread_.clear();
  if (counters_ == nullptr || !counters_->used()) return;
  // Passwords the disc fails to give are not shown blank: saved so, they
  // would all be erased.
  if (const xbase::Status read = counters_->goTop(); !read.ok()) {
    passwordsUnread_ = data::writeRefusalReason(*counters_, read);
    MESSAGGIO(QStringLiteral("Password secretazione non lette:\n") + passwordsUnread_);
    return;
  }
  const QString& key = programState().archivePasswordKey();
  for (int level = 1; level <= 4; ++level) {
    auto stored = counters_->fieldGet(passwordField(level));
    if (!stored.ok()) continue;
    const QString enciphered = stored.value().toString().trimmed();
    if (enciphered.isEmpty()) continue;
    passwords_[level - 1]->setText(crypto::Crypt(enciphered, key).mid(1).left(kPasswordLength));
  }
}

void SETUPWINDOW::savePasswords() {
  if (counters_ == nullptr || !counters_->used()) {
    MESSAGGIO(texts::text(1334));
    return;
  }
  if (!passwordsUnread_.isEmpty()) {
    MESSAGGIO(texts::text(1334) + QStringLiteral("\n") + passwordsUnread_);
    return;
  }
  // The box names the file that keeps the passwords.
  const QString notSaved = texts::text(1334) + QStringLiteral("\n") + counters_->path();
  // Every field is there before one is changed: a put that fails halfway
  // would leave the others to be written by the unlock.
  for (int level = 1; level <= 4; ++level) {
    if (counters_->fieldPos(passwordField(level)) <= 0) {
      MESSAGGIO(notSaved);
      return;
    }
  }
  xbase::Status status = counters_->lockFile();
  if (status.ok()) status = counters_->goTop();
  const QString& key = programState().archivePasswordKey();
  for (int level = 1; level <= 4 && status.ok(); ++level) {
    const QString plain = QString::number(level) + archivePasswordAsTyped(passwords_[level - 1]->text());
    status = counters_->fieldPut(passwordField(level), xbase::Value(crypto::Crypt(plain, key)));
  }
  if (status.ok()) status = counters_->commit();
  if (!status.ok()) counters_->dropChanges();  // not half of them written by the unlock
  if (xbase::Status released = counters_->unlockAll(); status.ok()) status = released;  // writes what is held
  if (status.ok()) return;
  // Told as every refused write is: the table another station holds, or the
  // file and the reason (a damaged index named with its cure).
  MESSAGGIO(
      texts::text(1334) + QStringLiteral("\n") +
      (status.code() == xbase::StatusCode::Locked
           ? data::tableHeldText(*counters_)
           : messages::writeFailureText(counters_->path(), data::writeRefusalReason(*counters_, status))));
}

void SETUPWINDOW::SELEZIONESCANNER() {
  SCANNERCHOICE choice(this);
  choice.exec();
}

bool SETUPWINDOW::passwordsRefused() {
  for (int level = 1; level <= 4; ++level) {
    QLineEdit* edit = passwords_[level - 1];
    const QString refusal = levelPasswordRefusal(level, archivePasswordAsTyped(edit->text()));
    if (refusal.isEmpty()) continue;
    MESSAGGIO(refusal);
    edit->setFocus();
    edit->selectAll();
    return true;
  }
  return false;
}

void SETUPWINDOW::BUTTONESCI() {
  // Below level 5 nothing is written: the dialog would store again values an
  // administrator may have changed meanwhile. A password refused keeps the
  // dialog open, nothing saved, for it to be mended.
  if (editsPasswords()) {
    if (passwordsRefused()) return;
    savePasswords();
  }

  const QString ini = iniFile();
  const QString driver = QString::number(driverGroup_->checkedId() == 2 ? 2 : 1);
  emit driverChosen(driver);
  // The first write that fails is told and ends the writing: one box.
  (void)(orlixini::write(orlixini::TipoDriver, driver, ini) &&
         orlixini::write(
             orlixini::DateFormat,
             dateGroup_->checkedId() == 1 ? QStringLiteral("AMERICAN") : QStringLiteral("BRITISH"), ini) &&
         orlixini::write(orlixini::Listener,
                         listener_->isChecked() ? QStringLiteral("SI") : QStringLiteral("NO"), ini));

  xbase::settings().dateFormat = orlixini::isAmericanDates(orlixini::read(orlixini::DateFormat, ini))
                                     ? xbase::DateFormat::American
                                     : xbase::DateFormat::British;
  closing_ = true;
  accept();
}

void SETUPWINDOW::reject() {
  // Escape does not close the dialog: the exit button is the only way out.
  if (closing_) QDialog::reject();
}

void SETUPWINDOW::closeEvent(QCloseEvent* event) {
  if (closing_) {
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}
