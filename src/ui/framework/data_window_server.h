#pragma once

// What a data window needs of the table server it shows: fields read and
// written by name, a commit, a refresh that drops pending changes, and the
// notifications with which the server tells its windows what happened.
// The table engine's data servers are adapted to it; tests use a fake.

#include <QString>
#include <QVariant>

namespace ui {

// Notification kinds of a data server.
enum NotificationKind : int {
  NOTIFYFIELDCHANGE = -1,  // one field changed; the description is its name
  NOTIFYCLOSE = 0,         // the server closes
  NOTIFYCOMPLETION = 1,
  NOTIFYINTENTTOMOVE = 2,
  NOTIFYRECORDCHANGE = 3,  // another record (or the same one re-read) is current
  NOTIFYGOBOTTOM = 4,
  NOTIFYGOTOP = 5,
  NOTIFYDELETE = 6,
  NOTIFYAPPEND = 7,
  NOTIFYFILECHANGE = 10,
};

class DataServerClient {
 public:
  virtual ~DataServerClient() = default;
  virtual void NOTIFY(int kind, const QString& description) = 0;
};

class DataWindowServer {
 public:
  virtual ~DataWindowServer() = default;
  virtual bool hasField(const QString& name) const = 0;
  virtual QVariant FIELDGET(const QString& name) const = 0;
  // Writes the field of the current record and notifies NOTIFYFIELDCHANGE.
  virtual bool FIELDPUT(const QString& name, const QVariant& value) = 0;
  virtual bool COMMIT() = 0;
  // Drops pending changes, re-reads the current record, notifies NOTIFYRECORDCHANGE.
  virtual bool REFRESH() = 0;
  virtual void registerClient(DataServerClient* client) = 0;
  virtual void unregisterClient(DataServerClient* client) = 0;
};

}  // namespace ui

#include "platform/xbase/data_server.h"

#include <QList>

namespace ui {

// Value conversions between the engine and the controls: character fields
// lose their trailing blanks, dates become QDate, numbers double, logicals bool.
QVariant variantFromValue(const xbase::Value& value);
xbase::Value valueFromVariant(const QVariant& value);

// A data window server over any of the engine's navigators (a table, an
// array server). The engine's navigators do not notify, so whoever moves the
// navigator calls notify() (NOTIFYRECORDCHANGE after a move).
class NavigatorWindowServer : public DataWindowServer {
 public:
  explicit NavigatorWindowServer(xbase::Navigator& navigator) : navigator_(navigator) {}
  ~NavigatorWindowServer() override;

  bool hasField(const QString& name) const override;
  QVariant FIELDGET(const QString& name) const override;
  bool FIELDPUT(const QString& name, const QVariant& value) override;
  bool COMMIT() override;
  bool REFRESH() override;
  void registerClient(DataServerClient* client) override;
  void unregisterClient(DataServerClient* client) override;
  void notify(int kind, const QString& description = QString());

 private:
  xbase::Navigator& navigator_;
  QList<DataServerClient*> clients_;
};

// A data window server over the engine's data server: the server's own
// notifications (field change -1 with the field's name, moves, append,
// delete, close, ...) reach the windows with the same codes; REFRESH drops
// the writes the server holds and reads the record again. The data server
// must outlive the adapter.
class DataServerWindowServer : public NavigatorWindowServer, private xbase::ServerClient {
 public:
  explicit DataServerWindowServer(xbase::DataServer& server);
  ~DataServerWindowServer() override;

  bool FIELDPUT(const QString& name, const QVariant& value) override;
  bool REFRESH() override;

 private:
  bool notify(xbase::DataServer& server, xbase::Notification kind, const QString& description) override;

  xbase::DataServer& server_;
};

}  // namespace ui
