#pragma once

// DWGRUPPIUTENTI: the administrator's window for user groups, in five tabs:
// the list of groups, the group record (code, description, the two "all"
// flags), and the group's subjects, document categories and members. The
// pages edit an in-memory copy and three in-memory lists; SALVA writes them
// through users::GroupWriter, which brings each link table in line with its
// list by difference. The permission check reads these rows at the next
// opening of a document.

#include "archive/subjects_window.h"
#include "data/arrayservers.h"
#include "data/dbutenti.h"
#include "data/myfieldspec.h"
#include "data/tableclass.h"
#include "ui/framework/data_window_server.h"
#include "ui/framework/seek_browse_grid.h"
#include "users/group_save.h"
#include "users/record_window.h"

#include <memory>

class QCheckBox;
class QComboBox;
class MYFIXEDTEXT;
class MYNOTIFYBBROWSER;
class PICTURESLE;
class DWGRUPPIUTENTI;

// The list page: every group in code order; its row is the current group.
class TAB1GRUPPIUTENTI : public users::RecordListPage {
  Q_OBJECT
 public:
  explicit TAB1GRUPPIUTENTI(DWGRUPPIUTENTI* owner);
  void POSTINIT();

 private:
  DWGRUPPIUTENTI* owner_;
};

// Pages 3 to 5 are only ever in mode "EDIT".
using GroupEditPage = users::EditPageOf<DWGRUPPIUTENTI>;

// The group record: code, description and the two "all" flags.
class TAB2GRUPPIUTENTI : public users::RecordCodePage {
  Q_OBJECT
 public:
  explicit TAB2GRUPPIUTENTI(DWGRUPPIUTENTI* owner);

  PICTURESLE* DESCRIZ() const { return description_; }
  QCheckBox* TUTTISOG() const { return allSubjects_; }
  QCheckBox* TUTTICAT() const { return allCategories_; }

 private:
  PICTURESLE* description_;
  QCheckBox* allSubjects_;
  QCheckBox* allCategories_;
};

class TAB3GRUPPIUTENTI : public GroupEditPage, public archive::SubjectPickerCaller {
  Q_OBJECT
 public:
  explicit TAB3GRUPPIUTENTI(DWGRUPPIUTENTI* owner);
  ~TAB3GRUPPIUTENTI() override;
  void POSTINIT();

  // Opens the subjects picker; the page waits, disabled, until it closes.
  void RICERCASOGGETTO();
  void SCELTACLIENTE(const QString& code) override;
  void BUTTONCANC();

  MYSEEKBBROWSER* BBROWSER1() const { return grid_; }
  data::MYBARRAYSERVER& ODBARRAYSOGGETTISCELTI() { return list_; }

 protected:
  void afterRead() override;

 private:
  data::MYBARRAYSERVER list_;
  MYSEEKBBROWSER* grid_;
};

class TAB4GRUPPIUTENTI : public GroupEditPage {
  Q_OBJECT
 public:
  explicit TAB4GRUPPIUTENTI(DWGRUPPIUTENTI* owner);
  ~TAB4GRUPPIUTENTI() override;
  void POSTINIT();

  // A choice in one of the three category boxes: the boxes below follow.
  void LISTBOXSELECT(QComboBox* box);
  void COPIACATEGORIA();
  // The current row's category in the three boxes.
  void VEDETIF();
  void BUTTONCANC();

  MYNOTIFYBBROWSER* BBROWSER1() const { return grid_; }
  QComboBox* YTIPODOC() const { return level1_; }
  QComboBox* YTIPODOC1() const { return level2_; }
  QComboBox* YTIPODOC2() const { return level3_; }
  data::MYBARRAYSERVER& ODBARRAYGRUPPISCELTI1() { return list_; }

 protected:
  void afterRead() override;

 private:
  data::MYBARRAYSERVER list_;
  MYNOTIFYBBROWSER* grid_;
  QComboBox* level1_;
  QComboBox* level2_;
  QComboBox* level3_;
};

class TAB5GRUPPIUTENTI : public GroupEditPage {
  Q_OBJECT
 public:
  explicit TAB5GRUPPIUTENTI(DWGRUPPIUTENTI* owner);
  ~TAB5GRUPPIUTENTI() override;
  void POSTINIT();

  void SPOSTASINISTRA();
  void SPOSTADESTRA();
  // A double click on the grid of this name.
  void CELLDOUBLECLICK(const QString& gridName);

  MYSEEKBBROWSER* BBROWSER1() const { return membersGrid_; }
  MYSEEKBBROWSER* BBROWSER2() const { return usersGrid_; }
  data::MYBARRAYSERVER& ODBARRAYGRUPPISCELTI() { return list_; }
  data::DBUTENTI& users() { return *users_; }

 protected:
  void afterRead() override;

 private:
  data::MYBARRAYSERVER list_;
  std::unique_ptr<data::DBUTENTI> users_;
  MYSEEKBBROWSER* membersGrid_;
  MYSEEKBBROWSER* usersGrid_;
};

class DWGRUPPIUTENTI : public users::RecordWindow {
  Q_OBJECT
 public:
  // Over the window's own table objects: the groups (given no concurrency
  // control: the window locks), subjects and categories links in their
  // first order, and the members put in order INDEX1 here.
  DWGRUPPIUTENTI(QWidget* owner, std::unique_ptr<data::DBGRUPPIUTENTI> groups,
                 std::unique_ptr<data::DBGRSOGG> subjects, std::unique_ptr<data::DBGRCATEG> categories,
                 std::unique_ptr<data::DBUTENTIGR> members);
  ~DWGRUPPIUTENTI() override;
  // The window; null after a message naming the file when one of its tables
  // cannot be opened.
  static DWGRUPPIUTENTI* open(QWidget* owner);
  // The menu command: only "SUP" gets the window, anyone else a refusal.
  static void DWGRUPPIUTENTI1(QWidget* owner);

  void TAB1SELECTED() override;
  void TAB2SELECTED() { showEditPage(page2_); }
  void TAB3SELECTED() { showEditPage(page3_); }
  void TAB4SELECTED() { showEditPage(page4_); }
  void TAB5SELECTED() { showEditPage(page5_); }
  void ABBANDONA() override;
  void SALVA() override;
  void READRECORD(const QString& mode) override;
  bool WRITERECORD(const QString& mode) override;

  data::DBGRUPPIUTENTI& ODBSERVER() const { return *groups_; }
  // The group code of the edit copy, as the pages put it into their rows.
  QString copyCode() const;
  TAB1GRUPPIUTENTI* page1() const { return page1_; }
  TAB2GRUPPIUTENTI* page2() const { return page2_; }
  TAB3GRUPPIUTENTI* page3() const { return page3_; }
  TAB4GRUPPIUTENTI* page4() const { return page4_; }
  TAB5GRUPPIUTENTI* page5() const { return page5_; }

 private:
  void POSTINIT();
  void CLOSE() override;
  bool recordTableEmpty() const override;
  users::GroupCopy editCopy();

  std::unique_ptr<data::DBGRUPPIUTENTI> groups_;
  std::unique_ptr<data::DBGRSOGG> subjects_;
  std::unique_ptr<data::DBGRCATEG> categories_;
  std::unique_ptr<data::DBUTENTIGR> members_;
  TAB1GRUPPIUTENTI* page1_ = nullptr;
  TAB2GRUPPIUTENTI* page2_ = nullptr;
  TAB3GRUPPIUTENTI* page3_ = nullptr;
  TAB4GRUPPIUTENTI* page4_ = nullptr;
  TAB5GRUPPIUTENTI* page5_ = nullptr;
};
