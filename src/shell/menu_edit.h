#pragma once

// MENUEDIT: the menu and toolbar of a list window — first, last, insert,
// change, delete, print and exit. Each item calls the owner's method of the
// item's label name.

#include <QHash>
#include <QList>
#include <QString>

class QAction;
class QMenuBar;
class QWidget;
class TOOLBAR;

// The list window's methods the items call; a window overrides those it has.
class MENUEDITOWNER {
 public:
  virtual ~MENUEDITOWNER() = default;
  virtual void BUTTONPRIMO() {}
  virtual void BUTTONULTIMO() {}
  virtual void BUTTONINS() {}
  virtual void BUTTONMOD() {}
  virtual void BUTTONCANC() {}
  virtual void BUTTONSTAMPA() {}
  virtual void BUTTONESCI() {}
};

class MENUEDIT {
 public:
  struct Item {
    int id;
    int textId;
    const char* text;  // a wording of its own; nullptr: the table's
    const char* labelName;
    int imageNumber;
    bool separatorBefore;  // on the toolbar
  };
  static const QList<Item>& ITEMS();

  // Builds the menu bar and the toolbar as children of `parent`; the items
  // call `owner`'s methods.
  MENUEDIT(QWidget* parent, MENUEDITOWNER* owner);

  QMenuBar* menuBar() const { return menuBar_; }
  TOOLBAR* toolbar() const { return toolbar_; }
  QAction* action(int id) const { return actions_.value(id); }
  // Runs the method of an item id; false for an unknown id.
  bool runCommand(int id);

 private:
  MENUEDITOWNER* owner_;
  QMenuBar* menuBar_;
  TOOLBAR* toolbar_;
  QHash<int, QAction*> actions_;
};
