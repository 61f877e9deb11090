/*
 * Reads the current row's page fields and passes notification calls on to a data server.
 * DataServerPageList holds that server twice, as the rows to walk and as the notifier, so the
 * server must outlive the list.
 */
#include "pages/page_list.h"

#include "data/arrayservers.h"
#include "platform/xbase/data_server.h"

namespace pages {

QString PageList::NOMEFILE() const {
  return rows_.eof() ? QString() : rows_.fieldText(u"NOMEFILE");
}

QString PageList::NUMPAGINA() const {
  return rows_.eof() ? QString() : rows_.fieldText(u"NUMPAGINA").trimmed();
}

bool PageList::ISEMPTY() const {
  return data::ISEMPTY(rows_);
}

DataServerPageList::DataServerPageList(xbase::DataServer& server) : PageList(server), server_(server) {}

void DataServerPageList::SUSPENDNOTIFICATION() {
  server_.suspendNotification();
}

void DataServerPageList::RESETNOTIFICATION() {
  server_.resetNotification();
}

void DataServerPageList::NOTIFYFILECHANGE() {
  server_.notify(xbase::Notification::FileChange);
}

}  // namespace pages
