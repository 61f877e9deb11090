/*
 * Builds a list window's menu bar and toolbar from one table of items, and turns a click on either
 * into a call on the owner. Both actions of an item pass its id to runCommand, which looks up the
 * method through methodOf. An id therefore has to stand in the table and in that switch alike.
 */
#include "shell/menu_edit.h"

#include "platform/texts/texts.h"
#include "ui/framework/toolbar.h"
#include "ui/images/pictures.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>

namespace {

using Method = void (MENUEDITOWNER::*)();

// The pointers are to virtual methods, so a call through one reaches the window's override, or the
// empty base method.
Method methodOf(int id) {
  switch (id) {
    case 23430:
      return &MENUEDITOWNER::BUTTONPRIMO;
    case 23431:
      return &MENUEDITOWNER::BUTTONULTIMO;
    case 23432:
      return &MENUEDITOWNER::BUTTONINS;
    case 23433:
      return &MENUEDITOWNER::BUTTONMOD;
    case 23434:
      return &MENUEDITOWNER::BUTTONCANC;
    case 23435:
      return &MENUEDITOWNER::BUTTONSTAMPA;
    case 23436:
      return &MENUEDITOWNER::BUTTONESCI;
    default:
      return nullptr;
  }
}

}  // namespace

const QList<MENUEDIT::Item>& MENUEDIT::ITEMS() {
  static const QList<Item> kItems = {
      {23430, 1010, nullptr, "BUTTONPRIMO", 14, true}, {23431, 1008, nullptr, "BUTTONULTIMO", 13, false},
      {23432, 1011, nullptr, "BUTTONINS", 4, true},    {23433, 1012, nullptr, "BUTTONMOD", 41, false},
      {23434, 1005, nullptr, "BUTTONCANC", 5, false},  {23435, 1015, nullptr, "BUTTONSTAMPA", 38, false},
      {23436, 1016, nullptr, "BUTTONESCI", 27, true},
  };
  return kItems;
}

MENUEDIT::MENUEDIT(QWidget* parent, MENUEDITOWNER* owner)
    : owner_(owner), menuBar_(new QMenuBar(parent)), toolbar_(new TOOLBAR(parent)) {
  // Picture numbers count from 1: number 14 fills slot 13, and 41, the highest in the table, fills
  // the last slot, 40. A higher number needs a longer list.
  QList<QPixmap> images(41);
  const RIBBON32 strip;
  for (const Item& item : ITEMS()) images[item.imageNumber - 1] = strip.picture(item.imageNumber);
  toolbar_->setImageList(images);
  toolbar_->setIconSize(QSize(32, 32));
  for (const Item& item : ITEMS()) {
    const QString text =
        item.text ? texts::text(item.textId, QString::fromUtf8(item.text)) : texts::text(item.textId);
    auto* action = menuBar_->addAction(text);
    action->setObjectName(QString::fromLatin1(item.labelName));
    ui::setCommandId(action, item.id);
    actions_.insert(item.id, action);
    // The lambda holds `this`, while the action belongs to the menu bar: this object must outlive
    // any trigger.
    QObject::connect(action, &QAction::triggered, action, [this, id = item.id] { runCommand(id); });
    if (item.separatorBefore) toolbar_->addSeparator();
    QAction* tool = toolbar_->APPENDITEM(item.imageNumber, item.id, text);
    QObject::connect(tool, &QAction::triggered, tool, [this, id = item.id] { runCommand(id); });
  }
}

bool MENUEDIT::runCommand(int id) {
  const Method method = methodOf(id);
  // A null owner also gives false.
  if (!method || !owner_) return false;
  (owner_->*method)();
  return true;
}
