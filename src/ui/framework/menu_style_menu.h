#pragma once

// The program's menus: SEMENU addresses the items of a menu tree (a menu bar
// or a context menu) by command id and can make one the bold default item;
// SEMENUXP gives the tree the owner-drawn look (XpMenuStyle), the captions
// of its registered labels and the images bound to its commands.

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include <optional>

#include "ui/framework/menu_routing.h"
#include "ui/framework/toolbar.h"

class QAction;
class QMenu;

namespace ui {
class XpMenuStyle;

// The first action with the command id, depth first in menu order, and the
// menu or menu bar that holds it.
struct FoundCommand {
  QAction* action = nullptr;
  QWidget* holder = nullptr;
};
FoundCommand findCommand(QWidget* root, int commandId);
}  // namespace ui

class SEMENU : public QObject {
  Q_OBJECT
 public:
  // root: a QMenuBar or a QMenu; the menu object lives as long as the root.
  explicit SEMENU(QWidget* root);

  QWidget* root() const { return root_; }

  // Makes the item with the command the default (bold) item of the menu
  // that holds it, or with set false clears that menu's default item.
  // False when the id is not above 0, no item has it, or the item stands
  // directly in a menu bar (a bar has no default item under Qt).
  bool SETDEFAULTITEM(int commandId, std::optional<bool> set = std::nullopt);

  TOOLBAR* toolbar() const { return toolbar_; }
  void setToolbar(TOOLBAR* toolbar) { toolbar_ = toolbar; }

 private:
  QPointer<QWidget> root_;
  QPointer<TOOLBAR> toolbar_;
};

// A menu whose toolbar, when it has no owner yet, gets no bands.
class SEMENU1 : public SEMENU {
  Q_OBJECT
 public:
  using SEMENU::SEMENU;
  TOOLBAR* assignToolbar(TOOLBAR* toolbar);
};

class SEMENUXP : public SEMENU, public ui::MenuPreparer {
  Q_OBJECT
 public:
  explicit SEMENUXP(QWidget* root);

  // A label for the command: its caption is the item's text, whatever the
  // menu was built with. Registration order decides which entry a command
  // id finds first.
  void REGISTERITEM(int commandId, const QString& caption);

  // Prepares a menu about to open (nullptr: the root): the look, the
  // registered captions, the images; hooks its sub-menus so that each is
  // prepared before it opens.
  void INITMENU(QMenu* menu = nullptr) override;

  // The caption and image number (from 1, -1 none) of the command's first
  // registration; an empty caption and -1 when it has none.
  QString GETITEMINFO(int commandId, int* imageNumber = nullptr) const;

  void ADDIMAGES(const QList<CommandImage>& pairs);
  // Images bound at the next INITMENU from the toolbar's buttons (the menu's
  // own toolbar when none is given).
  void ADDTOOLBARIMAGES(TOOLBAR* toolbar = nullptr);

  // IMAGELIST:ASSIGN: a strip of 16x16 images on the button-face colour, or
  // a ready list of images.
  void setImageStrip(const QPixmap& strip);
  void setImageList(const QList<QPixmap>& images) {
    images_ = images;
    imagesAssigned_ = true;
  }
  const QList<QPixmap>& imageList() const { return images_; }

  // Prepares the context menu and opens it at the global position.
  void SHOWASPOPUP(const QPoint& globalPosition);

  ui::XpMenuStyle* style() const { return style_; }

 private:
  struct Registration {
    int commandId;
    QString caption;
    int imageNumber;
  };
  void prepareActions(QWidget* menu);
  Registration* registration(int commandId);

  QList<Registration> registrations_;
  QList<QPixmap> images_;
  bool imagesAssigned_ = false;
  QPointer<TOOLBAR> pendingToolbar_;
  ui::XpMenuStyle* style_;
};
