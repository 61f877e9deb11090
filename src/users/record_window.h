#pragma once

// The frame that the users window and the user-groups window share: a tab
// control of pages that edit an in-memory copy of one record and its link
// lists, and the buttons CREA, SALVA, ABBANDONA and ENDWINDOW below it; and
// the page protocol of their edit pages (a mode, a dirty state that marks
// the page's tab and locks the others, abandon, commit).

#include "ui/framework/page_window.h"
#include "ui/framework/tab_control_plus.h"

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
  RecordWindow(QWidget* owner, const QSize& canvas, const RecordFrameLayout& layout);

  TABCONTROLPLUS* ODCV4TABCONTROL() const override { return tabs_; }
  void ENABLESAVECANCEL() override;
  void DISABLESAVECANCEL() override;
  // Brings a page to the front from code: no tab handler runs.
  void SELECTTAB(const QString& symbol);
  QPushButton* button(const char* name) const;

  // A tab picked by the user, numbered from 1.
  virtual void TABSELECT(int number) = 0;
  virtual void CREA() = 0;
  virtual void SALVA() = 0;
  virtual void ABBANDONA() = 0;
  virtual void READRECORD(const QString& mode) = 0;
  virtual bool WRITERECORD(const QString& mode) = 0;

 protected:
  // Appends the pages in order as tabs (symbol = the page's object name),
  // brings the first to the front and starts passing the user's picks to TABSELECT.
  void appendPages(const QList<QPair<QWidget*, QString>>& pagesAndCaptions);
  // Pages 2 and on answer "Dati non presenti" while the window's table is
  // empty and page 1 comes back to the front; true when the page may show.
  bool mayShowRecordPage(bool tableEmpty);
  // The edit page in front; null for the list page.
  RecordEditPage* editPageInFront() const;
  // The tab control goes with its pages (their grids leave the tables first).
  void deleteTabs();
  virtual void TAB1SELECTED() = 0;

  TABCONTROLPLUS* tabs_ = nullptr;
  QPushButton* crea_ = nullptr;
  QPushButton* salva_ = nullptr;
  QPushButton* abbandona_ = nullptr;

 private:
  bool selectingFromCode_ = false;
  QString firstPage_;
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

}  // namespace users
