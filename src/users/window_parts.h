#pragma once

// Small pieces the windows of this folder share: read-only grid columns
// captioned from the field specs, the opening of a window's tables and the
// message for a table that cannot be opened. The rows of their edit lists
// are the data layer's (data/arrayservers.h).

#include "data/tableclass.h"
#include "ui/framework/seek_browse_grid.h"

#include <QIcon>
#include <QRect>
#include <QString>

#include <memory>
#include <tuple>

class QMdiSubWindow;
class QPushButton;
class QWidget;

namespace users {

// The icons of these windows' image buttons.
inline constexpr QSize kButtonIcon(24, 24);

// The table's fields as grid columns, in the order given, captioned with
// their field specs' captions (in the language in use).
QList<ui::GridColumn> captionedColumns(const data::TableClass& table, const QStringList& fields);
// Shows the server in the grid with the columns, none of them editable; the
// cells are painted plainly, each text on one line cut at the cell's edge.
void showReadOnly(MYBBROWSER* grid, xbase::Navigator* server, QList<ui::GridColumn> columns);

// False, after a warning naming the file, when the table did not open.
bool tableOpened(const data::TableClass& table);

// The table made and opened; false, after tableOpened's warning, when not.
template <class Table>
bool openTable(std::unique_ptr<Table>& table) {
  table = data::TableClass::make<Table>();
  return tableOpened(*table);
}

// Each table made and opened in turn, then the window made over them; none
// as soon as one does not open (after its warning; the later ones are not
// tried).
template <class Window, class... Tables>
Window* openOverTables(QWidget* owner) {
  std::tuple<std::unique_ptr<Tables>...> tables;
  if (!std::apply([](auto&... table) { return (openTable(table) && ...); }, tables)) return nullptr;
  return std::apply([owner](auto&... table) { return new Window(owner, std::move(table)...); }, tables);
}

}  // namespace users
