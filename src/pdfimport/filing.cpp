/*
 * Passes the card to the archive core along with the pages' own file naming and record locker,
 * then tells the notices before handing the outcome back unchanged.
 */
#include "pdfimport/filing.h"

#include "archive/tell.h"
#include "pages/page_store.h"

namespace pdfimport {

FilingResult fileDocument(const archive::DocumentValues& card, const FilingSetup& setup) {
  const QString extension = setup.extension;
  FilingResult result = archive::fileNewDocument(
      card, {setup.source, setup.imageFolder, setup.user,
             [extension](qint64 number) { return pages::pageFileName(number, extension); },
             pages::netLockRecordLocker()});
  archive::tell(result.notices);
  return result;
}

}  // namespace pdfimport
