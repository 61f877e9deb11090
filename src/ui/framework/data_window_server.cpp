/*
 * Adapts the table engine's navigators to the interface the data windows use, converting values
 * both ways and passing notifications to the registered clients. NavigatorWindowServer sends its
 * own notices after a write or a refresh. DataServerWindowServer registers with the engine's
 * server instead and forwards what that reports, so its overrides send a notice themselves only
 * where the engine gives none.
 */
#include "ui/framework/data_window_server.h"

#include "platform/xbase/navigator.h"

#include <QDate>

namespace ui {

QVariant variantFromValue(const xbase::Value& value) {
  switch (value.kind()) {
    case xbase::Value::Kind::String: {
      // Blanks go from the end only: "AB  " becomes "AB", leading blanks stay, and an all-blank
      // field becomes an empty string.
      QString text = value.toString();
      while (text.endsWith(QLatin1Char(' '))) text.chop(1);
      return text;
    }
    case xbase::Value::Kind::Number:
      return value.toNumber();
    case xbase::Value::Kind::Logical:
      return value.toLogical();
    case xbase::Value::Kind::Date: {
      const auto date = value.toDate();
      // An empty date is a null QDate inside a valid variant, which keeps it distinct from the
      // invalid variant FIELDGET returns for a failed read.
      return date.isEmpty() ? QDate() : QDate(date.year(), date.month(), date.day());
    }
  }
  return {};
}

xbase::Value valueFromVariant(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return xbase::Value(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
      return xbase::Value(value.toDouble());
    case QMetaType::QDate: {
      const QDate date = value.toDate();
      return xbase::Value(date.isValid() ? xbase::Date::fromYmd(date.year(), date.month(), date.day())
                                         : xbase::Date());
    }
    default:
      return xbase::Value(value.toString());
  }
}

NavigatorWindowServer::~NavigatorWindowServer() {
  // The loop walks a copy because a client may unregister while it is being told. In a
  // DataServerWindowServer the derived part is already gone here, so a client calling back reaches
  // the base's methods.
  for (auto* client : QList(clients_)) client->NOTIFY(NOTIFYCLOSE, QString());
}

bool NavigatorWindowServer::hasField(const QString& name) const {
  return navigator_.fieldPos(name) > 0;
}

QVariant NavigatorWindowServer::FIELDGET(const QString& name) const {
  auto value = navigator_.fieldGet(name);
  return value.ok() ? variantFromValue(value.value()) : QVariant();
}

bool NavigatorWindowServer::FIELDPUT(const QString& name, const QVariant& value) {
  if (!navigator_.fieldPut(name, valueFromVariant(value)).ok()) return false;
  // Clients get the name in upper case however the caller spelled it, and hear nothing when the
  // write fails.
  notify(NOTIFYFIELDCHANGE, name.toUpper());
  return true;
}

bool NavigatorWindowServer::COMMIT() {
  return navigator_.commit().ok();
}

bool NavigatorWindowServer::REFRESH() {
  // Going to the current record number reads that record again; at end of file the move is skipped
  // and counts as success. Clients are told even when the read fails.
  const bool reread = navigator_.eof() || navigator_.goTo(navigator_.recNo()).ok();
  notify(NOTIFYRECORDCHANGE);
  return reread;
}

void NavigatorWindowServer::registerClient(DataServerClient* client) {
  if (!clients_.contains(client)) clients_.append(client);
}

void NavigatorWindowServer::unregisterClient(DataServerClient* client) {
  clients_.removeAll(client);
}

void NavigatorWindowServer::notify(int kind, const QString& description) {
  for (auto* client : QList(clients_)) client->NOTIFY(kind, description);
}

DataServerWindowServer::DataServerWindowServer(xbase::DataServer& server)
    : NavigatorWindowServer(server), server_(server) {
  server_.registerClient(this);
}

// The engine's client base unregisters the adapter.
DataServerWindowServer::~DataServerWindowServer() = default;

bool DataServerWindowServer::FIELDPUT(const QString& name, const QVariant& value) {
  // Calling the base version would tell the clients twice, once through the engine's notification
  // and once through its own.
  return server_.fieldPut(name, valueFromVariant(value)).ok();  // the server tells of the change
}

bool DataServerWindowServer::REFRESH() {
  server_.dropHeldWrites();
  if (server_.eof()) {
    // Without a goTo the engine reports no move, so the notice is sent here. The name is qualified
    // because this class's own notify hides the base's.
    NavigatorWindowServer::notify(NOTIFYRECORDCHANGE);
    return true;
  }
  return server_.goTo(server_.recNo()).ok();  // the server tells of the move
}

bool DataServerWindowServer::notify(xbase::DataServer&, xbase::Notification kind,
                                    const QString& description) {
  // The cast relies on the engine's codes matching NotificationKind, such as -1 for a field
  // change.
  if (kind != xbase::Notification::IntentToMove)
    NavigatorWindowServer::notify(static_cast<int>(kind), description);
  return true;
}

}  // namespace ui
