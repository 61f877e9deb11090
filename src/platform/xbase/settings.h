#pragma once

// The runtime settings of the DBF engine: the one piece of program-wide
// mutable state the engine has. Start-up sets them; the options dialog may
// change the date format at run time.

#include <QChar>
#include <QString>

#include <cstddef>
#include <memory>

namespace xbase {

namespace cdx {
class KeptFiles;
// An empty store for the pages of closed index files (cdx_kept_pages.h).
std::shared_ptr<KeptFiles> newKeptFiles();
}  // namespace cdx

enum class DateFormat {
  British,   // dd/mm/yy
  American,  // mm/dd/yy
};

struct RuntimeSettings {
  // SET DELETED ON: deleted records are invisible to navigation and seeks.
  bool deletedHidden = true;
  // Two-digit years yy are read as the year in [epoch, epoch + 99].
  int epoch = 1930;
  DateFormat dateFormat = DateFormat::British;
  // Years shown with four digits (SET CENTURY ON).
  bool century = false;
  // Tables are opened exclusive unless a caller says otherwise (SET EXCLUSIVE).
  bool exclusive = false;
  // Every table is opened read-only, its DBF, FPT and CDX files through
  // read-only descriptors (the viewer's archive disc): nothing can be
  // written, even by a user the file modes would not stop.
  bool readOnlyFiles = false;
  // Memory each open index file may keep for its pages (decoded and read
  // ahead); past it the least recently used ones go, unless changed and
  // not written yet. Pages changed and not written (a long change of a
  // table open exclusively) leave a quarter of it to the others besides.
  std::size_t indexCacheBytes = std::size_t(32) << 20;
  // Memory the pages of index files closed in this process may keep for
  // the next open of the same file (served only while the file's change
  // counter has not moved); past it the files closed longest ago go.
  std::size_t closedIndexCacheBytes = std::size_t(32) << 20;
  // Those pages, kept here for every bag of the process.
  std::shared_ptr<cdx::KeptFiles> closedIndexPages = cdx::newKeptFiles();
  // Folder that relative table names are resolved against (SET DEFAULT/PATH).
  QString defaultFolder;
  // Number conventions of typed and shown numbers (SET DECIMALS and the
  // separators): fixed by the program, never taken from the desktop's locale.
  QChar decimalPoint = QLatin1Char('.');
  QChar thousandsSeparator = QLatin1Char(',');
  int decimals = 2;
};

// The program's runtime settings. Reached only through this function;
// never destroyed, as bags that static objects own close after static
// destruction began.
RuntimeSettings& settings();

}  // namespace xbase
