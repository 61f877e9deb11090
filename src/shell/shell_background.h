#pragma once

// The painted client area of the main window: a vertical shade in one of
// seven colour families or one plain colour, with the program title written
// over it in large white letters with a black shadow; two bitmap backgrounds
// (tiled, centred) complete the set.

#include <QColor>
#include <QMdiArea>
#include <QPixmap>
#include <QString>

class QPainter;

// Colour of one pixel row of the shade: v runs from 254 at the top to 0 at
// the bottom. A name that is none of the seven shades gives the plain colour.
QColor SHADEROWCOLOUR(const QString& shadeName, int v, const QColor& plainColour);

// The shade over the whole client rectangle, one row at a time.
void GRADIENTFILL(QPainter& painter, const QRect& client, const QString& shadeName,
                  const QColor& plainColour);
// The title centred on one line, black shadow 6 pixels down-right, white on top.
void PEDRAWTEXT(QPainter& painter, const QRect& client, const QString& text);
// The bitmap tiled unscaled from the top-left corner.
void DRAWSHELLBITMAP(QPainter& painter, const QRect& client, const QPixmap& bitmap);
// The bitmap centred, or stretched over the whole area when it is larger in either direction.
void CENTREBITMAP(QPainter& painter, const QRect& client, const QPixmap& bitmap);

// The state of the background painter and the client area that shows it.
// The two "procedures" of the painter keep their own state; installing one
// keeps the other's, as the requests below expect.
class SHELLCLIENTAREA : public QMdiArea {
  Q_OBJECT
 public:
  enum class Procedure { Gradient, PlainColour };
  enum GradientMode { NothingPainted = 0, Gradient = 1, TiledBitmap = 2, GradientWithCentredBitmap = 3 };

  explicit SHELLCLIENTAREA(QWidget* parent = nullptr);

  // Inputs read at paint time: the stored shade name, the stored palette
  // colour and the program title.
  void setBackgroundInputs(const QString& shadeName, const QColor& storedColour, const QString& appTitle);

  void installProcedure(Procedure procedure) { procedure_ = procedure; }
  Procedure procedure() const { return procedure_; }
  int gradientMode() const { return gradientMode_; }

  // The painter's four requests; each acts on the installed procedure only.
  void requestTextOrGradient(const QString& text);  // 1: gradient mode 1 / plain text
  void requestBitmapOrBrush(const QPixmap& bitmap, const QColor& brushColour);  // 2
  void requestBitmapText(const QString& text);                                  // 3: gradient only
  void requestCentredBitmap(const QPixmap& bitmap);                             // 4: gradient only

  // Paints the background as the viewport shows it (also used by tests).
  void paintBackground(QPainter& painter, const QRect& client) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Procedure procedure_ = Procedure::Gradient;
  int gradientMode_ = NothingPainted;
  QPixmap bitmap_;
  QString gradientText_;
  QString plainText_;
  QColor brushColour_;
  bool hasBrush_ = false;
  QString shadeName_;
  QColor storedColour_{0, 0, 0};
  QString appTitle_;
};
