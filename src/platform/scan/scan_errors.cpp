#include "platform/scan/scan_errors.h"

#include <array>

namespace scan {

QString errorText(int code) {
  struct Text {
    int code;
    const char* text;
  };
  static constexpr std::array<Text, 8> kTexts{{
      {SourceManagerError, "Unable to load or open Source Manager"},
      {OpenSourceError, "Unable to open Datasource"},
      {EnableSourceError, "Unable to enable Datasource"},
      {CapabilityStateError, "Capability set outside state 4 (SOURCE_OPEN)"},
      {CapabilitySetError, "Capability set failed"},
      {CapabilityMemoryError, "Cannot allocate memory in SetCapOneValue"},
      {BitmapMemoryError, "Error Locking bitmap into memory"},
      {CreateFileError, "Error creating file"},
  }};
  for (const Text& entry : kTexts) {
    if (entry.code == code) return QString::fromLatin1(entry.text);
  }
  return QStringLiteral("!! Unknown Error !!");
}

}  // namespace scan
