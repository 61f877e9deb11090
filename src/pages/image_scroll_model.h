#pragma once

// The scrolling state of the image container, apart from any widget: which
// bars show and how far, the offsets the keys, bars and the hand move, and
// the image band that stretch mode paints. Sizes are the control's (W, H)
// and the image's (iw, ih) in pixels; the edge and bar widths come from the
// style.

#include <QRect>
#include <QSize>

#include <optional>

namespace pages {

// Scroll codes of a bar, as the keys and the bars send them.
enum class ScrollCode {
  LineBack = 0,
  LineForward = 1,
  PageBack = 2,
  PageForward = 3,
  ThumbTrack = 5,
  Other = 8
};

class ImageScrollModel {
 public:
  static constexpr int kLineStep = 4;
  static constexpr int kPageStep = 20;

  void setMetrics(int edge, int scrollBarExtent) {
    edge_ = edge;
    barExtent_ = scrollBarExtent;
  }
  void setControlSize(const QSize& size) { control_ = size; }
  void setImageSize(const QSize& size) { image_ = size; }
  void setFit(bool on) { fit_ = on; }
  void setStretch(bool on) { stretch_ = on; }
  bool fit() const { return fit_; }
  bool stretch() const { return stretch_; }
  QSize controlSize() const { return control_; }
  QSize imageSize() const { return image_; }

  // VALIDATESCROLLBARS: which bars show, their maxima, both offsets back to 0.
  void validateScrollBars();
  // An offset change by a scroll code (ThumbTrack sets it to `value`), then
  // the clamp to 0 .. the axis's maximum.
  void scroll(bool horizontal, ScrollCode code, int value = 0);
  // The clamp of one axis's offset to 0 .. its maximum.
  void clamp(bool horizontal);

  // A drag: its start at a point of the control, then one step per pointer
  // position; a coordinate outside the control is ignored for its axis.
  void startDrag(const QPoint& point);
  void dragTo(const QPoint& point);

  // Stretch mode's source rows: the band of the image that the control's
  // height shows at the control's width, from the offset or, past the last
  // band that fits, the last one that did (NLASTTOP) to the image's bottom.
  // Nothing for a control of no width.
  std::optional<QRect> stretchSource();

  bool scrollable() const { return LHORZSCROLL || LVERTSCROLL; }

  int NHORZPOS = 0;
  int NVERTPOS = 0;
  int NHORZMAX = 0;
  int NVERTMAX = 0;
  int NLASTY = 0;
  int NLASTX = 0;
  bool LVERTSCROLL = false;
  bool LHORZSCROLL = false;
  int NLASTTOP = 0;

 private:
  QSize control_, image_;
  bool fit_ = false;
  bool stretch_ = false;
  int edge_ = 2;
  int barExtent_ = 16;
};

}  // namespace pages
