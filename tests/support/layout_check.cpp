/*
 * Measures the texts a window's controls show against the room each control really gives them, and
 * lists those cut short or overlapped by a sibling. Checker walks the window's descendants once;
 * each check() overload works out a text's needed size and its room from fonts and style metrics
 * and hands both to compare(). Labels, buttons and combo boxes also record where their text is
 * drawn, and checkOverlaps() reads those records once every control has been seen. cutTexts()
 * returns the faults as lines, textsFit() saves a picture and turns them into a test result, and
 * shownTextsFit() first brings the window to the screen. The window must already be laid out when
 * cutTexts() or textsFit() is called, since live geometry is measured.
 */
#include "support/layout_check.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <cmath>

namespace layoutcheck {

namespace {

// Shown text: mnemonics' ampersands out, a doubled one kept.
QString shown(QString text) {
  // A doubled ampersand is parked as character U+0001 while single ones are removed, then put back
  // as one: "&Save && close" becomes "Save & close". Removing first would lose both halves of the
  // pair.
  text.replace(QLatin1String("&&"), QChar(0x1));
  text.remove(QLatin1Char('&'));
  text.replace(QChar(0x1), QLatin1Char('&'));
  return text;
}

// The room a text takes: its widest line and its lines' height.
QSize textSize(const QFontMetrics& metrics, const QString& text) {
  const QStringList lines = text.split(QLatin1Char('\n'));
  int width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  // The first line counts its full height and each further one the line spacing, so three lines
  // take height + 2 * lineSpacing. An empty text still counts as one line, because split() returns
  // one empty part.
  return QSize(width, metrics.height() + (lines.size() - 1) * metrics.lineSpacing());
}

QString nameOf(const QWidget* control) {
  return control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                         : control->objectName();
}

// One text as painted, kept for the overlap pass. Parent coordinates let it be compared directly
// with the geometry of the control's siblings.
struct Text {
  QWidget* control;
  QString text;
  QRect drawn;  // where the text lies, in the control's parent's coordinates
};

// Does one pass over one window. Both lists only grow, so a second run() on the same object would
// report the first run's faults again; cutTexts() makes a new one each time.
class Checker {
 public:
  Checker(QWidget* window, const QString& windowName) : window_(window), windowName_(windowName) {}

  QStringList run() {
    // The list is taken before any check runs, so widgets that a combo box creates for its
    // drop-down during the loop are not visited.
    const auto controls = window_->findChildren<QWidget*>();
    for (QWidget* control : controls) {
      // isVisibleTo() asks whether the control would show if the window did, so a window not yet
      // on the screen can be checked too. Controls on a hidden page are passed over, as are those
      // without any area.
      if (!control->isVisibleTo(window_) || control->width() <= 0 || control->height() <= 0) continue;
      if (auto* label = qobject_cast<QLabel*>(control))
        check(label);
      else if (auto* button = qobject_cast<QAbstractButton*>(control))
        check(button);
      else if (auto* box = qobject_cast<QGroupBox*>(control))
        check(box);
      else if (auto* bar = qobject_cast<QTabBar*>(control))
        check(bar);
      else if (auto* header = qobject_cast<QHeaderView*>(control))
        check(header);
      else if (auto* combo = qobject_cast<QComboBox*>(control))
        check(combo);
    }
    // Has to follow the loop: a text can be overlapped by a sibling visited later, whose own drawn
    // text must be recorded by then.
    checkOverlaps();
    return faults_;
  }

 private:
  void fault(const QWidget* control, const QString& text, const QString& why) {
    // The four strings go into one arg() call, which fills all places in a single pass, so a
    // control's text that itself holds "%1" is printed as it is.
    faults_ << QStringLiteral("%1: %2 '%3' %4").arg(windowName_, nameOf(control), text, why);
  }
  // The control's part that its parents leave in sight, in its own
  // coordinates: a group box or a page narrower than a control cuts its text
  // however wide the control itself is. Scrolled content is not cut.
  QRect inSight(const QWidget* control) const {
    QRect sight = control->rect();
    for (const QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
      // The walk ends at a scroll area's viewport before clipping to it, and nothing above the
      // viewport clips either. A control below the fold of a scrolled page therefore keeps its
      // full rectangle.
      if (auto* scrolled = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
          scrolled && scrolled->viewport() == up)
        break;
      // Each parent's rectangle is moved into the control's coordinates and intersected. A control
      // 100 wide at x = 150 in a box 200 wide keeps 50 pixels in sight.
      sight &= QRect(control->mapFrom(up, QPoint(0, 0)), up->size());
      if (up == window_) break;
    }
    return sight;
  }
  // For rooms given as a rectangle in the control's own coordinates; labels, buttons and group
  // boxes come through here and lose what their parents hide. Tab bars, headers and combo boxes
  // call the size overload directly, without that clipping.
  void compare(const QWidget* control, const QString& text, QSize needed, const QRect& room) {
    compare(control, text, needed, room.intersected(inSight(control)).size());
  }
  void compare(const QWidget* control, const QString& text, QSize needed, QSize room) {
    // At a fractional scale, sizes round to whole logical pixels on both
    // sides: one pixel is rounding, not a cut.
    const qreal scale = control->devicePixelRatioF();
    // At scale 1.25 a text needing 81 pixels passes in a room of 80; at scale 1 or 2 it is a
    // fault.
    if (scale != std::floor(scale)) room += QSize(1, 1);
    if (needed.width() > room.width() || needed.height() > room.height())
      fault(control, text,
            QStringLiteral("needs %1x%2, has %3x%4")
                .arg(needed.width())
                .arg(needed.height())
                .arg(room.width())
                .arg(room.height()));
  }

  void check(QLabel* label) {
    if (label->text().trimmed().isEmpty()) return;
    // contentsRect() leaves out the frame but not the label's margin, so that is taken off on
    // every side here.
    QRect room =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    // A negative indent means that the label chooses one itself; it counts as none here. Moving
    // the left edge keeps the right one, so an indent of 10 makes the room 10 narrower.
    const int indent = std::max(0, label->indent());
    if (label->alignment() & Qt::AlignLeft) room.setLeft(room.left() + indent);
    const QFontMetrics metrics(label->font());
    QString text = label->text();
    QSize needed;
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
      QTextDocument document;
      document.setDefaultFont(label->font());
      document.setDocumentMargin(0);
      document.setHtml(text);
      // Without word wrap the document keeps its natural width, so a line that is too long shows
      // up as missing width. With it, the text is broken at the room's width and mostly grows in
      // height.
      if (label->wordWrap()) document.setTextWidth(room.width());
      needed = document.size().toSize();
      // From here on the text is the words without their tags, for the fault line and the record.
      text = document.toPlainText();
    } else {
      // A label showing a picture has no text to measure, so it leaves no record either.
      if (label->hasScaledContents() || !label->pixmap().isNull()) return;
      // QLabel treats an ampersand as a mnemonic only when it has a buddy; otherwise the sign is
      // painted and takes up width.
      text = label->buddy() ? shown(text) : text;
      // Wrapped lines are laid out in fractions of a pixel, as the label does.
      needed = label->wordWrap()
                   ? QFontMetricsF(label->font())
                         .boundingRect(QRectF(0, 0, room.width(), 100000), Qt::TextWordWrap, text)
                         .size()
                         .toSize()
                   : textSize(metrics, text);
      // A wrapped plain text is judged by its height: the very tall rectangle above lets it take
      // as many lines as it needs, and its width is capped at the room's.
      if (label->wordWrap()) needed.setWidth(std::min(needed.width(), room.width()));
    }
    compare(label, text, needed, room);
    // The label's alignment places the text within the room, so a short text in a wide label
    // records only the part it really occupies, and a sibling over the empty rest is no fault.
    const QRect drawn = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                            needed.boundedTo(room.size()), room);
    texts_.push_back({label, text, drawn.translated(label->pos())});
  }

  void check(QAbstractButton* button) {
    const QString text = shown(button->text());
    if (text.trimmed().isEmpty()) return;
    // Such a button keeps a text but paints only its icon.
    if (auto* tool = qobject_cast<QToolButton*>(button);
        tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
      return;
    const QFontMetrics metrics(button->font());
    const QSize needed = textSize(metrics, text);
    QStyle* style = button->style();
    // The option is filled by hand because the widgets' initStyleOption() is protected. The style
    // works out the contents rectangle from these fields.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QRect room;
    if (qobject_cast<QCheckBox*>(button)) {
      room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    } else if (qobject_cast<QRadioButton*>(button)) {
      room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    } else if (auto* push = qobject_cast<QPushButton*>(button)) {
      // The icon is left out of the option and its width, with a gap of 4, is taken off below:
      // contents 100 wide with an icon of 16 leave 80 for the text.
      option.icon = QIcon();
      option.features = push->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
      room = style->subElementRect(QStyle::SE_PushButtonContents, &option, push);
      if (!push->icon().isNull()) room.setWidth(room.width() - push->iconSize().width() - 4);
    } else {
      const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) / 2;
      room = button->rect().adjusted(margin, margin, -margin, -margin);
      if (!button->icon().isNull()) return;  // icon and text share the box their own way
    }
    compare(button, text, needed, room);
    // A push button claims its whole face, not just its words. For the others the text starts at
    // the room's left edge and is centred in height: 14 high in a room of 20 moves down by 3.
    const QRect drawn =
        qobject_cast<QPushButton*>(button)
            ? button->rect()
            : QRect(room.topLeft(), needed.boundedTo(room.size()))
                  .translated(0, (room.height() - std::min(needed.height(), room.height())) / 2);
    texts_.push_back({button, text, drawn.translated(button->pos())});
  }

  // Checks the title only. It is not recorded, so the overlap pass never reports a title as
  // covered.
  void check(QGroupBox* box) {
    const QString text = shown(box->title());
    if (text.trimmed().isEmpty()) return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The check box takes room beside the title, so the style must know of it to place the label
    // rectangle.
    if (box->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
    option.textAlignment = box->alignment();
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const QSize needed = textSize(QFontMetrics(box->font()), text);
    compare(box, text, needed, label.intersected(box->rect()));
  }

  void check(QTabBar* bar) {
    const QFontMetrics metrics(bar->font());
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
      if (!bar->isTabVisible(i)) continue;
      const QString text = shown(bar->tabText(i));
      if (text.trimmed().isEmpty()) continue;
      // Clipping to the bar makes a tab that runs past the bar's edge count only its part in
      // sight.
      QRect room = bar->tabRect(i).intersected(bar->rect());
      QSize needed = textSize(metrics, text);
      // The style's horizontal space belongs to the tab's width, so it is added to the need: a
      // text of 60, a space of 24 and an icon of 16 with its gap of 4 need 104.
      needed.rwidth() += space;
      if (!bar->tabIcon(i).isNull()) needed.rwidth() += bar->iconSize().width() + 4;
      compare(bar, QStringLiteral("%1 (tab %2)").arg(text).arg(i + 1), needed, room.size());
    }
  }

  void check(QHeaderView* header) {
    QAbstractItemModel* model = header->model();
    if (!model) return;
    QFont font = header->font();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int count = header->orientation() == Qt::Horizontal ? model->columnCount(header->rootIndex())
                                                              : model->rowCount(header->rootIndex());
    for (int section = 0; section < count; ++section) {
      if (header->isSectionHidden(section) || header->sectionSize(section) <= 0) continue;
      const QString text = model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
      if (text.trimmed().isEmpty()) continue;
      // The model may give a section a font of its own, for instance a bold one, which makes its
      // text wider than the header's font would.
      const QVariant sectionFont = model->headerData(section, header->orientation(), Qt::FontRole);
      const QFontMetrics metrics(sectionFont.isValid() ? sectionFont.value<QFont>() : font);
      QSize needed = textSize(metrics, text) + QSize(2 * margin, 0);
      // The sort arrow stands in the same section as the text, so the sorted section needs the
      // mark's size and one more margin.
      if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
        needed.rwidth() += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
      const QSize room = header->orientation() == Qt::Horizontal
                             ? QSize(header->sectionSize(section), header->height())
                             : QSize(header->width(), header->sectionSize(section));
      // With a section at 900, an offset of 200 and a viewport 640 wide, it starts at 700 and is
      // skipped. One that is partly in sight is still held to its full section size.
      if (header->orientation() == Qt::Horizontal &&
          header->sectionPosition(section) - header->offset() >= header->viewport()->width())
        continue;  // scrolled out of sight: the grid's own scroll bar shows it
      compare(header, QStringLiteral("%1 (section %2)").arg(text).arg(section + 1), needed, room);
    }
  }

  // A combo box shows its current text in its field and every item in its
  // drop-down list: the field must hold the text, the list its widest item.
  void check(QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    option.iconSize = combo->iconSize();
    QRect room =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // An editable combo box paints its text through its line edit, so the room comes from there,
    // less 2 pixels on each side. The rectangle is in the line edit's coordinates, which does no
    // harm as only its size is used.
    if (combo->isEditable() && combo->lineEdit()) {
      const QMargins margins = combo->lineEdit()->textMargins();
      room = combo->lineEdit()->contentsRect().marginsRemoved(margins).adjusted(2, 0, -2, 0);
    } else {
      room.adjust(1, 0, -1, 0);  // the label's own inset
      if (!option.currentIcon.isNull()) room.setLeft(room.left() + option.iconSize.width() + 4);
    }
    const QString text = combo->currentText();
    if (!text.trimmed().isEmpty()) {
      compare(combo, text, textSize(QFontMetrics(combo->font()), text), room.size());
      // The whole box is recorded, so a sibling lying over its arrow or frame counts as covering
      // it too.
      texts_.push_back({combo, text, combo->geometry()});
    }
    if (combo->count() == 0) return;
    // The list as it opens: an item needs the width a combo box showing it
    // would take (its text, the style's frame and arrow room).
    combo->showPopup();
    // Read while the list is open, because opening is what gives the drop-down window its size.
    const int width = combo->view()->window()->width();  // the list with its frame
    const QFontMetrics metrics(combo->view()->font());
    for (int row = 0; row < combo->count(); ++row) {
      const QString text = combo->itemText(row);
      if (text.trimmed().isEmpty()) continue;
      const QSize content(metrics.horizontalAdvance(text), metrics.height());
      const int needed =
          combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, combo).width();
      if (needed > width)
        fault(combo, text, QStringLiteral("needs %1 in the drop-down list, has %2").arg(needed).arg(width));
    }
    combo->hidePopup();
  }

  // A control whose box lies over a sibling's drawn text covers it.
  static bool coversText(const QWidget* control) {
    // Group boxes never count as covering, so siblings placed inside a box's frame raise no fault.
    if (qobject_cast<const QGroupBox*>(control)) return false;
    if (auto* label = qobject_cast<const QLabel*>(control)) return !label->text().trimmed().isEmpty();
    return qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QLineEdit*>(control) ||
           qobject_cast<const QComboBox*>(control) || qobject_cast<const QAbstractSpinBox*>(control) ||
           qobject_cast<const QAbstractItemView*>(control) || qobject_cast<const QTextEdit*>(control) ||
           qobject_cast<const QPlainTextEdit*>(control);
  }
  // Compares each recorded text with the siblings under the same parent, whose rectangles share
  // one coordinate system. When two recorded texts overlap, each is reported as covered by the
  // other.
  void checkOverlaps() {
    for (const Text& text : texts_) {
      const QWidget* parent = text.control->parentWidget();
      if (!parent) continue;
      for (const QObject* object : parent->children()) {
        auto* sibling = qobject_cast<const QWidget*>(object);
        if (!sibling || sibling == text.control || !sibling->isVisibleTo(window_) || !coversText(sibling))
          continue;
        // A child dialog or popup has a parent too, but its geometry is in screen coordinates and
        // cannot be compared here.
        if (sibling->isWindow()) continue;
        // A text is never taken to reach beyond its own control.
        const QRect drawn = text.drawn.intersected(text.control->geometry());
        QRect other = sibling->geometry();
        // A sibling with a recorded text counts only where that text is drawn, so the empty end of
        // a wide label covers nothing. One without a record, such as a line edit, counts with its
        // whole geometry.
        if (!qobject_cast<const QPushButton*>(sibling))
          for (const Text& them : texts_)
            if (them.control == sibling) other = them.drawn;
        if (drawn.intersects(other))
          fault(text.control, text.text, QStringLiteral("is covered by %1").arg(nameOf(sibling)));
      }
    }
  }

  QWidget* window_;
  QString windowName_;
  std::vector<Text> texts_;
  QStringList faults_;
};

}  // namespace

QStringList cutTexts(QWidget* window, const QString& windowName) {
  return Checker(window, windowName).run();
}

testing::AssertionResult textsFit(QWidget* window, const QString& windowName) {
  // The picture is taken before the check, so it exists for a failing window as well, and shows it
  // before any drop-down list has been opened.
  saveShot(window, windowName);
  const QStringList faults = cutTexts(window, windowName);
  if (faults.isEmpty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << faults.join(QLatin1Char('\n')).toStdString();
}

testing::AssertionResult shownTextsFit(QWidget* window, const QString& windowName) {
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) return testing::AssertionFailure() << "not shown";
  // Lets events still queued after the showing, such as layout and resize requests, take effect
  // before sizes are read.
  QCoreApplication::processEvents();
  return textsFit(window, windowName);
}

QString saveShot(QWidget* window, const QString& windowName) {
  const QString folder = QStringLiteral(ORLIX_LAYOUT_SHOTS);
  QDir().mkpath(folder);
  const qreal scale = window->devicePixelRatio();
  const QString file = QStringLiteral("%1/%2@%3.png").arg(folder, windowName, QString::number(scale));
  window->grab().save(file);
  return file;
}

}  // namespace layoutcheck
