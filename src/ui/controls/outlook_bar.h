#pragma once

// OUTLOOKBAR: the vertical navigation bar of the document explorer. A stack
// of headers, one open at a time, whose items (an image with its caption
// under it) fill the room between the headers above and below it, with
// scroll arrows when they do not fit. The layout and the mouse machine are
// ui::OutlookBarLayout; this widget measures, paints and feeds it the mouse.
// Every paint lays the bar out anew and draws it whole into the backing
// store; a change of one element repaints only its area.
//
// Two looks: STDSTYLE (grey bar, white captions, raised frames round hovered
// images) and KIVSTYLE (button-face bar, highlighted rows, underlined hover
// captions, header images, bold open header, flat arrows).
//
// The owner's hooks (ui::OutlookBarOwner) are found on the owner window
// given to the constructor.

#include "ui/controls/outlook_bar_layout.h"

#include <QFrame>

class QPainter;

class OUTLOOKBAR : public QFrame, public ui::OutlookBarLayout, private ui::OutlookBarSurface {
  Q_OBJECT
 public:
  static constexpr quint32 kClientEdge = 0x200;  // WS_EX_CLIENTEDGE

  OUTLOOKBAR(QWidget* owner, int id, QPoint origin, QSize size);

  int controlId() const { return id_; }

  // The extended window styles the bar takes: the client edge, a sunken
  // frame round the client area.
  void SETEXSTYLE(quint32 style, bool on);

  // The narrowest bar shows every header's caption whole.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // ui::OutlookBarSurface
  QSize clientSize() const override;
  QSize captionExtent(const QString& caption, int width) const override;
  QSize arrowSize() const override;
  void repaintAll() override;
  void repaintArea(const WRECT& area) override;

  QPoint clientPoint(const QMouseEvent* event) const;

  // Drawing, in client coordinates.
  void DRAWBACKGROUND(QPainter& painter);
  void DRAWHEADERS(QPainter& painter);
  void drawHeaderBox(QPainter& painter, const OUTLOOKBARHEADER& header);
  void drawHeader(QPainter& painter, const OUTLOOKBARHEADER& header);
  void drawKivHeader(QPainter& painter, const OUTLOOKBARHEADER& header);
  void drawItems(QPainter& painter, const OUTLOOKBARHEADER& header);
  void drawItem(QPainter& painter, const OUTLOOKBARITEM& item, bool hilite);
  void drawFrame(QPainter& painter, const OUTLOOKBARITEM& item, bool hilite);
  void drawKivItem(QPainter& painter, const OUTLOOKBARITEM& item, bool hilite);
  void drawArrows(QPainter& painter, const OUTLOOKBARHEADER& header);
  void drawArrow(QPainter& painter, const OUTLOOKBARARROW& arrow);

  int id_;
};
