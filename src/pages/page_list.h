#pragma once

// What the page windows need of a page list: rows carrying NOMEFILE and
// NUMPAGINA that can be walked (a document form's TEMPIMMAGINI, or the
// explorer's IMMAGINI related to its document), and the switch of the
// notifications with which the list tells its grid about moves. The form
// that owns the grid overrides the three hooks; a list nobody watches keeps
// the empty defaults.

#include "platform/xbase/navigator.h"

#include <functional>

namespace xbase {
class DataServer;
}

namespace pages {

class PageList {
 public:
  explicit PageList(xbase::Navigator& rows) : rows_(rows) {}
  virtual ~PageList() = default;
  PageList(const PageList&) = delete;
  PageList& operator=(const PageList&) = delete;

  xbase::Navigator& rows() const { return rows_; }

  virtual void SUSPENDNOTIFICATION() {}
  virtual void RESETNOTIFICATION() {}
  // Tells the list's clients that the whole list changed.
  virtual void NOTIFYFILECHANGE() {}

  // The current row's page-file name as stored (blank-padded) and its page
  // number without blanks; empty at end of file.
  QString NOMEFILE() const;
  QString NUMPAGINA() const;
  // True when the list shows no row; the current row stays where it was.
  bool ISEMPTY() const;

  // The highest page number among the document's stored rows, read from
  // its table when a page is added (0 for a list with no table behind it):
  // a new page is numbered after it, whatever the list happens to show.
  // Else why the rows could not be read: no page is numbered then.
  xbase::Result<int> lastStoredPage() const { return lastStoredPage_ ? lastStoredPage_() : 0; }
  void setLastStoredPage(std::function<xbase::Result<int>()> reader) { lastStoredPage_ = std::move(reader); }

 private:
  xbase::Navigator& rows_;
  std::function<xbase::Result<int>()> lastStoredPage_;
};

// A page list over one of the engine's data servers, whose own counted
// notification switch and file-change notice the grid listens to.
class DataServerPageList : public PageList {
 public:
  explicit DataServerPageList(xbase::DataServer& server);
  void SUSPENDNOTIFICATION() override;
  void RESETNOTIFICATION() override;
  void NOTIFYFILECHANGE() override;

 private:
  xbase::DataServer& server_;
};

// Keeps a list's notifications suspended for a scope; every way out resumes them.
class SuspendedNotifications {
 public:
  explicit SuspendedNotifications(PageList& list) : list_(list) { list_.SUSPENDNOTIFICATION(); }
  ~SuspendedNotifications() { list_.RESETNOTIFICATION(); }
  SuspendedNotifications(const SuspendedNotifications&) = delete;
  SuspendedNotifications& operator=(const SuspendedNotifications&) = delete;

 private:
  PageList& list_;
};

}  // namespace pages
