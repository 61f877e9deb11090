#pragma once

// MYBBROWSER: the program's base grid, a QTableView over a server's records
// (NavigatorTableModel). The grid's current row is the server's current
// record; it shows a text when the server has no record, sets captions and
// read-only columns by column symbol or number, and tells the window that
// holds it when Enter or Escape is released (pressed in the grid too).

#include <QTableView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/framework/grid_owner.h"
#include "ui/framework/key_presses.h"
#include "ui/framework/station_following.h"
#include "ui/framework/table_models.h"
#include "ui/framework/tooltips.h"

class MYBBROWSER;

namespace ui {

// The window of `grid`'s owner: the nearest MDI child window, else the top window.
QWidget* owningWindow(const QWidget* widget);

}  // namespace ui

class MYBBROWSER : public QTableView, public ui::CellTips {
  Q_OBJECT
 public:
  explicit MYBBROWSER(QWidget* parent = nullptr);
  ~MYBBROWSER() override;

  // The server and the columns to show (the grid component's USE); the
  // server must outlive the grid.
  void USE(xbase::Navigator* server, QList<ui::GridColumn> columns);
  xbase::Navigator* SERVER() const { return model_ ? model_->server() : nullptr; }
  ui::NavigatorTableModel* gridModel() const { return model_.get(); }
  // The tables the computed columns look up in (a lookup work area), asked
  // at each read of the rows on screen: they are walked with the grid's own
  // table, so that their index is locked once, not per row.
  void setLookupTables(std::function<std::vector<xbase::Table*>()> tables) {
    lookupTables_ = std::move(tables);
  }

  // Column by symbol or by number (from 1); -1 when the grid has no such column.
  int GETCOLUMN(const QString& symbol) const;
  int GETCOLUMN(int number) const;
  ui::GridColumn* column(int index);

  // Captions by column number: entries without a value leave theirs.
  void SETCAPTION(const QList<std::optional<QString>>& captions);
  // Captions by column symbol; each column then takes the width its caption needs.
  void SETSYMCAPTION(const QList<QPair<QString, QString>>& pairs);
  void SETNOEDIT(const QStringList& symbols);
  void SETNOEDIT(const QList<int>& numbers);
  void SETALLNOEDIT();
  // The row selector: a narrow blank button before each row, marking the current one.
  void setRowSelector(bool shown);
  bool rowSelector() const;
  // VIEWLOGICAS: logical fields drawn as check boxes (true) or as "T"/"F".
  void setLogicalsAsCheckBoxes(bool on);
  // The column (by symbol) that takes the width the others leave, but never
  // less than its heading needs; an unknown symbol gives the remaining width
  // to none.
  void setRemainingWidthColumn(const QString& symbol);
  // A cell whose column is too narrow for its text shows the whole text as
  // its tooltip.
  void setCutTextsTipped(bool on) { cutTextsTipped_ = on; }
  QString cellTip(const QPoint& pos) const override;
  // Position (from 1) of the column among the displayed ones, 0 when hidden.
  int GETCOLUMNNUMBER(int columnIndex) const;

  // The text shown while the server has no record.
  static QString emptyText();

  // ENABLEROWHEIGHTVARIABLE: each row as high as its wrapped, multi-line
  // cells need, measured only for the rows on screen as they are read:
  // the rows of a large table are never all read to lay the grid out.
  void ENABLEROWHEIGHTVARIABLE(bool on = true);

  // Puts the grid on the server's current record.
  void showServerRecord();
  // Reads the rows on screen that are not read yet, in one pass. A paint
  // reads nothing: it paints the rows read and has the others read just
  // after it, by this. A window's opening reads them in its own read span,
  // so that its first paint finds them read.
  void readShownRows();
  using QTableView::edit;

  // Following what other stations write to the grid's table
  // (ui::StationFollowing says when): one look at the table's file tells
  // whether it was written since the rows were read; when it was, the rows
  // are read anew (rows deleted elsewhere go, rows changed show their new
  // values) and the current record stays current and highlighted, at its
  // place on screen. A current record deleted elsewhere gives its place to
  // the row after it (else the last), and the user is told (goneText) before
  // anything can act on that row. A grid over rows its window is editing (a
  // form's own rows) does not follow.
  void setFollowsOtherStations(bool on);
  bool followsOtherStations() const;
  // That look, at once: nothing while a cell is edited, the window is
  // disabled (a form on its table is open), the table holds a change or a
  // lock of its current record, no table may be read (a paint, a told lock
  // wait), or a box or a menu is open over the window (the look is made
  // once it is gone). True when the rows were read anew.
  bool followOtherStations();
  static constexpr int kFollowIntervalMs = ui::StationFollowing::kIntervalMs;
  // What the user is told when the current record was deleted elsewhere.
  void setGoneText(const QString& text) { goneText_ = text; }
  // Heard when a look finds the table changed elsewhere, before the rows
  // are read anew: an owner whose rows were found once for this state of
  // the table lets them go.
  void setChangedElsewhere(std::function<void()> heard) { changedElsewhere_ = std::move(heard); }
  // A cell is being edited.
  bool INEDIT() const { return state() == QAbstractItemView::EditingState; }
  // A scroll to the current row (a key's move, ctrl+End, the server's
  // record shown) keeps it in view while the rows on screen grow to their
  // contents, until the user scrolls elsewhere.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 protected:
  ui::GridOwner* owner() const;
  QWidget* ownerWidget() const;

  bool event(QEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  // The owner's CELLEDIT around in-place edits.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  // Drags the selected rows' record numbers and tells the owner when they
  // were let go where nothing takes them.
  void startDrag(Qt::DropActions supportedActions) override;
  // Typing never jumps to a row by its text; searching is the searchable grid's.
  void keyboardSearch(const QString&) override {}
  void scrollContentsBy(int dx, int dy) override;
  // A page up or down over rows as high as their contents shows every row
  // (see the definition).
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

  // True while the grid moves itself to the server's record, or while the
  // server must not follow the grid's row.
  bool followingServer_ = false;
  virtual bool serverFollowsRows() const { return true; }

 private:
  std::unique_ptr<ui::NavigatorTableModel> model_;
  std::function<std::vector<xbase::Table*>()> lookupTables_;
  ui::KeyPressesSeen keyPresses_;
  QString editedColumn_;  // the column of the edit the owner let begin
  bool editCommitted_ = false;
  void fitRowHeight();
  // True when the current row, kept in view and whole on screen before, no
  // longer is (rows above it grew): the caller brings it back into view.
  bool fitShownRowsToContents();
  bool currentRowShown() const;
  void showCurrentRow();
  bool keepCurrentShown_ = false;  // the view was last scrolled to the current row
  bool keepBottom_ = false;        // the user last scrolled the view to its bottom
  // True when it scrolled.
  bool keepAtTheBottom();
  bool scrolling_ = false;         // inside scrollTo
  bool rowHeightVariable_ = false;
  void fitRemainingColumn();
  int remainingColumn_ = -1;
  bool cutTextsTipped_ = false;
  bool fittingColumns_ = false;
  // The look itself, made when following_ says.
  bool lookAtTable();
  // The server's record made the current row, `above` rows below the top
  // of the view (where it stood; -1: the view keeps its scroll, or shows
  // `screenRecord` first where its row is told without a walk), the rows
  // on screen read: read again until the rows are numbered as when its row
  // was found (reading them may meet records deleted meanwhile).
  void placeCurrentRecord(int column, int above, std::uint32_t screenRecord = 0);
  // The rows were numbered anew since the current row was placed: it is
  // placed again on the server's record, where it stood on screen.
  void currentRowRenumbered();
  ui::StationFollowing* following_;
  QString goneText_;
  std::function<void()> changedElsewhere_;
  std::uint32_t editRefused_ = 0;  // the record whose edit the owner refused (and told why)
};
