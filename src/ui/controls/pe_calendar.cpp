/*
 * Draws a month calendar, turns keys and clicks into date moves, and wraps it in a modal dialog
 * for a date edit. The date and cell geometry live in engine_; its Redraw answer to a move tells
 * redraw() what to invalidate. Painting also measures monthZone_ and yearZone_, which header
 * clicks, the month menu and the year editor use, so a paint must come first. The year editor and
 * its spinner are temporary children that HANDLEYEARSLE reads and removes when the calendar gets
 * the focus or is clicked. Results leave through chosen and cancelled, which the dialog turns into
 * accept and reject.
 */
#include "ui/controls/pe_calendar.h"

#include "ui/controls/right_sle.h"
#include "ui/framework/dialog_units.h"

#include "platform/xbase/date_text.h"

#include <QDate>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QToolButton>

namespace {

using Redraw = ui::CalendarEngine::Redraw;
constexpr int kHeader = ui::CalendarEngine::headerHeight;

QString dayNumber(int day) {
  // Pads to two characters with a space, so 7 becomes " 7" and 12 stays "12".
  return QStringLiteral("%1").arg(day, 2);
}

}  // namespace

namespace ui {

YearSpinner::YearSpinner(QWidget* parent, int minimum, int maximum, int position)
    : QWidget(parent),
      minimum_(minimum),
      maximum_(maximum),
      position_(std::clamp(position, minimum, maximum)) {
  setFixedSize(20, 20);
  auto* up = new QToolButton(this);
  auto* down = new QToolButton(this);
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  up->setObjectName(QStringLiteral("up"));
  down->setObjectName(QStringLiteral("down"));
  up->setGeometry(0, 0, 20, 10);
  down->setGeometry(0, 10, 20, 10);
  for (QToolButton* button : {up, down}) {
    button->setFocusPolicy(Qt::NoFocus);
    // Holding a button down repeats clicked, so the year keeps stepping until release.
    button->setAutoRepeat(true);
  }
  connect(up, &QToolButton::clicked, this, [this] { step(1); });
  connect(down, &QToolButton::clicked, this, [this] { step(-1); });
}

// Emits stepped even when the clamp left the position unchanged: at 2999 in a range up to 2999,
// step(1) sends 2999 again.
void YearSpinner::step(int delta) {
  position_ = std::clamp(position_ + delta, minimum_, maximum_);
  emit stepped(position_);
}

}  // namespace ui

PECALENDAR::PECALENDAR(QWidget* parent, const QSize& size)
    : QWidget(parent), engine_(size.width(), size.height(), xbase::today(), ui::calendar::firstDayOfWeek()) {
  resize(size);
  setFocusPolicy(Qt::StrongFocus);
  // Qt does not clear the background first, so paintEvent has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QString PECALENDAR::monthName(int month) const {
  return locale().standaloneMonthName(month, QLocale::LongFormat);
}

void PECALENDAR::setCURRENTDATE(xbase::Date date) {
  // Read the cell before the engine moves; afterwards currentCell() is already the new day's.
  const QRect before = engine_.currentCell();
  redraw(engine_.setCURRENTDATE(date), before);
}

void PECALENDAR::redraw(Redraw what, const QRect& before) {
  lastRedraw_ = what;
  // Redraw::None falls through both tests: it is recorded in lastRedraw_ but repaints nothing.
  if (what == Redraw::Whole) return update();
  if (what == Redraw::Cells) {
    // The cell that loses the highlight and the one that gets it.
    update(before.adjusted(0, 0, 2, 2));
    update(engine_.currentCell().adjusted(0, 0, 2, 2));
  }
}

// --- painting

void PECALENDAR::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  const int gw = engine_.GW;
  // The raised box of the header.
  painter.setPen(Qt::white);
  painter.drawLine(0, 24, 0, 0);
  painter.drawLine(0, 0, gw, 0);
  painter.setPen(greyPen_);
  painter.drawLine(gw, 0, gw, 24);
  painter.drawLine(gw, 24, 0, 24);
  drawOutline(painter);
  drawDays(painter);
  drawArrows(painter);
  // Must follow drawDays, because it fills over the plain number there and writes it again in the
  // highlight colours.
  highlightDay(painter);
}

void PECALENDAR::drawOutline(QPainter& painter) const {
  const int gw = engine_.GW;
  const int gh = engine_.GH;
  // A white line with a grey one a pixel below it, or to its right for the columns, gives the grid
  // an engraved look.
  for (int i = 1; i <= 6; ++i) {
    const int y = kHeader + i * engine_.RH();
    painter.setPen(Qt::white);
    painter.drawLine(0, y, gw, y);
    painter.setPen(greyPen_);
    painter.drawLine(0, y + 1, gw, y + 1);
  }
  for (int i = 1; i <= 6; ++i) {
    const int x = i * engine_.CW();
    painter.setPen(Qt::white);
    painter.drawLine(x, kHeader, x, kHeader + gh);
    painter.setPen(greyPen_);
    painter.drawLine(x + 1, kHeader, x + 1, kHeader + gh);
  }
}

void PECALENDAR::drawDays(QPainter& painter) {
  const xbase::Date current = engine_.CURRENTDATE();
  const QFontMetrics metrics(font());
  const QString monthText = monthName(current.month()) + QLatin1Char(' ');
  const QString yearText = QStringLiteral("%1").arg(current.year(), 4, 10, QLatin1Char('0'));
  const QString header = monthText + yearText;
  // Centres the text by halves: with W 200 and a header 80 wide, x is 100 - 40 = 60; with a font
  // height of 16, y is 11 - 8 = 3.
  const int x = (engine_.W >> 1) - (metrics.horizontalAdvance(header) >> 1);
  const int y = (23 >> 1) - (metrics.height() >> 1);
  painter.fillRect(QRect(0, 0, engine_.W, 23), palette().color(QPalette::Button));
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(x, y, metrics.horizontalAdvance(header) + 1, metrics.height()), Qt::AlignLeft,
                   header);
  const int monthRight = x + metrics.horizontalAdvance(monthText);
  // The zones follow the text just drawn, so they shift with the font, month name and language.
  // The month zone includes the space before the year, and both corners belong to a zone.
  monthZone_ = QRect(QPoint(x, y), QPoint(monthRight, 23));
  yearZone_ = QRect(QPoint(monthRight, y), QPoint(monthRight + metrics.horizontalAdvance(yearText), 23));

  const int cw = engine_.CW();
  const int rh = engine_.RH();
  const int first = engine_.FIRSTDAYOFWEEK();
  for (int i = 0; i < 7; ++i) {
    // A first weekday of 1 means Sunday. With 2, column 0 gives 1 (Monday) and column 6 gives 7 %
    // 7 = 0 (Sunday), which QLocale numbers 7.
    const int sundayBased = (first - 1 + i) % 7;  // 0 Sunday
    const QString name = locale().dayName(sundayBased == 0 ? 7 : sundayBased, QLocale::LongFormat).left(3);
    painter.setPen(engine_.weekendColumn(i) ? QColor(255, 0, 0) : QColor(Qt::black));
    painter.drawText(QRect(i * engine_.GW / 7, 26, cw, rh), Qt::AlignCenter | Qt::TextWordWrap, name);
  }
  painter.setPen(Qt::black);
  const int last = ui::calendar::lastOfMonth(current).day();
  // Columns and rows count from 1. If the 1st falls in column 6, the 2nd takes column 7, the 3rd
  // starts row 2, and a 31st lands in row 6.
  int column = engine_.CASTDATE2COLUMN(ui::calendar::firstOfMonth(current));
  int row = 1;
  for (int day = 1; day <= last; ++day) {
    painter.drawText(engine_.dayCell(row, column), Qt::AlignCenter, dayNumber(day));
    if (++column > 7) {
      column = 1;
      ++row;
    }
  }
}

void PECALENDAR::drawArrows(QPainter& painter) const {
  const int gw = engine_.GW;
  painter.setPen(Qt::black);
  painter.setBrush(Qt::black);
  painter.drawPolygon(QPolygon({QPoint(10, 13), QPoint(14, 9), QPoint(14, 17)}));
  // Mirrors the left arrow: each x is measured back from the grid width.
  painter.drawPolygon(QPolygon({QPoint(gw - 10, 13), QPoint(gw - 14, 9), QPoint(gw - 14, 17)}));
  painter.setBrush(Qt::NoBrush);
}

void PECALENDAR::highlightDay(QPainter& painter) const {
  const QRect cell = engine_.currentCell();
  // Stays one pixel inside the cell on every side. Naming the Active group keeps the highlight the
  // same when the window is inactive.
  painter.fillRect(cell.adjusted(1, 1, -1, -1), palette().color(QPalette::Active, QPalette::Highlight));
  painter.setPen(palette().color(QPalette::Active, QPalette::HighlightedText));
  painter.drawText(cell.translated(0, 2), Qt::AlignCenter, dayNumber(engine_.CURRENTDATE().day()));
}

// --- keys and mouse

bool PECALENDAR::event(QEvent* event) {
  // The calendar wants every key: arrows, Page keys, Enter and Escape.
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting makes Qt deliver the key as an ordinary key press instead of triggering a matching
    // shortcut.
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

void PECALENDAR::keyPressEvent(QKeyEvent* event) {
  // Accepted whatever the key, so Enter and Escape do not also reach the parent dialog's own key
  // handling.
  event->accept();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return emit chosen(engine_.CURRENTDATE());
    case Qt::Key_Escape:
      return emit cancelled();
    default: {
      const QRect before = engine_.currentCell();
      redraw(engine_.key(event->key()), before);
    }
  }
}

void PECALENDAR::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  // setFocus brings no focus event if the calendar already has the focus, so the editor is closed
  // here too. This comes before the hit test so that a typed year is applied first and the clicked
  // day is looked up in that year.
  HANDLEYEARSLE();
  const int x = event->position().toPoint().x();
  const int t = event->position().toPoint().y();
  if (t > kHeader) {
    const xbase::Date day = engine_.dayAt(x, t);
    // An empty date means no day lies there, and the current date stays.
    if (!day.isEmpty()) setCURRENTDATE(day);
    return;
  }
  switch (engine_.headerHit(x, t, monthZone_, yearZone_)) {
    case ui::CalendarEngine::HeaderHit::PreviousMonth:
      return MOVEMONTHS(-1);
    case ui::CalendarEngine::HeaderHit::NextMonth:
      return MOVEMONTHS(1);
    case ui::CalendarEngine::HeaderHit::Month:
      return EDITMONTH();
    case ui::CalendarEngine::HeaderHit::Year:
      return EDITYEAR();
    case ui::CalendarEngine::HeaderHit::None:
      return;
  }
}

// Chooses the current day on a left double click below the weekday names, which take the first row
// under the header; other double clicks go to QWidget.
void PECALENDAR::mouseDoubleClickEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  const int t = event->position().toPoint().y();
  // The press and release before it have already made the clicked day current.
  if (event->button() == Qt::LeftButton && t > kHeader + engine_.RH() && !engine_.dayAt(x, t).isEmpty())
    return emit chosen(engine_.CURRENTDATE());
  QWidget::mouseDoubleClickEvent(event);
}

void PECALENDAR::focusInEvent(QFocusEvent* event) {
  // Focus coming back from the year editor, by Tab for example, applies the typed year.
  HANDLEYEARSLE();
  QWidget::focusInEvent(event);
}

// --- month menu and year editor

void PECALENDAR::EDITMONTH() {
  QMenu menu(this);
  for (int i = 1; i <= 12; ++i) menu.addAction(monthName(i))->setData(i);
  // Blocks until the menu closes and gives null if it was dismissed. The action belongs to the
  // menu, so it must be used before this method returns.
  const QAction* picked = menu.exec(mapToGlobal(QPoint(monthZone_.left(), monthZone_.bottom())));
  // The move is relative and stays in the same year: from May, August is 8 - 5 = 3 and January is
  // 1 - 5 = -4.
  if (picked) MOVEMONTHS(picked->data().toInt() - engine_.CURRENTDATE().month());
}

void PECALENDAR::EDITYEAR() {
  if (yearEditor_) return;
  const QRect zone = yearZone_;
  auto* editor = new PECALENDARSLE(this);
  editor->FOCUSSELECT = 0;
  editor->setOBEYFOCUS(true);
  editor->setPROCESSENTERKEY(true);
  editor->setGeometry(zone.left(), zone.top(), zone.width() + 1, zone.height());
  editor->setText(QStringLiteral("%1").arg(engine_.CURRENTDATE().year(), 4, 10, QLatin1Char('0')));
  // The spinner clamps its start to 1752..2999, while the editor shows the current year as it is.
  auto* spinner = new ui::YearSpinner(this, 1752, 2999, engine_.CURRENTDATE().year());
  // Puts the spinner against the editor's right edge with the bottoms level: an editor at y 3 and
  // 21 high puts the 20-pixel spinner at 3 + 21 - 20 = 4.
  spinner->move(editor->x() + editor->width(), editor->y() + editor->height() - spinner->height());
  // With the editor as context object, Qt drops the connection when the editor is destroyed, so
  // the captured pointer is not used after that.
  connect(spinner, &ui::YearSpinner::stepped, editor,
          [editor](int position) { editor->setText(QString::number(position).trimmed()); });
  editor->installEventFilter(this);
  yearEditor_ = editor;
  yearSpinner_ = spinner;
  // Children added to a parent that is already visible stay hidden until shown.
  editor->show();
  spinner->show();
  editor->setFocus(Qt::OtherFocusReason);
}

bool PECALENDAR::eventFilter(QObject* watched, QEvent* event) {
  if (watched == yearEditor_ && yearSpinner_ &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      // One press can arrive as ShortcutOverride and then as KeyPress. Both are consumed, but
      // stepping on the second alone keeps it to one year per press.
      if (event->type() == QEvent::KeyPress) yearSpinner_->step(key == Qt::Key_Up ? 1 : -1);
      event->accept();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PECALENDAR::HANDLEYEARSLE() {
  // With no editor open this does nothing, so the click and focus handlers can call it every time.
  if (!yearEditor_) return;
  const int current = engine_.CURRENTDATE().year();
  const int year = ui::calendar::yearFromText(yearEditor_->text(), current);
  // Forget both first: hiding the focused editor hands the focus back here.
  PECALENDARSLE* editor = yearEditor_;
  ui::YearSpinner* spinner = yearSpinner_;
  yearEditor_ = nullptr;
  yearSpinner_ = nullptr;
  // Passes the difference: 2020 typed over 2024 moves by -4.
  MOVEYEARS(year - current);
  editor->hide();
  // Deletion waits for the event loop, since this can run while a focus change from the editor is
  // still being handled.
  editor->deleteLater();
  if (spinner) {
    spinner->hide();
    spinner->deleteLater();
  }
}

// --- the dialog

DLGPECALENDAR::DLGPECALENDAR(QWidget* owner, RIGHTSLE1* dateEdit) : QDialog(owner), ODATESLE(dateEdit) {
  setWindowTitle(QStringLiteral("Calendar"));
  setModal(true);
  const QRect frame = ui::dialogUnitsToPixels(font(), QRect(12, 25, 153, 88));
  // The rectangle's position is unused; the size alone matters, converted from dialog units and so
  // dependent on the font.
  setFixedSize(frame.size());
  calendar_ = new PECALENDAR(this, ui::dialogUnitsToPixels(font(), QRect(1, 0, 150, 87)).size());
  calendar_->move(ui::dialogUnitsToPixels(font(), QRect(1, 0, 150, 87)).topLeft());
  calendar_->setObjectName(QStringLiteral("CALENDAR"));
  connect(calendar_, &PECALENDAR::chosen, this, [this](xbase::Date date) {
    // Stored before accept(), so the date is in place when the dialog finishes.
    DSELECTED = date;
    accept();
  });
  connect(calendar_, &PECALENDAR::cancelled, this, &QDialog::reject);

  xbase::Date date = dateEdit ? xbase::ctod(dateEdit->text()) : xbase::Date();
  if (date.isEmpty()) date = xbase::today();
  if (dateEdit) {
    // Under the edit, at its left or right edge; the opener then places it for the screen.
    const QPoint corner = dateEdit->LALIGNCALENDARLEFT ? dateEdit->rect().bottomLeft()
                                                       : dateEdit->rect().bottomRight() + QPoint(1, 0);
    // QRect's bottom and right are its last pixels inside. For an edit 100 by 20, the left corner
    // (0,19) becomes (0,20) and the right one (99,19) becomes (100,20), just outside the edit.
    move(dateEdit->mapToGlobal(corner + QPoint(0, 1)));
  }
  calendar_->setCURRENTDATE(date);
  if (dateEdit) calendar_->setFIRSTDAYOFTHEWEEK(dateEdit->FIRSTDAYOFTHEWEEK);
  calendar_->setFocus(Qt::OtherFocusReason);
}
