#pragma once

// The message sink of the running program: Qt message boxes and the main
// window's status bar. The main window makes one and registers it.

#include "platform/messages/message_sink.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QMdiSubWindow;

class QtMessageSink : public messages::MessageSink {
 public:
  // owner: the window that owns the warning boxes (the main window);
  // statusBar: shows a status-bar text (empty when there is no status bar).
  QtMessageSink(QWidget* owner, std::function<void(const QString&)> statusBar);

  void showBox(messages::BoxKind kind, const QString& caption, const QString& text) override;
  bool askYesNo(const QString& caption, const QString& text) override;
  void statusText(const QString& text) override;
  // Through the main window's services (ui::INFOMESSAGEWHILEBUSY).
  void statusTextWhileBusy(const QString& text) override;
  // While the main window's bar shows nothing put there since.
  void takeBackStatusText(const QString& text) override;
  void setBusy(bool busy) override;
  void lockWaitBegins(const QString& text) override;
  void lockWaitGoesOn(bool paint) override;
  void lockWaitEnds() override;

  // Runs at the end of each pause that keeps the windows painting, where
  // timers wait: the status bar's clock goes on with it.
  void setEachPause(std::function<void()> call) { eachPause_ = std::move(call); }

 private:
  QWidget* boxOwner() const;
  void repaintStatusBar();
  // One pass of the window system's events that paints the windows and runs nothing else.
  void paintWindows();
  QPointer<QWidget> owner_;
  std::function<void(const QString&)> statusBar_;
  std::function<void()> eachPause_;
  // The last text of statusText and the bar's count of texts just after it.
  QString shownText_;
  quint64 shownAt_ = 0;
  bool waitInsidePaint_ = false;  // the wait began inside a widget's paint
  bool waitPainted_ = false;      // the wait's pauses kept the windows painting
  // The focus and activation changes of the wait, for after it.
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};

// While one lives (on the GUI thread), what the user asks in the pauses of
// a told wait that keeps the windows painting, which the pauses drop, is
// heard: a press of a mouse button or a key (`closing` null), or a request
// to close a window (that window): the window system's, or a press of the
// close button in the title bar of a window inside the main window's area
// (in the menu bar for one maximized there). The last one made hears.
class DroppedRequests {
 public:
  explicit DroppedRequests(std::function<void(QWidget* closing)> heard);
  ~DroppedRequests();
  DroppedRequests(const DroppedRequests&) = delete;
  DroppedRequests& operator=(const DroppedRequests&) = delete;

  // Tells the one that hears of what `event`, dropped on its way to
  // `receiver`, asked.
  static void dropped(QObject* receiver, const QEvent* event);

 private:
  std::function<void(QWidget* closing)> heard_;
  DroppedRequests* previous_;
};

// Where the close button lies in the title bar that a window inside the main
// window's area paints with its style, in the window's own coordinates.
QRect titleBarCloseButton(QMdiSubWindow* window);

// Where the close button lies among the buttons that a window maximized in
// the main window's area leaves in the menu bar (`controls`, the bar's
// corner widget), in their own coordinates; empty for any other widget.
QRect maximizedCloseButton(QWidget* controls);

// MYSETFOCUS: gives a control the focus by a simulated left click at its top
// left corner; the click is posted and happens when the event loop next runs.
void MYSETFOCUS(QWidget* control);

// SETREADWRITEFLAG: makes an edit control read-only (true) or editable;
// false when the widget is no edit control.
bool SETREADWRITEFLAG(QWidget* edit, bool readOnly);
