#pragma once

// The program-wide ways of telling the user something: the warning box of the
// main window, the status-bar text, the yes/no question, the error box, the
// report of a failed shell open and the status-bar report of the first
// invalid control. They reach the screen through the registered
// messages::MessageSink, so they run headless in tests.

#include "platform/messages/message_sink.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// MESSAGGIO: the warning box; without a caption it is headed "Attenzione"
// (text 1024); an empty caption stays empty.
void MESSAGGIO(const QString& text);
void MESSAGGIO(const QString& caption, const QString& text);

// The warning box of a file the program looks for and does not find:
// "File non trovato" and the path.
void tellFileNotFound(const QString& path);

// The "Errore" warning box of a write `file` refused (messages::writeFailureText).
void tellWriteFailure(const QString& file, const QString& reason = {}, bool takenBack = true);

// MYINFOMESSAGE: the status-bar text (kind 3); nothing without a main window.
void MYINFOMESSAGE(const QString& text);
// Takes a MYINFOMESSAGE text back once what it told is over: the bar is
// cleared while it still shows it (MessageSink::takeBackStatusText).
void takeBackInfoMessage(const QString& text);
// The same for the length of the work under way: taken back when it has
// ended (MessageSink::statusTextWhileBusy).
void INFOMESSAGEWHILEBUSY(const QString& text);

// AFYNBOX: a yes/no question with No as default; true for Yes. An empty
// caption becomes "Richiesta". A list shows each element on a line of its own
// (each ended by a line break); elements that hold nothing become empty
// strings in the caller's list itself.
bool AFYNBOX(const QVariant& text, const QString& caption = QString());
bool AFYNBOX(QVariantList& lines, const QString& caption = QString());

// AFERRORMSG: an error box with OK; its text is built as AFYNBOX's, an empty
// caption becomes "Errore".
void AFERRORMSG(const QVariant& text, const QString& caption = QString());
void AFERRORMSG(QVariantList& lines, const QString& caption = QString());

// ONSHELLEXECERROR: reports the result of opening a file or address with its
// program; codes above 32 mean success and show nothing. Code 4 is the
// program's own: the type's program runs in a terminal and none is installed.
void ONSHELLEXECERROR(int code);

// What VALIDATECONTROLS needs of a control: its check against its field
// rules and the description of the failure that check left.
class ValidatedControl {
 public:
  virtual ~ValidatedControl() = default;
  virtual bool PerformValidations() = 0;
  virtual QString STATUS() const = 0;
};

// VALIDATECONTROLS: true when every control passes; at the first failure its
// STATUS goes to the window's status bar (statusMessage) and the answer is false.
bool VALIDATECONTROLS(const std::function<void(const QString&)>& statusMessage,
                      const QList<ValidatedControl*>& controls);

// A box of any kind through the registered sink; to the log without one.
void showMessageBox(messages::BoxKind kind, const QString& caption, const QString& text);

// The text of a box or question made of one value or a list of them.
QString messageText(const QVariant& text);
QString messageText(QVariantList& lines);
