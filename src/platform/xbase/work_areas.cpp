/*
 * Keeps a fixed array of slots in which the `table` pointer alone decides whether an area is in
 * use. use() opens a table at once, while reserve() puts in an unopened table object with a
 * reservation beside it; both end in place(), which names and selects the slot. Look-ups turn an
 * alias into a number with areaOf(), and table() goes on to opened(), where a reservation becomes
 * an open table. Questions about stamp, path or image go to the reservation while there is one, so
 * they leave the area reserved.
 */
#include "platform/xbase/work_areas.h"

#include "platform/xbase/file_names.h"

#include <QFileInfo>
#include <QHash>

namespace xbase {

WorkAreas::WorkAreas() = default;

WorkAreas::~WorkAreas() {
  closeAll();
}

// With DOCUMENT and DOCUMENT_2 in use, a third DOCUMENT becomes DOCUMENT_3. The search ends
// because the areas, and so the aliases taken, are finite.
QString WorkAreas::uniqueAlias(const QString& wanted) const {
  if (areaOf(wanted) == 0) return wanted;
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1_%2").arg(wanted).arg(n);
    if (areaOf(candidate) == 0) return candidate;
  }
}

// Area 0, the answer for "no such alias", fails the range check, so callers may pass areaOf()
// straight on without testing it.
bool WorkAreas::holdsTable(int area) const {
  return area >= kFirstArea && area <= kLastArea && areas_[area].table;
}

int WorkAreas::freeArea() const {
  for (int area = kFirstArea; area <= kLastArea; ++area) {
    if (!areas_[area].table) return area;
  }
  return 0;
}

Result<int> WorkAreas::place(std::unique_ptr<DataServer> table, const QString& path, const QString& alias) {
  const int free = freeArea();
  if (free == 0) return Status(StatusCode::InvalidArgument, QStringLiteral("no free work area"));
  // Only the last extension goes: a path ending in old.docs.dbf gives OLD.DOCS.
  const QString wanted = (alias.isEmpty() ? QFileInfo(path).completeBaseName() : alias).toUpper();
  areas_[free].alias = uniqueAlias(wanted);
  areas_[free].table = std::move(table);
  selected_ = free;
  return free;
}

namespace {

std::unique_ptr<DataServer> workAreaTable() {
  auto table = std::make_unique<DataServer>();
  // A work area is a plain table: writes reach it as they are made, the
  // caller locks.
  table->setConcurrencyControl(ConcurrencyControl::None);
  return table;
}

}  // namespace

Result<int> WorkAreas::use(const QString& name, const QString& alias, OpenOptions options) {
  // Asked before the open, so that a full set of areas fails without touching a file; place() asks
  // again for the slot itself.
  if (freeArea() == 0) return Status(StatusCode::InvalidArgument, QStringLiteral("no free work area"));
  auto table = workAreaTable();
  if (Status status = table->open(name, options); !status.ok()) return status;
  // Copied before the call: the order in which arguments are evaluated is not fixed, and the
  // pointer could be moved from before its path was read.
  const QString path = table->path();
  return place(std::move(table), path, alias);
}

Result<int> WorkAreas::reserve(const QString& name, const QString& alias, OpenOptions options) {
  if (freeArea() == 0) return Status(StatusCode::InvalidArgument, QStringLiteral("no free work area"));
  auto reserved = Table::reserve(name, options);
  if (!reserved.ok()) return reserved.status();
  auto reservation = std::make_unique<Table::Reservation>(std::move(reserved).value());
  const QString path = reservation->path();
  auto placed = place(workAreaTable(), path, alias);
  // The slot now has both pointers set: the table makes it count as in use, the reservation marks
  // it as not yet opened.
  if (placed.ok()) areas_[placed.value()].reserved = std::move(reservation);
  return placed;
}

DataServer* WorkAreas::opened(int area) const {
  Area& slot = areas_[area];
  if (slot.reserved) {
    // Taken out of the slot first, so the area stops being reserved whether or not the open
    // succeeds; a failed open is not tried again.
    auto reservation = std::move(slot.reserved);
    if (!slot.table->openReserved(std::move(*reservation)).ok()) {
      // Without its table the slot is free again, and the null pointer below is the caller's only
      // sign of the failure. The selection stays on the now empty area.
      slot.table.reset();
      slot.alias.clear();
    }
  }
  return slot.table.get();
}

Status WorkAreas::select(int area) {
  // Only the range is checked. An empty area may be selected, and current() is null there until a
  // table is placed in it.
  if (area < kFirstArea || area > kLastArea) {
    return Status(StatusCode::InvalidArgument, QStringLiteral("no work area %1").arg(area));
  }
  selected_ = area;
  return {};
}

Status WorkAreas::select(QStringView alias) {
  const int area = areaOf(alias);
  if (area == 0) return Status(StatusCode::NotFound, QStringLiteral("alias %1 is not in use").arg(alias));
  selected_ = area;
  return {};
}

DataServer* WorkAreas::table(int area) const {
  if (!holdsTable(area)) return nullptr;
  return opened(area);
}

DataServer* WorkAreas::table(QStringView alias) const {
  return table(areaOf(alias));
}

Result<TableImage> WorkAreas::image(QStringView alias) const {
  const int area = areaOf(alias);
  if (area == 0) return Status(StatusCode::NotFound, QStringLiteral("alias %1 is not in use").arg(alias));
  // areaOf() finds only slots with a table, so one of the two is there to ask; the reservation
  // goes first because its table holds no files yet.
  if (areas_[area].reserved) return areas_[area].reserved->readImage();
  return areas_[area].table->readImage();
}

// `look` is called with a reservation or with a table, so it must accept both types; the callers
// below pass generic lambdas.
template <typename Look>
std::optional<FileStamp> WorkAreas::stampOf(QStringView alias, const Look& look) const {
  const int area = areaOf(alias);
  if (area == 0) return std::nullopt;
  if (areas_[area].reserved) return look(*areas_[area].reserved);
  return areas_[area].table ? look(*areas_[area].table) : std::nullopt;
}

std::optional<FileStamp> WorkAreas::settledFileStamp(QStringView alias) const {
  return stampOf(alias, [](const auto& table) { return table.settledFileStamp(); });
}

std::optional<FileStamp> WorkAreas::lastSettledFileStamp(QStringView alias) const {
  return stampOf(alias, [](const auto& table) { return table.lastSettledFileStamp(); });
}

bool WorkAreas::reserved(QStringView alias) const {
  const int area = areaOf(alias);
  return area != 0 && areas_[area].reserved;
}

Result<cdx::FirstLook> WorkAreas::structuralLook(QStringView alias) {
  const int area = areaOf(alias);
  if (area == 0 || !areas_[area].reserved)
    return Status(StatusCode::NotOpen, QStringLiteral("alias %1 is not reserved").arg(alias));
  // The reservation is used in place, not moved out, so the area is still reserved afterwards.
  return areas_[area].reserved->structuralLook();
}

void WorkAreas::noteReservedTablesWithoutIndex() {
  QHash<QString, QStringList> listings;  // by folder
  for (Area& area : areas_) {
    if (!area.reserved) continue;
    const QFileInfo table(area.reserved->path());
    // One listing per folder serves all its tables: ten reserved tables in one folder cost one
    // listing.
    if (!listings.contains(table.path())) listings.insert(table.path(), files::listedAnew(table.path()));
    const QString index =
        QFileInfo(files::siblingToCreate(table.filePath(), QStringLiteral(".cdx"))).fileName();
    if (files::nameInListing(listings.value(table.path()), index).isEmpty()) area.reserved->noteNoIndex();
  }
}

QString WorkAreas::path(QStringView alias) const {
  const int area = areaOf(alias);
  if (area == 0) return {};
  return areas_[area].reserved ? areas_[area].reserved->path() : areas_[area].table->path();
}

int WorkAreas::areaOf(QStringView alias) const {
  for (int area = kFirstArea; area <= kLastArea; ++area) {
    if (areas_[area].table && alias.compare(areas_[area].alias, Qt::CaseInsensitive) == 0) return area;
  }
  return 0;
}

QString WorkAreas::aliasOf(int area) const {
  if (!holdsTable(area)) return {};
  return areas_[area].alias;
}

Status WorkAreas::close(int area) {
  if (!holdsTable(area)) return {};
  // A reserved area gives its reservation up: nothing was read or written.
  areas_[area].reserved.reset();
  // The status is kept while the slot is emptied: the area becomes free even when the close
  // reports a failure. The selected number does not change.
  Status status = areas_[area].table->close();
  areas_[area].table.reset();
  areas_[area].alias.clear();
  return status;
}

Status WorkAreas::close(QStringView alias) {
  return close(areaOf(alias));
}

void WorkAreas::closeAll() {
  // A write through an area is committed and checked where it is made.
  for (int area = kFirstArea; area <= kLastArea; ++area) (void)close(area);
}

QStringList WorkAreas::aliases() const {
  QStringList list;
  for (int area = kFirstArea; area <= kLastArea; ++area) {
    // Reserved areas are listed too, since their table object exists from the start.
    if (areas_[area].table) list << areas_[area].alias;
  }
  return list;
}

}  // namespace xbase
