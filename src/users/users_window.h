#pragma once

// DWUTENTI: the users of the archive in three tabs: the list, the record
// page (code, name, personal password) and the group memberships. Pages
// edit an in-memory copy; SALVA writes it back through users::UserWriter,
// which locks the record, checks the logon's rights on it, stores a typed
// password as its hash and brings the links in line by difference.
// "SUP" creates users, names them and sets their groups; any other user
// changes only his own password. No stored password is ever loaded: the
// password edit starts empty, and empty means "unchanged".

#include "data/arrayservers.h"
#include "data/dbutenti.h"
#include "data/myfieldspec.h"
#include "data/tableclass.h"
#include "ui/framework/data_window_server.h"
#include "ui/framework/seek_browse_grid.h"
#include "users/record_window.h"
#include "users/user_save.h"

#include <memory>
#include <optional>

class PICTURESLE;
class MYFIXEDTEXT;
class DWUTENTI;

// The list page: every user in code order; its row is the selected user.
class TAB1UTENTI : public users::RecordListPage {
  Q_OBJECT
 public:
  explicit TAB1UTENTI(DWUTENTI* owner);
  void POSTINIT();

 private:
  DWUTENTI* owner_;
};

// The record page: code, name and personal password.
class TAB2UTENTI : public users::RecordCodePage {
  Q_OBJECT
 public:
  explicit TAB2UTENTI(DWUTENTI* owner);
  QString setSUSERACTION(const QString& mode) override;

  PICTURESLE* UTENTE() const { return name_; }
  PICTURESLE* PASSWORD() const { return password_; }

 private:
  PICTURESLE* name_;
  PICTURESLE* password_;
  std::shared_ptr<data::CHAR10> passwordSpec_;
};

class TAB3UTENTI : public users::EditPageOf<DWUTENTI> {
  Q_OBJECT
 public:
  explicit TAB3UTENTI(DWUTENTI* owner);
  ~TAB3UTENTI() override;
  void POSTINIT();

  void SPOSTASINISTRA();
  void SPOSTADESTRA();

  MYSEEKBBROWSER* BBROWSER1() const { return chosenGrid_; }
  MYSEEKBBROWSER* BBROWSER2() const { return groupsGrid_; }
  data::MYBARRAYSERVER& ODBARRAYGRUPPISCELTI() { return chosen_; }
  data::DBGRUPPIUTENTI& groups() { return *groups_; }
  // The groups listed now, in list order.
  QStringList chosenGroups();
  // After the list's rows changed.
  void refreshChosen();

 private:
  data::MYBARRAYSERVER chosen_;
  std::unique_ptr<data::DBGRUPPIUTENTI> groups_;
  MYSEEKBBROWSER* chosenGrid_;
  MYSEEKBBROWSER* groupsGrid_;
};

class DWUTENTI : public users::RecordWindow {
  Q_OBJECT
 public:
  // Over the window's own table objects (ODBSERVER is given no concurrency
  // control: the window locks). A table that is not open leaves the window
  // empty; open() refuses to make one then.
  DWUTENTI(QWidget* owner, std::unique_ptr<data::DBUTENTI> users, std::unique_ptr<data::DBUTENTIGR> links);
  ~DWUTENTI() override;
  // The window of the archive's users; null after a message naming the
  // file when UTENTI.dbf or Utentigr.dbf cannot be opened.
  static DWUTENTI* open(QWidget* owner);

  void TAB1SELECTED() override;
  void TAB2SELECTED() { showEditPage(page2_); }
  void TAB3SELECTED() { showEditPage(page3_); }
  void ABBANDONA() override;
  void SALVA() override;
  void READRECORD(const QString& mode) override;
  bool WRITERECORD(const QString& mode) override;

  data::DBUTENTI& ODBSERVER() const { return *users_; }
  data::DBUTENTIGR& ODBUTENTIGR() const { return *links_; }
  TAB1UTENTI* page1() const { return page1_; }
  TAB2UTENTI* page2() const { return page2_; }
  TAB3UTENTI* page3() const { return page3_; }

 private:
  void POSTINIT();
  void CLOSE() override;
  bool recordTableEmpty() const override;
  void enableCreaForAdministrator();
  users::UserCopy editCopy(bool withGroups);

  std::unique_ptr<data::DBUTENTI> users_;
  std::unique_ptr<data::DBUTENTIGR> links_;
  std::optional<users::UserWriter> pendingNew_;
  TAB1UTENTI* page1_ = nullptr;
  TAB2UTENTI* page2_ = nullptr;
  TAB3UTENTI* page3_ = nullptr;
};
