#pragma once

// V4_EXTDATAWINDOW: the base of every data window. An MDI child window whose
// form surface holds the controls; it validates them against their
// field specs, shows status texts through the main window, lays out registered
// controls on resize and keeps its creation size as its minimum, tracks the
// control under the mouse, switches its controls read-only, moves the focus
// for controls that ask it, refuses to close while the main window holds it
// modal, and shows the fields of the data server it is bound to.

#include "ui/framework/data_window_hooks.h"
#include "ui/framework/data_window_server.h"
#include "ui/framework/data_window_validation.h"
#include "ui/framework/dynamic_layout.h"
#include "ui/framework/edit_owner.h"
#include "ui/framework/grid_owner.h"

#include "platform/xbase/array_server.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QSet>

#include <memory>

namespace ui {
// Optional hooks of a control that wants to know when the mouse comes over it.
class MouseHooks {
 public:
  virtual ~MouseHooks() = default;
  virtual void MOUSEENTER() {}
  virtual void MOUSEEXIT() {}
};
}  // namespace ui

// FOCUSNEXTCONTROL: the focus to the window, then to its first control that
// is a tab stop (visible, enabled, taking the Tab key), as a dialog's tab
// search started from no control finds it. The subjects, user and user-group
// windows call it when a page is entered.
void FOCUSNEXTCONTROL(QWidget* window);

class V4_EXTDATAWINDOW : public QMdiSubWindow,
                         public ui::FormValidation,
                         public ui::DynamicLayoutOwner,
                         public ui::ControlEventTarget,
                         public ui::DataServerClient,
                         public ui::GridOwner,
                         public ui::EditOwner {
  Q_OBJECT
 public:
  // INIT: the owner window (the window the data window belongs to, may be
  // null) and the designed size of the form surface. Reference size := that
  // canvas size, minimum size := the window's outer size now.
  V4_EXTDATAWINDOW(QWidget* owner, const QSize& canvasSize, QWidget* parent = nullptr,
                   Qt::WindowFlags flags = {});
  ~V4_EXTDATAWINDOW() override;

  QWidget* OWNER() const { return owner_; }
  // The form surface that parents the controls.
  QWidget* SURFACE() const { return surface_; }
  QWidget* OSURFACE() const { return surface_; }
  QList<QWidget*> CONTROLS() const override;

  // CAPTION: assigning it also puts the loading text on the status bar.
  QString CAPTION() const { return windowTitle(); }
  virtual void setCAPTION(const QString& caption);
  // The caption without the loading text.
  void setCAPTIONBBROWSER(const QString& caption);
  // The caption channel of the grids (ui::GridOwner).
  bool HASPARENTCAPTION() const override { return true; }
  QString PARENTCAPTION() const override;
  QString setPARENTCAPTION(const QString& caption) override;

  // Dynamic layout.
  void REGISTERDYNCONTROL(QWidget* control, ui::DynAxis axis) override;
  const ui::DynamicLayout& dynamicLayout() const { return layout_; }
  QSize MINSIZE() const { return minimumSize(); }
  // The layout run for a new canvas size (margin 5); nothing while minimised.
  virtual void RESIZE(const QSize& canvasSize);

  // Closing: refused while the main window holds this window modal. Asked
  // once for each close of a window still open, never while it is asking
  // already (a close asked meanwhile is refused), never once it has gone.
  virtual bool QUERYCLOSE();
  // Inside QUERYCLOSE: its question whether it may go is open.
  bool askingToLeave() const { return asking_; }
  // Hides the window, destroys the registered controls, drops the layout
  // list and leaves the server; the window then closes.
  virtual void CLOSE();

  // A change its user made here and has not saved. A command that needs the
  // window gone drops it only with the user's word: a window with a
  // question of its own asks it (askToDropUnsavedChange), any other is
  // named for its user to close first.
  enum class UnsavedChange { None, Held, HeldAsking };
  virtual UnsavedChange unsavedChange() { return UnsavedChange::None; }
  // The window's own question before that change goes: true when its user
  // lets it go.
  virtual bool askToDropUnsavedChange() { return false; }
  // The close that follows a yes to that question, which it does not ask
  // again: false when the window stays all the same.
  virtual bool closeDroppingUnsavedChange() { return close(); }

  // Focus to the next / previous tab stop of the control's form; offered to
  // the edits for their Down and Up arrows.
  bool offersFOCUSNEXT() const override { return true; }
  bool offersFOCUSPREVIOUS() const override { return true; }
  void FOCUSNEXT(QWidget* control) override;
  void FOCUSPREVIOUS(QWidget* control) override;
  // Read-only switch of edits, combo boxes, check boxes and radio buttons.
  void SETREADONLY(bool on);
  // Always on top, without maximise button; answers true.
  bool ENABLETOPMOST();
  // The grid's double click: the window's choice.
  void CELLDOUBLECLICK() { SCELTA(); }
  virtual void SCELTA() {}

  // The window that opened this one as a picker and disabled itself; the
  // close (or the window's end, however it comes) enables it again and
  // clears it. Guarded: a caller that went first is simply forgotten.
  QPointer<QWidget> OSUPER;

  // The in-memory filter table (NAME, TYPE, FILTERON, FCONDIT, MODE, VALUES,
  // CAPTION, FASTFIL, ORTYPE) over the given rows; closed with the window.
  void FILTERSERVERMAKE(std::vector<xbase::ArrayServer::Row> data);
  std::unique_ptr<xbase::ArrayServer> DBFILTERSERVER;

  // The object under the mouse pointer as the tracking last found it.
  QWidget* mouseControl() const { return mouseControl_; }

  // The data server: controls whose name is a field of it show that field.
  void USE(ui::DataWindowServer* server);
  ui::DataWindowServer* SERVER() const { return server_; }
  void NOTIFY(int kind, const QString& description) override;

  // Connects the controls created so far (the form does it when they are
  // polished; call it when relying on it earlier).
  void hookControls() { hub_->hookControls(); }

 protected:
  // Handling of the controls' events that every data window has: values go
  // to the server when an edit loses the focus or a button or entry is chosen.
  void controlEdited(QWidget* control) override;
  void controlClicked(QWidget* control) override;
  void controlSelected(QWidget* control) override;
  void controlFocusChanged(QWidget* control, bool gotFocus) override;
  void controlEntered(QWidget* control) override;

  // Outer size less canvas size: the frame and title bar of an MDI window.
  QSize frameAllowance() const;
  // A canvas that must hold more than its designed size (a wider font, a
  // longer name): the canvas, the window and its minimum grow by `more`.
  // Only before any control is registered with the layout.
  void growCanvas(const QSize& more);
  // The margin of the layout run and whether the surface's resizes run it.
  virtual bool runsLayoutOnResize() const { return true; }
  void runLayout(const QSize& canvasSize, int margin);

  // Shows the server's values in the bound controls.
  void readControlsFromServer(const QString& onlyField = QString());
  ui::ControlEventHub& hub() { return *hub_; }

  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void writeToServer(QWidget* control);
  void releaseCaller();

  QPointer<QWidget> owner_;
  QWidget* surface_;
  ui::ControlEventHub* hub_;
  ui::DynamicLayout layout_;
  QSize lastCanvas_;
  QPointer<QWidget> mouseControl_;
  bool trackingInProgress_ = false;
  bool textsFitted_ = false;
  ui::DataWindowServer* server_ = nullptr;
  QSet<QWidget*> pendingWrites_;
  bool closed_ = false;
  bool asking_ = false;  // inside QUERYCLOSE
};
