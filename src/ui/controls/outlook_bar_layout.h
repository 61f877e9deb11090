#pragma once

// The navigation bar without its widget: headers and their items, the
// layout of the open header's items and scroll arrows, hit tests, and the
// press, drag, release and hover machine that yields the owner's events.
// Everything is in client pixels of the bar (origin top-left, y downwards).
// What only a widget knows (client size, caption measuring, arrow size) and
// what it must do (repaint) come through ui::OutlookBarSurface, so the whole
// machine runs and is tested headless. OUTLOOKBAR (outlook_bar.h) is the
// widget that shows it.
//
// Names are symbols: kept in upper case, so lookups ignore letter case.
// Nothing is ever removed from a bar or a header.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class OUTLOOKBARHEADER;
class OUTLOOKBARITEM;

namespace ui {
class OutlookBarLayout;
}

// An integer rectangle whose edges all belong to it (POINTINSIDE).
class WRECT {
 public:
  qint32 LEFT = 0;
  qint32 TOP = 0;
  qint32 RIGHT = 0;
  qint32 BOTTOM = 0;

  WRECT() = default;
  WRECT(int left, int top, int right, int bottom) : LEFT(left), TOP(top), RIGHT(right), BOTTOM(bottom) {}

  bool SETRECT(int left, int top, int right, int bottom);
  int WIDTH() const { return RIGHT - LEFT; }
  int HEIGHT() const { return BOTTOM - TOP; }
  bool SETEMPTY() { return SETRECT(0, 0, 0, 0); }
  QPoint ORIGIN() const { return {LEFT, TOP}; }
  // LEFT and TOP move to the point; RIGHT and BOTTOM stay.
  void setORIGIN(QPoint point);
  bool POINTINSIDE(QPoint point) const;
  WRECT CLONE() const { return *this; }
  // The rectangle as drawing takes it: right and bottom edges outside.
  QRect drawingRect() const { return QRect(LEFT, TOP, RIGHT - LEFT, BOTTOM - TOP); }

  bool operator==(const WRECT&) const = default;
};

namespace ui {

// An image list: icons of one size, image n being entry n - 1.
struct ImageList {
  QSize iconSize;
  QList<QIcon> icons;

  QIcon image(int number) const {
    return number >= 1 && number <= icons.size() ? icons[number - 1] : QIcon();
  }
};

// What the layout asks of the widget that shows it.
class OutlookBarSurface {
 public:
  virtual ~OutlookBarSurface() = default;
  virtual QSize clientSize() const = 0;
  // Width and height of a caption broken at words to the given width and
  // centred (the widest line gives the width).
  virtual QSize captionExtent(const QString& caption, int width) const = 0;
  // Width and height of a vertical scroll-bar arrow.
  virtual QSize arrowSize() const = 0;
  // Repaint the whole bar, or one area of it.
  virtual void repaintAll() = 0;
  virtual void repaintArea(const WRECT& area) = 0;
};

// The owner's hooks; each does nothing unless the owner overrides it.
class OutlookBarOwner {
 public:
  virtual ~OutlookBarOwner() = default;
  // The user opened another header.
  virtual void OLBHEADERCHANGED(OUTLOOKBARHEADER* header) {}
  // The user clicked an item (pressed and released on it).
  virtual void OLBITEMCLICKED(OUTLOOKBARITEM* item) {}
  // Right after OLBITEMCLICKED, when the item is not the one clicked last.
  virtual void OLBITEMCHANGED(OUTLOOKBARITEM* item) {}
};

}  // namespace ui

// Anything of the bar that has a name, an area and an enabled state.
class OUTLOOKBARELEMENT {
 public:
  explicit OUTLOOKBARELEMENT(const QString& name);
  virtual ~OUTLOOKBARELEMENT() = default;

  QString NAMESYM() const { return name_; }
  void setNAMESYM(const QString& name);
  const WRECT& AREA() const { return area_; }
  void setAREA(const WRECT& area) { area_ = area; }
  virtual bool HITTEST(QPoint point) const { return area_.POINTINSIDE(point); }
  bool ISENABLED() const { return enabled_; }
  void ENABLE();
  void DISABLE();
  bool isPressed() const { return pressed_; }
  // Changes the pressed state and redraws the element when it changes.
  void PRESS(bool pressed);
  // Repaints the bar the element is in.
  virtual void UPDATE() {}
  virtual ui::OutlookBarLayout* CONTROL() const { return nullptr; }

 protected:
  // The area a change of the pressed state redraws.
  virtual WRECT redrawArea() const { return area_; }

 private:
  QString name_;
  WRECT area_;
  bool pressed_ = false;
  bool enabled_ = true;
};

// An element with a caption and a free value the bar never reads.
class OUTLOOKBARBASE : public OUTLOOKBARELEMENT {
 public:
  OUTLOOKBARBASE(const QString& name, const QString& caption = {}, const QVariant& value = {});

  QString CAPTION() const { return caption_; }
  void setCAPTION(const QString& caption) { caption_ = caption; }
  QVariant VALUE() const { return value_; }
  void setVALUE(const QVariant& value) { value_ = value; }

 private:
  QString caption_;
  QVariant value_;
};

// One scroll arrow of a header, named _UP or _DOWN.
class OUTLOOKBARARROW : public OUTLOOKBARELEMENT {
 public:
  OUTLOOKBARARROW(const QString& name, OUTLOOKBARHEADER* header);
  void UPDATE() override;
  ui::OutlookBarLayout* CONTROL() const override;
  bool isUp() const { return NAMESYM() == QLatin1String("_UP"); }

 private:
  OUTLOOKBARHEADER* header_;
};

// One entry of a header: an image with its caption under it.
class OUTLOOKBARITEM : public OUTLOOKBARBASE {
 public:
  OUTLOOKBARITEM(const QString& name, const QString& caption = {}, int imageIndex = 0,
                 const QVariant& value = {});

  int IMAGEINDEX() const { return imageIndex_; }
  const WRECT& LABELAREA() const { return labelArea_; }
  void setLABELAREA(const WRECT& area) { labelArea_ = area; }
  // Height of the image area, plus the label's spacing and height when the
  // item has a caption.
  int TOTALHEIGHT() const;
  // In the bar's items area, on the image (down to the label) or the label.
  bool HITTEST(QPoint point) const override;
  void UPDATE() override;
  OUTLOOKBARHEADER* HEADER() const { return header_; }
  ui::OutlookBarLayout* CONTROL() const override;

  void setParentHeader(OUTLOOKBARHEADER* header) { header_ = header; }
  // The item's row across the items area, with its frame and label.
  WRECT rowArea() const;

 protected:
  WRECT redrawArea() const override { return rowArea(); }

 private:
  int imageIndex_;
  WRECT labelArea_;
  OUTLOOKBARHEADER* header_ = nullptr;
};

// One group of the bar: its items, its scroll position and its two arrows.
class OUTLOOKBARHEADER : public OUTLOOKBARBASE {
 public:
  OUTLOOKBARHEADER(const QString& name, const QString& caption = {}, const QVariant& value = {},
                   int imageIndex = 0);
  ~OUTLOOKBARHEADER() override;

  int ITEMCOUNT() const { return int(items_.size()); }
  // Number of the first item shown: -1 until an item is added, then 1.
  int FIRSTVISIBLEITEM() const { return firstVisible_; }
  void setFIRSTVISIBLEITEM(int number) { firstVisible_ = number; }
  // Number of the last item laid out (it may be cut off).
  int LASTVISIBLEITEM() const { return lastVisible_; }
  void setLASTVISIBLEITEM(int number) { lastVisible_ = number; }
  bool ISUPARROW() const { return upShown_; }
  void setISUPARROW(bool shown) { upShown_ = shown; }
  bool ISDOWNARROW() const { return downShown_; }
  void setISDOWNARROW(bool shown) { downShown_ = shown; }
  OUTLOOKBARARROW* UPARROW() const { return up_.get(); }
  OUTLOOKBARARROW* DOWNARROW() const { return down_.get(); }
  QColor TEXTCOLOR() const { return textColor_; }
  void setTEXTCOLOR(const QColor& colour) { textColor_ = colour; }
  QColor HILITECOLOR() const { return hiliteColor_; }
  void setHILITECOLOR(const QColor& colour) { hiliteColor_ = colour; }
  int IMAGEINDEX() const { return imageIndex_; }

  // Appends the item and answers it; the first item makes FIRSTVISIBLEITEM 1.
  OUTLOOKBARITEM* ADDITEM(std::unique_ptr<OUTLOOKBARITEM> item);
  // Item nItem (from 1), or none.
  OUTLOOKBARITEM* GETITEM(int number) const;
  OUTLOOKBARITEM* GETITEMFROMSYMBOL(const QString& name) const;
  bool SCROLLUP();
  bool SCROLLDOWN();
  void SETUPARROWPOS(const WRECT& area) { up_->setAREA(area); }
  void SETDOWNARROWPOS(const WRECT& area) { down_->setAREA(area); }
  void UPDATE() override;
  ui::OutlookBarLayout* CONTROL() const override { return bar_; }
  void setOutlookBar(ui::OutlookBarLayout* bar) { bar_ = bar; }

 private:
  std::vector<std::unique_ptr<OUTLOOKBARITEM>> items_;
  int firstVisible_ = -1;
  int lastVisible_ = -1;
  bool upShown_ = false;
  bool downShown_ = false;
  std::unique_ptr<OUTLOOKBARARROW> up_;
  std::unique_ptr<OUTLOOKBARARROW> down_;
  QColor textColor_;
  QColor hiliteColor_;
  int imageIndex_;
  ui::OutlookBarLayout* bar_ = nullptr;
};

namespace ui {

// The navigation bar's state, layout and mouse machine.
class OutlookBarLayout {
 public:
  static constexpr int kLabelSpacing = 3;

  explicit OutlookBarLayout(OutlookBarSurface* surface, const QPalette& palette = QPalette());
  virtual ~OutlookBarLayout();
  OutlookBarLayout(const OutlookBarLayout&) = delete;
  OutlookBarLayout& operator=(const OutlookBarLayout&) = delete;

  // The hooks the bar's events go to (none: nothing is sent).
  void setOutlookBarOwner(OutlookBarOwner* owner) { owner_ = owner; }

  // Properties.
  const std::optional<ImageList>& IMAGELIST() const { return imageList_; }
  void setIMAGELIST(std::optional<ImageList> images);
  const std::optional<ImageList>& SMALLIMAGELIST() const { return smallImageList_; }
  void setSMALLIMAGELIST(std::optional<ImageList> images);
  int IMAGEWIDTH() const { return imageList_ ? imageList_->iconSize.width() : 0; }
  int IMAGEHEIGHT() const { return imageList_ ? imageList_->iconSize.height() : 0; }
  int SMALLIMAGEWIDTH() const { return smallImageList_ ? smallImageList_->iconSize.width() : 0; }
  int SMALLIMAGEHEIGHT() const { return smallImageList_ ? smallImageList_->iconSize.height() : 0; }
  int HORIZONTALITEMSPACE() const { return IMAGEWIDTH(); }
  int VERTICALITEMSPACE() const { return IMAGEHEIGHT() + itemSpacing_; }
  QColor BACKGROUNDCOLOR() const { return background_; }
  void setBACKGROUNDCOLOR(const QColor& colour);
  QColor HILITEBACKGROUNDCOLOR() const { return hiliteBackground_; }
  void setHILITEBACKGROUNDCOLOR(const QColor& colour) { hiliteBackground_ = colour; }
  int HEADERHEIGHT() const { return headerHeight_; }
  // A negative height is ignored; 0 hides the headers.
  void setHEADERHEIGHT(int height);
  int ITEMTOPSPACE() const { return itemTopSpace_; }
  void setITEMTOPSPACE(int space);
  int LABELSPACING() const { return kLabelSpacing; }
  int ITEMSPACING() const { return itemSpacing_; }
  void setITEMSPACING(int spacing);
  // "STDSTYLE" or "KIVSTYLE"; anything else is ignored. Each resets the
  // background colour to the style's own.
  QString STYLE() const { return style_; }
  void setSTYLE(const QString& style);
  bool isKivStyle() const { return style_ == QLatin1String("KIVSTYLE"); }
  QString ACTIVEHEADER() const { return activeHeader_; }
  // A new name is laid out at once; the next paint shows it.
  void setACTIVEHEADER(const QString& name);

  // Headers and items.
  bool ADDHEADER(std::unique_ptr<OUTLOOKBARHEADER> header);
  bool INSERTHEADER(std::unique_ptr<OUTLOOKBARHEADER> header, const QString& before);
  OUTLOOKBARHEADER* GETHEADERFROMSYMBOL(const QString& name) const;
  OUTLOOKBARHEADER* GETACTIVEHEADER() const { return GETHEADERFROMSYMBOL(activeHeader_); }
  OUTLOOKBARITEM* GETITEMFROMSYMBOL(const QString& name) const;
  OUTLOOKBARHEADER* GETHEADERFROMPOINT(QPoint point) const;
  OUTLOOKBARITEM* GETITEMFROMPOINT(QPoint point) const;
  void SETITEMCAPTION(const QString& name, const QString& caption);
  int headerCount() const { return int(headers_.size()); }
  OUTLOOKBARHEADER* header(int index) const { return headers_[index].get(); }

  // Layout.
  void RECALC();
  void RECALCITEMS();
  void RECALCARROWS();
  const WRECT& GETINSIDERECT() const { return insideRect_; }
  bool SCROLLUP();
  bool SCROLLDOWN();
  void UPDATE();

  // The mouse, in client coordinates.
  void MOUSEBUTTONDOWN(QPoint point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void MOUSEDRAG(QPoint point);
  void MOUSEBUTTONUP(QPoint point, Qt::MouseButton button);
  void MOUSEMOVE(QPoint point);

  QString PRESSEDHEADER() const { return pressedHeader_; }
  QString PRESSEDITEM() const { return pressedItem_; }
  QString PRESSEDARROW() const { return pressedArrow_; }
  QString HOVERITEM() const { return hoverItem_; }
  QString CLICKEDITEM() const { return clickedItem_; }

  OutlookBarSurface* surface() const { return surface_; }

 private:
  // Items FIRSTVISIBLEITEM to LASTVISIBLEITEM that exist.
  QList<OUTLOOKBARITEM*> visibleItems(const OUTLOOKBARHEADER* header) const;
  OUTLOOKBARARROW* activeArrow(const QString& name) const;
  void hilite(const QString& itemName);

  OutlookBarSurface* surface_;
  OutlookBarOwner* owner_ = nullptr;
  std::vector<std::unique_ptr<OUTLOOKBARHEADER>> headers_;
  std::optional<ImageList> imageList_;
  std::optional<ImageList> smallImageList_;
  QColor buttonFace_;
  QColor background_;
  QColor hiliteBackground_;
  int headerHeight_ = 22;
  int itemTopSpace_ = 5;
  int itemSpacing_ = 6;
  QString style_;
  QString activeHeader_;
  QString pressedHeader_;
  QString pressedItem_;
  QString pressedArrow_;
  QString hoverItem_;
  QString clickedItem_;
  WRECT insideRect_;
};

}  // namespace ui
