#pragma once

// How the program's code reaches the user: boxes, a yes/no question and the
// status bar. The main window implements MessageSink and registers itself at
// start-up; tests register a RecordingMessageSink. Engines and helpers below
// the windows talk only to this interface, so they stay free of widgets.
//
// Every call runs on the GUI thread; box and question calls are modal.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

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

// The waiting text of a lock that another station holds, in the status bar.
QString lockWaitingText();

class MessageSink {
 public:
  virtual ~MessageSink() = default;

  // Shows a modal box with one OK button and returns when it is closed.
  virtual void showBox(BoxKind kind, const QString& caption, const QString& text) = 0;
  // A modal question with Yes and No, No the default; true for Yes.
  virtual bool askYesNo(const QString& caption, const QString& text) = 0;
  // The main window's status-bar text (message kind 3); ignored without a status bar.
  virtual void statusText(const QString& text) = 0;
  // A status-bar text for the length of the work under way (a file
  // encrypted, pages zipped): taken back once the event loop runs again,
  // while the bar still shows it, as a window's loading text is.
  virtual void statusTextWhileBusy(const QString& text) { statusText(text); }
  // Takes back a text put there with statusText once what it told is over
  // (a refused drop, once a later drop is taken): the bar is cleared while
  // it still shows that text; a text put there since, by anyone, stays.
  virtual void takeBackStatusText(const QString& text) {}
  // The hourglass pointer while the GUI thread is busy (true), the arrow again (false).
  virtual void setBusy(bool busy) {}

  // A wait for a lock that another station holds, told (see ToldLockWait):
  // an index's once it passed a second, a retried lock's from its first
  // failed try. It begins with `text` in the status bar (when empty, the
  // bar keeps what the waiter wrote there, or nothing) and the busy
  // pointer; at each pause, with `paint`, the windows are
  // kept painting, and nothing more: paints, exposes and the window
  // manager's resizes and moves go through, the user's input is dropped,
  // and timers, the calls queued with `later` and the notices of sockets
  // and watched files wait for the wait's end. Without `paint` (a wait
  // inside a write, where no code of the program may run) the status bar
  // alone is painted anew. At its end the pointer is back; the text stays,
  // as the retried record locks leave theirs.
  virtual void lockWaitBegins(const QString& text) {
    if (!text.isEmpty()) statusText(text);
  }
  virtual void lockWaitGoesOn(bool paint) {}
  virtual void lockWaitEnds() {}
};

// A lock wait told to the user, for its lifetime: the registered sink hears
// of its beginning, each pause and its end, and the calls queued with
// `later` meanwhile run once the outermost one ended. It begins with
// lockWaitingText in the status bar, or `text` (nothing more when empty).
// Made on the sink's thread only.
class ToldLockWait {
 public:
  ToldLockWait() : ToldLockWait(lockWaitingText()) {}
  explicit ToldLockWait(const QString& text);
  ~ToldLockWait();
  ToldLockWait(const ToldLockWait&) = delete;
  ToldLockWait& operator=(const ToldLockWait&) = delete;

  void goesOn(bool paint);

  // Whether one is under way.
  static bool underWay();

 private:
  MessageSink* sink_;
};

// Runs `work` from the event loop of `context`'s thread, as a queued call on
// it (none once `context` is gone), but never inside a told lock wait: the
// calls due meanwhile on the wait's thread are kept and run once it ended,
// in the order they were made and before any call made after them (a call
// made in the wait's last moment runs after those kept in its pauses). The
// program's one way to put work off until later, so that a wait's pauses
// run none of it.
void later(QObject* context, std::function<void()> work);

// Before the application object is made (each program's main, the tests'):
// Qt's own event loop, not the glib one, and Qt's own dialogs. Only Qt's own
// loop honours the exclusion of socket notices that a told wait's pauses ask
// for; the glib loop runs the notices of watched folders, finished processes
// and pipes inside any pause. The dialogs of a GTK desktop's platform theme
// take the glib loop: under Qt's they freeze the windows behind them and stay
// on the screen once closed. The loop is chosen as the application object is
// made (for the GUI thread); from then on the environment is the user's
// again, so the programs started from here get it as it was given (other
// threads started later may use the glib loop: no told wait runs on them).
void useQtsOwnEventLoopAndDialogs();

// Whether this thread is the one the sink lives on and told waits are made
// on: the GUI thread of a program, the only thread of a test without an
// application object.
bool onSinkThread();

// The one registered sink of the program (the main window, or a test's);
// null before start-up, when boxes and status texts go to the log only.
void setMessageSink(MessageSink* sink);
MessageSink* messageSink();
// A box of any kind through the registered sink; to the log without one.
void showBox(BoxKind kind, const QString& caption, const QString& text);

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
  // An empty text follows when the last one is `text`.
  void takeBackStatusText(const QString& text) override;
  void setBusy(bool busy) override;
  void lockWaitBegins(const QString& text) override;
  void lockWaitGoesOn(bool paint) override;
  void lockWaitEnds() override;

  QList<Box> boxes;      // boxes and questions in the order shown
  QList<Box> questions;  // questions only
  QStringList statusTexts;
  QList<bool> answers;     // replies to the next questions; No when empty
  int busyDepth = 0;       // > 0 while the hourglass is on
  int waitsBegun = 0;      // told lock waits begun
  int waitsEnded = 0;      // and ended
  int paintingPauses = 0;  // pauses of a wait that kept the windows painting
  int quietPauses = 0;     // pauses that painted the status bar alone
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
