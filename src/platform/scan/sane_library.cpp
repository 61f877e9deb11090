#include "platform/scan/sane_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sane/sane.h>
#include <sys/stat.h>

namespace scan {

namespace {

// The network backends' SNMP library (the magicolor backend's search for
// scanners on the network) keeps its state in the system's own folder
// (/var/lib/snmp) unless told another: the program's lookup keeps it in the
// user's own state folder instead. A folder the user chose is kept.
//
// The folder and the one the library keeps inside are made here, private as
// the library makes them: the library prints a line on the error output
// for each folder it makes.
void keepNetworkStateWithTheUser() {
  if (!qEnvironmentVariableIsSet("SNMP_PERSISTENT_DIR")) {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    qputenv("SNMP_PERSISTENT_DIR", QFile::encodeName(state + QStringLiteral("/OrlixDoc/snmp")));
  }
  const QString folder = qEnvironmentVariable("SNMP_PERSISTENT_DIR");
  if (!QDir::isAbsolutePath(folder)) return;
  QDir().mkpath(QFileInfo(folder).path());
  for (const QString& made : {folder, folder + QStringLiteral("/cert_indexes")})
    (void)::mkdir(QFile::encodeName(made).constData(), 0700);
}

// Live references; SANE is initialised while there is at least one, so the
// next user after the last one initialises it afresh and reads its
// configuration again.
int& users() {
  static int count = 0;
  return count;
}
}  // namespace

std::mutex& SaneLibrary::mutex() {
  static std::mutex guard;
  return guard;
}

std::shared_ptr<SaneLibrary> SaneLibrary::acquire() {
  std::lock_guard lock(mutex());
  if (users() == 0) {
    keepNetworkStateWithTheUser();
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) return nullptr;
  }
  ++users();
  return std::shared_ptr<SaneLibrary>(new SaneLibrary);
}

SaneLibrary::~SaneLibrary() {
  std::lock_guard lock(mutex());
  if (--users() == 0) sane_exit();
}

QList<Device> SaneLibrary::devices() {
  std::lock_guard lock(mutex());
  QList<Device> found;
  const SANE_Device** list = nullptr;
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr) return found;
  const auto text = [](const char* value) { return QString::fromUtf8(value != nullptr ? value : ""); };
  for (const SANE_Device** device = list; *device != nullptr; ++device) {
    found.append({text((*device)->name),
                  QStringLiteral("%1 %2 (%3)")
                      .arg(text((*device)->vendor), text((*device)->model), text((*device)->type))});
  }
  return found;
}

QList<Device> saneDevices() {
  const auto library = SaneLibrary::acquire();
  return library ? library->devices() : QList<Device>();
}

}  // namespace scan
