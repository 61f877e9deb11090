#include "archive_core/added_files.h"

#include "data/tableclass.h"
#include "platform/xbase/file_names.h"

#include <QFileInfo>

#include <unistd.h>

namespace archive {

std::optional<xbase::files::Access> addedFileAccess() {
  const QString documents = data::TableClass::instantiate(u"DOCUMENTI")->dataFilePath();
  // The name as the folder was last listed: one look, not a lookup and a look.
  std::optional<xbase::files::Access> access = xbase::files::accessOf(xbase::files::likelyPath(documents));
  if (!access) access = xbase::files::archiveAccess(QFileInfo(documents).absolutePath());
  // Only root may give another owner: anyone else would be refused, one call in vain.
  if (access && ::geteuid() != 0) access->owner = static_cast<unsigned>(-1);
  return access;
}

}  // namespace archive
