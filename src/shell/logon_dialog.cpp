#include "shell/logon_dialog.h"

#include "data/dbutenti.h"
#include "platform/crypto/string_cipher.h"
#include "platform/texts/texts.h"
#include "platform/xbase/condition.h"
#include "platform/xbase/expression.h"
#include "platform/xbase/table.h"
#include "platform/xbase/table_image.h"
#include "platform/xbase/work_areas.h"
#include "services/lookups.h"
#include "services/netlock.h"
#include "services/program_state.h"
#include "services/program_work_areas.h"
#include "services/shell_messages.h"
#include "shell/about_dialog.h"
#include "shell/archive_passwords.h"
#include "shell/desktop_opening.h"
#include "shell/main_window.h"
#include "ui/controls/labels.h"
#include "ui/images/pictures.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include <optional>

namespace {

const QString kAdministrator = QStringLiteral("SUP");

xbase::Table* counters() {
  return LOOKUPAREA("LKCONTATORI");
}

// A lookup's table as it stands on the file, read whole in one read: the
// logon's few rows need neither its index nor its opening.
std::optional<xbase::TableImage> lookupImage(QStringView alias) {
  auto image = programWorkAreas().image(alias);
  if (!image.ok()) return std::nullopt;
  return std::move(image).value();
}

// A field of the counters record as `counters` (the table read whole) holds it.
QString counterField(const std::optional<xbase::TableImage>& counters, const char* field) {
  const int position = counters ? counters->fieldPos(QString::fromLatin1(field)) : 0;
  for (std::uint32_t number = 1; position != 0 && number <= counters->recordCount(); ++number)
    if (counters->shown(number)) return counters->field(number, position).toString();
  return QString();
}

// A field of the counters record, read anew at each call.
QString counterField(const char* field) {
  return counterField(lookupImage(u"LKCONTATORI"), field);
}

// A stored archive password deciphered: the field trimmed, then Crypt.
QString deciphered(const QString& stored) {
  return crypto::Crypt(xbase::text::trimBoth(stored), programState().archivePasswordKey());
}

// Edits whose letters are turned to upper case as they are typed.
QLineEdit* upperCasePasswordEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    const int cursor = edit->cursorPosition();
    edit->setText(text.toUpper());
    edit->setCursorPosition(cursor);
  });
  return edit;
}

QLabel* rightAligned(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QString adminLabel() {
  return texts::text(1357);
}

}  // namespace

QString storedArchivePassword(const char* field) {
  return deciphered(counterField(field));
}

QString PERSONALPASSWORD(const QString& typed) {
  return xbase::text::trimRight(typed.left(10));
}

namespace {

// {display text, user code} of each user the users table read whole shows.
QList<QPair<QString, QString>> listedUsers(const xbase::TableImage& table) {
  QList<QPair<QString, QString>> users;
  const int name = table.fieldPos(u"UTENTE"), code = table.fieldPos(u"CODICE");
  for (std::uint32_t number = 1; name != 0 && code != 0 && number <= table.recordCount(); ++number)
    if (table.shown(number))
      users.append({table.field(number, name).toString(), table.field(number, code).toString()});
  return users;
}

QPair<QString, QString> administrator() {
  return {texts::text(1399), kAdministrator};
}

}  // namespace

QList<QPair<QString, QString>> LOGONDIALOG::FILLUTENTI() {
  QList<QPair<QString, QString>> users{administrator()};
  const auto readAll = [&users](xbase::Table& table) {
    const xbase::Table::Walk walk(table);
    for (auto status = table.goTop(); status.ok() && !table.eof(); status = table.skip()) {
      users.append({table.fieldGet(u"UTENTE").valueOr(xbase::Value()).toString(),
                    table.fieldGet(u"CODICE").valueOr(xbase::Value()).toString()});
    }
  };
  // The users lookup, held since the archive was chosen, read whole in
  // record order (the list is sorted after): no table of its own to open.
  if (const auto lookup = lookupImage(u"UTENTE")) return users << listedUsers(*lookup);
  auto table = data::TableClass::make<data::DBUTENTI>();
  if (!table->USED()) return users;
  readAll(*table);
  (void)table->close();
  return users;
}

LOGONDIALOG::LOGONDIALOG(QWidget* owner, const std::optional<xbase::TableImage>& readUsers) : QDialog(owner) {
  setObjectName(QStringLiteral("LOGONDIALOG"));
  setWindowTitle(QStringLiteral("Login"));
  setModal(true);
  UTENTE = new QComboBox(this);
  UTENTE->setObjectName(QStringLiteral("UTENTE"));
  FIXEDTEXT9 = rightAligned(texts::text(1267), this);
  PASSPERSONALE = new QLineEdit(this);
  PASSPERSONALE->setObjectName(QStringLiteral("PASSPERSONALE"));
  PASSPERSONALE->setEchoMode(QLineEdit::Password);
  FIXEDTEXT10 = rightAligned(texts::text(1256), this);
  PASSWORD = upperCasePasswordEdit(this);
  PASSWORD->setObjectName(QStringLiteral("PASSWORD"));
  THEFIXEDTEXT2 = rightAligned(texts::text(1257), this);
  PASSWORD1 = upperCasePasswordEdit(this);
  PASSWORD1->setObjectName(QStringLiteral("PASSWORD1"));
  RISCRIVI = rightAligned(texts::text(1067), this);
  MESSAGGIO_ = new QLabel(this);
  MESSAGGIO_->setAutoFillBackground(true);
  MESSAGGIO_->setStyleSheet(QStringLiteral("background: rgb(255, 255, 192);"));
  auto* ok = new QPushButton(this);
  ok->setObjectName(QStringLiteral("OKBUTTON"));
  ok->setIcon(OKAY());
  ok->setDefault(true);
  auto* cancel = new QPushButton(this);
  cancel->setObjectName(QStringLiteral("CANCELBUTTON"));
  cancel->setIcon(QIcon(USCITA()));
  HYPERLINK1 = new HYPERLINK(this, QStringLiteral("OrlixDoc"));
  HYPERLINK1->setSYMACTION(QStringLiteral("APRISITO"));
  HYPERLINK2 = new HYPERLINK(this, QStringLiteral("HELP"));
  HYPERLINK2->setSYMACTION(QStringLiteral("APRIHELP"));
  auto* programIcon = new QLabel(this);
  programIcon->setPixmap(ui::images::resourceIcon(u"AAICONATRAY").pixmap(32, 32));
  auto* version = new QLabel(QStringLiteral("Ver. 3.1"), this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(MESSAGGIO_, 0, 0, 1, 3);
  grid->addWidget(FIXEDTEXT9, 1, 0);
  grid->addWidget(UTENTE, 1, 1);
  grid->addWidget(FIXEDTEXT10, 2, 0);
  grid->addWidget(PASSPERSONALE, 2, 1);
  grid->addWidget(THEFIXEDTEXT2, 3, 0);
  grid->addWidget(PASSWORD, 3, 1);
  grid->addWidget(RISCRIVI, 4, 0);
  grid->addWidget(PASSWORD1, 4, 1);
  grid->addWidget(ok, 1, 2);
  grid->addWidget(cancel, 2, 2);
  grid->addWidget(programIcon, 3, 2, Qt::AlignCenter);
  grid->addWidget(HYPERLINK1, 5, 0, Qt::AlignLeft);
  grid->addWidget(HYPERLINK2, 5, 1, Qt::AlignLeft);
  grid->addWidget(version, 5, 2);

  connect(ok, &QPushButton::clicked, this, &LOGONDIALOG::OKBUTTON);
  connect(cancel, &QPushButton::clicked, this, &LOGONDIALOG::CANCELBUTTON);
  connect(UTENTE, &QComboBox::activated, this, &LOGONDIALOG::LISTBOXSELECT);

  PASSWORD->setFocus();
  LOGONOK = false;
  tries_ = 1;
  // The list sorts by display text, so "Amministratore" stands among the names.
  auto users = readUsers ? QList{administrator()} << listedUsers(*readUsers) : FILLUTENTI();
  std::sort(users.begin(), users.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [display, code] : users) UTENTE->addItem(display, code);
  UTENTE->setCurrentIndex(UTENTE->findData(kAdministrator));
  showPersonalPassword(false);
  THEFIXEDTEXT2->setText(adminLabel() + QLatin1Char(':'));

  firstRun_ = xbase::text::trimBoth(counterField("PASSADMIN")).isEmpty();
  if (firstRun_) {
    MESSAGGIO_->setText(texts::text(1070));
    UTENTE->hide();
    FIXEDTEXT9->hide();
    THEFIXEDTEXT2->setText(adminLabel());
  } else {
    MESSAGGIO_->setText(programState().CAPPDESCRIPTION());
    PASSWORD1->hide();
    RISCRIVI->hide();
  }
}

void LOGONDIALOG::showPersonalPassword(bool shown) {
  PASSPERSONALE->setVisible(shown);
  FIXEDTEXT10->setVisible(shown);
}

QString LOGONDIALOG::chosenDisplayText() const {
  return UTENTE->currentText();
}

void LOGONDIALOG::LISTBOXSELECT() {
  if (UTENTE->currentData().toString().startsWith(kAdministrator)) {
    showPersonalPassword(false);
    THEFIXEDTEXT2->setText(adminLabel() + QLatin1Char(':'));
    PASSWORD->setFocus();
  } else {
    showPersonalPassword(true);
    THEFIXEDTEXT2->setText(texts::text(1401) + QLatin1Char(':'));
    PASSPERSONALE->setFocus();
  }
}

bool LOGONDIALOG::locateChosenUser(const QString& personalPassword) {
  const QString chosen = xbase::text::upper(xbase::text::trimBoth(UTENTE->currentData().toString()));
  QString code;
  bool personalOk = false;
  // The users lookup read whole, as the list was: no table opened for one row.
  if (const auto lookup = lookupImage(u"UTENTE")) {
    const int codeField = lookup->fieldPos(u"CODICE"), passwordField = lookup->fieldPos(u"PASSWORD");
    for (std::uint32_t number = 1; codeField != 0 && number <= lookup->recordCount(); ++number) {
      if (!lookup->shown(number)) continue;
      const QString stored = lookup->field(number, codeField).toString();
      if (xbase::text::trimBoth(stored) != chosen) continue;
      code = stored;
      personalOk = passwordField != 0 &&
                   data::verifyUserPassword(code, lookup->field(number, passwordField).toString(),
                                            personalPassword, programState().userPasswordKey());
      break;
    }
    programState().setCCURRENTUSER(code);
    return personalOk;
  }
  auto users = data::TableClass::make<data::DBUTENTI>();
  if (users->USED() && users->goTop().ok()) {
    const auto found = users->locate(
        xbase::Condition::compare(u"alltrim(CODICE)", xbase::Comparison::Exact, xbase::Value(chosen)));
    if (found.ok() && found.value()) {
      code = users->FIELDGET(u"CODICE").toString();
      personalOk = data::verifyUserPassword(*users, personalPassword, programState().userPasswordKey());
    }
  }
  (void)users->close();
  programState().setCCURRENTUSER(code);
  return personalOk;
}

void LOGONDIALOG::OKBUTTON() {
  if (firstRun_)
    checkFirstRun();
  else
    checkNormalLogon();
}

void LOGONDIALOG::checkNormalLogon() {
  ProgramState& state = programState();
  const QString typed = PASSWORD->text().trimmed();
  const bool personalOk = locateChosenUser(PASSPERSONALE->text());
  LOGONOK = false;
  // The counters record read once for the administrator's and the levels' passwords.
  const std::optional<xbase::TableImage> stored = lookupImage(u"LKCONTATORI");
  const QString admin = deciphered(counterField(stored, "PASSADMIN"));
  // A level password needs the chosen user's own password; the administrator
  // has none on this road, and a user without a record has none at all.
  if (typed != admin) {
    if (!personalOk || state.CCURRENTUSER() == kAdministrator) {
      MESSAGGIO(texts::text(1333));
      logAccess(QStringLiteral("LOGIN"), texts::text(1054) + QLatin1Char(' ') + chosenDisplayText());
      return;
    }
  }
  if (typed.size() >= kShortestArchivePassword) {
    if (typed == admin) {
      LOGONOK = true;
      state.setCPROTECTIONLEVEL(QStringLiteral("5"));
      state.setCCURRENTUSER(kAdministrator);
    } else {
      static const char* const kLevels[] = {"PASS1", "PASS2", "PASS3", "PASS4"};
      for (int level = 1; level <= 4 && !LOGONOK; ++level) {
        if (QString::number(level) + typed == deciphered(counterField(stored, kLevels[level - 1]))) {
          LOGONOK = true;
          state.setCPROTECTIONLEVEL(QString::number(level));
        }
      }
    }
  }
  if (LOGONOK) {
    archivePassword_ = admin;
    logAccess(QStringLiteral("LOGIN"), texts::text(1344) + QLatin1Char(' ') + chosenDisplayText());
    finish();
    return;
  }
  logAccess(QStringLiteral("LOGIN"), texts::text(1054) + QLatin1Char(' ') + chosenDisplayText());
  if (tries_ >= 3) {
    finish();
    return;
  }
  AFERRORMSG(texts::text(1063) + texts::text(1090));
  ++tries_;
  PASSWORD->clear();
  PASSWORD->setFocus();
}

void LOGONDIALOG::checkFirstRun() {
  ProgramState& state = programState();
  const QString password = PASSWORD->text().trimmed();
  locateChosenUser(QString());
  // The confirmation must be the same password, not merely as long.
  LOGONOK = password.size() >= kShortestArchivePassword && PASSWORD1->text().trimmed() == password;
  if (!LOGONOK && tries_ < 3) {
    AFERRORMSG(texts::text(1061));
    ++tries_;
    PASSWORD->clear();
    PASSWORD1->clear();
    return;
  }
  if (LOGONOK) {
    state.setCCURRENTUSER(kAdministrator);
    const QString notUpdated = texts::text(1334);
    xbase::Table* table = counters();
    if (!table || !programWorkAreas().select(u"LKCONTATORI").ok() || !NETLOCKDOS(kFileLock)) {
      MESSAGGIO(notUpdated);
      return;
    }
    // Another station may have set the password meanwhile: never set a second one.
    if (!xbase::text::trimBoth(counterField("PASSADMIN")).isEmpty()) {
      (void)table->unlockAll();
      MESSAGGIO(QStringLiteral("Warning"), texts::text(1332));
      LOGONOK = false;
      finish();
      return;
    }
    const bool stored =
        table->goTop().ok() &&
        table->fieldPut(u"PASSADMIN", crypto::Crypt(password, state.archivePasswordKey())).ok() &&
        table->commit().ok();
    (void)table->unlockAll();
    if (!stored || storedArchivePassword("PASSADMIN") != password) {
      if (!stored) table->dropChanges();  // what did not reach the file is not written by a later move
      // A password stored but not read back as typed is taken back; one that
      // cannot be taken back is said to stand, naming the file.
      bool takenBack = false;
      if (programWorkAreas().select(u"LKCONTATORI").ok() && NETLOCKDOS(kFileLock)) {
        takenBack =
            table->goTop().ok() && table->fieldPut(u"PASSADMIN", QString()).ok() && table->commit().ok();
        if (!takenBack) table->dropChanges();
        (void)table->unlockAll();  // releasing the lock: the write is settled above
      }
      if (!takenBack) {
        MESSAGGIO(notUpdated + QStringLiteral("\n") + table->path());
        return;
      }
      MESSAGGIO(QStringLiteral("Warning"), texts::text(1332));
      LOGONOK = false;
    } else {
      // The administrator has just set the key of the archive: level 5.
      state.setCPROTECTIONLEVEL(QStringLiteral("5"));
      MESSAGGIO(texts::text(1024), texts::text(1062));
      if (MAINWINDOW* main = MAINWINDOW::SYSOBJECT()) main->CREA_INDICI();
      CLOSESOGGETTILK();
    }
  }
  // Whether the next start takes this archive unseen stays the archive
  // choice's: only its box writes it.
  finish();
}

void LOGONDIALOG::CANCELBUTTON() {
  LOGONOK = false;
  finish();
}

namespace {

// The product's web site (the about box's setting); English pages carry the
// path element "eng" when a language file is loaded.
QUrl productPage(const QString& query) {
  QUrl address = INFODLG::webAddress();
  if (address.isEmpty()) return address;
  if (programState().HLANGUAGEDLL().isLoaded())
    address.setPath(address.path().endsWith(QLatin1Char('/')) ? address.path() + QStringLiteral("eng/")
                                                              : address.path() + QStringLiteral("/eng/"));
  address.setQuery(query);
  return address;
}

}  // namespace

void LOGONDIALOG::APRISITO(const QString&) {
  const QUrl page = productPage(QStringLiteral("Site=programma"));
  if (!page.isEmpty()) shell::openWebAddress(page);
}

void LOGONDIALOG::APRIHELP(const QString&) {
  const QUrl page = productPage(QString());
  if (!page.isEmpty()) shell::openWebAddress(page);
}

void LOGONDIALOG::finish() {
  done(LOGONOK ? QDialog::Accepted : QDialog::Rejected);
}
