#pragma once

// Tooltips over application windows: the tip of a toolbar button (and the
// description of its command on the status bar), the tip of a tab, the tip
// of a cell that has one of its own (CellTips), or the tooltip text of the
// control under the mouse, else its hyperlabel's description when the
// control asks for it. Plain dialogs keep Qt's own.

#include <QPoint>
#include <QString>

class QWidget;

namespace ui {

// Property that marks a window as an application window (data windows,
// data dialogs, the main window).
inline constexpr const char* kApplicationWindowProperty = "orlix_application_window";

// A control whose cells have tips of their own (a grid: the whole text of a
// cell its column cuts), asked before the control's own tip.
class CellTips {
 public:
  virtual ~CellTips() = default;
  // The tip of the cell at pos (in the control's viewport); empty for none.
  virtual QString cellTip(const QPoint& pos) const = 0;
};

// Installs the handler of tooltip requests once for the application.
void installTooltipHandler();

// PROCESSTOOLTIPXP: the text for the widget under the mouse at pos (in the
// widget's coordinates); empty when no tooltip is to show.
QString PROCESSTOOLTIPXP(QWidget* widget, const QPoint& pos);

// True when the widget lies in an application window.
bool isInApplicationWindow(const QWidget* widget);

}  // namespace ui
