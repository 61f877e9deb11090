/*
 * Passes a page's dirty state, caption and tab freezes on to its owner. The owner's type is tested
 * at each call, so an owner without tabs or a caption of its own is passed over or served through
 * its plain window title.
 */
#include "ui/framework/page_window.h"

#include "ui/framework/tab_control_plus.h"

V4_PAGEDATAWINDOW::V4_PAGEDATAWINDOW(QWidget* owner, const QSize& canvasSize, QWidget* parent)
    : V4_DATAWINDOW(owner, canvasSize, parent, Qt::FramelessWindowHint) {
  // The tab control sizes a page; only top-level windows keep a minimum size.
  setMinimumSize(0, 0);
}

bool V4_PAGEDATAWINDOW::setDIRTY(bool value) {
  if (auto* holder = dynamic_cast<ui::TabControlOwner*>(OWNER()))
    if (auto* tabs = holder->ODCV4TABCONTROL()) tabs->SETDIRTY({}, value);
  LDIRTY = value;
  // Only true travels up: cleaning the page leaves the owner dirty, and an owner already dirty is
  // not set again.
  if (auto* owner = dynamic_cast<V4_DATAWINDOW*>(OWNER()); owner && value && !owner->DIRTY())
    owner->setDIRTY(true);
  return LDIRTY;
}

QString V4_PAGEDATAWINDOW::PARENTCAPTION() const {
  if (auto* owner = dynamic_cast<V4_EXTDATAWINDOW*>(OWNER())) return owner->CAPTION();
  return OWNER() ? OWNER()->windowTitle() : QString();
}

QString V4_PAGEDATAWINDOW::setPARENTCAPTION(const QString& caption) {
  if (auto* owner = dynamic_cast<V4_EXTDATAWINDOW*>(OWNER())) {
    owner->setCAPTIONBBROWSER(caption);
    return owner->CAPTION();
  }
  if (OWNER()) OWNER()->setWindowTitle(caption);
  return PARENTCAPTION();
}

void V4_PAGEDATAWINDOW::FREEZETABS(bool freeze) {
  if (!freeze) {
    // Ends the latest freeze still held; the list may be empty, since freezing stores nothing when
    // the owner has no tab control.
    if (!freezes_.empty()) freezes_.pop_back();
    return;
  }
  if (auto* holder = dynamic_cast<ui::TabControlOwner*>(OWNER()))
    if (auto* tabs = holder->ODCV4TABCONTROL()) freezes_.push_back(tabs->FREEZETABS());
}

void V4_PAGEDATAWINDOW::MYRESIZE(int width, int height) {
  runLayout(QSize(width, height), ui::DynamicLayout::kPageMargin);
}

bool V4_PAGEDATAWINDOW::cancelToEditMode(const std::function<void()>& enterEditMode) {
  setDIRTY(false);
  enterEditMode();
  FOCUSNEXTCONTROL(this);
  CLEANDIRTYCONTROLS();
  return true;
}
