/*
 * Measures label and button texts against the room their controls give them and enlarges whatever
 * falls short. fitTexts sends each label or button to the matching fit overload, which works out
 * the needed size and passes the shortfall to grow, where the control's geometry is changed. The
 * window is measured last, because it reads the geometries those calls leave behind. comboWidthFor
 * stands apart: it only answers a width and changes nothing.
 */
#include "ui/framework/text_fit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>

namespace ui {

namespace {

// Leading counts only between lines: with a height of 16 and a line spacing of 19, three lines
// need 16 + 2 * 19 = 54.
int linesHeight(const QFontMetrics& metrics, int lines) {
  return metrics.height() + (lines - 1) * metrics.lineSpacing();
}

QSize plainSize(const QFontMetrics& metrics, const QString& text) {
  // Empty parts are kept, so there is at least one entry and a blank line still counts towards the
  // height.
  const QStringList lines = text.split(QLatin1Char('\n'));
  int width = 0;
  for (const QString& line : lines) width = qMax(width, metrics.horizontalAdvance(line));
  return QSize(width, linesHeight(metrics, int(lines.size())));
}

// Grows a control by `more`: across away from its text's alignment (both
// ways when centred), down both ways; never past its parent's top or left.
void grow(QWidget* control, QSize more, Qt::Alignment alignment) {
  // A zero or negative component of `more` means the text already fits that way, and that
  // dimension is left alone. An odd amount is split without loss: 5 more pixels on a centred text
  // move the left edge by 2 and the right edge by 3.
  QRect box = control->geometry();
  if (more.width() > 0) {
    if (alignment & Qt::AlignRight)
      box.setLeft(box.left() - more.width());
    else if (alignment & Qt::AlignHCenter)
      box.adjust(-more.width() / 2, 0, more.width() - more.width() / 2, 0);
    else
      box.setRight(box.right() + more.width());
  }
  if (more.height() > 0) box.adjust(0, -more.height() / 2, 0, more.height() - more.height() / 2);
  // The box is moved, not cut, so it keeps the size just gained and its far edge shifts instead.
  if (box.left() < 0) box.moveLeft(0);
  if (box.top() < 0) box.moveTop(0);
  control->setGeometry(box);
}

void fit(QLabel* label) {
  if (label->text().trimmed().isEmpty() || !label->pixmap().isNull()) return;
  const int margin = label->margin();
  // contentsRect() leaves out the frame but not the label's own margin, which is taken off here.
  const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
  const QFontMetrics metrics(label->font());
  QSize needed;
  if (label->textFormat() == Qt::RichText ||
      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
    // Font metrics would count the tags as text, so rich text is laid out in a document. Its
    // default margin would add space the label does not use, hence 0.
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setHtml(label->text());
    if (label->wordWrap()) document.setTextWidth(room.width());
    needed = document.size().toSize();
  } else if (label->wordWrap()) {
    // The height of 1 << 20 is practically unlimited, so the wrapped text reports its full height.
    // A single word wider than the room could still report more width; the cap below makes a
    // wrapping plain label grow in height only.
    needed = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, label->text()).size();
    needed.setWidth(qMin(needed.width(), room.width()));
  } else {
    needed = plainSize(metrics, label->text());
  }
  grow(label, needed - room.size(), label->alignment());
}

// The text broken at spaces into lines no wider than `width`.
QString wrapped(const QFontMetrics& metrics, const QString& text, int width) {
  QStringList lines;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // With a width of 50, a space of 4 and words of 30, 25 and 20: 30 + 4 + 25 = 59 starts a new
    // line, then 25 + 4 + 20 = 49 joins it. A word too wide by itself gets its own line, so the
    // caller must measure the result again.
    if (!lines.isEmpty() && metrics.horizontalAdvance(lines.last() + QLatin1Char(' ') + word) <= width)
      lines.last() += QLatin1Char(' ') + word;
    else
      lines << word;
  }
  return lines.join(QLatin1Char('\n'));
}

void fit(QAbstractButton* button) {
  if (button->text().trimmed().isEmpty()) return;
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  // Each kind of button has its own contents rectangle in the style; kinds other than these three
  // are left unchanged.
  QStyle::SubElement contents = QStyle::SE_PushButtonContents;
  if (qobject_cast<QCheckBox*>(button))
    contents = QStyle::SE_CheckBoxContents;
  else if (qobject_cast<QRadioButton*>(button))
    contents = QStyle::SE_RadioButtonContents;
  else if (!qobject_cast<QPushButton*>(button))
    return;
  QRect room = button->style()->subElementRect(contents, &option, button);
  if (contents == QStyle::SE_PushButtonContents && !button->icon().isNull())
    room.setWidth(room.width() - button->iconSize().width() - 4);
  const QFontMetrics metrics(button->font());
  QString text = button->text();
  QSize needed = plainSize(metrics, text);
  // Existing line breaks become spaces first, so the wrapping starts from plain words. The wrapped
  // text is taken only if it fits in both directions; otherwise the button keeps its text and
  // grows by what the original text needs.
  if (contents == QStyle::SE_PushButtonContents && needed.width() > room.width()) {
    const QString lines =
        wrapped(metrics, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')), room.width());
    const QSize wrappedSize = plainSize(metrics, lines);
    if (wrappedSize.width() <= room.width() && wrappedSize.height() <= room.height()) {
      button->setText(lines);
      return;
    }
  }
  grow(button, needed - room.size(),
       contents == QStyle::SE_PushButtonContents ? Qt::AlignHCenter : Qt::AlignLeft);
}

}  // namespace

int comboWidthFor(const QComboBox* combo, const QStringList& texts) {
  const QFontMetrics metrics(combo->font());
  int widest = 0;
  // An empty list leaves the text width at 0, and the style then sizes an empty content.
  for (const QString& text : texts) widest = qMax(widest, metrics.horizontalAdvance(text));
  QStyleOptionComboBox option;
  option.initFrom(combo);
  // initFrom copies only general widget state, so what is particular to a combo box is set by
  // hand.
  option.editable = combo->isEditable();
  option.frame = combo->hasFrame();
  return combo->style()
      ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, metrics.height()), combo)
      .width();
}

void fitTexts(QWidget* window) {
  const auto controls = window->findChildren<QWidget*>();
  for (QWidget* control : controls) {
    if (control->isWindow()) continue;
    if (auto* label = qobject_cast<QLabel*>(control))
      fit(label);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
      fit(button);
  }
  // The window reaches as far as its controls.
  QSize size = window->size();
  // Only direct children are looked at, since their geometry is in the window's own coordinates.
  // right() is the last pixel inside, hence the + 1: a control at x 10 and 100 wide has right()
  // 109 and needs a width of 110.
  for (QObject* child : window->children())
    if (auto* control = qobject_cast<QWidget*>(child);
        control && !control->isWindow() && !control->isHidden())
      size = size.expandedTo(QSize(control->geometry().right() + 1, control->geometry().bottom() + 1));
  if (size == window->size()) return;
  // Equal limits mean a fixed-size window, where resize() would be held to the old size;
  // setFixedSize moves both limits along.
  if (window->minimumSize() == window->maximumSize())
    window->setFixedSize(size);
  else
    window->resize(size);
}

}  // namespace ui
