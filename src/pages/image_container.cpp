/*
 * Shows one image in a scroll area, fitted, stretched or at its own size, and lets scroll bars,
 * keys and mouse dragging move it. The scroll model holds positions and limits; the widget hands
 * it sizes and input, copies the results to the bars and paints from them. A new image, mode or
 * size goes through VALIDATESCROLLBARS, and a key or drag through VALIDATESCROLLING. While the
 * code itself sets the bars, syncing_ keeps scrollContentsBy from feeding those values back into
 * the model.
 */
#include "pages/image_container.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>

CCIMAGECONTAINER::CCIMAGECONTAINER(QWidget* owner) : QAbstractScrollArea(owner) {
  // Lets the view take focus by Tab as well as by click, without which the scrolling keys would
  // not arrive.
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  model_.NLASTTOP = 0;
}

void CCIMAGECONTAINER::setIMAGE(const QImage& image) {
  LDRAWBACKGROUND = true;
  image_ = image;
  VALIDATESCROLLBARS();
}

void CCIMAGECONTAINER::setIMAGEFIT(bool on) {
  LDRAWBACKGROUND = true;
  model_.setFit(on);
  VALIDATESCROLLBARS();
}

void CCIMAGECONTAINER::setSTREATCHON(bool on) {
  model_.setStretch(on);
  LDRAWBACKGROUND = true;
  VALIDATESCROLLBARS();
}

void CCIMAGECONTAINER::VALIDATESCROLLBARS() {
  model_.setMetrics(style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this),
                    style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
  // The whole control's size is used, not the viewport's. Showing a bar shrinks the viewport and
  // triggers resizeEvent again; the control's size is unchanged by that, so the second pass finds
  // the same result and settles.
  model_.setControlSize(size());
  model_.setImageSize(image_.size());
  model_.validateScrollBars();
  showBars();
  viewport()->update();
}

void CCIMAGECONTAINER::showBars() {
  // A fitted image is wholly visible, so both bars stay off whatever the model's flags say.
  const bool horizontal = model_.LHORZSCROLL && !model_.fit();
  const bool vertical = model_.LVERTSCROLL && !model_.fit();
  syncing_ = true;
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  horizontalScrollBar()->setRange(0, model_.NHORZMAX);
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setRange(0, model_.NVERTMAX);
  verticalScrollBar()->setValue(0);
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    bar->setSingleStep(pages::ImageScrollModel::kLineStep);
    bar->setPageStep(pages::ImageScrollModel::kPageStep);
  }
  syncing_ = false;
}

// Handles one axis: the model limits the position first, then the bar follows it. The repaint is
// asked for here because scrollContentsBy returns early during the sync.
void CCIMAGECONTAINER::VALIDATESCROLLING(bool horizontal) {
  model_.clamp(horizontal);
  syncing_ = true;
  if (horizontal) {
    horizontalScrollBar()->setValue(model_.NHORZPOS);
  } else {
    verticalScrollBar()->setValue(model_.NVERTPOS);
  }
  syncing_ = false;
  viewport()->update();
}

// The deltas are ignored and the bars' absolute values passed on, so the model cannot drift from
// what the bars show.
void CCIMAGECONTAINER::scrollContentsBy(int, int) {
  if (syncing_ || !ISVALID()) return;
  model_.scroll(true, pages::ScrollCode::ThumbTrack, horizontalScrollBar()->value());
  model_.scroll(false, pages::ScrollCode::ThumbTrack, verticalScrollBar()->value());
  viewport()->update();
}

void CCIMAGECONTAINER::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  VALIDATESCROLLBARS();
}

void CCIMAGECONTAINER::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  LDRAWBACKGROUND = false;
  // The background is painted first, since a fitted image may leave margins and no image at all
  // leaves only this.
  painter.fillRect(viewport()->rect(), palette().color(ISVALID() ? QPalette::Button : QPalette::Dark));
  if (!ISVALID()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (model_.fit()) {
    // A 2000x1000 image in an 800x600 viewport becomes 800x400 and is drawn at (0, 100), centred.
    // Fit is tested before stretch and so wins when both are on.
    const QSize fitted = image_.size().scaled(viewport()->size(), Qt::KeepAspectRatio);
    const QRect target(
        QPoint((viewport()->width() - fitted.width()) / 2, (viewport()->height() - fitted.height()) / 2),
        fitted);
    painter.drawImage(target, image_);
  } else if (model_.stretch()) {
    // Without a source rectangle only the background remains.
    if (const auto source = model_.stretchSource()) painter.drawImage(viewport()->rect(), image_, *source);
  } else {
    // Position (120, 40) draws the image at (-120, -40), which puts its pixel (120, 40) in the
    // viewport's top left corner.
    painter.drawImage(QPoint(-model_.NHORZPOS, -model_.NVERTPOS), image_);
  }
}

void CCIMAGECONTAINER::keyPressEvent(QKeyEvent* event) {
  if (!ISVALID()) return QAbstractScrollArea::keyPressEvent(event);
  using pages::ScrollCode;
  // Shift turns Page Up and Page Down sideways; the arrow keys ignore it.
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  bool horizontal = false;
  ScrollCode code = ScrollCode::Other;
  switch (event->key()) {
    case Qt::Key_Down:
      code = ScrollCode::LineForward;
      break;
    case Qt::Key_Up:
      code = ScrollCode::LineBack;
      break;
    case Qt::Key_Left:
      horizontal = true, code = ScrollCode::LineBack;
      break;
    case Qt::Key_Right:
      horizontal = true, code = ScrollCode::LineForward;
      break;
    case Qt::Key_PageDown:
      horizontal = shift, code = ScrollCode::PageForward;
      break;
    case Qt::Key_PageUp:
      horizontal = shift, code = ScrollCode::PageBack;
      break;
    default:
      // Other keys go to the base class and leave the model untouched.
      return QAbstractScrollArea::keyPressEvent(event);
  }
  model_.scroll(horizontal, code);
  VALIDATESCROLLING(horizontal);
  event->accept();
}

// Mouse positions arrive relative to the viewport, while the model was given the whole control's
// size. With a frame of 2 pixels, (10, 10) becomes (12, 12).
QPoint CCIMAGECONTAINER::controlPoint(const QMouseEvent* event) const {
  return viewport()->mapTo(this, event->position().toPoint());
}

void CCIMAGECONTAINER::mousePressEvent(QMouseEvent* event) {
  if (!ISVALID() || event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  // Focus is taken even when nothing can scroll; the hand and the drag's starting point need a
  // scrollable image.
  if (model_.scrollable()) {
    dragging_ = true;
    viewport()->setCursor(Qt::ClosedHandCursor);
    model_.startDrag(controlPoint(event));
  }
  event->accept();
}

void CCIMAGECONTAINER::mouseMoveEvent(QMouseEvent* event) {
  // The left button alone: Shift, Ctrl or another button held stops the hand.
  if (!ISVALID() || !model_.scrollable() || event->buttons() != Qt::LeftButton ||
      event->modifiers() != Qt::NoModifier) {
    return QAbstractScrollArea::mouseMoveEvent(event);
  }
  model_.dragTo(controlPoint(event));
  // A drag can move both axes at once, so each is limited and its bar updated.
  VALIDATESCROLLING(false);
  VALIDATESCROLLING(true);
}

void CCIMAGECONTAINER::mouseReleaseEvent(QMouseEvent* event) {
  if (ISVALID() && model_.scrollable() && event->button() == Qt::LeftButton) {
    dragging_ = false;
    viewport()->unsetCursor();
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}
