#pragma once

// What the folder listener needs of an open document form: its import of a
// file as the document's next page.

#include "pages/page_store.h"

namespace pages {

class ListenerImportTarget {
 public:
  virtual ~ListenerImportTarget() = default;
  virtual PageStoreResult IMPORTFILEESTERNODASCANNER(const QString& file) = 0;
};

}  // namespace pages
