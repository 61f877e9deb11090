#pragma once

// CCIMAGECONTAINER: the control that shows one page image, at its own size
// with scroll bars, scaled whole into the control (IMAGEFIT), or stretched to
// the control's width with vertical scrolling (STREATCHON). The user moves
// the image with the hand (left button alone), the arrow keys (4 pixels), the
// page keys (20 pixels; with Shift sideways) and the bars. The scrolling
// state is the plain ImageScrollModel; the bars run 0 .. the maximum, so a
// thumb and an offset always agree.
//
// Owners that change the image in place (rotation, zoom) call
// FORCEDRAWBACKGROUND and VALIDATESCROLLBARS afterwards; a resize of the
// control recomputes the bars by itself.

#include "pages/image_scroll_model.h"

#include <QAbstractScrollArea>
#include <QImage>

class CCIMAGECONTAINER : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit CCIMAGECONTAINER(QWidget* owner = nullptr);

  const QImage& IMAGE() const { return image_; }
  // The image for a change in place.
  QImage& image() { return image_; }
  void setIMAGE(const QImage& image);
  // A picture is loaded.
  bool ISVALID() const { return !image_.isNull(); }

  bool IMAGEFIT() const { return model_.fit(); }
  void setIMAGEFIT(bool on);
  bool STREATCHON() const { return model_.stretch(); }
  void setSTREATCHON(bool on);

  void FORCEDRAWBACKGROUND() { LDRAWBACKGROUND = true; }
  // Bars and their ranges from the control's and the image's sizes; both
  // offsets back to 0.
  void VALIDATESCROLLBARS();
  // One axis's offset clamped, its bar's thumb moved there, a repaint.
  void VALIDATESCROLLING(bool horizontal);

  const pages::ImageScrollModel& model() const { return model_; }
  // True while the hand holds the image (a drag in progress).
  bool dragging() const { return dragging_; }

  bool LDRAWBACKGROUND = true;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  QPoint controlPoint(const QMouseEvent* event) const;
  void showBars();

  QImage image_;
  pages::ImageScrollModel model_;
  bool dragging_ = false;
  bool syncing_ = false;
};
