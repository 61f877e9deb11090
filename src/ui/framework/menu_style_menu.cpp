/*
 * Finds actions in a menu tree by command id and, each time a menu is prepared, writes registered
 * captions and images into them. Labels must be registered before images are bound, because a pair
 * whose id has no registration is dropped. INITMENU first binds the images of a pending toolbar,
 * then makes sure an image list exists, and only then sets the style and fills one level of
 * actions; sub-menus are hooked for their own turn.
 */
#include "ui/framework/menu_style_menu.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

#include "ui/framework/menu_style.h"

namespace ui {

FoundCommand findCommand(QWidget* root, int commandId) {
  if (!root) return {};
  for (QAction* action : root->actions()) {
    if (ui::commandId(action) == commandId) return {action, root};
    if (QMenu* sub = action->menu()) {
      if (FoundCommand found = findCommand(sub, commandId); found.action) return found;
    }
  }
  return {};
}

}  // namespace ui

namespace {
// The default images of the commands, when the program carries them.
constexpr const char* kDefaultToolbarImages = ":/IDB_DEFTOOLBAR.bmp";
}  // namespace

SEMENU::SEMENU(QWidget* root) : QObject(root), root_(root) {}

bool SEMENU::SETDEFAULTITEM(int commandId, std::optional<bool> set) {
  if (commandId <= 0) return false;
  const ui::FoundCommand found = ui::findCommand(root_, commandId);
  auto* menu = qobject_cast<QMenu*>(found.holder);
  if (!menu) return false;
  // An omitted or true value picks the found item; false clears the menu's default even when
  // another item holds it.
  menu->setDefaultAction(set.has_value() && !*set ? nullptr : found.action);
  menu->update();
  return true;
}

SEMENUXP::SEMENUXP(QWidget* root) : SEMENU(root), style_(new ui::XpMenuStyle) {
  // setStyle() takes no ownership, so the style is parented here and dies with this object.
  style_->setParent(this);
}

void SEMENUXP::REGISTERITEM(int commandId, const QString& caption) {
  registrations_.append({commandId, caption, -1});
}

SEMENUXP::Registration* SEMENUXP::registration(int commandId) {
  for (Registration& entry : registrations_)
    if (entry.commandId == commandId) return &entry;
  // The pointer leads into the list, so it must not be kept across a REGISTERITEM, whose append
  // may move the entries.
  return nullptr;
}

QString SEMENUXP::GETITEMINFO(int commandId, int* imageNumber) const {
  const Registration* entry = const_cast<SEMENUXP*>(this)->registration(commandId);
  if (imageNumber) *imageNumber = entry ? entry->imageNumber : -1;
  return entry ? entry->caption : QString();
}

void SEMENUXP::ADDIMAGES(const QList<CommandImage>& pairs) {
  for (const auto& [commandId, image] : pairs)
    if (Registration* entry = registration(commandId)) entry->imageNumber = image;
}

void SEMENUXP::ADDTOOLBARIMAGES(TOOLBAR* toolbar) {
  // Only noted here: the buttons are read at the next INITMENU, and a toolbar destroyed before
  // then leaves the pointer null.
  pendingToolbar_ = toolbar ? toolbar : this->toolbar();
}

void SEMENUXP::setImageStrip(const QPixmap& strip) {
  setImageList(ui::splitImageStrip(strip, QApplication::palette().color(QPalette::Button)));
}

void SEMENUXP::INITMENU(QMenu* menu) {
  if (pendingToolbar_) {
    ADDIMAGES(pendingToolbar_->BUTTONS());
    pendingToolbar_.clear();
  }
  // Even an empty strip sets imagesAssigned_, so the default is tried once at most.
  if (!imagesAssigned_)
    setImageStrip(QFile::exists(kDefaultToolbarImages) ? QPixmap(kDefaultToolbarImages) : QPixmap());
  QWidget* target = menu ? static_cast<QWidget*>(menu) : root();
  if (!target) return;
  if (target->style() != style_) target->setStyle(style_);
  prepareActions(target);
}

void SEMENUXP::prepareActions(QWidget* menu) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    // Hooked before the id checks, so sub-menus under items without a command or registration are
    // prepared too.
    if (QMenu* sub = action->menu()) ui::prepareBeforeOpening(sub, this);
    const int id = ui::commandId(action);
    if (id == 0) continue;
    const Registration* entry = registration(id);
    if (!entry) continue;  // not registered: keeps its own text
    action->setText(entry->caption);
    // Image numbers start at 1: number 3 takes images_.at(2), while -1 or a number past the list
    // leaves the icon unchanged.
    if (entry->imageNumber >= 1 && entry->imageNumber <= images_.size())
      action->setIcon(QIcon(images_.at(entry->imageNumber - 1)));
  }
}

void SEMENUXP::SHOWASPOPUP(const QPoint& globalPosition) {
  auto* menu = qobject_cast<QMenu*>(root());
  if (!menu) return;
  INITMENU(menu);
  menu->popup(globalPosition);
}

TOOLBAR* SEMENU1::assignToolbar(TOOLBAR* toolbar) {
  if (toolbar && !toolbar->OWNER()) toolbar->setENABLEBANDS(false);
  setToolbar(toolbar);
  return toolbar;
}
