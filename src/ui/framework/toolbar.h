#pragma once

// The program's toolbar: buttons stand for menu commands and show images of
// one image list, numbered from 1, so that the owner-drawn menu can show the
// same image beside the command (SEMENUXP::ADDTOOLBARIMAGES).

#include <QList>
#include <QPair>
#include <QPixmap>
#include <QToolBar>

class QAction;

namespace ui {

// Menu command id of an action (0: none, e.g. a separator).
int commandId(const QAction* action);
void setCommandId(QAction* action, int id);

// Image number of an action, counted from 1 (-1: none).
int imageNumber(const QAction* action);
void setImageNumber(QAction* action, int number);

// Cuts a strip bitmap into square images of the given size; pixels of the
// transparent colour become transparent (an empty strip gives no images).
QList<QPixmap> splitImageStrip(const QPixmap& strip, const QColor& transparent, int size = 16);

}  // namespace ui

// A command id paired with its 1-based image number.
using CommandImage = QPair<int, int>;

class TOOLBAR : public QToolBar {
  Q_OBJECT
 public:
  explicit TOOLBAR(QWidget* parent = nullptr);

  // The images the buttons take their pictures from (image n is entry n - 1).
  void setImageList(const QList<QPixmap>& images) { images_ = images; }
  const QList<QPixmap>& imageList() const { return images_; }

  // Adds a button for the command, with image number imageNumber (from 1).
  QAction* APPENDITEM(int imageNumber, int commandId, const QString& caption = {});
  QAction* INSERTITEM(int position, int imageNumber, int commandId, const QString& caption = {});

  // The buttons as {command id, image number}, in button order; separators
  // (command id 0) and buttons without an image number are left out.
  QList<CommandImage> BUTTONS() const;

  // Style bits of the toolbar. While visual styles are in force and the
  // toolbar's window does not exist yet, every change carries the
  // transparent bit: the toolbar then paints no background of its own and
  // shows its owner's through it. Answers the bits now in force.
  static constexpr quint32 kTransparentStyle = 0x8000;  // TBSTYLE_TRANSPARENT
  quint32 SETSTYLE(quint32 style, bool enable = true);
  quint32 STYLE() const { return style_; }
  // Bands: the toolbar can be moved and floated in its band area.
  void setENABLEBANDS(bool enable);
  bool ENABLEBANDS() const { return isMovable(); }
  // The window the toolbar belongs to; null before it is attached.
  QWidget* OWNER() const { return parentWidget(); }

 private:
  QAction* makeItem(int imageNumber, int commandId, const QString& caption);
  QList<QPixmap> images_;
  quint32 style_ = 0;
};
