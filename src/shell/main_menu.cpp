/*
 * Builds a menu bar and toolbar from two tables and routes both kinds of click into runCommand. An
 * item id leads to its action, the action's object name to the label name, and that name to the
 * registered command. Menu items and buttons start disabled; setCommand enables those of one name,
 * while limitTo narrows or restores the set, and both read the same command table and limit.
 */
#include "shell/main_menu.h"

#include "platform/texts/texts.h"
#include "ui/framework/menu_routing.h"
#include "ui/framework/menu_style_menu.h"
#include "ui/framework/toolbar.h"
#include "ui/images/pictures.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QStyle>

// Order matters here: a pop-up's own row must come before the rows that name it, as 16383 does
// before 16384, because the constructor finds holders in a single pass.
const QList<MAINMENU::Item>& MAINMENU::ITEMS() {
  static const QList<Item> kItems = {
      {16380, 1001, nullptr, "DOCUMENTIEXPLORER", 0, false},
      {16381, 1229, nullptr, "DWPOSTAINTERNA", 0, false},
      {16382, 1195, nullptr, "DWSOGGETTI", 0, false},
      {16383, 1017, nullptr, "_UTILITÀ_E_SERVIZI", 0, false},
      {16384, 1013, nullptr, "SETUPWINDOW", 16383, false},
      {16385, 1014, nullptr, "CREA_INDICI", 16383, false},
      {16386, 0, "Update Files", "UPGRADEFILE", 16383, false},
      {16387, 1004, nullptr, "COLOREWINDOW", 16383, true},
      {16389, 1230, nullptr, "DWUTENTI", 16383, false},
      {16390, 1226, nullptr, "DWGRUPPIUTENTI1", 16383, false},
      {16391, 1228, nullptr, "DWLOGACCESSI", 16383, true},
      {16393, 1120, nullptr, "CHANGEDATADIRECTORY", 16383, false},
      {16394, 1179, nullptr, "SETPDF995", 16383, false},
      {16395, 1182, nullptr, "CREACD", 16383, true},
      {16397, 1227, nullptr, "STARTLISTENER1", 16383, false},
      {16398, 0, "&?", "HELP", 0, false},
      {16399, 1009, nullptr, "INFODLG", 16398, false},
      {16400, 0, "Help", "APRIHELP", 16398, false},
      {16401, 1426, nullptr, "TIPDAY", 16398, false},
      {16402, 0, "Resource monitor", "FLOATWIN", 16398, false},
      {16403, 1007, nullptr, "FFINE", 0, false},
  };
  return kItems;
}

const QList<MAINMENU::ToolbarButton>& MAINMENU::TOOLBARBUTTONS() {
  static const QList<ToolbarButton> kButtons = {
      {6, 16380, 1001},  {35, 16381, 0},    {34, 16384, 1013},
      {68, 16387, 1004}, {20, 16399, 1009}, {44, 16403, 1007},
  };
  return kButtons;
}

MAINMENU::MAINMENU(QMainWindow* window, std::function<QString(int, const QString&)> text)
    : MAINMENU(window, std::move(text), ITEMS(), TOOLBARBUTTONS(), false) {}

MAINMENU::MAINMENU(QMainWindow* window, std::function<QString(int, const QString&)> text,
                   const QList<Item>& items, const QList<ToolbarButton>& buttons, bool plain)
    : menuBar_(new QMenuBar(window)), toolbar_(new TOOLBAR(window)), look_(new SEMENUXP(menuBar_)) {
  // With text number 0 the fixed text is used as it stands, so 16386 reads "Update Files";
  // otherwise the number is looked up, with the row's text or the Italian default as fallback.
  const auto caption = [&](const Item& item) {
    if (!item.textId) return QString::fromUtf8(item.text);
    return text(item.textId, item.text ? QString::fromUtf8(item.text) : texts::italianDefault(item.textId));
  };
  QHash<int, QMenu*> popups;
  QSet<int> popupIds;
  // Collected beforehand, because a pop-up's row is reached before any row that names it.
  for (const Item& item : items)
    if (item.popup) popupIds.insert(item.popup);
  for (const Item& item : items) {
    QWidget* holder = item.popup ? static_cast<QWidget*>(popups.value(item.popup)) : menuBar_;
    const bool isPopup = popupIds.contains(item.id);
    if (isPopup) {
      auto* popup = new QMenu(caption(item), menuBar_);
      popups.insert(item.id, popup);
      menuBar_->addMenu(popup);
      // A pop-up gets no entry in actions_, so runCommand(16383) answers false and no command can
      // be bound to its label name.
      continue;
    }
    auto* action = new QAction(caption(item), holder);
    action->setObjectName(QString::fromUtf8(item.labelName));
    action->setEnabled(false);
    ui::setCommandId(action, item.id);
    holder->addAction(action);
    // The cast holds only inside a pop-up: a row placed directly on the bar must leave
    // separatorAfter false.
    if (item.separatorAfter) static_cast<QMenu*>(holder)->addSeparator();
    actions_.insert(item.id, action);
    look_->REGISTERITEM(item.id, caption(item));
    QObject::connect(action, &QAction::triggered, action, [this, id = item.id] { runCommand(id); });
  }

  QList<QPixmap> images;
  int highest = 0;
  for (const auto& button : buttons) highest = std::max(highest, button.imageNumber);
  // Image numbers count from 1, so image 68 sits at position 67; positions no button uses stay
  // null pixmaps.
  images.resize(highest);
  const RIBBON32 strip;
  for (const auto& button : buttons) images[button.imageNumber - 1] = strip.picture(button.imageNumber);
  toolbar_->setImageList(images);
  toolbar_->setIconSize(QSize(32, 32));
  for (const auto& button : buttons) {
    // The tip number only switches the tip on; its wording is the menu item's caption, so such a
    // button must name an item that has an action.
    const QString tip = button.tipTextId ? actions_.value(button.commandId)->text() : QString();
    QAction* tool = toolbar_->APPENDITEM(button.imageNumber, button.commandId, tip);
    tool->setEnabled(false);
    QObject::connect(tool, &QAction::triggered, tool, [this, id = button.commandId] { runCommand(id); });
  }
  window->addToolBar(toolbar_);
  if (plain) {
    window->setMenuBar(menuBar_);
    return;
  }
  look_->setToolbar(toolbar_);
  look_->ADDTOOLBARIMAGES(toolbar_);
  ui::ASSIGNMENU(window, menuBar_, look_);
}

// The menu bar is not deleted here: it is a child of the window it was built on.
MAINMENU::~MAINMENU() = default;

namespace {

void enableWithItsButton(QAction* action, TOOLBAR* toolbar, bool enabled) {
  action->setEnabled(enabled);
  for (QAction* tool : toolbar->actions())
    if (ui::commandId(tool) == ui::commandId(action)) tool->setEnabled(enabled);
}

}  // namespace

void MAINMENU::setCommand(const QString& labelName, std::function<void()> command) {
  // A later registration under the same name replaces the earlier one. While a limit leaves the
  // name out, the command is stored but its item stays disabled until limitTo admits it.
  commands_.insert(labelName, std::move(command));
  for (QAction* action : std::as_const(actions_))
    if (action->objectName() == labelName && (!limit_ || limit_->contains(labelName)))
      enableWithItsButton(action, toolbar_, true);
}

// Each state is worked out afresh from the registered commands, so nothing needs registering again
// once a limit is lifted. An empty list disables every item, unlike nullopt.
void MAINMENU::limitTo(const std::optional<QStringList>& labelNames) {
  limit_ = labelNames;
  for (QAction* action : std::as_const(actions_)) {
    const QString name = action->objectName();
    enableWithItsButton(action, toolbar_, commands_.contains(name) && (!limit_ || limit_->contains(name)));
  }
}

bool MAINMENU::runCommand(int id) {
  QAction* action = actions_.value(id);
  // The enabled state carries the limit, so calls by id from code, such as the one for the tip of
  // the day, obey it as clicks do.
  if (!action || !action->isEnabled()) return false;
  const auto command = commands_.find(action->objectName());
  if (command == commands_.end()) return false;
  (*command)();
  // True says only that the command ran, not that it succeeded.
  return true;
}
