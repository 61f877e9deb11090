/*
 * Answers tooltip requests through one event filter on the application. The filter lets requests
 * outside application windows pass, asks PROCESSTOOLTIPXP for the text and shows or hides the tip.
 * PROCESSTOOLTIPXP goes from the most specific source to the most general: toolbar action, tab,
 * cell, then control. Asking for a toolbar tip also has a side effect, the command's description
 * on the status bar.
 */
#include "ui/framework/tooltips.h"

#include "ui/framework/control_additions.h"
#include "ui/framework/main_window_services.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace ui {

namespace {

QString toolbarTip(QToolBar* toolbar, QAction* action) {
  if (!action) return {};
  auto* services = mainWindowServices();
  if (services && services->hasStatusBar() && !action->statusTip().isEmpty())
    services->STATUSMESSAGE(action->statusTip(), 3);
  return action->toolTip();
}

// A control's own text wins; the hyperlabel's description is fetched only when there is none and
// the control asks for it.
QString controlTip(const QWidget* control) {
  const QString own = TOOLTIPTEXT(control);
  if (!own.isEmpty()) return own;
  return USEHLFORTOOLTIP(control) ? HYPERLABELDESCRIPTION(control) : QString();
}

// A widget that is a control of its own, or the inner field of a combo box or
// spin box, whose tooltip is the outer control's.
const QWidget* tooltipControl(const QWidget* widget) {
  // Tested before any outer control, so an inner widget with a text or properties of its own
  // answers for itself.
  if (!TOOLTIPTEXT(widget).isEmpty() || hasControlProperties(widget)) return widget;
  // The mouse is over the viewport, while the tooltip belongs to the scroll area around it.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
      area && area->viewport() == widget)
    return area;
  for (auto* outer = widget->parentWidget(); outer && outer != widget->window();
       outer = outer->parentWidget())
    if (qobject_cast<QComboBox*>(outer) || qobject_cast<QAbstractSpinBox*>(outer)) return outer;
  return widget;
}

class TooltipHandler : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!isInApplicationWindow(widget)) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = PROCESSTOOLTIPXP(widget, help->pos());
    // Returning true keeps the widget's own tooltip handling from running even when there is no
    // text. The ignored event lets Qt offer the request to the parent widget next.
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, widget);
    }
    return true;
  }
};

}  // namespace

void installTooltipHandler() {
  static TooltipHandler* handler = nullptr;
  // Without an application object nothing is created, so a later call can still install the
  // handler.
  if (handler || !qApp) return;
  handler = new TooltipHandler;
  handler->setParent(qApp);
  qApp->installEventFilter(handler);
}

bool isInApplicationWindow(const QWidget* widget) {
  // The walk does not stop at a window's edge: a dialog whose parent lies in a marked window
  // counts too.
  for (auto* ancestor = widget; ancestor; ancestor = ancestor->parentWidget())
    if (ancestor->property(kApplicationWindowProperty).toBool()) return true;
  return false;
}

QString PROCESSTOOLTIPXP(QWidget* widget, const QPoint& pos) {
  if (auto* toolbar = qobject_cast<QToolBar*>(widget)) return toolbarTip(toolbar, toolbar->actionAt(pos));
  // Over a button the request reaches the QToolButton and not the toolbar, so its action is found
  // through the button. Tool buttons placed elsewhere go on to the checks below.
  if (auto* button = qobject_cast<QToolButton*>(widget))
    if (auto* toolbar = qobject_cast<QToolBar*>(button->parentWidget()))
      return toolbarTip(toolbar, button->defaultAction());
  // A tab bar is settled here: a tab without a tip shows none, and the control's text is not
  // tried.
  if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
    const int at = tabs->tabAt(pos);
    return at >= 0 ? tabs->tabToolTip(at) : QString();
  }
  // pos is already in viewport coordinates here, as cellTip expects. An empty cell tip falls
  // through to the control's own.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
      area && area->viewport() == widget)
    if (auto* cells = dynamic_cast<const CellTips*>(area))
      if (QString tip = cells->cellTip(pos); !tip.isEmpty()) return tip;
  return controlTip(tooltipControl(widget));
}

}  // namespace ui
