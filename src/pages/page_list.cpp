#include "pages/page_list.h"

#include "data/arrayservers.h"
#include "platform/xbase/data_server.h"

namespace pages {

namespace {

QString fieldText(const xbase::Navigator& rows, QStringView field) {
  if (rows.eof()) return {};
  const auto value = rows.fieldGet(field);
  return value.ok() ? value.value().toString() : QString();
}

}  // namespace

QString PageList::NOMEFILE() const {
  return fieldText(rows_, u"NOMEFILE");
}

QString PageList::NUMPAGINA() const {
  return fieldText(rows_, u"NUMPAGINA").trimmed();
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
