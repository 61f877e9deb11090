/*
 * Ties toolbar buttons to menu commands by keeping the command id and image number as dynamic
 * properties on each QAction, so ordinary actions can carry them too. TOOLBAR writes both in
 * makeItem and reads them back in BUTTONS. The image list must be set before items are added,
 * because an icon is picked once, when its action is made.
 */
#include "ui/framework/toolbar.h"

#include "ui/framework/visual_styles.h"

#include <QAction>
#include <QBitmap>

namespace ui {

namespace {
constexpr const char* kCommandIdProperty = "ui_commandId";
constexpr const char* kImageNumberProperty = "ui_imageNumber";
}  // namespace

int commandId(const QAction* action) {
  // A property never set converts to 0, so a null action, an untagged one and a separator all
  // answer 0.
  return action ? action->property(kCommandIdProperty).toInt() : 0;
}

void setCommandId(QAction* action, int id) {
  action->setProperty(kCommandIdProperty, id);
}

int imageNumber(const QAction* action) {
  const QVariant value = action ? action->property(kImageNumberProperty) : QVariant();
  // Validity is tested first, so a stored 0 stays distinct from no number at all.
  return value.isValid() ? value.toInt() : -1;
}

void setImageNumber(QAction* action, int number) {
  action->setProperty(kImageNumberProperty, number);
}

QList<QPixmap> splitImageStrip(const QPixmap& strip, const QColor& transparent, int size) {
  QList<QPixmap> images;
  // A size of 0 would keep the loop below from ever advancing.
  if (strip.isNull() || size <= 0) return images;
  QPixmap masked = strip;
  masked.setMask(strip.createMaskFromColor(transparent, Qt::MaskInColor));
  // Only whole squares are cut: a strip 50 wide at size 16 gives images at 0, 16 and 32, and the
  // last 2 pixels are dropped.
  for (int x = 0; x + size <= strip.width(); x += size) images.append(masked.copy(x, 0, size, size));
  return images;
}

}  // namespace ui

TOOLBAR::TOOLBAR(QWidget* parent) : QToolBar(parent) {}

QAction* TOOLBAR::makeItem(int imageNumber, int commandId, const QString& caption) {
  auto* action = new QAction(caption, this);
  ui::setCommandId(action, commandId);
  ui::setImageNumber(action, imageNumber);
  // A number outside the list gives no icon but stays stored on the action, so BUTTONS still
  // reports it unless it is negative.
  if (imageNumber >= 1 && imageNumber <= images_.size()) action->setIcon(QIcon(images_.at(imageNumber - 1)));
  return action;
}

QAction* TOOLBAR::APPENDITEM(int imageNumber, int commandId, const QString& caption) {
  QAction* action = makeItem(imageNumber, commandId, caption);
  addAction(action);
  return action;
}

QAction* TOOLBAR::INSERTITEM(int position, int imageNumber, int commandId, const QString& caption) {
  QAction* action = makeItem(imageNumber, commandId, caption);
  const QList<QAction*> current = actions();
  // The position counts separators too. Anything out of range becomes a null "before" action,
  // which appends.
  insertAction(position >= 0 && position < current.size() ? current.at(position) : nullptr, action);
  return action;
}

QList<CommandImage> TOOLBAR::BUTTONS() const {
  QList<CommandImage> buttons;
  for (const QAction* action : actions()) {
    const int id = ui::commandId(action);
    const int image = ui::imageNumber(action);
    if (id != 0 && image >= 0) buttons.append({id, image});
  }
  return buttons;
}

quint32 TOOLBAR::SETSTYLE(quint32 style, bool enable) {
  // The bit joins the given ones before `enable` is looked at, so a call that clears bits at this
  // stage clears the transparent bit as well.
  if (ISXPSTYLES() && !testAttribute(Qt::WA_WState_Created)) style |= kTransparentStyle;
  style_ = enable ? style_ | style : style_ & ~style;
  const bool transparent = style_ & kTransparentStyle;
  setAutoFillBackground(!transparent);
  setStyleSheet(transparent ? QStringLiteral("QToolBar { background: transparent; border: none; }")
                            : QString());
  return style_;
}

void TOOLBAR::setENABLEBANDS(bool enable) {
  setMovable(enable);
  setFloatable(enable);
}
