#pragma once

// Work areas: numbered slots 1..1023, each holding one open table under an
// alias, and the selected ("current") area that alias-less operations use.
// The shell owns one WorkAreas object for the program; tests make their own.
//
// Aliases compare without regard to letter case. Opening under an alias that
// is taken gives the table a unique alias instead ("DOCUMENT_2"); the caller
// reads the alias given from aliasOf().
//
//   xbase::WorkAreas areas;
//   auto area = areas.use("CONTATORI", "LKCONTATORI", {.shared = true});
//   if (area.ok() && areas.select(u"LKCONTATORI").ok()) areas.current()->lockRecord();

#include "platform/xbase/data_server.h"
#include "platform/xbase/status.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace xbase {

class WorkAreas {
 public:
  static constexpr int kFirstArea = 1;
  static constexpr int kLastArea = 1023;

  WorkAreas();
  ~WorkAreas();
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;

  // Opens `name` in the lowest free area under `alias` (empty: the file's
  // base name) and selects that area. Answers the area's number; on failure
  // no area changes and the selection stays.
  Result<int> use(const QString& name, const QString& alias = {}, OpenOptions options = {});
  // The same for a table read at the area's first use: only its DBF is
  // opened now, with its open mode settled (Table::reserve), so that nobody
  // opens it exclusively meanwhile. The first table(), current() or
  // selection that reaches the area reads the rest; a table that cannot be
  // read then (a damaged header or index, a missing memo file) leaves the
  // area empty and table() null, as for an alias not in use.
  Result<int> reserve(const QString& name, const QString& alias = {}, OpenOptions options = {});

  Status select(int area);
  Status select(QStringView alias);
  // The selected area's number, 0 before any selection.
  int selected() const { return selected_; }
  // The table of the selected area; nullptr when that area is empty (a
  // reserved area's table is opened here, see reserve()). Each
  // area's table is a DataServer, opened with its structural CDX, so lookups
  // set orders and seek on it.
  DataServer* current() const { return table(selected_); }

  DataServer* table(int area) const;
  DataServer* table(QStringView alias) const;
  // The table of the area that holds `alias` read whole (see TableImage),
  // without opening a reserved area's table: a reader of every record of a
  // small lookup table leaves its index unread.
  Result<TableImage> image(QStringView alias) const;
  // The stamp of the table of the area that holds `alias` (see
  // Table::settledFileStamp), opened or reserved: one look at its file; and
  // the last look's, at no cost. nullopt for an alias not in use.
  std::optional<FileStamp> settledFileStamp(QStringView alias) const;
  std::optional<FileStamp> lastSettledFileStamp(QStringView alias) const;
  // Whether the area that holds `alias` is reserved and not yet opened (see
  // reserve()), and the path of its table, opened or not.
  bool reserved(QStringView alias) const;
  // The journal and roots of a reserved area's structural index, its table
  // still unopened (see Table::Reservation::structuralLook); NotOpen when
  // the area is not reserved.
  Result<cdx::FirstLook> structuralLook(QStringView alias);
  // Lists the folder of the reserved areas once and notes each table that
  // has no structural index (Table::Reservation::noteNoIndex), so that no
  // look for its index is made in vain later. On a share a look at a name
  // that is not there costs the look and a listing.
  void noteReservedTablesWithoutIndex();
  QString path(QStringView alias) const;
  // The area that holds `alias`, 0 when none does.
  int areaOf(QStringView alias) const;
  QString aliasOf(int area) const;

  // Closes the table of an area (pending changes written, locks released).
  // Closing an empty area or an unknown alias does nothing.
  Status close(int area);
  Status close(QStringView alias);
  void closeAll();

  // The aliases of the open areas, in area order.
  QStringList aliases() const;

 private:
  struct Area {
    std::unique_ptr<DataServer> table;
    QString alias;
    // A reserved area until its first use: the table holds no files yet.
    std::unique_ptr<Table::Reservation> reserved;
  };
  QString uniqueAlias(const QString& wanted) const;
  // A number of an area that holds a table, opened or reserved.
  bool holdsTable(int area) const;
  int freeArea() const;
  Result<int> place(std::unique_ptr<DataServer> table, const QString& path, const QString& alias);
  // Opens a reserved area's table; empties the area when it cannot.
  DataServer* opened(int area) const;
  // `look` asked of the table of the area that holds `alias`, reserved or
  // opened, without opening it; nullopt for an alias not in use.
  template <typename Look>
  std::optional<FileStamp> stampOf(QStringView alias, const Look& look) const;

  // Mutable: a reserved area opens its table when a const look reaches it.
  mutable std::array<Area, kLastArea + 1> areas_;  // index 0 unused
  int selected_ = 0;
};

}  // namespace xbase
