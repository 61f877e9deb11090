/*
 * Works out the scroll ranges of a page image from plain sizes and moves its offsets within them.
 * The setters just store values, so validateScrollBars has to run after a change of size, fit or
 * stretch before the maxima hold again. Bar codes and drags then pass through clamp.
 */
#include "pages/image_scroll_model.h"

#include <QtGlobal>

#include <algorithm>

namespace pages {

void ImageScrollModel::validateScrollBars() {
  const int width = control_.width();
  const int height = control_.height();
  const int contentWidth = stretch_ ? width : image_.width();
  const int contentHeight = image_.height();
  NHORZPOS = NVERTPOS = NHORZMAX = NVERTMAX = 0;
  // Both flags are settled before either maximum, as each maximum adds the other bar's width.
  // Control 200x100, image 300x250, edge 2, bar 16: NHORZMAX is 100 + 4 + 16 = 120, NVERTMAX 150 +
  // 4 + 16 = 170.
  LHORZSCROLL = width < contentWidth && !fit_;
  LVERTSCROLL = height < contentHeight && !fit_;
  if (LHORZSCROLL) NHORZMAX = contentWidth - width + 2 * edge_ + (LVERTSCROLL ? barExtent_ : 0);
  if (LVERTSCROLL) NVERTMAX = contentHeight - height + 2 * edge_ + (LHORZSCROLL ? barExtent_ : 0);
}

void ImageScrollModel::scroll(bool horizontal, ScrollCode code, int value) {
  int& offset = horizontal ? NHORZPOS : NVERTPOS;
  switch (code) {
    case ScrollCode::PageForward:
      offset += kPageStep;
      break;
    case ScrollCode::PageBack:
      offset -= kPageStep;
      break;
    case ScrollCode::LineForward:
      offset += kLineStep;
      break;
    case ScrollCode::LineBack:
      offset -= kLineStep;
      break;
    case ScrollCode::ThumbTrack:
      offset = value;
      break;
    case ScrollCode::Other:
      break;
  }
  clamp(horizontal);
}

void ImageScrollModel::clamp(bool horizontal) {
  int& offset = horizontal ? NHORZPOS : NVERTPOS;
  offset = std::clamp(offset, 0, std::max(0, horizontal ? NHORZMAX : NVERTMAX));
}

void ImageScrollModel::startDrag(const QPoint& point) {
  if (point.y() <= control_.height()) NLASTY = point.y();
  if (point.x() >= 0 && point.x() <= control_.width()) NLASTX = point.x();
}

void ImageScrollModel::dragTo(const QPoint& point) {
  const int y = point.y();
  if (y >= 0 && y <= control_.height() && y != NLASTY) {
    NVERTPOS += NLASTY - y;
    // Taken over even when the clamp stops the offset, so turning back at the border moves the
    // image at once.
    NLASTY = y;
    clamp(false);
  }
  const int x = point.x();
  if (x >= 0 && x <= control_.width() && x != NLASTX) {
    NHORZPOS += NLASTX - x;
    NLASTX = x;
    clamp(true);
  }
}

std::optional<QRect> ImageScrollModel::stretchSource() {
  const int width = control_.width();
  if (width <= 0 || image_.isEmpty()) return std::nullopt;
  // Image rows that fill the control's height: a 200x100 control and a 400x1000 image give 200, so
  // offset 50 yields rows 50 to 249.
  const double band = double(control_.height()) * image_.width() / width;
  int top = NLASTTOP;
  int bottom = image_.height();
  if (band + NVERTPOS <= image_.height()) {
    top = NVERTPOS;
    bottom = qRound(band + NVERTPOS);
    NLASTTOP = NVERTPOS;
  }
  return QRect(QPoint(NHORZPOS, top), QPoint(image_.width() - 1, std::max(top, bottom - 1)));
}

}  // namespace pages
