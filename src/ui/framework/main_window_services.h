#pragma once

// What the window framework needs of the application's main window: the
// status bar, the list of windows that run modal, the validation brushes,
// the warning box and the language texts. The main window implements this
// interface and registers itself once at start-up; tests register a fake.

#include <QBrush>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace ui {

class MainWindowServices {
 public:
  virtual ~MainWindowServices() = default;

  // True when the application has a status bar (STATUSBAR is not the null object).
  virtual bool hasStatusBar() const = 0;
  // STATUSMESSAGE(text, kind) of the main window; called only when hasStatusBar().
  virtual void STATUSMESSAGE(const QString& text, int kind) = 0;
  // How many texts the status bar has been given so far, by STATUSMESSAGE or
  // by anyone else (a menu's tip): a text is still the one shown while the
  // count stands where it stood just after the text was put there.
  virtual quint64 statusMessageCount() const = 0;

  // The main window's modal list: MAKEMODAL appends (true) or removes one
  // occurrence (false) and answers whether the list still holds any window.
  virtual bool MAKEMODAL(QWidget* window, bool modal) = 0;
  virtual bool AMIMODAL(const QWidget* window) const = 0;

  // Modal warning box (OK button, exclamation icon); answers the box's reply.
  virtual int warningBox(const QString& text, const QString& caption) = 0;

  // Language text by number with its Italian default.
  virtual QString languageText(int id, const QString& italianDefault) const;

  // OBRUSHYELLOW: the invalid-field brush, light red.
  virtual QBrush OBRUSHYELLOW() const { return QBrush(QColor(255, 150, 150)); }
  // OBRUSHNORMAL: the window colour of the palette.
  virtual QBrush OBRUSHNORMAL() const;
};

// The one registered instance (the main window, or a test's fake); may be null
// before start-up, in which case the framework answers as an application
// without status bar whose boxes are plain message boxes.
void setMainWindowServices(MainWindowServices* services);
MainWindowServices* mainWindowServices();

// The modal list as MAKEMODAL/AMIMODAL keep it, for the main window (and
// fakes) to hold: a window may stand in it more than once.
class ModalWindowList {
 public:
  // Appends or removes one occurrence; removing a window that is not listed
  // answers false in removedUnknown so the caller can show its warning.
  bool MAKEMODAL(QWidget* window, bool modal, bool* removedUnknown = nullptr);
  bool AMIMODAL(const QWidget* window) const;
  bool isEmpty() const;

 private:
  QList<QPointer<QWidget>> windows_;
};

// V4WARNINGBOX: the framework's modal warning box; caption "Attention" when empty.
int V4WARNINGBOX(const QString& text, const QString& caption = QString());

// Shortcuts that ask the registered services and answer sensibly without one.
QString languageText(int id, const QString& italianDefault);
// The same with the table's own Italian wording.
QString languageText(int id);
QBrush invalidBrush();
QBrush normalBrush();
// MYINFOMESSAGE: status-bar text of kind 3 when there is a status bar, else nothing.
void MYINFOMESSAGE(const QString& text);

// A status-bar text its teller takes back once what it tells is over (a
// control's error, a window's loading). Taking it back clears the bar only
// while the bar still shows it: a text put there since, by anyone, stays.
// Going, a note takes its text back.
class StatusNote {
 public:
  StatusNote() = default;
  StatusNote(const StatusNote&) = delete;
  StatusNote& operator=(const StatusNote&) = delete;
  ~StatusNote() { withdraw(); }

  // STATUSMESSAGE(text, kind) when there is a status bar, else nothing;
  // answers whether the bar shows it.
  bool show(const QString& text, int kind = 3);
  void withdraw();
  bool isShown() const { return shownAt_.has_value(); }

 private:
  std::optional<quint64> shownAt_;  // the bar's count just after the text was put there
};

// MYINFOMESSAGE(text) for as long as the program is busy: the text is taken
// back (as a StatusNote's) once the event loop runs again, when whatever
// showed it (a window's loading) has ended.
void INFOMESSAGEWHILEBUSY(const QString& text);

}  // namespace ui
