/*
 * Runs a form inside an MDI child window: the controls sit on surface_, the hub reports their
 * events, and values travel between them and the bound server. Typing only marks a control in
 * pendingWrites_, and the loss of focus writes it; a selection or a click on a checkable button
 * writes at once. The other way, USE and NOTIFY reread the fields into the controls. Resizes of
 * the surface reach the layout through eventFilter. A close passes closeEvent, QUERYCLOSE and
 * CLOSE in that order, and the destructor does the releasing for a window that ends without one.
 */
#include "ui/framework/data_window.h"

#include "ui/framework/control_additions.h"
#include "ui/framework/desktop_windows.h"
#include "ui/framework/main_window_services.h"
#include "ui/framework/text_fit.h"
#include "ui/framework/tooltips.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTextEdit>
#include <QWindow>

namespace {

// Set by SETREADONLY on check boxes and radio buttons; eventFilter swallows the input of a control
// that carries it.
const char* const kReadOnlyButton = "orlix_read_only_button";
// On a data window's top-level window: the window hears its closes.
const char* const kAskingHeard = "orlix_asking_heard";

// Edits draw with Text and button-like widgets with ButtonText, so setting both serves every kind
// SETREADONLY colours.
void setTextColour(QWidget* control, const QColor& colour) {
  QPalette palette = control->palette();
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  control->setPalette(palette);
}

// Visibility is taken relative to the window, so a tab stop is found even while the window itself
// is still hidden.
bool isTabStop(const QWidget* widget) {
  return widget->isVisibleTo(widget->window()) && widget->isEnabled() &&
         (widget->focusPolicy() & Qt::TabFocus);
}

}  // namespace

V4_EXTDATAWINDOW::V4_EXTDATAWINDOW(QWidget* owner, const QSize& canvasSize, QWidget* parent,
                                   Qt::WindowFlags flags)
    : QMdiSubWindow(parent, flags), owner_(owner), surface_(new QWidget) {
  // An accepted close deletes the object, so a plain pointer to the window must not be used after
  // it.
  setAttribute(Qt::WA_DeleteOnClose);
  setProperty(ui::kApplicationWindowProperty, true);
  ui::installTooltipHandler();
  surface_->resize(canvasSize);
  setWidget(surface_);
  resize(canvasSize + frameAllowance());
  // Recorded so that a Resize event reporting this same size starts no layout run.
  lastCanvas_ = canvasSize;
  layout_.start(canvasSize);
  // Reads the outer size just set above, so it must follow that resize.
  setMinimumSize(size());
  // A window not made for a client area belongs to its owner's window.
  if (!parent) ui::setOwner(this, owner);
  hub_ = new ui::ControlEventHub(surface_, this);
  surface_->installEventFilter(this);
}

V4_EXTDATAWINDOW::~V4_EXTDATAWINDOW() {
  // The hub goes first: the base destructor still moves the focus out of the
  // controls, and their events must not reach a window that is half gone.
  delete hub_;
  // After CLOSE the caller and the server are both null already, and neither is released twice.
  releaseCaller();
  if (server_) server_->unregisterClient(this);
}

// Clearing OSUPER makes a second call do nothing, so it cannot enable a caller that something else
// has disabled since.
void V4_EXTDATAWINDOW::releaseCaller() {
  if (OSUPER) OSUPER->setEnabled(true);
  OSUPER = nullptr;
}

// The frame counts left, right and below, the title bar above: a frame of 4 and a title bar of 20
// give 8 by 24, so a canvas of 400 by 300 needs a window of 408 by 324.
QSize V4_EXTDATAWINDOW::frameAllowance() const {
  if (windowFlags() & Qt::FramelessWindowHint) return {};
  const int frame = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
  const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  return {2 * frame, titleBar + frame};
}

QList<QWidget*> V4_EXTDATAWINDOW::CONTROLS() const {
  return ui::formControls(surface_);
}

// A caption with '<' in it is left out of the message: "Orders" shows text 1111 followed by
// Orders, "<Orders>" shows text 1112 alone.
void V4_EXTDATAWINDOW::setCAPTION(const QString& caption) {
  setWindowTitle(caption);
  // The loading text goes once the window is built and its first reading done.
  if (caption.contains(QLatin1Char('<')))
    ui::INFOMESSAGEWHILEBUSY(ui::languageText(1112));
  else
    ui::INFOMESSAGEWHILEBUSY(ui::languageText(1111) + caption);
}

void V4_EXTDATAWINDOW::setCAPTIONBBROWSER(const QString& caption) {
  setWindowTitle(caption);
}

QString V4_EXTDATAWINDOW::PARENTCAPTION() const {
  return CAPTION();
}

// Goes past setCAPTION, so a grid that changes the caption puts up no loading text.
QString V4_EXTDATAWINDOW::setPARENTCAPTION(const QString& caption) {
  setCAPTIONBBROWSER(caption);
  return CAPTION();
}

// Restarts the layout from a new reference size, hence no registered controls yet. Negative parts
// of more count as zero: 400 by 300 grown by 50 and -20 becomes 450 by 300.
void V4_EXTDATAWINDOW::growCanvas(const QSize& more) {
  Q_ASSERT(layout_.entries().isEmpty());
  const QSize canvas = surface_->size() + more.expandedTo(QSize(0, 0));
  layout_.start(canvas);
  // Must be set before the surface is resized, or eventFilter would take the growth for a user's
  // resize and run the layout.
  lastCanvas_ = canvas;
  surface_->resize(canvas);
  setMinimumSize(canvas + frameAllowance());
  resize(canvas + frameAllowance());
}

void V4_EXTDATAWINDOW::REGISTERDYNCONTROL(QWidget* control, ui::DynAxis axis) {
  layout_.add(control, axis);
}

void V4_EXTDATAWINDOW::RESIZE(const QSize& canvasSize) {
  runLayout(canvasSize, ui::DynamicLayout::kWindowMargin);
}

void V4_EXTDATAWINDOW::runLayout(const QSize& canvasSize, int margin) {
  // Paints held only while the controls move. A surface whose updates are
  // off only because the MDI area holds them while it maximizes must not be
  // switched off for good: it would stay blank.
  const bool hold = !surface_->testAttribute(Qt::WA_ForceUpdatesDisabled);
  if (hold) surface_->setUpdatesEnabled(false);
  layout_.run(canvasSize, margin, isMinimized());
  if (hold) surface_->setUpdatesEnabled(true);
}

// Without main window services nothing can hold the window modal, and it may go.
bool V4_EXTDATAWINDOW::QUERYCLOSE() {
  auto* services = ui::mainWindowServices();
  return !(services && services->AMIMODAL(this));
}

void V4_EXTDATAWINDOW::CLOSE() {
  if (closed_) return;
  closed_ = true;
  hide();
  // A control may stand in the layout list more than once, for instance once for each axis; the
  // set has it destroyed once.
  QSet<QWidget*> destroyed;
  for (const auto& entry : layout_.entries())
    if (entry.control && !destroyed.contains(entry.control)) {
      destroyed.insert(entry.control);
      // Deletion waits for the event loop, so a control whose own handler asked for the close can
      // still return from it.
      entry.control->deleteLater();
      entry.control->hide();
    }
  layout_.close();
  DBFILTERSERVER.reset();
  if (server_) {
    server_->unregisterClient(this);
    server_ = nullptr;
  }
  releaseCaller();
}

// A window leaves once. Gone already, a close asked again runs nothing
// again; still asking whether it may go (its box open), a close asked
// meanwhile waits for that answer and is refused.
void V4_EXTDATAWINDOW::closeEvent(QCloseEvent* event) {
  if (closed_) return event->accept();
  if (asking_) return event->ignore();
  // Inside its close Qt takes the window manager's close of its top-level
  // window as done without asking the window, and ends that window under
  // its question: see eventFilter.
  if (QWindow* handle = windowHandle(); handle && !handle->property(kAskingHeard).toBool()) {
    handle->setProperty(kAskingHeard, true);
    handle->installEventFilter(this);
  }
  // QUERYCLOSE may run an event loop for its question; a close that arrives in it meets this flag,
  // here or in eventFilter.
  asking_ = true;
  const bool mayGo = QUERYCLOSE();
  asking_ = false;
  if (!mayGo) return event->ignore();
  CLOSE();
  QMdiSubWindow::closeEvent(event);
}

// The focus chain is a ring through the whole top-level window, so the ancestor test keeps the
// search inside this one and the loop ends when it comes round. With no tab stop the focus stays
// on the window.
void FOCUSNEXTCONTROL(QWidget* window) {
  if (!window) return;
  window->setFocus(Qt::OtherFocusReason);
  for (auto* next = window->nextInFocusChain(); next && next != window; next = next->nextInFocusChain())
    if (window->isAncestorOf(next) && isTabStop(next)) return next->setFocus(Qt::TabFocusReason);
}

// Wraps from the last tab stop to the first; when there is no other, the focus stays where it is.
void V4_EXTDATAWINDOW::FOCUSNEXT(QWidget* control) {
  for (auto* next = control->nextInFocusChain(); next && next != control; next = next->nextInFocusChain())
    if (surface_->isAncestorOf(next) && isTabStop(next)) return next->setFocus(Qt::TabFocusReason);
}

// The mirror of FOCUSNEXT. The tab reasons matter: a QLineEdit entered with one normally selects
// its text.
void V4_EXTDATAWINDOW::FOCUSPREVIOUS(QWidget* control) {
  for (auto* previous = control->previousInFocusChain(); previous && previous != control;
       previous = previous->previousInFocusChain())
    if (surface_->isAncestorOf(previous) && isTabStop(previous))
      return previous->setFocus(Qt::BacktabFocusReason);
}

// Blue marks read-only. Switching off sets black, whatever colour the control had before, and
// controls of other kinds are left alone.
void V4_EXTDATAWINDOW::SETREADONLY(bool on) {
  const QColor colour = on ? QColor(0, 0, 255) : QColor(0, 0, 0);
  for (auto* control : CONTROLS()) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->setReadOnly(on);
      setTextColour(control, colour);
    } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
      text->setReadOnly(on);
      setTextColour(control, colour);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
      plain->setReadOnly(on);
      setTextColour(control, colour);
    } else if (qobject_cast<QComboBox*>(control)) {
      // A combo box has no read-only state in Qt, so it is disabled instead.
      control->setEnabled(!on);
      setTextColour(control, colour);
    } else if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
      // Still enabled, so its state stays readable, but a click no longer toggles it.
      control->setProperty(kReadOnlyButton, on);
      // The filter stays installed when the switch goes off, since the property then lets events
      // through; installing it again does not double it.
      if (on) control->installEventFilter(this);
    }
  }
}

void V4_EXTDATAWINDOW::FILTERSERVERMAKE(std::vector<xbase::ArrayServer::Row> data) {
  using xbase::FieldType;
  // A second call destroys the earlier table, so pointers to it must not be kept.
  DBFILTERSERVER = std::make_unique<xbase::ArrayServer>(
      std::vector<xbase::FieldDef>{{"NAME", FieldType::Character, 10, 0},
                                   {"TYPE", FieldType::Character, 1, 0},
                                   {"FILTERON", FieldType::Logical, 1, 0},
                                   {"FCONDIT", FieldType::Character, 300, 0},
                                   {"MODE", FieldType::Character, 1, 0},
                                   {"VALUES", FieldType::Character, 300, 0},
                                   {"CAPTION", FieldType::Character, 45, 0},
                                   {"FASTFIL", FieldType::Character, 18, 0},
                                   {"ORTYPE", FieldType::Logical, 1, 0}},
      std::move(data));
}

// Qt hides a top-level window whose flags change, so one already on screen must be shown again
// afterwards.
bool V4_EXTDATAWINDOW::ENABLETOPMOST() {
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  return true;
}

// The server is not owned: it must send NOTIFYCLOSE before it goes, or the window keeps a dead
// pointer. Null only leaves the present server, and the controls keep showing their last values.
void V4_EXTDATAWINDOW::USE(ui::DataWindowServer* server) {
  if (server_) server_->unregisterClient(this);
  server_ = server;
  if (server_) {
    server_->registerClient(this);
    readControlsFromServer();
  }
}

void V4_EXTDATAWINDOW::NOTIFY(int kind, const QString& description) {
  if (!server_) return;
  switch (kind) {
    case ui::NOTIFYCLOSE:
      // Unregisters the window while the server is still notifying, so the server's client list
      // must bear a removal at that point.
      USE(nullptr);
      break;
    case ui::NOTIFYFIELDCHANGE:
      // The description names the changed field; an empty one rereads them all.
      readControlsFromServer(description);
      break;
    case ui::NOTIFYINTENTTOMOVE:
    case ui::NOTIFYCOMPLETION:
      break;
    default:
      readControlsFromServer();
      break;
  }
}

void V4_EXTDATAWINDOW::readControlsFromServer(const QString& onlyField) {
  if (!server_) return;
  // Held for the whole loop, so that values set here are not taken for the user's edits.
  ui::ControlEventHub::Suspension quiet(*hub_);
  for (auto* control : CONTROLS()) {
    const QString field = ui::NAMESYM(control);
    if (field.isEmpty() || !server_->hasField(field)) continue;
    if (!onlyField.isEmpty() && field.compare(onlyField, Qt::CaseInsensitive) != 0) continue;
    // The server's value wins: text typed but not yet written is replaced, and its pending write
    // is dropped with it.
    pendingWrites_.remove(control);
    const QVariant value = server_->FIELDGET(field);
    // An equal value is not set again, which leaves the caret and selection of an edit in place.
    if (ui::VALUE(control) != value) ui::setVALUE(control, value);
  }
}

// Without a server, or when the control's name is no field of it, only the pending mark goes.
void V4_EXTDATAWINDOW::writeToServer(QWidget* control) {
  pendingWrites_.remove(control);
  const QString field = ui::NAMESYM(control);
  if (server_ && !field.isEmpty() && server_->hasField(field)) server_->FIELDPUT(field, ui::VALUE(control));
}

void V4_EXTDATAWINDOW::controlEdited(QWidget* control) {
  pendingWrites_.insert(control);
}

void V4_EXTDATAWINDOW::controlClicked(QWidget* control) {
  // A plain push button has no state to store, so only checkable ones write.
  if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable())
    writeToServer(control);
}

void V4_EXTDATAWINDOW::controlSelected(QWidget* control) {
  writeToServer(control);
}

void V4_EXTDATAWINDOW::controlFocusChanged(QWidget* control, bool gotFocus) {
  // A control left without an edit writes nothing, so passing through a form does not touch the
  // server.
  if (!gotFocus && pendingWrites_.contains(control)) writeToServer(control);
}

void V4_EXTDATAWINDOW::controlEntered(QWidget* control) {
  // A hook can itself cause another enter event; the flag drops it, so that exit and enter calls
  // do not nest.
  if (trackingInProgress_ || control == mouseControl_) return;
  trackingInProgress_ = true;
  // Controls opt in by also deriving from MouseHooks. One destroyed meanwhile has become null in
  // the QPointer and gets no exit call.
  if (auto* old = dynamic_cast<ui::MouseHooks*>(mouseControl_.data())) old->MOUSEEXIT();
  mouseControl_ = control;
  if (auto* entered = dynamic_cast<ui::MouseHooks*>(control)) entered->MOUSEENTER();
  trackingInProgress_ = false;
}

bool V4_EXTDATAWINDOW::eventFilter(QObject* watched, QEvent* event) {
  // While the question is open, the top-level window's close is ignored and goes no further; at
  // other times it takes its usual course.
  if (event->type() == QEvent::Close && watched == windowHandle()) {
    if (!asking_) return false;
    event->ignore();
    return true;
  }
  if (watched == surface_) {
    if (event->type() == QEvent::Show && !textsFitted_) {
      // Drawn for a narrower font: a text that would be cut grows its
      // control, and the window when the control reaches past it.
      textsFitted_ = true;
      const QSize before = surface_->size();
      ui::fitTexts(surface_);
      if (surface_->size() != before) {
        const QSize outer = surface_->size() + frameAllowance();
        // Sizes only grow. With an allowance of 8 by 24, a canvas widened from 400 by 300 to 442
        // by 300 asks for 450 by 324: the minimum rises to that, while a window already 600 by 400
        // keeps its size.
        setMinimumSize(minimumSize().expandedTo(outer));
        resize(size().expandedTo(outer));
      }
    }
    if (event->type() == QEvent::Resize && runsLayoutOnResize()) {
      const QSize canvas = static_cast<QResizeEvent*>(event)->size();
      // A minimised window's canvas is not recorded, so restoring it to its former size runs no
      // layout.
      if (canvas != lastCanvas_ && !isMinimized()) {
        lastCanvas_ = canvas;
        RESIZE(canvas);
      }
    }
    return false;
  }
  if (watched->property(kReadOnlyButton).toBool()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return true;
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Only the keys that toggle a button are swallowed; Tab and the others still reach the
        // control.
        return key == Qt::Key_Space || key == Qt::Key_Select;
      }
      default:
        break;
    }
  }
  return QMdiSubWindow::eventFilter(watched, event);
}
