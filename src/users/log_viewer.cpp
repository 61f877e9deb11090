#include "users/log_viewer.h"

#include "ui/framework/dialog_units.h"
#include "users/window_parts.h"

#include "ui/framework/desktop_windows.h"
#include "ui/framework/dynamic_layout.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QScreen>
#include <QStyle>

DWLOGACCESSI::DWLOGACCESSI(QWidget* owner, std::unique_ptr<data::TableClass> table)
    : V4_EXTDATAWINDOW(owner, ui::dialogRect(0, 0, 293, 276).size()),
      table_(table ? std::move(table) : data::TableClass::make<data::DBLOGFILE>()) {
  setObjectName(QStringLiteral("DWLOGACCESSI"));
  grid_ = new MYSEEKBBROWSER(SURFACE());
  grid_->setObjectName(QStringLiteral("BBROWSER1"));
  const QRect canvas = ui::dialogRect(0, 0, 293, 276);
  const int band = ui::dialogRect(0, 0, 0, 25).height();
  grid_->setGeometry(0, band, canvas.width(), canvas.height() - band);
  ui::DYNALIGNMENT(grid_, ui::DynAlignment::WIDTH_AND_HEIGHT);
  setCAPTION(QStringLiteral("Log "));
  POSTINIT();
}

DWLOGACCESSI::~DWLOGACCESSI() {
  // The grid's model leaves the table before the table closes (unless
  // CLOSE had the grid deleted already).
  delete grid_.data();
  if (table_) (void)table_->close();
}

DWLOGACCESSI* DWLOGACCESSI::open(QWidget* owner) {
  return users::openOverTables<DWLOGACCESSI, data::DBLOGFILE>(owner);
}

void DWLOGACCESSI::POSTINIT() {
  if (!table_->USED()) return;
  QStringList fields;
  for (int i = 1; i <= table_->fieldCount(); ++i) fields << table_->fieldName(i);
  users::showReadOnly(grid_, table_.get(), users::captionedColumns(*table_, fields));
  // The text, last, takes the width the window has beyond the others; what
  // is still too long for it is read whole in the cell's tooltip.
  grid_->setRemainingWidthColumn(QStringLiteral("TESTO"));
  grid_->setCutTextsTipped(true);
  giveTheTextItsRoom();
  // The newest row is the one a reader of the log wants first.
  (void)table_->goBottom();
  grid_->showServerRecord();
}

void DWLOGACCESSI::giveTheTextItsRoom() {
  constexpr int kTextLength = 30;  // the width of the TESTO field
  QHeaderView* header = grid_->horizontalHeader();
  const int text = grid_->GETCOLUMN(QStringLiteral("TESTO"));
  int columns = 0;
  for (int i = 0; i < header->count(); ++i)
    if (i != text && !header->isSectionHidden(i)) columns += header->sectionSize(i);
  // The room the item delegate gives a text: the cell less a margin each side.
  const int margin = grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) + 1;
  columns += grid_->fontMetrics().horizontalAdvance(QString(kTextLength, u'X')) + 2 * margin;
  const int verticalHeader = grid_->verticalHeader()->isHidden() ? 0 : grid_->verticalHeader()->width();
  const int gridWidth = columns + verticalHeader + 2 * grid_->frameWidth() +
                        grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_);
  int wanted = width() + gridWidth - grid_->width();
  if (const QMdiArea* area = ui::clientArea(OWNER()))
    wanted = qMin(wanted, area->viewport()->width());
  else if (const QScreen* screen = this->screen())
    wanted = qMin(wanted, screen->availableGeometry().width());
  if (wanted > width()) resize(wanted, height());
}
