#pragma once

// MAINMENU: the main window's menu bar and toolbar. Every item carries a
// label name; the name decides what choosing the item does: the window
// registers one command per name (a window class to open or one of its own
// methods). An item whose name has no command yet stays disabled.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMainWindow;
class QMenuBar;
class QAction;
class SEMENUXP;
class TOOLBAR;

class MAINMENU {
 public:
  struct Item {
    int id;
    int textId;        // 0: a fixed text
    const char* text;  // the fixed text, or a wording of its own; nullptr: the table's
    const char* labelName;
    int popup;  // id of the pop-up holding the item; 0 for the bar
    bool separatorAfter;
  };
  struct ToolbarButton {
    int imageNumber;
    int commandId;
    int tipTextId;  // 0: no tip
  };

  // The items in menu order: the bar's six entries and the two pop-ups' items.
  static const QList<Item>& ITEMS();
  static const QList<ToolbarButton>& TOOLBARBUTTONS();

  // Builds the bar and the toolbar on the window; captions are looked up
  // through `text` (language text by number with its Italian default).
  MAINMENU(QMainWindow* window, std::function<QString(int, const QString&)> text);
  // A menu of other items and buttons (an item that others name as their
  // pop-up is a pop-up). `plain`: the platform's own menu look instead of
  // the owner-drawn one.
  MAINMENU(QMainWindow* window, std::function<QString(int, const QString&)> text, const QList<Item>& items,
           const QList<ToolbarButton>& buttons, bool plain);
  ~MAINMENU();

  // Binds a label name to its command and enables its items.
  void setCommand(const QString& labelName, std::function<void()> command);
  // Only the items whose label names `labelNames` lists answer, the others
  // disabled with their toolbar buttons; with nullopt, every item that has
  // a command again.
  void limitTo(const std::optional<QStringList>& labelNames);
  // Runs the command of an item id; false when the id has no command or
  // its item is disabled.
  bool runCommand(int id);
  QAction* action(int id) const { return actions_.value(id); }
  QMenuBar* menuBar() const { return menuBar_; }
  TOOLBAR* toolbar() const { return toolbar_; }

 private:
  QMenuBar* menuBar_;
  TOOLBAR* toolbar_;
  SEMENUXP* look_;
  QHash<int, QAction*> actions_;
  QHash<QString, std::function<void()>> commands_;
  std::optional<QStringList> limit_;
};
