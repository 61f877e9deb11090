#pragma once

// The flat light-blue look of the program's menus: pop-up items get a side
// bar with a three-line shade, a white text area, a light-blue selection box
// with a blue border, framed check boxes, embossed disabled texts, a bold
// default item and an optional 16x16 image; menu-bar items get a button-face
// background and a pressed look with a shadow while their pop-up is open.

#include <QColor>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace ui {

// The fixed colours of the look.
struct MenuColors {
  static constexpr QColor sideBar() { return QColor(140, 220, 255); }
  // Shade line i (1..3) right of the side bar.
  static QColor sideBarShade(int i) { return QColor(180 - 40 * i, 250 - 30 * i, 255 - 20 * i); }
  static constexpr QColor selectionBorder() { return QColor(49, 106, 197); }
  static constexpr QColor selectionFill() { return QColor(193, 210, 238); }
  static constexpr QColor selectionFillFramed() { return QColor(152, 181, 226); }
};

// Item metrics: derived from the height a plain menu line needs with the
// menu font (the system's menu height), never below the look's minimum.
struct MenuMetrics {
  int itemHeight = 22;
  int imageWidth = 24;
  static MenuMetrics fromMenuHeight(int menuHeight) { return {qMax(menuHeight, 22), qMax(menuHeight, 24)}; }
};

// The proxy style that draws menus and menu bars in this look. Set it on
// each QMenu and QMenuBar that should have it (SEMENUXP does so when it
// prepares a menu); every other element goes to the base style.
class XpMenuStyle : public QProxyStyle {
  Q_OBJECT
 public:
  XpMenuStyle();

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
  void polish(QWidget* widget) override;
  void unpolish(QWidget* widget) override;
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;

  MenuMetrics metrics(const QFont& font) const;

  // Accelerator texts are drawn in proper case: first letter of each word
  // upper, the others lower.
  static QString properCase(const QString& text);

 private:
  void drawPopupItem(const QStyleOptionMenuItem* item, QPainter* painter, const QWidget* widget) const;
  void drawBarItem(const QStyleOptionMenuItem* item, QPainter* painter, const QWidget* widget) const;

  // Tells the menus the style is set on whether the keyboard or the mouse
  // moved their highlight last (a child of the style).
  QObject* inputWatcher_;
};

}  // namespace ui
