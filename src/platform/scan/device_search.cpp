#include "platform/scan/device_search.h"

#include "platform/messages/message_sink.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace scan {

DeviceSearch::DeviceSearch(QObject* parent) : QObject(parent) {
  // The worker never touches this object: it hands the list to the event
  // loop, where the object is looked for, and may be gone.
  QThread* worker = QThread::create([receiver = QPointer<DeviceSearch>(this)] {
    QList<Device> devices = saneDevices();
    messages::later(QCoreApplication::instance(), [receiver, devices = std::move(devices)] {
      if (receiver) receiver->deliver(devices);
    });
  });
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  if (QCoreApplication* application = QCoreApplication::instance())
    QObject::connect(application, &QCoreApplication::aboutToQuit, worker, [worker] { worker->wait(); });
  worker->start();
}

void DeviceSearch::deliver(const QList<Device>& devices) {
  searching_ = false;
  devices_ = devices;
  emit found(devices_);
}

}  // namespace scan
