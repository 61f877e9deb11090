#include "platform/xbase/work_areas.h"

#include <QFileInfo>

namespace xbase {

WorkAreas::WorkAreas() = default;

WorkAreas::~WorkAreas() {
  closeAll();
}

QString WorkAreas::uniqueAlias(const QString& wanted) const {
  if (areaOf(wanted) == 0) return wanted;
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1_%2").arg(wanted).arg(n);
    if (areaOf(candidate) == 0) return candidate;
  }
}

Result<int> WorkAreas::use(const QString& name, const QString& alias, OpenOptions options) {
  int free = 0;
  for (int area = kFirstArea; area <= kLastArea && free == 0; ++area) {
    if (!areas_[area].table) free = area;
  }
  if (free == 0) return Status(StatusCode::InvalidArgument, QStringLiteral("no free work area"));
  auto table = std::make_unique<DataServer>();
  // A work area is a plain table: writes reach it as they are made, the
  // caller locks.
  table->setConcurrencyControl(ConcurrencyControl::None);
  if (Status status = table->open(name, options); !status.ok()) return status;
  const QString wanted = (alias.isEmpty() ? QFileInfo(table->path()).completeBaseName() : alias).toUpper();
  areas_[free].alias = uniqueAlias(wanted);
  areas_[free].table = std::move(table);
  selected_ = free;
  return free;
}

Status WorkAreas::select(int area) {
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
  if (area < kFirstArea || area > kLastArea) return nullptr;
  return areas_[area].table.get();
}

DataServer* WorkAreas::table(QStringView alias) const {
  return table(areaOf(alias));
}

int WorkAreas::areaOf(QStringView alias) const {
  for (int area = kFirstArea; area <= kLastArea; ++area) {
    if (areas_[area].table && alias.compare(areas_[area].alias, Qt::CaseInsensitive) == 0) return area;
  }
  return 0;
}

QString WorkAreas::aliasOf(int area) const {
  return table(area) ? areas_[area].alias : QString();
}

Status WorkAreas::close(int area) {
  Table* open = table(area);
  if (!open) return {};
  Status status = open->close();
  areas_[area].table.reset();
  areas_[area].alias.clear();
  return status;
}

Status WorkAreas::close(QStringView alias) {
  return close(areaOf(alias));
}

void WorkAreas::closeAll() {
  for (int area = kFirstArea; area <= kLastArea; ++area) (void)close(area);
}

QStringList WorkAreas::aliases() const {
  QStringList list;
  for (int area = kFirstArea; area <= kLastArea; ++area) {
    if (areas_[area].table) list << areas_[area].alias;
  }
  return list;
}

}  // namespace xbase
