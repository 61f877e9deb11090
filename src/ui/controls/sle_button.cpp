/*
 * Joins an edit to a sibling button and turns a click into a method call by name. The click
 * reaches DOACTION, which focuses the edit and invokes ACTIONBUTTON or OWNERMETHOD on it through
 * the meta-object; the latter looks up the parent chain for the owner's method. In the date edit,
 * ACTIONBUTTON opens a pop-up calendar that writes each selection into the edit at once. The
 * pop-up's done_ flag separates a pick from a dismissal: it must be set before the window closes,
 * or hiding restores the earlier date.
 */
#include "ui/controls/sle_button.h"

#include "platform/messages/message_sink.h"
#include "ui/controls/calendar_engine.h"
#include "ui/controls/right_sle.h"
#include "ui/framework/control_additions.h"
#include "ui/framework/dialog_units.h"
#include "ui/framework/edit_owner.h"
#include "ui/images/pictures.h"

#include "data/fieldspec.h"
#include "platform/xbase/date_text.h"
#include "ui/framework/held_deletes.h"

#include <QDate>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaMethod>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Calls `name` on `target` with `argument` when it takes one widget, else
// without arguments; false when the target has no such invokable method.
bool invokeNamed(QObject* target, const QByteArray& name, QWidget* argument) {
  if (!target || name.isEmpty()) return false;
  const QMetaObject* meta = target->metaObject();
  // The form taking a widget wins when the target has both. Signatures must match exactly, and
  // only signals, slots and Q_INVOKABLE methods are found.
  const int withArgument = meta->indexOfMethod(name + "(QWidget*)");
  if (withArgument >= 0)
    return meta->method(withArgument).invoke(target, Qt::DirectConnection, Q_ARG(QWidget*, argument));
  const int plain = meta->indexOfMethod(name + "()");
  if (plain >= 0) return meta->method(plain).invoke(target, Qt::DirectConnection);
  return false;
}

// Tests the same two signatures as invokeNamed, so a true result means that invokeNamed has a
// method to call.
bool hasNamed(const QObject* target, const QByteArray& name) {
  if (!target || name.isEmpty()) return false;
  const QMetaObject* meta = target->metaObject();
  return meta->indexOfMethod(name + "(QWidget*)") >= 0 || meta->indexOfMethod(name + "()") >= 0;
}

// The first window up the parent chain that has the method.
QObject* ownerWith(const QWidget* control, const QByteArray& name) {
  // Starts at the parent, so the control's own methods are not considered.
  for (QWidget* widget = control->parentWidget(); widget; widget = widget->parentWidget())
    if (hasNamed(widget, name)) return widget;
  return nullptr;
}

// The empty date and the invalid QDate stand for each other in both directions.
QDate toQDate(xbase::Date date) {
  return date.isEmpty() ? QDate() : QDate(date.year(), date.month(), date.day());
}

xbase::Date fromQDate(const QDate& date) {
  return date.isValid() ? xbase::Date::fromYmd(date.year(), date.month(), date.day()) : xbase::Date();
}

// "MY DATE EDIT" -> "My Date Edit".
QString properName(const QString& name) {
  QString result = name.toLower();
  bool start = true;
  for (QChar& c : result) {
    if (start) c = c.toUpper();
    // The separators stay in the result: "MY_DATE EDIT" becomes "My_Date Edit".
    start = c == QLatin1Char(' ') || c == QLatin1Char('_');
  }
  return result;
}

}  // namespace

int CREATECONTROLID(const QWidget* control) {
  bool ok = false;
  const int id = control ? control->property("dialogId").toInt(&ok) : 0;
  // The sum is cut to 16 bits: 1001 gives 3033, while 65000 gives 67032 - 65536 = 1496. A missing
  // or non-numeric property leaves ok false and gives 0.
  return ok && id != 0 ? (id + 2032) & 0xFFFF : 0;
}

// --- ACTIONBITMAPBUTTON

ACTIONBITMAPBUTTON::ACTIONBITMAPBUTTON(QWidget* owner) : QPushButton(owner) {
  // Keeps Enter in a dialog from pressing this button; with NoFocus, a click does not take the
  // focus from the edit either.
  setAutoDefault(false);
  setFocusPolicy(Qt::NoFocus);
  setROLLINGDELAY(0.5);
  // A click acts once, on release; held with ROLLING, Qt's auto-repeat acts
  // every ROLLINGDELAY seconds and once more on release.
  connect(this, &QPushButton::clicked, this, &ACTIONBITMAPBUTTON::DOACTION);
}

void ACTIONBITMAPBUTTON::setROLLINGDELAY(double seconds) {
  rollingDelay_ = seconds;
  // Qt counts in whole milliseconds: 0.5 becomes 500, and anything under a millisecond is raised
  // to 1.
  const int ms = std::max(1, static_cast<int>(seconds * 1000));
  setAutoRepeatDelay(ms);
  setAutoRepeatInterval(ms);
}

void ACTIONBITMAPBUTTON::DOACTION() {
  // The method is looked up before the focus moves, so an unknown name has no side effect. The
  // associated control is a QPointer and reads null once that control is destroyed.
  if (!associated_ || !hasNamed(associated_, action_)) return;
  associated_->setFocus(Qt::OtherFocusReason);
  // The button passes itself as the argument for methods that take a widget.
  invokeNamed(associated_, action_, this);
}

// --- SLE_BUTTON

SLE_BUTTON::SLE_BUTTON(QWidget* owner, const QRect& geometry, bool buttonLeft, bool showButton)
    : PICTURESLE(owner), buttonLeft_(buttonLeft) {
  // For a rectangle at x 10, 120 wide and 20 high, the edit gets x 10 and width 100, and the
  // button starts at 10 + 120 - 20 - 1 = 109. With the button on the left, the button is at 10 and
  // the edit at 30.
  const int h = geometry.height();
  const int x = geometry.x();
  setGeometry(buttonLeft ? x + h : x, geometry.y(), geometry.width() - h, h);
  // The button is a child of the owner, not of the edit, so moving, hiding, disabling and deleting
  // it must be done explicitly by this class.
  button_ = new ACTIONBITMAPBUTTON(owner);
  button_->setObjectName(QStringLiteral("SLE_BUTTON"));
  // Gives 0 until the edit has its own dialog id; event() renews it when the property is set.
  button_->setProperty("dialogId", CREATECONTROLID(this));
  // The button overlaps the edit's last pixel column.
  button_->setGeometry(buttonLeft ? x : x + geometry.width() - h - 1, geometry.y(), h, h);
  button_->setASSOCIATEDCONTROL(this);
  button_->setIcon(BMP_STD());
  button_->setIconSize(QSize(h - 4, h - 4));
  button_->setVisible(showButton);
}

SLE_BUTTON::~SLE_BUTTON() {
  // If the owner has already destroyed the button, the QPointer is null and the delete does
  // nothing.
  delete button_;
}

bool SLE_BUTTON::setREADONLY(bool readOnly) {
  setReadOnly(readOnly);
  if (button_) button_->setEnabled(!readOnly);
  return readOnly;
}

void SLE_BUTTON::setIMAGE(const QIcon& image) {
  if (button_) button_->setIcon(image);
}

void SLE_BUTTON::setORIGIN(const QPoint& origin) {
  if (button_) {
    // The origin is the edit's corner, not that of the whole pair: a 20 pixel button on the left
    // of an edit moved to x 50 goes to 30.
    const int buttonX = buttonLeft_ ? origin.x() - button_->width() : origin.x() + width();
    button_->move(buttonX, origin.y());
  }
  move(origin);
}

QByteArray SLE_BUTTON::setOWNERMETHOD(const QByteArray& method) {
  if (method.isEmpty()) {
    if (button_) button_->setACTION(QByteArrayLiteral("ACTIONBUTTON"));
  } else if (ownerWith(this, method)) {
    ownerMethod_ = method;
    if (button_) button_->setACTION(QByteArrayLiteral("OWNERMETHOD"));
  } else {
    ownerMethod_.clear();
    if (button_) button_->setACTION(QByteArrayLiteral("ACTIONBUTTON"));
  }
  return ownerMethod_;
}

void SLE_BUTTON::OWNERMETHOD() {
  // Searched again on each call, so a changed parent chain is followed; if no owner has the method
  // now, nothing happens.
  invokeNamed(ownerWith(this, ownerMethod_), ownerMethod_, this);
}

void SLE_BUTTON::ACTIONBUTTON() {
  if (action_) return action_(this);
  // Without an action, the edit's object name becomes the box title.
  ui::execBox(QMessageBox::Information, properName(objectName()), text(), QMessageBox::Ok, window());
}

void SLE_BUTTON::setDYNALIGNMENT(ui::DynAlignment alignment) {
  for (QWidget* widget = parentWidget(); widget && button_; widget = widget->parentWidget()) {
    // Only the nearest layout owner up the chain gets the button, once for each axis asked for.
    // The edit itself is registered separately after the loop.
    auto* owner = dynamic_cast<ui::DynamicLayoutOwner*>(widget);
    if (!owner) continue;
    if (alignment == ui::DynAlignment::X || alignment == ui::DynAlignment::X_AND_Y)
      owner->REGISTERDYNCONTROL(button_, ui::DynAxis::X);
    if (alignment == ui::DynAlignment::Y || alignment == ui::DynAlignment::X_AND_Y)
      owner->REGISTERDYNCONTROL(button_, ui::DynAxis::Y);
    break;
  }
  ui::DYNALIGNMENT(this, alignment);
}

void SLE_BUTTON::setVisible(bool visible) {
  PICTURESLE::setVisible(visible);
  if (button_) button_->setVisible(visible);
}

bool SLE_BUTTON::event(QEvent* event) {
  // Any dynamic property change renews the button's id. The property is set on the button, not on
  // this edit, so the handler does not trigger itself.
  if (event->type() == QEvent::DynamicPropertyChange && button_)
    button_->setProperty("dialogId", CREATECONTROLID(this));
  // Accepting ShortcutOverride claims Escape before a shortcut can use it, and it then arrives as
  // a key press. The owner is called only for the press, so one keystroke acts once.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Escape never leaves the edit for the dialog: the owner's ESCAPE or nothing.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      if (event->type() == QEvent::KeyPress) {
        ui::EditOwner* owner = ui::findEditOwner(this);
        if (owner && owner->offersESCAPE()) owner->ESCAPE();
      }
      event->accept();
      return true;
    }
  }
  return PICTURESLE::event(event);
}

void SLE_BUTTON::changeEvent(QEvent* event) {
  // A change in the parent's enabled state arrives here as well. Enabling the edit must not enable
  // the button while the edit is read-only.
  if (event->type() == QEvent::EnabledChange && button_) button_->setEnabled(isEnabled() && !isReadOnly());
  PICTURESLE::changeEvent(event);
}

void SLE_BUTTON::focusInEvent(QFocusEvent* event) {
  // Both steps are posted, so they run after the focus handling below; the selection is first
  // cleared, then spans the whole text.
  messages::later(this, [this] { setSelection(0, 0); });
  messages::later(this, [this] { selectAll(); });
  PICTURESLE::focusInEvent(event);
}

// --- MYMONTHCALENDAR

MYMONTHCALENDAR::MYMONTHCALENDAR(QWidget* parent) : QCalendarWidget(parent) {
  const QLocale italian(QLocale::Italian, QLocale::Italy);
  setLocale(italian);
  setFirstDayOfWeek(italian.firstDayOfWeek());
}

// --- WDROPDOWNCALENDAR

WDROPDOWNCALENDAR::WDROPDOWNCALENDAR(QWidget* owner, SLE_CAL* edit)
    : QWidget(owner, Qt::Popup), edit_(edit), calendar_(new MYMONTHCALENDAR(this)) {
  // The window frees itself on closing. Holders need a guarded pointer, as SLE_CAL::dropDown_ is.
  setAttribute(Qt::WA_DeleteOnClose);
  calendar_->setObjectName(QStringLiteral("MONTHCALENDAR"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(calendar_);
  const QSize units = ui::dialogUnitsToPixels(font(), QRect(0, 0, 131, 98)).size();
  // The size in dialog units is a minimum; a calendar that needs more room gets it.
  resize(units.expandedTo(calendar_->sizeHint()));
  // Kept for CANCELCHANGES. The starting date is selected before the signals are connected, so
  // opening the window writes nothing to the edit.
  value_ = edit ? edit->date() : xbase::Date();
  if (!value_.isEmpty()) calendar_->setSelectedDate(toQDate(value_));
  connect(calendar_, &QCalendarWidget::selectionChanged, this, &WDROPDOWNCALENDAR::selectionChanged);
  connect(calendar_, &QCalendarWidget::clicked, this, &WDROPDOWNCALENDAR::picked);
  connect(calendar_, &QCalendarWidget::activated, this, &WDROPDOWNCALENDAR::picked);
  // Paging the months carries the selection along (same day, or the month's last).
  connect(calendar_, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
    const QDate selected = calendar_->selectedDate();
    // Ends the exchange: selecting a date in another month turns the page, which emits this signal
    // again with the months now equal.
    if (selected.year() == year && selected.month() == month) return;
    // From November 2023 to February 2024 the step is 1 * 12 + (2 - 11) = 3 months.
    const xbase::Date moved = ui::calendar::addMonths(
        fromQDate(selected), (year - selected.year()) * 12 + (month - selected.month()));
    calendar_->setSelectedDate(toQDate(moved));
  });
  calendar_->setFocus(Qt::PopupFocusReason);
}

void WDROPDOWNCALENDAR::selectionChanged() {
  // Once done_ is set, later calendar signals no longer reach the edit.
  if (edit_ && !done_) edit_->setDate(fromQDate(calendar_->selectedDate()));
}

void WDROPDOWNCALENDAR::picked() {
  // A double click or Enter can emit both clicked and activated; the second one stops here.
  if (done_) return;
  // Called directly because clicking the day already selected emits no selectionChanged, as when
  // an empty edit opens on the calendar's default day. It has to precede done_, which would block
  // it.
  selectionChanged();
  done_ = true;
  if (edit_) {
    // Validation runs on the value after the picked date has been written.
    if (data::FieldSpec* fieldSpec = edit_->FIELDSPEC()) fieldSpec->PERFORMVALIDATIONS(edit_->VALUE());
    ui::setVALUECHANGED(edit_, true);
  }
  close();
}

void WDROPDOWNCALENDAR::CANCELCHANGES() {
  if (edit_) edit_->setDate(value_);
}

void WDROPDOWNCALENDAR::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Closing hides the window, and hideEvent then restores the old date.
    close();
    return event->accept();
  }
  QWidget::keyPressEvent(event);
}

void WDROPDOWNCALENDAR::hideEvent(QHideEvent* event) {
  // Escape, a click outside and a loss of focus all end here without a pick.
  if (!done_) {
    done_ = true;
    CANCELCHANGES();
  }
  QWidget::hideEvent(event);
}

// --- SLE_CAL

SLE_CAL::SLE_CAL(QWidget* owner, const QRect& geometry, bool buttonLeft, bool showButton)
    : SLE_BUTTON(owner, geometry, buttonLeft, showButton) {
  setIMAGE(BMP_DATE());
  // The date field spec is set before the value, so the empty date is stored in a field that
  // already has its type.
  setFIELDSPEC(std::make_shared<data::FieldSpec>(QStringLiteral("DATEFS"),
                                                 data::HyperLabel{QStringLiteral("DATEFS"), {}, {}, {}, 0},
                                                 xbase::FieldType::Date, 8, 0));
  setVALUE_(xbase::Value(xbase::Date()));
}

xbase::Date SLE_CAL::date() const {
  // Read from the text on each call; text that is no date gives the empty date.
  return xbase::ctod(text());
}

void SLE_CAL::setDate(xbase::Date date) {
  setTEXTVALUE(xbase::dtoc(date));
}

void SLE_CAL::ACTIONBUTTON() {
  auto* dropDown = new WDROPDOWNCALENDAR(window(), this);
  // The QPointer becomes null when the window deletes itself on closing.
  dropDown_ = dropDown;
  const QScreen* screen = this->screen();
  const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  // Placed before it is shown, so it does not appear elsewhere first.
  dropDown->move(ui::popupOrigin(QRect(mapToGlobal(QPoint(0, 0)), size()), desktop, dropDown->size()));
  dropDown->show();
}

void SLE_CAL::mouseDoubleClickEvent(QMouseEvent* event) {
  const data::FieldSpec* fieldSpec = FIELDSPEC();
  // A field spec of another type, or none, gets the ordinary double click.
  if (!fieldSpec || fieldSpec->typeLetter() != QLatin1Char('D'))
    return SLE_BUTTON::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && !isReadOnly()) {
    setDate(xbase::today());
    ui::setVALUECHANGED(this, true);
  }
  // Accepted even when read-only, so the usual word selection does not take place.
  event->accept();
}
