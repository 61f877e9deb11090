#pragma once

// SEFIXEDTEXT: a label that paints itself on a transparent themed
// background: one line by default, cut with an ellipsis at the end, with a
// margin left free at both sides.

#include <QBrush>
#include <QColor>
#include <QWidget>

#include <optional>

class SEFIXEDTEXT : public QWidget {
  Q_OBJECT
 public:
  // Draw-style flags (the values DrawText knows them by).
  enum DrawStyle : unsigned {
    Center = 0x1,
    Right = 0x2,
    VerticalCenter = 0x4,
    SingleLine = 0x20,
    NoClip = 0x100,
    NoPrefix = 0x800,
    EndEllipsis = 0x8000,
  };
  static constexpr unsigned kDefaultDrawStyle = SingleLine | NoClip | EndEllipsis;

  explicit SEFIXEDTEXT(const QString& text = {}, QWidget* parent = nullptr);

  // __SETTEXT: the text painted (repainted at once, the background not erased).
  void __SETTEXT(const QString& text);
  QString text() const { return text_; }
  // MARGIN:ASSIGN: pixels kept free at the left and at the right.
  int setMARGIN(int pixels);
  // SETDRAWSTYLE: sets (true) or clears (false) the given bits, or without a
  // second argument replaces the style; answers the new style.
  unsigned SETDRAWSTYLE(unsigned flags, std::optional<bool> enable = std::nullopt);
  unsigned drawStyle() const { return drawStyle_; }

  // The control's own styles: alignment (centre, right, vertical centre),
  // "&" shown as it is, and a transparent background over the parent's.
  void setAlignment(Qt::Alignment alignment);
  void setNoPrefix(bool on);
  void setTransparent(bool on);
  void setTextColor(const QColor& color) { textColor_ = color; }
  void setBackground(const QBrush& brush) { background_ = brush; }

  // The draw flags a paint uses: the draw style with the control's styles.
  unsigned paintFlags() const;
  // The rectangle the text goes into.
  QRect textRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  unsigned drawStyle_ = kDefaultDrawStyle;
  int margin_ = 0;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  bool noPrefix_ = false;
  bool transparent_ = false;
  std::optional<QColor> textColor_;
  std::optional<QBrush> background_;
};
