#pragma once

// The failures of a scan, numbered as the TWAIN kit numbers the errors the
// page tab reports, and the text the user is told for each.
//
// SANE causes: SourceManager when sane_init fails; NoSource when no device
// was chosen and SANE lists none; OpenSource when the device cannot be
// opened; EnableSource when a start or a read fails
// (other than an empty feeder or the end of a page); CapabilitySet when the
// device refuses a setting; BitmapMemory when a page is too big to hold.
// CapabilityState, CapabilityMemory and CreateFile have no SANE cause.

#include <QString>

namespace scan {

enum ScanError : int {
  SourceManagerError = 0,
  OpenSourceError = 1,
  EnableSourceError = 2,
  CapabilityStateError = 3,
  CapabilitySetError = 5,
  CapabilityMemoryError = 100,
  BitmapMemoryError = 101,
  CreateFileError = 102,
  NoSourceError = 103,
};

// "Impossibile aprire lo scanner" and its kin; "!! Errore sconosciuto !!" otherwise.
QString errorText(int code);

}  // namespace scan
