#pragma once

// The record editor that the users window and the user-groups window share:
// a tab control of pages that edit an in-memory copy of one record and its
// link lists, and the buttons CREA, SALVA, ABBANDONA and ENDWINDOW below it;
// the list page in front; the page protocol of their edit pages (a mode, a
// dirty state that marks the page's tab and locks the others, abandon,
// commit); and the record page with its code edit and mode caption.

#include "data/arrayservers.h"
#include "data/myfieldspec.h"
#include "data/record_since_read.h"
#include "ui/framework/data_window_server.h"
#include "ui/framework/page_window.h"
#include "ui/framework/seek_browse_grid.h"
#include "ui/framework/tab_control_plus.h"
#include "users/link_difference.h"

#include <functional>
#include <memory>
#include <vector>

class MYFIXEDTEXT;
class PICTURESLE;
class QPushButton;

namespace users {

class RecordEditPage;

// Where the frame's controls stand on the window's template, in dialog units.
struct RecordFrameLayout {
  QRect tabs;
  QRect crea;
  QRect salva;
  QRect abbandona;
  QRect endWindow;
};

class RecordWindow : public V4_DATAWINDOW, public ui::TabControlOwner {
  Q_OBJECT
 public:
  // `copyStructure`: the fields of the edited record's in-memory copy.
  RecordWindow(QWidget* owner, const QSize& canvas, const RecordFrameLayout& layout,
               const std::vector<xbase::FieldDef>& copyStructure);

  // The edited copy of the record and the pages' window server over it.
  data::MYBARRAYSERVER& OARRAYDB() { return copy_; }
  ui::NavigatorWindowServer& copyServer() { return copyServer_; }

  TABCONTROLPLUS* ODCV4TABCONTROL() const override { return tabs_; }
  void ENABLESAVECANCEL() override;
  void DISABLESAVECANCEL() override;
  // Brings a page to the front from code: no tab handler runs.
  void SELECTTAB(const QString& symbol);
  QPushButton* button(const char* name) const;

  // A tab picked by the user, numbered from 1: the list page, or an edit
  // page for the current record (showEditPage).
  void TABSELECT(int number);
  // The record page in front, in mode "NEW".
  virtual void CREA();
  virtual void SALVA() = 0;
  virtual void ABBANDONA() = 0;
  virtual void READRECORD(const QString& mode) = 0;
  virtual bool WRITERECORD(const QString& mode) = 0;

 protected:
  // Appends the pages in order as tabs (symbol = the page's object name):
  // the list page, then the edit pages, the record page first. Brings the
  // list to the front and starts passing the user's picks to TABSELECT.
  void appendPages(const QList<QPair<QWidget*, QString>>& pagesAndCaptions);
  // An edit page in mode "EDIT" for the current record; while the window's
  // table is empty, "Dati non presenti" and the list back in front instead.
  void showEditPage(RecordEditPage* page);
  virtual bool recordTableEmpty() const = 0;
  // SALVA's run: the page in front commits, then every tab is clean, the
  // list is in front and CREA enabled. False when nothing was written.
  bool commitPageInFront();
  // READRECORD's frame: with the record page's notices off, the copy
  // emptied to one fresh row, `fill` run, the copy committed and shown,
  // then `after` run before the notices come back.
  // A link list that `fill` could not read whole is noted in linksUnread_
  // (the file and the reason) and told once the copy is shown.
  void readIntoCopy(const std::function<void()>& fill, const std::function<void()>& after = {});
  // Reads an edit list from the owner's links for READRECORD; a failure is
  // kept in linksUnread_.
  void readLinks(xbase::Navigator& list, xbase::DataServer& links, const users::LinkFields& fields,
                 const QString& ownerCode);
  // False, and the failure told again, while the record's link lists were
  // not read whole: a list read in part is never written back, since its
  // save would drop the links it did not show.
  bool linksReadWhole();
  // The edit page in front; null for the list page.
  RecordEditPage* editPageInFront() const;
  // The tab control goes with its pages (their grids leave the tables first).
  void deleteTabs();
  // A save that found the record changed or deleted by another station
  // since READRECORD read it (asRead_): true when the user chose to
  // overwrite. Otherwise nothing is written and the window shows the record
  // as stored now (read again, the page clean) or, deleted, the list.
  bool overwriteOverRead(const data::SinceRead& since, const data::RecordNaming& record);
  virtual void TAB1SELECTED() = 0;

  TABCONTROLPLUS* tabs_ = nullptr;
  QPushButton* crea_ = nullptr;
  QPushButton* salva_ = nullptr;
  QPushButton* abbandona_ = nullptr;
  data::MYBARRAYSERVER copy_;
  ui::NavigatorWindowServer copyServer_;
  // The record as the last READRECORD read it in mode "EDIT".
  data::RecordAsRead asRead_;
  // Why the last READRECORD's link lists were not read whole; empty when they were.
  QString linksUnread_;

 private:
  bool selectingFromCode_ = false;
  QString firstPage_;
  std::vector<RecordEditPage*> editPages_;
};

// The list page: one read-only grid over the window's table filling it.
class RecordListPage : public V4_PAGEDATAWINDOW {
  Q_OBJECT
 public:
  RecordListPage(RecordWindow* owner, const QString& symbol, const QRect& gridUnits);
  MYSEEKBBROWSER* BBROWSER1() const { return grid_; }

 protected:
  MYSEEKBBROWSER* grid_;
};

class RecordEditPage : public V4_PAGEDATAWINDOW {
  Q_OBJECT
 public:
  RecordEditPage(RecordWindow* owner, const QString& symbol, const QSize& canvas);
  // DIRTY assign: a real change marks the tab and locks the others.
  bool setDIRTY(bool value) override;
  // Mode "NEW" marks the page; "EDIT" clears its dirty flag without touching
  // the tabs. Then the window reads the record and the lists.
  virtual QString setSUSERACTION(const QString& mode);
  bool CANCELDATATAB();
  bool MYCOMMIT();

 protected:
  // After the window's read, before the focus moves.
  virtual void afterRead() {}

  RecordWindow* window_;
  QString symbol_;
};

// An edit page that knows its window by its own class.
template <class Window>
class EditPageOf : public RecordEditPage {
 public:
  EditPageOf(Window* owner, const QString& symbol, const QSize& canvas)
      : RecordEditPage(owner, symbol, canvas), owner_(owner) {}

 protected:
  Window* owner_;
};

// The record page's common part: the code edit (3 capitals, never empty;
// on a new record also not yet in the table, by `codeFree`), editable only
// on a new record, and the mode caption "Nuovo" / "Modifica". It shows the
// window's copy.
class RecordCodePage : public RecordEditPage {
  Q_OBJECT
 public:
  RecordCodePage(RecordWindow* owner, const QString& symbol, const QSize& canvas, const QRect& codeUnits,
                 const QRect& modeUnits, const QString& modeText, data::Check codeFree);
  QString setSUSERACTION(const QString& mode) override;
  void POSTINIT();

  PICTURESLE* CODICE() const { return code_; }
  MYFIXEDTEXT* TXTNEW() const { return modeLabel_; }

 protected:
  PICTURESLE* code_;
  MYFIXEDTEXT* modeLabel_;

 private:
  std::shared_ptr<data::CHAR3> codeSpec_;
  data::Check codeFree_;
};

}  // namespace users
