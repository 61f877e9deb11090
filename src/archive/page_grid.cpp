/*
 * Notices from the page list pass through FormPageList to the grid, which updates its model and
 * current row before VEDETIF shows the page.
 */
#include "archive/page_grid.h"

#include "platform/texts/texts.h"

#include <QHeaderView>

MYNOTIFYBBROWSER::MYNOTIFYBBROWSER(QWidget* parent) : MYBBROWSER(parent) {
  QPalette look = palette();
  look.setColor(QPalette::Base, QColor(170, 170, 255));
  setPalette(look);
  // The row selector.
  verticalHeader()->setVisible(true);
}

void MYNOTIFYBBROWSER::usePageList(data::TEMPIMMAGINI& pages) {
  USE(&pages, {ui::GridColumn::field(pages, QStringLiteral("NOMEDOC")),
               ui::GridColumn::field(pages, QStringLiteral("NOMEFILE")),
               ui::GridColumn::field(pages, QStringLiteral("NUMPAGINA"))});
  SETSYMCAPTION({{QStringLiteral("NOMEDOC"), texts::text(1220)},
                 {QStringLiteral("NOMEFILE"), texts::text(1091)},
                 {QStringLiteral("NUMPAGINA"), QStringLiteral("Num.")}});
  // Columns count from 1 here: 2 and 3 are NOMEFILE and NUMPAGINA, so NOMEDOC stays editable.
  SETNOEDIT(QList<int>{2, 3});
}

void MYNOTIFYBBROWSER::NOTIFY(xbase::Notification kind, std::uint32_t record) {
  if (gridModel()) gridModel()->notify(kind, record);
  showServerRecord();
  if ((kind == xbase::Notification::RecordChange || kind == xbase::Notification::GoBottom ||
       kind == xbase::Notification::GoTop) &&
      VEDETIF) {
    VEDETIF();
  }
}

void MYNOTIFYBBROWSER::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  MYBBROWSER::currentChanged(current, previous);
  // A move along the same row keeps the page; while followingServer_ is set, VEDETIF is left to
  // NOTIFY.
  if (!followingServer_ && current.row() != previous.row() && VEDETIF) VEDETIF();
}

namespace archive {

void FormPageList::NOTIFYFILECHANGE() {
  // A notice arriving while suspended is dropped, not queued: RESETNOTIFICATION only lowers the
  // count, so the grid needs a new notice afterwards.
  if (suspended_ == 0 && grid_) grid_->NOTIFY(xbase::Notification::FileChange);
}

void FormPageList::NOTIFYRECORDCHANGE() {
  if (suspended_ == 0 && grid_) grid_->NOTIFY(xbase::Notification::RecordChange, rows().recNo());
}

}  // namespace archive
