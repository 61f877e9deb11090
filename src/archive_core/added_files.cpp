#include "archive_core/added_files.h"

#include "data/tableclass.h"
#include "platform/xbase/file_names.h"

#include <QFileInfo>

namespace archive {

std::optional<xbase::files::Access> addedFileAccess() {
  const QString documents = data::TableClass::instantiate(u"DOCUMENTI")->dataFilePath();
  // The name as the folder was last listed: one look, not a lookup and a look.
  std::optional<xbase::files::Access> access = xbase::files::accessOf(xbase::files::likelyPath(documents));
  if (!access) access = xbase::files::archiveAccess(QFileInfo(documents).absolutePath());
  return access;
}

}  // namespace archive
