#pragma once

// PECALENDAR: the month calendar painted by the program over
// ui::CalendarEngine: a header with the month and year between two arrows, a
// month menu, an in-place year editor with an up/down control, the weekday
// names (weekend columns red) and six weeks of day numbers, the current date
// highlighted. Keys and clicks move the current date; a move inside the month
// on display repaints only the two cells. Enter or a double click on a day
// chooses it (chosen), Escape gives up (cancelled).
//
// DLGPECALENDAR: the modal dialog "Calendar" that a date edit opens; after it
// closes DSELECTED holds the chosen day, or the empty date.

#include "ui/controls/calendar_engine.h"
#include "ui/controls/right_sle.h"

#include "platform/xbase/value.h"

#include <QDialog>
#include <QPen>
#include <QPointer>
#include <QWidget>

namespace ui {

// The up/down control beside the year editor: a position in a range; each
// step writes the new position into the editor.
class YearSpinner : public QWidget {
  Q_OBJECT
 public:
  YearSpinner(QWidget* parent, int minimum, int maximum, int position);
  int position() const { return position_; }
  void step(int delta);

 signals:
  void stepped(int position);

 private:
  int minimum_;
  int maximum_;
  int position_;
};

}  // namespace ui

class PECALENDAR : public QWidget {
  Q_OBJECT
 public:
  PECALENDAR(QWidget* parent, const QSize& size);

  const ui::CalendarEngine& engine() const { return engine_; }
  xbase::Date CURRENTDATE() const { return engine_.CURRENTDATE(); }
  void setCURRENTDATE(xbase::Date date);
  unsigned FIRSTDAYOFWEEK() const { return static_cast<unsigned>(engine_.FIRSTDAYOFWEEK()); }
  // Stored only: the next paint shows it.
  void setFIRSTDAYOFTHEWEEK(unsigned day) { engine_.setFIRSTDAYOFTHEWEEK(static_cast<int>(day)); }

  void MOVEDAYS(int n) { redraw(engine_.MOVEDAYS(n)); }
  void MOVEMONTHS(int n) { redraw(engine_.MOVEMONTHS(n)); }
  void MOVEYEARS(int n) { redraw(engine_.MOVEYEARS(n)); }
  void MOVEFIRSTOFMONTH() { redraw(engine_.MOVEFIRSTOFMONTH()); }
  void MOVELASTOFMONTH() { redraw(engine_.MOVELASTOFMONTH()); }
  void EDITMONTH();
  void EDITYEAR();
  // Applies the year typed in the editor and closes it.
  void HANDLEYEARSLE();

  // The header zones as the last paint measured them.
  QRect monthZone() const { return monthZone_; }
  QRect yearZone() const { return yearZone_; }
  PECALENDARSLE* yearEditor() const { return yearEditor_; }
  ui::YearSpinner* yearSpinner() const { return yearSpinner_; }
  // What the last change of the date repainted (for the partial redraw).
  ui::CalendarEngine::Redraw lastRedraw() const { return lastRedraw_; }

 signals:
  void chosen(xbase::Date date);
  void cancelled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;
  // Up and Down in the year editor step the spinner (its arrow-keys style).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void redraw(ui::CalendarEngine::Redraw what, const QRect& before = QRect());
  void drawOutline(QPainter& painter) const;
  void drawDays(QPainter& painter);
  void drawArrows(QPainter& painter) const;
  void highlightDay(QPainter& painter) const;
  QString monthName(int month) const;

  ui::CalendarEngine engine_;
  QRect monthZone_;
  QRect yearZone_;
  QPen greyPen_{QColor(128, 128, 128)};
  QPointer<PECALENDARSLE> yearEditor_;
  QPointer<ui::YearSpinner> yearSpinner_;
  ui::CalendarEngine::Redraw lastRedraw_ = ui::CalendarEngine::Redraw::None;
};

class DLGPECALENDAR : public QDialog {
  Q_OBJECT
 public:
  // POSTINIT: the edit's date (today when it holds none), its side and first weekday.
  DLGPECALENDAR(QWidget* owner, RIGHTSLE1* dateEdit);

  PECALENDAR* calendar() const { return calendar_; }
  RIGHTSLE1* ODATESLE = nullptr;
  xbase::Date DSELECTED;

 private:
  PECALENDAR* calendar_;
};
