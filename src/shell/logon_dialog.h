#pragma once

// LOGONDIALOG: identifies the user and fixes the secrecy level of the run.
// The archive password typed decides the level: the administrator's gives
// "5" and the user "SUP", level password n gives "n" and needs the chosen
// user's personal password too. An archive whose administrator password is
// still empty is in its first run: the dialog then sets that password.

#include "platform/xbase/table_image.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class HYPERLINK;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class LOGONDIALOG : public QDialog {
  Q_OBJECT
 public:
  // `users`: the users lookup as the archive's entry has just read it whole
  // (openArchiveLookups), which the list is filled from instead of reading
  // it again.
  explicit LOGONDIALOG(QWidget* owner, const std::optional<xbase::TableImage>& users = std::nullopt);

  // TRUE after a successful logon; read after the dialog has ended.
  bool LOGONOK = false;

  // {display text, user code}: the administrator first, then every user.
  static QList<QPair<QString, QString>> FILLUTENTI();

  void LISTBOXSELECT();
  void OKBUTTON();
  void CANCELBUTTON();
  // The links' actions: the product's site and its help pages.
  Q_INVOKABLE void APRISITO(const QString& address = {});
  Q_INVOKABLE void APRIHELP(const QString& address = {});

  bool isFirstRun() const { return firstRun_; }
  // After a logon by password: the administrator archive password as the
  // check read it (PASSADMIN deciphered); none after a first run.
  const std::optional<QString>& archivePassword() const { return archivePassword_; }

  // Controls, for the tests that drive the dialog.
  QComboBox* UTENTE;
  QLineEdit* PASSPERSONALE;
  QLineEdit* PASSWORD;
  QLineEdit* PASSWORD1;
  QLabel* THEFIXEDTEXT2;
  QLabel* FIXEDTEXT9;
  QLabel* FIXEDTEXT10;
  QLabel* RISCRIVI;
  QLabel* MESSAGGIO_;
  HYPERLINK* HYPERLINK1;
  HYPERLINK* HYPERLINK2;

 private:
  void checkNormalLogon();
  void checkFirstRun();
  // Locates the chosen user in the users table and makes it the current
  // user (blank when none); true when the personal password is that user's.
  bool locateChosenUser(const QString& personalPassword);
  QString chosenDisplayText() const;
  void showPersonalPassword(bool shown);
  void finish();

  bool firstRun_ = false;
  int tries_ = 1;
  std::optional<QString> archivePassword_;
};

// An archive password of the counters record (PASSADMIN, PASS1 ... PASS4)
// deciphered, the record read anew from the file at each call.
QString storedArchivePassword(const char* field);
