// libFuzzer target for the DBF header/record reader and the FPT reader.
// Input: 4 bytes little-endian n, then n bytes of DBF, then the FPT.
// Built only with clang; see the README's developer section.

#include "platform/xbase/table.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>
#include <cstddef>
#include <cstdint>

namespace {

void writeBytes(const QString& path, const char* data, std::size_t size) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(data, static_cast<qint64>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const QString folder = QStringLiteral("/tmp/orlix-fuzz-%1").arg(::getpid());
  static const bool made = [] { return QDir().mkpath(folder); }();
  (void)made;
  if (size < 4) return 0;
  const std::size_t dbfSize =
      std::min<std::size_t>(size - 4, data[0] | data[1] << 8 | data[2] << 16 | std::size_t{data[3]} << 24);
  const char* bytes = reinterpret_cast<const char*>(data) + 4;
  writeBytes(folder + "/f.dbf", bytes, dbfSize);
  writeBytes(folder + "/f.fpt", bytes + dbfSize, size - 4 - dbfSize);

  xbase::Table table;
  if (!table.open(folder + "/f.dbf", {.shared = true, .readOnly = true}).ok()) return 0;
  int visited = 0;
  for (auto status = table.goTop(); status.ok() && !table.eof() && visited < 10000;
       status = table.skip(), ++visited) {
    for (int field = 1; field <= table.fieldCount(); ++field) (void)table.fieldGet(field);
    (void)table.deleted();
  }
  (void)table.goBottom();
  (void)table.skip(-1);
  return 0;
}
