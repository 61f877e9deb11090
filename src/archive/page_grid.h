#pragma once

// The page-list grid of a document form's page tab (MYNOTIFYBBROWSER) and
// the form's page list whose notifications reach it. The grid shows the
// page name, file and number; only the name can be edited. Whenever the
// list's current row moves, by the user or by the list's own notices, the
// grid asks its page to show that page (VEDETIF). The form's page tab and
// the document viewer's card use the pair through archive::PageView.

#include "data/arrayservers.h"
#include "pages/page_list.h"
#include "ui/framework/browse_grid.h"

#include <QPointer>

#include <functional>

class MYNOTIFYBBROWSER : public MYBBROWSER {
  Q_OBJECT
 public:
  explicit MYNOTIFYBBROWSER(QWidget* parent = nullptr);

  // Binds the grid to a page list with the columns NOMEDOC "Nome pagina:",
  // NOMEFILE "Nome file" and NUMPAGINA "Num.", the last two read-only.
  void usePageList(data::TEMPIMMAGINI& pages);
  // NOTIFY: the base handling, then for the moves of the current row
  // (codes 3, 4 and 5) the page's VEDETIF.
  void NOTIFY(xbase::Notification kind, std::uint32_t record = 0);

  // The page's VEDETIF.
  std::function<void()> VEDETIF;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

namespace archive {

// The form's page list: its notifications go to the page grid, counted
// while suspended, so a store's many moves reach the grid as one change.
class FormPageList : public pages::PageList {
 public:
  explicit FormPageList(data::TEMPIMMAGINI& rows) : PageList(rows), table_(rows) {}
  data::TEMPIMMAGINI& table() const { return table_; }
  void setGrid(MYNOTIFYBBROWSER* grid) { grid_ = grid; }

  void SUSPENDNOTIFICATION() override { ++suspended_; }
  void RESETNOTIFICATION() override {
    if (suspended_ > 0) --suspended_;
  }
  void NOTIFYFILECHANGE() override;
  // A move of the current row the grid should follow (after an import).
  void NOTIFYRECORDCHANGE();

 private:
  data::TEMPIMMAGINI& table_;
  QPointer<MYNOTIFYBBROWSER> grid_;
  int suspended_ = 0;
};

}  // namespace archive
