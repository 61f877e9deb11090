#pragma once

// V4_PAGEDATAWINDOW: a page of a record window's tab control. Its dirty state
// also marks its tab and makes the owner window dirty; it has no caption of
// its own; the grids on it show their state in the owner's title; and its tab
// control lays it out (margin 2) instead of its own resizes.

#include "ui/framework/edit_window.h"
#include "ui/framework/tab_control_plus.h"

#include <functional>
#include <vector>

class V4_PAGEDATAWINDOW : public V4_DATAWINDOW {
  Q_OBJECT
 public:
  V4_PAGEDATAWINDOW(QWidget* owner, const QSize& canvasSize, QWidget* parent = nullptr);

  // Marks the current tab of the owner's tab control (when it has one), sets
  // the page and makes a clean owner dirty. The page's own hooks are not called.
  bool setDIRTY(bool value) override;
  // A page ignores caption assignments.
  void setCAPTION(const QString& caption) override {}
  QString PARENTCAPTION() const override;
  QString setPARENTCAPTION(const QString& caption) override;
  // A grid's scan holds the owner window modal and freezes its tabs.
  QWidget* MODALWINDOW() override { return OWNER(); }
  void FREEZETABS(bool freeze) override;
  // The layout run for the page's new size, called by its tab control.
  void MYRESIZE(int width, int height);

 protected:
  bool runsLayoutOnResize() const override { return false; }
  // CANCELDATATAB of a page with modes of its own: clean again, back in mode
  // "EDIT" through `enterEditMode`, the focus moved on, the dirty colours gone.
  bool cancelToEditMode(const std::function<void()>& enterEditMode);

 private:
  std::vector<ui::TabFreeze> freezes_;  // one per FREEZETABS(true) not yet ended
};
