#pragma once

// V4_DATAWINDOW: the base of every window that edits a record. It adds the
// dirty state of the record (with the owner hooks that switch the save and
// cancel buttons), the rules by which a user's change makes the window dirty,
// refresh triggers, validation on focus loss and on the server's field
// notifications, a copy of the controls' values with a cancel that re-reads
// the record, and the attachment button.

#include "ui/framework/data_window.h"
#include "ui/framework/edit_window_document.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace ui {
// The save and cancel hooks of a record window; both do nothing unless the
// window overrides them.
class SaveCancelHooks {
 public:
  virtual ~SaveCancelHooks() = default;
  virtual void ENABLESAVECANCEL() {}
  virtual void DISABLESAVECANCEL() {}
};
}  // namespace ui

class V4_DATAWINDOW : public V4_EXTDATAWINDOW, public ui::SaveCancelHooks, public ui::RefreshTriggers {
  Q_OBJECT
 public:
  V4_DATAWINDOW(QWidget* owner, const QSize& canvasSize, QWidget* parent = nullptr,
                Qt::WindowFlags flags = {});
  ~V4_DATAWINDOW() override;

  // DIRTY: every assignment calls ENABLESAVECANCEL (true) or DISABLESAVECANCEL
  // (false), also when the value does not change. Answers the new state.
  bool DIRTY() const { return LDIRTY; }
  virtual bool setDIRTY(bool value);
  // Dirty, or a page of its tab control dirty: held, with no question of
  // its own.
  UnsavedChange unsavedChange() override;
  bool NOTIFYON() const { return LDONOTIFY; }
  bool setNOTIFYON(bool on) { return LDONOTIFY = on; }
  bool CANSAVE() const { return LCANSAVE; }
  bool setCANSAVE(bool on) { return LCANSAVE = on; }

  // The handlers of the controls' events. The dirty rule of a button runs
  // when it is pressed, before any handler of its click.
  void EDITCHANGE(QWidget* control);
  void BUTTONCLICK(QWidget* control);
  void LISTBOXSELECT(QWidget* control);
  void EDITFOCUSCHANGE(QWidget* control, bool gotFocus);

  // Copies every control's value into ADATAORIG and clears the change marks.
  void MAKECOPY();
  // Re-reads the record, copies, refreshes, cleans colours and dirty state.
  bool CANCEL();
  void NOTIFY(int kind, const QString& description) override;
  void CLOSE() override;

  // The attachment button for a file; true when an existing file is shown.
  bool SETVIEWATT(const QString& path);
  // Opens the file with its program; boxes on failure.
  bool RUNEXECUTABLE(const QString& path);

  bool LDIRTY = false;
  bool ACTIVATEEDITCHANGE = false;
  QVariantList ADATAORIG;
  QStringList ATRIGDIRTY;  // control names whose change makes the window dirty
  bool ALLTRIGDIRTY = false;
  bool LDONOTIFY = false;
  bool LCANSAVE = false;
  QString SUSERACTION;  // "NEW", "EDIT", "SIMILAR"
  std::unique_ptr<DOCUMENT> ODOCUMENT;
  ui::ViewerTable AVIEWERS;
  QPointer<QAbstractButton> OVIEWBUTTON;

 protected:
  void controlEdited(QWidget* control) override { EDITCHANGE(control); }
  void controlPressed(QWidget* control) override { applyDirtyRule(control); }
  void controlClicked(QWidget* control) override { BUTTONCLICK(control); }
  void controlSelected(QWidget* control) override { LISTBOXSELECT(control); }
  void controlFocusChanged(QWidget* control, bool gotFocus) override { EDITFOCUSCHANGE(control, gotFocus); }

  void applyDirtyRule(QWidget* control);
};
