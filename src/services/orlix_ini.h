#pragma once

// The sections and keys of ORLIX.INI, the settings file of one workstation in
// the program folder, and the rules by which the program reads their values.
// Values compare case-sensitively: "Yes" is not "yes", "SI" starts "SI...".

#include <QString>

struct OrlixIniKey {
  const char* section;
  const char* key;
  // The value names a folder or a file: read whole (orlixini::read).
  bool namesPath = false;
};

namespace orlixini {

inline constexpr char kFileName[] = "ORLIX.INI";

inline constexpr OrlixIniKey DBFDirectory{.section = "DBFPath", .key = "DBFDirectory", .namesPath = true};
inline constexpr OrlixIniKey TMPDirectory{.section = "DBFPath", .key = "TMPDirectory", .namesPath = true};
inline constexpr OrlixIniKey TifDirectory{.section = "TifPath", .key = "TifDirectory", .namesPath = true};
inline constexpr OrlixIniKey FileDirectory{.section = "TifPath", .key = "FileDirectory", .namesPath = true};
inline constexpr OrlixIniKey LOGON2LASTUSED{"USER", "LOGON2LASTUSED"};
inline constexpr OrlixIniKey Resolution{"TWAIN", "Resolution"};
inline constexpr OrlixIniKey Type{"TWAIN", "Type"};
inline constexpr OrlixIniKey UI{"TWAIN", "UI"};
inline constexpr OrlixIniKey DateFormat{"VARIE", "DateFormat"};
inline constexpr OrlixIniKey TipoDriver{"VARIE", "Tipo Driver"};
inline constexpr OrlixIniKey Listener{"VARIE", "Listener"};
inline constexpr OrlixIniKey PathToWatch{.section = "VARIE", .key = "PathToWatch", .namesPath = true};
// Seconds a watched file's size must hold before the listener takes it where
// no lease tells that nobody writes it (a network share, another owner's file).
inline constexpr OrlixIniKey ListenerSteadySeconds{"VARIE", "ListenerSteadySeconds"};
inline constexpr OrlixIniKey TIPOFDAY{"VARIE", "TIPOFDAY"};
inline constexpr OrlixIniKey PDFini{.section = "VARIE", .key = "PDFini", .namesPath = true};
inline constexpr OrlixIniKey Password{"VARIE", "Password"};
// Keys of the string cipher that enciphers the stored passwords (absent in
// an ordinary file: the built-in values apply).
inline constexpr OrlixIniKey ArchivePasswordKey{"CRYPT", "ArchivePasswordKey"};
inline constexpr OrlixIniKey UserPasswordKey{"CRYPT", "UserPasswordKey"};
inline constexpr OrlixIniKey FieldCipherKey{"CRYPT", "FieldCipherKey"};
// The remembered archives: keys "DataSet1", "DataSet2", ... numbered from 1.
inline constexpr char AVAILABLE[] = "AVAILABLE";
inline constexpr char DataSetPrefix[] = "DataSet";

// Defaults of keys that have one when missing or empty.
inline constexpr char kDefaultResolution[] = "150";
inline constexpr char kDefaultType[] = ".JPG";
inline constexpr char kDefaultTipoDriver[] = "1";
inline constexpr char kDefaultPDFini[] = "c:\\pdf995\\res\\pdf995.ini";

// Path of ORLIX.INI in a folder given with or without its closing "/".
QString path(const QString& programFolder);

// SETFROMINI / WRITETOINI on one of the keys above; a key that names a path
// is read through pathFromIni.
QString read(const OrlixIniKey& key, const QString& file);
// write answers false (after the box) when the file could not be written.
bool write(const OrlixIniKey& key, const QString& value, const QString& file);
// The value, or the default when it is empty.
QString readOr(const OrlixIniKey& key, const QString& file, const char* defaultValue);

// LOGON2LASTUSED: exactly "Yes".
bool isYes(const QString& value);
// Listener: a value that begins with "SI".
bool beginsWithSI(const QString& value);
// DateFormat: a value that begins with "AMERICAN" gives mm/dd/yy dates.
bool isAmericanDates(const QString& value);
// TIPOFDAY: a value that begins with "No" hides the tip of the day.
bool hidesTipOfDay(const QString& value);
// TWAIN UI: exactly "1" shows the scanner's own dialog.
bool showsScannerDialog(const QString& value);
// Tipo Driver: "2" is WIA, anything else TWAIN.
bool isWiaDriver(const QString& value);

}  // namespace orlixini
