#pragma once

// Stand-ins for the main window and a data server, so the framework's
// windows run offscreen without the shell: boxes are recorded, not shown.

#include "ui/framework/data_window_server.h"
#include "ui/framework/data_window_validation.h"
#include "ui/framework/main_window_services.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace fakes {

class Services : public ui::MainWindowServices {
 public:
  Services() { ui::setMainWindowServices(this); }
  ~Services() override { ui::setMainWindowServices(nullptr); }

  bool hasStatusBar() const override { return statusBar; }
  void STATUSMESSAGE(const QString& text, int kind) override {
    status.append({text, kind});
    ++statusShown;
  }
  quint64 statusMessageCount() const override { return statusShown; }
  quint64 statusShown = 0;
  bool MAKEMODAL(QWidget* window, bool modal) override { return modalList.MAKEMODAL(window, modal); }
  bool AMIMODAL(const QWidget* window) const override { return modalList.AMIMODAL(window); }
  int warningBox(const QString& text, const QString& caption) override {
    boxes.append({caption, text});
    return 1;
  }

  QString lastStatus() const { return status.isEmpty() ? QString() : status.last().first; }

  bool statusBar = true;
  QList<QPair<QString, int>> status;
  QList<QPair<QString, QString>> boxes;  // caption, text
  ui::ModalWindowList modalList;
};

class Server : public ui::DataWindowServer {
 public:
  explicit Server(QHash<QString, QVariant> record) : stored(record), buffer(std::move(record)) {}

  bool hasField(const QString& name) const override { return buffer.contains(name.toUpper()); }
  QVariant FIELDGET(const QString& name) const override { return buffer.value(name.toUpper()); }
  bool FIELDPUT(const QString& name, const QVariant& value) override {
    buffer[name.toUpper()] = value;
    notify(ui::NOTIFYFIELDCHANGE, name.toUpper());
    return true;
  }
  bool COMMIT() override {
    stored = buffer;
    return true;
  }
  bool REFRESH() override {
    buffer = stored;
    notify(ui::NOTIFYRECORDCHANGE, QString());
    return true;
  }
  void registerClient(ui::DataServerClient* client) override { clients.append(client); }
  void unregisterClient(ui::DataServerClient* client) override { clients.removeAll(client); }
  void notify(int kind, const QString& description) {
    for (auto* client : QList(clients)) client->NOTIFY(kind, description);
  }

  QHash<QString, QVariant> stored;
  QHash<QString, QVariant> buffer;
  QList<ui::DataServerClient*> clients;
};

// A checking field spec: the value must not be empty; its label text goes
// into the owner's error text when the check fails.
class NotEmptySpec : public ui::FieldSpec {
 public:
  explicit NotEmptySpec(QString label) : label_(std::move(label)) {}
  bool hasVALID() const override { return true; }
  bool VALID(QWidget* control, ui::ValidationOwner& owner) override;
  QString warning;  // set as the owner's warning text on a valid check

 private:
  QString label_;
};

}  // namespace fakes
