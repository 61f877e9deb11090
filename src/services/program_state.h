#pragma once

// The program-wide state of a running OrlixDoc: where the archive lies, who
// is logged on at which secrecy level, the archive password, the language
// file, the program's fixed texts and the background choice. Start-up fills
// it, the archive choice and the logon change it, every window reads it.
// There is one per program (programState()); tests reset it with reset().
// Folder strings keep the form they were given in (a closing "/" as written).

#include "platform/texts/texts.h"

#include <QString>

class ProgramState {
 public:
  // Folders of the archive in use.
  const QString& CDBFDIRECTORY() const { return dbfDirectory_; }
  void setCDBFDIRECTORY(const QString& folder) { dbfDirectory_ = folder; }
  const QString& CTMPDIRECTORY() const { return tmpDirectory_; }
  void setCTMPDIRECTORY(const QString& folder) { tmpDirectory_ = folder; }
  const QString& CTIFDIRECTORY() const { return tifDirectory_; }
  void setCTIFDIRECTORY(const QString& folder) { tifDirectory_ = folder; }
  const QString& CFILEDIRECTORY() const { return fileDirectory_; }
  void setCFILEDIRECTORY(const QString& folder) { fileDirectory_ = folder; }
  // The program's own folder, where ORLIX.INI, COLORI.DBF and ENGDLL.qm lie.
  const QString& CWORKDIR() const { return workDir_; }
  void setCWORKDIR(const QString& folder) { workDir_ = folder; }

  // The logon: user code (3 characters, "SUP" the administrator), secrecy
  // level "1" to "5", and the deciphered administrator archive password.
  const QString& CCURRENTUSER() const { return currentUser_; }
  void setCCURRENTUSER(const QString& user) { currentUser_ = user; }
  const QString& CPROTECTIONLEVEL() const { return protectionLevel_; }
  void setCPROTECTIONLEVEL(const QString& level) { protectionLevel_ = level; }
  const QString& CARCHIVEPASSWORD() const { return archivePassword_; }
  void setCARCHIVEPASSWORD(const QString& password) { archivePassword_ = password; }

  // The language file (the system's language-library handle).
  texts::LanguageFile& HLANGUAGEDLL() { return languageFile_; }
  const texts::LanguageFile& HLANGUAGEDLL() const { return languageFile_; }

  // Fixed texts looked up once at start-up.
  const QString& CAPPTITLE() const { return appTitle_; }
  void setCAPPTITLE(const QString& text) { appTitle_ = text; }
  const QString& CVERSIONTEXT() const { return versionText_; }
  void setCVERSIONTEXT(const QString& text) { versionText_ = text; }
  const QString& CAPPDESCRIPTION() const { return appDescription_; }
  void setCAPPDESCRIPTION(const QString& text) { appDescription_ = text; }

  // Background choice: a shade name (blank-padded as stored), or when it is
  // blank a plain colour.
  const QString& CBACKGROUNDSHADE() const { return backgroundShade_; }
  void setCBACKGROUNDSHADE(const QString& shade) { backgroundShade_ = shade; }
  int NBACKGROUNDRED() const { return backgroundRed_; }
  int NBACKGROUNDGREEN() const { return backgroundGreen_; }
  int NBACKGROUNDBLUE() const { return backgroundBlue_; }
  void setBackgroundColour(int red, int green, int blue);

  // Keys of the string cipher: archive passwords (PASSADMIN and the level
  // passwords) and personal passwords. Settings with the system's values as
  // defaults (see loadCipherKeys()).
  const QString& archivePasswordKey() const { return archivePasswordKey_; }
  void setArchivePasswordKey(const QString& key) { archivePasswordKey_ = key; }
  const QString& userPasswordKey() const { return userPasswordKey_; }
  void setUserPasswordKey(const QString& key) { userPasswordKey_ = key; }

  // Everything back to the values before start-up (the language file unloaded).
  void reset();

  // The cipher keys' values when no setting names others.
  static constexpr char kDefaultArchivePasswordKey[] = "QZVW";
  static constexpr char kDefaultUserPasswordKey[] = "WAGS";

 private:
  QString dbfDirectory_, tmpDirectory_, tifDirectory_, fileDirectory_, workDir_;
  QString currentUser_, protectionLevel_, archivePassword_;
  texts::LanguageFile languageFile_;
  QString appTitle_, versionText_, appDescription_;
  QString backgroundShade_;
  int backgroundRed_ = 0, backgroundGreen_ = 0, backgroundBlue_ = 0;
  QString archivePasswordKey_ = QString::fromLatin1(kDefaultArchivePasswordKey);
  QString userPasswordKey_ = QString::fromLatin1(kDefaultUserPasswordKey);
};

// The state of the running program.
ProgramState& programState();

// Reads the cipher keys from [CRYPT] ArchivePasswordKey, UserPasswordKey and
// FieldCipherKey (the search server's field cipher, data::fieldCipherKey)
// of an INI file (ORLIX.INI); a missing or empty key keeps the default.
void loadCipherKeys(ProgramState& state, const QString& iniFile);

// The runtime conventions every program of the archive shares, from its
// ORLIX.INI: date order ("DateFormat"), deleted records hidden, tables
// shared, epoch 1930, the number separators, the cipher keys, and the
// subjects' names of the record text looked up through SOGGETTILK.
void setRuntimeConventions(ProgramState& state, const QString& iniFile);
