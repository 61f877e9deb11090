/*
 * Finds the Italian message for an error code in a fixed table and falls back to a general text
 * for a code the table does not hold.
 */
#include "platform/scan/scan_errors.h"

#include <array>

namespace scan {

QString errorText(int code) {
  struct Text {
    int code;
    const char* text;
  };
  static constexpr std::array<Text, 9> kTexts{{
      {SourceManagerError, "Impossibile caricare o aprire il gestore degli scanner"},
      {OpenSourceError, "Impossibile aprire lo scanner"},
      {EnableSourceError, "Impossibile avviare la scansione"},
      {CapabilityStateError, "Impostazione dello scanner non possibile in questo stato"},
      {CapabilitySetError, "Impostazione dello scanner non accettata"},
      {CapabilityMemoryError, "Memoria insufficiente per un'impostazione dello scanner"},
      {BitmapMemoryError, "Memoria insufficiente per l'immagine acquisita"},
      {CreateFileError, "Errore nella creazione del file"},
      {NoSourceError, "Nessuno scanner disponibile"},
  }};
  // The codes have gaps (3 is followed by 5, then by 100), so the table is searched by code and
  // not indexed.
  for (const Text& entry : kTexts) {
    if (entry.code == code) return QString::fromUtf8(entry.text);
  }
  return QStringLiteral("!! Errore sconosciuto !!");
}

}  // namespace scan
