#pragma once

// How the program's code reaches the user: boxes, a yes/no question and the
// status bar. The main window implements MessageSink and registers itself at
// start-up; tests register a RecordingMessageSink. Engines and helpers below
// the windows talk only to this interface, so they stay free of widgets.
//
// Every call runs on the GUI thread; box and question calls are modal.

#include <QList>
#include <QString>

namespace messages {

// Every box is owned by the window the user works in (the main window when
// none is active), so the desktop keeps it above that window.
enum class BoxKind {
  Warning,      // the warning box (exclamation icon, OK)
  Error,        // an error box (warning icon, OK) with a beep
  Stop,         // a box with the stop icon (OK)
  Plain,        // the platform's plain message box, no icon (OK)
  Information,  // the information box (information icon, OK)
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;

  // Shows a modal box with one OK button and returns when it is closed.
  virtual void showBox(BoxKind kind, const QString& caption, const QString& text) = 0;
  // A modal question with Yes and No, No the default; true for Yes.
  virtual bool askYesNo(const QString& caption, const QString& text) = 0;
  // The main window's status-bar text (message kind 3); ignored without a status bar.
  virtual void statusText(const QString& text) = 0;
  // The hourglass pointer while the GUI thread is busy (true), the arrow again (false).
  virtual void setBusy(bool busy) {}
  // Runs the events that are waiting, but the user's input, while the GUI
  // thread waits for another station (a lock it holds): the windows keep
  // painting and the clock ticking, and nothing the user does starts work.
  virtual void letEventsRun() {}
};

// The waiting text of a lock that another station holds, in the status bar.
QString lockWaitingText();

// The one registered sink of the program (the main window, or a test's);
// null before start-up, when boxes and status texts go to the log only.
void setMessageSink(MessageSink* sink);
MessageSink* messageSink();

// Keeps what was asked of it, for tests; answers questions from a queue.
class RecordingMessageSink : public MessageSink {
 public:
  struct Box {
    BoxKind kind;
    QString caption;
    QString text;
    bool operator==(const Box&) const = default;
  };

  void showBox(BoxKind kind, const QString& caption, const QString& text) override;
  bool askYesNo(const QString& caption, const QString& text) override;
  void statusText(const QString& text) override;
  void setBusy(bool busy) override;
  void letEventsRun() override;

  QList<Box> boxes;      // boxes and questions in the order shown
  QList<Box> questions;  // questions only
  QStringList statusTexts;
  QList<bool> answers;  // replies to the next questions; No when empty
  int busyDepth = 0;    // > 0 while the hourglass is on
  int eventRuns = 0;    // calls of letEventsRun
};

// Registers a sink for the lifetime of the object and puts back the one
// that was registered before.
class ScopedMessageSink {
 public:
  explicit ScopedMessageSink(MessageSink* sink) : previous_(messageSink()) { setMessageSink(sink); }
  ~ScopedMessageSink() { setMessageSink(previous_); }
  ScopedMessageSink(const ScopedMessageSink&) = delete;
  ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

 private:
  MessageSink* previous_;
};

}  // namespace messages
