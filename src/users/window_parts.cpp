#include "users/window_parts.h"

#include "services/shell_messages.h"
#include "ui/controls/placed_controls.h"
#include "ui/framework/dialog_units.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace users {

namespace {

// Paints a read-only cell: the selection's colours and the text on one
// line, cut at the cell's edge. The style's item painting lays each text out
// two or three times, which made paging through a long list slow.
class ReadOnlyCells : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.data(Qt::CheckStateRole).isValid()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : option.state & QStyle::State_Active   ? QPalette::Normal
                                                                               : QPalette::Inactive;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    const QPen pen = painter->pen();
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    if (painter->font() != option.font) painter->setFont(option.font);
    const QVariant alignment = index.data(Qt::TextAlignmentRole);
    const int flags = (alignment.isValid() ? alignment.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter)) |
                      Qt::TextSingleLine;
    // Drawn inside the rectangle only: a long text is cut at the cell's edge.
    constexpr int kMargin = 3;
    painter->drawText(option.rect.adjusted(kMargin, 0, -kMargin, 0), flags,
                      index.data(Qt::DisplayRole).toString());
    painter->setPen(pen);
  }
};

}  // namespace

QList<ui::GridColumn> captionedColumns(const data::TableClass& table, const QStringList& fields) {
  QList<ui::GridColumn> columns;
  for (const QString& field : fields) columns << ui::GridColumn::field(table, field);
  return columns;
}

void showReadOnly(MYBBROWSER* grid, xbase::Navigator* server, QList<ui::GridColumn> columns) {
  for (ui::GridColumn& column : columns) column.editable = false;
  if (!dynamic_cast<ReadOnlyCells*>(grid->itemDelegate())) grid->setItemDelegate(new ReadOnlyCells(grid));
  grid->USE(server, std::move(columns));
}

bool tableOpened(const data::TableClass& table) {
  if (table.USED()) return true;
  MESSAGGIO(QStringLiteral("Impossibile aprire il file ") + table.dataFilePath());
  return false;
}

}  // namespace users
