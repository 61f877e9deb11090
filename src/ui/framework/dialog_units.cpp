#include "ui/framework/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>

namespace ui {

void useDialogFonts() {
  const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                         QStringLiteral("DejaVu Sans")};
  for (const char* face : {"MS Shell Dlg", "MS Sans Serif", "Microsoft Sans Serif", "Arial", "Small Fonts"})
    QFont::insertSubstitutions(QString::fromLatin1(face), sans);
  QFont::insertSubstitutions(
      QStringLiteral("Times New Roman"),
      {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"), QStringLiteral("DejaVu Serif")});
  QFont::insertSubstitutions(
      QStringLiteral("Courier New"),
      {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"), QStringLiteral("DejaVu Sans Mono")});
  QApplication::setFont(dialogFont());
}

QFont dialogFont() {
  return QFont(QStringLiteral("MS Shell Dlg"), 8);
}

QSize dialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return QSize((letters + 26) / 52, metrics.height());
}

QRect dialogRect(int x, int y, int width, int height) {
  return dialogUnitsToPixels(dialogFont(), QRect(x, y, width, height));
}

QRect dialogUnitsToPixels(const QFont& font, const QRect& units) {
  const QSize base = dialogBaseUnits(font);
  const auto across = [&](int n) { return (n * base.width() + (n >= 0 ? 2 : -2)) / 4; };
  const auto down = [&](int n) { return (n * base.height() + (n >= 0 ? 4 : -4)) / 8; };
  return QRect(across(units.x()), down(units.y()), across(units.width()), down(units.height()));
}

}  // namespace ui
